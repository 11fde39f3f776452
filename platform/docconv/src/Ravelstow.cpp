/*
 * Turns a document into page pictures by first bringing it to PDF: a PDF is used as it is, XPS is
 * redrawn, and other input goes through the office process. Init must come before OpenFile, and
 * OpenFile before either conversion, which renders from the same open pages_. Convert writes a
 * range into one TIFF, while ConvertExcel hands PNG pages to a callback. The cancelled_ flag is
 * checked between pages and holds until the next Init. Intermediate files live in one work folder
 * that UnInit removes.
 */
#include "docconv/Ravelstow.h"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "XpsToPdf.h"
#include "docconv/PdfPages.h"
#include "gdi/Codec.h"

namespace docconv {
namespace fs = std::filesystem;

namespace {

constexpr int kSheetDpi = 150;

bool StartsWithPdfMagic(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char head[5] = {};
  in.read(head, 5);
  // The signature must be at offset 0. An unreadable file or one shorter than 5 bytes gives a
  // smaller gcount and so counts as no PDF.
  return in.gcount() == 5 && std::string_view(head, 5) == "%PDF-";
}

ERavelstowError ErrorOf(OfficeOutcome outcome) {
  switch (outcome) {
    case OfficeOutcome::kConverted:
      return RAVELSTOW_OK;
    case OfficeOutcome::kFailed:
      return RAVELSTOW_ERROR_OFFICE_FAILED;
    case OfficeOutcome::kTimedOut:
      return RAVELSTOW_ERROR_TIMED_OUT;
    case OfficeOutcome::kCancelled:
      return RAVELSTOW_ERROR_CANCELLED;
    case OfficeOutcome::kNotStarted:
      return RAVELSTOW_ERROR_OFFICE_MISSING;
  }
  // Reached only if outcome holds a value outside the cases above.
  return RAVELSTOW_ERROR_OFFICE_FAILED;
}

}  // namespace

ERavelstowFormat RavelstowFormatOf(std::string extension) {
  // Only one leading dot is dropped, so ".DOCX" becomes "docx" but "..pdf" ends as
  // RAVELSTOW_FORMAT_OTHER.
  if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == "doc" || extension == "docx") return RAVELSTOW_FORMAT_WORD;
  if (extension == "xls" || extension == "xlsx") return RAVELSTOW_FORMAT_EXCEL;
  if (extension == "ppt" || extension == "pptx" || extension == "pps" || extension == "ppsx")
    return RAVELSTOW_FORMAT_POWERPOINT;
  if (extension == "pdf") return RAVELSTOW_FORMAT_PDF;
  if (extension == "xps") return RAVELSTOW_FORMAT_XPS;
  return RAVELSTOW_FORMAT_OTHER;
}

CRavelstow::CRavelstow() : CRavelstow(RavelstowOptions{}) {}

// office_ is built from options_, not from the moved-from parameter, so options_ has to be
// initialised first.
CRavelstow::CRavelstow(RavelstowOptions options)
    : options_(std::move(options)), office_(options_.office) {}

CRavelstow::~CRavelstow() { UnInit(); }

void CRavelstow::Cancel() {
  // The flag stops the page loops here; office_.Cancel() covers a conversion running in the office
  // process, which does not see the flag.
  cancelled_ = true;
  office_.Cancel();
}

ERavelstowError CRavelstow::Init(ERavelstowFormat format) {
  if (format < RAVELSTOW_FORMAT_OTHER || format > RAVELSTOW_FORMAT_XPS)
    return RAVELSTOW_ERROR_BAD_FORMAT;
  // Drops the document and work folder of an earlier session. A rejected format returns before
  // this and leaves that session as it was.
  UnInit();
  cancelled_ = false;
  office_.Reset();
  format_ = format;
  initialised_ = true;
  return RAVELSTOW_OK;
}

ERavelstowError CRavelstow::PrepareWorkDir() {
  if (!work_dir_.empty()) return RAVELSTOW_OK;
  // mkdtemp replaces the XXXXXX in place, so pattern holds the real folder name afterwards.
  std::string pattern = (options_.work_root / "qv_conv_XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return RAVELSTOW_ERROR_WORK_FOLDER;
  work_dir_ = pattern;
  return RAVELSTOW_OK;
}

ERavelstowError CRavelstow::OpenFile(const char* path) {
  if (!initialised_) return RAVELSTOW_ERROR_NOT_INITIALISED;
  if (cancelled_) return RAVELSTOW_ERROR_CANCELLED;
  // Closing first means a failed open leaves no old pages behind, and xps.pdf is not rewritten
  // while pages_ still has it open.
  CloseFile();
  std::error_code ec;
  if (!path || !*path || !fs::is_regular_file(path, ec)) return RAVELSTOW_ERROR_NO_FILE;
  const fs::path source(path);
  if (auto rc = PrepareWorkDir(); rc != RAVELSTOW_OK) return rc;

  fs::path pdf;
  if (format_ == RAVELSTOW_FORMAT_PDF ||
      (format_ == RAVELSTOW_FORMAT_OTHER && StartsWithPdfMagic(source))) {
    pdf = source;
  } else if (format_ == RAVELSTOW_FORMAT_XPS) {
    pdf = work_dir_ / "xps.pdf";
    if (!XpsToPdf(source, pdf, static_cast<int>(options_.max_pages)))
      return RAVELSTOW_ERROR_NOT_A_DOCUMENT;
  } else {
    const fs::path office_dir = work_dir_ / "office";
    // The work folder is kept between opens, so output of the previous document is cleared before
    // the next run.
    fs::remove_all(office_dir, ec);
    auto outcome = office_.Convert(source, "pdf", office_dir, &pdf);
    if (outcome != OfficeOutcome::kConverted) return ErrorOf(outcome);
  }
  // XpsToPdf knows nothing of cancelling, so a cancel during it is noticed here.
  if (cancelled_) return RAVELSTOW_ERROR_CANCELLED;
  auto pages = std::make_unique<PdfPages>(pdf);
  if (!pages->IsOpen() || pages->PageCount() <= 0) return RAVELSTOW_ERROR_NOT_A_DOCUMENT;
  pages_ = std::move(pages);
  pdf_path_ = pdf;
  return RAVELSTOW_OK;
}

long CRavelstow::GetPagesCount() const { return pages_ ? pages_->PageCount() : 0; }

ERavelstowError CRavelstow::Convert(const char* output, long first, long count, int dpi) {
  if (!initialised_) return RAVELSTOW_ERROR_NOT_INITIALISED;
  if (cancelled_) return RAVELSTOW_ERROR_CANCELLED;
  if (!pages_) return RAVELSTOW_ERROR_NO_FILE;
  if (!output || !*output) return RAVELSTOW_ERROR_WRITE_FAILED;
  const long total = pages_->PageCount();
  if (first < 1 || first > total || dpi < 1 || dpi > options_.max_dpi)
    return RAVELSTOW_ERROR_BAD_RANGE;
  // A count of 0 or less asks for the rest of the document.
  long last = count <= 0 ? total : std::min(total, first + count - 1);
  // With 5 pages, first 4 and count 20, last is min(5, 23) = 5, giving 2 frames. With max_pages 2
  // and first 1, last drops to 2.
  last = std::min(last, first + options_.max_pages - 1);
  const int frames = static_cast<int>(last - first + 1);
  bool too_large = false;
  bool ok = WriteMultiPageTiff(
      output, frames,
      [&](int n) -> gdi::Bitmap {
        if (cancelled_) return {};
        // first counts from 1 and Render from 0: for first 4, frame 0 is page index 3.
        auto page = pages_->Render(static_cast<int>(first - 1 + n), dpi);
        // Remembered outside the callback because the writer only reports success or failure; a
        // null page is what tells the two errors apart.
        too_large = page.IsNull();
        return page;
      },
      dpi);
  if (cancelled_) return RAVELSTOW_ERROR_CANCELLED;
  if (!ok) return too_large ? RAVELSTOW_ERROR_PAGE_TOO_LARGE : RAVELSTOW_ERROR_WRITE_FAILED;
  return RAVELSTOW_OK;
}

ERavelstowError CRavelstow::ConvertExcel(ExcelCallback* callback, long& pages) {
  pages = 0;
  if (!initialised_) return RAVELSTOW_ERROR_NOT_INITIALISED;
  if (cancelled_) return RAVELSTOW_ERROR_CANCELLED;
  if (!pages_) return RAVELSTOW_ERROR_NO_FILE;
  if (!callback) return RAVELSTOW_ERROR_BAD_RANGE;
  const long total = std::min<long>(pages_->PageCount(), options_.max_pages);
  for (long page = 1; page <= total; ++page) {
    if (cancelled_) return RAVELSTOW_ERROR_CANCELLED;
    auto bitmap = pages_->Render(static_cast<int>(page - 1), kSheetDpi);
    if (bitmap.IsNull()) return RAVELSTOW_ERROR_PAGE_TOO_LARGE;
    std::vector<uint8_t> png;
    if (gdi::EncodeImage(bitmap, gdi::ImageFormat::Png, 0, png) != gdi::CodecError::None)
      return RAVELSTOW_ERROR_WRITE_FAILED;
    // Counted before the callback runs, so the page on which the receiver stops is included and
    // the result is still RAVELSTOW_OK.
    ++pages;
    if (!callback->OnPageImage(page, std::move(png), nullptr)) break;
  }
  return RAVELSTOW_OK;
}

ERavelstowError CRavelstow::CloseFile() {
  pages_.reset();
  pdf_path_.clear();
  return RAVELSTOW_OK;
}

ERavelstowError CRavelstow::UnInit() {
  // The open PDF may lie inside the work folder, so it is closed before the folder is removed.
  CloseFile();
  if (!work_dir_.empty()) {
    std::error_code ec;
    fs::remove_all(work_dir_, ec);
    work_dir_.clear();
  }
  initialised_ = false;
  return RAVELSTOW_OK;
}

}  // namespace docconv
