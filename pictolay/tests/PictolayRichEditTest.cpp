// The image control inside the rich edit: the rich edit's objects are shown
// through controls made by class id, and give their name, path and kind back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "gdi/Codec.h"
#include "pictolay/Pictolay.h"
#include "richedit/RichEdit.h"
#include "testsupport/TempDir.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace {

namespace fs = std::filesystem;

void Drain() {
  ui::MSG msg;
  while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) {
    ui::TranslateMessage(&msg);
    ui::DispatchMessage(&msg);
  }
}

// A picture with a red left half and a green right half.
fs::path WritePicture(const fs::path& dir, const std::string& name, int w, int h) {
  gdi::Bitmap picture(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) picture.SetPixel(x, y, x < w / 2 ? 0xFFFF0000 : 0xFF00FF00);
  std::vector<uint8_t> png;
  EXPECT_EQ(gdi::EncodeImage(picture, gdi::ImageFormat::Png, 100, png), gdi::CodecError::None);
  const fs::path file = dir / name;
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return file;
}

int Count(const gdi::Bitmap& shot, uint32_t rgb) {
  int n = 0;
  for (int y = 0; y < shot.Height(); ++y)
    for (int x = 0; x < shot.Width(); ++x) n += (shot.GetPixel(x, y) & 0xFFFFFF) == rgb;
  return n;
}

TEST(PictolayRichEditTest, ObjectsAreShownThroughControlsMadeByClassId) {
  ASSERT_TRUE(pictolay::RegisterPictolay());
  ASSERT_TRUE(richedit::RegisterRichEditClass());
  testsupport::TempDir dir("pictolay-richedit");
  const fs::path picture = WritePicture(dir.path(), "photo.png", 80, 30);

  struct Call {
    std::string name, path;
    bool emoticon;
  };
  std::vector<Call> calls;  // the window's thread only
  richedit::SetObjectPictureSource([&](const richedit::EmbeddedObject& o) {
    calls.push_back({o.name, o.path, o.emoticon});
    return pictolay::RenderControlPicture(o.name, o.path, o.emoticon ? 1 : 0);
  });

  ui::HWND top = ui::CreateWindowEx(
      0, "", "box", ui::WS_POPUP | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN, 100, 100, 300, 120,
      nullptr, 0, nullptr, [](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) {
        return ui::DefWindowProc(h, m, w, l);
      });
  ui::HWND edit = ui::CreateWindowEx(0, richedit::kRichEditClass, "",
                                     ui::WS_CHILD | ui::WS_VISIBLE | richedit::ES_MULTILINE, 10, 10,
                                     280, 100, top, 1419, nullptr);
  ASSERT_TRUE(edit);
  richedit::EmbeddedObject object{"photo.png", picture.string(), false, 3};
  ASSERT_TRUE(richedit::InsertObject(edit, object));
  // A file no control can load leaves its framed box.
  ASSERT_TRUE(
      richedit::InsertObject(edit, {"gone.png", (dir.path() / "gone.png").string(), true, 4}));
  for (int paint = 0; paint < 2; ++paint) {
    ui::InvalidateRect(top, nullptr, true);
    ui::UpdateWindow(top);
    Drain();
  }
  auto shot = ui::CaptureWindowSurface(top);
  ASSERT_TRUE(shot);
  // Drawn at the control's extent: 40 x 30 of each colour.
  EXPECT_EQ(Count(*shot, 0xFF0000), 40 * 30);
  EXPECT_EQ(Count(*shot, 0x00FF00), 40 * 30);

  // One control per object, whatever the number of repaints.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, "photo.png");
  EXPECT_EQ(calls[0].path, picture.string());
  EXPECT_FALSE(calls[0].emoticon);
  EXPECT_TRUE(calls[1].emoticon);

  // The document gives the objects back as they were inserted.
  std::vector<richedit::EmbeddedObject> objects;
  for (const richedit::ContentRun& run : richedit::DocumentOf(edit)->Content())
    if (run.object) objects.push_back(*run.object);
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0], object);

  ui::DestroyWindow(top);
  richedit::SetObjectPictureSource(nullptr);
}

TEST(PictolayRichEditTest, TheControlsPictureHasThePicturesOwnSize) {
  ASSERT_TRUE(pictolay::RegisterPictolay());
  testsupport::TempDir dir("pictolay-richedit");
  struct Case {
    const char* name;
    int w, h;
    bool loads;
  };
  const Case cases[] = {
      {"wide.png", 120, 10, true}, {"one.png", 1, 1, true}, {"none.png", 0, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file =
        c.loads ? WritePicture(dir.path(), c.name, c.w, c.h) : dir.path() / c.name;
    auto shown = pictolay::RenderControlPicture(c.name, file.string(), 1);
    ASSERT_EQ(shown != nullptr, c.loads);
    if (!shown) continue;
    EXPECT_EQ(shown->Width(), c.w);
    EXPECT_EQ(shown->Height(), c.h);
    // The first column is red, except in a picture one pixel wide.
    EXPECT_EQ(shown->GetPixel(0, 0), c.w == 1 ? 0xFF00FF00u : 0xFFFF0000u);
  }
}

}  // namespace
