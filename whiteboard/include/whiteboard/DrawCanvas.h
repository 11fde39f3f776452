// A canvas: one shared whiteboard document of the pane, an ordered list of
// pages of which one is shown, owned by the member whose user id is the
// canvas id. It makes, shows and removes pages under the page rules, tells
// the other members about its own page changes, applies the page-level
// records it receives and routes the others to their page, keeps document
// pictures in memory only near the shown page, and reads and writes board
// files.
//
// The pane drives it: page strip clicks and closes, Ctrl+paging keys, zoom,
// fit-to-document, received records, file commands. UI thread only.
#pragma once

#include <cmath>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gdi/Bitmap.h"
#include "whiteboard/CanvasHost.h"
#include "whiteboard/DrawView.h"

class CArchive;

class CDrawCanvas {
 public:
  static constexpr float kMinZoom = 5.0f;
  static constexpr float kMaxZoom = 500.0f;
  // How far around the shown page document pages are asked for.
  static constexpr int kConvertRun = 20;

  // name: the owner's display name (GBK; the host's local name when null),
  // cut to 31 bytes at a character boundary.
  CDrawCanvas(whiteboard::CanvasHost* host, const whiteboard::Guid& id, const char* name,
              bool fitDocument);
  ~CDrawCanvas();
  CDrawCanvas(const CDrawCanvas&) = delete;
  CDrawCanvas& operator=(const CDrawCanvas&) = delete;

  const whiteboard::Guid& GetGuid() const { return guid_; }
  const std::string& GetName() const { return name_; }
  whiteboard::CanvasHost* Host() const { return host_; }
  bool IsOwner() const;
  bool IsCanvas(const whiteboard::Guid& id) const { return id == guid_; }
  bool CanOperate(unsigned op) const { return host_->CanOperate(guid_, op); }

  // ---- Pages
  size_t GetViewCount() const { return views_.size(); }
  CDrawView* GetView(size_t index) const;
  CDrawView* FindView(const whiteboard::Guid& id) const;
  int GetViewIndex(const CDrawView* view) const;
  CDrawView* CurrentView() const { return current_; }
  // A new local page at the end under the page rules; null when refused.
  CDrawView* CreateView(bool isDocument);
  // A new page from the menu: made, announced with DRAW_ADDVIEW and shown.
  CDrawView* NewPage();
  // A page for a received DRAW_ADDVIEW; null when the id exists already.
  CDrawView* AddRemoteView(const whiteboard::Guid& id, bool isDocument);
  int SelectView(int index);
  int SelectView(const whiteboard::Guid& id);
  int RemoveView(int index, bool reselect);
  int RemoveView(const whiteboard::Guid& id);
  void RemoveAllViews();

  // The page strip: one title per page, the selected tab, and whether a
  // tab has a close button (document pages have none).
  const std::vector<std::string>& TabTitles() const { return tabTitles_; }
  bool TabClosable(size_t index) const { return tabClosable_.at(index); }
  int SelectedTab() const { return selectedTab_; }
  // The close button of a page tab, and a click on a page tab.
  void OnDeletedTab(int index);
  void OnPageTabChanged(int index);
  // WM_KEYDOWN / WM_KEYUP of the canvas: Ctrl with Page Up/Left, Page
  // Down/Right, Home and End pages once per press. True when consumed.
  bool OnKeyDown(unsigned virtualKey, bool ctrl);
  void OnKeyUp();

  // ---- Records
  // Applies a received record (head included) of this canvas; op is the
  // packet's. 1 lets the pane bring the canvas forward.
  int processWB(std::span<const uint8_t> record, int op, bool showReceived);
  // Fills the head (version, packet id unless op 59, op, history 0, canvas
  // id) of a record whose page id and body are filled, and sends it.
  void SendCanvasRecord(int op, std::span<uint8_t> record);
  // Every page (DRAW_ADDVIEW) with its content.
  void SendCanvas();
  int ClearCurPage();

  // ---- View state
  int Activate();
  int Deactivate();
  bool IsActive() const { return active_; }
  float GetZoom() const { return zoom_; }
  // Sets the zoom percentage (kept within 5..500) and applies it to the
  // shown page.
  void SetZoom(float percent);
  // The zoom a fitted page chose for itself (no re-layout).
  void SetZoomQuietly(float percent) {
    if (std::isfinite(percent) && percent > 0) zoom_ = percent;
  }
  bool IsFitDocument() const { return fitDocument_; }
  void SetFitDocument(bool on);
  bool IsDocumentPageShown() const { return documentPage_; }
  // With apply the shown page takes the zoom; without, only the zoom bar's
  // label would change.
  void UpdateSlider(bool apply);
  void ApplyFitToDocument();
  // The client size of the page area; every page window takes it. While
  // the shown page is resized it keeps its last pixels; it is laid out and
  // drawn again once the size has not changed for kResizeSettleMs.
  void SetPageArea(int width, int height);
  static constexpr uint32_t kResizeSettleMs = 50;
  // Timer 4 of the page area (every kResizeSettleMs while a resize waits):
  // true when the page was laid out and drawn again (the window repaints).
  bool OnResizeTimer();
  bool ResizePending() const { return resizePending_; }
  // The window that shows the pages (the pane's page area): pages put
  // their text editor into it and give it the focus. Null: none (the pages
  // are driven without windows).
  void SetPageWindow(ui::HWND window) { pageWindow_ = window; }
  ui::HWND PageWindow() const { return pageWindow_; }

  // ---- The buffer shared by the pages: the shown page's client size.
  gdi::Bitmap* GetBuffer();
  void FreeBuffer() { buffer_.reset(); }
  // Copies a rectangle of the buffer into target at (x, y).
  void DrawBuffer(gdi::Bitmap& target, int x, int y, int width, int height, int srcX, int srcY);

  // ---- Style panels: binds the panel to the shown page's selection (false
  // and a null canvas id without one), and applies a panel's value to the
  // page it is bound to.
  bool BindStyle(whiteboard::GraphicsStyle& style) const;
  int ApplyGraphicsStyle(const whiteboard::GraphicsStyle& style, bool preview, bool cancelled);

  // ---- Board files, export, printing, document pages
  // The canvas level of a board file: page count, then each page.
  void Serialize(CArchive& ar);
  // 1 on success, 0 when the file cannot be read or written (the canvas
  // then unchanged, or for a damaged file without pages); error says why.
  int OpenFile(const std::filesystem::path& path, std::string* error = nullptr);
  int SaveFile(const std::filesystem::path& path, std::string* error = nullptr);
  const std::filesystem::path& FilePath() const { return filePath_; }
  bool IsEmpty() const;
  // Local changes since the last open or save.
  bool IsModified() const { return modified_; }
  void SetModified() { modified_ = true; }
  // Writes "第%d页.png" for every page (or only the shown page) into
  // folder; the number of pages written.
  int ExportImages(const std::filesystem::path& folder, bool currentOnly);
  std::vector<int> GetPrintPages(bool currentOnly) const;
  void StoreUnsentBackgrounds();
  // A converted document page n (1-based): on page n, or a new document
  // page at the end when n is past the last page. Null when refused.
  CDrawView* AddImagePage(std::unique_ptr<XToolBackground> picture, int pageNumber);
  void SetPagesOpening(int count, int first);
  // Screen capture into the shown page, or into a new page when none is
  // shown (removed again when the capture cannot start).
  int Snapshot(int mode);
  // The time of the last picture file placed on one of the pages.
  bool PictureInsertedWithin(uint32_t now, uint32_t interval) const {
    return pictureInserted_ && now - lastPictureInsert_ <= interval;
  }
  void PictureInserted(uint32_t now) {
    pictureInserted_ = true;
    lastPictureInsert_ = now;
  }
  void SetPagesWaiting(int count, int first);

 private:
  CDrawView* AddView(std::unique_ptr<CDrawView> view);
  void SendPageRecord(int op, const CDrawView& view);
  void RequestConversion(int index);
  void RetitleTabs();
  void ShowAfterPaging();

  whiteboard::CanvasHost* host_;
  whiteboard::Guid guid_;
  std::string name_;
  std::vector<std::unique_ptr<CDrawView>> views_;
  CDrawView* current_ = nullptr;
  std::vector<std::string> tabTitles_;
  std::vector<bool> tabClosable_;
  int selectedTab_ = -1;
  int viewIds_ = 0;
  std::filesystem::path filePath_;
  std::unique_ptr<gdi::Bitmap> buffer_;
  bool active_ = false;
  float zoom_ = 100.0f;
  bool fitDocument_ = false;
  bool documentPage_ = false;
  bool pagingKeyArmed_ = true;
  bool modified_ = false;
  bool pictureInserted_ = false;
  uint32_t lastPictureInsert_ = 0;
  int areaWidth_ = 0, areaHeight_ = 0;
  ui::HWND pageWindow_ = nullptr;
  bool resizePending_ = false;
  uint32_t resizeStarted_ = 0;
};
