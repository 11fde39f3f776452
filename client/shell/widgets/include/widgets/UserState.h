// The presence button of the own-user panel: the current presence's icon and
// text, drawn over whatever lies beneath it, with a hover background; a click
// offers the presences in a menu and asks the listener before a change is
// taken.
//
//   CUIUserState state;
//   state.Create(panel, rect, 1411);
//   state.SetListener(panel);        // asked by OnStateChanging
//   state.SetState(2);               // away
//
// Threads: the UI thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gdi/DC.h"
#include "gdi/Font.h"
#include "gdi/Plus.h"
#include "mfc/Wnd.h"

// Asked by the presence button before a change is accepted.
class IUIUserStateChangeListener {
 public:
  // True accepts the change to state (1 online, 2 away, 3 busy).
  virtual bool OnUserStateChanged(int state) = 0;

 protected:
  ~IUIUserStateChangeListener() = default;
};

class CUIUserState : public CWnd {
 public:
  // One entry of the presence menu.
  struct MenuItem {
    int id;
    std::string text;
    std::string icon;  // picture file of the skin folder
  };
  // Shows the menu at a screen point and returns the chosen id (0: none).
  using MenuTracker = std::function<int(const std::vector<MenuItem>&, gdi::POINT)>;

  // stateList names the panel's state picture list; the presence pictures
  // themselves are single files of the skin folder.
  explicit CUIUserState(std::string stateList = "statelist.bmp", int reserved = 0);
  ~CUIUserState() override;

  bool Create(HWND parent, const gdi::RECT& rect, UINT id);
  void SetListener(IUIUserStateChangeListener* listener) { listener_ = listener; }

  int StateCount() const { return static_cast<int>(texts_.size()); }
  // A state above StateCount() is ignored; 0 or less draws nothing.
  void SetState(int state);
  int GetState() const { return state_; }
  void Refresh();
  // With a listener its answer, else true.
  virtual bool OnStateChanging(int state);
  // Draws the button at rect of dc (the button's own picture or the panel's).
  void Draw(gdi::DC& dc, const gdi::RECT& rect);

  bool IsHovered() const { return hover_; }
  // The menu the button offers, one item per presence.
  std::vector<MenuItem> MenuItems() const;
  // Replaces the owner-drawn pop-up menu (tests, or a window that tracks its
  // menus itself).
  MenuTracker menuTracker;
  // The state texts' colour (black on the light panel backgrounds).
  gdi::COLORREF textColour = gdi::RGB(0, 0, 0);

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM, LPARAM) override { return true; }
  void OnPaint() override;
  bool OnEraseBkgnd(ui::HDC) override { return true; }
  void OnMouseMove(UINT flags, gdi::POINT pt) override;
  void OnMouseLeave() override;
  void OnLButtonDown(UINT flags, gdi::POINT pt) override;
  void OnLButtonUp(UINT flags, gdi::POINT pt) override;

 private:
  void SizeToContent();
  void RepaintAll();
  int TrackMenu();

  std::vector<std::string> texts_;
  std::map<int, std::unique_ptr<gdi::plus::Image>> icons_;
  std::unique_ptr<gdi::plus::Image> hoverBackground_;
  gdi::Font font_;
  int state_ = 1;
  bool hover_ = false;
  IUIUserStateChangeListener* listener_ = nullptr;
};
