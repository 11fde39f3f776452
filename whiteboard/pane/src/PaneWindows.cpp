/*
 * Puts windows and self-drawn controls around the whiteboard pane and its tool, style, zoom and
 * page models. Input messages become calls on the models, and Sync methods then copy the models'
 * state back to the screen; they do nothing while their window does not exist. PaneWindow owns the
 * tool bars, style panels, page bar, page area and scroll bars, and its Refresh brings them into
 * line after a command. Both tool bars share one set of panels: the docked model opens a panel,
 * then ShowOpenedPanel shows its window. Painting posts its scroll bar update instead of moving
 * windows itself.
 */
#include "whiteboard/pane/PaneWindows.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "ui/Touch.h"
#include "ui/Window.h"
#include "whiteboard/FrameObjects.h"
#include "whiteboard/pane/PaneCanvas.h"
#include "whiteboard/pane/PaneTexts.h"
#include "whiteboard/pane/WhiteBoardPane.h"

namespace whiteboard::pane {

namespace {

// Drops the alpha byte and takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7:
// 0xFF102030 becomes RGB(0x10, 0x20, 0x30).
gdi::COLORREF ToColorRef(ARGB argb) {
  return gdi::RGB(static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8),
                  static_cast<uint8_t>(argb));
}

// A colour with alpha shown over a grey checker board.
void PaintColour(gdi::DC& dc, const gdi::RECT& r, ARGB argb) {
  const int alpha = static_cast<int>(argb >> 24);
  for (int y = r.top; y < r.bottom; y += 4) {
    for (int x = r.left; x < r.right; x += 4) {
      // Tiles are counted from the corner of r and not of the window, so the pattern looks the
      // same wherever the rectangle lies.
      const bool dark = ((x - r.left) / 4 + (y - r.top) / 4) % 2 != 0;
      const int back = dark ? 0xA0 : 0xF0;
      // Blends one channel with the tile behind it. Alpha 255 gives c and alpha 0 gives the tile;
      // c = 255 at alpha 128 over a dark tile (160) gives (32640 + 20320) / 255 = 207.
      auto mix = [&](int c) {
        return static_cast<uint8_t>((c * alpha + back * (255 - alpha)) / 255);
      };
      dc.FillSolidRect(
          {x, y, std::min(x + 4, r.right), std::min(y + 4, r.bottom)},
          gdi::RGB(mix((argb >> 16) & 0xFF), mix((argb >> 8) & 0xFF), mix(argb & 0xFF)));
    }
  }
  dc.FrameRect(r, gdi::Brush::Solid(gdi::RGB(90, 90, 96)));
}

// A rectangle made smaller by `by` on every side; right and bottom belong to
// the result.
SelectorRect Inset(const gdi::RECT& r, int by) {
  // A gdi::RECT ends one past its last pixel, hence the extra 1: {0, 0, 100, 50} made smaller by 3
  // gives {3, 3, 96, 46}.
  return {r.left + by, r.top + by, r.right - 1 - by, r.bottom - 1 - by};
}

// Copies the layout entry of a placeholder so that a drawn control can take its place. The copy
// gets id 0, so such a control is reached through its pointer and not through GetDlgItem with the
// placeholder's id. An id that is not in the layout leaves the default rectangle.
LibUIDK::ControlLayout PlaceOf(const LibUIDK::WindowLayout& window, int id) {
  LibUIDK::ControlLayout layout;
  if (const LibUIDK::ControlLayout* found = window.FindControl(id)) layout = *found;
  layout.kind = "picture";
  layout.id = 0;
  layout.visible = true;
  return layout;
}

// Does nothing when the id is missing or is not a skin button, so callers can run over whole id
// ranges.
void SetCheck(const LibUIDK::CUIWnd& window, int id, bool on) {
  if (auto* button = window.GetSkinControl<LibUIDK::CSkinButton>(id)) button->SetCheck(on ? 1 : 0);
}

}  // namespace

// ---- DrawnControl -------------------------------------------------------------

DrawnControl::DrawnControl(const LibUIDK::ControlLayout& layout, Painter paint, Clicked click)
    : CSkinControl(layout, gdi::RGB(0, 0, 0)), paint_(std::move(paint)), click_(std::move(click)) {}

// The system sends WM_LBUTTONDBLCLK just to windows whose class has CS_DBLCLKS. Without this class
// the second press would arrive as another WM_LBUTTONDOWN and doubleClicked_ would not run.
bool DrawnControl::CreateWithDoubleClicks(HWND parent, Clicked doubleClicked) {
  doubleClicked_ = std::move(doubleClicked);
  ui::DWORD style = ui::WS_CHILD;
  if (layout_.visible) style |= ui::WS_VISIBLE;
  return CreateEx(0, RegisterWndClass(ui::CS_DBLCLKS, ui::LoadCursor(ui::IDC_ARROW), std::nullopt),
                  layout_.text, style, layout_.rect, parent, static_cast<UINT>(layout_.id));
}

void DrawnControl::Draw(gdi::DC& dc, const gdi::RECT& client) {
  if (paint_) paint_(dc, client);
}

// A selector takes the focus, so that keys reach it, and the mouse capture, so that a drag goes on
// outside its edges. click_ can therefore get points outside the control, negative ones included.
void DrawnControl::OnLButtonDown(UINT, gdi::POINT pt) {
  if (selector_) {
    SetFocus();
    ui::SetCapture(m_hWnd);
    dragging_ = true;
  }
  if (click_) click_(pt);
}

void DrawnControl::OnMouseMove(UINT flags, gdi::POINT pt) {
  if (dragging_ && (flags & ui::MK_LBUTTON) && click_) click_(pt);
}

void DrawnControl::OnLButtonUp(UINT, gdi::POINT) {
  // A control that did not start a drag holds no capture and must not release one that belongs to
  // another window.
  if (!dragging_) return;
  dragging_ = false;
  ui::ReleaseCapture();
}

// keyed_ swallows the key whether it uses it or not. That is why the line and font panels'
// selectors pass the keys they don't use to HandleKey: Escape and Return would otherwise not reach
// the panel while a selector has the focus.
LRESULT DrawnControl::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // Keys while dragging are ignored, as the selectors want.
  if (msg == ui::WM_KEYDOWN && keyed_ && !dragging_) {
    keyed_(static_cast<unsigned>(wParam));
    return 0;
  }
  if (msg == ui::WM_LBUTTONDBLCLK && doubleClicked_) {
    doubleClicked_({ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam)});
    return 0;
  }
  return CSkinControl::WindowProc(msg, wParam, lParam);
}

// ---- The page area --------------------------------------------------------------

PageViewControl::PageViewControl(const LibUIDK::ControlLayout& layout, CWhiteBoardPane& pane,
                                 DrawnControl::Painter paint)
    : CSkinControl(layout, gdi::RGB(128, 128, 132)), pane_(pane), paint_(std::move(paint)) {}

// Besides painting, this is where a pending resize is noticed. resizeTimer_ stays set until
// WindowProc kills the timer, which allows the next resize to start a new one.
void PageViewControl::Draw(gdi::DC& dc, const gdi::RECT& client) {
  if (paint_) paint_(dc, client);
  // A page resized while shown is laid out again once the size settles.
  auto* canvas = dynamic_cast<PaneCanvas*>(pane_.CurrentCanvas());
  // Started once: the host repaints more often than the settle time, and
  // each new start would put the timer's first tick off again.
  if (canvas && canvas->Canvas().ResizePending() && !resizeTimer_) {
    ui::SetTimer(m_hWnd, kResizeTimer, CDrawCanvas::kResizeSettleMs);
    resizeTimer_ = true;
  }
}

// Keys go to the pane's shortcuts first, even when there is no page. The other messages go to the
// current page; those handled here end in a repaint, and the rest fall through to the base class.
LRESULT PageViewControl::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == ui::WM_KEYDOWN) {
    const KeyState keys{(ui::GetKeyState(ui::VK_CONTROL) & 0x8000) != 0,
                        (ui::GetKeyState(ui::VK_SHIFT) & 0x8000) != 0,
                        (ui::GetKeyState(ui::VK_MENU) & 0x8000) != 0};
    if (pane_.PreTranslateKey(msg, static_cast<unsigned>(wParam), keys)) {
      Invalidate(false);
      return 0;
    }
  }
  // Looked up again for each message and not kept, because the current canvas and its page can
  // change between two messages.
  auto* canvas = dynamic_cast<PaneCanvas*>(pane_.CurrentCanvas());
  CDrawView* view = canvas ? canvas->Canvas().CurrentView() : nullptr;
  if (!view) return CSkinControl::WindowProc(msg, wParam, lParam);
  // The pages put their text editor into this window.
  canvas->Canvas().SetPageWindow(m_hWnd);
  const int x = ui::GET_X_LPARAM(lParam);
  const int y = ui::GET_Y_LPARAM(lParam);
  const auto flags = static_cast<unsigned>(wParam);
  const bool ctrl = (ui::GetKeyState(ui::VK_CONTROL) & 0x8000) != 0;
  switch (msg) {
    case ui::WM_SETCURSOR:
      // Returning 1 tells the system that the cursor has been set; otherwise default handling
      // would go on to choose one.
      if (view->OnSetCursor()) return 1;
      return CSkinControl::WindowProc(msg, wParam, lParam);
    // The capture keeps moves and the release coming here when a stroke leaves the page area. It
    // is given back at WM_LBUTTONUP, after the page has seen the release.
    case ui::WM_LBUTTONDOWN:
      // The page takes the focus itself, after it saw whether its editor
      // held text.
      ui::SetCapture(m_hWnd);
      view->OnLButtonDown(flags, x, y);
      break;
    case ui::WM_MOUSEMOVE:
      view->OnMouseMove(flags, x, y);
      break;
    case ui::WM_LBUTTONUP:
      view->OnLButtonUp(flags, x, y);
      ui::ReleaseCapture();
      break;
    case ui::WM_LBUTTONDBLCLK:
      view->OnLButtonDblClk(flags, x, y);
      break;
    // The tool's address travels in wParam, so the tool must still exist when the message is
    // handled.
    case CDrawView::kMessageShapeText:
      view->OnShapeText(reinterpret_cast<XToolDraw*>(wParam));
      break;
    case ui::WM_TIMER:
      if (wParam != kResizeTimer) return CSkinControl::WindowProc(msg, wParam, lParam);
      // The timer also ends when nothing is pending any more, for instance because another canvas
      // has become current since it was started. Otherwise it keeps ticking and the test runs
      // again.
      if (canvas->Canvas().OnResizeTimer() || !canvas->Canvas().ResizePending()) {
        ui::KillTimer(m_hWnd, kResizeTimer);
        resizeTimer_ = false;
      }
      break;
    case ui::WM_RBUTTONUP:
      // The page acts first, since it may open a style panel in the model. The callback then shows
      // the window of a panel opened that way.
      view->OnContextMenu(x, y);
      if (onContextMenu) onContextMenu();
      break;
    case ui::WM_TOUCH:
      if (!view->OnTouch(m_hWnd, wParam, lParam))
        return CSkinControl::WindowProc(msg, wParam, lParam);
      break;
    case ui::WM_MOUSEWHEEL:
      // The wheel distance is a signed value in the high word: without the cast to short, a turn
      // of -120 would be read as 65416.
      view->OnMouseWheel(static_cast<short>(ui::HIWORD(wParam)), (flags & ui::MK_CONTROL) != 0,
                         false, (flags & ui::MK_SHIFT) != 0);
      if (onWheel) onWheel();
      break;
    case ui::WM_KEYDOWN:
      // The canvas is asked first and the page gets the key when the canvas did not take it. A key
      // release, in contrast, goes to both.
      if (!canvas->Canvas().OnKeyDown(flags, ctrl)) view->OnKeyDown(flags, ctrl);
      break;
    case ui::WM_KEYUP:
      canvas->Canvas().OnKeyUp();
      view->OnKeyUp(flags, ctrl);
      break;
    default:
      return CSkinControl::WindowProc(msg, wParam, lParam);
  }
  Invalidate(false);
  return 0;
}

// ---- The tool bar --------------------------------------------------------------

ToolBoxWindow::ToolBoxWindow(CWhiteBoardPane& pane, CDrawToolBox& model)
    : pane_(pane), model_(model) {}

bool ToolBoxWindow::Create(HWND parent, const gdi::RECT& at) {
  return CreateEx(0, LibUIDK::kUIWndClass, "", ui::WS_CHILD | ui::WS_VISIBLE, at, parent, 1109);
}

// floating_ is set before CreateEx because window creation already sends messages, and OnNcHitTest
// and WindowProc test the flag.
bool ToolBoxWindow::CreateFloating(HWND owner, const gdi::RECT& at) {
  floating_ = true;
  return CreateEx(ui::WS_EX_TOPMOST | ui::WS_EX_TOOLWINDOW, LibUIDK::kUIWndClass, "", ui::WS_POPUP,
                  at, owner, 0);
}

int ToolBoxWindow::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) < 0) return -1;
  // Wells and demos over their placeholders, in row order.
  const int places[6] = {1127, 1084, 1132, 1135, 1093, 1140};
  // places, kinds and kRowOpeners run in parallel: one index is one style row. A change of order
  // in one of them must be made in the others too.
  const int kinds[6] = {kLineColor, kLineStyle, kFillColor, kBalloonShape, kFontStyle, kTextColor};
  for (int row = 0; row < 6; ++row) {
    // kind and opener are local to the loop body, so the callbacks below copy them; a reference
    // would dangle once the loop moves on.
    const int kind = kinds[row];
    const unsigned opener = kRowOpeners[static_cast<size_t>(row)];
    auto control = std::make_unique<DrawnControl>(
        PlaceOf(Layout(), places[row]),
        [this, kind](gdi::DC& dc, const gdi::RECT& r) { PaintRow(kind, dc, r); },
        [this, opener](gdi::POINT) {
          // A click on a demo runs the row's opener.
          SendMessage(ui::WM_COMMAND, ui::MAKEWPARAM(static_cast<int>(opener), mfc::BN_CLICKED), 0);
        });
    control->Create(m_hWnd);
    // FitRows finds a row's demo by its index here, so the demos must be added in row order.
    demos_.push_back(std::move(control));
  }
  Sync();
  return 0;
}

void ToolBoxWindow::OnSize(UINT type, int cx, int cy) {
  CUIWnd::OnSize(type, cx, cy);
  FitRows(cy);
}

// Shows or hides a style row as a unit: its opener button, its label and its demo. VisibleRows
// decides from the height and the bottom edges of the openers in the layout, so the result does
// not depend on what is hidden at the moment.
void ToolBoxWindow::FitRows(int height) {
  std::array<int, 6> bottoms{};
  for (size_t row = 0; row < kRowOpeners.size(); ++row)
    bottoms[row] = PlaceOf(Layout(), static_cast<int>(kRowOpeners[row])).rect.bottom;
  shownRows_ = CDrawToolBox::VisibleRows(height, bottoms);
  const int labels[6] = {1126, 1129, 1131, 1134, 1137, 1139};
  for (size_t row = 0; row < kRowOpeners.size(); ++row) {
    const int cmd = shownRows_[row] ? ui::SW_SHOW : ui::SW_HIDE;
    // The index is checked because the bar can be sized before OnCreate has filled demos_.
    for (HWND part : {GetDlgItem(static_cast<int>(kRowOpeners[row])), GetDlgItem(labels[row]),
                      row < demos_.size() ? demos_[row]->m_hWnd : nullptr})
      if (part) ui::ShowWindow(part, cmd);
  }
}

// With HTCAPTION as the answer, the system moves the floating bar when it is dragged, so no drag
// code is needed here. The docked bar keeps the normal hit test.
LRESULT ToolBoxWindow::OnNcHitTest(gdi::POINT screen) {
  if (!floating_) return CUIWnd::OnNcHitTest(screen);
  // Over the bar itself (not one of its buttons): the caption.
  return mfc::HTCAPTION;
}

LRESULT ToolBoxWindow::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // The floating bar is a window of its own, so keys pressed while it has the focus do not pass
  // through the page area. It therefore offers them to the pane itself.
  if (floating_ && msg == ui::WM_KEYDOWN) {
    const KeyState keys{ui::GetKeyState(ui::VK_CONTROL) < 0, ui::GetKeyState(ui::VK_SHIFT) < 0,
                        ui::GetKeyState(ui::VK_MENU) < 0};
    if (pane_.PreTranslateKey(msg, static_cast<unsigned>(wParam), keys) ||
        wParam == ui::VK_ESCAPE) {
      // Escape: the pane's host leaves full screen (it lets the key go on).
      return 0;
    }
  }
  return CUIWnd::WindowProc(msg, wParam, lParam);
}

// The three colour wells show the colours of this bar's own model, while the line, font and shape
// demos read the pane's styles directly.
void ToolBoxWindow::PaintRow(int kind, gdi::DC& dc, const gdi::RECT& r) {
  const PaneStyles& styles = pane_.Styles();
  switch (kind) {
    case kFillColor:
      PaintColour(dc, r, model_.FillWell());
      break;
    case kLineColor:
      PaintColour(dc, r, model_.LineWell());
      break;
    case kTextColor:
      PaintColour(dc, r, model_.TextWell());
      break;
    case kLineStyle: {
      dc.FillSolidRect(r, gdi::RGB(240, 240, 240));
      // clamp needs its lower bound not above the upper one, so the placeholder must be at least
      // three pixels high.
      const int width = std::clamp(static_cast<int>(styles.pen.width), 1, r.Height() - 2);
      // Centres the bar by height: with top 0, bottom 20 and width 5 it runs from 7 to 12, exactly
      // five pixels.
      dc.FillSolidRect(
          {r.left + 2, (r.top + r.bottom - width) / 2, r.right - 2, (r.top + r.bottom + width) / 2},
          ToColorRef(styles.pen.color));
      break;
    }
    case kFontStyle: {
      dc.FillSolidRect(r, gdi::RGB(240, 240, 240));
      gdi::LOGFONT lf;
      lf.lfFaceName = styles.font.family;
      // A negative height asks for the character height instead of the cell height. In the style
      // number, bit 1 is bold and bit 2 is italic.
      lf.lfHeight = -12;
      lf.lfWeight = (styles.font.style & 1) ? 700 : 400;
      lf.lfItalic = (styles.font.style & 2) != 0;
      dc.SelectFont(gdi::Font(lf));
      dc.SetBkMode(gdi::TRANSPARENT);
      dc.SetTextColor(ToColorRef(styles.text));
      gdi::RECT text = r;
      dc.DrawText("Aa", text, gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE);
      break;
    }
    case kBalloonShape: {
      dc.FillSolidRect(r, gdi::RGB(240, 240, 240));
      dc.SelectBrush(gdi::Brush::Solid(ToColorRef(styles.fill)));
      const gdi::RECT shape{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3};
      // The demo tells apart even and odd shape types, no more: an even number is drawn as a
      // rounded rectangle and an odd one as an ellipse.
      if (styles.shapeType % 2 == 0) {
        dc.RoundRect(shape, 8, 8);
      } else {
        dc.Ellipse(shape);
      }
      break;
    }
    default:
      break;
  }
}

// Copies the model to the buttons, so it has to run after a change of tool, grid or style. Walking
// the whole button range also clears the button that was checked before.
void ToolBoxWindow::Sync() {
  if (!m_hWnd) return;
  for (unsigned id = kFirstToolButton; id <= kLastToolButton; ++id) {
    SetCheck(*this, static_cast<int>(id), id == model_.CheckedButton());
  }
  SetCheck(*this, static_cast<int>(kGridButton), model_.IsGridChecked());
  // The buttons' tool tips, as the tool bar's texts name them.
  auto tip = [this](unsigned id) {
    if (auto* button = GetSkinControl<LibUIDK::CSkinButton>(static_cast<int>(id)))
      button->SetToolTip(model_.ToolTip(id));
  };
  for (unsigned id = kFirstToolButton; id <= kLastToolButton; ++id) tip(id);
  for (unsigned id : {kGridButton, kCaptureButton, kClearButton}) tip(id);
  // Pairs of a label control and the id of its text, which the pane looks up.
  const std::pair<int, unsigned> labels[] = {{1126, 57517}, {1129, 57516}, {1131, 57511},
                                             {1134, 57521}, {1137, 57514}, {1139, 57571}};
  for (const auto& [label, text] : labels)
    ui::SetWindowText(GetDlgItem(label), pane_.GetString(text));
  // The demos keep no copy of the styles; a repaint is enough to show new ones.
  for (auto& demo : demos_) demo->Invalidate(false);
}

// False means the command is not the bar's, and then nothing is synchronised. Clicks on the demos
// arrive here too, sent as clicks on their row's opener.
bool ToolBoxWindow::OnCommand(WPARAM wParam, LPARAM) {
  const unsigned id = static_cast<unsigned>(ui::LOWORD(wParam));
  if (id >= kFirstToolButton && id <= kLastToolButton) {
    model_.SelectToolButton(false, id);
  } else if (id == kGridButton) {
    model_.OnShowGrid();
  } else if (id == kCaptureButton) {
    model_.OnCapture();
  } else if (id == kClearButton) {
    model_.OnClearMarks();
  } else if (std::find(kRowOpeners.begin(), kRowOpeners.end(), id) != kRowOpeners.end()) {
    // The panel is placed by the screen rectangle of the button, so it opens beside the bar that
    // was clicked even though the docked model opens it.
    gdi::RECT anchor{};
    ui::GetWindowRect(GetDlgItem(static_cast<int>(id)), &anchor);
    // The panels (and their windows) are the docked bar's, whichever bar
    // opened them.
    pane_.ToolBox().OpenRow(id, anchor);
    if (onPanelShown) onPanelShown();
  } else {
    return false;
  }
  Sync();
  return true;
}

// ---- The colour panel --------------------------------------------------------------

// ---- Style panel windows ----------------------------------------------------------

bool StylePanelWindow::Create(HWND owner) {
  // Created hidden, because WS_VISIBLE is left out. ShowAt later moves and shows the window
  // without changing its size.
  return CreateEx(ui::WS_EX_TOOLWINDOW, LibUIDK::kUIWndClass, "", ui::WS_POPUP, gdi::RECT{}, owner,
                  0);
}

// The panel's model must already be shown when this is called, or the next Sync hides the window
// again. Sync comes before ShowWindow so that the controls have the current values when they
// appear.
void StylePanelWindow::ShowAt(gdi::POINT at) {
  if (!m_hWnd) return;
  Sync();
  SetWindowPos(ui::HWND_TOPMOST, at.x, at.y, 0, 0, ui::SWP_NOSIZE);
  ShowWindow(ui::SW_SHOW);
  // Active, so that its keys reach it and a click elsewhere closes it.
  ui::SetActiveWindow(m_hWnd);
  ui::SetFocus(m_hWnd);
}

// Hides the window once the model is no longer shown, and does not do the reverse: showing needs a
// position and is left to ShowAt.
void StylePanelWindow::Sync() {
  if (m_hWnd && !panel_.IsShown() && IsWindowVisible()) ShowWindow(ui::SW_HIDE);
}

// Escape cancels and Return closes with the value kept. Other keys, and keys for a panel that is
// not shown, give false so that the caller passes them on.
bool StylePanelWindow::HandleKey(unsigned virtualKey) {
  if (!panel_.IsShown()) return false;
  if (virtualKey == ui::VK_ESCAPE) {
    panel_.Cancel();
  } else if (virtualKey == ui::VK_RETURN) {
    panel_.Close();
  } else {
    return false;
  }
  Sync();
  return true;
}

// The panels' OnCommand methods pass their ids through here; 1016 closes the panel in the same way
// as Return.
bool StylePanelWindow::OnCloseBox(int id) {
  if (id != 1016) return false;
  panel_.Close();
  Sync();
  return true;
}

LRESULT StylePanelWindow::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == ui::WM_KEYDOWN && HandleKey(static_cast<unsigned>(wParam))) return 0;
  // Hiding the window deactivates it as well. IsShown is false by then, so a panel that Escape has
  // just cancelled is not closed a second time with its value.
  if (msg == ui::WM_ACTIVATE && ui::LOWORD(wParam) == ui::WA_INACTIVE && panel_.IsShown()) {
    // A click elsewhere: the panel closes with its value.
    const LRESULT result = CUIWnd::WindowProc(msg, wParam, lParam);
    panel_.Close();
    Sync();
    return result;
  }
  return CUIWnd::WindowProc(msg, wParam, lParam);
}

int LinePanelWindow::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) < 0) return -1;
  preview_ = std::make_unique<DrawnControl>(
      PlaceOf(Layout(), 1084), [this](gdi::DC& dc, const gdi::RECT& r) { PaintPreview(dc, r); });
  preview_->Create(m_hWnd);
  slider_ = std::make_unique<DrawnControl>(
      PlaceOf(Layout(), 1085), [this](gdi::DC& dc, const gdi::RECT& r) { PaintSlider(dc, r); },
      [this](gdi::POINT p) {
        // The last pixel of the slider is width, so x = 0 gives the smallest line width and x =
        // width the largest. The lower limit of 1 keeps the division valid, and the clamp takes in
        // drags that have left the control.
        const int width = std::max(1, PlaceOf(Layout(), 1085).rect.Width() - 1);
        model_.ApplyWidth(kMinLineWidth +
                          std::clamp(static_cast<int>(p.x), 0, width) *
                              (kMaxLineWidth - kMinLineWidth) / width);
        Sync();
      });
  slider_->MakeSelector([this](unsigned key) {
    // The arrow keys move by one unit. A click has given the slider the focus, so the other keys
    // must be handed to HandleKey for Escape and Return to work.
    if (key == ui::VK_LEFT || key == ui::VK_RIGHT) {
      model_.ApplyWidth(model_.SliderPosition() + (key == ui::VK_RIGHT ? 1 : -1));
      Sync();
    } else {
      HandleKey(key);
    }
  });
  slider_->Create(m_hWnd);
  Sync();
  return 0;
}

void LinePanelWindow::PaintPreview(gdi::DC& dc, const gdi::RECT& r) {
  dc.FillSolidRect(r, gdi::RGB(255, 255, 255));
  // Drawn into a bitmap first, because the smoothed and dashed line comes from GDI+ while dc takes
  // plain drawing. Both sides are at least 1, so the bitmap is not empty.
  gdi::Bitmap picture(std::max(1L, long(r.Width())), std::max(1L, long(r.Height())));
  picture.Fill(0xFFFFFFFF);
  {
    // The inner block ends the Graphics object before the bitmap is copied, so the drawing is
    // complete by then.
    gdi::plus::Graphics g(&picture);
    g.SetSmoothingMode(gdi::plus::SmoothingModeAntiAlias);
    const PenStyle& pen = model_.Pen();
    // A thick pen is cut to fit the preview: a width of 40 in a preview 30 pixels high is drawn 26
    // wide.
    gdi::plus::Pen line(gdi::plus::Color(pen.color), std::min<float>(pen.width, r.Height() - 4.0f));
    line.SetDashStyle(static_cast<gdi::plus::DashStyle>(pen.dashStyle));
    const float y = r.Height() / 2.0f;
    g.DrawLine(line, gdi::plus::PointF(8.0f, y), gdi::plus::PointF(r.Width() - 8.0f, y));
  }
  dc.DrawBitmap(picture, r.left, r.top, r.Width(), r.Height(), nullptr);
}

// The reverse of the mapping in the click callback: the smallest width puts the handle at the left
// edge and the largest at the right. Both must use the same range, or the handle would not stand
// where the user clicked.
void LinePanelWindow::PaintSlider(gdi::DC& dc, const gdi::RECT& r) {
  dc.FillSolidRect(r, gdi::RGB(80, 80, 90));
  const int span = std::max(1L, long(r.Width()) - 1);
  const int at = r.left + (model_.SliderPosition() - kMinLineWidth) * span /
                              (kMaxLineWidth - kMinLineWidth);
  dc.FillSolidRect({r.left, r.top + r.Height() / 2 - 2, at, r.top + r.Height() / 2 + 2},
                   gdi::RGB(60, 120, 200));
  dc.FillSolidRect({at - 3, r.top, at + 3, r.bottom}, gdi::RGB(220, 220, 220));
}

// Checks the one dash button that matches the model and clears the others. The base class's Sync
// comes last and hides the window if the model has been closed.
void LinePanelWindow::Sync() {
  if (!m_hWnd) return;
  ui::SetWindowText(GetDlgItem(1082), model_.Title());
  ui::SetWindowText(GetDlgItem(1091), model_.WidthText());
  for (int id = CLineWnd::kFirstDashButton; id <= CLineWnd::kLastDashButton; ++id)
    SetCheck(*this, id, id == model_.CheckedDashButton());
  if (preview_) preview_->Invalidate(false);
  if (slider_) slider_->Invalidate(false);
  StylePanelWindow::Sync();
}

// The close box is tested first. An id that the model does not know as a dash button gives false
// and changes nothing.
bool LinePanelWindow::OnCommand(WPARAM wParam, LPARAM) {
  const int id = static_cast<int>(ui::LOWORD(wParam));
  if (OnCloseBox(id)) return true;
  if (!model_.OnDashButton(id)) return false;
  Sync();
  // The keys stay with the panel.
  ui::SetFocus(m_hWnd);
  return true;
}

int ShapePanelWindow::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) < 0) return -1;
  const LibUIDK::ControlLayout place = PlaceOf(Layout(), 1099);
  // CellOf divides this size, and both the painter and the click callbacks depend on it, so it is
  // set before the grid exists.
  gridSize_ = {place.rect.Width(), place.rect.Height()};
  grid_ = std::make_unique<DrawnControl>(
      place, [this](gdi::DC& dc, const gdi::RECT& r) { PaintGrid(dc, r); },
      [this](gdi::POINT p) {
        for (int shape = 0; shape < kBalloonShapeCount; ++shape) {
          if (CellOf(shape).Contains(p)) {
            model_.SelectEntry(shape);
            Sync();
            // Brings the focus back to the panel, where WindowProc handles Escape and Return.
            ui::SetFocus(m_hWnd);
            return;
          }
        }
      });
  // A double click on a shape takes it and closes the panel.
  grid_->CreateWithDoubleClicks(m_hWnd, [this](gdi::POINT p) {
    for (int shape = 0; shape < kBalloonShapeCount; ++shape) {
      if (CellOf(shape).Contains(p)) {
        model_.DoubleClickEntry(shape);
        Sync();
        return;
      }
    }
  });
  Sync();
  return 0;
}

// Serves painting and hit testing alike, which keeps the two in agreement. The row count is
// rounded up: 10 shapes in 4 columns would need (10 + 3) / 4 = 3 rows, with shape 6 in column 2 of
// row 1. Pixels left over by the divisions stay unused at the right and bottom.
gdi::RECT ShapePanelWindow::CellOf(int shape) const {
  const int rows = (kBalloonShapeCount + kColumns - 1) / kColumns;
  const int w = static_cast<int>(gridSize_.cx) / kColumns, h = static_cast<int>(gridSize_.cy) / rows;
  const int x = (shape % kColumns) * w, y = (shape / kColumns) * h;
  return {x, y, x + w, y + h};
}

void ShapePanelWindow::PaintGrid(gdi::DC& dc, const gdi::RECT& r) {
  dc.FillSolidRect(r, gdi::RGB(240, 240, 240));
  // The cells start at 0, 0, so they are drawn into a bitmap of the grid's size, which is then
  // placed at the corner of r.
  gdi::Bitmap picture(std::max(1L, long(r.Width())), std::max(1L, long(r.Height())));
  picture.Fill(0xFFF0F0F0);
  {
    gdi::plus::Graphics g(&picture);
    g.SetSmoothingMode(gdi::plus::SmoothingModeAntiAlias);
    for (int shape = 0; shape < kBalloonShapeCount; ++shape) {
      const gdi::RECT cell = CellOf(shape);
      // The highlight is filled before the shape, which would otherwise be covered by it.
      if (shape == model_.ShapeType()) {
        g.FillRectangle(gdi::plus::SolidBrush(gdi::plus::Color(0xFF9CC3F0)),
                        RectF(static_cast<float>(cell.left), static_cast<float>(cell.top),
                              static_cast<float>(cell.Width()), static_cast<float>(cell.Height())));
      }
      // The shape as the page draws it, small.
      const PointF centre((cell.left + cell.right) / 2.0f, (cell.top + cell.bottom) / 2.0f);
      XToolCustom sample(shape, gdi::plus::Font("Tahoma", 8), 0xFFFFFFFF, 0xFF000000,
                         gdi::plus::Pen(gdi::plus::Color(0xFF202020), 1), Guid{}, centre);
      // Half the cell less a margin of 6: a cell of 60 by 50 gives 24 and 19, so the shape is 48
      // by 38 around the centre.
      const float hw = cell.Width() / 2.0f - 6, hh = cell.Height() / 2.0f - 6;
      sample.SetCorners(PointF(centre.X - hw, centre.Y - hh), PointF(centre.X + hw, centre.Y + hh));
      sample.Draw(g, 0);
    }
  }
  dc.DrawBitmap(picture, r.left, r.top, r.Width(), r.Height(), nullptr);
}

void ShapePanelWindow::Sync() {
  if (!m_hWnd) return;
  ui::SetWindowText(GetDlgItem(1082), model_.Title());
  if (grid_) grid_->Invalidate(false);
  StylePanelWindow::Sync();
}

// The close box is the one command here; the grid is a drawn control and reports its clicks
// through callbacks.
bool ShapePanelWindow::OnCommand(WPARAM wParam, LPARAM) {
  return OnCloseBox(static_cast<int>(ui::LOWORD(wParam)));
}

int FontPanelWindow::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) < 0) return -1;
  list_ = std::make_unique<DrawnControl>(
      PlaceOf(Layout(), 1099), [this](gdi::DC& dc, const gdi::RECT& r) { PaintList(dc, r); },
      [this](gdi::POINT p) {
        // Rows are counted from the first one shown: with first_ at 10, a click in the third row
        // means entry 12. A click below the last family selects nothing.
        const int row = first_ + static_cast<int>(p.y) / kRowHeight;
        if (row < static_cast<int>(model_.Families().size())) model_.SelectEntry(row);
        Sync();
      });
  list_->MakeSelector([this](unsigned key) {
    const int n = static_cast<int>(model_.Families().size());
    // The test for n > 0 is needed because clamp must not get -1 as its upper bound. With nothing
    // selected (-1), Down gives entry 0.
    if ((key == ui::VK_DOWN || key == ui::VK_UP) && n > 0) {
      model_.SelectEntry(std::clamp(model_.SelectedEntry() + (key == ui::VK_DOWN ? 1 : -1), 0, n - 1));
      KeepSelectionShown();
      Sync();
    } else {
      HandleKey(key);
    }
  });
  list_->Create(m_hWnd);
  preview_ = std::make_unique<DrawnControl>(
      PlaceOf(Layout(), 1093), [this](gdi::DC& dc, const gdi::RECT& r) { PaintPreview(dc, r); });
  preview_->Create(m_hWnd);
  size_ = std::make_unique<DrawnControl>(
      PlaceOf(Layout(), 1094), [this](gdi::DC& dc, const gdi::RECT& r) { PaintSize(dc, r); },
      [this](gdi::POINT p) {
        // The same mapping as the line width slider: the left edge is the smallest size and the
        // right edge the largest, with points outside clamped.
        const int width = std::max(1, PlaceOf(Layout(), 1094).rect.Width() - 1);
        model_.MoveSizeSlider(kMinFontSize + std::clamp(static_cast<int>(p.x), 0, width) *
                                                 (kMaxFontSize - kMinFontSize) / width);
        Sync();
      });
  // The arrow keys do not move this slider. Its keys go straight to the panel, so that Escape and
  // Return work after a click on it.
  size_->MakeSelector([this](unsigned key) { HandleKey(key); });
  size_->Create(m_hWnd);
  // Scrolls to the current family before the list is first painted; it may lie far below the first
  // rows.
  KeepSelectionShown();
  Sync();
  return 0;
}

// Whole rows, and at least one even if the list is lower than a row. Scroll and KeepSelectionShown
// calculate with this number.
int FontPanelWindow::VisibleRows() const {
  return std::max(1, static_cast<int>(PlaceOf(Layout(), 1099).rect.Height()) / kRowHeight);
}

void FontPanelWindow::Scroll(int rows) {
  const int n = static_cast<int>(model_.Families().size());
  // Keeps the last page full: 30 families with 8 rows shown allow values from 0 to 22. A list
  // shorter than the area stays at 0.
  first_ = std::clamp(first_ + rows, 0, std::max(0, n - VisibleRows()));
  if (list_) list_->Invalidate(false);
}

// Moves the list no further than needed. With 8 rows and first_ at 0, entry 10 gives 10 - 8 + 1 =
// 3 and so becomes the last row shown. Scroll(0) then applies the limits and repaints.
void FontPanelWindow::KeepSelectionShown() {
  const int selected = model_.SelectedEntry();
  if (selected < 0) return;
  if (selected < first_) first_ = selected;
  if (selected >= first_ + VisibleRows()) first_ = selected - VisibleRows() + 1;
  Scroll(0);
}

LRESULT FontPanelWindow::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == ui::WM_MOUSEWHEEL) {
    // Three rows a notch.
    Scroll(static_cast<short>(ui::HIWORD(wParam)) > 0 ? -3 : 3);
    return 0;
  }
  return StylePanelWindow::WindowProc(msg, wParam, lParam);
}

void FontPanelWindow::PaintList(gdi::DC& dc, const gdi::RECT& r) {
  dc.FillSolidRect(r, gdi::RGB(255, 255, 255));
  dc.SetBkMode(gdi::TRANSPARENT);
  const auto& families = model_.Families();
  // One row more than fits whole, so that the partly visible row at the bottom is drawn too.
  for (int row = 0; row < VisibleRows() + 1; ++row) {
    const int entry = first_ + row;
    if (entry >= static_cast<int>(families.size())) break;
    gdi::RECT line{r.left, r.top + row * kRowHeight, r.right, r.top + (row + 1) * kRowHeight};
    const bool selected = entry == model_.SelectedEntry();
    if (selected) dc.FillSolidRect(line, gdi::RGB(65, 155, 220));
    gdi::LOGFONT lf;
    lf.lfFaceName = families[static_cast<size_t>(entry)];
    lf.lfHeight = -14;
    dc.SelectFont(gdi::Font(lf));
    dc.SetTextColor(selected ? gdi::RGB(255, 255, 255) : gdi::RGB(0, 0, 0));
    line.left += 4;
    // DT_NOPREFIX shows an '&' in a family name as it is, instead of underlining the letter after
    // it. A name that is too long ends in dots.
    dc.DrawText(families[static_cast<size_t>(entry)], line,
                gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_NOPREFIX | gdi::DT_END_ELLIPSIS);
  }
}

void FontPanelWindow::PaintPreview(gdi::DC& dc, const gdi::RECT& r) {
  dc.FillSolidRect(r, gdi::RGB(255, 255, 255));
  const FontStyle& font = model_.Font();
  gdi::LOGFONT lf;
  lf.lfFaceName = font.family;
  // The sample is held inside the preview: size 48 in an area 40 pixels high is drawn at 36. The
  // size slider and its text still show the real value.
  lf.lfHeight = -std::min(static_cast<int>(font.size), static_cast<int>(r.Height()) - 4);
  lf.lfWeight = (font.style & 1) ? 700 : 400;
  lf.lfItalic = (font.style & 2) != 0;
  lf.lfUnderline = (font.style & 4) != 0;
  lf.lfStrikeOut = (font.style & 8) != 0;
  dc.SelectFont(gdi::Font(lf));
  dc.SetBkMode(gdi::TRANSPARENT);
  dc.SetTextColor(gdi::RGB(0, 0, 0));
  gdi::RECT text = r;
  dc.DrawText("Aa 字", text, gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE);
}

// Places the handle by the reverse of the click mapping, as the line width slider does.
void FontPanelWindow::PaintSize(gdi::DC& dc, const gdi::RECT& r) {
  dc.FillSolidRect(r, gdi::RGB(80, 80, 90));
  const int span = std::max(1L, long(r.Width()) - 1);
  const int at = r.left + (model_.SizeSlider() - kMinFontSize) * span / (kMaxFontSize - kMinFontSize);
  dc.FillSolidRect({r.left, r.top + r.Height() / 2 - 2, at, r.top + r.Height() / 2 + 2},
                   gdi::RGB(60, 120, 200));
  dc.FillSolidRect({at - 3, r.top, at + 3, r.bottom}, gdi::RGB(220, 220, 220));
}

void FontPanelWindow::Sync() {
  if (!m_hWnd) return;
  ui::SetWindowText(GetDlgItem(1082), model_.Title());
  ui::SetWindowText(GetDlgItem(1100), model_.SizeText());
  for (int id : {CFontWnd::kBold, CFontWnd::kItalic, CFontWnd::kUnderline, CFontWnd::kStrikeout})
    SetCheck(*this, id, model_.IsChecked(id));
  // The parts are null until OnCreate has made them, and a Sync in that time must pass them over.
  for (DrawnControl* part : {list_.get(), preview_.get(), size_.get()})
    if (part) part->Invalidate(false);
  StylePanelWindow::Sync();
}

bool FontPanelWindow::OnCommand(WPARAM wParam, LPARAM) {
  const int id = static_cast<int>(ui::LOWORD(wParam));
  if (OnCloseBox(id)) return true;
  // Relies on the four style buttons having consecutive ids from kBold to kStrikeout.
  if (id < CFontWnd::kBold || id > CFontWnd::kStrikeout) return false;
  // The wanted state is the opposite of the model's; the button itself is then set from the model
  // by Sync.
  model_.SetStyleButton(id, !model_.IsChecked(id));
  Sync();
  ui::SetFocus(m_hWnd);
  return true;
}

ColorPanelWindow::ColorPanelWindow(CColorWnd& model) : StylePanelWindow(model), model_(model) {}

int ColorPanelWindow::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) < 0) return -1;
  // Makes one drawn part over a placeholder and keeps it together with the placeholder's id, by
  // which Part finds it. With a selector given, the part also takes the focus and sends its keys
  // to the model under that widget's name.
  auto add = [this](int place, DrawnControl::Painter paint, DrawnControl::Clicked click,
                    std::optional<CColorWnd::Widget> selector = std::nullopt) {
    auto control = std::make_unique<DrawnControl>(PlaceOf(Layout(), place), std::move(paint),
                                                  std::move(click));
    if (selector) {
      control->MakeSelector([this, widget = *selector](unsigned key) {
        model_.OnWidgetKey(widget, key);
        Sync();
      });
    }
    control->Create(m_hWnd);
    parts_.emplace_back(place, std::move(control));
  };
  // The field: hue across, saturation up, at the slider's brightness; the
  // slider: brightness, full at the top; the opacity slider over the colour.
  add(
      1012,
      [this](gdi::DC& dc, const gdi::RECT& r) {
        dc.FillSolidRect(r, gdi::RGB(45, 45, 48));
        // The click callback uses the same inset of 3, so the colour under the pointer is the
        // colour that is picked.
        const SelectorRect field = Inset(r, 3);
        const ColorField& model = model_.Field();
        const int width = std::max(1, field.right - field.left);
        const int height = std::max(1, field.bottom - field.top);
        // Draws tiles of two by two pixels, a quarter of the calls of single pixels. right and
        // bottom belong to the field here, hence the + 1 in the limits of the last tiles.
        for (int py = field.top; py <= field.bottom; py += 2) {
          for (int px = field.left; px <= field.right; px += 2) {
            const int x = (px - field.left) * model.XMax() / width;
            // Counted from the bottom edge, which has 0; the top edge has YMax.
            const int y = (field.bottom - py) * model.YMax() / height;
            const ColorRef c = model.ColorOf(x, y, model.Z());
            dc.FillSolidRect(
                {px, py, std::min(px + 2, field.right + 1), std::min(py + 2, field.bottom + 1)}, c);
          }
        }
        // The marker: black over a light colour, white over a dark one.
        int cx = 0, cy = 0;
        model.Marker(field, &cx, &cy);
        const ColorRef c = model.GetColor();
        // The largest channel decides and not an average, so a pure blue of 255 counts as light
        // and gets a black marker.
        const int largest = std::max({c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF});
        dc.FrameRect(
            {cx - 5, cy - 5, cx + 6, cy + 6},
            gdi::Brush::Solid(largest >= 128 ? gdi::RGB(0, 0, 0) : gdi::RGB(255, 255, 255)));
      },
      [this](gdi::POINT p) {
        const LibUIDK::ControlLayout* place = Layout().FindControl(1012);
        model_.OnFieldPointer(p.x, p.y,
                              Inset({0, 0, place->rect.Width(), place->rect.Height()}, 3));
        Sync();
      },
      CColorWnd::Widget::kField);
  add(
      1013,
      [this](gdi::DC& dc, const gdi::RECT& r) {
        const ColorField& field = model_.Field();
        const ColorSlider& slider = model_.Slider();
        const SelectorRect bar = Inset(r, 2);
        for (int y = bar.top; y <= bar.bottom; ++y) {
          const int brightness = 1000 - 1000 * (y - bar.top) / std::max(1, bar.bottom - bar.top);
          const ColorRef c = field.ColorOf(field.X(), field.Y(), brightness);
          dc.FillSolidRect({bar.left, y, bar.right + 1, y + 1}, c);
        }
        // MarkerY works in the control's own coordinates, as the click callback does, so r.top is
        // added afterwards.
        const int y = r.top + slider.MarkerY(Inset({0, 0, r.Width(), r.Height()}, 2));
        dc.FillSolidRect({r.left, y - 1, r.right, y + 1}, gdi::RGB(255, 255, 255));
      },
      [this](gdi::POINT p) {
        const LibUIDK::ControlLayout* place = Layout().FindControl(1013);
        model_.OnSliderPointer(p.y, Inset({0, 0, place->rect.Width(), place->rect.Height()}, 2));
        Sync();
      },
      CColorWnd::Widget::kSlider);
  add(
      1014,
      [this](gdi::DC& dc, const gdi::RECT& r) {
        for (int y = 0; y < r.Height(); y += 4) {
          // Full opacity at the top and none at the bottom: in a control 101 pixels high, y = 50
          // gives 255 - 127 = 128. The lower limit of 1 avoids a division by zero.
          const ARGB alpha = static_cast<ARGB>(255 - 255 * y / std::max(1, r.Height() - 1));
          // The colour's own alpha is masked out and replaced by that of the strip, so the slider
          // shows the whole range whatever is set now.
          PaintColour(dc, {r.left, r.top + y, r.right, std::min(r.bottom, r.top + y + 4)},
                      (model_.Color() & 0x00FFFFFF) | (alpha << 24));
        }
        const int y = r.top + model_.Opacity().MarkerY(Inset({0, 0, r.Width(), r.Height()}, 1));
        dc.FillSolidRect({r.left, y - 1, r.right, y + 1}, gdi::RGB(255, 255, 255));
      },
      [this](gdi::POINT p) {
        const LibUIDK::ControlLayout* place = Layout().FindControl(1014);
        model_.OnOpacityPointer(p.y, Inset({0, 0, place->rect.Width(), place->rect.Height()}, 1));
        Sync();
      },
      CColorWnd::Widget::kOpacity);
  // The spin buttons beside the boxes: the upper half counts up, the lower
  // down.
  for (int spin : CColorWnd::kSpinIds) {
    add(
        spin,
        [](gdi::DC& dc, const gdi::RECT& r) {
          const int middle = r.top + r.Height() / 2;
          dc.FillSolidRect({r.left, r.top, r.right, middle}, gdi::RGB(74, 74, 80));
          dc.FillSolidRect({r.left, middle, r.right, r.bottom}, gdi::RGB(60, 60, 66));
          dc.FrameRect(r, gdi::Brush::Solid(gdi::RGB(90, 90, 96)));
        },
        [this, spin](gdi::POINT p) {
          const LibUIDK::ControlLayout* place = Layout().FindControl(spin);
          // The border is half the height, as in the painter: a button 21 pixels high counts up
          // for y from 0 to 9 and down from 10.
          model_.OnSpin(spin, p.y < place->rect.Height() / 2 ? 1 : -1);
          Sync();
        });
  }
  // A plain sample of the chosen colour. The empty callback is allowed because DrawnControl tests
  // it before the call.
  add(1015, [this](gdi::DC& dc, const gdi::RECT& r) { PaintColour(dc, r, model_.Color()); }, {});
  Sync();
  return 0;
}

// Drawn parts carry control id 0, so GetDlgItem can't find them by their placeholder; this looks
// through the list instead, and gives null for an unknown id.
HWND ColorPanelWindow::Part(int place) const {
  for (const auto& [id, part] : parts_)
    if (id == place) return part->m_hWnd;
  return nullptr;
}

void ColorPanelWindow::Sync() {
  if (!m_hWnd) return;
  // Setting the text of an edit box sends EN_CHANGE at once. The flag makes OnCommand pass over
  // those messages, which would otherwise be taken for typing and fed back to the model.
  syncing_ = true;
  ui::SetWindowText(GetDlgItem(1082), model_.Title());
  for (int id : CColorWnd::kEditIds) {
    HWND edit = GetDlgItem(id);
    // A box that already holds the right text is left alone, since setting it again would move the
    // caret while the user types.
    if (ui::GetWindowText(edit) != model_.EditText(id))
      ui::SetWindowText(edit, model_.EditText(id));
  }
  syncing_ = false;
  for (auto& [place, part] : parts_) part->Invalidate(false);
  StylePanelWindow::Sync();
}

bool ColorPanelWindow::OnCommand(WPARAM wParam, LPARAM) {
  const int id = static_cast<int>(ui::LOWORD(wParam));
  const unsigned code = static_cast<unsigned>(ui::HIWORD(wParam));
  if (id >= CColorWnd::kFirstSwatch && id <= CColorWnd::kLastSwatch) {
    const LibUIDK::ControlLayout* swatch = Layout().FindControl(id);
    // The colour of a swatch is its background in the skin; one without a background counts as
    // black.
    const gdi::COLORREF c = swatch && swatch->background ? *swatch->background : 0;
    // A COLORREF has red in its lowest byte and an ARGB has it in bits 16 to 23, so the channels
    // are taken apart and put together again: 0x000000FF becomes 0x00FF0000. The alpha byte passed
    // on is 0.
    model_.OnSwatch(id, (static_cast<ARGB>(gdi::GetRValue(c)) << 16) |
                            (static_cast<ARGB>(gdi::GetGValue(c)) << 8) | gdi::GetBValue(c));
  } else if (OnCloseBox(id)) {
    return true;
  } else if (code == mfc::EN_CHANGE && !syncing_) {
    // The model gets the text before it is told of the change. The second call also says whether
    // the box has the focus, which separates typing from other changes.
    model_.SetEditText(id, ui::GetWindowText(GetDlgItem(id)));
    model_.OnEditChanged(id, ui::GetFocus() == GetDlgItem(id));
  } else {
    return false;
  }
  Sync();
  return true;
}

// ---- The page bar ------------------------------------------------------------------

PageBarWindow::PageBarWindow(CWhiteBoardPane& pane)
    : pane_(pane),
      pages_(
          ClosableTabStrip::Kind::kPages,
          [](const std::string& caption) {
            // Measures with the DC's default font. PaintStrip selects no font either; if one were
            // selected there, it would be needed here too for the captions to fit.
            gdi::DC dc;
            return dc.GetTextExtent(caption).cx;
          },
          [this](int code, int index) {
            // Handles select requests and ignores other codes. The tab is selected after the
            // canvas has accepted the page, so the strip does not run ahead of it.
            BoardCanvas* canvas = pane_.CurrentCanvas();
            if (code != kTabSelectRequest || !canvas || !canvas->SelectPage(index)) return;
            pages_.SelectTab(index);
            if (onChanged) onChanged();
          }) {}

bool PageBarWindow::Create(HWND parent, const gdi::RECT& at) {
  return CreateEx(0, LibUIDK::kUIWndClass, "", ui::WS_CHILD | ui::WS_VISIBLE, at, parent, 1402);
}

int PageBarWindow::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) < 0) return -1;
  // The strip starts with its size in the skin; OnSize fits it to the real width of the bar.
  LibUIDK::ControlLayout place = PlaceOf(Layout(), 1403);
  pages_.SetClientSize(place.rect.Width(), place.rect.Height());
  strip_ = std::make_unique<DrawnControl>(
      place, [this](gdi::DC& dc, const gdi::RECT& r) { PaintStrip(dc, r); },
      [this](gdi::POINT p) { ClickStrip(p); });
  strip_->Create(m_hWnd);
  Sync();
  return 0;
}

void PageBarWindow::OnSize(UINT type, int cx, int cy) {
  // The zoom buttons keep to the right edge (their skin anchor); the page
  // strip takes what is left of the width.
  CUIWnd::OnSize(type, cx, cy);
  if (!strip_ || !strip_->m_hWnd || cx <= 0 || cy <= 0) return;
  const LibUIDK::ControlLayout place = PlaceOf(Layout(), 1403);
  // What the bar lacks against its skin width is taken from the strip alone: a strip of 400 in a
  // skin 600 wide shrinks to 300 when the bar is 500 wide. It stops at 0.
  const int width = std::max(0, place.rect.Width() - (Layout().width - cx));
  strip_->MoveWindow(
      gdi::RECT{place.rect.left, place.rect.top, place.rect.left + width, place.rect.bottom}, true);
  pages_.SetClientSize(width, place.rect.Height());
}

void PageBarWindow::PaintStrip(gdi::DC& dc, const gdi::RECT& r) {
  dc.FillSolidRect(r, gdi::RGB(58, 58, 62));
  if (!pages_.IsShown()) return;
  dc.SetBkMode(gdi::TRANSPARENT);
  // Tab rectangles do not include the scrolling, so this offset is taken off everything drawn, the
  // close cross included.
  const int shift = pages_.ScrollOffset();
  auto draw = [&](int i, bool selected) {
    const CClosableTab& tab = pages_.Tab(i);
    gdi::RECT box{tab.rect.left - shift, tab.rect.top + 2, tab.rect.right - shift, tab.rect.bottom};
    dc.FillSolidRect(box, selected ? gdi::RGB(235, 235, 235) : gdi::RGB(74, 74, 80));
    dc.FrameRect(box, gdi::Brush::Solid(gdi::RGB(40, 40, 44)));
    dc.SetTextColor(selected ? gdi::RGB(0, 0, 0) : gdi::RGB(138, 138, 138));
    gdi::RECT text{box.left + 5, box.top, box.right, box.bottom};
    dc.DrawText(tab.caption, text, gdi::DT_NOPREFIX | gdi::DT_SINGLELINE | gdi::DT_VCENTER);
    // The cross is drawn on the selected tab, and just when there is more than one page.
    if (tab.closable && pages_.Count() > 1 && selected) {
      gdi::RECT close = tab.CloseBoxRect();
      close.Offset(-shift, 0);
      dc.MoveTo(close.left, close.top);
      dc.LineTo(close.right, close.bottom);
      dc.MoveTo(close.right, close.top);
      dc.LineTo(close.left, close.bottom);
    }
  };
  // The selected tab is left for last, so that it lies over its neighbours where they meet.
  for (int i = 0; i < pages_.Count(); ++i) {
    if (i != pages_.Selected() && pages_.IsTabVisible(i)) draw(i, false);
  }
  draw(pages_.Selected(), true);  // drawn even when it is cut off
}

void PageBarWindow::ClickStrip(gdi::POINT p) {
  // A click may run the constructor's callback, which changes the page. Sync then brings the strip
  // and the zoom text up to date.
  pages_.Click(p);
  Sync();
}

void PageBarWindow::Sync() {
  if (!m_hWnd) return;
  // The strip follows the shown canvas: one tab per page.
  BoardCanvas* canvas = pane_.CurrentCanvas();
  const int pages = canvas ? canvas->PageCount() : 0;
  // The tabs are built anew when another canvas is shown or the number of pages differs; otherwise
  // they are kept. shownCanvas_ serves for this comparison alone and is not dereferenced.
  if (canvas != shownCanvas_ || pages != pages_.Count()) {
    while (pages_.Count() > 0) pages_.RemoveTab(pages_.Count() - 1);
    for (int i = 0; i < pages; ++i) pages_.AddTab("", true);
    pages_.RenumberTabs();
    shownCanvas_ = canvas;
  }
  if (canvas && canvas->CurrentPage() >= 0) pages_.SelectTab(canvas->CurrentPage());
  // The zoom bar shows the shown canvas's zoom.
  if (auto* drawing = dynamic_cast<PaneCanvas*>(canvas)) {
    // zoom_ is refreshed from the canvas here, since the wheel and fitting change the zoom without
    // the bar. Without a drawing canvas it keeps its last values.
    zoom_.percent = drawing->Canvas().GetZoom();
    zoom_.fitDocument = drawing->Canvas().IsFitDocument();
    CDrawView* page = drawing->Canvas().CurrentView();
    zoom_.documentPage = page && page->IsDocumentPage();
  }
  ui::SetWindowText(GetDlgItem(1406), ZoomText(zoom_.percent));
  if (strip_) strip_->Invalidate(false);
}

bool PageBarWindow::OnCommand(WPARAM wParam, LPARAM) {
  const int id = static_cast<int>(ui::LOWORD(wParam));
  // The modifier keys held with the click.
  const bool ctrl = ui::GetKeyState(ui::VK_CONTROL) < 0;
  const bool shift = ui::GetKeyState(ui::VK_SHIFT) < 0;
  // Left at its defaults by the page list, which does not touch the zoom.
  ZoomChange change;
  switch (id) {
    case 1405:
    case 1407:
      // zoom_ goes in as the current state, and the canvas takes the outcome from it further down.
      change = ApplyZoomButton(zoom_, id == 1407, ctrl, shift);
      break;
    case 1406:
      change = ApplyZoomMenu(
          zoom_, ctrl || shift,
          [this](const std::vector<MenuItem>& items) { return pane_.TrackPopupMenu(items); },
          "文档自适应大小");
      break;
    case 1404: {
      BoardCanvas* canvas = pane_.CurrentCanvas();
      if (!canvas) return true;
      const int command = pane_.TrackPopupMenu(
          PageListMenu(canvas->PageCount(), canvas->CurrentPage(),
                       [this](int i) { return FormatText(pane_.GetString(kTextPage), i + 1); }));
      // Commands carry the page index on top of kPageCommandBase: base + 2 is index 2, listed as
      // page 3. A result below the base chooses no page.
      if (command >= kPageCommandBase) canvas->SelectPage(command - kPageCommandBase);
      break;
    }
    default:
      return false;
  }
  // The shown canvas takes what the zoom bar chose.
  if (auto* drawing = dynamic_cast<PaneCanvas*>(pane_.CurrentCanvas());
      drawing && (id == 1405 || id == 1406 || id == 1407)) {
    // Fitting is switched first because the next test reads it back: a percentage is set just on a
    // canvas that is not fitted to its document.
    if (change.applyFit) drawing->Canvas().SetFitDocument(zoom_.fitDocument);
    if (change.changed && !drawing->Canvas().IsFitDocument())
      drawing->Canvas().SetZoom(zoom_.percent);
  }
  // Reads the zoom back from the canvas, so the bar shows the value the canvas now has and not the
  // one asked for.
  Sync();
  if (onChanged) onChanged();
  return true;
}

// ---- The print preview ------------------------------------------------------------------

PrintPreviewWindow::PrintPreviewWindow(CWhiteBoardPane& pane, std::function<PrintTarget()> choose)
    : frame_(&pane, pane.LifeToken()), choose_(std::move(choose)) {}

PrintPreviewWindow::~PrintPreviewWindow() {
  // Destroying the window sends messages to this object, so it is done here, while the frame and
  // the sheet still exist.
  if (m_hWnd) DestroyWindow();
}

bool PrintPreviewWindow::Open(HWND owner) {
  // The preview has to be started before the window is made, because OnCreate shows page 1 and
  // reads the page count. If the window can't be created, the frame is closed again.
  if (!frame_.StartPreview() || frame_.PageCount() < 1) return false;
  if (!CreateEx(0, LibUIDK::kUIWndClass, kPreviewTitle, ui::WS_POPUP, gdi::RECT{0, 0, 600, 800},
                owner, 0)) {
    frame_.Close();
    return false;
  }
  SetWindowPos(ui::HWND_TOPMOST, 0, 0, 0, 0, ui::SWP_NOSIZE);
  ShowWindow(ui::SW_SHOW);
  return true;
}

int PrintPreviewWindow::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) < 0) return -1;
  sheet_ = std::make_unique<DrawnControl>(
      PlaceOf(Layout(), 1714), [this](gdi::DC& dc, const gdi::RECT& r) { PaintSheet(dc, r); });
  sheet_->Create(m_hWnd);
  ShowPage(1);
  return 0;
}

void PrintPreviewWindow::ShowPage(int page) {
  // Pages count from 1. The limits let the two page buttons ask for one page too few or too many:
  // with 3 pages, page 4 becomes 3.
  page_ = std::clamp(page, 1, std::max(1, frame_.PageCount()));
  ui::SetWindowText(GetDlgItem(1711),
                    std::to_string(page_) + " / " + std::to_string(frame_.PageCount()));
  if (sheet_) sheet_->Invalidate(false);
}

void PrintPreviewWindow::PaintSheet(gdi::DC& dc, const gdi::RECT& r) {
  dc.FillSolidRect(r, gdi::RGB(128, 128, 132));
  if (frame_.IsDestroyed()) return;
  // The paper as large as the area allows, centred.
  const bool landscape = frame_.Orientation() == ::print::Orientation::kLandscape;
  // Height divided by width of an A4 sheet in points, about 1.414 upright and 0.707 in landscape.
  const double aspect = landscape ? 595.28 / 841.89 : 841.89 / 595.28;
  // Tries the full width less a margin of 10 on both sides, then falls back to the height. An area
  // of 620 by 600 would need 848 for a width of 600 but has 580, so the width becomes 580 / 1.414
  // = 410.
  int width = r.Width() - 20;
  if (width * aspect > r.Height() - 20) width = static_cast<int>((r.Height() - 20) / aspect);
  gdi::Bitmap sheet = frame_.RenderPreviewPage(page_, std::max(1, width));
  if (sheet.IsNull()) return;
  dc.DrawBitmap(sheet, r.left + (r.Width() - sheet.Width()) / 2,
                r.top + (r.Height() - sheet.Height()) / 2, sheet.Width(), sheet.Height(), nullptr);
}

bool PrintPreviewWindow::OnCommand(WPARAM wParam, LPARAM) {
  switch (static_cast<int>(ui::LOWORD(wParam))) {
    case 1712:
      ShowPage(page_ - 1);
      return true;
    case 1713:
      ShowPage(page_ + 1);
      return true;
    case kPrintButton:
      // The job is kept in a member, so it outlives this command. The window is hidden and not
      // destroyed, as with the close button.
      job_ = frame_.Print(choose_);
      ShowWindow(ui::SW_HIDE);
      return true;
    case kCloseButton:
      frame_.Close();
      ShowWindow(ui::SW_HIDE);
      return true;
    default:
      return false;
  }
}

// ---- The pane window ------------------------------------------------------------------

PanePlaces PlacePaneParts(int width, int height, bool fullScreen, const gdi::RECT& screen) {
  // Pure arithmetic that touches no window. Rectangles are in the pane's client coordinates, with
  // right and bottom just outside.
  PanePlaces places;
  places.menuBar = {kToolBoxWidth, 0, width, kMenuBarHeight};
  // The docked tool box ends with the pane: in a short pane the style rows
  // that no longer fit are hidden whole instead of being cut off.
  places.toolBox = {0, kMenuBarHeight, kToolBoxWidth,
                    std::clamp(height, kMenuBarHeight, kMenuBarHeight + 490)};
  // In full screen the area starts at the left edge of the screen rectangle instead of right of
  // the docked tool box, so the page gains that width.
  places.drawingArea = fullScreen ? gdi::RECT{screen.left, kMenuBarHeight, screen.left + width,
                                              kMenuBarHeight + height}
                                  : gdi::RECT{kToolBoxWidth, kMenuBarHeight, width, height};
  const gdi::RECT& area = places.drawingArea;
  // In a pane lower than the page bar, the bar starts at the top of the area and the page view
  // gets height 0 instead of a negative one.
  const int barTop = std::max(area.top, area.bottom - kPageBarHeight);
  places.pageView = {area.left, area.top, area.right, barTop};
  places.pageBar = {area.left, barTop, area.right, area.bottom};
  // The document tabs fill the menu bar right of its command buttons, up
  // to Prev, Next and full screen at its right end.
  places.canvasTabs = {440, 2, std::max(440, width - 112), 24};
  // Measured from the right edge: at width 800, Prev takes 692 to 714, Next 716 to 738 and full
  // screen 742 to 796, while the tabs end at 688.
  places.prev = {width - 108, 2, width - 86, 24};
  places.next = {width - 84, 2, width - 62, 24};
  places.fullScreen = {width - 58, 2, width - 4, 24};
  return places;
}

// The floating bar has a tool box model of its own, but the panel windows are made for the panels
// of the docked one. That is why both bars open their panels through pane.ToolBox().
PaneWindow::PaneWindow(CWhiteBoardPane& pane)
    : pane_(pane),
      toolBox_(pane, pane.ToolBox()),
      floatingToolBox_(pane, pane.FullScreenToolBox()),
      colorPanel_(pane.ToolBox().ColorPanel()),
      linePanel_(pane.ToolBox().LinePanel()),
      shapePanel_(pane.ToolBox().ShapePanel()),
      fontPanel_(pane.ToolBox().FontPanel()),
      pageBar_(pane) {}

PaneWindow::~PaneWindow() = default;

// The top-level form, left hidden until it is shown from outside; CreateChild makes a form that is
// visible at once.
bool PaneWindow::Create(const gdi::RECT& at) {
  return CreateEx(0, LibUIDK::kUIWndClass, "Whiteboard", ui::WS_POPUP, at, nullptr, 0);
}

bool PaneWindow::CreateChild(HWND parent, const gdi::RECT& at) {
  return CreateEx(0, LibUIDK::kUIWndClass, "Whiteboard", ui::WS_CHILD | ui::WS_VISIBLE, at, parent,
                  1007);
}

int PaneWindow::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) < 0) return -1;
  pane_.SetWindow(m_hWnd);
  const LibUIDK::ControlLayout* tools = Layout().FindControl(1009);
  const LibUIDK::ControlLayout* area = Layout().FindControl(1008);
  // The layout must have places for the tools and for the page area. Without either of them the -1
  // makes the creation fail.
  if (!tools || !area) return -1;
  toolBox_.Create(m_hWnd, tools->rect);
  // Cuts 24 pixels off the bottom of the page area for the page bar; the view loses the same 24
  // below. LayOut at the end replaces these first positions.
  const gdi::RECT bar{area->rect.left, area->rect.bottom - 24, area->rect.right, area->rect.bottom};
  pageBar_.Create(m_hWnd, bar);
  LibUIDK::ControlLayout view = PlaceOf(Layout(), 1008);
  view.rect.bottom -= 24;
  pageView_ = std::make_unique<PageViewControl>(
      view, pane_, [this](gdi::DC& dc, const gdi::RECT& r) { PaintPage(dc, r); });
  pageView_->Create(m_hWnd);
  pageArea_ = view.rect;
  // Made with empty rectangles, since SyncScrollBars moves and shows them when the page needs
  // them.
  verticalBar_.Create(gdi::RECT{}, m_hWnd, kVerticalBarId);
  horizontalBar_.Create(gdi::RECT{}, m_hWnd, kHorizontalBarId);
  // The page area takes touch as touch (each finger its own stroke).
  ui::RegisterTouchWindow(pageView_->m_hWnd, ui::TWF_FINETOUCH);
  // The document tabs (one per canvas) beside the commands.
  LibUIDK::ControlLayout tabs = PlaceOf(Layout(), 1388);
  pane_.CanvasTabs().SetClientSize(tabs.rect.Width(), tabs.rect.Height());
  canvasTabs_ = std::make_unique<DrawnControl>(
      tabs, [this](gdi::DC& dc, const gdi::RECT& r) { PaintTabs(dc, r); },
      [this](gdi::POINT p) {
        pane_.CanvasTabs().Click(p);
        Refresh();
      });
  canvasTabs_->Create(m_hWnd);
  // The panels must exist before SyncPanelPlacement, which reads their sizes from the real
  // windows.
  colorPanel_.Create(m_hWnd);
  linePanel_.Create(m_hWnd);
  shapePanel_.Create(m_hWnd);
  fontPanel_.Create(m_hWnd);
  SyncPanelPlacement();
  // Both bars' openers open the one set of panel windows.
  toolBox_.onPanelShown = [this] { ShowOpenedPanel(); };
  floatingToolBox_.onPanelShown = [this] { ShowOpenedPanel(); };
  // A right click with a drawing tool may open its style panel.
  pageView_->onContextMenu = [this] { ShowOpenedPanel(); };
  pageBar_.onChanged = [this] { Refresh(); };
  // Ctrl+wheel zooms the canvas: the zoom bar shows it.
  pageView_->onWheel = [this] {
    pageBar_.Sync();
    SyncScrollBars();
  };
  // The full-screen tool box hangs at the docked one's left, 25 pixels
  // below its top, until full screen shows it.
  floatingToolBox_.CreateFloating(
      m_hWnd, {tools->rect.left, tools->rect.top + 25, tools->rect.left + kToolBoxWidth,
               tools->rect.top + 25 + 490});
  pane_.AttachCapture(m_hWnd, [this] { Refresh(); });
  // The document conversion pump; pages it places are shown at once, and
  // once more when the conversion has ended.
  ui::SetTimer(m_hWnd, kConversionTimer, kConversionPeriodMs,
               [this](ui::HWND, ui::UINT, ui::UINT_PTR, ui::DWORD) {
                 // Read before OnTimer, which may end the work. If one tick finds it busy and the
                 // next does not, converting_ still causes a refresh at the second and none at the
                 // third.
                 const bool busy = pane_.IsOpening() || pane_.IsConverting();
                 pane_.OnTimer(kConversionTimer);
                 if (busy || converting_) Refresh();
                 converting_ = busy;
               });
  LayOut();
  return 0;
}

// Tells both tool box models how large the panel windows are and where the work area ends, which
// they need to place a panel. Three rows share the colour panel, so its size is given for three
// kinds.
void PaneWindow::SyncPanelPlacement() {
  auto sizeOf = [](const StylePanelWindow& panel) {
    ui::RECT r{};
    ui::GetWindowRect(panel.m_hWnd, &r);
    return gdi::SIZE{r.right - r.left, r.bottom - r.top};
  };
  const ui::RECT work = ui::GetWorkArea();
  for (CDrawToolBox* box : {&pane_.ToolBox(), &pane_.FullScreenToolBox()}) {
    for (int kind : {kFillColor, kLineColor, kTextColor})
      box->SetPanelSize(kind, sizeOf(colorPanel_));
    box->SetPanelSize(kLineStyle, sizeOf(linePanel_));
    box->SetPanelSize(kFontStyle, sizeOf(fontPanel_));
    box->SetPanelSize(kBalloonShape, sizeOf(shapePanel_));
    box->SetWorkArea({work.right, work.bottom});
  }
}

// Matches the model's open panel to its window by address. A window that is already visible is
// left as it is, so it is not moved and does not take the focus again. Refresh then hides the
// windows of panels that have closed.
void PaneWindow::ShowOpenedPanel() {
  CDrawToolBox& box = pane_.ToolBox();
  CGraphicsStyleSelector* shown = box.ShownPanel();
  if (shown && shown->IsShown()) {
    if (shown == &box.ColorPanel() && !colorPanel_.IsWindowVisible())
      colorPanel_.ShowAt(box.ShownAt());
    if (shown == &box.LinePanel() && !linePanel_.IsWindowVisible())
      linePanel_.ShowAt(box.ShownAt());
    if (shown == &box.ShapePanel() && !shapePanel_.IsWindowVisible())
      shapePanel_.ShowAt(box.ShownAt());
    if (shown == &box.FontPanel() && !fontPanel_.IsWindowVisible())
      fontPanel_.ShowAt(box.ShownAt());
  }
  Refresh();
}

void PaneWindow::OnDestroy() {
  // Stopped first, so that no tick reaches the pane after its own end below.
  ui::KillTimer(m_hWnd, kConversionTimer);
  // The pane's own end (its documents, the conversion, its settings file)
  // comes with its window's, however the window goes: with its parent too.
  pane_.OnDestroy();
  // Cleared just if the pane still points to this window; another window may have been set in the
  // meantime.
  if (pane_.Window() == m_hWnd) pane_.SetWindow(nullptr);
  pane_.DetachCapture();
  if (floatingToolBox_.m_hWnd) floatingToolBox_.DestroyWindow();
  CUIWnd::OnDestroy();
}

void PaneWindow::OnSize(UINT type, int cx, int cy) {
  CUIWnd::OnSize(type, cx, cy);
  constexpr UINT kSizeMinimized = 1;  // SIZE_MINIMIZED
  // A minimised window has no useful client size, and laying out for it would squeeze the parts to
  // nothing.
  if (type == kSizeMinimized) return;
  LayOut();
  if (colorPanel_.m_hWnd) SyncPanelPlacement();  // the window may be on another screen now
}

void PaneWindow::OnShowWindow(bool show, UINT status) {
  CUIWnd::OnShowWindow(show, status);
  if (show) Refresh();
  if (onShown) onShown(show);
}

void PaneWindow::LayOut() {
  // A size message can come before OnCreate has made the page view; the call at the end of
  // OnCreate makes up for it.
  if (!m_hWnd || !pageView_) return;
  const gdi::RECT client = GetClientRect();
  const bool fullScreen = pane_.GetIsFullScreen() != 0;
  // Remembers the mode of this layout, so that Refresh can tell when full screen has been
  // switched. It is negative until the first layout.
  laidOutFullScreen_ = fullScreen ? 1 : 0;
  const PanePlaces places =
      PlacePaneParts(client.Width(), client.Height(), fullScreen, pane_.ScreenRect());
  if (toolBox_.m_hWnd) toolBox_.MoveWindow(places.toolBox);
  // Holds the whole area with the room for the scroll bars; SyncScrollBars cuts the bars from it,
  // so it must be set before that call.
  pageArea_ = places.pageView;
  SyncScrollBars();
  if (pageBar_.m_hWnd) pageBar_.MoveWindow(places.pageBar);
  if (canvasTabs_) {
    canvasTabs_->MoveWindow(places.canvasTabs);
    // The tab model works out scrolling and clicks from this size, so it must match the control.
    pane_.CanvasTabs().SetClientSize(places.canvasTabs.Width(), places.canvasTabs.Height());
  }
  const std::pair<int, gdi::RECT> rightButtons[] = {
      {CEBoardMenu::kPrev, places.prev},
      {CEBoardMenu::kNext, places.next},
      {CEBoardMenu::kFullScreen, places.fullScreen}};
  for (const auto& [id, at] : rightButtons)
    if (HWND button = GetDlgItem(static_cast<int>(id)))
      ui::MoveWindow(button, at.left, at.top, at.Width(), at.Height());
  SyncBars();
  Invalidate(false);
}

// Acts on differences alone, so repeated calls cause no flicker. The floating bar is shown without
// being activated, which leaves the keyboard with the page.
void PaneWindow::SyncBars() {
  const PaneBars& bars = pane_.Bars();
  if (toolBox_.m_hWnd && toolBox_.IsWindowVisible() != bars.dockedToolBox)
    toolBox_.ShowWindow(bars.dockedToolBox ? ui::SW_SHOW : ui::SW_HIDE);
  if (floatingToolBox_.m_hWnd && floatingToolBox_.IsWindowVisible() != bars.floatingToolBox)
    floatingToolBox_.ShowWindow(bars.floatingToolBox ? ui::SW_SHOWNOACTIVATE : ui::SW_HIDE);
}

void PaneWindow::PaintPage(gdi::DC& dc, const gdi::RECT& r) {
  dc.FillSolidRect(r, gdi::RGB(128, 128, 132));
  auto* canvas = dynamic_cast<PaneCanvas*>(pane_.CurrentCanvas());
  CDrawView* view = canvas ? canvas->Canvas().CurrentView() : nullptr;
  if (view && r.Width() > 0 && r.Height() > 0) {
    // The shown page paints its own client area (the page area of this
    // window) at the zoom of the page bar.
    // Each canvas keeps its own zoom (the zoom bar, Ctrl+wheel and fitting
    // to the document change it); painting only shows it.
    CDrawCanvas& drawing = canvas->Canvas();
    // Activation and the page size come before Paint, which draws into a bitmap of exactly this
    // size. The finished bitmap is copied in one step.
    if (!drawing.IsActive()) drawing.Activate();
    drawing.SetPageArea(r.Width(), r.Height());
    gdi::Bitmap page(r.Width(), r.Height());
    view->Paint(page);
    dc.DrawBitmap(page, r.left, r.top, r.Width(), r.Height(), nullptr);
  }
  // Posted and not called, because SyncScrollBars may move the page view, which is being painted
  // at this moment.
  PostScrollBarSync();
  if (pane_.IsOpening()) {
    // The busy note while a document is being opened.
    gdi::RECT note{r.left + r.Width() / 2 - 120, r.top + 20, r.left + r.Width() / 2 + 120,
                   r.top + 56};
    // Drawn after the page so that it lies on top. It is 240 wide and centred: in an area 800 wide
    // it runs from 280 to 520.
    dc.FillSolidRect(note, gdi::RGB(45, 45, 48));
    dc.SetBkMode(gdi::TRANSPARENT);
    dc.SetTextColor(gdi::RGB(255, 255, 255));
    dc.DrawText(kOpeningText, note, gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE);
  }
}

void PaneWindow::PostScrollBarSync() {
  // One posted call is enough however many paints happen before it runs. The flag is cleared
  // before the sync, so a paint that the sync causes can post again.
  if (scrollSyncPosted_ || !m_hWnd) return;
  scrollSyncPosted_ = true;
  ui::PostToOwnerThread(m_hWnd, [this] {
    scrollSyncPosted_ = false;
    SyncScrollBars();
  });
}

// Decides which bars the page needs, gives the page view the rest of the area and sets the ranges.
// Without a page both bars are hidden.
void PaneWindow::SyncScrollBars() {
  if (!m_hWnd || !pageView_) return;
  auto* canvas = dynamic_cast<PaneCanvas*>(pane_.CurrentCanvas());
  CDrawView* view = canvas ? canvas->Canvas().CurrentView() : nullptr;
  const int width = pageArea_.Width(), height = pageArea_.Height();
  // As the system's scroll view decides: a bar takes room from the other
  // direction, which may then need its bar too.
  bool vertical = false, horizontal = false;
  if (view && width > 0 && height > 0) {
    const ScrollSize content = view->ContentSize();
    const int thickness = verticalBar_.GetThickness();
    // With an area of 500 by 400 and bars of 17, a page of 510 by 390 needs the horizontal bar;
    // that leaves 383 of the height, so the vertical one is needed too. Testing each direction
    // alone would miss this.
    vertical = content.cy > height;
    horizontal = content.cx > width - (vertical ? thickness : 0);
    if (horizontal && !vertical) vertical = content.cy > height - thickness;
  }
  const int across = verticalBar_.GetThickness();
  gdi::RECT client = pageArea_;
  if (vertical) client.right = std::max(client.left, client.right - across);
  if (horizontal) client.bottom = std::max(client.top, client.bottom - across);
  gdi::RECT shown{};
  ui::GetWindowRect(pageView_->m_hWnd, &shown);
  ScreenToClient(&shown);
  // Moved just when the place differs. Moving repaints the view, and painting posts this method
  // again, so an unconditional move would go round without end.
  if (shown != client) pageView_->MoveWindow(client);
  if (view) canvas->Canvas().SetPageArea(client.Width(), client.Height());
  auto place = [&](LibUIDK::CSkinScrollBar& bar, bool show, const gdi::RECT& at, int size, int page,
                   int pos) {
    if (show) {
      gdi::RECT now{};
      ui::GetWindowRect(bar.m_hWnd, &now);
      ScreenToClient(&now);
      if (now != at) bar.MoveWindow(at);
      // As system scroll bars count, the last position is size minus page: size 1000 with page 400
      // scrolls from 0 to 600.
      bar.SetScrollInfo(0, std::max(0, size - 1), page, pos);
    }
    if (bar.IsWindowVisible() != show) bar.ShowWindow(show ? ui::SW_SHOWNOACTIVATE : ui::SW_HIDE);
  };
  // Read after SetPageArea, so that the ranges belong to the new client size. With both bars
  // shown, each ends at the client area and the corner between them stays free.
  const ScrollSize sizes = view ? view->GetScrollSizes() : ScrollSize{};
  place(verticalBar_, vertical, {client.right, client.top, pageArea_.right, client.bottom},
        sizes.cy, client.Height(), view ? view->ScrollY() : 0);
  place(horizontalBar_, horizontal, {client.left, client.bottom, client.right, pageArea_.bottom},
        sizes.cx, client.Width(), view ? view->ScrollX() : 0);
}

void PaneWindow::OnScrollBar(bool vertical, UINT request) {
  auto* canvas = dynamic_cast<PaneCanvas*>(pane_.CurrentCanvas());
  CDrawView* view = canvas ? canvas->Canvas().CurrentView() : nullptr;
  if (!view) return;
  LibUIDK::CSkinScrollBar& bar = vertical ? verticalBar_ : horizontalBar_;
  const ScrollSize sizes = view->GetScrollSizes();
  const int size = vertical ? sizes.cy : sizes.cx;
  const int page = vertical ? view->ClientHeight() : view->ClientWidth();
  // A hundredth of the page, but at least 10 pixels: 30 for a size of 3000 and 10 for one of 500.
  const int line = std::max(10, size / 100);
  int pos = vertical ? view->ScrollY() : view->ScrollX();
  switch (request) {
    case mfc::SB_LINEUP:
      pos -= line;
      break;
    case mfc::SB_LINEDOWN:
      pos += line;
      break;
    case mfc::SB_PAGEUP:
      pos -= page;
      break;
    case mfc::SB_PAGEDOWN:
      pos += page;
      break;
    case mfc::SB_THUMBTRACK:
    case mfc::SB_THUMBPOSITION:
      // While dragging, the place of the thumb comes from the bar itself, not from the message.
      pos = bar.GetTrackPos();
      break;
    default:
      // Other requests, such as the one that ends a scroll, change nothing.
      return;
  }
  view->OnScrollBar(vertical, pos);
  pageView_->Invalidate(false);
  // While the thumb is dragged it stays where the pointer holds it.
  if (request != mfc::SB_THUMBTRACK) SyncScrollBars();
}

LRESULT PaneWindow::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // The keys are the page's (Escape leaving full screen among them) as soon
  // as the pane is given the focus, not only after a click on the page.
  if (msg == ui::WM_SETFOCUS && pageView_ && pageView_->m_hWnd) {
    ui::SetFocus(pageView_->m_hWnd);
    return 0;
  }
  // The message tells the two bars apart, so lParam is not looked at.
  if (msg == ui::WM_VSCROLL || msg == ui::WM_HSCROLL) {
    OnScrollBar(msg == ui::WM_VSCROLL, static_cast<UINT>(ui::LOWORD(wParam)));
    return 0;
  }
  return CUIWnd::WindowProc(msg, wParam, lParam);
}

void PaneWindow::PaintTabs(gdi::DC& dc, const gdi::RECT& r) {
  dc.FillSolidRect(r, gdi::RGB(45, 45, 48));
  const ClosableTabStrip& tabs = pane_.CanvasTabs();
  if (!tabs.IsShown()) return;
  dc.SetBkMode(gdi::TRANSPARENT);
  // The font the strip measures its captions with.
  gdi::LOGFONT lf;
  lf.lfFaceName = "宋体";
  lf.lfHeight = 13;
  dc.SelectFont(gdi::Font(lf));
  const int shift = tabs.ScrollOffset();
  auto draw = [&](int i, bool selected) {
    const CClosableTab& tab = tabs.Tab(i);
    gdi::RECT box{tab.rect.left - shift, tab.rect.top, tab.rect.right - shift, tab.rect.bottom};
    dc.FillSolidRect(box, selected ? gdi::RGB(235, 235, 235) : gdi::RGB(74, 74, 80));
    dc.FrameRect(box, gdi::Brush::Solid(gdi::RGB(40, 40, 44)));
    dc.SetTextColor(selected ? gdi::RGB(0, 0, 0) : gdi::RGB(138, 138, 138));
    gdi::RECT text{box.left + 5, box.top, box.right, box.bottom};
    dc.DrawText(tab.caption, text, gdi::DT_NOPREFIX | gdi::DT_SINGLELINE | gdi::DT_VCENTER);
    // Unlike the page bar, a cross is drawn on each closable tab, also when it is not selected or
    // is the last one.
    if (tab.closable) {
      // The close box where a click closes the document: a cross.
      gdi::RECT close = tab.CloseBoxRect();
      close.Offset(-shift, 0);
      dc.SelectPen(gdi::Pen{gdi::PS_SOLID, 2, selected ? gdi::RGB(60, 60, 60) : gdi::RGB(200, 200, 200)});
      dc.MoveTo(close.left, close.top);
      dc.LineTo(close.right, close.bottom);
      dc.MoveTo(close.right, close.top);
      dc.LineTo(close.left, close.bottom);
    }
  };
  // The selected tab comes last, over its neighbours. Tabs scrolled out of sight are not filtered
  // out here.
  for (int i = 0; i < tabs.Count(); ++i) {
    if (i != tabs.Selected()) draw(i, false);
  }
  draw(tabs.Selected(), true);
}

void PaneWindow::SyncMenuBar() {
  CEBoardMenu& bar = pane_.MenuBar();
  // Has to come first: the visible and enabled states read in the loop are those it has just
  // worked out.
  bar.UpdateControlState();
  for (unsigned id : {CEBoardMenu::kNew, CEBoardMenu::kOpen, CEBoardMenu::kPrev,
                      CEBoardMenu::kNext, CEBoardMenu::kFullScreen}) {
    HWND button = GetDlgItem(static_cast<int>(id));
    if (!button) continue;
    // Compared first, so a button that is already right is not shown or hidden again at each
    // refresh.
    if (ui::IsWindowVisible(button) != bar.IsVisible(id))
      ui::ShowWindow(button, bar.IsVisible(id) ? ui::SW_SHOW : ui::SW_HIDE);
    ui::EnableWindow(button, bar.IsEnabled(id));
    // The host's texts name New and Open ("tip\ncaption"); without one the
    // skin's caption stays.
    const std::string& caption = bar.Caption(id);
    if (!caption.empty() && ui::GetWindowText(button) != caption) ui::SetWindowText(button, caption);
  }
}

// The one call that brings the whole window in line with the pane. The panels' Sync calls also
// hide those whose model has closed. It is run after commands, tab clicks and conversion ticks, so
// it must stay cheap when nothing has changed.
void PaneWindow::Refresh() {
  // A switch of full screen changes the places of the parts, so it needs a new layout before the
  // rest is refreshed.
  if (laidOutFullScreen_ >= 0 && laidOutFullScreen_ != (pane_.GetIsFullScreen() != 0)) LayOut();
  SyncBars();
  SyncMenuBar();
  if (canvasTabs_) canvasTabs_->Invalidate(false);
  toolBox_.Sync();
  if (floatingToolBox_.m_hWnd) floatingToolBox_.Sync();
  pageBar_.Sync();
  colorPanel_.Sync();
  linePanel_.Sync();
  shapePanel_.Sync();
  fontPanel_.Sync();
  if (pageView_) pageView_->Invalidate(false);
}

// Known commands end in a full refresh, since they can change the canvases, the pages or the state
// of the buttons. An unknown id gives false and leaves the window as it is.
bool PaneWindow::OnCommand(WPARAM wParam, LPARAM) {
  switch (static_cast<int>(ui::LOWORD(wParam))) {
    case CEBoardMenu::kNew:
    case CEBoardMenu::kOpen:
    case CEBoardMenu::kPrev:
    case CEBoardMenu::kNext:
    case CEBoardMenu::kFullScreen:
      pane_.MenuBar().OnCommand(static_cast<unsigned>(ui::LOWORD(wParam)));
      break;
    case 1397:
      pane_.Save();
      break;
    case 1398:
      pane_.SaveAs();
      break;
    case 1399:
      pane_.ExportImage();
      break;
    case 1400:
      pane_.Print();
      break;
    default:
      return false;
  }
  Refresh();
  return true;
}

}  // namespace whiteboard::pane
