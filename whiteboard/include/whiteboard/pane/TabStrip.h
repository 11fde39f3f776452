// The tab strips of the whiteboard: the document tabs of the menu bar (one
// tab per canvas) and the page tabs of a canvas's page bar (one per page).
// Both lay tabs out by their captions, scroll so a first visible tab starts
// at the left edge, and turn clicks into select and close requests for their
// owner; they differ in how selecting and removing scroll and renumber.
// The window draws what this model holds. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gdi/Types.h"

namespace whiteboard::pane {

struct CloseBoxPlace {
  int rightInset = 9;
  int topInset = 4;
  int width = 9;
  int height = 9;
};

class CClosableTab {
 public:
  virtual ~CClosableTab() = default;
  std::string caption;
  gdi::RECT rect{};  // strip coordinates
  CloseBoxPlace closeBox;
  bool closable = true;
  // Empty for a tab without close box.
  gdi::RECT CloseBoxRect() const;
};

// Notification codes the strips send their owner with the tab index.
inline constexpr int kTabSelectRequest = 1;
inline constexpr int kTabCloseRequest = 5;

class ClosableTabStrip {
 public:
  enum class Kind { kCanvases, kPages };
  // Width of a caption in the strip's font, in pixels.
  using Measure = std::function<int(const std::string&)>;
  // A request for the owner (code, tab index), sent synchronously.
  using Notify = std::function<void(int code, int index)>;

  ClosableTabStrip(Kind kind, Measure measure, Notify notify, CloseBoxPlace closeBox = {});

  void SetClientSize(int width, int height);
  int AddTab(const std::string& caption, bool closable = true);
  bool RemoveTab(int index);
  // The selected index after the call, -1 for an index out of range.
  int SelectTab(int index);
  void SelectPrevTab();
  void SelectNextTab();
  // A left click at a client point.
  void Click(gdi::POINT point);
  void RecalcLayout();
  int HitTest(int x, int y) const;
  bool IsTabVisible(int index) const;
  bool HasHiddenTabsRight() const;
  // Pages: "第%d页" with each tab's position; the selected tab kept in view.
  void RenumberTabs();
  void SetCaption(int index, const std::string& caption);
  void EnsureSelectedVisible();

  int Count() const { return static_cast<int>(tabs_.size()); }
  const CClosableTab& Tab(int index) const { return *tabs_.at(static_cast<size_t>(index)); }
  int Selected() const { return selected_; }
  int FirstVisible() const { return firstVisible_; }
  bool IsShown() const { return shown_; }
  // The navigation buttons of the canvas strip.
  bool PrevShown() const { return !tabs_.empty() && firstVisible_ > 0; }
  bool NextShown() const { return HasHiddenTabsRight(); }
  // How far the tabs are scrolled (the first visible tab's left edge).
  int ScrollOffset() const;

 private:
  bool InRange(int index) const { return index >= 0 && index < Count(); }

  Kind kind_;
  Measure measure_;
  Notify notify_;
  CloseBoxPlace closeBox_;
  std::vector<std::unique_ptr<CClosableTab>> tabs_;
  int selected_ = 0;
  int firstVisible_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool shown_ = false;
};

}  // namespace whiteboard::pane
