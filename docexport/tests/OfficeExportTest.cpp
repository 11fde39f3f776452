// The export classes found by ProgID and run against the real office suite
// on documents the test writes (and, for .xlsx and .pptx, has the suite save
// first): sheet areas with their colours, hidden and empty sheets, slides at
// 0.85 times their size.
#include <gtest/gtest.h>

#include <fstream>

#include "com/OfficeExport.h"
#include "docconv/OfficeProcess.h"
#include "docexport/QuorvaneShare.h"
#include "gdi/Codec.h"
#include "testsupport/OfficeDocuments.h"
#include "testsupport/TempDir.h"

namespace {
namespace fs = std::filesystem;

// Owns one reference to a COM object and releases it at the end of the scope. It is handed on by
// reference, since a copy would release the same pointer a second time.
template <typename T>
struct Ref {
  T* p = nullptr;
  ~Ref() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
};

// Goes the way a client does: ProgID to class id, then an instance from the class table. If the
// name is not registered, `out` stays null and the lookup's error is returned.
template <typename T>
com::HRESULT CreateByProgId(const char* progId, const com::IID& iid, Ref<T>& out) {
  com::CLSID clsid;
  com::HRESULT hr = com::CLSIDFromProgID(progId, &clsid);
  if (com::FAILED(hr)) return hr;
  return com::CoCreateInstance(clsid, nullptr, iid, reinterpret_cast<void**>(&out.p));
}

// The document saved by the office suite in another format (xlsx, pptx).
fs::path SavedAs(const fs::path& source, const std::string& target, const fs::path& dir) {
  docconv::OfficeProcess office;
  fs::path out;
  // ASSERT macros need a function returning void, so a failure is only recorded here and the
  // callers check the path for being empty.
  EXPECT_EQ(office.Convert(source, target, dir / ("save-" + target), &out),
            docconv::OfficeOutcome::kConverted);
  return out;
}

// Returns an empty bitmap when the bytes cannot be decoded, which the tests catch with IsNull. The
// format is found from the content, so the file's extension plays no part.
gdi::Bitmap ReadPicture(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  gdi::DecodedImage image;
  if (gdi::DecodeImage(bytes, image) != gdi::CodecError::None) return {};
  return std::move(image.frames[0].bitmap);
}

int CountPixels(const gdi::Bitmap& bitmap, uint32_t rgb) {
  int n = 0;
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) n += (bitmap.GetPixel(x, y) & 0xffffff) == rgb;
  // The mask drops the top byte, so only the three colour bytes are compared.
  return n;
}

TEST(OfficeExport, ClassesAreRegisteredByProgId) {
  // Both classes were already registered on load, so this also checks that registering again still
  // succeeds.
  ASSERT_EQ(DllRegisterServer(), com::S_OK);
  com::CLSID clsid;
  ASSERT_EQ(com::CLSIDFromProgID("QuorvaneShare.Cls_excel", &clsid), com::S_OK);
  // Clients may hold on to these class ids, so the test pins the literal values and not just the
  // constants.
  EXPECT_EQ(clsid, com::GuidOf("{A76A2F36-B1D4-4D17-AAB1-78E0E576990D}"));
  ASSERT_EQ(com::CLSIDFromProgID("QuorvaneShare.Cls_powerpoint", &clsid), com::S_OK);
  EXPECT_EQ(clsid, com::GuidOf("{79B7319C-AB75-4F88-A2FE-6BC82EC40C44}"));

  Ref<com::_Cls_powerpoint> ppt;
  ASSERT_EQ(CreateByProgId(com::kProgIdClsPowerpoint, com::IID__Cls_powerpoint, ppt), com::S_OK);
  // `ppt` is still alive, so the count of live objects is not 0.
  EXPECT_EQ(DllCanUnloadNow(), com::S_FALSE);
  // Nothing loaded yet.
  EXPECT_FALSE(ppt->func_ExportPage(1, "/nonexistent/x.bmp", "BMP"));
  Ref<com::_Cls_excel> wrong;
  // The class exists but does not offer this interface. The object made for the request is
  // released again, and `wrong` stays null.
  EXPECT_EQ(CreateByProgId(com::kProgIdClsPowerpoint, com::IID__Cls_excel, wrong),
            com::E_NOINTERFACE);

  EXPECT_EQ(DllUnregisterServer(), com::S_OK);
  EXPECT_EQ(com::CLSIDFromProgID("QuorvaneShare.Cls_excel", &clsid), com::CO_E_CLASSSTRING);
  // The class table is shared by the whole process, so the classes are put back for the tests that
  // run after this one.
  ASSERT_EQ(DllRegisterServer(), com::S_OK);
}

TEST(OfficeExport, WorkbookSheetsBecomePicturesOfTheirAreas) {
  testsupport::TempDir dir;
  const fs::path fods = dir.path() / "book.fods";
  // Three sheets for three outcomes: one with two red cells out of four, one hidden by the `true`
  // flag, and one without rows.
  testsupport::WriteFlatSpreadsheet(fods, {{"Colour", {{"name", "#ff0000"}, {"", "#ff0000"}}},
                                           {"Hidden", {{"secret"}}, true},
                                           {"Empty", {}}});
  const fs::path xlsx = SavedAs(fods, "xlsx", dir.path());
  ASSERT_FALSE(xlsx.empty());

  Ref<com::_Cls_excel> excel;
  ASSERT_EQ(CreateByProgId(com::kProgIdClsExcel, com::IID__Cls_excel, excel), com::S_OK);
  // Without a loaded workbook the answer is "nothing", not an error.
  EXPECT_EQ(excel->func_ExportPage(1, (dir.path() / "early.emf").string()), com::kExportNothing);
  // A failed load must not spoil the object: the next line loads a good file with the same one.
  EXPECT_EQ(excel->func_Load((dir.path() / "missing.xlsx").string()), -1);
  // Hidden and empty sheets are counted too, so a sheet's number stays its position in the
  // workbook.
  ASSERT_EQ(excel->func_Load(xlsx.string()), 3);

  const fs::path first = dir.path() / "qv_1.emf";
  // The positive result is the length of the sheet's name plus one, 7 for "Colour". What is
  // written is a PNG, whatever the extension says.
  EXPECT_GT(excel->func_ExportPage(1, first.string()), 0);
  gdi::Bitmap picture = ReadPicture(first);
  ASSERT_FALSE(picture.IsNull());
  // Two columns by two rows of cells at screen size, a quarter of them red.
  EXPECT_GT(CountPixels(picture, 0xff0000), picture.Width() * picture.Height() / 5);

  const fs::path hidden = dir.path() / "qv_2.emf";
  EXPECT_EQ(excel->func_ExportPage(2, hidden.string()), com::kExportHiddenSheet);
  // Neither the hidden nor the empty sheet may leave a file behind.
  EXPECT_FALSE(fs::exists(hidden));
  const fs::path empty = dir.path() / "qv_3.emf";
  EXPECT_EQ(excel->func_ExportPage(3, empty.string()), com::kExportNothing);
  EXPECT_FALSE(fs::exists(empty));
  // Valid numbers run from 1 to 3, so 4 and 0 test both edges.
  EXPECT_EQ(excel->func_ExportPage(4, empty.string()), com::kExportError);
  EXPECT_EQ(excel->func_ExportPage(0, empty.string()), com::kExportError);

  EXPECT_TRUE(excel->func_Unload());
  // After unloading, the object answers as it did before the first load.
  EXPECT_EQ(excel->func_ExportPage(1, first.string()), com::kExportNothing);
}

// Width and height from a PNG's header.
std::pair<uint32_t, uint32_t> PngSize(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // 24 bytes reach just past the height: 8 of signature, 4 of chunk length and 4 of chunk type,
  // then the width at offset 16 and the height at 20, both big-endian.
  unsigned char header[24] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  auto be32 = [&](int at) {
    // Widened to unsigned before shifting, because a byte of 128 or more moved up by 24 bits would
    // not fit a signed int.
    return (uint32_t{header[at]} << 24) | (uint32_t{header[at + 1]} << 16) |
           (uint32_t{header[at + 2]} << 8) | header[at + 3];
  };
  return {be32(16), be32(20)};
}

TEST(OfficeExport, ALongSheetIsWrittenWithItsFirstThousandRows) {
  testsupport::TempDir dir;
  testsupport::FlatSheet tall{"Tall", {}};
  // 1500 rows pass both limits for cutting, the 1000 rows and the 3000 pixels: at the default row
  // height they are about 25,700 pixels tall.
  for (int row = 1; row <= 1500; ++row) tall.rows.push_back({"r" + std::to_string(row)});
  testsupport::FlatSheet short_sheet{"Short", {}};
  // At the default height 200 rows are about 3,400 pixels, above the pixel limit but below the row
  // limit, so this sheet must stay whole and can serve as the measure.
  for (int row = 1; row <= 200; ++row) short_sheet.rows.push_back({"s" + std::to_string(row)});
  const fs::path fods = dir.path() / "long.fods";
  testsupport::WriteFlatSpreadsheet(fods, {tall, short_sheet});

  Ref<com::_Cls_excel> excel;
  ASSERT_EQ(CreateByProgId(com::kProgIdClsExcel, com::IID__Cls_excel, excel), com::S_OK);
  // The flat file is loaded directly, without a detour through xlsx.
  ASSERT_EQ(excel->func_Load(fods.string()), 2);
  const fs::path tall_picture = dir.path() / "tall.emf";
  const fs::path short_picture = dir.path() / "short.emf";
  ASSERT_GT(excel->func_ExportPage(1, tall_picture.string()), 0);
  ASSERT_GT(excel->func_ExportPage(2, short_picture.string()), 0);
  const auto [tall_width, tall_height] = PngSize(tall_picture);
  const auto [short_width, short_height] = PngSize(short_picture);
  // Cutting rows must not change the scale. Equal widths show that the long sheet, which may be
  // drawn at a higher resolution to undo the suite's shrinking, still comes out at screen size.
  EXPECT_EQ(tall_width, short_width);
  // Rows of one height: 1000 rows are five times 200 (within the rounding of
  // row heights to the suite's units), not the 1500 of the sheet.
  EXPECT_NEAR(static_cast<double>(tall_height), 5.0 * short_height, 0.01 * 5.0 * short_height);
  EXPECT_TRUE(excel->func_Unload());
}

TEST(OfficeExport, SlidesAreWrittenAtEightyFivePercentOfTheirSize) {
  testsupport::TempDir dir;
  const fs::path fodp = dir.path() / "slides.fodp";
  // 720 x 540 pt slides.
  testsupport::WriteFlatPresentation(fodp, 25.4, 19.05, {"#0000ff", "#00ff00"});
  // Goes through pptx so that the suite's import of that format is covered as well.
  const fs::path pptx = SavedAs(fodp, "pptx", dir.path());
  ASSERT_FALSE(pptx.empty());

  Ref<com::_Cls_powerpoint> ppt;
  ASSERT_EQ(CreateByProgId(com::kProgIdClsPowerpoint, com::IID__Cls_powerpoint, ppt), com::S_OK);
  ASSERT_EQ(ppt->func_Load(pptx.string()), 2);
  for (int slide : {1, 2}) {
    const fs::path out = dir.path() / ("qv_" + std::to_string(slide) + ".bmp");
    ASSERT_TRUE(ppt->func_ExportPage(static_cast<int16_t>(slide), out.string(), "BMP"));
    gdi::Bitmap picture = ReadPicture(out);
    ASSERT_FALSE(picture.IsNull());
    // 720 x 0.85 = 612 and 540 x 0.85 = 459, both whole, so rounding plays no part.
    EXPECT_EQ(picture.Width(), 612);
    EXPECT_EQ(picture.Height(), 459);
    // The middle pixel shows the slide's background, blue for the first and green for the second,
    // which proves that slide numbers map to the right pages.
    EXPECT_EQ(picture.GetPixel(306, 230) & 0xffffff, slide == 1 ? 0x0000ffu : 0x00ff00u);
  }
  // Three refusals follow, each answered with false: a number past the last slide, an unknown
  // filter name, and an export after unloading.
  EXPECT_FALSE(ppt->func_ExportPage(3, (dir.path() / "x.bmp").string(), "BMP"));
  EXPECT_FALSE(ppt->func_ExportPage(1, (dir.path() / "x.bmp").string(), "NOSUCH"));
  EXPECT_TRUE(ppt->func_Unload());
  EXPECT_FALSE(ppt->func_ExportPage(1, (dir.path() / "x.bmp").string(), "BMP"));
}

}  // namespace
