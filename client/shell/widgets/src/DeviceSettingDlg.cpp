/*
 * Lets the user pick sound devices, camera, resolution, volumes and voice processing in a modal
 * dialog with an audio and a video tab. Both panes are child windows that pass a change straight
 * to the media engine and, volumes excepted, to the in-memory configuration. On creation a pane
 * fills its lists, puts the stored choices in force and remembers the state it opened with. OK
 * copies the slider volumes into the configuration and starts the saves. Cancel and Close have the
 * panes go back, though a newly chosen microphone and speaker stay.
 */
#include "widgets/DeviceSettingDlg.h"

#include <utf8.h>

#include <iterator>

#include "mediaengine/MediaEngine.h"
#include "properties/ClientConfig.h"
#include "widgets/MsgBox.h"

namespace {

constexpr UINT kSelChange = 1;  // CBN_SELCHANGE

// Treats each wchar_t as one whole code point. Surrogates and values above 0x10FFFF become U+FFFD,
// because utf8::append throws on them.
std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    auto cp = static_cast<uint32_t>(c);
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    utf8::append(static_cast<char32_t>(cp), std::back_inserter(out));
  }
  return out;
}

std::string Trim(const std::string& s) {
  const char* blanks = " \t\r\n\v\f";
  // For "  Mic " the first non-blank is at 2 and the last at 4, so 3 characters are kept. Text of
  // blanks alone gives npos and must leave before substr.
  const size_t b = s.find_first_not_of(blanks);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

// The process-wide resolution text of the video panes (UI thread).
std::string& ResolutionText() {
  // Being static, the text outlives the pane, so a later opening of the dialog starts from the
  // last resolution unless the configuration names a listed one.
  static std::string text;
  return text;
}

// A control that is missing from the layout counts as unchecked.
bool Checked(const LibUIDK::CUIWnd& w, int id) {
  auto* b = w.GetSkinControl<LibUIDK::CSkinButton>(id);
  return b && b->GetCheck() != 0;
}

void Check(const LibUIDK::CUIWnd& w, int id, bool on) {
  if (auto* b = w.GetSkinControl<LibUIDK::CSkinButton>(id)) b->SetCheck(on ? 1 : 0);
}

// Fills list with the names, selects the first that starts with stored
// (case-insensitive) and gives its position, or -1.
int FillAndFind(LibUIDK::CSkinCombo* list, const std::vector<std::string>& names,
                const std::string& stored) {
  if (!list) return -1;
  list->ResetContent();
  for (const std::string& n : names) list->AddString(n);
  // An empty stored name would fit any entry by the prefix rule, so it is reported as not found
  // and leaves the choice to the caller.
  return stored.empty() ? -1 : list->SelectString(-1, stored);
}

}  // namespace

// Gives one output per engine name, in the same order and even when the result is empty. The panes
// hand list positions to the engine as device indexes, so dropping or sorting entries here would
// select the wrong device.
std::vector<std::string> BuildDeviceNameList(const std::vector<std::wstring>& engineNames) {
  std::vector<std::string> out;
  for (const std::wstring& name : engineNames)
    out.push_back(Trim(Narrow(mediaengine::WithoutDeviceNumber(name))));
  return out;
}

// ---- Audio pane

int CUIAudioSettingPane::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) != 0) return -1;
  const mediaengine::DeviceList mics = mediaengine::Microphones();
  const mediaengine::DeviceList speakers = mediaengine::Speakers();
  auto* micList = GetSkinControl<LibUIDK::CSkinCombo>(kMicrophones);
  auto* speakerList = GetSkinControl<LibUIDK::CSkinCombo>(kSpeakers);
  const std::vector<std::string> micNames = BuildDeviceNameList(mics.names);
  const std::vector<std::string> speakerNames = BuildDeviceNameList(speakers.names);

  int p = FillAndFind(micList, micNames, config_->m_audioInputDevice);
  // A stored name that is still present wins over the engine's current device. Otherwise the
  // engine's current one (or 0 if it reports none) is shown and its name replaces the stored one;
  // with no microphones at all the stored name is kept.
  if (p >= 0) {
    openInput_ = p;
    if (p != mics.current) mediaengine::SelectSoundDevices(p, openOutput_);
  } else {
    openInput_ = mics.current >= 0 ? mics.current : 0;
    if (!micNames.empty() && micList) {
      micList->SetCurSel(openInput_);
      config_->m_audioInputDevice = micNames[static_cast<size_t>(openInput_)];
    }
  }
  curInput_ = openInput_;
  p = FillAndFind(speakerList, speakerNames, config_->m_audioOutputDevice);
  if (p >= 0) {
    openOutput_ = p;
    // The engine call takes both devices, so the microphone settled above is passed along to stay
    // in force.
    if (p != speakers.current) mediaengine::SelectSoundDevices(openInput_, p);
  } else {
    openOutput_ = speakers.current >= 0 ? speakers.current : 0;
    if (!speakerNames.empty() && speakerList) {
      speakerList->SetCurSel(openOutput_);
      config_->m_audioOutputDevice = speakerNames[static_cast<size_t>(openOutput_)];
    }
  }
  curOutput_ = openOutput_;

  // The opening volumes come from the configuration, not from the engine; Revert sends these
  // values back.
  openInputVolume_ = config_->m_audioInputVolume;
  openOutputVolume_ = config_->m_audioOutputVolume;
  for (auto [id, value] :
       {std::pair{kMicVolume, openInputVolume_}, std::pair{kSpeakerVolume, openOutputVolume_}}) {
    if (auto* s = GetSkinControl<LibUIDK::CSkinSlider>(id)) {
      s->SetRange(255);
      s->SetPos(value);
    }
  }
  // OnCommand overwrites these configuration flags as soon as a box is clicked, so the opening
  // values are kept here for Revert.
  openAec_ = config_->m_enableAec;
  openAgc_ = config_->m_enableAgc;
  openDenoising_ = config_->m_enableDenoising;
  Check(*this, kEchoCancellation, openAec_);
  Check(*this, kGainControl, openAgc_);
  Check(*this, kNoiseSuppression, openDenoising_);
  return 0;
}

bool CUIAudioSettingPane::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(ui::LOWORD(wParam));
  const UINT code = static_cast<UINT>(ui::HIWORD(wParam));
  auto* micList = GetSkinControl<LibUIDK::CSkinCombo>(kMicrophones);
  auto* speakerList = GetSkinControl<LibUIDK::CSkinCombo>(kSpeakers);
  // Both lists are needed even if just one changed, because the engine takes the pair.
  if ((id == kMicrophones || id == kSpeakers) && code == kSelChange && micList && speakerList) {
    curInput_ = micList->GetCurSel();
    curOutput_ = speakerList->GetCurSel();
    mediaengine::SelectSoundDevices(curInput_, curOutput_);
    // Only the list that changed has its name stored, and a list without a selection (-1) leaves
    // the stored name as it was.
    if (id == kMicrophones && curInput_ >= 0)
      config_->m_audioInputDevice = micList->GetText(curInput_);
    if (id == kSpeakers && curOutput_ >= 0)
      config_->m_audioOutputDevice = speakerList->GetText(curOutput_);
    return true;
  }
  if (id == kEchoCancellation || id == kGainControl || id == kNoiseSuppression) {
    const bool on = Checked(*this, id);
    // Reads the engine's current settings and changes one flag, so that the volumes and the other
    // two flags survive the Apply. The chained assignments below keep engine and configuration
    // equal.
    mediaengine::VoiceSettings v = mediaengine::ReadVoiceSettings();
    if (id == kEchoCancellation) v.echoCancellation = config_->m_enableAec = on;
    if (id == kGainControl) v.gainControl = config_->m_enableAgc = on;
    if (id == kNoiseSuppression) v.noiseSuppression = config_->m_enableDenoising = on;
    mediaengine::ApplyVoiceSettings(v);
    return true;
  }
  return CUIWnd::OnCommand(wParam, lParam);
}

LRESULT CUIAudioSettingPane::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == ui::WM_HSCROLL) {
    // A volume slider moved: the engine follows; the configuration only on OK.
    const auto slider = reinterpret_cast<HWND>(lParam);
    auto* mic = GetSkinControl<LibUIDK::CSkinSlider>(kMicVolume);
    auto* speaker = GetSkinControl<LibUIDK::CSkinSlider>(kSpeakerVolume);
    mediaengine::VoiceSettings v = mediaengine::ReadVoiceSettings();
    // lParam carries the handle of the control that scrolled, which tells the two sliders apart. A
    // scroll from some other control applies the settings unchanged.
    if (mic && slider == mic->m_hWnd) v.micVolume = mic->GetPos();
    if (speaker && slider == speaker->m_hWnd) v.speakerVolume = speaker->GetPos();
    mediaengine::ApplyVoiceSettings(v);
    return 0;
  }
  return CUIWnd::WindowProc(msg, wParam, lParam);
}

// Puts volumes and voice processing back to their opening values, while the devices keep the
// latest choice. The configured volumes need no undo, since moving a slider does not write them.
void CUIAudioSettingPane::Revert() {
  if (curInput_ != openInput_ || curOutput_ != openOutput_) {
    // The chosen microphone and speaker stay in force.
    mediaengine::SelectSoundDevices(curInput_, curOutput_);
    // The kept devices become the new opening state, so a second call finds no difference and does
    // not select them again.
    openInput_ = curInput_;
    openOutput_ = curOutput_;
  }
  mediaengine::VoiceSettings v = mediaengine::ReadVoiceSettings();
  // A copy of what the engine has now; it is called again below only if some value really differs.
  // The configuration flags are restored either way.
  const mediaengine::VoiceSettings now = v;
  v.micVolume = openInputVolume_;
  v.speakerVolume = openOutputVolume_;
  v.echoCancellation = config_->m_enableAec = openAec_;
  v.gainControl = config_->m_enableAgc = openAgc_;
  v.noiseSuppression = config_->m_enableDenoising = openDenoising_;
  if (v.micVolume != now.micVolume || v.speakerVolume != now.speakerVolume ||
      v.echoCancellation != now.echoCancellation || v.gainControl != now.gainControl ||
      v.noiseSuppression != now.noiseSuppression) {
    mediaengine::ApplyVoiceSettings(v);
  }
}

// ---- Video pane

std::string CUIVideoSettingPane::CurrentResolutionText() { return ResolutionText(); }

// Needs an exact match and takes the first entry if two share a text. Unknown text gives 0, the
// value OnCreate also uses for a negative stored id.
int CUIVideoSettingPane::ResolutionIdOf(const std::string& text) const {
  for (const VideoResolution& r : config_->m_resolutions)
    if (r.resolutionText == text) return r.resolutionId;
  return 0;
}

int CUIVideoSettingPane::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) != 0) return -1;
  const mediaengine::DeviceList cameras = mediaengine::Cameras();
  curCamera_ = cameras.current;
  auto* list = GetSkinControl<LibUIDK::CSkinCombo>(kCameras);
  const int p =
      FillAndFind(list, BuildDeviceNameList(cameras.names), config_->m_videoCaptureDevice);
  // The engine is switched only when the stored camera is present and not already current. Unlike
  // the audio pane, a camera that is not found leaves the stored name untouched.
  if (p >= 0 && p != curCamera_) {
    curCamera_ = p;
    mediaengine::SelectCamera(p);
  }
  // With no current camera (-1) index 0 is assumed, so both camera members are non-negative from
  // here on.
  if (curCamera_ < 0) curCamera_ = 0;
  openCamera_ = curCamera_;
  // Needed when the stored name had no match, as the list then has no selection yet.
  if (list && list->GetCount() > 0) list->SetCurSel(curCamera_);

  const int stored = std::max(0, config_->m_videoResolution);
  std::string fallback;
  auto* resolutions = GetSkinControl<LibUIDK::CSkinCombo>(kResolutions);
  if (resolutions) resolutions->ResetContent();
  for (const VideoResolution& r : config_->m_resolutions) {
    // Tested before the listed check, so an entry that is not offered in the list can still supply
    // the fallback.
    if (r.engineCode == 1 && fallback.empty()) fallback = r.resolutionText;
    if (!r.listed) continue;
    if (resolutions) resolutions->AddString(r.resolutionText);
    // A stored id that is unknown or not listed leaves the text from an earlier opening in place.
    if (r.resolutionId == stored) ResolutionText() = r.resolutionText;
  }
  // Reached with empty text only if neither the configuration nor an earlier opening gave one; the
  // literal serves when the table has no fallback either.
  if (ResolutionText().empty()) ResolutionText() = fallback.empty() ? "352x288" : fallback;
  openResolution_ = ResolutionText();
  if (resolutions) resolutions->SelectString(-1, openResolution_);
  RestartPreview();
  return 0;
}

void CUIVideoSettingPane::RestartPreview() {
  CWnd* preview = GetSkinControl(kPreview);
  if (!preview) return;
  // Stopping first means a running preview is not started a second time on the same window.
  mediaengine::StopPreview(preview->m_hWnd);
  preview->ShowWindow(ui::SW_SHOW);
  mediaengine::StartPreview(preview->m_hWnd);
}

void CUIVideoSettingPane::OnDestroy() {
  // The preview draws into the control's window, so it is stopped before the base class handles
  // the destruction.
  if (CWnd* preview = GetSkinControl(kPreview)) mediaengine::StopPreview(preview->m_hWnd);
  CUIWnd::OnDestroy();
}

bool CUIVideoSettingPane::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(ui::LOWORD(wParam));
  const UINT code = static_cast<UINT>(ui::HIWORD(wParam));
  if (id == kCameras && code == kSelChange) {
    auto* list = GetSkinControl<LibUIDK::CSkinCombo>(kCameras);
    if (!list || list->GetCurSel() < 0) return true;
    curCamera_ = list->GetCurSel();
    config_->m_videoCaptureDevice = list->GetText(curCamera_);
    // The camera is changed while the preview is stopped. RestartPreview then shows the new one.
    if (CWnd* preview = GetSkinControl(kPreview)) mediaengine::StopPreview(preview->m_hWnd);
    mediaengine::SelectCamera(curCamera_);
    RestartPreview();
    return true;
  }
  if (id == kResolutions && code == kSelChange) {
    auto* list = GetSkinControl<LibUIDK::CSkinCombo>(kResolutions);
    if (!list || list->GetCurSel() < 0) return true;
    ResolutionText() = list->GetText(list->GetCurSel());
    // The list holds texts, the configuration stores ids and the engine takes the table entry, so
    // the choice is turned from text to id to entry.
    config_->m_videoResolution = ResolutionIdOf(ResolutionText());
    mediaengine::SetCaptureResolution(config_->FindResolution(config_->m_videoResolution));
    RestartPreview();
    return true;
  }
  if (id == kCameraDialog) {
    mediaengine::ShowCameraDialog(m_hWnd);
    return true;
  }
  return CUIWnd::OnCommand(wParam, lParam);
}

// Goes back to the camera and resolution the pane opened with. It reads the camera's name from the
// list by position, so it must run while the controls still exist.
void CUIVideoSettingPane::Revert() {
  if (curCamera_ != openCamera_) {
    mediaengine::SelectCamera(openCamera_);
    curCamera_ = openCamera_;
    if (auto* list = GetSkinControl<LibUIDK::CSkinCombo>(kCameras)) {
      const std::string text = list->GetText(openCamera_);
      // An empty text means the list has no usable name at that position, and the stored name is
      // then kept.
      if (!text.empty()) config_->m_videoCaptureDevice = text;
    }
  }
  if (ResolutionText() != openResolution_) {
    ResolutionText() = openResolution_;
    config_->m_videoResolution = ResolutionIdOf(openResolution_);
    mediaengine::SetCaptureResolution(config_->FindResolution(config_->m_videoResolution));
  }
}

// ---- Dialog

CUIDeviceSettingDlg::CUIDeviceSettingDlg(HWND parent, ClientConfig* config)
    : CUIModalBaseWnd(parent), config_(config) {}

CUIDeviceSettingDlg::~CUIDeviceSettingDlg() = default;

int CUIDeviceSettingDlg::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIModalBaseWnd::OnCreate(cs) != 0) return -1;
  // Devices must not be switched under a running video call, so creation is refused with -1 after
  // the message.
  if (mediaengine::IsVideoCallRunning()) {
    CMsgBox("您正在进行视频通话，无法进行该操作。", 0, parent_).DoModal();
    return -1;
  }
  // The panes take the place of a layout control; if it is missing, the rectangle is empty.
  const LibUIDK::ControlLayout* place = Layout().FindControl(kPanePlace);
  const gdi::RECT r = place ? place->rect : gdi::RECT{};
  // Both panes are created up front, so changing tabs later just shows one and hides the other and
  // keeps their state.
  video_ = std::make_unique<CUIVideoSettingPane>(m_hWnd, config_);
  audio_ = std::make_unique<CUIAudioSettingPane>(m_hWnd, config_);
  if (!video_->CreateEx(0, LibUIDK::kUIWndClass, "", ui::WS_CHILD, r, m_hWnd, 0)) return -1;
  if (!audio_->CreateEx(0, LibUIDK::kUIWndClass, "", ui::WS_CHILD | ui::WS_VISIBLE, r, m_hWnd, 0))
    return -1;
  for (CWnd* pane : {static_cast<CWnd*>(video_.get()), static_cast<CWnd*>(audio_.get())})
    pane->SetWindowPos(nullptr, r.left, r.top, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER);
  ShowTab(true);
  // The main window stays usable while the dialog is open.
  if (parent_) ui::EnableWindow(parent_, true);
  return 0;
}

// Sets both tab buttons itself, so clicking the tab that is already active leaves it checked
// instead of toggling it off.
void CUIDeviceSettingDlg::ShowTab(bool audio) {
  Check(*this, kAudioTab, audio);
  Check(*this, kVideoTab, !audio);
  if (audio_ && audio_->m_hWnd) audio_->ShowWindow(audio ? ui::SW_SHOW : ui::SW_HIDE);
  if (video_ && video_->m_hWnd) video_->ShowWindow(audio ? ui::SW_HIDE : ui::SW_SHOW);
}

bool CUIDeviceSettingDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (static_cast<int>(ui::LOWORD(wParam))) {
    case kAudioTab:
      ShowTab(true);
      return true;
    case kVideoTab:
      ShowTab(false);
      return true;
    case kOk:
      // This is where slider volumes reach the configuration. It has to happen before the saves
      // below are started, and while the sliders still exist.
      if (audio_ && audio_->m_hWnd) {
        if (auto* s = audio_->GetSkinControl<LibUIDK::CSkinSlider>(CUIAudioSettingPane::kMicVolume))
          config_->m_audioInputVolume = s->GetPos();
        if (auto* s =
                audio_->GetSkinControl<LibUIDK::CSkinSlider>(CUIAudioSettingPane::kSpeakerVolume))
          config_->m_audioOutputVolume = s->GetPos();
      }
      config_->StartSharedSave();
      // User settings are saved only when an account is set; the shared save runs regardless.
      if (!config_->m_account.empty()) config_->StartUserSave();
      EndDialog(1);
      return true;
    case kCancel:
    case kClose:
      // Revert reads controls of the panes, so it comes before EndDialog.
      if (audio_) audio_->Revert();
      if (video_) video_->Revert();
      EndDialog(2);
      return true;
    default:
      return CUIModalBaseWnd::OnCommand(wParam, lParam);
  }
}

bool CUIDeviceSettingDlg::PreTranslateMessage(MSG* msg) {
  if (msg->message == ui::WM_KEYDOWN && msg->wParam == ui::VK_ESCAPE) {
    EndDialog(2);
    return true;
  }
  return CUIModalBaseWnd::PreTranslateMessage(msg);
}
