/*
 * Joins the meeting window to the video grid in both directions. The window's calls go straight to
 * the grid, while the grid's own questions and drawing calls come back to the pane, which answers
 * from the window's services and meeting manager. Create() finds the meeting window, and running_
 * follows the start and end of the meeting; together with the meeting id they decide whether the
 * grid may touch the meeting. Calls from other threads are posted to the grid's thread. The
 * full-screen adapter at the end turns the frame's events into the window's callback.
 */
#include "meetingvideo/MeetingGridPane.h"

#include <charconv>
#include <utility>

#include "im/Types.h"
#include "media/Engine.h"
#include "meetingui/video/VideoGridLayout.h"
#include "meetingui/video/VideoText.h"
#include "meetingwindow/ConferenceContainerWnd.h"
#include "meetingwindow/MeetingMemberName.h"
#include "mfc/WinThread.h"
#include "skin/SkinFile.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace {

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Text that doesn't start with a number, empty text and an overflowing number leave 0, which
// MeetingRunning() takes as no meeting. "123abc" gives 123.
int64_t MeetingNumber(const std::string& text) {
  int64_t id = 0;
  std::from_chars(text.data(), text.data() + text.size(), id);
  return id;
}

}  // namespace

// The pane serves as both of the grid's sides. floatFrame_ is declared after grid_, so it isn't
// constructed yet while the grid's constructor runs.
MeetingGridPane::MeetingGridPane() : grid_(this, this) {}

MeetingGridPane::~MeetingGridPane() {
  // The grid goes back to its parent before the frame goes (the meeting
  // window, going itself, is not told).
  meetingWindow_ = nullptr;
  // Has to happen here: members are destroyed in reverse order, so the frame would otherwise go
  // while it still hosts the grid.
  DockBack();
}

bool MeetingGridPane::Create(HWND parent) {
  // A parent of another class gives null. The grid is still created, but then it can't float, has
  // no members and WithMeeting() returns -1.
  meetingWindow_ = dynamic_cast<CUIConferenceContainerWnd*>(CWnd::FromHandle(parent));
  return grid_.Create(parent);
}

int MeetingGridPane::HeightFor(int h, int w) const { return videogrid::StripHeightFor(h, w); }

void MeetingGridPane::SetFullScreenLayout(bool on) { grid_.SetBigMode(on); }

void MeetingGridPane::ApplyLayout(meeting::VideoLayoutType layout, const std::list<int>& order) {
  grid_.ApplyVideoLayout(layout, order);
}

void MeetingGridPane::ExchangeVideos(int first, int second) { grid_.SwapCells(first, second); }

void MeetingGridPane::ShowMemberVideo(int position, const std::string& account) {
  grid_.AssignVideo(position, account);
}

void MeetingGridPane::ApplyVideoCommand(const std::string& account, const std::string& word) {
  // The whole word is handed on, because its tail carries the value. Words that match no branch
  // are ignored.
  if (StartsWith(word, "cmd_video_orientation_"))
    grid_.SetOrientationWord(account, word);
  else if (StartsWith(word, "cmd_video_rotate_angle_"))
    grid_.SetRotationWord(account, word);
  else if (word == "cmd_video_inactive" || word == "cmd_video_active")
    grid_.SetActivityWord(account, word);
}

void MeetingGridPane::SetMeetingEnded(bool ended) {
  // Set before the grid is told, so that a MeetingRunning() call from inside its handler already
  // gets the new answer.
  running_ = !ended;
  if (ended)
    grid_.OnMeetingEnded();
  else
    grid_.OnMeetingStarted();
}

void MeetingGridPane::ResetForLeave() {
  // Cleared first, so MeetingRunning() is false while the grid empties its cells.
  running_ = false;
  grid_.ClearNames();
  grid_.OnMeetingEnded();
}

void MeetingGridPane::ClearCells() { grid_.ClearNames(); }

void MeetingGridPane::ResetSpeaker() { grid_.ClearSpotlight(); }

template <typename Work>
void MeetingGridPane::OnGridThread(Work work) {
  const HWND window = grid_.m_hWnd;
  if (!window) return;
  // Only the handle and a copy of the work travel to the other thread. The grid is looked up again
  // there, so work that arrives after the window has gone is dropped. The work must own its data,
  // as the caller may have returned by then.
  ui::PostToOwnerThread(window, [window, work] {
    if (auto* grid = dynamic_cast<CUIVideoList*>(CWnd::FromHandle(window))) work(*grid);
  });
}

std::map<int, meeting::VideoRegion> MeetingGridPane::CellRegions() {
  std::map<int, meeting::VideoRegion> cells;
  gdi::RECT client{};
  if (grid_.m_hWnd != nullptr) ui::GetClientRect(grid_.m_hWnd, &client);
  const float width = static_cast<float>(client.right - client.left);
  const float height = static_cast<float>(client.bottom - client.top);
  for (int cell = 1; cell <= 4; ++cell) {
    const gdi::RECT rect = grid_.CellRect(cell);
    meeting::VideoRegion region;
    region.flag = 1;
    // Without a window or with an empty client area the division is skipped, and the cell is still
    // listed with its default edges. In a client area 1920 wide, a cell from 960 to 1920 gets left
    // 0.5 and right 1.0.
    if (width > 0 && height > 0) {
      region.left = static_cast<float>(rect.left) / width;
      region.top = static_cast<float>(rect.top) / height;
      region.right = static_cast<float>(rect.right) / width;
      region.bottom = static_cast<float>(rect.bottom) / height;
    }
    cells[cell] = region;
  }
  return cells;
}

void MeetingGridPane::MarkSpeaker(const std::string& account) {
  OnGridThread([account](CUIVideoList& grid) { grid.SetActiveSpeaker(account); });
}

void MeetingGridPane::EnableToolButtons(bool enable) { grid_.EnableLayoutButtons(enable); }

void MeetingGridPane::SetCameraButton(bool enabled, bool checked) {
  // The check comes first because setting it also enables the button; in the other order a
  // disabled camera button would end up enabled.
  grid_.Toolbar().SetCameraButton(checked);
  grid_.Toolbar().EnableButton(CUIVideoListTool::kCamera, enabled);
}

void MeetingGridPane::SetMicrophoneButton(bool enabled, bool checked) {
  // Same order as for the camera, for the same reason.
  grid_.Toolbar().SetMicButton(checked);
  grid_.Toolbar().EnableButton(CUIVideoListTool::kMicrophone, enabled);
}

void MeetingGridPane::SetSignalLevel(int level) {
  // Stored on the calling thread, so SignalLevel() is right at once, even with no grid window; the
  // indicator follows when the posted work runs.
  level_.store(level);
  OnGridThread([level](CUIVideoList& grid) { grid.Toolbar().Indicator().SetLevel(level); });
}

void MeetingGridPane::Toggle() {
  if (grid_.BigMode())
    grid_.SwitchToSpeakerView(false);
  else
    grid_.EnterSpeakerView();
}

std::wstring MeetingGridPane::DisplayName(const std::string& account) {
  return WideOf(
      MeetingMemberName(meetingWindow_ ? meetingWindow_->Services().contacts : nullptr, account));
}

std::map<std::string, int> MeetingGridPane::Members() {
  // members is a callable that may be empty, hence the test before the call.
  if (meetingWindow_ && meetingWindow_->Services().members)
    return meetingWindow_->Services().members();
  return {};
}

// ---- the meeting's video windows

int MeetingGridPane::WithMeeting(
    const std::function<int(meeting::MeetingManager&, const meeting::MID&)>& call) {
  if (!meetingWindow_ || !meetingWindow_->Services().withManager) return -1;
  // The id isn't checked here; the grid is expected to ask MeetingRunning() before it makes calls
  // that need a meeting.
  const meeting::MID mid(MeetingNumber(meetingWindow_->MeetingId()));
  // Stays -1 when the manager is null. The lambda writes it by reference, so withManager has to
  // run the lambda before it returns.
  int result = -1;
  meetingWindow_->Services().withManager([&](meeting::MeetingManager* manager) {
    if (manager) result = call(*manager, mid);
  });
  return result;
}

bool MeetingGridPane::MeetingRunning() {
  // All three are needed: a started meeting, a meeting window and a positive id. An id of "" or
  // "0" counts as not running even after SetMeetingEnded(false).
  return running_ && meetingWindow_ && MeetingNumber(meetingWindow_->MeetingId()) > 0;
}

void MeetingGridPane::SetVideoRect(int cell, const meeting::VideoRegion& region) {
  WithMeeting([&](meeting::MeetingManager& m, const meeting::MID& mid) {
    return m.SetVideoWindowRect(mid, cell, &region);
  });
}

void MeetingGridPane::SetVideoName(int cell, const std::wstring& label, const std::wstring& font,
                                   int size) {
  WithMeeting([&](meeting::MeetingManager& m, const meeting::MID& mid) {
    return m.SetVideoWindowParam(mid, cell, Utf16Of(label), Utf16Of(font), size);
  });
}

void MeetingGridPane::SetVideoActive(int cell, bool active) {
  WithMeeting([&](meeting::MeetingManager& m, const meeting::MID& mid) {
    return m.SetVideoWindowVisible(mid, cell, active);
  });
}

void MeetingGridPane::SetVideoRotation(int cell, int degrees) {
  WithMeeting([&](meeting::MeetingManager& m, const meeting::MID& mid) {
    return m.SetVideoWindowOption(mid, cell, degrees);
  });
}

int MeetingGridPane::SetVideoWindowPosition(meeting::VideoLayoutType layout,
                                            const std::string& account, int position) {
  return WithMeeting([&](meeting::MeetingManager& m, const meeting::MID& mid) {
    return m.SetVideoWindowPosition(mid, layout, im::UID(account), position, 0);
  });
}

int MeetingGridPane::EnableVideo(const std::string& account, bool open) {
  return WithMeeting([&](meeting::MeetingManager& m, const meeting::MID& mid) {
    return m.EnableVideo(mid, im::UID(account), open, 0);
  });
}

void MeetingGridPane::SetVideoRecvExclusive(int cell) {
  WithMeeting([&](meeting::MeetingManager& m, const meeting::MID& mid) {
    m.SetVideoRecvExlusive(mid, cell);
    // Only there because WithMeeting() expects an int.
    return 0;
  });
}

void MeetingGridPane::SetVideoBackground(const std::wstring& path) {
  // Goes to the engine's device settings instead of the meeting manager, so it needs no meeting
  // window. The get is paired with the release, and the settings aren't used after it.
  engine::Interface* engine = GetInterface();
  engine->GetDeviceSettings()->SetVideoBackground(path);
  engine->ReleaseDeviceSettings();
}

bool MeetingGridPane::IsSelfSpokesman() {
  return meetingWindow_ != nullptr && meetingWindow_->IsSelfSpokesman();
}

bool MeetingGridPane::ShouldFollowSpokesman() {
  return meetingWindow_ != nullptr && meetingWindow_->ShouldFollowSpokesman();
}

std::string MeetingGridPane::Spokesman() {
  return meetingWindow_ ? meetingWindow_->Spokesman() : std::string();
}

void MeetingGridPane::EnterFullScreen() {
  // Full screen takes the grid from the meeting window: a floated grid
  // comes back first.
  DockBack();
  if (meetingWindow_) meetingWindow_->ShowFullScreen(false, true);
}

void MeetingGridPane::ToggleFloat() {
  if (IsFloated()) {
    DockBack();
    return;
  }
  if (!meetingWindow_ || !grid_.m_hWnd) return;
  // The frame is made on the first float and reused later. If it can't be made, the grid stays
  // where it is.
  if (!floatFrame_.m_hWnd && !floatFrame_.Create()) return;
  floatFrame_.Float(grid_.m_hWnd, this);
}

void MeetingGridPane::DockBack() {
  // Does nothing when no grid is hosted, so the destructor and EnterFullScreen() can call it
  // without asking first.
  if (floatFrame_.Hosted() != nullptr) floatFrame_.DockBack();
}

void MeetingGridPane::OnFloatFrameOpened() {
  if (meetingWindow_) meetingWindow_->OnFloatFrameOpened();
}

void MeetingGridPane::OnFloatFrameClosed() {
  if (meetingWindow_) meetingWindow_->OnFloatFrameClosed();
}

void MeetingGridPane::ExitFullScreen() {
  if (meetingWindow_) meetingWindow_->LeaveFullScreen();
}

void MeetingGridPane::ShowMessage(const std::string& text) { AfxMessageBox(text, mfc::MB_OK); }

std::wstring MeetingGridPane::SkinFolder() { return WideOf(LibUIDK::CUIMgr::GetUIResourcePath()); }

void UseMeetingVideoGrid() {
  // Each call of the maker gives a new pane, owned by whoever asked for it.
  SetMeetingVideoGridMaker([] { return std::make_unique<MeetingGridPane>(); });
}

// ---------------------------------------------------------------------------

void MeetingFullScreen::SetCallback(IMeetingFullScreenCallback* callback) {
  callback_ = callback;
  frame_->SetListener(this);
}

void MeetingFullScreen::ShowPane(const std::string& name) {
  // Set before entering, because the frame reports the start of full screen during
  // EnterFullScreen(). Repeating it here also covers a ShowPane() without an earlier
  // SetCallback().
  frame_->SetListener(this);
  frame_->EnterFullScreen(name);
}

void MeetingFullScreen::OnEnterBegin() {
  if (callback_) callback_->OnEnterFullScreen();
}

bool MeetingFullScreen::CanExit(int reason) {
  // Only reason 0 is put to the callback. Any other reason, or no callback, lets the frame leave
  // without asking.
  return !callback_ || reason != 0 || callback_->CanExitFullScreen(reason);
}

void MeetingFullScreen::OnEnterEnd() {
  if (callback_) callback_->OnFullScreenShown();
}

void MeetingFullScreen::OnExitEnd() {
  // Emptied before the call, so a callback set from inside OnExitFullScreen() is kept. Each
  // full-screen session therefore needs its own SetCallback(); without one, later events are
  // dropped.
  IMeetingFullScreenCallback* callback = std::exchange(callback_, nullptr);
  if (callback) callback->OnExitFullScreen();
}

void MeetingFullScreen::OnWindowRestored(const std::string& name, HWND window) {
  if (callback_) callback_->OnWindowRestored(name, window);
}

void MeetingFullScreen::OnWindowShown(const std::string& name, HWND window, bool visible) {
  if (callback_) callback_->OnWindowSwitched(name, window, visible);
}
