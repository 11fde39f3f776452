#include "SheetList.h"

#include <libxml/xmlreader.h>

#include <set>
#include <string_view>

namespace docexport {
namespace {

constexpr std::string_view kTableNs = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr std::string_view kStyleNs = "urn:oasis:names:tc:opendocument:xmlns:style:1.0";

std::string Attribute(xmlTextReaderPtr reader, const char* name, std::string_view ns) {
  xmlChar* value = xmlTextReaderGetAttributeNs(reader, BAD_CAST name, BAD_CAST ns.data());
  std::string text = value ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return text;
}

bool Is(xmlTextReaderPtr reader, std::string_view ns, std::string_view local) {
  const xmlChar* n = xmlTextReaderConstNamespaceUri(reader);
  const xmlChar* l = xmlTextReaderConstLocalName(reader);
  return n && l && ns == reinterpret_cast<const char*>(n) &&
         local == reinterpret_cast<const char*>(l);
}

}  // namespace

std::optional<std::vector<SheetInfo>> ReadSheetList(const std::filesystem::path& fods) {
  // No network, no external entities: the file is the office suite's own
  // output, but it is read as untrusted all the same.
  xmlTextReaderPtr reader =
      xmlReaderForFile(fods.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
  if (!reader) return std::nullopt;
  std::set<std::string> hidden_styles;
  std::string current_style;  // the table style being read
  std::vector<SheetInfo> sheets;
  int rc;
  while ((rc = xmlTextReaderRead(reader)) == 1) {
    if (xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT) continue;
    if (Is(reader, kStyleNs, "style")) {
      current_style = Attribute(reader, "family", kStyleNs) == "table"
                          ? Attribute(reader, "name", kStyleNs)
                          : std::string();
    } else if (Is(reader, kStyleNs, "table-properties") && !current_style.empty()) {
      if (Attribute(reader, "display", kTableNs) == "false") hidden_styles.insert(current_style);
    } else if (Is(reader, kTableNs, "table") && xmlTextReaderDepth(reader) > 0) {
      SheetInfo sheet;
      sheet.name = Attribute(reader, "name", kTableNs);
      sheet.hidden = hidden_styles.count(Attribute(reader, "style-name", kTableNs)) > 0;
      sheets.push_back(std::move(sheet));
    }
  }
  xmlFreeTextReader(reader);
  if (rc != 0) return std::nullopt;
  return sheets;
}

}  // namespace docexport
