// PDF pages rendered to pictures (poppler): page sizes, one page as a bitmap
// at a resolution or a pixel size, and pages written as one multi-page TIFF.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gdi/Bitmap.h"

namespace docconv {

struct PageSize {
  double width_pt = 0;
  double height_pt = 0;
};

// A page picture larger than this in either direction (the largest Cairo
// image), or with more pixels than gdi's decoders accept, is refused rather
// than allocated.
constexpr int kMaxPageDimension = 32767;

class PdfPages {
 public:
  // Empty (IsOpen() false) when the file is no readable PDF or is locked.
  explicit PdfPages(const std::filesystem::path& pdf);
  ~PdfPages();
  PdfPages(const PdfPages&) = delete;
  PdfPages& operator=(const PdfPages&) = delete;

  bool IsOpen() const { return document_ != nullptr; }
  int PageCount() const;
  // Page index from 0.
  std::optional<PageSize> SizeOf(int index) const;
  // The page on white at `dpi`; a null bitmap when the index is out of range
  // or the picture would be too large.
  gdi::Bitmap Render(int index, double dpi) const;
  // Only the top `max_height` pixels of the page at `dpi` (all of it when
  // shorter), so a very long page can be cut without drawing it whole.
  gdi::Bitmap RenderTop(int index, double dpi, int max_height) const;
  // The page scaled to exactly width x height pixels.
  gdi::Bitmap RenderToSize(int index, int width, int height) const;

 private:
  gdi::Bitmap RenderArea(int index, double xres, double yres, int width, int height) const;

  struct Document;
  std::unique_ptr<Document> document_;
};

// Writes `count` frames into one TIFF (RGB, LZW, the resolution tag set to
// `dpi`), asking `page(n)` for frame n (from 0) only when it is written, so
// one page picture is held at a time. False when the file cannot be written
// or `page` gives a null bitmap (the file is then removed).
bool WriteMultiPageTiff(const std::filesystem::path& path, int count,
                        const std::function<gdi::Bitmap(int)>& page, int dpi);

}  // namespace docconv
