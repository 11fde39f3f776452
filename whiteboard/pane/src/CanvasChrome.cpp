/*
 * Works out zoom steps, the zoom and page menus and the progress value; it keeps no state and
 * shows nothing itself. The caller owns the ZoomState and passes in the functions that show a menu
 * or caption a page. ZoomMenu and ApplyZoomMenu must agree on the command numbers, since a chosen
 * percentage comes back as its own command.
 */
#include "whiteboard/pane/CanvasChrome.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace whiteboard::pane {

float ZoomStep(bool ctrl, bool shift) {
  // The pair is tested first, because either single test below would also match it and give 20 or
  // 10.
  if (ctrl && shift) return 50;
  if (shift) return 20;
  if (ctrl) return 10;
  return 5;
}

float ZoomOut(float percent, bool ctrl, bool shift) {
  return std::max(kMinZoomPercent, percent - ZoomStep(ctrl, shift));
}

float ZoomIn(float percent, bool ctrl, bool shift) {
  return std::min(kMaxZoomPercent, percent + ZoomStep(ctrl, shift));
}

std::string ZoomText(float percent) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f%%", static_cast<double>(percent));
  return text;
}

std::vector<MenuItem> ZoomMenu(const ZoomState& state, const std::string& fitText) {
  std::vector<MenuItem> items;
  if (state.documentPage) {
    items.push_back({fitText, kZoomFitCommand, state.fitDocument, false, {}});
  }
  items.push_back({});
  for (int percent : {5, 50, 100, 150, 200, 300, 400, 500}) {
    // The half-point tolerance matches the rounded text: at 100.4 the display reads 100% and the
    // 100 entry is marked, at 110 none is.
    items.push_back({ZoomText(static_cast<float>(percent)),
                     percent,
                     std::fabs(state.percent - static_cast<float>(percent)) < 0.5f,
                     false,
                     {}});
  }
  return items;
}

ZoomChange ApplyZoomButton(ZoomState& state, bool zoomIn, bool ctrl, bool shift) {
  state.percent = zoomIn ? ZoomIn(state.percent, ctrl, shift) : ZoomOut(state.percent, ctrl, shift);
  state.fitDocument = false;
  return {true, true};
}

ZoomChange ApplyZoomMenu(ZoomState& state, bool modifierHeld,
                         const std::function<int(const std::vector<MenuItem>&)>& choose,
                         const std::string& fitText) {
  // A held modifier resets to 100 without showing the menu and leaves fitDocument as it was.
  if (modifierHeld) {
    state.percent = 100;
    return {true, false};
  }
  const int command = choose(ZoomMenu(state, fitText));
  // Commands from 5 up are percentages, 5 being the smallest offered, so kZoomFitCommand must stay
  // below 5 to reach its own test.
  if (command >= 5) {
    state.percent = static_cast<float>(command);
    state.fitDocument = false;
    return {true, true};
  }
  if (command == kZoomFitCommand) {
    state.fitDocument = !state.fitDocument;
    state.percent = 100;
    return {true, true};
  }
  return {};
}

namespace {

MenuItem PageItem(int index, int current, const std::function<std::string(int)>& caption) {
  return {caption(index), kPageCommandBase + index, index == current, false, {}};
}

}  // namespace

std::vector<MenuItem> PageListMenu(int pages, int current,
                                   const std::function<std::string(int)>& caption) {
  std::vector<MenuItem> menu;
  if (pages <= 0) return menu;
  if (pages <= 25) {
    for (int i = 0; i < pages; ++i) menu.push_back(PageItem(i, current, caption));
    return menu;
  }
  // 26 to 100 pages give 6 to 20 groups of five; 120 pages give six groups of twenty.
  const int groupSize = pages <= 100 ? 5 : 20;
  for (int start = 0, group = 0; start < pages && group < kMaxPageGroups;
       start += groupSize, ++group) {
    // The last group ends at the last page; beyond 100 groups the last one
    // takes every remaining page so no page is out of reach.
    const bool lastGroup = group == kMaxPageGroups - 1 || start + groupSize >= pages;
    // With 2050 pages the hundredth group starts at index 1980 and runs to 2049, holding 70 pages
    // instead of 20.
    const int end = lastGroup ? pages : start + groupSize;
    MenuItem sub;
    sub.text = caption(start) + " ~ " + caption(end - 1);
    sub.isDefault = current >= start && current < end;
    for (int i = start; i < end; ++i) sub.submenu.push_back(PageItem(i, current, caption));
    menu.push_back(std::move(sub));
  }
  return menu;
}

Progress MakeProgress(int percent) {
  const int value = std::clamp(percent, 0, 100);
  // The flag drops at 100: -5 gives 0 with the flag set, 130 gives 100 with it clear.
  return {value, value < 100};
}

}  // namespace whiteboard::pane
