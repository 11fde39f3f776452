// CUIMinConferenceListPane: the meetings tab of the own-user panel. It shows
// the user's meetings four to a page (subject and begin time) with the
// pager, offers the commands on a meeting from its context menu, and runs
// their server work on its workers. Everything that is not drawing (the
// records, the rows, the IM events and their worker) is its
// MeetingTabModel.
//
// Threads: the window and its commands belong to the UI thread. The model's
// workers and the IM threads reach it only through kMsgRowsChanged, posted
// whenever the rows changed. The pane's own jobs (refresh, delete, end,
// quit) run on worker threads and are joined when the window goes.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "meetinglist/MeetingEntryJob.h"
#include "meetinglist/MeetingForm.h"
#include "meetinglist/MeetingMenus.h"
#include "meetinglist/MeetingTabModel.h"
#include "skin/UIWnd.h"
#include "widgets/QvListCtrl.h"
#include "widgets/TreatMentDlg.h"

struct MeetingTabServices {
  meetinglist::MeetingTabModel::Services model;
  // An OK/Cancel question (true: OK) and a plain notice; message boxes by
  // default.
  std::function<bool(const std::string& text)> confirm;
  std::function<void(const std::string& text)> tell;
  // Seconds since 1970 (the refresh command's guard).
  std::function<int64_t()> now;
  // Refresh the list from the service as soon as the window exists.
  bool refreshOnCreate = true;

  // Entering a meeting. The meeting window's side of it (made on first use
  // by the UI thread; null: none).
  std::function<meetinglist::MeetingWindowSeam*()> meetingWindow;
  // What runs besides: 0 nothing, 1 a meeting, 2 a voice or video call.
  std::function<int()> activity;
  // Brings the main window up (restored when minimised) and to the front:
  // entering starts there, so that its boxes (the password, a failure)
  // open over a main window the user sees.
  std::function<void()> bringToFront;
  // The password of a protected meeting; empty when the user cancelled.
  std::function<std::string()> askPassword;
  // A start or join failed with this text: true to try again.
  std::function<bool(const std::string& text)> failed;
  // Runs the create and modify dialog modally for the record; its result
  // (1: the service took it).
  std::function<int(const ConferenceInfo& info)> runMeetingDialog;
  // Runs the large list modally (its result); the dialog by default.
  std::function<int(class CUIMaxConferenceListDlg& dialog)> runListDialog;
  // Shows the participants view of a listed meeting modally (its row's
  // texts, copied under the list lock). Empty: the command does nothing.
  std::function<void(const ConferenceListRow& row)> viewMeeting;
  // Joined: the meeting window takes the meeting over.
  std::function<void(int64_t mid, const std::string& ownerId, const std::string& subject)> opened;
  // The information window of a row the pointer rests on (the list's
  // tooltip hosts it; null: no tooltip) and how it takes a row's texts
  // (its fields joined by "#@").
  CWnd* rowInfo = nullptr;
  std::function<void(const std::string& fields)> showRowInfo;
};

class IMainFrame;

// How the meetings tab reaches the meeting window of a login: the library
// that builds the window registers a source once, before the first login.
// The source runs on the UI thread, makes the window on first use and gives
// its seam (null when it cannot). Without a source entering a meeting ends
// with "初始化会议窗口失败.".
using MeetingWindowSource = std::function<meetinglist::MeetingWindowSeam*(IMainFrame& frame)>;
void RegisterMeetingWindowSource(MeetingWindowSource source);
meetinglist::MeetingWindowSeam* MeetingWindowFor(IMainFrame& frame);
// The meeting window tells the tab of its login that its meeting is over:
// no current meeting, no meeting group, the main window out of the meeting
// state. UI thread.
void NotifyMeetingWindowClosed(IMainFrame& frame);
// The meetings tab of a login and the running meeting's group in its
// contacts tree, for the meeting window (null while there is none). UI
// thread.
namespace meetinglist {
class MeetingTreeGroup;
}
class CUIMinConferenceListPane;
struct MeetingTabParts {
  CUIMinConferenceListPane* tab = nullptr;
  meetinglist::MeetingTreeGroup* group = nullptr;
};
MeetingTabParts MeetingTabPartsFor(IMainFrame& frame);

class CUIMinConferenceListPane : public LibUIDK::CUIWnd {
 public:
  enum : int {
    kList = 1099,
    kPrevPage = 1197,
    kShowAll = 1198,
    kNextPage = 1199,
    kFirstPage = 1200,
    kLastPage = 1201,
    kPageButton1 = 1202,
    kPageLabel = 1164,
  };
  static constexpr UINT kMsgRowsChanged = ui::WM_USER + 1822;
  // The members of a meeting to modify arrived (lParam: a heap
  // ConferenceInfo the pane frees, 0 when they could not be fetched).
  static constexpr UINT kMsgModifyReady = ui::WM_USER + 1823;
  static constexpr int kMemberFetchMs = 5000;
  // The service refused a deletion.
  static constexpr UINT kMsgDeleteFailed = ui::WM_USER + 1824;
  // The join job ended (lParam: a heap EntryOutcome the pane frees).
  static constexpr UINT kMsgEntryDone = ui::WM_USER + 1821;
  // The administrator put the user out of the current meeting.
  static constexpr UINT kMsgPutOut = ui::WM_USER + 1825;
  // A job under the wait pop-up ended (wParam its JobKind, lParam 1 when
  // the service did it).
  static constexpr UINT kMsgJobDone = ui::WM_USER + 1826;
  enum JobKind : WPARAM { kDeleteJob = 1, kDeleteAllJob = 2, kStopJob = 3, kQuitJob = 4 };
  static constexpr int kStatusRefreshMs = 20000;
  // The pointer resting on a row this long shows its information.
  static constexpr int kHoverRestMs = 500;
  static constexpr int kRowHeight = 26;

  CUIMinConferenceListPane(HWND owner, MeetingTabServices services);
  ~CUIMinConferenceListPane() override;
  UINT WindowID() override { return 1195; }

  // A visible child of the owner over `rect`.
  bool CreatePane(const gdi::RECT& rect);

  meetinglist::MeetingTabModel& Model() { return *model_; }
  MeetingTabServices& Services() { return services_; }
  CUIQvListCtrl& List() { return list_; }
  int64_t SelectedMeeting() const { return selectedMid_; }

  // The context menu of a right click on the row of `mid` (null: empty
  // space); it also selects that meeting.
  std::vector<meetinglist::MenuEntry> ListMenu(const int64_t* mid);
  // Runs a menu or button command; true when it went ahead (a question
  // answered OK, its job started).
  bool RunCommand(int id);
  // The same for the meeting `mid` (the large list's commands).
  bool RunCommandOn(int id, int64_t mid);
  // The large list (button 1198); what it chose to enter is entered.
  void ShowAllMeetings();
  const std::string& OwnAccount() const { return services_.model.ownId; }
  // A plain notice (a message box unless replaced).
  void Tell(const std::string& text);
  // The participants view of the selected meeting (1267); of the current
  // meeting when mid is given.
  void ShowConferenceView();
  void ShowConferenceViewOf(int64_t mid);
  // Enters a meeting: the password of a protected one, the refusals while
  // a call or another meeting runs, then the start and join job. UI thread.
  void JoinConference(int64_t mid);
  // Waits until the pane's jobs have ended (pumping this thread's messages).
  void WaitForJobs();
  // Reads the list from the service again on the pane's refresh job. UI thread.
  void RefreshListLater();
  // The wait pop-up over the pane while its jobs run (null before the
  // window exists).
  CTreatMentDlg* WaitBox() { return waitBox_.m_hWnd ? &waitBox_ : nullptr; }

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnDestroy() override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  // A worker of the pane: one job at a time.
  struct Job {
    std::thread thread;
    std::atomic<bool> busy{false};
  };
  bool StartJob(Job& job, std::function<void()> body);
  void JoinJob(Job& job);
  void SyncRows();
  void UpdatePager();
  void ShowPage(int page);
  void ShowMenuAtCursor(const int64_t* mid);
  bool Confirm(const std::string& text);
  // The subject of the selected meeting while its row is listed.
  std::optional<std::string> SelectedSubject();
  void BeginJoin(int64_t mid, const std::string& password);
  void OnEntryDone(std::unique_ptr<meetinglist::EntryOutcome> outcome);

  HWND owner_;
  MeetingTabServices services_;
  std::unique_ptr<meetinglist::MeetingTabModel> model_;
  CUIQvListCtrl list_;
  int64_t selectedMid_ = -1;
  void OnModifyReady(std::unique_ptr<ConferenceInfo> info);

  void OnPutOut();
  void OnJobDone(WPARAM kind, bool done);
  void ShowWait(const std::string& title);
  void HideWait();
  CTreatMentDlg waitBox_{"quorvane.gif", this, false};

  Job refreshJob_, deleteJob_, stopJob_, quitJob_, joinJob_, modifyJob_, statusJob_;
  bool listDialogOpen_ = false;
  // The meeting being started or joined (kept for a retry), -1 none.
  std::atomic<int64_t> pendingMid_{-1};
  std::string pendingOwner_, pendingSubject_;
};
