/*
 * Turns the main program's requests into calls on engine objects that are looked up again for each
 * request. Camera, volume, switch and preview calls go through a guard that lives for one
 * function, while the microphone and speaker lists come from the engine wrapper. Positions have 1
 * subtracted on the way out and added on the way in, so both directions must change together.
 */
#include "mediaengine/MediaEngine.h"

#include <algorithm>
#include <cwctype>

#include "media/Engine.h"

namespace mediaengine {

namespace {

// One series of calls on the device settings, released at its end.
class Settings {
 public:
  Settings() : settings_(GetInterface()->GetDeviceSettings()) {}
  // Runs after a return expression has been evaluated, so callers can return an engine result
  // directly and the release still comes last.
  ~Settings() { GetInterface()->ReleaseDeviceSettings(); }
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;
  engine::DeviceSettings* operator->() const { return settings_; }

 private:
  engine::DeviceSettings* settings_;
};

DeviceList ListOf(const std::vector<std::wstring>& names, int currentNumber) {
  DeviceList list;
  for (const auto& n : names) list.names.push_back(WithoutDeviceNumber(n));
  // With three names, number 2 becomes position 1, while 0 or 4 becomes -1, so a current value
  // other than -1 can index names without a further check.
  list.current = currentNumber >= 1 && currentNumber <= int(names.size()) ? currentNumber - 1 : -1;
  return list;
}

}  // namespace

int HandIdlePicture(const std::filesystem::path& skinFolder) {
  Settings s;
  return s->SetVideoBackground((skinFolder / "p2p_video_bg.bmp").wstring());
}

std::wstring WithoutDeviceNumber(const std::wstring& name) {
  size_t digits = 0;
  while (digits < name.size() && std::iswdigit(name[digits])) ++digits;
  // Something must follow the dot: "12.USB Mic" has two digits and is cut at index 3, but "3."
  // fails 2 < 2 and is kept whole.
  if (digits > 0 && digits + 1 < name.size() && name[digits] == L'.') return name.substr(digits + 1);
  return name;
}

DeviceList Cameras() {
  Settings s;
  auto names = s->GetCaptureDeviceNames();
  return ListOf(names, s->GetCaptureDevice());
}

DeviceList Microphones() {
  engine::EngineWrapper* w = GetEngineWrapper();
  return ListOf(w->GetRecordingDeviceNames(), w->GetRecordingDevice());
}

DeviceList Speakers() {
  engine::EngineWrapper* w = GetEngineWrapper();
  return ListOf(w->GetPlayoutDeviceNames(), w->GetPlayoutDevice());
}

void ApplyAccountVideo(int resolutionCode, const std::wstring& cameraName) {
  Settings s;
  s->SetCaptureResolution(resolutionCode);
  // The resolution is already set by now, so an account without a stored camera still gets it.
  if (cameraName.empty()) return;
  auto names = s->GetCaptureDeviceNames();
  // The name matches with or without its number, and the first match wins when two cameras share a
  // name.
  for (size_t i = 0; i < names.size(); ++i)
    if (WithoutDeviceNumber(names[i]) == cameraName || names[i] == cameraName) {
      s->SetCaptureDevice(int(i) + 1);
      return;
    }
}

int SelectSoundDevices(int microphone, int speaker) {
  Settings s;
  // Position -1 reaches the engine as 0.
  return s->SetSoundDevices(microphone + 1, speaker + 1);
}

int SelectCamera(int position) {
  Settings s;
  return s->SetCaptureDevice(position + 1);
}

int SetCaptureResolution(int resolutionCode) {
  Settings s;
  return s->SetCaptureResolution(resolutionCode);
}

VoiceSettings ReadVoiceSettings() {
  Settings s;
  VoiceSettings v;
  s->GetMicVolume(&v.micVolume);
  s->GetSpeakerVolume(&v.speakerVolume);
  v.echoCancellation = s->GetAec();
  v.gainControl = s->GetAgc();
  v.noiseSuppression = s->GetNoiseSuppression();
  return v;
}

void ApplyVoiceSettings(const VoiceSettings& v) {
  Settings s;
  // Values outside the range are pulled to its nearest end, so 400 is sent as 255 and -5 as 0.
  s->SetMicVolume(std::clamp(v.micVolume, 0, 255));
  s->SetSpeakerVolume(std::clamp(v.speakerVolume, 0, 255));
  s->SetAec(v.echoCancellation);
  s->SetAgc(v.gainControl);
  s->SetNoiseSuppression(v.noiseSuppression);
}

bool IsVideoCallRunning() {
  Settings s;
  return s->IsInCall();
}

int StartPreview(ui::HWND window) {
  Settings s;
  return s->StartPreview(window);
}

int StopPreview(ui::HWND window) {
  Settings s;
  return s->StopPreview(window);
}

int ShowCameraDialog(ui::HWND owner) {
  Settings s;
  return s->ShowCaptureDeviceDialog(owner, 200, 200);
}

void ReleaseEngines() {
  DeleteEngineWrapper();
  DeleteInterface();
}

}  // namespace mediaengine
