/*
 * Reads a flat spreadsheet in one forward pass and gives each sheet's name, hidden flag and row
 * heights. Styles stand before the sheets that use them, so row heights and hidden table styles
 * are collected first and looked up by name when sheets and rows arrive. A row is held back until
 * the next row, the next sheet or the end, because its cells decide whether it counts as used.
 */
#include "SheetList.h"

#include <libxml/xmlreader.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>

namespace docexport {
namespace {

// Elements are matched by namespace URI, so the prefixes chosen in the file do not matter.
constexpr std::string_view kTableNs = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr std::string_view kOfficeNs = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr std::string_view kStyleNs = "urn:oasis:names:tc:opendocument:xmlns:style:1.0";

// A row without a height of its own: the office suite's default.
constexpr double kDefaultRowPt = 12.8409;

// An OpenDocument length ("0.178in", "0.452cm", "12.8pt") in points; 0 when
// it is not one.
double LengthInPoints(const std::string& text) {
  // stod sets this to where the number ends, and the rest is the unit: "0.178in" splits into 0.178
  // and "in" and gives 12.816 points.
  size_t used = 0;
  double value = 0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    // Text without a leading number, or with one out of range, counts as no length.
    return 0;
  }
  const std::string unit = text.substr(used);
  if (unit == "pt") return value;
  if (unit == "in") return value * 72;
  if (unit == "cm") return value * 72 / 2.54;
  if (unit == "mm") return value * 72 / 25.4;
  if (unit == "pc") return value * 12;
  if (unit == "px") return value * 0.75;
  return 0;
}

std::string Attribute(xmlTextReaderPtr reader, const char* name, std::string_view ns) {
  // libxml2 wants a C string; data() serves because the namespace constants are views of whole
  // literals.
  xmlChar* value = xmlTextReaderGetAttributeNs(reader, BAD_CAST name, BAD_CAST ns.data());
  // A missing attribute and an empty one both come back as empty text.
  std::string text = value ? reinterpret_cast<const char*>(value) : "";
  // The reader returns a copy that the caller must free.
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
  std::vector<SheetInfo> sheets;
  std::set<std::string> hidden_styles;
  std::map<std::string, double> row_heights;
  std::string current_style;      // the table style being read
  std::string current_row_style;  // the row style being read
  // A row element (standing for `repeated` rows) whose cells are being read.
  struct RowRun {
    long repeated;
    double height;
    bool content;
  };
  std::optional<RowRun> pending;
  long rows_seen = 0;  // of the current sheet
  auto commit_row = [&] {
    if (!pending || sheets.empty()) {
      pending.reset();
      return;
    }
    SheetInfo& sheet = sheets.back();
    // Only the part of the run that falls within the first kCountedRows rows is added: with 990
    // rows seen, a run of 30 adds 10. Once the limit is passed the difference is negative and the
    // clamp gives 0.
    const long counted = std::clamp(kCountedRows - rows_seen, 0L, pending->repeated);
    sheet.counted_rows_pt += counted * pending->height;
    rows_seen += pending->repeated;
    sheet.all_rows_pt += pending->repeated * pending->height;
    if (pending->content) {
      // Takes the running total, so empty rows above this one are included while empty rows after
      // the last content are not. Three filled rows, two empty and one filled make six used rows.
      sheet.used_rows_pt = sheet.all_rows_pt;
      // Capped at 1001, which is enough for the exporter to see that a sheet has more than 1000
      // rows.
      sheet.rows = static_cast<int>(std::min<long>(rows_seen, kCountedRows + 1));
    }
    pending.reset();
  };
  int rc;
  while ((rc = xmlTextReaderRead(reader)) == 1) {
    if (xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT) continue;
    if (Is(reader, kStyleNs, "style")) {
      const std::string family = Attribute(reader, "family", kStyleNs);
      const std::string name = Attribute(reader, "name", kStyleNs);
      // Each style element resets both names, so properties inside a style of another family are
      // not credited to an earlier one.
      current_style = family == "table" ? name : std::string();
      current_row_style = family == "table-row" ? name : std::string();
    } else if (Is(reader, kStyleNs, "table-row-properties") && !current_row_style.empty()) {
      double height = LengthInPoints(Attribute(reader, "row-height", kStyleNs));
      if (height > 0) row_heights[current_row_style] = height;
    } else if (Is(reader, kTableNs, "table-row") && !sheets.empty()) {
      commit_row();
      long repeated = 1;
      // One element can stand for many equal rows. The count is held between 1 and 16777216, so
      // text that is no number, which strtol reads as 0, still means one row.
      const std::string times = Attribute(reader, "number-rows-repeated", kTableNs);
      if (!times.empty())
        repeated = std::clamp(std::strtol(times.c_str(), nullptr, 10), 1L, 1L << 24);
      auto style = row_heights.find(Attribute(reader, "style-name", kTableNs));
      pending = RowRun{repeated, style == row_heights.end() ? kDefaultRowPt : style->second, false};
    } else if ((Is(reader, kTableNs, "table-cell") || Is(reader, kTableNs, "covered-table-cell")) &&
               pending && !Attribute(reader, "value-type", kOfficeNs).empty()) {
      // The value type marks a filled cell; a cell that is merely styled leaves the row empty.
      pending->content = true;
    } else if (Is(reader, kStyleNs, "table-properties") && !current_style.empty()) {
      if (Attribute(reader, "display", kTableNs) == "false") hidden_styles.insert(current_style);
    } else if (Is(reader, kTableNs, "table") && xmlTextReaderDepth(reader) > 0) {
      // The previous sheet's last row must be added before the new sheet is appended, because
      // commit_row writes to the last sheet in the list.
      commit_row();
      rows_seen = 0;
      SheetInfo sheet;
      sheet.name = Attribute(reader, "name", kTableNs);
      sheet.hidden = hidden_styles.count(Attribute(reader, "style-name", kTableNs)) > 0;
      sheets.push_back(std::move(sheet));
    }
  }
  // No further row or sheet follows the last row, so it is added here.
  commit_row();
  xmlFreeTextReader(reader);
  // 0 means the end was reached and a negative value a parse error, in which case the sheets read
  // so far are discarded.
  if (rc != 0) return std::nullopt;
  return sheets;
}

}  // namespace docexport
