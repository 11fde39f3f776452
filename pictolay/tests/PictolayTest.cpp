/*
 * Tests the picture control through its COM interface: the state of a new one, loading and drawing
 * a file, and carrying properties from one control to another. Create gives each test a control
 * held by a smart pointer that calls Release instead of delete. The fixture writes single-colour
 * PNG files into its own temporary directory, so sizes and pixels are known in advance.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "gdi/Codec.h"
#include "os/CodePage.h"
#include "pictolay/Pictolay.h"
#include "testsupport/TempDir.h"

namespace {

std::u16string os_path(const std::string& utf8) { return os::Utf8ToUtf16(utf8); }

using pictolay::IPictolay;

struct Release {
  void operator()(IPictolay* p) const { p->Release(); }
};
using ControlPtr = std::unique_ptr<IPictolay, Release>;

// Created as the chat input box does: by class id, then asked for IPictolay.
ControlPtr Create() {
  com::CLSID clsid{};
  EXPECT_EQ(com::CLSIDFromProgID(pictolay::kProgId, &clsid), com::S_OK);
  EXPECT_EQ(clsid, pictolay::CLSID_Pictolay);
  com::IUnknown* unknown = nullptr;
  EXPECT_EQ(
      com::CoCreateInstance(clsid, nullptr, com::IID_IUnknown, reinterpret_cast<void**>(&unknown)),
      com::S_OK);
  IPictolay* control = nullptr;
  EXPECT_EQ(unknown->QueryInterface(pictolay::IID_IPictolay, reinterpret_cast<void**>(&control)),
            com::S_OK);
  // QueryInterface added a reference for control, so dropping the first one leaves the object
  // alive with one, which ControlPtr takes over.
  unknown->Release();
  return ControlPtr(control);
}

class PictolayTest : public ::testing::Test {
 protected:
  std::string WritePng(const std::string& name, int w, int h, uint32_t argb) {
    gdi::Bitmap b(w, h);
    b.Fill(argb);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(gdi::EncodeImage(b, gdi::ImageFormat::Png, 0, bytes), gdi::CodecError::None);
    auto path = (dir_.path() / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }
  testsupport::TempDir dir_;
};

TEST_F(PictolayTest, NewControlIsEmptyAndOnePixelLarge) {
  ASSERT_TRUE(pictolay::RegisterPictolay());
  auto control = Create();
  // The start values differ from the expected ones, so a getter that wrote nothing would fail the
  // test.
  std::u16string name = u"x";
  int system = 7;
  EXPECT_EQ(control->GetFileName(&name), com::S_OK);
  EXPECT_EQ(name, u"");
  EXPECT_EQ(control->GetSystem(&system), com::S_OK);
  EXPECT_EQ(system, 0);
  EXPECT_EQ(control->GetExtent(), (gdi::SIZE{1, 1}));
}

TEST_F(PictolayTest, LoadSizesToThePictureAndKeepsNamePathAndFlag) {
  auto control = Create();
  // Characters outside ASCII put the name and path through the conversions between UTF-8 and
  // UTF-16 in both directions.
  const auto path = WritePng("笑脸.png", 30, 20, 0xFFFF0000);
  int loaded = -1;
  ASSERT_EQ(control->LoadFromFile(u"笑脸", os_path(path), 1, &loaded), com::S_OK);
  EXPECT_NE(loaded, 0);
  EXPECT_EQ(control->GetExtent(), (gdi::SIZE{30, 20}));
  std::u16string name, back;
  int system = 0;
  control->GetFileName(&name);
  control->GetFilePath(&back);
  control->GetSystem(&system);
  EXPECT_EQ(name, u"笑脸");
  EXPECT_EQ(back, os_path(path));
  EXPECT_EQ(system, 1);

  // Drawn at its own size from the corner of the bounds.
  gdi::Bitmap target(64, 64);
  gdi::plus::Graphics g(&target);
  control->Draw(g, gdi::RECT{10, 5, 64, 64});
  // The bounds start at (10, 5) and the picture is 30 x 20, so its last pixel is (10 + 29, 5 + 19)
  // = (39, 24). The pixels just right of that and just left of the corner must keep alpha 0.
  EXPECT_EQ(target.GetPixel(10, 5), 0xFFFF0000u);
  EXPECT_EQ(target.GetPixel(39, 24), 0xFFFF0000u);
  EXPECT_EQ(target.GetPixel(40, 24) >> 24, 0u);
  EXPECT_EQ(target.GetPixel(9, 5) >> 24, 0u);

  // A file that does not load: 0, S_OK, the extent stays.
  ASSERT_EQ(control->LoadFromFile(u"gone", u"/nonexistent/gone.png", 0, &loaded), com::S_OK);
  EXPECT_EQ(loaded, 0);
  EXPECT_EQ(control->GetExtent(), (gdi::SIZE{30, 20}));
}

TEST_F(PictolayTest, PropertiesRoundTripAndReloadThePicture) {
  auto first = Create();
  const auto path = WritePng("a.png", 12, 9, 0xFF00FF00);
  int loaded = 0;
  first->LoadFromFile(u"a", os_path(path), 0, &loaded);
  pictolay::PictolayProperties saved;
  ASSERT_EQ(first->SaveProperties(&saved), com::S_OK);
  // The path is held in UTF-8 although it was passed in as UTF-16.
  EXPECT_EQ(saved, (pictolay::PictolayProperties{"a", path, 0}));

  auto second = Create();
  ASSERT_EQ(second->LoadProperties(saved), com::S_OK);
  // A fresh control reports 1 x 1, so 12 x 9 shows that the file was read again from the saved
  // path.
  EXPECT_EQ(second->GetExtent(), (gdi::SIZE{12, 9}));

  // Saved without a path: nothing shown, the extent as it was.
  auto third = Create();
  ASSERT_EQ(third->LoadProperties({"name only", "", 1}), com::S_OK);
  EXPECT_EQ(third->GetExtent(), (gdi::SIZE{1, 1}));
  int system = 0;
  third->GetSystem(&system);
  EXPECT_EQ(system, 1);
}

}  // namespace
