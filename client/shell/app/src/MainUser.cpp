/*
 * Builds and paints the user's panel in the main window: a state button, the name with its badge,
 * and a meeting list over a picture that changes during meetings. Creation takes the places from
 * the skin layout, hides the skin's marker windows and puts live controls there. Role, expiry and
 * meeting size belong to the main frame and are read again by SetUserName, which therefore also
 * serves as the refresh. A state passed to ChooseState reaches the button after the frame has
 * accepted it.
 */
#include "app/MainUser.h"

#include <algorithm>
#include <ctime>

#include "app/MainFrame.h"
#include "widgets/MsgBox.h"

CUIMainUser::CUIMainUser(HWND parent, CUIMainFrame* frame)
    : CUIWnd(parent), frame_(frame), stateButton_("statelist.bmp", 0) {}

int CUIMainUser::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) != 0) return -1;
  // The skin marks the places; the drawn controls take them over.
  if (const LibUIDK::ControlLayout* place = Layout().FindControl(kStateButton)) {
    if (HWND marker = GetDlgItem(kStateButton)) ui::ShowWindow(marker, ui::SW_HIDE);
    // The dark panel needs a light text.
    stateButton_.textColour = gdi::RGB(255, 255, 255);
    if (!stateButton_.Create(m_hWnd, place->rect, kStateButton)) return -1;
    stateButton_.SetListener(this);
    if (frame_) {
      stateButton_.menuTracker = [this](const std::vector<CUIUserState::MenuItem>& items,
                                        gdi::POINT at) {
        return frame_->TrackPresenceMenu(items, at);
      };
    }
  }
  if (const LibUIDK::ControlLayout* place = Layout().FindControl(kNameText)) {
    if (HWND label = GetDlgItem(kNameText)) ui::ShowWindow(label, ui::SW_HIDE);
    gdi::RECT r = place->rect;
    r.right += 30;
    if (!nameDisplay_.Create(m_hWnd, r, kNameText)) return -1;
    if (frame_) {
      nameDisplay_.purchasePage = frame_->PurchasePage();
      nameDisplay_.openPage = [this](const std::string& address) {
        frame_->OpenPage(address);
        return true;
      };
    }
  }
  // The meetings tab, when the program has one.
  if (const LibUIDK::ControlLayout* place = Layout().FindControl(kMeetingPlace); place && frame_) {
    if (HWND marker = GetDlgItem(kMeetingPlace)) ui::ShowWindow(marker, ui::SW_HIDE);
    // The list is optional: if there is none, or its window cannot be created, the panel still
    // comes up. A failure of the state button or the name display instead makes the whole creation
    // fail.
    meetingList_ = MakeMainPane(MainPaneKind::kMeetingList, *frame_);
    if (meetingList_ && !meetingList_->CreatePane(m_hWnd, place->rect, kMeetingPlace))
      meetingList_.reset();
  }
  normalPicture_ = LibUIDK::LoadSkinPicture(kNormalPicture);
  meetingPicture_ = LibUIDK::LoadSkinPicture(kMeetingPicture);
  const gdi::RECT client = GetClientRect();
  // Called by hand so that the list gets its height at once, without waiting for the next WM_SIZE.
  OnSize(0, client.Width(), client.Height());
  return 0;
}

void CUIMainUser::OnSize(UINT type, int cx, int cy) {
  CUIWnd::OnSize(type, cx, cy);
  const LibUIDK::ControlLayout* place = Layout().FindControl(kMeetingPlace);
  if (!place || !meetingList_ || !meetingList_->PaneWindow()) return;
  // In this layout rectangle, right holds a width, not an edge. With left 10, top 120, right 200
  // and a client height of 600, the list is placed at 10,120 and is 200 wide and 480 high.
  const gdi::RECT& r = place->rect;
  ui::MoveWindow(meetingList_->PaneWindow(), r.left, r.top, r.right,
                 std::max(0, cy - static_cast<int>(r.top)), true);
  // During a meeting the own camera stands there, two pixels higher.
  if (IMainFramePane* meetings = frame_ ? frame_->Pane(MainPaneKind::kMeetings) : nullptr) {
    const int top = r.top - 2;
    // The camera's rectangle uses true edges, so the width is added to left. With the same numbers
    // it runs from 10,118 to 210,600.
    meetings->PlaceOwnCamera(gdi::RECT{r.left, top, r.left + r.right, top + std::max(0, cy - top)});
  }
}

void CUIMainUser::SetMeetingBackground(bool inMeeting) {
  if (meetingBackground_ == inMeeting) return;
  meetingBackground_ = inMeeting;
  // No erase is asked for, since OnPaint covers the whole client area with the picture.
  if (m_hWnd) Invalidate(false);
}

void CUIMainUser::OnPaint() {
  const gdi::Bitmap* picture = meetingBackground_ ? meetingPicture_.get() : normalPicture_.get();
  // A picture that did not load leaves the painting to the base class.
  if (!picture) {
    CUIWnd::OnPaint();
    return;
  }
  LibUIDK::PaintBuffered(m_hWnd, [&](gdi::DC& dc, const gdi::RECT& client) {
    dc.DrawBitmap(*picture, 0, 0, client.Width(), client.Height(), nullptr);
  });
}

void CUIMainUser::OnDestroy() {
  // The list and the controls are closed while their parent window still exists.
  meetingList_.reset();
  for (CWnd* control : {static_cast<CWnd*>(&stateButton_), static_cast<CWnd*>(&nameDisplay_)}) {
    if (control->m_hWnd) control->SendMessage(ui::WM_CLOSE, 0, 0);
  }
  CUIWnd::OnDestroy();
}

// Role 3 gives "VIPX", 4 gives "VIP1" and 7 gives "VIP4". Other roles give an empty string, which
// means no badge.
std::string CUIMainUser::BadgeOfRole(int role) {
  switch (role) {
    case 3:
      return "VIPX";
    case 4:
    case 5:
    case 6:
    case 7:
      return "VIP" + std::to_string(role - 3);
    default:
      return {};
  }
}

// The badge is the one stored by the last SetUserName, while expiry and meeting size are read now.
// A changed role therefore shows here after SetUserName has run again.
std::string CUIMainUser::AccountTip() const {
  return CUIUserNameDisplay::AccountTypeTip(badge_, frame_ ? frame_->Expiry() : 0,
                                            frame_ ? frame_->LargestMeeting() : 0);
}

void CUIMainUser::SetUserName(const std::string& name) {
  if (!m_hWnd) return;
  // An empty name keeps the last one, so a caller can refresh the badge alone. Without a frame the
  // role counts as 2, which has no badge.
  if (!name.empty()) name_ = name;
  badge_ = BadgeOfRole(frame_ ? frame_->Role() : 2);
  nameDisplay_.SetText(name_);
  nameDisplay_.SetAccountType(badge_, frame_ ? frame_->Expiry() : 0,
                              frame_ ? frame_->LargestMeeting() : 0);
}

void CUIMainUser::SetState(int state) { stateButton_.SetState(state); }

void CUIMainUser::ChooseState(int state) {
  // Valid states run from 1 to kStateCount. Choosing the current one again does not reach the
  // frame.
  if (state <= 0 || state > kStateCount || state == GetState()) return;
  if (OnUserStateChanged(state)) SetState(state);
}

bool CUIMainUser::OnUserStateChanged(int state) { return frame_ && frame_->ChangePresence(state); }
