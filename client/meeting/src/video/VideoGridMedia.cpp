/*
 * Carries the grid's requests to whatever shows the videos. MeetingVideoMedia and MeetingOwnMedia
 * pass them to the meeting manager under the meeting id mid_, the latter for the account own_
 * alone. EngineVideoMedia works without a meeting: it maps cells to render channels and drives the
 * renderers directly. For the manager classes each call fetches the root object and releases it
 * again, while the engine class needs Bind before its cell setters have an effect.
 */
#include "meetingui/video/VideoGridMedia.h"

#include "im/ManagerBase.h"
#include "im/Types.h"
#include "meetingui/video/VideoText.h"

namespace {

// The meeting manager of the root object for the length of one call.
template <typename Call>
int WithMeetingManager(Call&& call) {
  // The manager is reached through the root and used only before Release, so no pointer to it may
  // be kept by the call. A missing root or manager gives -1, which callers such as RunMenuCommand
  // report as failure.
  im::ManagerBase* root = im::ManagerBase::GetInstance();
  if (root == nullptr) return -1;
  meeting::MeetingManager* manager = root->GetMeetingManager();
  const int result = manager != nullptr ? call(*manager) : -1;
  root->Release();
  return result;
}

}  // namespace

bool MeetingVideoMedia::MeetingRunning() { return mid_ > 0; }

void MeetingVideoMedia::SetVideoRect(int cell, const meeting::VideoRegion& region) {
  const meeting::MID mid(mid_);
  // The lambda may capture by reference and pass the region's address because it runs before this
  // method returns. The result is dropped: a rectangle that cannot be set is not reported.
  WithMeetingManager(
      [&](meeting::MeetingManager& m) { return m.SetVideoWindowRect(mid, cell, &region); });
}

void MeetingVideoMedia::SetVideoName(int cell, const std::wstring& label, const std::wstring& font,
                                     int size) {
  const meeting::MID mid(mid_);
  WithMeetingManager([&](meeting::MeetingManager& m) {
    // The manager takes UTF-16 text, so the label and font name are converted here rather than by
    // the grid.
    return m.SetVideoWindowParam(mid, cell, Utf16Of(label), Utf16Of(font), size);
  });
}

void MeetingVideoMedia::SetVideoActive(int cell, bool active) {
  const meeting::MID mid(mid_);
  WithMeetingManager(
      [&](meeting::MeetingManager& m) { return m.SetVideoWindowVisible(mid, cell, active); });
}

void MeetingVideoMedia::SetVideoRotation(int cell, int degrees) {
  const meeting::MID mid(mid_);
  WithMeetingManager(
      [&](meeting::MeetingManager& m) { return m.SetVideoWindowOption(mid, cell, degrees); });
}

int MeetingVideoMedia::SetVideoWindowPosition(meeting::VideoLayoutType layout,
                                              const std::string& account, int position) {
  const meeting::MID mid(mid_);
  return WithMeetingManager([&](meeting::MeetingManager& m) {
    return m.SetVideoWindowPosition(mid, layout, im::UID(account), position, 0);
  });
}

int MeetingVideoMedia::EnableVideo(const std::string& account, bool open) {
  const meeting::MID mid(mid_);
  return WithMeetingManager(
      [&](meeting::MeetingManager& m) { return m.EnableVideo(mid, im::UID(account), open, 0); });
}

void MeetingVideoMedia::SetVideoRecvExclusive(int cell) {
  const meeting::MID mid(mid_);
  WithMeetingManager([&](meeting::MeetingManager& m) {
    m.SetVideoRecvExlusive(mid, cell);
    // The call itself yields no result that is used; the 0 satisfies WithMeetingManager, which
    // needs an int.
    return 0;
  });
}

void MeetingVideoMedia::SetVideoBackground(const std::wstring& path) {
  engine::Interface* engineInterface = GetInterface();
  // The settings are borrowed, so each GetDeviceSettings is paired with a ReleaseDeviceSettings
  // after use.
  engineInterface->GetDeviceSettings()->SetVideoBackground(path);
  GetInterface()->ReleaseDeviceSettings();
}

// ---------------------------------------------------------------------------

int MeetingOwnMedia::EnableOwnAudio(bool open) {
  const meeting::MID mid(mid_);
  return WithMeetingManager(
      [&](meeting::MeetingManager& m) { return m.EnableAudio(mid, im::UID(own_), open, 0); });
}

int MeetingOwnMedia::EnableOwnVideo(bool open) {
  const meeting::MID mid(mid_);
  return WithMeetingManager(
      [&](meeting::MeetingManager& m) { return m.EnableVideo(mid, im::UID(own_), open, 0); });
}

int MeetingOwnMedia::SetOwnVideoResolution(int code) {
  const meeting::MID mid(mid_);
  return WithMeetingManager(
      [&](meeting::MeetingManager& m) { return m.SetMemberVideoOption(mid, im::UID(own_), code); });
}

// ---------------------------------------------------------------------------

int EngineVideoMedia::Bind(int cell, ui::HWND window, int channel) {
  if (cell < 1 || cell > 4 || channel < 0) return -1;
  {
    std::lock_guard<std::mutex> lock(m_);
    channels_[static_cast<size_t>(cell)] = channel;
  }
  if (wrapper_->AddRenderer(window, channel, 1, 0.f, 0.f, 0.f, 0.f) != 0) return -1;
  return wrapper_->StartRender(channel);
}

void EngineVideoMedia::Unbind(int cell) {
  int channel = -1;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (cell < 1 || cell > 4) return;
    // Reading and clearing in one go under the lock makes a second Unbind find -1 and do nothing.
    // The engine is called after the lock is released, and rendering is stopped before the
    // renderer is removed.
    channel = std::exchange(channels_[static_cast<size_t>(cell)], -1);
  }
  if (channel >= 0) {
    wrapper_->StopRender(channel);
    wrapper_->RemoveRenderer(channel);
  }
}

// Gives -1 for an unbound cell as well as for a number out of range, so the setters below need
// just one test and quietly ignore both.
int EngineVideoMedia::ChannelOf(int cell) {
  std::lock_guard<std::mutex> lock(m_);
  return cell >= 1 && cell <= 4 ? channels_[static_cast<size_t>(cell)] : -1;
}

void EngineVideoMedia::SetVideoRect(int cell, const meeting::VideoRegion& region) {
  const int ch = ChannelOf(cell);
  // The region's flag is handed on as the drawing layer, the value that ToRegion and MotionAt
  // store there.
  if (ch >= 0)
    wrapper_->ConfigureRenderer(ch, region.flag, region.left, region.top, region.right,
                                region.bottom);
}

void EngineVideoMedia::SetVideoName(int cell, const std::wstring& label, const std::wstring& font,
                                    int size) {
  const int ch = ChannelOf(cell);
  if (ch >= 0) wrapper_->SetRenderLabel(ch, label, font, size);
}

void EngineVideoMedia::SetVideoActive(int cell, bool active) {
  const int ch = ChannelOf(cell);
  // The engine's switch is the reverse of the argument: an active cell sends 0, an inactive one 1.
  if (ch >= 0) wrapper_->VideoSetting2(ch, active ? 0 : 1);
}

void EngineVideoMedia::SetVideoRotation(int cell, int degrees) {
  const int ch = ChannelOf(cell);
  if (ch >= 0) wrapper_->SetVideoRotation(ch, degrees);
}

void EngineVideoMedia::SetVideoBackground(const std::wstring& path) {
  interface_->GetDeviceSettings()->SetVideoBackground(path);
  interface_->ReleaseDeviceSettings();
}
