// XPS documents written by the test (a stored zip package with two fixed
// pages) converted into TIFF frames like any other document.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "TiffFrames.h"
#include "docconv/Ravelstow.h"
#include "testsupport/TempDir.h"

namespace docconv {
namespace {
namespace fs = std::filesystem;

// A zip archive of uncompressed entries, as small as the format allows.
class StoredZip {
 public:
  void Add(const std::string& name, const std::string& data) {
    uint32_t crc = static_cast<uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    uint32_t offset = static_cast<uint32_t>(body_.size());
    Header(body_, 0x04034b50, crc, data.size(), name, false, 0);
    body_ += name + data;
    Header(directory_, 0x02014b50, crc, data.size(), name, true, offset);
    directory_ += name;
    ++entries_;
  }
  void Write(const fs::path& path) const {
    std::string end;
    U32(end, 0x06054b50);
    U16(end, 0);
    U16(end, 0);
    U16(end, entries_);
    U16(end, entries_);
    U32(end, static_cast<uint32_t>(directory_.size()));
    U32(end, static_cast<uint32_t>(body_.size()));
    U16(end, 0);
    std::ofstream(path, std::ios::binary) << body_ << directory_ << end;
  }

 private:
  static void U16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 255);
    s += static_cast<char>((v >> 8) & 255);
  }
  static void U32(std::string& s, uint32_t v) {
    U16(s, v & 0xffff);
    U16(s, v >> 16);
  }
  static void Header(std::string& s, uint32_t signature, uint32_t crc, size_t size,
                     const std::string& name, bool central, uint32_t offset) {
    U32(s, signature);
    if (central) U16(s, 20);  // made by
    U16(s, 20);               // needed
    U16(s, 0);                // flags
    U16(s, 0);                // stored
    U16(s, 0);                // time
    U16(s, 0x21);             // 1980-01-01
    U32(s, crc);
    U32(s, static_cast<uint32_t>(size));
    U32(s, static_cast<uint32_t>(size));
    U16(s, static_cast<uint32_t>(name.size()));
    U16(s, 0);  // extra
    if (central) {
      U16(s, 0);  // comment
      U16(s, 0);  // disk
      U16(s, 0);  // internal attributes
      U32(s, 0);  // external attributes
      U32(s, offset);
    }
  }
  std::string body_;
  std::string directory_;
  uint32_t entries_ = 0;
};

// Two 480 x 240 pages (1/96 inch units), red and blue.
void WriteXps(const fs::path& path) {
  StoredZip zip;
  zip.Add(
      "[Content_Types].xml",
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="fdseq" ContentType="application/vnd.ms-package.xps-fixeddocumentsequence+xml"/>)"
      R"(<Default Extension="fdoc" ContentType="application/vnd.ms-package.xps-fixeddocument+xml"/>)"
      R"(<Default Extension="fpage" ContentType="application/vnd.ms-package.xps-fixedpage+xml"/></Types>)");
  zip.Add(
      "_rels/.rels",
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="R1" Type="http://schemas.microsoft.com/xps/2005/06/fixedrepresentation" Target="/FixedDocSeq.fdseq"/></Relationships>)");
  zip.Add("FixedDocSeq.fdseq",
          R"(<FixedDocumentSequence xmlns="http://schemas.microsoft.com/xps/2005/06">)"
          R"(<DocumentReference Source="/Documents/1/FixedDoc.fdoc"/></FixedDocumentSequence>)");
  zip.Add(
      "Documents/1/FixedDoc.fdoc",
      R"(<FixedDocument xmlns="http://schemas.microsoft.com/xps/2005/06">)"
      R"(<PageContent Source="Pages/1.fpage"/><PageContent Source="Pages/2.fpage"/></FixedDocument>)");
  for (const char* page : {"1", "2"}) {
    zip.Add(
        std::string("Documents/1/Pages/") + page + ".fpage",
        std::string(
            R"(<FixedPage xmlns="http://schemas.microsoft.com/xps/2005/06" Width="480" Height="240" xml:lang="en-US">)"
            R"(<Path Data="M 0,0 L 480,0 480,240 0,240 Z" Fill=")") +
            (page[0] == '1' ? "#FFFF0000" : "#FF0000FF") + R"("/></FixedPage>)");
  }
  zip.Write(path);
}

TEST(XpsConversion, PagesBecomeTiffFramesAtTheirSize) {
  testsupport::TempDir dir;
  const fs::path xps = dir.path() / "two.xps";
  WriteXps(xps);
  RavelstowOptions options;
  options.work_root = dir.path();
  CRavelstow converter(options);
  ASSERT_EQ(converter.Init(RavelstowFormatOf("xps")), RAVELSTOW_OK);
  ASSERT_EQ(converter.OpenFile(xps.c_str()), RAVELSTOW_OK);
  ASSERT_EQ(converter.GetPagesCount(), 2);
  const fs::path out = dir.path() / "out.tif";
  ASSERT_EQ(converter.Convert(out.c_str(), 1, 20, 150), RAVELSTOW_OK);
  auto frames = testing::ReadTiffFrames(out);
  ASSERT_EQ(frames.size(), 2u);
  // 5 x 2.5 inches at 150 dpi.
  EXPECT_EQ(frames[0].width, 750u);
  EXPECT_EQ(frames[0].height, 375u);
  EXPECT_EQ(frames[0].Rgb(375, 187), 0xff0000u);
  EXPECT_EQ(frames[1].Rgb(375, 187), 0x0000ffu);
}

}  // namespace
}  // namespace docconv
