// The document converter: word-processor, spreadsheet, presentation, PDF and
// XPS documents turned into page pictures.
//
// Office documents go through the office suite run headless (OfficeProcess:
// a private profile and folder per instance, a time-out, killed on cancel)
// into PDF; XPS is drawn into PDF through libgxps; PDF pages are rendered by
// poppler. One instance serves one document on one thread; Cancel() is the
// only call another thread may make.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "docconv/OfficeProcess.h"

namespace docconv {

enum ERavelstowFormat {
  RAVELSTOW_FORMAT_OTHER = 0,  // the converter decides by the content
  RAVELSTOW_FORMAT_WORD = 1,
  RAVELSTOW_FORMAT_EXCEL = 2,
  RAVELSTOW_FORMAT_POWERPOINT = 3,
  RAVELSTOW_FORMAT_PDF = 4,
  RAVELSTOW_FORMAT_XPS = 5,
};

enum ERavelstowError {
  RAVELSTOW_OK = 0,
  RAVELSTOW_ERROR_NOT_INITIALISED = 1,
  RAVELSTOW_ERROR_BAD_FORMAT = 2,
  RAVELSTOW_ERROR_NO_FILE = 3,        // no file open, or the path cannot be read
  RAVELSTOW_ERROR_OFFICE_FAILED = 4,  // the office suite wrote nothing
  RAVELSTOW_ERROR_OFFICE_MISSING = 5,
  RAVELSTOW_ERROR_TIMED_OUT = 6,
  RAVELSTOW_ERROR_CANCELLED = 7,
  RAVELSTOW_ERROR_NOT_A_DOCUMENT = 8,  // the document cannot be read
  RAVELSTOW_ERROR_BAD_RANGE = 9,
  RAVELSTOW_ERROR_PAGE_TOO_LARGE = 10,
  RAVELSTOW_ERROR_WRITE_FAILED = 11,
  RAVELSTOW_ERROR_WORK_FOLDER = 12,
};

// The format the converter is initialised with for a file extension (with or
// without the dot, any case).
ERavelstowFormat RavelstowFormatOf(std::string extension);

// Receives the pages of a spreadsheet one by one, on the converting thread.
class ExcelCallback {
 public:
  virtual ~ExcelCallback() = default;
  // `page` counts from 1; `picture` is one encoded page picture (PNG), now
  // owned by the receiver. Returning false stops the conversion.
  virtual bool OnPageImage(long page, std::vector<uint8_t> picture, void* reserved) = 0;
};

struct RavelstowOptions {
  OfficeOptions office;
  // Parent of the instance's private work folder.
  std::filesystem::path work_root = std::filesystem::temp_directory_path();
  // At most this many pages are rendered by one Convert or ConvertExcel.
  long max_pages = 300;
  int max_dpi = 600;
};

class CRavelstow {
 public:
  CRavelstow();
  explicit CRavelstow(RavelstowOptions options);
  ~CRavelstow();
  CRavelstow(const CRavelstow&) = delete;
  CRavelstow& operator=(const CRavelstow&) = delete;

  ERavelstowError Init(ERavelstowFormat format);
  // Reads the document (for office and XPS documents: converts it to PDF in
  // the work folder). The path is copied; it never reaches a command line.
  ERavelstowError OpenFile(const char* path);
  // Pages of the open document; 0 when none is open.
  long GetPagesCount() const;
  // Pages first .. first + count - 1 (first from 1; count clipped to the
  // document and to max_pages) as one multi-page TIFF at `dpi`, in order.
  ERavelstowError Convert(const char* output, long first, long count, int dpi);
  // Every page of the open spreadsheet, at 150 dpi, to `callback` in order;
  // `pages` receives how many were handed over.
  ERavelstowError ConvertExcel(ExcelCallback* callback, long& pages);
  ERavelstowError CloseFile();
  ERavelstowError UnInit();

  // Any thread: stops the running step (killing the office suite); the
  // instance answers RAVELSTOW_ERROR_CANCELLED until the next Init.
  void Cancel();

  // The PDF the open document was rendered from (empty when none is open).
  const std::filesystem::path& pdf_path() const { return pdf_path_; }

 private:
  ERavelstowError PrepareWorkDir();

  RavelstowOptions options_;
  OfficeProcess office_;
  std::atomic<bool> cancelled_{false};
  bool initialised_ = false;
  ERavelstowFormat format_ = RAVELSTOW_FORMAT_OTHER;
  std::filesystem::path work_dir_;
  std::filesystem::path pdf_path_;
  std::unique_ptr<class PdfPages> pages_;
};

}  // namespace docconv
