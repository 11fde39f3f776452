// The windows of the pane: the pane window with its command strip, the
// drawing tool bar, the colour panel and the canvas page bar (page strip and
// zoom). Their layouts come from the skin (windows 1007, 1109, 1011 and
// 1402); what their controls do is decided by the pane's models (CDrawToolBox,
// CColorWnd, the zoom rules), so the windows only show and forward.
// Every window belongs to the thread that created it.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "skin/SkinScrollBar.h"
#include "skin/UIWnd.h"
#include "whiteboard/pane/CanvasChrome.h"
#include "whiteboard/pane/ColorPanel.h"
#include "whiteboard/pane/Pickers.h"
#include "whiteboard/pane/PrintFrame.h"
#include "whiteboard/pane/TabStrip.h"
#include "whiteboard/pane/ToolBox.h"

class CWhiteBoardPane;

namespace whiteboard::pane {

// A control drawn by a function (colour wells, style demos, the colour
// field and sliders, the page view, the page strip); clicks are reported
// with the point in client coordinates.
class DrawnControl : public LibUIDK::CSkinControl {
 public:
  using Painter = std::function<void(gdi::DC&, const gdi::RECT&)>;
  using Clicked = std::function<void(gdi::POINT)>;
  using Keyed = std::function<void(unsigned virtualKey)>;
  DrawnControl(const LibUIDK::ControlLayout& layout, Painter paint, Clicked click = {});
  // A selector: a drag with the button held picks as the click does, and
  // the keys go to `keyed` while the control has the focus (a click gives
  // it).
  void MakeSelector(Keyed keyed) {
    selector_ = true;
    keyed_ = std::move(keyed);
  }
  // Created taking double clicks, which go to `doubleClicked` (the first
  // click of the pair went to the click handler).
  bool CreateWithDoubleClicks(HWND parent, Clicked doubleClicked);

 protected:
  void Draw(gdi::DC& dc, const gdi::RECT& client) override;
  void OnLButtonDown(UINT flags, gdi::POINT pt) override;
  void OnMouseMove(UINT flags, gdi::POINT pt) override;
  void OnLButtonUp(UINT flags, gdi::POINT pt) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  Painter paint_;
  Clicked click_;
  bool selector_ = false;
  bool dragging_ = false;
  Keyed keyed_;
  Clicked doubleClicked_;
};

// The page area: the shown page of the current canvas paints it, and the
// mouse, wheel and keys over it go to that page (the canvas first for its
// paging keys). Runs on the pane's UI thread.
class PageViewControl : public LibUIDK::CSkinControl {
 public:
  PageViewControl(const LibUIDK::ControlLayout& layout, CWhiteBoardPane& pane,
                  DrawnControl::Painter paint);
  // Timer 4: the shown page waits for its size to settle.
  static constexpr ui::UINT_PTR kResizeTimer = 4;
  // After the wheel moved or zoomed the page.
  std::function<void()> onWheel;
  // After a right click on the page (a style panel may have opened).
  std::function<void()> onContextMenu;

 protected:
  void Draw(gdi::DC& dc, const gdi::RECT& client) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  CWhiteBoardPane& pane_;
  DrawnControl::Painter paint_;
  bool resizeTimer_ = false;  // timer 4 runs
};

class ToolBoxWindow : public LibUIDK::CUIWnd {
 public:
  ToolBoxWindow(CWhiteBoardPane& pane, CDrawToolBox& model);
  UINT WindowID() override { return 1109; }
  bool Create(HWND parent, const gdi::RECT& at);
  // The full-screen tool box: a hidden topmost tool window owned by `owner`.
  bool CreateFloating(HWND owner, const gdi::RECT& at);
  // Shows the model's state: the checked tool, the grid, the wells.
  void Sync();
  // Opens on a style panel's window when a row opens one (set by the pane
  // window).
  std::function<void()> onPanelShown;
  // The style rows shown (those whose opener fits the bar's height).
  std::array<bool, 6> ShownRows() const { return shownRows_; }

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnSize(UINT type, int cx, int cy) override;
  // The floating bar is dragged by its background.
  LRESULT OnNcHitTest(gdi::POINT screen) override;
  // Keys the floating bar gets go on to the pane (Escape leaves full
  // screen).
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void PaintRow(int kind, gdi::DC& dc, const gdi::RECT& r);
  // Hides the style rows that do not fit the height.
  void FitRows(int height);

  bool floating_ = false;
  std::array<bool, 6> shownRows_{true, true, true, true, true, true};

  CWhiteBoardPane& pane_;
  CDrawToolBox& model_;
  std::vector<std::unique_ptr<DrawnControl>> demos_;
};

// A style panel's pop-up window: shown beside its opener and activated;
// Enter, its close box (1016) or a click elsewhere (the panel losing
// activation) closes it with its value applied, Escape closes it with the
// change cancelled.
class StylePanelWindow : public LibUIDK::CUIWnd {
 public:
  explicit StylePanelWindow(CGraphicsStyleSelector& panel) : panel_(panel) {}
  bool Create(HWND owner);
  // Shown at a screen point with the panel's value, active.
  void ShowAt(gdi::POINT at);
  // Shows the panel's value; hidden once the panel closed.
  virtual void Sync();

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  // The panel's own keys and commands; true when handled.
  bool HandleKey(unsigned virtualKey);
  bool OnCloseBox(int id);

 private:
  CGraphicsStyleSelector& panel_;
};

// The line panel (skin 1083): the preview (1084), the width slider (1085)
// and its text (1091), the dash buttons (1086..1090).
class LinePanelWindow : public StylePanelWindow {
 public:
  explicit LinePanelWindow(CLineWnd& model) : StylePanelWindow(model), model_(model) {}
  UINT WindowID() override { return 1083; }
  void Sync() override;
  // The width slider over its placeholder (null before creation).
  HWND Slider() const { return slider_ ? slider_->m_hWnd : nullptr; }

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void PaintPreview(gdi::DC& dc, const gdi::RECT& r);
  void PaintSlider(gdi::DC& dc, const gdi::RECT& r);

  CLineWnd& model_;
  std::unique_ptr<DrawnControl> preview_;
  std::unique_ptr<DrawnControl> slider_;
};

// The balloon-shape panel (skin 1101): the shapes drawn in a grid over the
// list's place (1099); a click picks one (shown on the page at once).
class ShapePanelWindow : public StylePanelWindow {
 public:
  static constexpr int kColumns = 5;
  explicit ShapePanelWindow(CShapeWnd& model) : StylePanelWindow(model), model_(model) {}
  UINT WindowID() override { return 1101; }
  void Sync() override;
  // The grid over its placeholder (null before creation).
  HWND Grid() const { return grid_ ? grid_->m_hWnd : nullptr; }
  // The cell of a shape in the grid's client coordinates.
  gdi::RECT CellOf(int shape) const;

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void PaintGrid(gdi::DC& dc, const gdi::RECT& r);

  CShapeWnd& model_;
  std::unique_ptr<DrawnControl> grid_;
  gdi::SIZE gridSize_{};
};

// The font panel (skin 1092): the families in a list drawn in their own
// faces (1099, scrolled by the wheel and the arrow keys), the preview
// (1093), the size slider (1094) and its text (1100), bold, italic,
// underline and strikeout (1095..1098).
class FontPanelWindow : public StylePanelWindow {
 public:
  static constexpr int kRowHeight = 24;
  explicit FontPanelWindow(CFontWnd& model) : StylePanelWindow(model), model_(model) {}
  UINT WindowID() override { return 1092; }
  void Sync() override;
  HWND List() const { return list_ ? list_->m_hWnd : nullptr; }
  HWND SizeSlider() const { return size_ ? size_->m_hWnd : nullptr; }
  // The first family row shown.
  int FirstShown() const { return first_; }

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void PaintList(gdi::DC& dc, const gdi::RECT& r);
  void PaintPreview(gdi::DC& dc, const gdi::RECT& r);
  void PaintSize(gdi::DC& dc, const gdi::RECT& r);
  int VisibleRows() const;
  void Scroll(int rows);
  void KeepSelectionShown();

  CFontWnd& model_;
  std::unique_ptr<DrawnControl> list_, preview_, size_;
  int first_ = 0;
};

class ColorPanelWindow : public StylePanelWindow {
 public:
  explicit ColorPanelWindow(CColorWnd& model);
  UINT WindowID() override { return 1011; }
  // The control over a placeholder of the panel (1012 field, 1013 slider,
  // 1014 opacity, 1015 well, the spin buttons), null before creation.
  HWND Part(int place) const;
  void Sync() override;

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  CColorWnd& model_;
  std::vector<std::pair<int, std::unique_ptr<DrawnControl>>> parts_;
  bool syncing_ = false;
};

class PageBarWindow : public LibUIDK::CUIWnd {
 public:
  explicit PageBarWindow(CWhiteBoardPane& pane);
  UINT WindowID() override { return 1402; }
  bool Create(HWND parent, const gdi::RECT& at);
  ZoomState& Zoom() { return zoom_; }
  void Sync();
  std::function<void()> onChanged;

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnSize(UINT type, int cx, int cy) override;

 private:
  void PaintStrip(gdi::DC& dc, const gdi::RECT& r);
  void ClickStrip(gdi::POINT p);

  CWhiteBoardPane& pane_;
  ZoomState zoom_;
  std::unique_ptr<DrawnControl> strip_;
  ClosableTabStrip pages_;
  const void* shownCanvas_ = nullptr;
};

// The print preview: the pages as they will be printed, paged with the
// arrows; Print sends them to the printer `choose` names, Close ends the
// preview. Both destroy the window.
class PrintPreviewWindow : public LibUIDK::CUIWnd {
 public:
  // The preview bar's Print and Close commands.
  static constexpr int kPrintButton = 1715;
  static constexpr int kCloseButton = 1716;
  PrintPreviewWindow(CWhiteBoardPane& pane, std::function<PrintTarget()> choose);
  ~PrintPreviewWindow() override;
  UINT WindowID() override { return 1710; }
  // Starts the preview and shows the window; false when there is nothing to
  // show.
  bool Open(HWND owner);
  int ShownPage() const { return page_; }
  CPrintFrame& Frame() { return frame_; }
  int LastJob() const { return job_; }

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void PaintSheet(gdi::DC& dc, const gdi::RECT& r);
  void ShowPage(int page);

  CPrintFrame frame_;
  std::function<PrintTarget()> choose_;
  std::unique_ptr<DrawnControl> sheet_;
  int page_ = 1;
  int job_ = 0;
};

// Where the pane's parts go in a pane window of the given client size: the
// menu bar along the top right of the tool box, the docked tool box on the
// left, the drawing area (the page view above the page bar) in the rest; in
// full screen the drawing area starts at the full-screen rectangle's left
// and is as large as the pane.
struct PanePlaces {
  gdi::RECT menuBar;
  gdi::RECT toolBox;
  gdi::RECT drawingArea;
  gdi::RECT pageView;
  gdi::RECT pageBar;
  gdi::RECT canvasTabs;
  gdi::RECT prev, next, fullScreen;
};
inline constexpr int kToolBoxWidth = 60;
inline constexpr int kMenuBarHeight = 26;
inline constexpr int kPageBarHeight = 24;
PanePlaces PlacePaneParts(int width, int height, bool fullScreen, const gdi::RECT& screen);

// The print dialog: the print server's printers and classes, its default
// chosen; Print answers the chosen one, Cancel (or closing) nothing.
class PrintDialogWindow : public LibUIDK::CUIWnd {
 public:
  static constexpr int kTitle = 1721;
  static constexpr int kPrinters = 1722;
  static constexpr int kPrintButton = 1723;
  static constexpr int kCancelButton = 1724;
  // `server`: the print server asked (empty: the user's own).
  explicit PrintDialogWindow(std::string server = {});
  UINT WindowID() override { return 1720; }
  // Modal over `owner`; the chosen printer, or an empty target.
  PrintTarget Ask(HWND owner);
  const std::vector<::print::Destination>& Printers() const { return printers_; }
  int Chosen() const;

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  std::string server_;
  std::vector<::print::Destination> printers_;
  PrintTarget chosen_;
};

class PaneWindow : public LibUIDK::CUIWnd {
 public:
  explicit PaneWindow(CWhiteBoardPane& pane);
  ~PaneWindow() override;
  UINT WindowID() override { return 1007; }
  bool Create(const gdi::RECT& at);
  // As a child of `parent` (a host window's slot), at parent coordinates.
  bool CreateChild(HWND parent, const gdi::RECT& at);
  // Redraws everything from the pane's state.
  void Refresh();
  ToolBoxWindow& ToolBox() { return toolBox_; }
  ToolBoxWindow& FloatingToolBox() { return floatingToolBox_; }
  ColorPanelWindow& ColorPanel() { return colorPanel_; }
  LinePanelWindow& LinePanel() { return linePanel_; }
  ShapePanelWindow& ShapePanel() { return shapePanel_; }
  FontPanelWindow& FontPanel() { return fontPanel_; }
  // Shows the window of the tool box's panel that opened (and repaints).
  void ShowOpenedPanel();
  // The tool boxes place their panels by the panel windows' sizes on the
  // display's work area.
  void SyncPanelPlacement();
  PageViewControl* PageView() { return pageView_.get(); }
  // The page's scroll bars along the page area's right and bottom edges,
  // shown while the shown page is larger than the area.
  LibUIDK::CSkinScrollBar& VerticalBar() { return verticalBar_; }
  LibUIDK::CSkinScrollBar& HorizontalBar() { return horizontalBar_; }
  static constexpr UINT kVerticalBarId = 1410, kHorizontalBarId = 1411;
  // Shows, places and sets the scroll bars for the shown page, and gives
  // the page what the bars leave of the page area.
  void SyncScrollBars();
  // Told when the window is shown or hidden (after it repainted when shown).
  std::function<void(bool shown)> onShown;
  PageBarWindow& PageBar() { return pageBar_; }

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnDestroy() override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnShowWindow(bool show, UINT status) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void PaintPage(gdi::DC& dc, const gdi::RECT& r);
  // A scroll bar's request (WM_VSCROLL / WM_HSCROLL).
  void OnScrollBar(bool vertical, UINT request);
  // Once per turn of the message loop: the bars follow the page after it
  // painted (its extent may have grown with what was drawn or received).
  void PostScrollBarSync();
  void PaintTabs(gdi::DC& dc, const gdi::RECT& r);
  // Places the parts for the client size and the pane's full-screen state.
  void LayOut();
  // The tool boxes shown as the pane's bars say.
  void SyncBars();
  // The menu bar's buttons shown, enabled and named as its state says.
  void SyncMenuBar();

  CWhiteBoardPane& pane_;
  ToolBoxWindow toolBox_;
  ToolBoxWindow floatingToolBox_;
  int laidOutFullScreen_ = -1;
  bool converting_ = false;  // a document was being opened at the last pump
  ColorPanelWindow colorPanel_;
  LinePanelWindow linePanel_;
  ShapePanelWindow shapePanel_;
  FontPanelWindow fontPanel_;
  PageBarWindow pageBar_;
  std::unique_ptr<PageViewControl> pageView_;
  std::unique_ptr<DrawnControl> canvasTabs_;
  LibUIDK::CSkinScrollBar verticalBar_{true};
  LibUIDK::CSkinScrollBar horizontalBar_{false};
  gdi::RECT pageArea_{};  // the page view with its bars
  bool scrollSyncPosted_ = false;
};

}  // namespace whiteboard::pane
