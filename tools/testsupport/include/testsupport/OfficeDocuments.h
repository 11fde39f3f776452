// Small office documents written by tests as flat OpenDocument XML, which the
// office suite opens like any .odt/.ods/.odp: a text with one paragraph per
// page, a workbook of sheets with coloured cells, and a presentation of
// plain-coloured slides of a given size.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

namespace office_detail {

// Each writer puts these attributes straight after "<office:document", so every piece starts with
// the space that separates it from what stands before. A prefix used in a writer's markup must be
// declared here, or the XML no longer parses with namespaces. The document kind is not here: each
// writer adds its own office:mimetype.
inline const char* kNamespaces =
    R"( xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0")"
    R"( xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0")"
    R"( xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0")"
    R"( xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0")"
    R"( xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0")"
    R"( xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0")"
    R"( xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0")"
    R"( xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0")"
    R"( office:version="1.2")";

// Replaces an existing file; the folder must already exist, since the stream creates none. The
// stream closes on return, so another program can open the file straight afterwards.
inline void Write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

}  // namespace office_detail

// An A4 portrait text document with one page per entry.
inline void WriteFlatText(const std::filesystem::path& path,
                          const std::vector<std::string>& pages) {
  std::string body;
  for (size_t i = 0; i < pages.size(); ++i) {
    // The break belongs to the paragraph that begins a page, so the first one goes without: three
    // entries give one plain paragraph and two with style PB. Entries go in as XML, so a caller
    // writes an ampersand as &amp;.
    body += i == 0 ? "<text:p>" : R"(<text:p text:style-name="PB">)";
    body += pages[i] + "</text:p>";
  }
  // The style names tie the parts together: the paragraphs refer to PB, and the master page takes
  // its A4 size from pm1. Renaming one means renaming its references too.
  office_detail::Write(
      path,
      std::string(R"(<?xml version="1.0" encoding="UTF-8"?><office:document)") +
          office_detail::kNamespaces +
          R"( office:mimetype="application/vnd.oasis.opendocument.text"><office:automatic-styles>)"
          R"(<style:style style:name="PB" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/></style:style>)"
          R"(<style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" style:print-orientation="portrait"/></style:page-layout>)"
          R"(</office:automatic-styles><office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/></office:master-styles>)"
          R"(<office:body><office:text>)" +
          body + "</office:text></office:body></office:document>");
}

struct FlatSheet {
  // Goes unchanged into a double-quoted XML attribute, so it must already be escaped for one.
  std::string name;
  // Rows of cells; a cell text starting with '#' (e.g. "#ff0000") is an empty
  // cell filled with that colour, any other text a text cell.
  std::vector<std::vector<std::string>> rows;
  bool hidden = false;
};

inline void WriteFlatSpreadsheet(const std::filesystem::path& path,
                                 const std::vector<FlatSheet>& sheets) {
  // Styles stand before the body in the file but are found while walking the cells, so both
  // strings grow side by side and are joined at the end.
  std::string styles;
  std::string body;
  // Counts across all sheets, not per sheet, because style names share one document: two red cells
  // get c1 and c2, even on different sheets.
  int style_count = 0;
  for (const auto& sheet : sheets) {
    body += R"(<table:table table:name=")" + sheet.name + "\"" +
            (sheet.hidden ? R"( table:style-name="hidden")" : "") + ">";
    for (const auto& row : sheet.rows) {
      body += "<table:table-row>";
      for (const auto& cell : row) {
        // The first character alone decides, so a text such as "#1" cannot be written as a text
        // cell; the whole string becomes the colour value.
        if (!cell.empty() && cell[0] == '#') {
          std::string style = "c" + std::to_string(++style_count);
          styles +=
              R"(<style:style style:name=")" + style +
              R"(" style:family="table-cell"><style:table-cell-properties fo:background-color=")" +
              cell + R"("/></style:style>)";
          body += R"(<table:table-cell table:style-name=")" + style +
                  R"(" office:value-type="string"><text:p> </text:p></table:table-cell>)";
        } else if (cell.empty()) {
          // An empty text still takes its place in the row: {"a", "", "b"} puts b in the third
          // column, not the second.
          body += "<table:table-cell/>";
        } else {
          // The string type keeps digits as text, so "12" does not become a number.
          body += R"(<table:table-cell office:value-type="string"><text:p>)" + cell +
                  "</text:p></table:table-cell>";
        }
      }
      body += "</table:table-row>";
    }
    body += "</table:table>";
  }
  // The "hidden" style is written even when no sheet uses it; it cannot clash with the cell
  // styles, which are c and a number.
  office_detail::Write(
      path,
      std::string(R"(<?xml version="1.0" encoding="UTF-8"?><office:document)") +
          office_detail::kNamespaces +
          R"( office:mimetype="application/vnd.oasis.opendocument.spreadsheet"><office:automatic-styles>)"
          R"(<style:style style:name="hidden" style:family="table"><style:table-properties table:display="false"/></style:style>)" +
          styles + "</office:automatic-styles><office:body><office:spreadsheet>" + body +
          "</office:spreadsheet></office:body></office:document>");
}

// A presentation of slides `width_cm` x `height_cm`, each one filled with
// its colour ("#0000ff").
inline void WriteFlatPresentation(const std::filesystem::path& path, double width_cm,
                                  double height_cm, const std::vector<std::string>& colours) {
  // std::to_string writes six decimals, so 25.4 becomes "25.400000cm".
  std::string w = std::to_string(width_cm) + "cm";
  std::string h = std::to_string(height_cm) + "cm";
  std::string styles;
  std::string body;
  for (size_t i = 0; i < colours.size(); ++i) {
    // Styles count from 0 and slide names from 1: the first colour gives fill0 on slide s1.
    std::string style = "fill" + std::to_string(i);
    styles +=
        R"(<style:style style:name=")" + style +
        R"(" style:family="graphic"><style:graphic-properties draw:fill="solid" draw:fill-color=")" +
        colours[i] + R"(" draw:stroke="none"/></style:style>)";
    // The colour is a rectangle from the corner at the full slide size, not a page background; its
    // style has no stroke, so no outline shows at the edges.
    body += R"(<draw:page draw:name="s)" + std::to_string(i + 1) +
            R"(" draw:master-page-name="Default"><draw:rect draw:style-name=")" + style +
            R"(" svg:x="0cm" svg:y="0cm" svg:width=")" + w + R"(" svg:height=")" + h +
            R"("/></draw:page>)";
  }
  // The page layout takes the same w and h as the rectangles and has zero margins, which is what
  // makes each rectangle cover its slide exactly. The slides name the master page Default, which
  // leads to this layout.
  office_detail::Write(
      path,
      std::string(R"(<?xml version="1.0" encoding="UTF-8"?><office:document)") +
          office_detail::kNamespaces +
          R"( office:mimetype="application/vnd.oasis.opendocument.presentation"><office:styles/>)"
          R"(<office:automatic-styles><style:style style:name="dp1" style:family="drawing-page"/>)"
          R"(<style:page-layout style:name="PM1"><style:page-layout-properties fo:margin-top="0cm" fo:margin-bottom="0cm" fo:margin-left="0cm" fo:margin-right="0cm" fo:page-width=")" +
          w + R"(" fo:page-height=")" + h +
          R"(" style:print-orientation="landscape"/></style:page-layout>)" + styles +
          R"(</office:automatic-styles><office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM1" draw:style-name="dp1"/></office:master-styles>)"
          R"(<office:body><office:presentation>)" +
          body + "</office:presentation></office:body></office:document>");
}

}  // namespace testsupport
