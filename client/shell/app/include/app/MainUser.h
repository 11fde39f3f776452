// The own-user panel at the top left of the main window: the presence
// button, the user's name with the account badge, and the place of the small
// meeting list.
//
// Threads: the UI thread.
#pragma once

#include <string>

#include "skin/UIWnd.h"

class CUIMainFrame;

// Asked by the presence button before a change is accepted.
class IUIUserStateChangeListener {
 public:
  // True accepts the change to state (1 online, 2 away, 3 busy).
  virtual bool OnUserStateChanged(int state) = 0;

 protected:
  ~IUIUserStateChangeListener() = default;
};

class CUIMainUser : public LibUIDK::CUIWnd, public IUIUserStateChangeListener {
 public:
  enum : int { kNameText = 1181, kBadgeText = 1414, kStateButton = 1411, kMeetingPlace = 1412 };
  static constexpr int kStateCount = 3;

  CUIMainUser(HWND parent, CUIMainFrame* frame);
  UINT WindowID() override { return 1410; }

  // A non-empty name is kept; an empty one shows the kept name again. The
  // badge follows the main window's role.
  void SetUserName(const std::string& name);
  std::string ShownName() const { return name_; }
  std::string Badge() const { return badge_; }
  // The presence shown (1 online, 2 away, 3 busy). 4 or more is ignored; 0
  // or less shows nothing.
  void SetState(int state);
  int GetState() const { return state_; }
  // The presence button was used: state chosen from its menu.
  void ChooseState(int state);

  bool OnUserStateChanged(int state) override;

  // The account badge of a role: 3 "VIPX", 4 to 7 "VIP1" to "VIP4", else "".
  static std::string BadgeOfRole(int role);
  // The hover text of the account-type icon: the type, the paid service's
  // end (a local date) and the largest meeting.
  static std::string AccountTypeTip(const std::string& badge, int64_t expiry, int meetingSize);
  // The same for what the panel shows now.
  std::string AccountTip() const;

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void ShowState();

  CUIMainFrame* frame_;
  std::string name_;
  std::string badge_;
  int state_ = 1;
};
