/*
 * Runs a document through the office suite and keeps a PDF open for the export classes. The first
 * conversion makes a temporary folder that later ones share, each writing to a subfolder named by
 * its step. OpenPages holds its PDF until Close or the next successful OpenPages, while the folder
 * stays until the object is destroyed.
 */
#include "OfficeDocument.h"

#include <stdlib.h>

#include <fstream>

namespace docexport {
namespace fs = std::filesystem;

OfficeDocument::OfficeDocument() = default;

OfficeDocument::~OfficeDocument() {
  // The PDF is let go before the folder it lies in is deleted.
  Close();
  if (!work_dir_.empty()) {
    std::error_code ec;
    fs::remove_all(work_dir_, ec);
  }
}

fs::path OfficeDocument::ConvertWithOffice(const fs::path& source, const std::string& target,
                                           const std::string& step) {
  if (work_dir_.empty()) {
    std::string pattern = (fs::temp_directory_path() / "qv_share_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return {};
    work_dir_ = pattern;
  }
  const fs::path dir = work_dir_ / step;
  std::error_code ec;
  // Clears what an earlier load left under the same step. A source made by another step must
  // therefore lie under a different step name, as "flat" and "pages" do for workbooks.
  fs::remove_all(dir, ec);
  fs::path output;
  if (office_.Convert(source, target, dir, &output) != docconv::OfficeOutcome::kConverted)
    return {};
  return output;
}

bool OfficeDocument::OpenPages(const fs::path& pdf) {
  // Opened aside first, so a PDF that cannot be opened leaves the current pages in place.
  auto pages = std::make_unique<docconv::PdfPages>(pdf);
  if (!pages->IsOpen()) return false;
  pages_ = std::move(pages);
  return true;
}

void OfficeDocument::Close() { pages_.reset(); }

bool WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffered bytes, so the stream is tested only afterwards; a full disk may
  // show up only here.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace docexport
