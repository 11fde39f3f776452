// The meeting window's life around a meeting: its children and its
// registration with the meeting services, taking up a meeting, leaving and
// ending on workers, the local clean-up afterwards, the network-quality
// worker, and removal.
#include <chrono>
#include <thread>

#include "meetingwindow/ConferenceContainerWnd.h"
#include "meetingwindow/NetworkQuality.h"
#include "shell/PumpMessages.h"
#include "ui/Message.h"
#include "ui/Window.h"
#include "widgets/MsgBox.h"

namespace {

// A null handle gives an all-zero rectangle, so callers can use the result without a check of
// their own. The coordinates are screen coordinates.
gdi::RECT WindowRectOf(HWND hwnd) {
  gdi::RECT r{};
  if (hwnd != nullptr) ui::GetWindowRect(hwnd, &r);
  return r;
}

constexpr int kStepMs = 10;  // every wait checks its stop flag this often

// Sleeps ms in kStepMs steps; false when stop was set meanwhile.
bool SleepUnless(const std::atomic<bool>& stop, int ms) {
  // The wait is rounded up to whole steps: 50 ms takes five sleeps of 10 ms, 15 ms takes two. A
  // stop request is therefore noticed after about one step, not after the full wait.
  for (int slept = 0; slept < ms; slept += kStepMs) {
    if (stop.load()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
  }
  return !stop.load();
}

// Blocks the calling thread without handling messages, so it is for worker threads. The window's
// own thread waits with PumpMessagesWhile instead.
void WaitOnWorker(const std::atomic<int32_t>& running) {
  while (running.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
}

}  // namespace

// Builds the children in a fixed order and gives up with -1 as soon as one of the checked ones
// cannot be created. The meeting handlers are added last, so their callbacks find the panes, the
// chat window and the notices already in place. OnDestroy undoes the registrations.
int CUIConferenceContainerWnd::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) == -1) return -1;
  if (services_.frame != nullptr && m_hWnd) services_.frame->AddUserMessageListener(m_hWnd, this);
  m_stallRecorder = UiStallRecorder::ForMeetingWindow(m_hWnd);
  if (!m_videoList->Create(m_hWnd)) return -1;
  if (!m_whiteboardPane->Create(m_hWnd)) return -1;
  if (!m_paneTabs.Create(m_hWnd)) return -1;
  if (!m_chatWnd.Create(m_hWnd)) return -1;
  m_chatWnd.SetKind(ChatTargetMeeting);
  m_chatWnd.ShowWindow(ui::SW_SHOW);
  m_chatWnd.Relayout();
  // Meeting chat carries no voice messages: the send box's record button goes.
  if (ChatInputPart* input = m_chatWnd.Input()) input->ShowRecordButton(false);
  m_disconnectNotice.Create(m_hWnd);
  // The label serves as a placeholder for the title's position. It is hidden and its rectangle
  // kept in client coordinates in m_titleRect, where OnPaint draws the title and OnMouseMove looks
  // for the pointer.
  if (HWND title = GetDlgItem(kTitleLabel)) {
    ui::ShowWindow(title, ui::SW_HIDE);
    m_titleRect = WindowRectOf(title);
    ScreenToClient(&m_titleRect);
  }
  m_infoTooltip.Create(m_hWnd);
  m_waitBox.Create();
  m_layerNotice.Create();
  SetControlButton("正在受控...", false, false);
  ShowChatPane();
  // The lambda is called with a null pointer when there is no arrange service, hence the check
  // inside it.
  services_.withArrange([this](meeting::MeetingArrange* arrange) {
    if (arrange != nullptr) arrange->AddHandler(this);
  });
  WithManager([this](meeting::MeetingManager* m) { m->AddHandler(this); });
  return 0;
}

// Runs the start-up backwards as far as the workers need it: unsent whiteboard data is saved while
// a meeting is still on, then the workers are waited for, and the meeting handlers are removed at
// the end. Both workers hold a plain pointer to this window, so they must be finished before it
// goes away.
void CUIConferenceContainerWnd::OnDestroy() {
  m_stallRecorder.reset();
  if (services_.frame != nullptr && m_hWnd) services_.frame->RemoveUserMessageListener(m_hWnd);
  CUIWnd::OnDestroy();
  if (m_inMeeting) {
    m_whiteboardPane->ShowWaitText("正在保存白板数据...");
    m_whiteboardPane->SaveUnsent();
    m_whiteboardPane->HideWaitText();
  }
  KillTimer(kVisibilityTimer);
  StopSpeedWorkerAndWait();
  // A spokesman request in flight ends within its wait; the window keeps
  // taking its messages meanwhile.
  PumpMessagesWhile(&m_spokesmanJob.running);
  WithManager([this](meeting::MeetingManager* m) { m->RemoveHandler(this); });
  services_.withArrange([this](meeting::MeetingArrange* arrange) {
    if (arrange != nullptr) arrange->RemoveHandler(this);
  });
}

// Sets the stop flag first and then waits for running to drop to 0. Messages are pumped during the
// wait, so handlers of this window can run before the call returns. If no worker runs, the wait
// ends at once.
void CUIConferenceContainerWnd::StopSpeedWorkerAndWait() {
  m_stopSpeedJob = true;
  PumpMessagesWhile(&m_speedJob.running);
}

// ---- taking up a meeting

void CUIConferenceContainerWnd::TakeUpMeeting() {
  KillTimer(kTakeUpTimer);
  if (m_meetingId.empty()) return;
  // Polls every 100 ms whether the video grid can be seen. Since m_videoListVisible is reset to
  // false below, the first tick that finds the grid visible reports it to the meeting manager.
  SetTimer(kVisibilityTimer, 100);
  // Must be cleared before the worker begins. A flag left set by the last StopSpeedWorkerAndWait
  // would end the new worker before its first pass.
  m_stopSpeedJob = false;
  m_speedJob.Begin(&GetNetworkSpeedProc, this);
  m_videoList->ResetSpeaker();
  m_videoList->SetMeetingEnded(false);
  m_inMeeting = true;
  m_videoFloated = false;
  m_videoListVisible = false;
  {
    // The pause flag is written under m_layoutLock here, in CleanUp and in OnSpokesmanRecord; keep
    // to that lock when adding another write.
    os::PlainMutexLock hold(m_layoutLock);
    m_controlPaused = false;
  }
  if (m_paneTabs.m_hWnd) {
    m_paneTabs.SetChatTabChecked(false);
    m_paneTabs.SetWhiteboardTabChecked(true);
    m_paneTabs.HighlightChatTab(false);
  }
  m_whiteboardPane->CheckChat(false);
  m_whiteboardPane->CheckBoard(true);
  m_whiteboardPane->HighlightChat(false);
  m_whiteboardPane->HighlightBoard(false);
  if (m_chatWnd.m_hWnd) {
    m_chatWnd.ClearMessages();
    m_chatWnd.SetKind(ChatTargetMeeting);
    m_chatWnd.SetTarget(m_meetingId);
    m_chatWnd.SetDisplayName(m_subject);
    m_chatWnd.ShowWindow(ui::SW_SHOW);
    m_chatWnd.EnableInput(true);
    m_chatWnd.SetFocus();
  }
  PostRefresh();
  UseChatSessionGuid(true);
  // The board is emptied before it gets the new identity, so strokes of an earlier meeting do not
  // stay under the new id. Its history follows when kBoardSyncTimer fires and calls SyncHistory.
  m_whiteboardPane->Empty();
  m_whiteboardPane->SetIdentity(services_.selfDisplayName ? services_.selfDisplayName() : "",
                                SelfAccount(), m_ownerAccount, m_meetingId, m_subject);
  m_whiteboardPane->SetMeetingRunning(true);
  SetTitleLabel(m_subject);
  ShowWhiteboardPane();
  ShowWindow(ui::SW_SHOW);
  m_whiteboardPane->ShowWaitText("正在读取白板历史记录...");
  SetTimer(kBoardSyncTimer, 100);
  Relayout();
  Invalidate(false);
}

// ---- leaving and ending

unsigned LeaveMeetingProc(void* parameter) {
  auto* window = static_cast<CUIConferenceContainerWnd*>(parameter);
  window->m_leaveJob.running = 1;
  int result = -1;
  const meeting::MID mid(window->m_meetingId);
  window->WithManager([&](meeting::MeetingManager* m) { result = m->LeaveMeeting(mid, u""); });
  if (result == 0) {
    // The speed worker uses the meeting id and the manager too, so it is stopped before the
    // clean-up is set going. A plain wait is enough because this is not the window's thread.
    window->m_stopSpeedJob = true;
    WaitOnWorker(window->m_speedJob.running);
    ui::SetTimer(window->m_hWnd, CUIConferenceContainerWnd::kLeftTimer, 100);
  } else {
    window->OnUIThread([window] {
      window->m_waitBox.ShowDialog(false);
      window->Inform("离开会议失败");
    });
  }
  window->m_leaveJob.running = 0;
  return 0;
}

// Follows the same path as LeaveMeetingProc, but stops the meeting itself and finishes with
// kEndedTimer, which makes OnTimer call CleanUp(false).
unsigned EndMeetingProc(void* parameter) {
  auto* window = static_cast<CUIConferenceContainerWnd*>(parameter);
  window->m_endJob.running = 1;
  int result = -1;
  const meeting::MID mid(window->m_meetingId);
  window->WithManager([&](meeting::MeetingManager* m) { result = m->StopMeeting(mid, 0); });
  if (result == 0) {
    window->m_stopSpeedJob = true;
    WaitOnWorker(window->m_speedJob.running);
    ui::SetTimer(window->m_hWnd, CUIConferenceContainerWnd::kEndedTimer, 100);
  } else {
    window->OnUIThread([window] {
      window->m_waitBox.ShowDialog(false);
      window->Inform("结束会议失败");
    });
  }
  window->m_endJob.running = 0;
  return 0;
}

// Refuses a second leave while one is running. When no new worker starts, nothing later would take
// down the wait box its callers have shown, so it is hidden here.
void CUIConferenceContainerWnd::StartLeaveWorker() {
  if (m_leaveJob.running.load() != 0 || !m_leaveJob.Begin(&LeaveMeetingProc, this)) {
    Inform("离开会议失败.");
    m_waitBox.ShowDialog(false);
  }
}

// With noConfirm the question is skipped, and the same flag is passed on to the whiteboard. If no
// confirm callback is set, the leave goes ahead unasked.
void CUIConferenceContainerWnd::LeaveConference(bool noConfirm) {
  if (!noConfirm && services_.confirm && !services_.confirm("确定离开会议吗？")) return;
  m_whiteboardPane->Leave(noConfirm);
  m_waitBox.SetTitle("正在离开会议...");
  m_waitBox.ShowDialog(true);
  StartLeaveWorker();
}

void CUIConferenceContainerWnd::EndConference() {
  if (services_.confirm && !services_.confirm("确定结束会议吗？")) return;
  m_waitBox.SetTitle("正在结束会议...");
  m_waitBox.ShowDialog(true);
  // The question has been answered by now, so the whiteboard is told to leave without asking
  // again.
  m_whiteboardPane->Leave(true);
  if (m_endJob.running.load() != 0 || !m_endJob.Begin(&EndMeetingProc, this)) {
    Inform("结束会议失败.");
    m_waitBox.ShowDialog(false);
  }
}

// Runs on the window's thread from kLeftTimer or kEndedTimer once the service has accepted the
// request. The triggering timer is killed first, since otherwise it would fire again and repeat
// the whole clean-up.
void CUIConferenceContainerWnd::CleanUp(bool afterLeave) {
  for (UINT_PTR id : {afterLeave ? kLeftTimer : kEndedTimer, kTakeUpTimer, kVisibilityTimer,
                      kChatActiveTimer, kBoardSyncTimer})
    KillTimer(id);
  // The leave and end workers have already waited for the speed worker, so this normally returns
  // at once. It must come before the cells and the meeting id are cleared below.
  StopSpeedWorkerAndWait();
  m_controlled = false;
  SetControlledUI(false);
  SetControlButton("正在受控...", false, false);
  SetSpokesmanText("");
  {
    os::PlainMutexLock hold(m_layoutLock);
    m_controlPaused = false;
  }
  m_inMeeting = false;
  if (afterLeave) m_videoList->ResetForLeave();
  m_disconnectNotice.ShowWindow(ui::SW_HIDE);
  if (services_.fullScreen != nullptr) services_.fullScreen->ExitFullScreen(0);
  m_videoList->DockBack();
  // Left or ended alike: the own camera leaves the user panel, whose
  // meeting list comes back.
  if (services_.ownCameraIdle) services_.ownCameraIdle();
  if (services_.restoreMainWindow) services_.restoreMainWindow();
  if (services_.frame != nullptr) services_.frame->SetMeetingState(false);
  if (services_.onMeetingWindowClosed) services_.onMeetingWindowClosed();
  m_videoList->ClearCells();
  m_meetingId.clear();
  {
    // The copy of the id has its own lock and is cleared separately from m_meetingId; both must be
    // emptied together.
    os::PlainMutexLock hold(m_meetingIdLock);
    m_meetingIdCopy.clear();
  }
  m_waitBox.ShowDialog(false);
  m_whiteboardPane->HideWaitText();
  Invalidate(false);
}

// ---- the network-quality worker

unsigned GetNetworkSpeedProc(void* parameter) {
  if (parameter == nullptr) return 0;
  auto* window = static_cast<CUIConferenceContainerWnd*>(parameter);
  window->m_speedJob.running = 1;
  SetThreadNameForDebugger("GetNetworkSpeedProc");
  const std::atomic<bool>& stop = window->m_stopSpeedJob;
  // The id is taken once at the start, so the whole run stays with one meeting even if the
  // window's id changes.
  const std::string meetingId = window->CurrentMeetingId();
  const meeting::MID mid(meetingId);
  const MeetingWindowServices& services = window->services_;
  // One worker runs per meeting: its meter, levels and speaker scores start
  // afresh, so nothing of an earlier meeting mixes into this one's.
  NetworkQualityAverage quality;
  std::map<im::UID, int> lastAudioLevels;
  ActiveSpeakerTracker speakers;
  while (!stop.load()) {
    bool havePass = false;
    window->WithManager([&](meeting::MeetingManager* m) {
      havePass = true;
      // Add yields a level only when it has one to give; otherwise the signal display keeps its
      // last value.
      if (auto level = quality.Add(m->GetNetworkQuality(mid))) {
        if (services.setOwnSignal) services.setOwnSignal(*level);
        // The own-signal callback gets the raw level, the video list a value from 0 to 4: 7
        // becomes 4 and -1 becomes 0. The list is touched only when the value differs from what it
        // shows.
        const int clamped = std::clamp(*level, 0, 4);
        if (clamped != window->m_videoList->SignalLevel())
          window->m_videoList->SetSignalLevel(clamped);
      }
      // Splits the pass in two: 50 ms between quality and audio, and 50 ms after it, about 100 ms
      // in all. The return leaves just the lambda; the loop then checks the stop flag itself.
      if (!SleepUnless(stop, 50) || meetingId.empty()) return;
      std::map<im::UID, int> levels;
      if (m->GetMembersAudioLevel(mid, &levels) != 0) return;
      AudioLevelPass pass;
      pass.self = window->SelfAccount();
      // Without the callback the microphone counts as on.
      pass.microphoneOff = services.ownMicrophoneOff && services.ownMicrophoneOff();
      for (const auto& [account, same] : window->VideoMembers()) pass.videoMembers.insert(account);
      pass.setTreeLevel = services.setMemberAudioLevel;
      ApplyAudioLevels(levels, pass, &lastAudioLevels, &speakers);
      const std::string speaker = speakers.CurrentSpeaker();
      // With no current speaker the earlier mark stays where it is.
      if (!speaker.empty()) window->m_videoList->MarkSpeaker(speaker);
    });
    // Without a manager the pass still keeps its pace.
    if (!SleepUnless(stop, havePass ? 50 : 100)) break;
  }
  window->m_speedJob.running = 0;
  return 0;
}
