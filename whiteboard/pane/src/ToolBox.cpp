/*
 * Runs the drawing tool box, where tool buttons pick the pane's tool and option rows open style
 * panels beside their opener. SelectToolButton asks the pane to take the tool and returns to the
 * last accepted button if it refuses. OpenRow and ShowSelectorByTool prepare a panel, and
 * ShowPanel then binds, places and shows it. Fill, line and text colour share one panel, so its
 * kind must be set before each opening.
 */
#include "whiteboard/pane/ToolBox.h"

#include "whiteboard/pane/PaneTexts.h"
#include "whiteboard/pane/WhiteBoardPane.h"

using namespace whiteboard::pane;
using network::session::TOOL_TYPE;

namespace whiteboard::pane {

namespace {

// Shared by all tool boxes in the process: after a refusal, one box may fall back to a button
// accepted in another.
unsigned g_currentToolButton = kFirstToolButton;

}  // namespace

std::optional<TOOL_TYPE> ToolOfButton(unsigned id) {
  using namespace network::session;
  // Ordered by button id: the first button is TOOL_SELECT, the next TOOL_PEN. The table has 15
  // entries, so kLastToolButton must stay kFirstToolButton + 14.
  static constexpr TOOL_TYPE kTools[] = {
      TOOL_SELECT,  TOOL_PEN,       TOOL_SIGN,  TOOL_DEL,     TOOL_CUSTOM,
      TOOL_TEXT,    TOOL_HAND,      TOOL_ARROW, TOOL_PICTURE, TOOL_LINE,
      TOOL_ELLIPSE, TOOL_ROUNDRECT, TOOL_RECT,  TOOL_POLY,    TOOL_BEZIER,
  };
  if (id < kFirstToolButton || id > kLastToolButton) return std::nullopt;
  return kTools[id - kFirstToolButton];
}

unsigned CurrentToolButton() { return g_currentToolButton; }
void ResetCurrentToolButton() { g_currentToolButton = kFirstToolButton; }

}  // namespace whiteboard::pane

// The pane must not be null, since its styles are read here to set up the panels.
CDrawToolBox::CDrawToolBox(CWhiteBoardPane* pane)
    : pane_(pane),
      color_(pane),
      line_(pane, pane->Styles().pen),
      font_(pane, pane->Styles().font, InstalledFontFamilies()),
      shape_(pane, pane->Styles().shapeType) {
  // Default size for each panel kind until SetPanelSize replaces it.
  panelSizes_.fill({240, 320});
}

void CDrawToolBox::Create() {
  checked_ = kFirstToolButton;
  color_.MarkCreated();
  // Passes true to skip the permission check, so the box starts with a tool even where the user
  // may not operate.
  SelectToolButton(true, kFirstToolButton);
}

const std::string& CDrawToolBox::ToolTip(unsigned id) const {
  // Gives the returned reference something lasting to point to when an id has no tip.
  static const std::string kNone;
  auto it = tips_.find(id);
  return it == tips_.end() ? kNone : it->second;
}

void CDrawToolBox::SelectToolButton(bool skipCheck, unsigned id) {
  if (!skipCheck && !pane_->CanOperate(whiteboard::Guid{}, 0)) {
    // Without permission the click is not dropped; it selects the first tool instead.
    id = kFirstToolButton;
  }
  checked_ = id;
  // Set before the pane decides, so a refused button has its tip too.
  tips_[id] = pane_->GetString(id);
  if (auto tool = ToolOfButton(id); tool && pane_->SetTool(*tool)) {
    g_currentToolButton = id;
    return;
  }
  // Refused by the page (or no tool): the check goes back to the tool the
  // pane last took.
  checked_ = g_currentToolButton;
}

bool CDrawToolBox::OnShowGrid() {
  grid_ = !grid_;
  const std::string text = pane_->GetString(kGridButton);
  const size_t split = text.find('\n');
  // The text holds two tips split by a newline. With "Show\nHide" a visible grid gets "Hide" and a
  // hidden one "Show"; without a newline the whole text serves both.
  tips_[kGridButton] =
      grid_ ? (split == std::string::npos ? text : text.substr(split + 1)) : text.substr(0, split);
  if (auto* canvas = pane_->CurrentCanvas()) {
    canvas->Deactivate();
    canvas->Activate();
  }
  return grid_;
}

void CDrawToolBox::OnCapture() {
  if (!pane_->CanOperate(whiteboard::Guid{}, 0)) return;
  tips_[kCaptureButton] = pane_->GetString(kCaptureButton);
  pane_->Snapshot(1);
}

void CDrawToolBox::OnClearMarks() {
  tips_[kClearButton] = pane_->GetString(kClearButton);
  pane_->ClearCurPage();
}

std::array<bool, 6> CDrawToolBox::VisibleRows(int clientHeight,
                                              const std::array<int, 6>& openerBottoms) {
  std::array<bool, 6> rows{};
  for (size_t i = 0; i < rows.size(); ++i) {
    // With a height of 200 and bottoms at 50, 100, 150, 190, 210 and 240 the first four rows are
    // shown.
    if (openerBottoms[i] > clientHeight) break;  // this row and all below hide
    rows[i] = true;
  }
  return rows;
}

CGraphicsStyleSelector& CDrawToolBox::PanelOf(int kind) {
  switch (kind) {
    case kLineStyle:
      return line_;
    case kFontStyle:
      return font_;
    case kBalloonShape:
      return shape_;
    // The fill, line and text colour kinds all end here.
    default:
      return color_;
  }
}

void CDrawToolBox::SetPanelSize(int kind, gdi::SIZE size) {
  if (kind >= 0 && kind < 6) panelSizes_[static_cast<size_t>(kind)] = size;
}

void CDrawToolBox::SetWell(int kind, whiteboard::ARGB argb) {
  if (kind == kFillColor) wellFill_ = argb;
  if (kind == kLineColor) wellLine_ = argb;
  if (kind == kTextColor) wellText_ = argb;
}

void CDrawToolBox::BindPanel(CGraphicsStyleSelector& panel) {
  BoardCanvas* canvas = pane_->CurrentCanvas();
  if (canvas && canvas->CurrentPage() >= 0 && canvas->HasSelection()) {
    panel.BindToCanvas(canvas->CanvasGuid(), canvas->PageGuid(canvas->CurrentPage()));
  } else {
    // Rebinding with empty ids keeps a panel from staying tied to the canvas and page of an
    // earlier selection.
    panel.BindToCanvas(whiteboard::Guid{}, whiteboard::Guid{});
  }
}

void CDrawToolBox::ShowPanel(CGraphicsStyleSelector& panel, const gdi::RECT& anchor,
                             bool pullLeft) {
  BindPanel(panel);
  // The size is looked up by the panel's current kind, so a colour panel needs its SetKind before
  // this call.
  shownAt_ = PlacePanel(anchor, panelSizes_[static_cast<size_t>(panel.GetKind())], work_, pullLeft);
  shownPanel_ = &panel;
  panel.Show();
}

void CDrawToolBox::OpenRow(unsigned opener, const gdi::RECT& anchor) {
  if (!pane_->CanOperate(whiteboard::Guid{}, 0)) return;
  const PaneStyles& styles = pane_->Styles();
  switch (opener) {
    case 1128:
    case 1133:
    case 1141: {
      // Only the openers 1128, 1133 and 1141 reach this line, so the last branch stands for 1141.
      const int kind = opener == 1133 ? kFillColor : opener == 1128 ? kLineColor : kTextColor;
      const whiteboard::ARGB colour = kind == kFillColor   ? styles.fill
                                      : kind == kLineColor ? styles.pen.color
                                                           : styles.text;
      color_.SetKind(kind);
      color_.SetColor(colour);
      ShowPanel(color_, anchor, opener == 1133);
      break;
    }
    case 1130:
      ShowPanel(line_, anchor, true);
      break;
    case 1136:
      ShowPanel(shape_, anchor, false);
      break;
    case 1138:
      // Takes the tool route, which rebuilds the anchor from the right edge, top and height, and
      // always pulls left.
      ShowSelectorByTool(network::session::TOOL_TEXT, anchor.Height(), anchor.right, anchor.top);
      break;
    default:
      break;
  }
}

// Returns 1 when a panel was opened and 0 for a tool that has none, such as TOOL_HAND.
int CDrawToolBox::ShowSelectorByTool(TOOL_TYPE tool, int h, int x, int y) {
  using namespace network::session;
  CGraphicsStyleSelector* panel = nullptr;
  const PaneStyles& styles = pane_->Styles();
  switch (tool) {
    case TOOL_TEXT:
      panel = &font_;
      break;
    case TOOL_BEZIER:
    case TOOL_PEN:
    case TOOL_POLY:
      panel = &line_;
      break;
    case TOOL_RECT:
    case TOOL_ELLIPSE:
    case TOOL_ROUNDRECT:
    case TOOL_SIGN:
      color_.SetKind(kFillColor);
      color_.SetColor(styles.fill);
      panel = &color_;
      break;
    case TOOL_ARROW:
      color_.SetKind(kLineColor);
      color_.SetColor(styles.pen.color);
      panel = &color_;
      break;
    default:
      return 0;
  }
  // Both corrections apply; the bottom lines up with y + h.
  ShowPanel(*panel, gdi::RECT{x, y, x, y + h}, true);
  return 1;
}

void CDrawToolBox::TranslateAllControls() {
  for (unsigned id = kFirstToolButton; id <= kLastToolButton; ++id)
    tips_[id] = pane_->GetString(id);
  const std::string grid = pane_->GetString(kGridButton);
  const size_t split = grid.find('\n');
  // Depends on grid_, so that refreshing the texts does not turn the tip back to the wrong half.
  tips_[kGridButton] =
      grid_ && split != std::string::npos ? grid.substr(split + 1) : grid.substr(0, split);
  tips_[kCaptureButton] = pane_->GetString(kCaptureButton);
  tips_[kClearButton] = pane_->GetString(kClearButton);
}
