// The sheets of a workbook saved as flat OpenDocument XML: their names and
// whether each is hidden, in order.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace docexport {

struct SheetInfo {
  std::string name;
  bool hidden = false;
};

// Empty optional when the file cannot be read as a flat spreadsheet.
std::optional<std::vector<SheetInfo>> ReadSheetList(const std::filesystem::path& fods);

}  // namespace docexport
