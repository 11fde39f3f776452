// The pane's own canvas: an ordered set of pages (each a PageContent with
// its objects and background) that draws, exports, prints and keeps itself
// in a board file. It serves the pane alone (the demo, tests) and any host
// that does not bring its own canvas window. UI thread only.
#pragma once

#include <memory>
#include <vector>

#include "whiteboard/PageContent.h"
#include "whiteboard/pane/BoardCanvas.h"

class CWhiteBoardPane;

namespace whiteboard::pane {

// Exported and printed page pictures are at most this many pixels a side.
inline constexpr int kMaxExportSide = 16384;

class PageCanvas : public BoardCanvas {
 public:
  PageCanvas(CWhiteBoardPane* pane, std::string owner, const Guid& id, bool slides);
  ~PageCanvas() override;

  Guid CanvasGuid() const override { return id_; }
  std::string OwnerName() const override { return owner_; }
  bool IsSlides() const override { return slides_; }
  void SetSlides(bool slides) override { slides_ = slides; }
  bool Activate() override;
  bool Deactivate() override;
  bool IsActive() const { return active_; }

  int PageCount() const override { return static_cast<int>(pages_.size()); }
  int CurrentPage() const override { return current_; }
  Guid PageGuid(int index) const override;
  bool SelectPage(int index) override;
  bool NewPage() override;
  bool AddImagePage(int number, std::unique_ptr<XToolBackground> background) override;
  void SetPageWaiting(int index, bool waiting) override;
  bool IsPageWaiting(int index) const override;

  bool EndOperation() override { return !busy_; }
  void AcceptTool(int accept) override { lastAccept_ = accept; }
  int ClearCurrentPage() override;
  bool HasSelection() const override;
  int ApplyGraphicsStyle(const CGraphicsStyleSelector& selector, const Guid& pageId, bool preview,
                         bool cancelled) override;

  bool PageHasContent(int index) const override;
  bool HasContent() const override;
  bool IsModified() const override { return modified_; }
  bool SaveBoard(const std::filesystem::path& path) override;
  bool LoadBoard(const std::filesystem::path& path) override;
  std::filesystem::path BoardPath() const override { return boardPath_; }
  bool ExportPage(int index, const std::filesystem::path& file) override;
  std::optional<RectF> ContentBounds(int index) override;
  void DrawPageTo(int index, cairo_t* cr, double width, double height) override;
  int ReceiveRecord(std::span<const uint8_t> body, int op) override;

  // What tests and the demo reach directly.
  PageContent& Content(int index);
  // Draws the page's content at its own size (content bounds from 0, 0).
  gdi::Bitmap RenderPage(int index, int width, int height);
  // The page is in the middle of an operation it cannot leave.
  void SetBusy(bool busy) { busy_ = busy; }
  int LastAccept() const { return lastAccept_; }
  void SetModified(bool modified) { modified_ = modified; }

 private:
  class Page;
  Page* PageById(const Guid& id) const;

  CWhiteBoardPane* pane_;
  std::string owner_;
  Guid id_;
  bool slides_;
  bool active_ = false;
  bool busy_ = false;
  bool modified_ = false;
  int lastAccept_ = -1;
  int current_ = -1;
  std::vector<std::unique_ptr<Page>> pages_;
  std::filesystem::path boardPath_;
};

}  // namespace whiteboard::pane
