// The drawing tool bar: the tool buttons with their fall-backs when the host
// or the page refuses, the grid toggle, capture and clear, the six style rows
// (shown from the top while they fit) and the style panels they open. The
// pane has a docked one and a floating one for full-screen mode. UI thread.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "whiteboard/pane/ColorPanel.h"
#include "whiteboard/pane/Pickers.h"
#include "whiteboard/pane/StyleSelector.h"

class CWhiteBoardPane;

namespace whiteboard::pane {

inline constexpr unsigned kFirstToolButton = 1110;
inline constexpr unsigned kLastToolButton = 1124;
inline constexpr unsigned kGridButton = 1125;
inline constexpr unsigned kCaptureButton = 1142;
inline constexpr unsigned kClearButton = 1143;
// The openers of the six style rows, top to bottom.
inline constexpr std::array<unsigned, 6> kRowOpeners = {1128, 1130, 1133, 1136, 1138, 1141};

// The tool of a tool button; nullopt outside 1110-1124.
std::optional<TOOL_TYPE> ToolOfButton(unsigned id);

// The tool buttons' state is one per process: the last tool the pane took.
unsigned CurrentToolButton();
void ResetCurrentToolButton();

}  // namespace whiteboard::pane

class CDrawToolBox {
 public:
  explicit CDrawToolBox(CWhiteBoardPane* pane);

  // Creation: checks the selection button and selects its tool unasked.
  void Create();
  // A tool button was clicked (or selected by code with `skipCheck`).
  void SelectToolButton(bool skipCheck, unsigned id);
  unsigned CheckedButton() const { return checked_; }
  const std::string& ToolTip(unsigned id) const;

  // Grid toggle: returns the new state; the tool tip is the state's part of
  // text 1125.
  bool OnShowGrid();
  bool IsGridChecked() const { return grid_; }
  void SetGridChecked(bool on) { grid_ = on; }
  void OnCapture();
  void OnClearMarks();

  // Which of the six style rows show for a client height, given the
  // bottoms of their openers: rows from the top while they fit.
  static std::array<bool, 6> VisibleRows(int clientHeight, const std::array<int, 6>& openerBottoms);

  // The row openers (1128 line colour, 1130 line style, 1133 fill colour,
  // 1136 shape, 1138 font, 1141 text colour) at the opener's screen
  // rectangle; nothing when the host refuses operation.
  void OpenRow(unsigned opener, const gdi::RECT& anchor);
  // Opens the panel of a tool at a point (anchor height h); 1 when one was
  // shown, 0 when the tool has none. No permission check.
  int ShowSelectorByTool(network::session::TOOL_TYPE tool, int h, int x, int y);

  // The wells show the pane's colours; the floating tool bar keeps its own.
  whiteboard::ARGB FillWell() const { return wellFill_; }
  whiteboard::ARGB LineWell() const { return wellLine_; }
  whiteboard::ARGB TextWell() const { return wellText_; }
  void SetWell(int kind, whiteboard::ARGB argb);

  CColorWnd& ColorPanel() { return color_; }
  CLineWnd& LinePanel() { return line_; }
  CFontWnd& FontPanel() { return font_; }
  CShapeWnd& ShapePanel() { return shape_; }
  // The panel shown last and where it went.
  CGraphicsStyleSelector* ShownPanel() const { return shownPanel_; }
  gdi::POINT ShownAt() const { return shownAt_; }

  // Sizes the placement uses (the skin gives the panels' sizes).
  void SetPanelSize(int kind, gdi::SIZE size);
  void SetWorkArea(gdi::SIZE work) { work_ = work; }

  void TranslateAllControls();

 private:
  CGraphicsStyleSelector& PanelOf(int kind);
  void BindPanel(CGraphicsStyleSelector& panel);
  void ShowPanel(CGraphicsStyleSelector& panel, const gdi::RECT& anchor, bool pullLeft);

  CWhiteBoardPane* pane_;
  CColorWnd color_;
  CLineWnd line_;
  CFontWnd font_;
  CShapeWnd shape_;
  whiteboard::ARGB wellFill_ = 0xFF000000;
  whiteboard::ARGB wellLine_ = 0xFF000000;
  whiteboard::ARGB wellText_ = 0xFF000000;
  unsigned checked_ = whiteboard::pane::kFirstToolButton;
  bool grid_ = false;
  std::array<gdi::SIZE, 6> panelSizes_{};
  gdi::SIZE work_{1920, 1080};
  CGraphicsStyleSelector* shownPanel_ = nullptr;
  gdi::POINT shownAt_{};
  std::map<unsigned, std::string> tips_;
};
