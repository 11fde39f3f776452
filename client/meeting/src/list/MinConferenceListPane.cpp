/*
 * Runs the small meeting list: a skinned child window that shows the model's rows by page and runs
 * commands on the selected meeting, joining included. The model holds the rows; its callbacks and
 * the pane's jobs post messages, and WindowProc turns these into updates and message boxes on the
 * window's thread. Service work goes through StartJob into a slot for its kind, so a second
 * request is refused while the first still runs. selectedMid_ carries the clicked meeting to the
 * later command, with -1 for none. At the end the model is stopped first and the jobs are joined
 * after it.
 */
#include "meetinglist/MinConferenceListPane.h"

#include <ctime>
#include <mutex>

#include "meetinglist/MaxConferenceListDlg.h"
#include "mfc/Menu.h"
#include "mfc/WinThread.h"
#include "os/CodePage.h"
#include "ui/Message.h"
#include "widgets/MenuEx.h"

using meetinglist::MeetingRowList;

namespace {

// The lock guards the source, which may be registered on one thread and read on another.
struct WindowSourceSlot {
  std::mutex lock;
  MeetingWindowSource source;
};

// A static inside the function is built on the first call, so a registration during static
// start-up already finds it constructed.
WindowSourceSlot& WindowSource() {
  static WindowSourceSlot slot;
  return slot;
}

}  // namespace

// Replaces the earlier source; an empty one makes MeetingWindowFor return null.
void RegisterMeetingWindowSource(MeetingWindowSource source) {
  std::lock_guard<std::mutex> hold(WindowSource().lock);
  WindowSource().source = std::move(source);
}

// Copies the source under the lock and calls it after the lock is released. The mutex is not
// recursive, so a source that registers another one while being called would otherwise deadlock.
meetinglist::MeetingWindowSeam* MeetingWindowFor(IMainFrame& frame) {
  MeetingWindowSource source;
  {
    std::lock_guard<std::mutex> hold(WindowSource().lock);
    source = WindowSource().source;
  }
  return source ? source(frame) : nullptr;
}

// Wraps the caller's model callbacks so that the pane hears of changes as well. The body reads
// services_, since the parameter has been moved from; services_.model keeps the unwrapped
// callbacks, and the model gets the changed copy.
CUIMinConferenceListPane::CUIMinConferenceListPane(HWND owner, MeetingTabServices services)
    : CUIWnd(owner), owner_(owner), services_(std::move(services)), list_(this) {
  meetinglist::MeetingTabModel::Services model = services_.model;
  // Copied before model.changed is overwritten, so the caller's own callback still runs after the
  // pane's post.
  const auto changed = model.changed;
  // Row changes come from the model's workers: the window takes them up on
  // its own thread.
  model.changed = [this, changed] {
    // Without a window there is nothing to post to. The message carries no data: SyncRows reads
    // the rows afresh, so several posts in a row do no harm.
    if (m_hWnd != nullptr) PostMessage(kMsgRowsChanged);
    if (changed) changed();
  };
  // The user put out of the current meeting: the window leaves it on the
  // window's thread.
  const auto putOut = model.putOut;
  model.putOut = [this, putOut] {
    if (m_hWnd != nullptr) PostMessage(kMsgPutOut);
    if (putOut) putOut();
  };
  model_ = std::make_unique<meetinglist::MeetingTabModel>(model);
  list_.textIndent = 4;
  list_.rowsPerPage = meetinglist::MeetingTabModel::kRowsPerPage;
  list_.rowHeight = kRowHeight;
  list_.shortTimeColumn = true;
}

// The jobs capture this and use model_, so they must end before the members are destroyed. The
// joins block without handling messages; WaitForJobs is the variant that keeps the window alive.
CUIMinConferenceListPane::~CUIMinConferenceListPane() {
  model_->Stop();
  for (Job* job :
       {&refreshJob_, &deleteJob_, &stopJob_, &quitJob_, &joinJob_, &modifyJob_, &statusJob_})
    JoinJob(*job);
}

// OnCreate runs inside this call, and a -1 from there makes the creation fail.
bool CUIMinConferenceListPane::CreatePane(const gdi::RECT& rect) {
  return CreateEx(0, LibUIDK::kUIWndClass, "", ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN,
                  rect, owner_, 0);
}

int CUIMinConferenceListPane::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) == -1) return -1;
  // Used when the skin has no list control. Otherwise the skin's control gives the place,
  // converted from screen to client coordinates, and is hidden because the real list takes over
  // its spot and id.
  gdi::RECT place{0, 0, 233, 104};
  if (CWnd* placeholder = GetSkinControl(kList)) {
    place = placeholder->GetWindowRect();
    ScreenToClient(&place);
    placeholder->ShowWindow(ui::SW_HIDE);
  }
  list_.SetSkinImage("MINLIST_BACK.bmp");
  // Row tooltips exist just where the caller can supply their content.
  if (services_.rowInfo != nullptr) {
    list_.tooltipMode = 1;
    list_.tooltipContent = services_.rowInfo;
    list_.tooltipDelayMs = kHoverRestMs;
    list_.tooltipFill = services_.showRowInfo;
  }
  if (!list_.Create(place, m_hWnd, kList)) return -1;
  list_.AddColumn("会议主题", 140);
  list_.AddColumn("会议时间", 90);
  if (CWnd* label = GetSkinControl(kPageLabel)) label->SetWindowText("1 / 1 页");
  UpdatePager();
  // Started once the list and pager exist, so that a row change has controls to fill.
  if (!model_->Start()) return -1;
  // The result is not needed here: ShowWait and HideWait test for the window and disable the pane
  // instead if there is none.
  waitBox_.Create();
  if (services_.refreshOnCreate) StartJob(refreshJob_, [this] { model_->RefreshList(); });
  return 0;
}

// Stopped while the window is still there, before the base class handles its destruction.
void CUIMinConferenceListPane::OnDestroy() {
  model_->Stop();
  CUIWnd::OnDestroy();
}

// Waits for the jobs in turn while handling messages, so that posted results and calls sent to the
// window's thread are still served. The 10 ms wait keeps the loop from spinning; the join comes
// after busy is cleared and is then short.
void CUIMinConferenceListPane::WaitForJobs() {
  for (Job* job :
       {&refreshJob_, &deleteJob_, &stopJob_, &quitJob_, &joinJob_, &modifyJob_, &statusJob_}) {
    while (job->busy.load()) {
      ui::MSG m;
      while (ui::PeekMessage(&m)) {
        ui::TranslateMessage(&m);
        ui::DispatchMessage(&m);
      }
      ui::WaitMessageFor(std::chrono::milliseconds(10));
    }
    if (job->thread.joinable()) job->thread.join();
  }
}

// Runs the body on the slot's own thread. False means the slot is busy or no thread could be
// started; the body then does not run and posts nothing, so callers that showed the wait box must
// hide it themselves.
bool CUIMinConferenceListPane::StartJob(Job& job, std::function<void()> body) {
  // Jobs start on the UI thread only; a finished job's thread ends at once.
  if (job.busy.load()) return false;
  // Assigning to a std::thread that is still joinable ends the program, so the finished one is
  // joined first.
  if (job.thread.joinable()) job.thread.join();
  // Set before the thread exists: a quick body could otherwise clear the flag first and leave the
  // slot marked busy for good.
  job.busy.store(true);
  try {
    job.thread = std::thread([&job, body = std::move(body)] {
      body();
      job.busy.store(false);
    });
  } catch (const std::system_error&) {
    // The body that would clear the flag never ran.
    job.busy.store(false);
    return false;
  }
  return true;
}

void CUIMinConferenceListPane::JoinJob(Job& job) {
  if (job.thread.joinable()) job.thread.join();
}

// Takes up what the workers and the list report. Pointers in the parameters are heap objects whose
// ownership passes with the message, so they go into a unique_ptr at once and are freed on all
// paths.
LRESULT CUIMinConferenceListPane::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kMsgRowsChanged) {
    SyncRows();
    return 0;
  }
  if (msg == kMsgEntryDone) {
    OnEntryDone(std::unique_ptr<meetinglist::EntryOutcome>(
        reinterpret_cast<meetinglist::EntryOutcome*>(lParam)));
    return 0;
  }
  if (msg == kMsgPutOut) {
    OnPutOut();
    return 0;
  }
  if (msg == kMsgDeleteFailed) {
    Tell("删除会议失败.");
    return 0;
  }
  if (msg == kMsgJobDone) {
    OnJobDone(wParam, lParam != 0);
    return 0;
  }
  if (msg == kMsgModifyReady) {
    OnModifyReady(std::unique_ptr<ConferenceInfo>(reinterpret_cast<ConferenceInfo*>(lParam)));
    return 0;
  }
  if (msg == WM_QV_LIST_RCLICK) {
    // A null key reaches ListMenu as "no row" and clears the selection.
    std::unique_ptr<int64_t> key(reinterpret_cast<int64_t*>(wParam));
    ShowMenuAtCursor(key.get());
    return 0;
  }
  if (msg == WM_QV_LIST_DBLCLICK) {
    std::unique_ptr<int64_t> key(reinterpret_cast<int64_t*>(wParam));
    if (key) {
      selectedMid_ = *key;
      JoinConference(*key);
    }
    return 0;
  }
  return CUIWnd::WindowProc(msg, wParam, lParam);
}

// Rebuilds the whole list from the model. The page number is read in the same WithRows call as the
// rows, so that the two belong together.
void CUIMinConferenceListPane::SyncRows() {
  list_.RemoveAll();
  const int page = model_->WithRows([this](MeetingRowList& rows) {
    for (const ConferenceListRow& row : rows.Rows()) {
      auto* record = new CUIQvListRecord;
      record->fieldCount = static_cast<int>(row.texts.size());
      for (std::size_t i = 0; i < row.texts.size(); ++i) record->fields[i] = row.texts[i];
      // The meeting id is the key that click messages hand back, which is how a click finds its
      // row in the model.
      record->key = row.mid;
      list_.Records()->push_back(record);
    }
    return rows.CurrentPage();
  });
  list_.ShowPage(page, true);
  UpdatePager();
}

// Brings label and buttons in line with the model's page. The captions are more than decoration:
// RunCommand reads the page number back from them. A control the skin lacks is skipped.
void CUIMinConferenceListPane::UpdatePager() {
  const meetinglist::PagerView view = model_->Pager(false);
  if (CWnd* label = GetSkinControl(kPageLabel)) label->SetWindowText(view.label);
  for (int i = 0; i < 5; ++i) {
    // Relies on the five number buttons having consecutive ids from kPageButton1.
    if (CWnd* button = GetSkinControl(kPageButton1 + i)) {
      button->SetWindowText(view.captions[i]);
      button->EnableWindow(view.numberEnabled[i]);
    }
  }
  const std::pair<int, bool> moves[] = {{kPrevPage, view.previous},
                                        {kNextPage, view.next},
                                        {kFirstPage, view.first},
                                        {kLastPage, view.last}};
  for (const auto& [id, enabled] : moves) {
    if (CWnd* button = GetSkinControl(id)) button->EnableWindow(enabled);
  }
}

// The page is kept in the model; SyncRows reads it back, so the list shows the page the model
// settled on.
void CUIMinConferenceListPane::ShowPage(int page) {
  model_->WithRows([page](MeetingRowList& rows) { rows.ShowPage(page); });
  SyncRows();
}

// Builds the menu and moves the selection along with it. Null clears the selection, a row with a
// record becomes the selection, and a row without one leaves the earlier selection in place.
std::vector<meetinglist::MenuEntry> CUIMinConferenceListPane::ListMenu(const int64_t* mid) {
  if (mid == nullptr) selectedMid_ = -1;
  return model_->WithRows([&](MeetingRowList& rows) {
    const ConferenceListRow* row = mid != nullptr ? rows.Find(*mid) : nullptr;
    if (row != nullptr && row->record) selectedMid_ = row->mid;
    return meetinglist::TabListMenu(row, services_.model.ownId, model_->CurrentMeeting());
  });
}

void CUIMinConferenceListPane::ShowMenuAtCursor(const int64_t* mid) {
  const std::vector<meetinglist::MenuEntry> entries = ListMenu(mid);
  CMenuEx menu;
  menu.Attach(mfc::CreatePopupMenu());
  const std::string folder = LibUIDK::CUIMgr::GetUIResourcePath();
  for (const meetinglist::MenuEntry& entry : entries) {
    // Id 0 marks a separator, so no command may use it.
    if (entry.id == 0) {
      menu.AppendMenu(mfc::MF_SEPARATOR, 0, "");
      continue;
    }
    const UINT flags = entry.enabled ? 0u : static_cast<UINT>(mfc::MF_GRAYED);
    if (entry.icon.empty()) {
      menu.AppendOwnerDrawItem(menu.m_hMenu, flags, entry.id, entry.text, nullptr, -1);
    } else {
      menu.AppendImageItem(menu.m_hMenu, flags, entry.id, entry.text, folder + entry.icon, -1);
    }
  }
  gdi::POINT cursor{};
  ui::GetCursorPos(&cursor);
  // With TPM_RETURNCMD the choice is returned instead of sent as a command message, and 0 means
  // the menu was dismissed. The menu is destroyed before the command runs, as that may open a
  // modal box.
  const int chosen = menu.TrackPopup(menu.m_hMenu, mfc::TPM_RETURNCMD, cursor.x, cursor.y, m_hWnd);
  menu.DestroyMenu();
  if (chosen > 0) RunCommand(chosen);
}

// The low word holds the control or menu id. Listed ids count as handled whatever RunCommand
// returns; others go to the base class.
bool CUIMinConferenceListPane::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(ui::LOWORD(wParam));
  switch (id) {
    case kPrevPage:
    case kNextPage:
    case kFirstPage:
    case kLastPage:
    case kPageButton1:
    case kPageButton1 + 1:
    case kPageButton1 + 2:
    case kPageButton1 + 3:
    case kPageButton1 + 4:
    case meetinglist::kCmdEnterMeeting:
    case meetinglist::kCmdEndMeeting:
    case meetinglist::kCmdDeleteMeeting:
    case meetinglist::kCmdRefreshList:
    case meetinglist::kCmdQuitMeeting:
    case meetinglist::kCmdModifyMeeting:
    case meetinglist::kCmdDeleteAll:
    case kShowAll:
    case meetinglist::kCmdLeaveMeeting:
      RunCommand(id);
      return true;
    default:
      return CUIWnd::OnCommand(wParam, lParam);
  }
}

// Carries out a pager or menu command on the window's thread. True means that a delete, end, quit
// or modify job was started; paging, refreshing, joining and viewing return false even when they
// succeed.
bool CUIMinConferenceListPane::RunCommand(int id) {
  const int current = model_->WithRows([](MeetingRowList& rows) { return rows.CurrentPage(); });
  switch (id) {
    case kPrevPage:
      ShowPage(current - 1);
      return false;
    case kNextPage:
      ShowPage(current + 1);
      return false;
    case kFirstPage:
      ShowPage(1);
      return false;
    case kLastPage:
      ShowPage(model_->WithRows([](MeetingRowList& rows) { return rows.PageCount(); }));
      return false;
    case meetinglist::kCmdEnterMeeting:
      if (selectedMid_ != -1) JoinConference(selectedMid_);
      return false;
    case meetinglist::kCmdViewMeeting:
      ShowConferenceView();
      return false;
    case meetinglist::kCmdRefreshList: {
      const int64_t now =
          services_.now ? services_.now() : static_cast<int64_t>(std::time(nullptr));
      // The guard limits refreshes asked for by the user. Refreshes the pane starts itself, such
      // as after a dialog, do not pass through it.
      if (!meetinglist::ProcessRefreshGuard().TryRefresh(now)) {
        Tell("操作太频繁");
        return false;
      }
      StartJob(refreshJob_, [this] { model_->RefreshList(); });
      return false;
    }
    case meetinglist::kCmdDeleteMeeting: {
      // Copied before the question, so the job acts on the meeting named there even if the
      // selection moves while the box is open.
      const int64_t mid = selectedMid_;
      const std::optional<std::string> subject = SelectedSubject();
      if (!subject) return false;
      // The meeting the user is in has to be stopped before it can be deleted.
      if (model_->CurrentMeeting() >= 0 && model_->CurrentMeeting() == mid) {
        Tell("请停止当前会议再删除.");
        return false;
      }
      if (!Confirm("确定删除会议(" + *subject + ")吗？")) return false;
      // A refused deletion is told (the row stays).
      ShowWait("正在删除会议...");
      if (!StartJob(deleteJob_, [this, mid] {
            PostMessage(kMsgJobDone, kDeleteJob, model_->DeleteMeeting(mid) ? 1 : 0);
          })) {
        // No job means no kMsgJobDone, so the wait box must be taken down here.
        HideWait();
        Tell("删除会议失败.");
        return false;
      }
      return true;
    }
    case meetinglist::kCmdEndMeeting: {
      const int64_t mid = selectedMid_;
      const std::optional<std::string> subject = SelectedSubject();
      if (!subject || !Confirm("确定结束会议(" + *subject + ")吗？")) return false;
      // A refusal is told when the answer comes.
      return StartJob(stopJob_, [this, mid] {
        // Stays in force when no manager can be had, so that case is reported as a failure too.
        int result = meeting::MeetingResultNoConnection;
        {
          // The block ends the use of the manager before the result is posted.
          meetinglist::MeetingManagerUse manager(services_.model.root);
          if (manager) result = manager->StopMeeting(meeting::MID(mid), 0);
        }
        PostMessage(kMsgJobDone, kStopJob, result == 0 ? 1 : 0);
      });
    }
    case meetinglist::kCmdQuitMeeting: {
      const int64_t mid = selectedMid_;
      const std::optional<std::string> subject = SelectedSubject();
      if (!subject || !Confirm("您要永久退出会议\"" + *subject + "\"吗？")) return false;
      return StartJob(quitJob_, [this, mid] {
        int result = meeting::MeetingResultNoConnection;
        {
          meetinglist::ArrangeUse arrange(services_.model.root);
          if (arrange)
            result = arrange->QuitMeeting(meeting::MID(mid),
                                          meetinglist::MeetingTabModel::kListTimeoutMs);
        }
        PostMessage(kMsgJobDone, kQuitJob, result == 0 ? 1 : 0);
      });
    }
    case meetinglist::kCmdModifyMeeting: {
      // Filled inside WithRows because the row pointer is not to be kept beyond it.
      auto info = std::make_unique<ConferenceInfo>();
      const bool found = model_->WithRows([&](MeetingRowList& rows) {
        const ConferenceListRow* row = rows.Find(selectedMid_);
        if (row == nullptr || !row->record) return false;
        info->subject = row->texts[0];
        info->beginText = row->texts[1];
        info->summary = row->texts[5];
        info->meetingId = std::to_string(row->mid);
        info->state = row->record->status;
        return true;
      });
      if (!found) return false;
      // The member list is fetched on a worker: the window never waits for
      // the service.
      ShowWait("正在获取与会人员...");
      // Captured by value because std::function needs a copyable callable, which a captured
      // unique_ptr would prevent.
      ConferenceInfo base = *info;
      const bool started = StartJob(modifyJob_, [this, base] {
        auto filled = std::make_unique<ConferenceInfo>(base);
        std::list<meeting::MemberInfo> members;
        int result = meeting::MeetingResultNoConnection;
        {
          meetinglist::ArrangeUse arrange(services_.model.root);
          if (arrange) {
            result = arrange->QueryMemberList(
                meeting::MID(meetinglist::MeetingIdFromText(base.meetingId)), &members, 0,
                kMemberFetchMs);
          }
        }
        // A null pointer in the message tells OnModifyReady that the fetch failed.
        if (result != 0) {
          filled.reset();
        } else {
          for (const meeting::MemberInfo& member : members) {
            // Members without any permission are left out; where no name lookup is given, the id
            // serves as the name.
            if (member.permission == meeting::MeetingPermissionNone) continue;
            const std::string id = member.member.ToString();
            filled->members[id] = services_.model.nameOf ? services_.model.nameOf(id) : id;
          }
        }
        // Cleared before the post, so the slot is free when the window handles the answer.
        // Ownership is released after a successful post; if it fails, the unique_ptr frees the
        // data.
        modifyJob_.busy.store(false);
        if (PostMessage(kMsgModifyReady, 0, reinterpret_cast<LPARAM>(filled.get())))
          filled.release();
      });
      if (!started) HideWait();
      return started;
    }
    // Shares deleteJob_ with the single deletion, so the two cannot overlap.
    case meetinglist::kCmdDeleteAll: {
      if (!Confirm("确定删除全部会议吗？")) return false;
      ShowWait("正在删除全部会议...");
      if (!StartJob(deleteJob_, [this] {
            model_->DeleteOwnMeetings();
            PostMessage(kMsgJobDone, kDeleteAllJob, 1);
          })) {
        HideWait();
        Tell("删除会议失败.");
        return false;
      }
      return true;
    }
    case kShowAll:
      ShowAllMeetings();
      return false;
    default:
      // The page comes from the caption, not from the button's position: if the third button reads
      // "7", its id is kPageButton1 + 2 and page 7 is shown.
      if (id >= kPageButton1 && id < kPageButton1 + 5) {
        if (CWnd* button = GetSkinControl(id)) ShowPage(std::atoi(button->GetWindowText().c_str()));
      }
      return false;
  }
}

// The given meeting stays selected after the command.
bool CUIMinConferenceListPane::RunCommandOn(int id, int64_t mid) {
  selectedMid_ = mid;
  return RunCommand(id);
}

// Runs the full list as a modal dialog working on this pane. Messages are still handled meanwhile,
// so the flag stops a second dialog from opening even where the skin has no button to disable.
void CUIMinConferenceListPane::ShowAllMeetings() {
  if (listDialogOpen_) return;
  listDialogOpen_ = true;
  CWnd* button = GetSkinControl(kShowAll);
  if (button != nullptr) button->EnableWindow(false);
  CUIMaxConferenceListDlg dialog(m_hWnd, *this);
  const int result = services_.runListDialog ? services_.runListDialog(dialog) : dialog.DoModal();
  if (button != nullptr) button->EnableWindow(true);
  listDialogOpen_ = false;
  if (dialog.NeedsRefresh()) StartJob(refreshJob_, [this] { model_->RefreshList(); });
  // Joined after the dialog has closed and the flag is reset; -1 means that no meeting was picked
  // there.
  if (result == 1 && dialog.SelectedMeeting() != -1) JoinConference(dialog.SelectedMeeting());
}

void CUIMinConferenceListPane::ShowConferenceView() { ShowConferenceViewOf(selectedMid_); }

void CUIMinConferenceListPane::ShowConferenceViewOf(int64_t mid) {
  if (mid == -1 || !services_.viewMeeting) return;
  // A copy without the record: the view shows texts only.
  std::optional<ConferenceListRow> copy =
      model_->WithRows([mid](MeetingRowList& rows) -> std::optional<ConferenceListRow> {
        const ConferenceListRow* row = rows.Find(mid);
        if (row == nullptr) return std::nullopt;
        ConferenceListRow shown;
        shown.texts = row->texts;
        shown.mid = row->mid;
        return shown;
      });
  // Called after WithRows has returned, so a view that stays open does not hold on to the rows.
  if (copy) services_.viewMeeting(*copy);
}

// Empty when nothing is selected or the row has since gone from the list; the commands then end
// without a question.
std::optional<std::string> CUIMinConferenceListPane::SelectedSubject() {
  const int64_t mid = selectedMid_;
  return model_->WithRows([mid](MeetingRowList& rows) -> std::optional<std::string> {
    const ConferenceListRow* row = mid != -1 ? rows.Find(mid) : nullptr;
    if (row == nullptr) return std::nullopt;
    return row->texts[0];
  });
}

bool CUIMinConferenceListPane::Confirm(const std::string& text) {
  if (services_.confirm) return services_.confirm(text);
  // AfxMessageBox returns 1 for the OK button.
  return AfxMessageBox(text, mfc::MB_OKCANCEL) == 1;
}

void CUIMinConferenceListPane::Tell(const std::string& text) {
  if (services_.tell) {
    services_.tell(text);
  } else {
    AfxMessageBox(text, mfc::MB_OK);
  }
}

// ---------------------------------------------------------------------------
// Entering a meeting

void CUIMinConferenceListPane::JoinConference(int64_t mid) {
  if (services_.bringToFront) services_.bringToFront();
  // With a meeting running or a join under way, the call does no more than bring the window to the
  // front.
  if (model_->CurrentMeeting() > 0 || joinJob_.busy.load()) return;
  // The listed record: the UI thread never waits for the service.
  const meeting::MeetingInfo info =
      model_->ListData().FindMeeting(mid).value_or(meeting::MeetingInfo());
  std::string password;
  if (info.isProtected) {
    // The service checks the password: the join answers a wrong one.
    password = services_.askPassword ? services_.askPassword() : std::string();
    // Covers a cancelled prompt as well as a missing one: the join is dropped without a message.
    if (password.empty()) return;
  }
  BeginJoin(mid, password);
}

void CUIMinConferenceListPane::BeginJoin(int64_t mid, const std::string& password) {
  // Checked again, since a password prompt may have kept the caller waiting.
  if (model_->CurrentMeeting() > 0) return;
  // 2 stands for a running call and 1 for another meeting; either stops the join. Without the
  // callback neither is assumed.
  const int activity = services_.activity ? services_.activity() : 0;
  if (activity == 2) {
    Tell("请停止当前正在进行的音视频通话.");
    return;
  }
  if (activity == 1) {
    Tell("请停止或离开其他会议.");
    return;
  }
  const meeting::MeetingInfo info =
      model_->ListData().FindMeeting(mid).value_or(meeting::MeetingInfo());
  // Kept for OnEntryDone, which hands owner and subject to the opened callback. The worker gets
  // its own copies and does not touch these fields.
  pendingOwner_ = info.owner.ToString();
  pendingSubject_ = os::Utf16ToUtf8Lossy(info.subject);
  meetinglist::EntryJob job;
  job.mid = mid;
  job.password = password;
  job.starts = meetinglist::StartsMeeting(pendingOwner_, services_.model.ownId, info.status);
  // A plain pointer is enough: the destructor joins the job before model_ goes.
  meetinglist::MeetingTabModel* model = model_.get();
  job.subjectOf = [model](int64_t other) {
    const std::optional<meeting::MeetingInfo> found = model->ListData().FindMeeting(other);
    return found ? os::Utf16ToUtf8Lossy(found->subject) : std::string();
  };
  // The wait pop-up tells which request runs; the job retitles it.
  const HWND pane = m_hWnd;
  CTreatMentDlg* wait = &waitBox_;
  // Called from the worker, so the title change is posted to the pane's thread. The window is
  // tested there, when the change is made, as it may have gone in between.
  job.waitTitle = [pane, wait](const std::string& title) {
    ui::PostToOwnerThread(pane, [wait, title] {
      if (wait->m_hWnd) wait->SetTitle(title);
    });
  };
  // Stored before the job starts, because OnEntryDone reads it to learn which meeting the answer
  // is for.
  pendingMid_.store(mid);
  model_->SetCurrentMeeting(-1);
  ShowWait(job.starts ? "正在启动会议..." : "正在进入会议...");
  meetinglist::MeetingWindowSeam* window =
      services_.meetingWindow ? services_.meetingWindow() : nullptr;
  const std::string owner = pendingOwner_, subject = pendingSubject_;
  const bool started = StartJob(joinJob_, [this, job, window, owner, subject] {
    auto outcome = std::make_unique<meetinglist::EntryOutcome>();
    // A missing window is reported through the outcome, so this failure takes the same way back as
    // the others.
    if (window == nullptr) {
      outcome->failText = "初始化会议窗口失败.";
    } else {
      *outcome = meetinglist::RunMeetingEntry(services_.model.root, *window, job);
    }
    if (outcome->joined) {
      // The model learns of the entry before the window does, so OnEntryDone finds it up to date.
      model_->OnEnteredMeeting(job.mid, owner, subject);
      if (services_.model.notices != nullptr) {
        services_.model.notices->PushNotice(
            {"", meetinglist::NoticeKey(job.mid), meetinglist::kNoticeCloseEnter});
      }
    }
    // Idle before the report: a retry from the failure box starts a new job.
    joinJob_.busy.store(false);
    // If the post fails, the unique_ptr still owns the outcome and frees it; once posted, it
    // belongs to WindowProc.
    if (!PostMessage(kMsgEntryDone, 0, reinterpret_cast<LPARAM>(outcome.get()))) return;
    outcome.release();
  });
  if (!started) {
    pendingMid_.store(-1);
    HideWait();
    Tell("无法启动会议.");
  }
}

// Ends the join on the window's thread: success selects and announces the meeting, failure is told
// or offered for another try.
void CUIMinConferenceListPane::OnEntryDone(std::unique_ptr<meetinglist::EntryOutcome> outcome) {
  HideWait();
  const int64_t mid = pendingMid_.load();
  if (outcome->joined) {
    selectedMid_ = mid;
    if (services_.opened) services_.opened(mid, pendingOwner_, pendingSubject_);
    // The running meeting's status, once, in the background.
    StartJob(statusJob_, [this, mid] {
      meetinglist::MeetingManagerUse manager(services_.model.root);
      if (manager) manager->RefreshStatus(meeting::MID(mid), 0, kStatusRefreshMs);
    });
    return;
  }
  // Compared word for word, and the second text is set in BeginJoin: a change of wording in one
  // place alone would send that failure to the retry below.
  if (outcome->failText == "会议ID错误，无法启动会议." ||
      outcome->failText == "初始化会议窗口失败.") {
    Tell(outcome->failText);
    return;
  }
  // True from the callback asks for another try, which starts over in JoinConference and so asks
  // for a password again if one is needed.
  if (services_.failed && services_.failed(outcome->failText) && mid != -1) JoinConference(mid);
}

void CUIMinConferenceListPane::RefreshListLater() {
  // Has no effect while a refresh is still running, since the slot is then busy.
  StartJob(refreshJob_, [this] { model_->RefreshList(); });
}

void CUIMinConferenceListPane::OnModifyReady(std::unique_ptr<ConferenceInfo> info) {
  HideWait();
  if (info == nullptr) {
    Tell("获取与会人员失败，无法修改会议.\r\n请稍后重试.\r\n");
    return;
  }
  // Result 1 means the dialog was accepted; the list is fetched again to show the change.
  if (services_.runMeetingDialog && services_.runMeetingDialog(*info) == 1) {
    StartJob(refreshJob_, [this] { model_->RefreshList(); });
  }
}

// Blocks input during a job, by the box or else by disabling the pane. HideWait must follow on all
// paths, or the pane stays unusable.
void CUIMinConferenceListPane::ShowWait(const std::string& title) {
  if (!waitBox_.m_hWnd) {
    EnableWindow(false);
    return;
  }
  waitBox_.SetTitle(title);
  waitBox_.ShowDialog(true);
}

void CUIMinConferenceListPane::HideWait() {
  if (waitBox_.m_hWnd)
    waitBox_.ShowDialog(false);
  else
    EnableWindow(true);
}

// Reports a finished job. The two deletions had put up the wait box and so hide it; ending and
// quitting ran without one. Success brings no message.
void CUIMinConferenceListPane::OnJobDone(WPARAM kind, bool done) {
  switch (kind) {
    case kDeleteJob:
      HideWait();
      if (!done) Tell("删除会议失败.");
      break;
    case kDeleteAllJob:
      HideWait();
      break;
    case kStopJob:
      if (!done) Tell("结束会议失败.");
      break;
    case kQuitJob:
      if (!done) Tell("退出会议失败.");
      break;
    default:
      break;
  }
}

void CUIMinConferenceListPane::OnPutOut() {
  if (meetinglist::MeetingWindowSeam* window =
          services_.meetingWindow ? services_.meetingWindow() : nullptr) {
    // Left before the message, because the box waits for the user, who would otherwise remain in
    // the meeting until it is closed.
    window->LeaveMeeting(true);
  }
  Tell("您已被管理员请出会议.");
}
