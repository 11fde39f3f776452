// The interface object and its device settings, and the device lists.
#include <utf8.h>

#include <algorithm>

#include "CallLog.h"
#include "EngineImpl.h"
#include "Renderers.h"

namespace engine {

// Answers the settings calls made on the interface object and turns device lists into numbered
// names. A call through the interface or its device settings is logged first, then passed to the
// engine, which holds the state. Volumes, switches and device numbers are kept in the engine under
// mu_ and handed out as copies. Device numbers count from 1 in the order of the name lists, with
// the synthetic device last, so a number from a list can be passed back to the matching setter.
std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    auto cp = static_cast<uint32_t>(c);
    // utf8::append throws on surrogates and on values above 0x10FFFF, so both become U+FFFD. A
    // negative wchar_t lands here too, since the cast makes it a huge unsigned value.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    utf8::append(cp, std::back_inserter(out));
  }
  return out;
}

namespace {

// The test card, the synthetic tone and the null output are listed after
// the real devices, so no list is ever empty.
template <class Device>
std::vector<std::wstring> Numbered(const std::vector<Device>& devices,
                                   const std::wstring& synthetic) {
  std::vector<std::wstring> names;
  for (const auto& d : devices) {
    std::wstring label;
    // Works byte by byte: a two-byte UTF-8 character in a label comes out as two question marks.
    for (unsigned char ch : d.label) label += wchar_t(ch < 0x80 ? ch : L'?');
    // The size is read before the push, so numbering starts at 1. Cameras A and B give "1.A",
    // "2.B" and then "3.Test card".
    names.push_back(std::to_wstring(names.size() + 1) + L"." + label);
  }
  names.push_back(std::to_wstring(names.size() + 1) + L"." + synthetic);
  return names;
}

// Each method logs before it checks its arguments, so refused calls show up in the call log as
// well.
class DeviceSettingsImpl final : public DeviceSettings {
 public:
  explicit DeviceSettingsImpl(EngineImpl& e) : e_(e) {}

  std::vector<std::wstring> GetCaptureDeviceNames() override {
    e_.Log().Add("GetCaptureDeviceNames");
    return e_.CaptureDeviceNames();
  }
  int GetCaptureDevice() override {
    e_.Log().Add("GetCaptureDevice");
    return e_.CaptureDevice();
  }
  int SetCaptureDevice(int number) override {
    e_.Log().Add("SetCaptureDevice", number);
    return e_.SetCaptureDeviceNumber(number);
  }
  int ShowCaptureDeviceDialog(ui::HWND owner, int x, int y) override {
    e_.Log().Add("ShowCaptureDeviceDialog", owner, x, y);
    return -1;  // the test card has no driver dialog
  }
  int SetCaptureResolution(int code) override {
    e_.Log().Add("SetCaptureResolution", code);
    // A refused code leaves the stored one unchanged.
    if (code < 0 || code > 7) return -1;
    e_.SetCaptureResolutionCode(code);
    return 0;
  }
  bool IsInCall() override {
    e_.Log().Add("IsInCall");
    return e_.InCall();
  }
  int StartPreview(ui::HWND window) override {
    e_.Log().Add("StartPreview", window);
    if (!window) return -1;
    e_.AddPreview(window);
    return 0;
  }
  int StopPreview(ui::HWND window) override {
    e_.Log().Add("StopPreview", window);
    e_.RemovePreview(window);
    return 0;
  }
  int GetMicVolume(int* volume) override {
    e_.Log().Add("GetMicVolume", volume);
    if (!volume) return -1;
    *volume = e_.GetAudio().micVolume;
    return 0;
  }
  int SetMicVolume(int volume) override {
    e_.Log().Add("SetMicVolume", volume);
    // Out-of-range volumes are clamped, not refused: 300 is stored as 255 and -5 as 0, and the
    // call still returns 0.
    return Change([&](auto& a) { a.micVolume = std::clamp(volume, 0, 255); });
  }
  int GetSpeakerVolume(int* volume) override {
    e_.Log().Add("GetSpeakerVolume", volume);
    if (!volume) return -1;
    *volume = e_.GetAudio().speakerVolume;
    return 0;
  }
  int SetSpeakerVolume(int volume) override {
    e_.Log().Add("SetSpeakerVolume", volume);
    return Change([&](auto& a) { a.speakerVolume = std::clamp(volume, 0, 255); });
  }
  bool GetAec() override {
    e_.Log().Add("GetAec");
    return e_.GetAudio().aec;
  }
  int SetAec(bool on) override {
    e_.Log().Add("SetAec", on);
    return Change([&](auto& a) { a.aec = on; });
  }
  bool GetAgc() override {
    e_.Log().Add("GetAgc");
    return e_.GetAudio().agc;
  }
  int SetAgc(bool on) override {
    e_.Log().Add("SetAgc", on);
    return Change([&](auto& a) { a.agc = on; });
  }
  bool GetNoiseSuppression() override {
    e_.Log().Add("GetNoiseSuppression");
    return e_.GetAudio().ns;
  }
  int SetNoiseSuppression(bool on) override {
    e_.Log().Add("SetNoiseSuppression", on);
    return Change([&](auto& a) { a.ns = on; });
  }
  int SetVideoBackground(const std::wstring& path) override {
    e_.Log().Add("SetVideoBackground", path);
    e_.Render().SetBackground(path);
    return 0;
  }
  int SetSoundDevices(int input, int output) override {
    e_.Log().Add("SetSoundDevices", input, output);
    return e_.SetSoundDevices(input, output);
  }

 private:
  template <class F>
  int Change(F f) {
    auto a = e_.GetAudio();
    f(a);
    e_.SetAudio(a);
    return 0;
  }
  EngineImpl& e_;
};

// The lifecycle calls only log and report success; engine state does not change in them.
class InterfaceImpl final : public Interface {
 public:
  explicit InterfaceImpl(EngineImpl& e) : e_(e), settings_(e) {}
  int Initialize() override {
    e_.Log().Add("Initialize");
    return 0;
  }
  int Activate() override {
    e_.Log().Add("Activate");
    return 0;
  }
  int Terminate() override {
    e_.Log().Add("Terminate");
    return 0;
  }
  int TransportReleased() override {
    e_.Log().Add("TransportReleased");
    return 0;
  }
  DeviceSettings* GetDeviceSettings() override {
    e_.Log().Add("GetDeviceSettings");
    // Points into this object, so the caller must not delete it and it is valid only as long as
    // the interface. Releasing the settings just logs, and a later call returns the same pointer.
    return &settings_;
  }
  void ReleaseDeviceSettings() override { e_.Log().Add("ReleaseDeviceSettings"); }

 private:
  EngineImpl& e_;
  DeviceSettingsImpl settings_;
};

}  // namespace

// The caller owns the result. It and its settings keep a reference to the engine, so neither may
// be used once the engine is gone.
Interface* MakeInterface(EngineImpl& engine) { return new InterfaceImpl(engine); }

EngineImpl::AudioSettings EngineImpl::GetAudio() {
  std::lock_guard<std::mutex> lock(mu_);
  return audio_;
}

// Stores the values without opening a device; a new input or output goes through SetSoundDevices,
// which also calls OpenSoundDevices.
void EngineImpl::SetAudio(const AudioSettings& s) {
  std::lock_guard<std::mutex> lock(mu_);
  audio_ = s;
}

int EngineImpl::CaptureResolutionCode() {
  std::lock_guard<std::mutex> lock(mu_);
  return captureCode_;
}

void EngineImpl::SetCaptureResolutionCode(int code) {
  std::lock_guard<std::mutex> lock(mu_);
  captureCode_ = code;
}

int EngineImpl::CaptureDevice() {
  std::lock_guard<std::mutex> lock(mu_);
  return captureDevice_;
}

int EngineImpl::SetCaptureDeviceNumber(int number) {
  // One more than the camera count is valid, as the test card comes last: with two cameras 1 to 3
  // pass, with none only 1.
  if (number < 1 || number > int(cameras_.size()) + 1) return -1;
  std::lock_guard<std::mutex> lock(mu_);
  captureDevice_ = number;
  return 0;
}

std::vector<std::wstring> EngineImpl::CaptureDeviceNames() {
  return Numbered(cameras_, L"Test card");
}

// Goes by the video channels alone; a sending voice channel does not count.
bool EngineImpl::InCall() {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& [id, c] : video_) {
    // Taken inside mu_, so code holding a channel's lock must not wait for mu_, or the two could
    // deadlock. It is released on each pass, which keeps to one channel lock at a time.
    std::lock_guard<std::mutex> channelLock(c->m);
    if (c->sending || c->receiving) return true;
  }
  return false;
}

// mu_ is not taken here, in keeping with the rule that windows are called with no lock held.
void EngineImpl::AddPreview(ui::HWND window) { renderers_->AddPreview(window); }
void EngineImpl::RemovePreview(ui::HWND window) { renderers_->RemovePreview(window); }

std::vector<std::wstring> EngineImpl::GetRecordingDeviceNames() {
  log_->Add("GetRecordingDeviceNames");
  return Numbered(microphones_, L"Tone");
}

int EngineImpl::GetRecordingDevice() {
  log_->Add("GetRecordingDevice");
  std::lock_guard<std::mutex> lock(mu_);
  return audio_.input;
}

std::vector<std::wstring> EngineImpl::GetPlayoutDeviceNames() {
  log_->Add("GetPlayoutDeviceNames");
  return Numbered(speakers_, L"Null output");
}

int EngineImpl::GetPlayoutDevice() {
  log_->Add("GetPlayoutDevice");
  std::lock_guard<std::mutex> lock(mu_);
  return audio_.output;
}

int EngineImpl::SetSoundDevices(int input, int output) {
  log_->Add("SetSoundDevices", input, output);
  // Both numbers are checked before either is stored, so a bad output cannot leave a new input
  // behind.
  if (input < 1 || input > int(microphones_.size()) + 1 || output < 1 ||
      output > int(speakers_.size()) + 1)
    return -1;
  std::lock_guard<std::mutex> lock(mu_);
  // Choosing the current pair again succeeds without reopening the streams.
  if (audio_.input == input && audio_.output == output) return 0;
  audio_.input = input;
  audio_.output = output;
  // Needs mu_ held and takes no arguments, so the new numbers have to be in audio_ first.
  OpenSoundDevices();
  return 0;
}

}  // namespace engine
