// What the whiteboard pane asks of a canvas (one document: its pages, the
// shown page, its board file). The pane owns its canvases through this
// interface, so the canvas window plugs in without the pane knowing its
// class. Every call comes on the pane's UI thread.
#pragma once

#include <cairo.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "whiteboard/Tool.h"

class XToolBackground;
class CGraphicsStyleSelector;
namespace gdi {
class Bitmap;
}

namespace whiteboard::pane {

class BoardCanvas {
 public:
  virtual ~BoardCanvas() = default;

  virtual Guid CanvasGuid() const = 0;
  virtual std::string OwnerName() const = 0;
  virtual bool IsSlides() const = 0;
  virtual void SetSlides(bool slides) = 0;

  // Showing: a canvas that refuses to deactivate keeps being current.
  virtual bool Activate() = 0;
  virtual bool Deactivate() = 0;

  virtual int PageCount() const = 0;
  // The shown page (from 0), -1 without pages.
  virtual int CurrentPage() const = 0;
  virtual Guid PageGuid(int index) const = 0;
  virtual bool SelectPage(int index) = 0;
  // Adds an empty page at the end, shows it and announces it to the members
  // (unless offline); false when the page cap refuses.
  virtual bool NewPage() = 0;
  // Places a document page picture on page `number` (from 1), adding pages
  // (announced) up to it; a null background makes the page without one.
  virtual bool AddImagePage(int number, std::unique_ptr<XToolBackground> background) = 0;
  virtual void SetPageWaiting(int index, bool waiting) = 0;
  virtual bool IsPageWaiting(int index) const = 0;

  // The shown page ends or accepts what the current tool is doing; false
  // when it cannot leave the operation now.
  virtual bool EndOperation() = 0;
  virtual void AcceptTool(int accept) = 0;
  virtual int ClearCurrentPage() = 0;
  virtual bool HasSelection() const = 0;
  // Applies a style panel's value to the selection of the page with
  // `pageId` (the shown page for a null id).
  virtual int ApplyGraphicsStyle(const CGraphicsStyleSelector& selector, const Guid& pageId,
                                 bool preview, bool cancelled) = 0;

  // Content and files.
  virtual bool PageHasContent(int index) const = 0;
  virtual bool HasContent() const = 0;
  virtual bool IsModified() const = 0;
  virtual bool SaveBoard(const std::filesystem::path& path) = 0;
  virtual bool LoadBoard(const std::filesystem::path& path) = 0;
  virtual std::filesystem::path BoardPath() const = 0;
  // Writes the page as a PNG picture.
  virtual bool ExportPage(int index, const std::filesystem::path& file) = 0;
  // The bounds of what the page holds (objects and picture), page units.
  virtual std::optional<RectF> ContentBounds(int index) = 0;
  // Draws the page into a rectangle of `width` x `height` of a Cairo context
  // (a print or preview page), scaled to fit.
  virtual void DrawPageTo(int index, cairo_t* cr, double width, double height) = 0;
  // Brings a page's picture into memory for drawing and lets it go again.
  virtual void LoadPagePicture(int /*index*/) {}
  virtual void ReleasePagePicture(int /*index*/) {}

  // Pictures of pages not yet written to the page-image folder are written
  // there (nothing while offline).
  virtual void StoreUnsentBackgrounds() {}

  // Screen capture into the shown page (a new page without one); 1 when the
  // capture started.
  virtual int Snapshot(int /*mode*/) { return 0; }
  // A finished capture for `page`, the page that started it: placed on that
  // page when it is one of this canvas's (true), else nothing (false).
  virtual bool PlaceCapture(const std::shared_ptr<gdi::Bitmap>& /*bitmap*/,
                            const void* /*page*/) {
    return false;
  }

  // A received record for this canvas (body from its 51-byte header).
  virtual int ReceiveRecord(std::span<const uint8_t> body, int op) = 0;
  virtual void SetShowRecv(bool /*show*/) {}
};

}  // namespace whiteboard::pane
