/*
 * Exercises the message pump, the buffered device context, the picture helpers and the window
 * helpers against real windows, bitmaps and files. The pump tests use a worker thread that clears
 * the flag the test thread waits on. The picture tests write into a temporary folder of this
 * process and check the bytes or decode them again, and hand-built bitmaps supply exact header
 * values. Failed writes are provoked by lowering the process's file size limit for one scope.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "gdi/Codec.h"
#include "shell/BufferDC.h"
#include "shell/PictureHelpers.h"
#include "shell/PumpMessages.h"
#include "shell/WindowHelpers.h"
#include "ui/Display.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace fs = std::filesystem;

namespace {

// Only the folder is created, not the file, so a test can check that nothing was written. The
// process id in the folder name keeps parallel runs apart.
fs::path TempFile(const std::string& name) {
  fs::path dir = fs::path(::testing::TempDir()) / ("common_ui_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir / name;
}

std::vector<uint8_t> Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

// Reads four bytes, lowest first, with no bounds check: at + 3 must lie inside the vector. The top
// byte is widened to unsigned before the shift so that it cannot land in an int's sign bit.
uint32_t U32(const std::vector<uint8_t>& v, size_t at) {
  return v[at] | (v[at + 1] << 8) | (v[at + 2] << 16) | (uint32_t(v[at + 3]) << 24);
}

// Lowest byte first: 256 is stored as 00 01 00 00. The four bytes must already exist, since the
// vector is not grown.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

}  // namespace

TEST(PumpMessagesWhile, ServesSendsUntilTheWorkerClearsTheFlag) {
  std::atomic<int32_t> running{1};
  std::atomic<int> served{0};
  // The window belongs to the test thread, so its procedure, and with it the counter, runs there.
  ui::HWND hwnd =
      ui::CreateWindowEx(0, "", "dialog", ui::WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr,
                         [&](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
                           if (m == ui::WM_SETTEXT) ++served;
                           return ui::DefWindowProc(h, m, w, l);
                         });
  // The worker writes a result into the dialog (a call the owner must run)
  // and then clears its running flag.
  std::thread worker([&] {
    // Setting the text from another thread sends WM_SETTEXT and blocks until the owner handles it.
    // If the pump did not serve sent messages, the next line would never run and the wait would
    // not end.
    ui::SetWindowText(hwnd, "done");
    running = 0;
  });
  PumpMessagesWhile(&running);
  worker.join();
  EXPECT_EQ(served.load(), 1);
  EXPECT_EQ(ui::GetWindowText(hwnd), "done");
  ui::DestroyWindow(hwnd);
}

TEST(PumpMessagesWhile, AClearFlagReturnsAtOnceWithoutDispatching) {
  int dispatched = 0;
  ui::HWND hwnd =
      ui::CreateWindowEx(0, "", "w", ui::WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr,
                         [&](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
                           if (m == ui::WM_USER) ++dispatched;
                           return ui::DefWindowProc(h, m, w, l);
                         });
  ui::PostMessage(hwnd, ui::WM_USER, 0, 0);
  std::atomic<int32_t> idle{0};
  PumpMessagesWhile(&idle);
  // A plain integer selects the volatile overload, which has to behave the same.
  volatile int32_t plain = 0;
  PumpMessagesWhile(&plain);
  EXPECT_EQ(dispatched, 0);
  ui::MSG msg;
  // The posted message is still in the queue, which shows that the calls left it there and did not
  // take and drop it.
  EXPECT_TRUE(ui::PeekMessage(&msg, nullptr, ui::WM_USER, ui::WM_USER, ui::PM_REMOVE));
  ui::DestroyWindow(hwnd);
}

TEST(PumpMessagesWhile, AQuitPostedDuringTheWaitStaysForTheThreadsLoop) {
  // A worker ends the thread's loop while the thread waits for it: the
  // wait goes on until the flag clears, and the quit is still there after.
  std::atomic<int32_t> running{1};
  // Taken here because the same call inside the worker would give the worker's own id.
  const ui::ThreadId self = ui::GetCurrentThreadId();
  std::thread worker([&] {
    ui::PostThreadMessage(self, ui::WM_QUIT, 7, 0);
    running = 0;
  });
  PumpMessagesWhile(&running);
  worker.join();
  ui::MSG msg;
  // GetMessage returns 0 only for WM_QUIT, so a false result means the quit was posted again after
  // the wait. The exit code 7 must survive the round trip too.
  ASSERT_FALSE(ui::GetMessage(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, static_cast<ui::UINT>(ui::WM_QUIT));
  EXPECT_EQ(msg.wParam, 7u);
}

// The inner scope ends the buffer's life, and that triggers the copy; checks before and after its
// closing brace tell the two states apart.
TEST(BufferDC, CopiesToTheTargetOnlyWhenDestroyed) {
  gdi::Bitmap screen(50, 40);
  screen.Fill(0xFF000000);
  gdi::DC target(&screen);
  {
    CBufferDC buffer(&target, 20, 10, 5, 7);
    buffer.FillSolidRect(gdi::RECT{0, 0, 20, 10}, gdi::RGB(255, 0, 0));
    gdi::RECT r{0, 0, 20, 10};
    buffer.SetBkMode(gdi::TRANSPARENT);
    buffer.DrawText("x", r, gdi::DT_SINGLELINE);
    EXPECT_EQ(screen.GetPixel(6, 8), 0xFF000000u);  // nothing shown yet
  }
  // A 20x10 buffer placed at (5, 7) covers x 5 to 24 and y 7 to 16. The first two pixels are its
  // opposite corners; the next two lie one column outside and must stay black.
  EXPECT_EQ(screen.GetPixel(5, 7), 0xFFFF0000u);
  EXPECT_EQ(screen.GetPixel(24, 16), 0xFFFF0000u);
  EXPECT_EQ(screen.GetPixel(25, 16), 0xFF000000u);
  EXPECT_EQ(screen.GetPixel(4, 7), 0xFF000000u);
  {
    CBufferDC empty(&target, 0, 10, 0, 0);  // width 0 copies nothing
    // Without a target the destructor skips the copy and only deselects the bitmap.
    CBufferDC noTarget(nullptr, 10, 10, 0, 0);
  }
  EXPECT_EQ(screen.GetPixel(0, 0), 0xFF000000u);
}

// Each case pairs an extension with the expected result and the format the written bytes must
// show.
TEST(PictureHelpers, SaveByExtensionLowerCasedAndRefusingUnknownOnes) {
  gdi::Bitmap b(8, 8);
  b.Fill(0xFF3366CC);
  gdi::plus::Bitmap picture(b);
  struct Case {
    const char* ext;
    bool ok;
    gdi::ImageFormat format;
  } cases[] = {{"JPG", true, gdi::ImageFormat::Jpeg},     {"jpeg", true, gdi::ImageFormat::Jpeg},
               {"png", true, gdi::ImageFormat::Png},      {"Bmp", true, gdi::ImageFormat::Bmp},
               {"gif", true, gdi::ImageFormat::Gif},      {"tif", true, gdi::ImageFormat::Tiff},
               {"jpe", false, gdi::ImageFormat::Unknown}, {"", false, gdi::ImageFormat::Unknown}};
  for (const Case& c : cases) {
    fs::path out = TempFile(std::string("pic_") + (*c.ext ? c.ext : "none"));
    // A file left by an earlier run would make the refused cases fail their check that nothing
    // exists.
    fs::remove(out);
    EXPECT_EQ(SaveImageToFile(&picture, c.ext, 90, out.string()), c.ok) << c.ext;
    if (c.ok) {
      // The format is recognised from the content, so a file with the right name but the wrong
      // encoder would fail.
      EXPECT_EQ(gdi::SniffImageFormat(Read(out)), c.format) << c.ext;
    } else {
      EXPECT_FALSE(fs::exists(out)) << c.ext;
    }
  }
  EXPECT_FALSE(SaveImageToFile(nullptr, "png", 90, TempFile("null.png").string()));
  fs::path viaBitmap = TempFile("bitmap.png");
  EXPECT_TRUE(SaveBitmapToFile(&b, "PNG", 100, viaBitmap.string()));
  auto loaded = LoadImageFromFile(viaBitmap.string());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->GetLastStatus(), gdi::plus::Ok);
  EXPECT_EQ(loaded->GetWidth(), 8u);
}

TEST(PictureHelpers, LoadingMissingEmptyAndForeignFiles) {
  EXPECT_EQ(LoadImageFromFile(TempFile("missing.png").string()), nullptr);
  fs::path empty = TempFile("empty.png");
  std::ofstream(empty).close();
  EXPECT_EQ(LoadImageFromFile(empty.string()), nullptr);
  fs::path text = TempFile("text.png");
  std::ofstream(text) << "not a picture at all";
  // Readable bytes that do not decode still give a picture object; the failure shows only in its
  // status. Null is kept for a missing or empty file.
  auto img = LoadImageFromFile(text.string());
  ASSERT_TRUE(img);
  EXPECT_NE(img->GetLastStatus(), gdi::plus::Ok);
  EXPECT_EQ(ImageFromMemory(4, nullptr), nullptr);
}

TEST(PictureHelpers, EncoderLookupByMimeType) {
  gdi::plus::CLSID clsid;
  int png = GetEncoderClsid(u"image/png", &clsid);
  EXPECT_GE(png, 0);
  // Maps the class id back to its index, proving that id and index name the same encoder.
  EXPECT_EQ(gdi::plus::EncoderIndexOf(clsid), png);
  EXPECT_EQ(GetEncoderClsid(u"image/PNG", &clsid), -1);
  // A character above 0x7F ends the lookup with -1 before the encoders are searched.
  EXPECT_EQ(GetEncoderClsid(u"图片/png", &clsid), -1);
  // The class id is optional: a null pointer still gets the index.
  for (auto mime : {u"image/bmp", u"image/gif", u"image/jpeg", u"image/tiff"})
    EXPECT_GE(GetEncoderClsid(mime, nullptr), 0);
}

TEST(PictureHelpers, WriteBitmapFileOfABitFieldsBitmapWritesPlainRgb) {
  // 2x2, 32 bits, bit fields, with resolutions set.
  std::vector<uint8_t> dib(40 + 12 + 16, 0);
  Put32(dib, 0, 40);
  Put32(dib, 4, 2);
  Put32(dib, 8, 2);
  dib[12] = 1;
  dib[14] = 32;
  Put32(dib, 16, 3);
  // Non-zero resolutions, so that the check for cleared fields below means something.
  Put32(dib, 24, 3780);
  Put32(dib, 28, 3780);
  Put32(dib, 40, 0x00FF0000);
  Put32(dib, 44, 0x0000FF00);
  Put32(dib, 48, 0x000000FF);
  for (int i = 0; i < 4; ++i) Put32(dib, 52 + 4 * i, 0x0000FF00);  // green
  fs::path out = TempFile("dib.bmp");
  WriteBitmapFile(dib, out.string());
  auto file = Read(out);
  // The 14-byte file header is added and the 12 bytes of masks are dropped: 14 + 68 - 12 = 70.
  ASSERT_EQ(file.size(), 14 + dib.size() - 12);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(U32(file, 2), 0u);        // the size field stays 0
  EXPECT_EQ(U32(file, 10), 54u);      // pixels right after the header
  EXPECT_EQ(U32(file, 14 + 16), 0u);  // plain RGB
  EXPECT_EQ(U32(file, 14 + 24), 0u);  // resolutions cleared
  EXPECT_EQ(U32(file, 54), 0x0000FF00u);
  gdi::DecodedImage decoded;
  ASSERT_EQ(gdi::DecodeImage(file, decoded), gdi::CodecError::None);
  // The stored value has a zero top byte, yet the decoded pixel is opaque green.
  EXPECT_EQ(decoded.frames[0].bitmap.GetPixel(1, 1), 0xFF00FF00u);
}

TEST(PictureHelpers, WriteBitmapFileOfAPaletteBitmapPointsPastThePalette) {
  // 8-bit, 2 palette entries: the pixel offset must skip the palette.
  std::vector<uint8_t> dib(40 + 8 + 4, 0);
  Put32(dib, 0, 40);
  Put32(dib, 4, 1);
  Put32(dib, 8, 1);
  dib[12] = 1;
  dib[14] = 8;
  // An explicit colour count; 0 would be taken as the full 256 entries at 8 bits and move the
  // offset far past the data.
  Put32(dib, 32, 2);
  Put32(dib, 40, 0x000000FF);  // entry 0: blue
  Put32(dib, 44, 0x00FF0000);  // entry 1: red
  dib[48] = 1;
  fs::path out = TempFile("palette.bmp");
  WriteBitmapFile(dib, out.string());
  auto file = Read(out);
  // 14 + 40 + 2 * 4 = 62.
  EXPECT_EQ(U32(file, 10), 62u);
  gdi::DecodedImage decoded;
  ASSERT_EQ(gdi::DecodeImage(file, decoded), gdi::CodecError::None);
  // The single pixel holds index 1, so red appears only if both the palette and the pixel offset
  // are read correctly.
  EXPECT_EQ(decoded.frames[0].bitmap.GetPixel(0, 0), 0xFFFF0000u);
  // Too short for its header: nothing is written.
  fs::path none = TempFile("short.bmp");
  WriteBitmapFile(std::vector<uint8_t>(20, 0), none.string());
  EXPECT_FALSE(fs::exists(none));
}

// Lowers the largest file this process may write, so that a write beyond it
// fails (EFBIG instead of the signal); restored on destruction.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // By default SIGXFSZ ends the process; ignored, it lets write return an error that the code
    // under test can handle.
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the soft
    // one again without privileges.
    lowered.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  ~FileSizeLimit() {
    // The limit is restored before the signal handler, so the default action is not active while
    // the low limit still applies.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  void (*previous_)(int) = SIG_DFL;
  bool ok_ = false;
};

// Directory order is unspecified, so comparing the result with a fixed list is reliable only for
// at most one entry, as in the test below.
std::vector<fs::path> FolderEntries(const fs::path& dir) {
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(dir)) entries.push_back(entry.path());
  return entries;
}

TEST(PictureHelpers, WriteBitmapFileThatFailsLeavesNoPartialFile) {
  // 256x256 at 32 bits: far more than the write limit below.
  std::vector<uint8_t> dib(40 + 256 * 256 * 4, 0x5A);
  // The filler must not reach the header, where it would be read as sizes, compression and colour
  // count.
  std::fill(dib.begin(), dib.begin() + 40, 0);
  Put32(dib, 0, 40);
  Put32(dib, 4, 256);
  Put32(dib, 8, 256);
  dib[12] = 1;
  dib[14] = 32;
  const fs::path dir = TempFile("failing");
  // Clears what an earlier run left, since the test compares the folder's whole content.
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path fresh = dir / "fresh.bmp";
  const fs::path existing = dir / "existing.bmp";
  { std::ofstream(existing, std::ios::binary) << "earlier picture"; }
  {
    // The bitmap file would need 14 + 40 + 262144 bytes, so the writes start normally and fail
    // once 4096 bytes are in the scratch file. That exercises the clean-up after a partial write,
    // not just a failed open.
    FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.ok());
    WriteBitmapFile(dib, fresh.string());
    WriteBitmapFile(dib, existing.string());
  }
  EXPECT_FALSE(fs::exists(fresh));
  const auto earlier = Read(existing);
  EXPECT_EQ(std::string(earlier.begin(), earlier.end()), "earlier picture");
  EXPECT_EQ(FolderEntries(dir), std::vector<fs::path>{existing});  // no scratch file left
  // A path below a regular file cannot be created at all.
  WriteBitmapFile(dib, (existing / "below.bmp").string());
  EXPECT_EQ(FolderEntries(dir), std::vector<fs::path>{existing});
  // Without the limit the same bitmap replaces the earlier file in full.
  WriteBitmapFile(dib, existing.string());
  // Uncompressed with no masks to drop, so all of the bitmap's bytes follow the 14-byte file
  // header.
  EXPECT_EQ(Read(existing).size(), 14 + dib.size());
  EXPECT_EQ(FolderEntries(dir), std::vector<fs::path>{existing});
}

TEST(WindowHelpers, AlphaAndBringToFront) {
  auto paintRed = [](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
    if (m == ui::WM_PAINT) {
      ui::PAINTSTRUCT ps;
      ui::HDC dc = ui::BeginPaint(h, &ps);
      dc->FillSolidRect(gdi::RECT{0, 0, 100, 100}, gdi::RGB(255, 0, 0));
      ui::EndPaint(h, &ps);
      return 0;
    }
    return ui::DefWindowProc(h, m, w, l);
  };
  // Window a covers x and y from 100 to 199, so the pixel sampled at (150, 150) is its centre; b
  // starts at x 300 and does not overlap it.
  ui::HWND a = ui::CreateWindowEx(0, "", "a", ui::WS_POPUP | ui::WS_VISIBLE, 100, 100, 100, 100,
                                  nullptr, 0, nullptr, paintRed);
  ui::HWND b = ui::CreateWindowEx(0, "", "b", ui::WS_POPUP | ui::WS_VISIBLE, 300, 100, 50, 50,
                                  nullptr, 0, nullptr, ui::DefWindowProc);
  CommonUI::SetWindowAlpha(a, 128);
  EXPECT_TRUE(ui::GetWindowLongPtr(a, ui::GWL_EXSTYLE) & ui::WS_EX_LAYERED);
  uint8_t alpha = 0;
  ui::GetLayeredWindowAttributes(a, nullptr, &alpha, nullptr);
  EXPECT_EQ(alpha, 128);
  // Paints now, without a message loop, so that the capture sees the red content.
  ui::UpdateWindow(a);
  uint32_t px = ui::CaptureScreen().GetPixel(150, 150);
  // Full red at alpha 128 over black gives 255 * 128 / 255 = 128; the tolerance of 2 allows for
  // rounding in the blend.
  EXPECT_NEAR(int((px >> 16) & 0xFF), 128, 2);  // half red over the black screen
  CommonUI::SetWindowAlpha(a, 255);
  EXPECT_FALSE(ui::GetWindowLongPtr(a, ui::GWL_EXSTYLE) & ui::WS_EX_LAYERED);
  EXPECT_EQ(ui::CaptureScreen().GetPixel(150, 150), 0xFFFF0000u);

  // The window created last starts on top, so a has to move for the next checks to hold.
  EXPECT_EQ(ui::GetTopLevelWindows()[0], b);
  EXPECT_EQ(CommonUI::BringWindowToFront(a), 1);
  EXPECT_EQ(ui::GetTopLevelWindows()[0], a);
  EXPECT_EQ(ui::GetForegroundWindow(), a);
  // The brief topmost state must not stick, or the window would stay above all ordinary windows.
  EXPECT_FALSE(ui::GetWindowLongPtr(a, ui::GWL_EXSTYLE) & ui::WS_EX_TOPMOST);
  ui::DestroyWindow(a);
  ui::DestroyWindow(b);
}
