// The rules behind the controls around a canvas: the zoom bar (zoom out, the
// zoom menu, zoom in), the page list menu of the page strip and the menu
// bar's progress value. The windows call these and show what they return.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace whiteboard::pane {

inline constexpr float kMinZoomPercent = 5;
inline constexpr float kMaxZoomPercent = 500;

// Step of the zoom buttons for the modifier keys held when clicked.
float ZoomStep(bool ctrl, bool shift);
float ZoomOut(float percent, bool ctrl, bool shift);
float ZoomIn(float percent, bool ctrl, bool shift);
// The caption of the zoom menu button ("%.0f%%").
std::string ZoomText(float percent);

// What the zoom bar holds and what its clicks change.
struct ZoomState {
  float percent = 100;
  bool fitDocument = false;
  bool documentPage = false;
};

struct MenuItem {
  std::string text;  // empty with command 0: a separator
  int command = 0;
  bool checked = false;
  bool isDefault = false;
  std::vector<MenuItem> submenu;
  bool disabled = false;  // shown greyed, not chosen
};

// The zoom menu: the fit item only on a document page, then the percents.
inline constexpr int kZoomFitCommand = 1;
std::vector<MenuItem> ZoomMenu(const ZoomState& state, const std::string& fitText);

// What a zoom bar action did to the state; `applyFit` asks the canvas to
// apply the fit flag, every action asks it to take the zoom.
struct ZoomChange {
  bool changed = false;
  bool applyFit = false;
};
ZoomChange ApplyZoomButton(ZoomState& state, bool zoomIn, bool ctrl, bool shift);
// A click on the zoom menu button: with a modifier held the zoom becomes 100
// without a menu; otherwise `choose` shows the menu and returns the command
// (0 when dismissed).
ZoomChange ApplyZoomMenu(ZoomState& state, bool modifierHeld,
                         const std::function<int(const std::vector<MenuItem>&)>& choose,
                         const std::string& fitText);

// The page list menu of a canvas with `pages` pages: one item per page up to
// 25 pages, else groups of 5 (up to 100 pages) or 20 pages in sub-menus, at
// most kMaxPageGroups groups. `caption(index)` names a page (from 0).
inline constexpr int kPageCommandBase = 1324;
inline constexpr int kMaxPageGroups = 100;
std::vector<MenuItem> PageListMenu(int pages, int current,
                                   const std::function<std::string(int)>& caption);

// The menu bar's progress: clamped to 0..100; the bar is hidden at 100.
struct Progress {
  int percent = 100;
  bool visible = false;
};
Progress MakeProgress(int percent);

}  // namespace whiteboard::pane
