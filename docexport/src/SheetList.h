// The sheets of a workbook saved as flat OpenDocument XML: their names and
// whether each is hidden, in order.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace docexport {

// Rows counted per sheet for the height of the first ones.
inline constexpr int kCountedRows = 1000;

struct SheetInfo {
  std::string name;
  bool hidden = false;
  // Rows up to the last one with content, counted up to kCountedRows + 1;
  // the height in points of those rows, and of the first kCountedRows rows.
  int rows = 0;
  double used_rows_pt = 0;
  double counted_rows_pt = 0;
  double all_rows_pt = 0;  // every row element read, empty ones too
};

// Empty optional when the file cannot be read as a flat spreadsheet.
std::optional<std::vector<SheetInfo>> ReadSheetList(const std::filesystem::path& fods);

}  // namespace docexport
