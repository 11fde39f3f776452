/*
 * Draws the pages of an XPS file onto one Cairo PDF surface, giving each PDF page the size of its
 * source page. Loading errors return early, before a surface exists; later ones clear ok and fall
 * through to the shared Cairo clean-up.
 */
#include "XpsToPdf.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <libgxps/gxps.h>

namespace docconv {
namespace {

// Owns one GObject reference and drops it at scope end, so the early returns need no unref calls.
template <typename T>
struct GObjectRef {
  T* object = nullptr;
  ~GObjectRef() {
    if (object) g_object_unref(object);
  }
};

}  // namespace

bool XpsToPdf(const std::filesystem::path& xps, const std::filesystem::path& pdf, int max_pages) {
  GObjectRef<GFile> file{g_file_new_for_path(xps.c_str())};
  GError* error = nullptr;
  GObjectRef<GXPSFile> xps_file{gxps_file_new(file.object, &error)};
  if (!xps_file.object) {
    if (error) g_error_free(error);
    return false;
  }
  GObjectRef<GXPSDocument> document{gxps_file_get_document(xps_file.object, 0, &error)};
  if (!document.object) {
    if (error) g_error_free(error);
    return false;
  }
  guint pages = gxps_document_get_n_pages(document.object);
  if (pages == 0) return false;
  // A max_pages of 0 or less means no cap.
  if (max_pages > 0 && pages > static_cast<guint>(max_pages)) pages = static_cast<guint>(max_pages);
  cairo_surface_t* surface = cairo_pdf_surface_create(pdf.c_str(), 612, 792);
  cairo_t* cr = cairo_create(surface);
  bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  for (guint i = 0; i < pages && ok; ++i) {
    GObjectRef<GXPSPage> page{gxps_document_get_page(document.object, i, &error)};
    if (!page.object) {
      if (error) g_error_free(error);
      error = nullptr;
      ok = false;
      break;
    }
    gdouble width = 0, height = 0;
    gxps_page_get_size(page.object, &width, &height);
    // XPS measures in 1/96 inch, PDF in points.
    cairo_pdf_surface_set_size(surface, width * 0.75, height * 0.75);
    cairo_save(cr);
    // 96 XPS units become 72 points, one inch in both. Save and restore keep the scale from
    // building up over the pages.
    cairo_scale(cr, 0.75, 0.75);
    if (!gxps_page_render(page.object, cr, &error)) {
      if (error) g_error_free(error);
      error = nullptr;
      ok = false;
    }
    cairo_restore(cr);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Finishing writes out the rest of the PDF, so the status is read after it to catch write
  // errors, and before the surface is released.
  cairo_surface_finish(surface);
  ok = ok && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace docconv
