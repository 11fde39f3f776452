/*
 * Runs the pane with the user's own picture, its camera, microphone and speaker buttons, the
 * volume popup and the device menu. Switching the camera runs on a worker thread, whose outcome is
 * posted back to the pane's thread, as are network reports. busy_ spans a switch until that posted
 * end, workerActive_ until the worker has last touched the pane, and the destructor waits for the
 * second. A checked camera, microphone or speaker button means off. Engine settings are borrowed
 * with a get and given back with a release around each use.
 */
#include "meetingui/video/LocalVideoPane.h"

#include <algorithm>
#include <ctime>
#include <memory>

#include "meetingui/video/VideoGrid.h"
#include "properties/ClientConfig.h"
#include "ui/Message.h"
#include "ui/Window.h"
#include "widgets/DeviceSettingDlg.h"

// Allocated by StartSwitchOwnVideo; the worker owns it once the thread has started.
struct CUILocalVideoPane::Request {
  CUILocalVideoPane* pane;
  bool open;
};

CUILocalVideoPane::CUILocalVideoPane(ClientConfig* config, IOwnMedia* meeting,
                                     engine::Interface* engineInterface,
                                     engine::EngineWrapper* wrapper,
                                     std::function<CUIVideoList*()> grid)
    : config_(config),
      meeting_(meeting),
      engine_(engineInterface),
      wrapper_(wrapper),
      grid_(std::move(grid)),
      now_([] { return static_cast<int64_t>(std::time(nullptr)); }),
      popup_(config) {}

CUILocalVideoPane::~CUILocalVideoPane() {
  // The camera worker may need this thread while it switches: serve the
  // queue until the worker has returned. Its posted end is not waited for:
  // it is dropped when the window is already gone.
  const auto pump = [] {
    MSG msg;
    while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) {
      ui::TranslateMessage(&msg);
      ui::DispatchMessage(&msg);
    }
  };
  while (workerActive_.load()) {
    // The wait is short, so the flag is read again even when no message arrives.
    ui::WaitMessageFor(std::chrono::milliseconds(5));
    pump();
  }
  pump();
  worker_.End();
  if (popup_.m_hWnd) popup_.DestroyWindow();
}

bool CUILocalVideoPane::Create(HWND parent) {
  return CreateEx(0, LibUIDK::kUIWndClass, "", ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN,
                  gdi::RECT{0, 0, 233, 200}, parent, 0);
}

int CUILocalVideoPane::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) == -1) return -1;
  HWND place = GetDlgItem(kPlace);
  // The placeholder gives the picture its place; returning -1 here makes the window's creation
  // fail.
  if (!place) return -1;
  gdi::RECT r{};
  ui::GetWindowRect(place, &r);
  ScreenToClient(&r);
  ui::ShowWindow(place, ui::SW_HIDE);
  if (!video_.Create(m_hWnd, r)) return -1;
  popup_.CreateEx(ui::WS_EX_TOOLWINDOW, LibUIDK::kUIWndClass, "VolumeSetting", ui::WS_POPUP,
                  gdi::RECT{0, 0, 140, 40}, m_hWnd, 0);
  popup_.listener = this;
  popup_.anchor = GetDlgItem(kSpeaker);
  if (popup_.m_hWnd) popup_.InitSlider();
  indicator_.Create(m_hWnd, gdi::RECT{15, 174, 34, 189}, 0);
  // Last, because it sets the state of the picture and the indicator made above.
  Reset();
  return 0;
}

void CUILocalVideoPane::OnSize(UINT type, int cx, int cy) {
  CUIWnd::OnSize(type, cx, cy);
  if (!video_.m_hWnd || cy <= 0) return;
  // The skin lays the pane out 200 high: the picture from 4 to 168, the
  // row of buttons and the signal below it.
  constexpr int kSkinHeight = 200, kPictureBottom = 168, kMinPicture = 20;
  // The height beyond 200 goes to the picture and the buttons follow: cy 260 gives shift 60 and a
  // picture bottom of 228. The lower bound is 20 + 4 - 168 = -144, so at cy 40, where the shift
  // would be -160, the picture still ends at 24 and stays 20 high.
  const int shift = std::max(cy - kSkinHeight, kMinPicture + 4 - kPictureBottom);
  for (int id : {kCamera, kMicrophone, kSpeaker, kState}) {
    const LibUIDK::ControlLayout* place = Layout().FindControl(id);
    HWND control = GetDlgItem(id);
    if (place == nullptr || control == nullptr) continue;
    // Starts from the skin's rectangle, not the current one, so shifts do not add up over repeated
    // sizing.
    const gdi::RECT r = place->rect;
    ui::MoveWindow(control, r.left, r.top + shift, r.Width(), r.Height(), true);
  }
  if (indicator_.m_hWnd) indicator_.MoveWindow(gdi::RECT{15, 174 + shift, 34, 189 + shift});
  if (const LibUIDK::ControlLayout* place = Layout().FindControl(kPlace)) {
    gdi::RECT r = place->rect;
    r.bottom += shift;
    video_.MoveWindow(r);
  }
}

void CUILocalVideoPane::SetCheck(int id, bool checked) const {
  SetButtonCheck(m_hWnd, id, checked);
}

bool CUILocalVideoPane::IsChecked(int id) const { return IsButtonChecked(m_hWnd, id); }

void CUILocalVideoPane::EnableButton(int id, bool enable) const {
  ::EnableButton(m_hWnd, id, enable);
}

void CUILocalVideoPane::Reset() {
  engine::DeviceSettings* settings = engine_->GetDeviceSettings();
  settings->SetSpeakerVolume(255);
  // The volume is read back, so volume_ is what the engine reports; 255 stands if the call leaves
  // it alone.
  int volume = 255;
  settings->GetSpeakerVolume(&volume);
  engine_->ReleaseDeviceSettings();
  volume_ = volume;
  SetCheck(kCamera, true);
  video_.Surface().SetVideoOn(false);
  if (config_) video_.RefreshOverlay(config_->m_resolutions, config_->m_videoResolution);
  mute_ = false;
  SetCheck(kSpeaker, false);
  SetCheck(kMicrophone, false);
  if (volume_ == 0) {
    SetCheck(kSpeaker, true);
    mute_ = true;
  }
  indicator_.SetLevel(2);
  if (CUIVideoList* grid = grid_ ? grid_() : nullptr) {
    grid->Toolbar().SetMicButton(false);
    grid->Toolbar().SetCameraButton(true);
    grid->Toolbar().Indicator().SetLevel(2);
  }
  // Own audio is opened unless the configuration sets m_meetingSelfFlag; without a configuration
  // it is opened. Outside a running meeting this does nothing.
  SetOwnAudio(!(config_ && config_->m_meetingSelfFlag));
}

bool CUILocalVideoPane::SetOwnAudio(bool open) {
  if (!meeting_->MeetingRunning()) return false;
  return meeting_->EnableOwnAudio(open) == 0;
}

bool CUILocalVideoPane::StartSwitchOwnVideo(bool open) {
  if (busy_) return false;
  CUIVideoList* grid = grid_ ? grid_() : nullptr;
  // Only opening needs a free cell; closing is allowed with all four taken.
  if (open && grid && grid->CountOccupiedCells() == 4) {
    meeting_->ShowMessage("当前已开启4路视频，无法再打开视频");
    return false;
  }
  auto* request = new Request{this, open};
  EnableButton(kCamera, false);
  busy_ = true;  // set before the thread so that no second switch slips in
  // Raised before the thread starts: set later, it could overwrite the worker's own clearing and
  // make the destructor wait for ever.
  workerActive_ = true;
  if (!worker_.Begin(&CUILocalVideoPane::CameraWorker, request)) {
    workerActive_ = false;
    busy_ = false;
    delete request;
    EnableButton(kCamera, true);
    return false;
  }
  return true;
}

unsigned CUILocalVideoPane::CameraWorker(void* parameter) {
  std::unique_ptr<Request> request(static_cast<Request*>(parameter));
  CUILocalVideoPane* pane = request->pane;
  pane->worker_.running = 1;
  const int result = pane->meeting_->EnableOwnVideo(request->open);
  std::string message;
  if (request->open && result == kCameraBusy)
    message = "打开视频失败，摄像头被占用";
  else if (request->open && result != 0)
    message = "打开视频失败";
  // The outcome is shown and the buttons enabled on the pane's own thread.
  ui::PostToOwnerThread(pane->m_hWnd, [pane, message] {
    if (!message.empty()) pane->meeting_->ShowMessage(message);
    pane->EnableButton(kCamera, true);
    if (CUIVideoList* grid = pane->grid_ ? pane->grid_() : nullptr) grid->EnableCameraButton();
    // Cleared on the pane's thread, after the outcome is shown, so no new switch can start before
    // that.
    pane->busy_ = false;
  });
  pane->worker_.running = 0;
  // Must stay the last use of pane: once it is false the destructor goes on and the object may be
  // gone.
  pane->workerActive_ = false;
  return 0;
}

void CUILocalVideoPane::SetCameraButton(int checked) {
  SetCheck(kCamera, checked != 0);
  video_.Surface().SetVideoOn(checked == 0);
  if (config_) video_.RefreshOverlay(config_->m_resolutions, config_->m_videoResolution);
}

void CUILocalVideoPane::SetMicrophoneButton(int checked) { SetCheck(kMicrophone, checked != 0); }

void CUILocalVideoPane::SetNetworkLevel(int level) {
  // The network worker measures; the indicator and the rule's counters are
  // the pane's, so the report is handled on the pane's thread.
  if (!m_hWnd) return;
  ui::PostToOwnerThread(m_hWnd, [this, level] {
    // Read when the task runs: the hint is about closing the video, so it needs an open camera and
    // a visible pane.
    const bool videoShown = !IsChecked(kCamera) && IsWindowVisible();
    const NetworkLevelRule::Outcome o = network_.Report(level, videoShown);
    if (o.repaint) indicator_.SetLevel(network_.Level());
    if (o.hint) indicator_.ShowTip(NetworkLevelRule::HintText());
  });
}

bool CUILocalVideoPane::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (static_cast<int>(ui::LOWORD(wParam))) {
    case kCamera:
      OnCameraButton();
      return true;
    case kMicrophone:
      OnMicrophoneButton();
      return true;
    case kSpeaker:
      OnSpeakerButton();
      return true;
    default:
      return CUIWnd::OnCommand(wParam, lParam);
  }
}

void CUILocalVideoPane::OnCameraButton() {
  // The button has toggled itself; it goes back to the meeting's state,
  // which the meeting window sets when the server reports the change.
  const bool checkedNow = IsChecked(kCamera);
  // With the camera off the button is checked; a click unchecks it, checkedNow is false, the check
  // is put back and a switch with open = true is started below.
  SetCheck(kCamera, !checkedNow);
  if (!cameraGuard_.Accept(now_())) {
    meeting_->ShowMessage("操作太频繁");
    return;
  }
  if (busy_) return;
  if (!StartSwitchOwnVideo(!checkedNow)) EnableButton(kCamera, true);
}

void CUILocalVideoPane::OnMicrophoneButton() {
  const bool checkedNow = IsChecked(kMicrophone);
  // The microphone has a guard of its own; here the toggled look stays, and only a refused click
  // is undone.
  if (!microphoneGuard_.Accept(now_())) {
    SetCheck(kMicrophone, !checkedNow);
    meeting_->ShowMessage("操作太频繁");
    return;
  }
  SetOwnAudio(!checkedNow);
}

void CUILocalVideoPane::SetSpeakerVolume(int volume) {
  engine_->GetDeviceSettings()->SetSpeakerVolume(volume);
  engine_->ReleaseDeviceSettings();
}

void CUILocalVideoPane::OnSpeakerButton() {
  const bool checked = IsChecked(kSpeaker);
  // Unmuting takes the slider's value, or volume_ when there is no popup; muting leaves volume_
  // untouched so that it can be restored.
  const int volume = checked ? 0 : (popup_.m_hWnd ? popup_.Volume() : volume_);
  mute_ = checked;
  SetSpeakerVolume(volume);
  if (!popup_.m_hWnd) return;
  gdi::RECT button{};
  ui::GetWindowRect(GetDlgItem(kSpeaker), &button);
  const gdi::RECT size = popup_.GetWindowRect();
  // 5 left of the button, with the lower edge 3 above it: a button at 100,300 and a popup 40 high
  // give 95,257. PreTranslateMessage passes the same offsets to CheckMouseLeave and must change
  // with them.
  popup_.ShowAt(gdi::POINT{button.left - 5, button.top - 3 - size.Height()}, false);
}

void CUILocalVideoPane::OnVolumeChanged(int volume) {
  SetCheck(kSpeaker, volume == 0);
  mute_ = volume == 0;
  volume_ = volume;
  SetSpeakerVolume(volume);
  if (config_) config_->m_audioOutputVolume = volume;
}

std::vector<DeviceMenuItem> CUILocalVideoPane::DeviceMenu() {
  DeviceMenuInput in;
  in.videoOn = video_.Surface().VideoOn();
  if (config_) {
    in.resolutions = &config_->m_resolutions;
    in.storedResolution = config_->m_videoResolution;
  }
  engine::DeviceSettings* settings = engine_->GetDeviceSettings();
  in.cameras = BuildDeviceNameList(settings->GetCaptureDeviceNames());
  in.camera = settings->GetCaptureDevice();
  engine_->ReleaseDeviceSettings();
  in.recorders = BuildDeviceNameList(wrapper_->GetRecordingDeviceNames());
  in.recorder = wrapper_->GetRecordingDevice();
  in.players = BuildDeviceNameList(wrapper_->GetPlayoutDeviceNames());
  in.player = wrapper_->GetPlayoutDevice();
  return BuildDeviceMenu(in);
}

namespace {

// The checked entry's position in a device sub-menu (the numbers the
// engine's calls take are this plus one); -1 when none is.
int CheckedIn(const std::vector<DeviceMenuItem>& menu, int firstId) {
  // Ids run in blocks of 1000 per device kind, so the range test keeps to one sub-menu.
  for (const DeviceMenuItem& top : menu)
    for (const DeviceMenuItem& item : top.items)
      if (item.id >= firstId && item.id < firstId + 1000 && item.checked) return item.id - firstId;
  return -1;
}

}  // namespace

void CUILocalVideoPane::RunDeviceCommand(int id, const std::vector<DeviceMenuItem>& menu) {
  if (id == 1) {
    engine_->GetDeviceSettings()->ShowCaptureDeviceDialog(m_hWnd, 200, 200);
    engine_->ReleaseDeviceSettings();
  } else if (id >= 1000 && id < 2000 && config_) {
    const int index = id - 1000;
    const int code = config_->FindResolution(index);
    // With the video on, the meeting must accept the change before it is stored; with it off, the
    // code goes to the device settings and the choice is stored at once.
    if (video_.Surface().VideoOn()) {
      if (meeting_->SetOwnVideoResolution(code) == 0) config_->m_videoResolution = index;
    } else {
      engine_->GetDeviceSettings()->SetCaptureResolution(code);
      engine_->ReleaseDeviceSettings();
      config_->m_videoResolution = index;
    }
    video_.RefreshOverlay(config_->m_resolutions, config_->m_videoResolution);
  } else if (id >= 2000 && id < 3000) {
    const int i = id - 2000;
    // The camera's name is stored, while the engine takes its number from 1: id 2001 is position 1
    // and becomes device 2.
    for (const DeviceMenuItem& top : menu)
      for (const DeviceMenuItem& item : top.items)
        if (item.id == id && config_) config_->m_videoCaptureDevice = item.text;
    engine_->GetDeviceSettings()->SetCaptureDevice(i + 1);
    engine_->ReleaseDeviceSettings();
  } else if (id >= 3000 && id < 4000) {
    // Both sound devices are set in one call, so the unchanged one is taken from the menu's check
    // mark: id 3002 with the second player checked gives 3 and 2. With nothing checked, -1 + 1
    // gives 0.
    wrapper_->SetSoundDevices(id - 3000 + 1, CheckedIn(menu, 4000) + 1);
  } else if (id >= 4000 && id < 5000) {
    wrapper_->SetSoundDevices(CheckedIn(menu, 3000) + 1, id - 4000 + 1);
  }
}

void CUILocalVideoPane::ShowDeviceMenu() {
  const std::vector<DeviceMenuItem> menu = DeviceMenu();
  // The same list serves the display and the command, so positions still match what the user saw.
  const int chosen = TrackVideoMenu(menu, m_hWnd, -1);
  if (chosen > 0) RunDeviceCommand(chosen, menu);
}

bool CUILocalVideoPane::PreTranslateMessage(MSG* msg) {
  HWND speaker = GetDlgItem(kSpeaker);
  auto relayToPopup = [&] {
    if (!speaker || !ui::IsWindowVisible(speaker) || !popup_.m_hWnd) return;
    gdi::RECT button{};
    ui::GetWindowRect(speaker, &button);
    popup_.CheckMouseLeave(*msg, button, -5, -popup_.GetWindowRect().Height() - 3);
  };
  switch (msg->message) {
    case ui::WM_MOUSEMOVE:
      // A tracking request ends with the leave message, so tracking_ is cleared there and the next
      // move asks again.
      if (!tracking_) {
        ui::TRACKMOUSEEVENT tme;
        tme.dwFlags = ui::TME_HOVER | ui::TME_LEAVE;
        tme.hwndTrack = m_hWnd;
        tme.dwHoverTime = 1;
        tracking_ = ui::TrackMouseEvent(&tme) != 0;
      }
      relayToPopup();
      break;
    case ui::WM_MOUSELEAVE:
      tracking_ = false;
      relayToPopup();
      break;
    case ui::WM_MOUSEWHEEL:
      relayToPopup();
      break;
    case ui::WM_RBUTTONUP:
      ShowDeviceMenu();
      break;
    default:
      break;
  }
  return CUIWnd::PreTranslateMessage(msg);
}
