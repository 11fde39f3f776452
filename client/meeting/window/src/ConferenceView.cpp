/*
 * Shows one meeting's details in a modal view and defines a small retry-or-cancel box for
 * failures. The labels are filled from the row during creation, then a one-shot timer starts a job
 * that queries the members and fills the tree off the window's thread. A wait box covers that
 * time, and its hiding is posted back to the window's thread. The job works through a bare pointer
 * to the view, so both window destruction and the destructor wait for its running flag to clear.
 */
#include "meetingwindow/ConferenceView.h"

#include <list>

#include "chat/ContactInfo.h"
#include "chat/ContactMgr.h"
#include "im/ManagerBase.h"
#include "shell/PictureHelpers.h"
#include "shell/PumpMessages.h"
#include "skin/SkinFile.h"
#include "ui/Message.h"
#include "ui/Window.h"
#include "widgets/MsgBox.h"

namespace {

constexpr int kCaptionHeight = 25;  // the view is dragged by its top band
constexpr int kRowHeight = 24;

// Gives a null picture for an empty path and for a file that yields no image, so callers need no
// check of their own.
Picture LoadAvatar(const std::string& path) {
  if (path.empty()) return nullptr;
  std::unique_ptr<gdi::plus::Image> image = LoadImageFromFile(path);
  return image ? Picture(std::move(image)) : nullptr;
}

}  // namespace

CUIConferenceView::CUIConferenceView(ConferenceViewRow row, HWND parent, CContactMgr* contacts,
                                     ArrangeUse arrange)
    : CUIModalBaseWnd(parent),
      m_row(std::move(row)),
      contacts_(contacts),
      arrange_(std::move(arrange)),
      m_waitBox("quorvane.gif", this, false) {
  // Without a supplied accessor, the manager singleton is used. It is released as soon as the call
  // returns, so the callback must not keep the pointer it gets. A missing manager still reaches
  // the callback, as null.
  if (!arrange_) {
    arrange_ = [](const std::function<void(meeting::MeetingArrange*)>& call) {
      im::ManagerBase* root = im::ManagerBase::GetInstance();
      if (root == nullptr) return call(nullptr);
      call(root->GetMeetingArrange());
      root->Release();
    };
  }
}

CUIConferenceView::~CUIConferenceView() {
  // The worker uses this object's members, so they must not go before it has finished. This wait
  // also covers a view that is deleted without OnDestroy having run.
  PumpMessagesWhile(&m_fetchJob.running);
  m_fetchJob.End();
  if (m_hWnd) DestroyWindow();
}

void CUIConferenceView::SetLabel(int id, const std::string& text) {
  if (text.empty()) return;  // the skin's text stays
  if (CWnd* label = GetSkinControl(id)) label->SetWindowText(text);
}

int CUIConferenceView::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIModalBaseWnd::OnCreate(cs) == -1) return -1;
  m_meetingId = m_row.meetingId;
  // A label reads a single ampersand as a shortcut mark, so "A&B" is passed as "A&&B" to show as
  // typed.
  SetLabel(kSubject, EscapeAmpersands(m_row.subject));
  SetLabel(kBeginTime, m_row.beginTime);
  SetLabel(kOwner, EscapeAmpersands(m_row.ownerName));
  SetLabel(kState, m_row.stateText);
  SetLabel(kSummary, m_row.summary);
  if (CWnd* place = GetSkinControl(kTreePlace)) {
    // The skin control only marks where the tree goes: it is hidden and its rectangle taken over.
    // Child windows are placed in the parent's client coordinates, hence the conversion from
    // screen ones.
    place->ShowWindow(ui::SW_HIDE);
    gdi::RECT r = place->GetWindowRect();
    ScreenToClient(&r);
    m_memberTree.m_baseItemHeight = kRowHeight;
    if (m_memberTree.Create(kMemberTreeStyle, r, m_hWnd, kTreeId)) {
      m_memberTree.SetItemHeight(kRowHeight);
      m_memberTree.SetBkColor(gdi::RGB(255, 255, 255));
      m_memberTree.SetDarkText();
      const std::string skin = LibUIDK::CUIMgr::GetUIResourcePath();
      m_memberTree.SetStandardPictures(skin);
      m_memberTree.SetStateImage(0, skin + "/state_offline.png");
    }
  }
  m_waitBox.Create();
  m_waitBox.SetTitle("正在获取与会人员...");
  m_waitBox.ShowDialog(true);
  // Starting from a timer lets creation return before the fetch begins.
  SetTimer(kFetchTimer, 100);
  return 0;
}

void CUIConferenceView::OnTimer(UINT_PTR id) {
  if (id != kFetchTimer) return CUIModalBaseWnd::OnTimer(id);
  // Windows timers repeat, so this one is stopped first to make it fire once and start a single
  // job.
  KillTimer(kFetchTimer);
  // If the job can't start, FetchMembers never runs to hide the wait box, so it is hidden here.
  if (!m_fetchJob.Begin(&FetchConferenceMembersProc, this)) m_waitBox.ShowDialog(false);
}

unsigned FetchConferenceMembersProc(void* parameter) {
  auto* view = static_cast<CUIConferenceView*>(parameter);
  view->m_fetchJob.running = 1;
  view->FetchMembers();
  view->m_fetchJob.running = 0;
  return 0;
}

void CUIConferenceView::FetchMembers() {
  std::list<meeting::MemberInfo> members;
  // Stays -1 when there is no arrange object, which then counts as a failed query and leaves the
  // tree empty.
  int result = -1;
  const meeting::MID mid(m_meetingId);
  arrange_([&](meeting::MeetingArrange* arrange) {
    if (arrange != nullptr) result = arrange->QueryMemberList(mid, &members, 0, kFetchWaitMs);
  });
  if (result == 0) {
    for (const meeting::MemberInfo& m : members) {
      if (m.permission == meeting::MeetingPermissionNone) continue;
      const std::string id = m.member.ToString();
      ContactInfo contact;
      if (contacts_ != nullptr) contact = contacts_->GetContact(id);
      const std::string name = GetContactDisplayName(contact, "");
      // The account id stands in for a member whose contact has no display name, so no row is
      // blank.
      m_memberTree.InsertMember(nullptr, false, id, name.empty() ? id : name, "",
                                LoadAvatar(contact.avatarPath), contact.presence, "", 5);
    }
    m_memberTree.SortChildren(nullptr);
  }
  // Posted on success and failure alike, or a failed query would leave the wait box up.
  ui::PostToOwnerThread(m_hWnd, [this] { m_waitBox.ShowDialog(false); });
}

void CUIConferenceView::OnDestroy() {
  CUIModalBaseWnd::OnDestroy();
  KillTimer(kFetchTimer);
  PumpMessagesWhile(&m_fetchJob.running);
}

bool CUIConferenceView::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(wParam & 0xFFFF);
  if (id == kOk || id == kClose) {
    EndDialog(1);
    return true;
  }
  return CUIModalBaseWnd::OnCommand(wParam, lParam);
}

LRESULT CUIConferenceView::OnNcHitTest(gdi::POINT screen) {
  const gdi::RECT r = GetWindowRect();
  // Reporting the band as a caption makes Windows drag the window by it. With top at 100, y from
  // 100 to 124 drags and 125 goes to the base class.
  if (screen.y >= r.top && screen.y < r.top + kCaptionHeight && screen.x >= r.left &&
      screen.x < r.right)
    return mfc::HTCAPTION;
  return CUIModalBaseWnd::OnNcHitTest(screen);
}

LRESULT CUIConferenceView::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == ui::WM_GETMINMAXINFO && lParam != 0) {
    auto* info = reinterpret_cast<ui::MINMAXINFO*>(lParam);
    info->ptMaxSize = gdi::POINT{950, 750};
  }
  return CUIModalBaseWnd::WindowProc(msg, wParam, lParam);
}

bool CUIConferenceView::PreTranslateMessage(MSG* msg) {
  // Caught before dispatch, so Escape closes the view whichever child has the focus, with the same
  // result as the OK and close buttons.
  if (msg->message == ui::WM_KEYDOWN && msg->wParam == ui::VK_ESCAPE) {
    EndDialog(1);
    return true;
  }
  return CUIModalBaseWnd::PreTranslateMessage(msg);
}

// ---- CUIConfFailedMsgBox

CUIConfFailedMsgBox::CUIConfFailedMsgBox(std::string text, HWND parent)
    : CUIWnd(parent), m_text(std::move(text)) {}

int CUIConfFailedMsgBox::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) == -1) return -1;
  if (CWnd* retry = GetSkinControl(kRetry)) retry->SetWindowText("重 试");
  if (CWnd* cancel = GetSkinControl(kCancel)) cancel->SetWindowText("取 消");
  if (auto* label = GetSkinControl<LibUIDK::CSkinStatic>(kText)) {
    label->SetTextAlignHor(LibUIDK::TAH_CENTER, LibUIDK::TAH_CENTER);
    label->SetWindowText(EscapeAmpersands(m_text));
  }
  CenterWindow();
  return 0;
}

bool CUIConfFailedMsgBox::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(wParam & 0xFFFF);
  if (id == kRetry || id == kCancel) {
    // The caller tells the choice by the dialog result: 1 is retry, 2 is cancel.
    EndDialog(id == kRetry ? 1 : 2);
    return true;
  }
  return CUIWnd::OnCommand(wParam, lParam);
}
