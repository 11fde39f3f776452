// What another program holds on the X clipboard, read through the window
// layer's clipboard: a picture (xclip offering image/png or image/jpeg) as
// the bitmap formats, text as text, and nothing as a bitmap when the other
// program holds text only. The owner is never waited for: a window asks,
// goes on handling its messages, and is told once the answer is in (or the
// owner did not answer in time).
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Golden.h"
#include "PrivateDesktop.h"
#include "gdi/Codec.h"
#include "testsupport/Process.h"
#include "testsupport/TempDir.h"
#include "ui/Clipboard.h"
#include "Pump.h"
#include "SlowClipboardOwner.h"
#include "X11ClipboardReader.h"
#include "ui/Display.h"
#include "ui/Window.h"

namespace {

namespace fs = std::filesystem;

// Another X client holds the clipboard with the file's bytes as `type`
// until it is stopped (xclip stays in the foreground with -quiet).
testsupport::ProcessGuard HoldOnClipboard(const fs::path& file, const std::string& type) {
  testsupport::ProcessGuard holder(
      {"xclip", "-quiet", "-selection", "clipboard", "-t", type, "-i", file.string()});
  // It holds the clipboard once its owner is seen.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end &&
         testsupport::RunProgram({"xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"})
                 .output.find(type) == std::string::npos)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return holder;
}

// A window that asks for the clipboard and counts what it is told: the
// answers (each read as a paste would, for a bitmap) and other messages.
constexpr ui::UINT kClipboardRead = ui::WM_USER + 1;
constexpr ui::UINT kPing = ui::WM_USER + 2;
int gAnswers = 0;
int gPicturesPasted = 0;
int gPings = 0;

ui::LRESULT CountingProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM w, ui::LPARAM l) {
  if (msg == kClipboardRead) {
    ++gAnswers;
    if (ui::OpenClipboard(hwnd)) {
      if (ui::GetClipboardData(ui::CF_DIB)) ++gPicturesPasted;
      ui::CloseClipboard();
    }
    return 0;
  }
  if (msg == kPing) {
    ++gPings;
    return 0;
  }
  return ui::DefWindowProc(hwnd, msg, w, l);
}

ui::HWND CountingWindow() {
  gAnswers = gPicturesPasted = gPings = 0;
  return ui::CreateWindowEx(0, "", "Paster", ui::WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr, CountingProc);
}

// Until the clipboard can be read at once, as a paste waits for it: serving
// this thread's messages, never blocked.
bool gReadable = false;
ui::LRESULT ReaderProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM w, ui::LPARAM l) {
  if (msg != kClipboardRead) return ui::DefWindowProc(hwnd, msg, w, l);
  gReadable = true;
  return 0;
}
void UntilReadable() {
  static const ui::HWND window =
      ui::CreateWindowEx(0, "", "Reader", ui::WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr, ReaderProc);
  gReadable = false;
  if (ui::RequestClipboardData(window, kClipboardRead, 0, 0)) {
    ASSERT_TRUE(uitest::PumpUntil([] { return gReadable; }));
  }
}

std::optional<gdi::Bitmap> ReadBitmap(ui::UINT format) {
  UntilReadable();
  if (!ui::OpenClipboard(nullptr)) return std::nullopt;
  std::optional<std::vector<uint8_t>> dib = ui::GetClipboardData(format);
  ui::CloseClipboard();
  if (!dib) return std::nullopt;
  gdi::Bitmap bitmap;
  if (gdi::DecodeDib(*dib, bitmap) != gdi::CodecError::None) return std::nullopt;
  return bitmap;
}

gdi::Bitmap Picture() {
  gdi::Bitmap picture(40, 24);
  picture.Fill(0xFF3080C0u);
  // A second colour on the 8-pixel blocks of JPEG, which keeps it sharp.
  for (int y = 8; y < 16; ++y)
    for (int x = 16; x < 32; ++x) picture.SetPixel(x, y, 0xFFE02020u);
  return picture;
}

TEST(X11Clipboard, AnotherProgramsPictureReadsAsABitmap) {
  uitest::PrivateDesktop desktop;
  testsupport::TempDir dir("qv-clipboard");
  const gdi::Bitmap picture = Picture();
  struct Case {
    gdi::ImageFormat format;
    const char* type;
    int tolerance;  // JPEG is lossy and blurs colour edges
    double differing;
  } cases[] = {{gdi::ImageFormat::Png, "image/png", 0, 0},
               {gdi::ImageFormat::Jpeg, "image/jpeg", 48, 0.15}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    ASSERT_EQ(gdi::EncodeImage(picture, c.format, 95, bytes), gdi::CodecError::None);
    const fs::path file = dir.path() / (std::string("picture.") + (c.tolerance ? "jpg" : "png"));
    gditest::WriteFile(file, bytes);
    testsupport::ProcessGuard holder = HoldOnClipboard(file, c.type);
    UntilReadable();
    EXPECT_TRUE(ui::IsClipboardFormatAvailable(ui::CF_DIB)) << c.type;
    EXPECT_TRUE(ui::IsClipboardFormatAvailable(ui::CF_BITMAP)) << c.type;
    for (ui::UINT format : {ui::CF_DIB, ui::CF_BITMAP}) {
      const std::optional<gdi::Bitmap> got = ReadBitmap(format);
      ASSERT_TRUE(got.has_value()) << c.type;
      ASSERT_EQ(got->Width(), picture.Width());
      ASSERT_EQ(got->Height(), picture.Height());
      EXPECT_LE(gditest::DifferingFraction(*got, picture, c.tolerance), c.differing) << c.type;
    }
  }
}

// A picture larger than one request comes in pieces (the incremental
// protocol, which xclip uses above a megabyte): it reads whole.
TEST(X11Clipboard, AnotherProgramsLargePictureComesInPiecesAndReadsWhole) {
  uitest::PrivateDesktop desktop;
  testsupport::TempDir dir("qv-clipboard");
  gdi::Bitmap picture(800, 700);
  uint32_t seed = 12345;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) {
      seed = seed * 1103515245u + 12345u;  // noise: the PNG stays large
      picture.SetPixel(x, y, 0xFF000000u | (seed >> 8));
    }
  std::vector<uint8_t> bytes;
  ASSERT_EQ(gdi::EncodeImage(picture, gdi::ImageFormat::Png, 90, bytes), gdi::CodecError::None);
  ASSERT_GT(bytes.size(), 1u << 20);
  const fs::path file = dir.path() / "large.png";
  gditest::WriteFile(file, bytes);
  testsupport::ProcessGuard holder = HoldOnClipboard(file, "image/png");
  const std::optional<gdi::Bitmap> got = ReadBitmap(ui::CF_DIB);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(gditest::DifferingFraction(*got, picture, 0), 0);
}

TEST(X11Clipboard, AnotherProgramsTextIsNoBitmap) {
  uitest::PrivateDesktop desktop;
  testsupport::TempDir dir("qv-clipboard");
  const fs::path file = dir.path() / "text.txt";
  gditest::WriteFile(file, std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'});
  testsupport::ProcessGuard holder = HoldOnClipboard(file, "UTF8_STRING");
  UntilReadable();
  EXPECT_FALSE(ui::IsClipboardFormatAvailable(ui::CF_DIB));
  ASSERT_TRUE(ui::OpenClipboard(nullptr));
  EXPECT_FALSE(ui::GetClipboardData(ui::CF_BITMAP).has_value());
  const std::optional<std::vector<uint8_t>> text = ui::GetClipboardData(ui::CF_TEXT);
  ui::CloseClipboard();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(std::string(text->begin(), text->end()), std::string("hello", 6));
  // Nobody holds it any more, once the program has heard: nothing to read,
  // and no wait.
  holder.Stop();
  ASSERT_TRUE(uitest::PumpUntil([] { return !ui::IsClipboardFormatAvailable(ui::CF_TEXT); }));
  UntilReadable();
  EXPECT_FALSE(ui::IsClipboardFormatAvailable(ui::CF_DIB));
  ASSERT_TRUE(ui::OpenClipboard(nullptr));
  EXPECT_FALSE(ui::GetClipboardData(ui::CF_TEXT).has_value());
  ui::CloseClipboard();
}

// A slow owner: while it keeps the picture back, the window that asked for
// it goes on handling its messages; the picture, once given, is told to it
// once and reads at once from then on.
TEST(X11Clipboard, ASlowOwnersPictureIsToldOnceWhileTheWindowGoesOn) {
  uitest::PrivateDesktop desktop;
  const ui::HWND window = CountingWindow();
  const gdi::Bitmap picture = Picture();
  std::vector<uint8_t> png;
  ASSERT_EQ(gdi::EncodeImage(picture, gdi::ImageFormat::Png, 95, png), gdi::CodecError::None);
  uitest::SlowClipboardOwner owner(png);
  ASSERT_TRUE(owner.Owns());
  ASSERT_TRUE(ui::RequestClipboardData(window, kClipboardRead, 0, 0));
  // The program has asked the owner, which keeps the picture back: the
  // window's loop runs what is posted to it meanwhile.
  ASSERT_TRUE(uitest::PumpUntil([&] { return owner.PictureAsked(); }));
  ui::PostMessage(window, kPing, 0, 0);
  ASSERT_TRUE(uitest::PumpUntil([] { return gPings == 1; }));
  EXPECT_EQ(gAnswers, 0);
  EXPECT_EQ(owner.PicturesGiven(), 0);
  EXPECT_FALSE(ui::IsClipboardFormatAvailable(ui::CF_DIB));  // not known yet, and no wait

  owner.Release();
  ASSERT_TRUE(uitest::PumpUntil([] { return gAnswers > 0; }));
  EXPECT_EQ(gPicturesPasted, 1);
  EXPECT_EQ(owner.PicturesGiven(), 1);
  // Known now: read at once, and nothing more is told.
  EXPECT_FALSE(ui::RequestClipboardData(window, kClipboardRead, 0, 0));
  const std::optional<gdi::Bitmap> got = ReadBitmap(ui::CF_DIB);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(gditest::DifferingFraction(*got, picture, 0), 0);
  ui::PostMessage(window, kPing, 0, 0);
  ASSERT_TRUE(uitest::PumpUntil([] { return gPings == 2; }));
  EXPECT_EQ(gAnswers, 1);
  EXPECT_EQ(gPicturesPasted, 1);
  ui::DestroyWindow(window);
}

// An owner that never gives the picture: the window is told once the
// owner's time is up, and reads nothing; its answer, given after all, pastes
// nothing into that window (it is only kept for the next read).
TEST(X11Clipboard, AnOwnerThatNeverAnswersEndsThePasteWithNothing) {
  uitest::PrivateDesktop desktop;
  const ui::HWND window = CountingWindow();
  std::vector<uint8_t> png;
  ASSERT_EQ(gdi::EncodeImage(Picture(), gdi::ImageFormat::Png, 95, png), gdi::CodecError::None);
  uitest::SlowClipboardOwner owner(png);
  ASSERT_TRUE(owner.Owns());
  ASSERT_TRUE(ui::RequestClipboardData(window, kClipboardRead, 0, 0));
  ASSERT_TRUE(uitest::PumpUntil([&] { return owner.PictureAsked(); }));
  ui::PostMessage(window, kPing, 0, 0);
  ASSERT_TRUE(uitest::PumpUntil([] { return gPings == 1; }));
  EXPECT_EQ(gAnswers, 0);
  ASSERT_TRUE(uitest::PumpUntil([] { return gAnswers > 0; }));
  EXPECT_EQ(gAnswers, 1);
  EXPECT_EQ(gPicturesPasted, 0);
  EXPECT_EQ(owner.PicturesGiven(), 0);

  owner.Release();
  ASSERT_TRUE(uitest::PumpUntil([] { return ui::IsClipboardFormatAvailable(ui::CF_DIB) != 0; }));
  ui::PostMessage(window, kPing, 0, 0);
  ASSERT_TRUE(uitest::PumpUntil([] { return gPings == 2; }));
  EXPECT_EQ(gAnswers, 1);
  EXPECT_EQ(gPicturesPasted, 0);
  ui::DestroyWindow(window);
}

// A read restarted because the clipboard changed owners while the owner's
// answer to the read's first ask is already on its way (the owner's notice
// came late, as on a loaded machine): that answer must neither be taken for
// the new ask's nor clear the new ask's answer, so the picture is still
// asked for.
TEST(X11Clipboard, AnAnswerToAnAskGivenUpLeavesTheReadThatReplacedItWhole) {
  uitest::PrivateDesktop desktop;
  std::vector<uint8_t> png;
  ASSERT_EQ(gdi::EncodeImage(Picture(), gdi::ImageFormat::Png, 95, png), gdi::CodecError::None);
  uitest::SlowClipboardOwner owner(png);
  ASSERT_TRUE(owner.Owns());

  xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(conn), 0);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
  const xcb_window_t window = xcb_generate_id(conn);
  const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, &events);
  ui::detail::X11ClipboardReader reader(conn, window, "QV_TEST_CLIPBOARD_ANSWER");
  auto atom = [&](const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return a;
  };
  const xcb_atom_t clipboard = atom("CLIPBOARD");
  xcb_get_selection_owner_reply_t* held =
      xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, clipboard), nullptr);
  ASSERT_NE(held, nullptr);
  const xcb_window_t ownerWindow = held->owner;
  std::free(held);

  // The first ask (the targets) is answered; the answer waits, unhandled.
  reader.Read(false);
  std::deque<xcb_generic_event_t*> waiting;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto answered = [&] {
    for (xcb_generic_event_t* e : waiting)
      if ((e->response_type & 0x7F) == XCB_SELECTION_NOTIFY) return true;
    return false;
  };
  while (!answered() && std::chrono::steady_clock::now() < limit) {
    if (xcb_generic_event_t* e = xcb_poll_for_event(conn))
      waiting.push_back(e);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(answered());

  // Only now the notice of the owner comes: the read starts again.
  const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(conn, &xcb_xfixes_id);
  ASSERT_TRUE(fixes != nullptr && fixes->present);
  xcb_xfixes_selection_notify_event_t notice{};
  notice.response_type = static_cast<uint8_t>(fixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
  notice.window = window;
  notice.owner = ownerWindow;
  notice.selection = clipboard;
  ASSERT_TRUE(reader.HandleEvent(reinterpret_cast<const xcb_generic_event_t*>(&notice)));

  // The late answer, then whatever comes: the picture is asked for.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!owner.PictureAsked() && std::chrono::steady_clock::now() < until) {
    if (waiting.empty()) {
      if (xcb_generic_event_t* e = xcb_poll_for_event(conn))
        waiting.push_back(e);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    xcb_generic_event_t* e = waiting.front();
    waiting.pop_front();
    reader.HandleEvent(e);
    std::free(e);
  }
  EXPECT_TRUE(owner.PictureAsked());
  for (xcb_generic_event_t* e : waiting) std::free(e);
  xcb_disconnect(conn);
}

}  // namespace
