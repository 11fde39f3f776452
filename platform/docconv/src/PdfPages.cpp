/*
 * Opens a PDF with poppler, renders its pages into bitmaps, and writes bitmaps as a multi-page
 * TIFF. The public render calls turn a resolution or a pixel size into a checked pixel area and
 * then share one drawing routine. The TIFF writer knows nothing of PDFs: it pulls each picture
 * from a callback, so rendering and writing can alternate page by page.
 */
#include "docconv/PdfPages.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gdi/Codec.h"

namespace docconv {

// Defined here so that the header needs no poppler types.
struct PdfPages::Document {
  std::unique_ptr<poppler::document> doc;
};

PdfPages::PdfPages(const std::filesystem::path& pdf) {
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(pdf.string()));
  // Leaving document_ null is how a failed open is recorded; PageCount then gives 0 and SizeOf
  // gives nothing.
  if (!doc || doc->is_locked()) return;
  document_ = std::make_unique<Document>();
  document_->doc = std::move(doc);
}

PdfPages::~PdfPages() = default;

int PdfPages::PageCount() const { return document_ ? document_->doc->pages() : 0; }

std::optional<PageSize> PdfPages::SizeOf(int index) const {
  if (!document_ || index < 0 || index >= PageCount()) return std::nullopt;
  std::unique_ptr<poppler::page> page(document_->doc->create_page(index));
  if (!page) return std::nullopt;
  auto rect = page->page_rect();
  // A page turned by a quarter shows its sides swapped.
  auto orientation = page->orientation();
  bool turned = orientation == poppler::page::landscape || orientation == poppler::page::seascape;
  return turned ? PageSize{rect.height(), rect.width()} : PageSize{rect.width(), rect.height()};
}

namespace {

// The check works on doubles so that it can run before the sizes are cast to int, where a huge
// page might not fit.
bool SizeAllowed(double width, double height) {
  return width >= 1 && height >= 1 && width <= kMaxPageDimension && height <= kMaxPageDimension &&
         width * height <= static_cast<double>(gdi::kMaxImagePixels);
}

gdi::Bitmap ToBitmap(const poppler::image& image) {
  if (!image.is_valid() || image.format() != poppler::image::format_argb32) return {};
  // poppler's ARGB32 is cairo's premultiplied layout; the page is opaque.
  gdi::Bitmap bitmap(image.width(), image.height());
  // Rows are copied one at a time because the two images may pad their rows differently; each
  // pixel takes 4 bytes.
  for (int y = 0; y < image.height(); ++y) {
    std::memcpy(bitmap.Data() + static_cast<size_t>(y) * bitmap.Stride(),
                image.const_data() + static_cast<size_t>(y) * image.bytes_per_row(),
                static_cast<size_t>(image.width()) * 4);
  }
  bitmap.MarkDirty();
  return bitmap;
}

}  // namespace

// A height limit of 0 means no limit.
gdi::Bitmap PdfPages::Render(int index, double dpi) const { return RenderTop(index, dpi, 0); }

gdi::Bitmap PdfPages::RenderTop(int index, double dpi, int max_height) const {
  auto size = SizeOf(index);
  if (!size || dpi <= 0) return {};
  // PDF sizes are in points of 1/72 inch: a width of 595 at 150 dpi is 1239.6, rounded up to 1240
  // pixels so that no partial column is lost.
  double width = std::ceil(size->width_pt * dpi / 72.0);
  double height = std::ceil(size->height_pt * dpi / 72.0);
  // The cut comes before the size check, so a page too long to render whole can still give its top
  // part.
  if (max_height > 0) height = std::min(height, static_cast<double>(max_height));
  if (!SizeAllowed(width, height)) return {};
  return RenderArea(index, dpi, dpi, static_cast<int>(width), static_cast<int>(height));
}

gdi::Bitmap PdfPages::RenderToSize(int index, int width, int height) const {
  auto size = SizeOf(index);
  if (!size || !SizeAllowed(width, height)) return {};
  // The resolution is worked out backwards for each axis: 612 points on 850 pixels need 100 dpi.
  // The two can differ, so the page is stretched if the proportions do not match.
  return RenderArea(index, width * 72.0 / size->width_pt, height * 72.0 / size->height_pt, width,
                    height);
}

// Uses document_ unchecked; callers must have had a size from SizeOf first, which proves that a
// document is open and the index is in range.
gdi::Bitmap PdfPages::RenderArea(int index, double xres, double yres, int width, int height) const {
  std::unique_ptr<poppler::page> page(document_->doc->create_page(index));
  if (!page) return {};
  poppler::page_renderer renderer;
  renderer.set_render_hints(poppler::page_renderer::antialiasing |
                            poppler::page_renderer::text_antialiasing);
  renderer.set_paper_color(0xffffffff);
  // ToBitmap accepts this format only and returns a null bitmap for others.
  renderer.set_image_format(poppler::image::format_argb32);
  return ToBitmap(renderer.render_page(page.get(), xres, yres, 0, 0, width, height));
}

bool WriteMultiPageTiff(const std::filesystem::path& path, int count,
                        const std::function<gdi::Bitmap(int)>& next, int dpi) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  bool ok = true;
  std::vector<uint8_t> row;
  for (int n = 0; n < count && ok; ++n) {
    const gdi::Bitmap page = next(n);
    if (page.IsNull()) {
      ok = false;
      break;
    }
    const int width = page.Width();
    const int height = page.Height();
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    // The page number counts from 0 and is stored with the total, both as 16-bit values.
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(n), static_cast<uint16_t>(count));
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // Passing 0 lets libtiff choose the strip height. It works from the row size, so the width,
    // sample and layout tags have to be set before this call.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(dpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(dpi));
    row.resize(static_cast<size_t>(width) * 3);
    for (int y = 0; y < height && ok; ++y) {
      for (int x = 0; x < width; ++x) {
        // The pixel is 0xAARRGGBB, so 0xFF336699 is stored as 33 66 99 and the alpha is dropped.
        uint32_t argb = page.GetPixel(x, y);
        row[x * 3] = static_cast<uint8_t>(argb >> 16);
        row[x * 3 + 1] = static_cast<uint8_t>(argb >> 8);
        row[x * 3 + 2] = static_cast<uint8_t>(argb);
      }
      // Rows go in from top to bottom, as LZW strips must be written in sequence; the first failed
      // row ends both loops.
      ok = TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) >= 0;
    }
    // This finishes the current frame and starts an empty directory, which is why the tags are set
    // again for each page.
    ok = ok && TIFFWriteDirectory(tif);
  }
  // The file is closed on failure too, before the incomplete output is removed.
  TIFFClose(tif);
  if (!ok) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
  return ok;
}

}  // namespace docconv
