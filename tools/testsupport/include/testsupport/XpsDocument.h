// XPS documents written by tests: a zip package of stored (uncompressed)
// entries with one fixed document of plain-coloured fixed pages, as small as
// the formats allow.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

// A zip archive of uncompressed entries, as small as the format allows.
class StoredZip {
 public:
  // Writes the entry twice: local header, name and data go to body_, and a matching record goes to
  // directory_, which Write later puts behind the body. With a one-letter name and three bytes of
  // data the first entry takes 30 + 1 + 3 = 34 bytes, so the second one gets offset 34.
  void Add(const std::string& name, const std::string& data) {
    const uint32_t crc = Crc32(data);
    // Taken before Header appends to body_, because the directory must point at the start of the
    // local header.
    uint32_t offset = static_cast<uint32_t>(body_.size());
    Header(body_, 0x04034b50, crc, data.size(), name, false, 0);
    body_ += name + data;
    Header(directory_, 0x02014b50, crc, data.size(), name, true, offset);
    directory_ += name;
    ++entries_;
  }
  // Ends the archive with the record a reader looks for first. The directory follows the body
  // directly, so its offset is simply the size of body_. Nothing is changed here, and an archive
  // without entries is just this 22-byte record.
  void Write(const std::filesystem::path& path) const {
    std::string end;
    U32(end, 0x06054b50);
    U16(end, 0);
    U16(end, 0);
    // The count is stored twice, for this disk and for the whole archive; they are equal because
    // there is a single disk.
    U16(end, entries_);
    U16(end, entries_);
    U32(end, static_cast<uint32_t>(directory_.size()));
    U32(end, static_cast<uint32_t>(body_.size()));
    U16(end, 0);
    std::ofstream(path, std::ios::binary) << body_ << directory_ << end;
  }

 private:
  // Bitwise CRC-32 as zip expects it, lowest bit first. Empty data gives 0, since the start value
  // is inverted unchanged.
  static uint32_t Crc32(const std::string& data) {
    uint32_t crc = 0xFFFFFFFFu;
    // Read as unsigned so that bytes from 0x80 up are not sign-extended into the upper bits of
    // crc.
    for (unsigned char c : data) {
      crc ^= c;
      // The mask is all ones when the lowest bit is set and 0 otherwise, so the polynomial is
      // mixed in only for a set bit, without a branch.
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
  }
  // Low byte first whatever the host's byte order: 0x1234 becomes 34 12. Bits above the sixteenth
  // are dropped.
  static void U16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 255);
    s += static_cast<char>((v >> 8) & 255);
  }
  static void U32(std::string& s, uint32_t v) {
    U16(s, v & 0xffff);
    U16(s, v >> 16);
  }
  // Both header kinds share the middle fields, so one function writes them; the order of the calls
  // is the file format. The caller must append the name right after it.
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
    // Compressed and uncompressed size, equal because entries are stored.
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

// An XPS document of pages 480 x 240 (1/96 inch units) wide, each filled
// with its colour ("#AARRGGBB"): two pages, red and blue, unless told.
inline void WriteXps(const std::filesystem::path& path,
                     const std::vector<std::string>& colours = {"#FFFF0000", "#FF0000FF"}) {
  StoredZip zip;
  // Readers find a part's type by its extension, so a part with a new extension needs a Default
  // line here too.
  zip.Add(
      "[Content_Types].xml",
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="fdseq" ContentType="application/vnd.ms-package.xps-fixeddocumentsequence+xml"/>)"
      R"(<Default Extension="fdoc" ContentType="application/vnd.ms-package.xps-fixeddocument+xml"/>)"
      R"(<Default Extension="fpage" ContentType="application/vnd.ms-package.xps-fixedpage+xml"/></Types>)");
  // The entry point: from here a reader follows the sequence to the document and from there to the
  // pages, so each target must match an entry name.
  zip.Add(
      "_rels/.rels",
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="R1" Type="http://schemas.microsoft.com/xps/2005/06/fixedrepresentation" Target="/FixedDocSeq.fdseq"/></Relationships>)");
  zip.Add("FixedDocSeq.fdseq",
          R"(<FixedDocumentSequence xmlns="http://schemas.microsoft.com/xps/2005/06">)"
          R"(<DocumentReference Source="/Documents/1/FixedDoc.fdoc"/></FixedDocumentSequence>)");
  std::string pages;
  // Sources are relative to Documents/1/, and the numbers start at 1 as in the loop that adds the
  // pages; two colours give 1.fpage and 2.fpage.
  for (size_t i = 1; i <= colours.size(); ++i)
    pages += R"(<PageContent Source="Pages/)" + std::to_string(i) + R"(.fpage"/>)";
  zip.Add("Documents/1/FixedDoc.fdoc",
          R"(<FixedDocument xmlns="http://schemas.microsoft.com/xps/2005/06">)" + pages +
              "</FixedDocument>");
  for (size_t i = 1; i <= colours.size(); ++i) {
    zip.Add(
        "Documents/1/Pages/" + std::to_string(i) + ".fpage",
        std::string(
            R"(<FixedPage xmlns="http://schemas.microsoft.com/xps/2005/06" Width="480" Height="240" xml:lang="en-US">)"
            R"(<Path Data="M 0,0 L 480,0 480,240 0,240 Z" Fill=")") +
            colours[i - 1] + R"("/></FixedPage>)");
  }
  zip.Write(path);
}

}  // namespace testsupport
