// The own-user panel at the top left of the main window: the presence
// button, the user's name with the account badge, and the place of the small
// meeting list, over the panel's picture (another one during a meeting).
//
// Threads: the UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "shell/MainFrameParts.h"
#include "skin/UIWnd.h"
#include "widgets/UserNameDisplay.h"
#include "widgets/UserState.h"

class CUIMainFrame;

class CUIMainUser : public LibUIDK::CUIWnd, public IUIUserStateChangeListener {
 public:
  enum : int { kNameText = 1181, kStateButton = 1411, kMeetingPlace = 1412 };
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
  int GetState() const { return stateButton_.GetState(); }
  // A state chosen from the presence menu: offered to the server unless it
  // is the current one, and shown when the server takes it.
  void ChooseState(int state);

  bool OnUserStateChanged(int state) override;

  // The account badge of a role: 3 "VIPX", 4 to 7 "VIP1" to "VIP4", else "".
  static std::string BadgeOfRole(int role);
  // The hover text of the account-type icon for what the panel shows now.
  std::string AccountTip() const;

  CUIUserState& StateButton() { return stateButton_; }
  // The meetings tab at the meeting place (null when the program has none).
  IMainFramePane* MeetingListPane() const { return meetingList_.get(); }
  CUIUserNameDisplay& NameDisplay() { return nameDisplay_; }
  // The panel's picture: the meeting one while a meeting runs.
  void SetMeetingBackground(bool inMeeting);
  bool ShowsMeetingBackground() const { return meetingBackground_; }

  static constexpr const char* kNormalPicture = "MAIN_USER.bmp";
  static constexpr const char* kMeetingPicture = "MAIN_USER_C.bmp";

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnDestroy() override;
  // The meeting list keeps to its place's left, top and width and reaches
  // down to the panel's bottom, however high the panel is.
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;

 private:
  CUIMainFrame* frame_;
  CUIUserState stateButton_;
  CUIUserNameDisplay nameDisplay_;
  std::string name_;
  std::string badge_;
  std::unique_ptr<IMainFramePane> meetingList_;
  std::unique_ptr<gdi::Bitmap> normalPicture_;
  std::unique_ptr<gdi::Bitmap> meetingPicture_;
  bool meetingBackground_ = false;
};
