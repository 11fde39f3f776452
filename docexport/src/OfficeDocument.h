// One document opened through the office suite in a private work folder,
// held as the PDF the suite made of it. Shared by both export classes.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "docconv/OfficeProcess.h"
#include "docconv/PdfPages.h"

namespace docexport {

class OfficeDocument {
 public:
  OfficeDocument();
  ~OfficeDocument();
  OfficeDocument(const OfficeDocument&) = delete;
  OfficeDocument& operator=(const OfficeDocument&) = delete;

  // Converts `source` with the suite's --convert-to `target` into the work
  // folder; the path of the result, or empty on failure.
  std::filesystem::path ConvertWithOffice(const std::filesystem::path& source,
                                          const std::string& target, const std::string& step);
  // Opens a PDF (normally one made by ConvertWithOffice) as the pages.
  bool OpenPages(const std::filesystem::path& pdf);
  const docconv::PdfPages* pages() const { return pages_.get(); }
  void Close();

 private:
  docconv::OfficeProcess office_;
  std::filesystem::path work_dir_;
  std::unique_ptr<docconv::PdfPages> pages_;
};

// Writes `bytes` to `path` (created or replaced); false on failure.
bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace docexport
