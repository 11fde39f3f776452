/*
 * Moves emoticon XML between disk and a TinyXML document. Loading checks the file's size before
 * reading it, then parses the bytes and records whether they began with a byte-order mark.
 * Printing puts that mark back, and saving writes the printed bytes, so a loaded file keeps its
 * mark through a round trip. Failures are reported as false.
 */
#include "XmlFile.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace emotion {

bool LoadXmlFile(const std::filesystem::path& path, std::size_t maxBytes, XmlFile& file) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec || size == 0 || size > maxBytes) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string text(static_cast<std::size_t>(size), '\0');
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) return false;
  return ParseXmlText(text, file);
}

bool ParseXmlText(std::string_view text, XmlFile& file) {
  std::string copy(text);
  // Parse adds nodes to whatever the document holds, so a reused XmlFile has to be emptied first.
  file.doc.Clear();
  file.doc.ClearError();
  file.bom = copy.size() >= 3 && copy.compare(0, 3, "\xEF\xBB\xBF") == 0;
  file.doc.Parse(copy.c_str(), nullptr, TIXML_ENCODING_UTF8);
  return !file.doc.Error();
}

std::string PrintXml(const XmlFile& file) {
  TiXmlPrinter printer;
  printer.SetIndent("    ");
  printer.SetLineBreak("\r\n");
  file.doc.Accept(&printer);
  std::string out = file.bom ? "\xEF\xBB\xBF" : "";
  out.append(printer.CStr(), printer.Size());
  return out;
}

bool SaveXmlFile(const XmlFile& file, const std::filesystem::path& path) {
  const std::string bytes = PrintXml(file);
  auto temp = path;
  temp += ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  // The block above has closed the stream, so a complete file is renamed.
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace emotion
