// The participants view of an arranged meeting (CUIConferenceView) and the
// failure box of a start or join (CUIConfFailedMsgBox), both modal windows
// of the meetings tab.
//
// The view shows the meeting's row texts and loads its member list from the
// meeting service on a worker into a member tree ("正在获取与会人员..."
// meanwhile); members without permission are not listed. A failed fetch
// leaves the tree empty and says nothing.
//
//   ConferenceViewRow row{42, "周会", "2026-06-01 09:00", "Alice", "进行中", ""};
//   CUIConferenceView view(row, parent, contacts);
//   view.DoModal();
//
// Threads: UI thread; the member fetch runs on its own worker, which fills
// the tree (whose items are guarded by the tree's own lock).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "chat/MemberTree.h"
#include "meeting/Meeting.h"
#include "shell/CoolingThread.h"
#include "widgets/ModalBaseWnd.h"
#include "widgets/TreatMentDlg.h"

class CContactMgr;

// The texts of a meeting list row that the view shows.
struct ConferenceViewRow {
  int64_t meetingId = -1;
  std::string subject;
  std::string beginTime;
  std::string ownerName;
  std::string stateText;
  std::string summary;
};

class CUIConferenceView : public CUIModalBaseWnd {
 public:
  enum : int {
    kSubject = 1082,
    kBeginTime = 1196,
    kOwner = 1329,
    kState = 1322,
    kSummary = 1324,
    kTreePlace = 1331,
    kTreeId = 1111,
    kOk = 1172,
    kClose = 1016,
  };
  static constexpr UINT_PTR kFetchTimer = 1;
  static constexpr int kFetchWaitMs = 5000;
  using ArrangeUse = std::function<void(const std::function<void(meeting::MeetingArrange*)>&)>;

  // arrange empty: the IM library's root object.
  CUIConferenceView(ConferenceViewRow row, HWND parent, CContactMgr* contacts,
                    ArrangeUse arrange = {});
  ~CUIConferenceView() override;
  UINT WindowID() override { return 1328; }

  CMemberTree& MemberTree() { return m_memberTree; }
  bool FetchRunning() const { return m_fetchJob.running.load() != 0; }
  CTreatMentDlg& WaitBox() { return m_waitBox; }

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnDestroy() override;
  void OnTimer(UINT_PTR id) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT OnNcHitTest(gdi::POINT screen) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  bool PreTranslateMessage(MSG* msg) override;

 private:
  friend unsigned FetchConferenceMembersProc(void* view);
  void FetchMembers();
  void SetLabel(int id, const std::string& text);

  ConferenceViewRow m_row;
  int64_t m_meetingId = -1;
  CContactMgr* contacts_;
  ArrangeUse arrange_;
  CMemberTree m_memberTree;
  CTreatMentDlg m_waitBox;
  CoolingThread m_fetchJob;  // last: its worker uses the members above
};

unsigned FetchConferenceMembersProc(void* view);

// Why a start or join failed, with "重 试" (result 1) and "取 消" (2).
class CUIConfFailedMsgBox : public LibUIDK::CUIWnd {
 public:
  enum : int { kText = 1166, kRetry = 1167, kCancel = 1169 };
  CUIConfFailedMsgBox(std::string text, HWND parent);
  UINT WindowID() override { return 1175; }

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  std::string m_text;
};
