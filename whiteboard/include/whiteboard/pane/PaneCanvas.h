// The pane's canvas: a CDrawCanvas (pages, input, records, ".qwb" board
// files) behind the pane's BoardCanvas interface, with the pane serving the
// canvas's host requests (member, sending, page rules, current tool, style,
// messages). UI thread only.
#pragma once

#include <memory>
#include <string>

#include "whiteboard/CanvasHost.h"
#include "whiteboard/DrawCanvas.h"
#include "whiteboard/pane/BoardCanvas.h"

// Adapts a CDrawCanvas to the pane in both directions. Calls from the pane arrive through
// BoardCanvas and many pass straight to canvas_, with its int and pointer results turned into the
// bool answers that interface promises. Requests from the canvas travel the other way, through the
// CanvasHost overrides. Page count, shown page, modified state and file path are read from canvas_
// on each call, so no second copy has to be kept in step; only the owner's name, the slides mark
// and a few flags live here.
class CWhiteBoardPane;

namespace whiteboard::pane {

// The private base keeps the host requests out of the pane's reach: only this class and its
// friends can convert it to a CanvasHost, so the canvas must be handed that interface from inside.
class PaneCanvas : public BoardCanvas, private CanvasHost {
 public:
  PaneCanvas(CWhiteBoardPane* pane, const std::string& owner, const Guid& id, bool slides);
  ~PaneCanvas() override;

  Guid CanvasGuid() const override { return canvas_->GetGuid(); }
  std::string OwnerName() const override { return owner_; }
  bool IsSlides() const override { return slides_; }
  void SetSlides(bool slides) override { slides_ = slides; }
  bool Activate() override { return canvas_->Activate() != 0; }
  // A zero from the canvas is its refusal, and then the pane must keep this canvas current.
  bool Deactivate() override { return canvas_->Deactivate() != 0; }
  bool IsActive() const { return canvas_->IsActive(); }

  int PageCount() const override { return static_cast<int>(canvas_->GetViewCount()); }
  // The index is looked up from the shown view, so GetViewIndex must give -1 when there is no view
  // for BoardCanvas's rule to hold.
  int CurrentPage() const override { return canvas_->GetViewIndex(canvas_->CurrentView()); }
  Guid PageGuid(int index) const override;
  bool SelectPage(int index) override { return canvas_->SelectView(index) != 0; }
  // A null view becomes false, the answer the pane expects when the page cap refuses.
  bool NewPage() override { return canvas_->NewPage() != nullptr; }
  bool AddImagePage(int number, std::unique_ptr<XToolBackground> background) override;
  void SetPageWaiting(int index, bool waiting) override;
  bool IsPageWaiting(int index) const override;

  bool EndOperation() override;
  void AcceptTool(int accept) override;
  int ClearCurrentPage() override { return canvas_->ClearCurPage(); }
  bool HasSelection() const override;
  int ApplyGraphicsStyle(const CGraphicsStyleSelector& selector, const Guid& pageId, bool preview,
                         bool cancelled) override;

  bool PageHasContent(int index) const override;
  bool HasContent() const override { return !canvas_->IsEmpty(); }
  bool IsModified() const override { return canvas_->IsModified(); }
  bool SaveBoard(const std::filesystem::path& path) override;
  bool LoadBoard(const std::filesystem::path& path) override;
  std::filesystem::path BoardPath() const override { return canvas_->FilePath(); }
  bool ExportPage(int index, const std::filesystem::path& file) override;
  std::optional<RectF> ContentBounds(int index) override;
  void DrawPageTo(int index, cairo_t* cr, double width, double height) override;
  void LoadPagePicture(int index) override;
  void ReleasePagePicture(int index) override;
  void StoreUnsentBackgrounds() override { canvas_->StoreUnsentBackgrounds(); }
  int Snapshot(int mode) override { return canvas_->Snapshot(mode); }
  // Replaces a default that answers false and places nothing.
  bool PlaceCapture(const std::shared_ptr<gdi::Bitmap>& bitmap, const void* page) override;
  int ReceiveRecord(std::span<const uint8_t> body, int op) override;
  // Only records the choice; nothing is passed to the canvas at this moment.
  void SetShowRecv(bool show) override { showReceived_ = show; }

  CDrawCanvas& Canvas() { return *canvas_; }
  CDrawView* Page(int index) const;
  // A reference cannot report an absent page, while the pointer from Page can be null, so pass the
  // index of an existing page.
  PageContent& Content(int index);
  // The page window holds an operation the page must not leave (the
  // in-place text editor is open).
  void SetBusy(bool busy) { held_ = busy; }
  // The last accept the pane asked for (-1 before any).
  int LastAccept() const { return lastAccept_; }
  // Works one way: false leaves a mark set earlier as it is.
  void SetModified(bool modified) {
    if (modified) canvas_->SetModified();
  }

 private:
  // ---- CanvasHost, served by the pane.
  Guid GetUserID() const override;
  std::string GetUserNameA() const override;
  std::string GetUserNameByID(const Guid& id) const override;
  std::string GetString(unsigned id) const override;
  bool IsNoSend() const override;
  void SendWBData(const void* record, int size, int op) override;
  bool CanOperate(const Guid& canvas, unsigned op) override;
  bool IsHost() const override;
  bool IsDocPageLimited() const override;
  int GetMaxPagesNum() const override;
  void ShowReachMaxPageMessageBox(int max, int limit) override;
  bool CanSendSelectViewData(bool isOwner) override;
  void ConvertDocPage(int first, int count) override;
  std::filesystem::path GetDataPath() const override;
  void MessageBox(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  bool IsShowGrid() const override;
  // A borrowed pointer, whereas the next two calls move ownership of a tool in and out; do not
  // keep it across either of them.
  XTool* CurrentTool() const override;
  TOOL_TYPE CurrentToolType() const override;
  void SetCurrentTool(std::unique_ptr<XTool> tool) override;
  std::unique_ptr<XTool> ReleaseCurrentTool() override;
  DrawingStyle GetDrawingStyle() const override;
  bool CanDraw() override;
  uint32_t TickCount() const override;
  void OnFullScreen(int mode) override;
  bool IsFullScreen() const override;
  bool BeginGrabmoor() override;
  void EndGrabmoor() override;
  bool ShowStylePanelAt(int screenX, int screenY) override;
  // The optional keeps having no answer apart from an empty text.
  std::optional<std::string> EditTextInBox(const std::string& text) override;
  std::string ChoosePictureFile(const std::string& filter) override;
  unsigned TrackPageMenu(const std::vector<PageMenuItem>& items, int screenX,
                         int screenY) override;
  bool StartCapture(void* user) override;

  // Not owned; the pane owns its canvases and must outlive them.
  CWhiteBoardPane* pane_;
  std::string owner_;
  // Has no default value, so the constructor must set it.
  bool slides_;
  bool showReceived_ = true;
  bool held_ = false;
  int lastAccept_ = -1;
  // Declared last and therefore destroyed first: the members above still exist while the canvas is
  // torn down. Moving it up would change that order.
  std::unique_ptr<CDrawCanvas> canvas_;
};

}  // namespace whiteboard::pane
