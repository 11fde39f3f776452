// The avatar editor: which pictures it takes (size cap before reading,
// kind by the first bytes, proportions), the square selection's rules under
// drags, the cut-out, and the dialog's upload through the library's avatar
// callback, its failures and an Escape during the upload.
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "WidgetTestSupport.h"
#include "testsupport/TempDir.h"
#include "widgets/AvatarEditing.h"
#include "widgets/ModifyAvatarDlg.h"

namespace {

using avatar::Selection;

// A picture file of one colour; alpha below 0xFF gives a see-through one.
std::string WritePicture(const std::filesystem::path& dir, const std::string& name, int w, int h,
                         gdi::ImageFormat format, uint32_t argb = 0xFF3070C0) {
  gdi::Bitmap b(w, h);
  b.Fill(argb);
  std::vector<uint8_t> bytes;
  EXPECT_EQ(gdi::EncodeImage(b, format, 90, bytes), gdi::CodecError::None);
  const std::string path = (dir / name).string();
  // The temporary stream closes at the end of this statement, so the file is complete when the
  // path is returned.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

TEST(AvatarPictureTest, PicturesAreCheckedBySizeKindAndProportionsBeforeUse) {
  testsupport::TempDir dir("quorvane-avatar");
  const std::string png = WritePicture(dir.path(), "a.png", 40, 30, gdi::ImageFormat::Png);
  // Exactly the cap is taken (PNG readers stop at the end chunk); one byte
  // more is refused before anything is read.
  const std::string atCap = (dir.path() / "cap.png").string();
  std::filesystem::copy_file(png, atCap);
  std::filesystem::resize_file(atCap, avatar::kMaxFileBytes);
  const std::string overCap = (dir.path() / "over.png").string();
  std::filesystem::copy_file(png, overCap);
  std::filesystem::resize_file(overCap, avatar::kMaxFileBytes + 1);
  const std::string gif = WritePicture(dir.path(), "a.gif", 40, 30, gdi::ImageFormat::Gif);
  const std::string text = (dir.path() / "notes.png").string();
  // The name says PNG but the bytes are text, so the expected error shows that the extension does
  // not decide.
  std::ofstream(text) << "not a picture at all";

  // dropped selects the stricter path for files dragged in, where the kind is checked; the same
  // GIF is refused there and taken from the file dialog. An empty error means the picture is
  // accepted.
  struct Case {
    std::string path;
    bool dropped;
    std::string error;
  };
  const Case cases[] = {
      {png, true, ""},
      {atCap, true, ""},
      {overCap, true, "单张图片大小不得超过30MB"},
      {gif, true, "头像图片只能是bmp、jpg或png格式."},
      {gif, false, ""},  // the file dialog takes any picture the decoder reads
      {text, false, "加载图片失败."},
      {(dir.path() / "missing.png").string(), false, "打开文件失败"},
  };
  for (const Case& k : cases) {
    const avatar::LoadedPicture p = avatar::LoadPicture(k.path, k.dropped);
    EXPECT_EQ(p.error, k.error) << k.path;
    // The error text and a missing bitmap go together: a refused picture leaves flat null, an
    // accepted one fills it.
    EXPECT_EQ(p.flat.IsNull(), !k.error.empty()) << k.path;
  }

  // Fitting into the 454 × 340 view.
  const gdi::RECT view = CUIModifyAvatar::kView;
  // The expected rectangles are in the view's coordinates, and the view runs from (20, 45) to
  // (474, 385). A 200 × 100 picture starts at 20 + (454 - 200) / 2 = 147 and 45 + (340 - 100) / 2
  // = 165. One of 908 × 340 is halved to 454 × 170 and starts at 45 + 85 = 130. A refused size
  // expects an empty rectangle.
  struct FitCase {
    int w, h;
    gdi::RECT image;
    std::string error;
  };
  const FitCase fits[] = {
      {200, 100, {147, 165, 347, 265}, ""},  // smaller: centred as it is
      {908, 340, {20, 130, 474, 300}, ""},   // wider: the view's width
      {100, 680, {222, 45, 272, 385}, ""},   // taller: the view's height
      {10, 10, {}, "图片宽度或高度太小"},
      {4000, 100, {}, "图片宽高比例差距太大"},  // 454 × 11 once fitted
      {100, 4000, {}, "图片宽高比例差距太大"},
  };
  for (const FitCase& f : fits) {
    const avatar::Fit fit = avatar::FitIntoView(f.w, f.h, view);
    EXPECT_EQ(fit.error, f.error) << f.w << "x" << f.h;
    EXPECT_EQ(fit.image, f.image) << f.w << "x" << f.h;
  }

  // A see-through picture is put on white.
  const std::string clear =
      WritePicture(dir.path(), "clear.png", 50, 50, gdi::ImageFormat::Png, 0x00000000);
  const avatar::LoadedPicture p = avatar::LoadPicture(clear, true);
  ASSERT_TRUE(p.error.empty());
  EXPECT_EQ(p.flat.GetPixel(25, 25), 0xFFFFFFFFu);
  const gdi::RECT image{0, 0, 50, 50};
  const gdi::Bitmap cut = avatar::Crop(p.flat, image, avatar::FirstSelection(image));
  // The picture is only 50 pixels wide, so a cut of 200 shows that Crop scales the selection up to
  // a fixed width.
  ASSERT_EQ(cut.Width(), 200);
  EXPECT_EQ(cut.GetPixel(100, 100), 0xFFFFFFFFu);
}

TEST(AvatarSelectionTest, TheSelectionStaysASquareOfAtLeastSixteenPixelsInsideThePicture) {
  const gdi::RECT image{100, 100, 300, 250};  // 200 × 150
  // The first selection: 150 - 40, centred.
  EXPECT_EQ(avatar::FirstSelection(image), (Selection{145, 255, 120, 230}));
  // A Selection lists left, right, top, bottom. Here the shorter side of 100 is kept whole instead
  // of losing 40, and centring it in the width of 120 gives 10 to 110.
  EXPECT_EQ(avatar::FirstSelection(gdi::RECT{0, 0, 120, 100}), (Selection{10, 110, 0, 100}));

  // The part is a sum of edges: 1 left, 2 right, 4 top, 8 bottom. A corner adds two of them, so
  // top-left is 5 and bottom-right is 10. Two pixels off an edge still hits it (143 against 145),
  // five do not (140), and 0 covers both the inside and the outside.
  struct Hit {
    float x, y;
    int part;
  };
  const Selection s{145, 255, 120, 230};
  for (const Hit& h :
       {Hit{145, 120, 5}, Hit{256, 231, 10}, Hit{254, 121, 6}, Hit{146, 229, 9}, Hit{143, 170, 1},
        Hit{257, 170, 2}, Hit{200, 118, 4}, Hit{200, 232, 8}, Hit{200, 170, 0}, Hit{140, 170, 0}}) {
    EXPECT_EQ(avatar::HitTest(s, h.x, h.y), h.part) << h.x << "," << h.y;
  }

  // Each drag starts from {145, 255, 120, 230}, a square of 110. A corner dragged by (10, 30)
  // grows by the smaller amount, 10. The left edge dragged by 20 takes 20 off the width and 10 off
  // both top and bottom, so the shape stays square. A drag that would leave 10 pixels, or push the
  // right side to 355 past 300, is dropped whole and not cut short at the limit.
  struct Drag {
    const char* what;
    gdi::POINT from, to;
    Selection expect;
  };
  const Drag drags[] = {
      {"bottom-right corner grows", {255, 230}, {265, 260}, {145, 265, 120, 240}},
      {"top-left corner shrinks", {145, 120}, {175, 150}, {175, 255, 150, 230}},
      {"left edge shrinks both ways", {145, 170}, {165, 170}, {165, 255, 130, 220}},
      {"bottom edge grows both ways", {200, 230}, {200, 240}, {140, 260, 120, 240}},
      {"below sixteen is undone", {145, 120}, {245, 220}, {145, 255, 120, 230}},
      {"past the picture is undone", {200, 170}, {300, 170}, {145, 255, 120, 230}},
      {"a move inside", {200, 170}, {180, 160}, {125, 235, 110, 220}},
      {"outside the selection nothing moves", {110, 105}, {130, 125}, {145, 255, 120, 230}},
  };
  for (const Drag& d : drags) {
    // A fresh editor for each row keeps one drag's result out of the next.
    avatar::SelectionEditor editor;
    editor.Reset(image);
    editor.Press(d.from);
    editor.Drag(d.to);
    editor.Release();
    EXPECT_EQ(editor.Current(), d.expect) << d.what;
    EXPECT_TRUE(avatar::IsValid(editor.Current(), image)) << d.what;
  }
  // A 16-pixel selection cannot shrink further; arrow keys stop at the edge.
  avatar::SelectionEditor editor;
  editor.Reset(gdi::RECT{0, 0, 16, 16});
  EXPECT_EQ(editor.Current(), (Selection{0, 16, 0, 16}));
  // The press takes the left edge; moving it by 2 would leave 14 pixels, below the minimum of 16.
  editor.Press(gdi::POINT{0, 8});
  editor.Drag(gdi::POINT{2, 8});
  EXPECT_EQ(editor.Current(), (Selection{0, 16, 0, 16}));
  editor.Release();
  editor.Nudge(-1, 0);
  EXPECT_EQ(editor.Current(), (Selection{0, 16, 0, 16}));
}

// Stands in for the dialog's services and records what it asks of them. The lock lets a service
// record from another thread while the test polls through Uploads and Messages.
class AvatarEditorTest : public ::testing::Test {
 protected:
  void SetUp() override { wtest::LoadSkin(); }
  AvatarServices Services() {
    AvatarServices s;
    s.showMessage = [this](const std::string& text) {
      std::lock_guard<std::mutex> hold(m);
      messages.push_back(text);
    };
    s.addCallback = [this](im::ContactAvatarCallback* c) { callback = c; };
    s.removeCallback = [this](im::ContactAvatarCallback* c) {
      // Only the registered object is cleared, so an older dialog that unregisters late would
      // leave a newer one's callback in place.
      if (callback == c) callback = nullptr;
    };
    s.upload = [this](int tag, const std::vector<uint8_t>& bytes) {
      std::lock_guard<std::mutex> hold(m);
      // The attempt is recorded before the result is returned, so refused uploads count in
      // Uploads() as well.
      uploads.push_back({tag, bytes});
      return uploadResult;
    };
    s.uploaded = [this](const std::vector<uint8_t>& bytes) {
      std::lock_guard<std::mutex> hold(m);
      stored = bytes;
    };
    return s;
  }
  size_t Uploads() {
    std::lock_guard<std::mutex> hold(m);
    return uploads.size();
  }
  std::vector<std::string> Messages() {
    std::lock_guard<std::mutex> hold(m);
    return messages;
  }

  testsupport::TempDir dir{"quorvane-avatar-dlg"};
  std::mutex m;
  std::vector<std::string> messages;
  std::vector<std::pair<int, std::vector<uint8_t>>> uploads;
  std::vector<uint8_t> stored;
  // What upload returns: 0 lets the dialog wait for the library's callback, while the 7 used below
  // makes it fail at once.
  int uploadResult = 0;
  im::ContactAvatarCallback* callback = nullptr;
};

TEST_F(AvatarEditorTest, AnUploadTheLibraryCompletesEndsWithOkAndHandsOverTheJpeg) {
  const std::string picture = WritePicture(dir.path(), "me.jpg", 800, 600, gdi::ImageFormat::Jpeg);
  CUIModifyAvatar d(nullptr, Services());
  wtest::InsideLoop([&] {
    ASSERT_NE(callback, nullptr);
    d.DropFiles({picture, picture});
    // Two files in one drop are refused even though both are the same good picture, and neither is
    // loaded.
    EXPECT_EQ(Messages(), std::vector<std::string>{"一次只能拖放一个图片."});
    EXPECT_FALSE(d.HasPicture());
    d.DropFiles({picture});
    ASSERT_TRUE(d.HasPicture());
    EXPECT_EQ(d.Cut().Width(), 200);
    d.SendMessage(ui::WM_COMMAND, CUIModifyAvatar::kSave, 0);
    ASSERT_TRUE(wtest::PumpUntil([&] { return Uploads() == 1; }));
    callback->OnAvatarUploadProgress(im::UID("alice@example.org"), 100, 40);  // not yet
    // The upload is complete when the last number reaches the one before it; at 40 of 100 the
    // dialog goes on waiting.
    callback->OnAvatarUploadProgress(im::UID("alice@example.org"), 100, 100);
  });
  EXPECT_EQ(d.DoModal(), 1);
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].first, 1);  // JPEG
  // The bytes handed over at the end are the very bytes that were uploaded, not a second encoding.
  EXPECT_EQ(stored, uploads[0].second);
  gdi::DecodedImage sent;
  ASSERT_EQ(gdi::DecodeImage(stored, sent), gdi::CodecError::None);
  EXPECT_EQ(sent.format, gdi::ImageFormat::Jpeg);
  EXPECT_EQ(sent.frames[0].bitmap.Width(), 200);
}

TEST_F(AvatarEditorTest, FailuresKeepThePictureAndEscapeDuringAnUploadEndsIt) {
  const std::string picture = WritePicture(dir.path(), "me.png", 300, 300, gdi::ImageFormat::Png);
  {
    // Saving without a picture closes with IDCANCEL.
    CUIModifyAvatar d(nullptr, Services());
    wtest::InsideLoop([&] { d.SendMessage(ui::WM_COMMAND, CUIModifyAvatar::kSave, 0); });
    EXPECT_EQ(d.DoModal(), 2);
  }
  {
    // Refused at once, then failed by the library: the text each time, the
    // picture kept for another try.
    CUIModifyAvatar d(nullptr, Services());
    wtest::InsideLoop([&] {
      ASSERT_TRUE(d.LoadPicture(picture, false));
      uploadResult = 7;
      d.SendMessage(ui::WM_COMMAND, CUIModifyAvatar::kSave, 0);
      ASSERT_TRUE(wtest::PumpUntil([&] { return Messages().size() == 1; }));
      uploadResult = 0;
      // The message can arrive while the first upload is still winding down, so the next save
      // waits until the dialog is free again.
      ASSERT_TRUE(wtest::PumpUntil([&] { return !d.IsUploading(); }));
      d.SendMessage(ui::WM_COMMAND, CUIModifyAvatar::kSave, 0);
      // This is 2 because the refused attempt was recorded too. The list belongs to the fixture
      // and runs on across the dialogs, which is why the next block waits for 3.
      ASSERT_TRUE(wtest::PumpUntil([&] { return Uploads() == 2; }));
      callback->OnAvatarUploadFailed(im::UID("alice@example.org"), false, 3);
      ASSERT_TRUE(wtest::PumpUntil([&] { return Messages().size() == 2; }));
      EXPECT_TRUE(d.HasPicture());
      d.EndDialog(2);
    });
    EXPECT_EQ(d.DoModal(), 2);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"修改头像失败", "修改头像失败"}));
  }
  {
    // Escape while the library has not answered: the dialog ends, the
    // upload's wait with it, and nothing is handed over.
    CUIModifyAvatar d(nullptr, Services());
    wtest::InsideLoop([&] {
      ASSERT_TRUE(d.LoadPicture(picture, false));
      d.SendMessage(ui::WM_COMMAND, CUIModifyAvatar::kSave, 0);
      ASSERT_TRUE(wtest::PumpUntil([&] { return Uploads() == 3; }));
      // The key is posted, so it passes through the dialog's message loop as a real key press
      // does.
      ui::PostMessage(d.m_hWnd, ui::WM_KEYDOWN, ui::VK_ESCAPE, 0);
    });
    EXPECT_EQ(d.DoModal(), 2);
  }
  EXPECT_TRUE(stored.empty());
  EXPECT_EQ(callback, nullptr);  // unregistered by each dialog
}

TEST_F(AvatarEditorTest, TheEditorLooksAsItShould) {
  gdi::Bitmap stripes(400, 300);
  // Ten upright stripes, each 40 pixels wide, make a shift or a wrong scale visible in the picture
  // comparison.
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x) stripes.SetPixel(x, y, (x / 40) % 2 ? 0xFF3070C0 : 0xFFF0C040);
  std::vector<uint8_t> bytes;
  ASSERT_EQ(gdi::EncodeImage(stripes, gdi::ImageFormat::Png, 90, bytes), gdi::CodecError::None);
  const std::string path = (dir.path() / "stripes.png").string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  CUIModifyAvatar d(nullptr, Services());
  const std::optional<gdi::Bitmap> shot = wtest::ShootModal(d, [&] { d.LoadPicture(path, true); });
  ASSERT_TRUE(shot.has_value());
  EXPECT_TRUE(wtest::MatchesGolden(*shot, "avatar_editor.png"));
}

}  // namespace
