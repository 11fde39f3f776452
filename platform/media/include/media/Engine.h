// The media engine: the interface object with its device settings, and the
// engine wrapper with channels, transports, renderers and voice messages.
//
// Channels are ints the engine makes (0, 1, 2, …). Unless a result is named,
// operations return 0 for success and a negative number for failure. Device
// numbers are 1-based (0 or less: none); device names start with "N.".
// Channel -1 in render calls is the own camera; in voice settings it is "no
// single channel".
#pragma once

#include <string>
#include <vector>

#include "media/Transport.h"
#include "ui/Types.h"

namespace mirthwane {
class RecorderCallback;
}

namespace engine {

class DeviceSettings {
 public:
  virtual ~DeviceSettings() = default;

  virtual std::vector<std::wstring> GetCaptureDeviceNames() = 0;
  virtual int GetCaptureDevice() = 0;
  virtual int SetCaptureDevice(int number) = 0;
  // The camera driver's own property dialog; the synthetic camera has none.
  virtual int ShowCaptureDeviceDialog(ui::HWND owner, int x, int y) = 0;
  // Capture size by code: 0 320x240, 1 the default (320x240), 2 480x360,
  // 3 640x480, 4 720x576, 5 800x600, 6 1280x720, 7 1920x1080.
  virtual int SetCaptureResolution(int code) = 0;
  // True while a video channel sends or receives.
  virtual bool IsInCall() = 0;
  // The camera's picture drawn into the whole client area of the window.
  virtual int StartPreview(ui::HWND window) = 0;
  virtual int StopPreview(ui::HWND window) = 0;

  // Volumes 0..255. The speaker volume is the engine's own playback gain.
  virtual int GetMicVolume(int* volume) = 0;
  virtual int SetMicVolume(int volume) = 0;
  virtual int GetSpeakerVolume(int* volume) = 0;
  virtual int SetSpeakerVolume(int volume) = 0;

  // The microphone's processing, each on by default: echo cancellation
  // against what the speakers play, automatic gain control, noise
  // suppression (the synthetic tone, a calibration signal, is sent as it is).
  virtual bool GetAec() = 0;
  virtual int SetAec(bool on) = 0;
  virtual bool GetAgc() = 0;
  virtual int SetAgc(bool on) = 0;
  virtual bool GetNoiseSuppression() = 0;
  virtual int SetNoiseSuppression(bool on) = 0;

  // The picture shown where a rendered channel has no video.
  virtual int SetVideoBackground(const std::wstring& path) = 0;
  virtual int SetSoundDevices(int input, int output) = 0;
};

class Interface {
 public:
  virtual ~Interface() = default;
  virtual int Initialize() = 0;  // 0: usable
  virtual int Activate() = 0;
  virtual int Terminate() = 0;
  virtual int TransportReleased() = 0;
  // Every use ends with ReleaseDeviceSettings.
  virtual DeviceSettings* GetDeviceSettings() = 0;
  virtual void ReleaseDeviceSettings() = 0;
};

class EngineWrapper {
 public:
  virtual ~EngineWrapper() = default;

  virtual int Init(int mode) = 0;  // idempotent

  // ---- Devices
  virtual std::vector<std::wstring> GetRecordingDeviceNames() = 0;
  virtual int GetRecordingDevice() = 0;
  virtual std::vector<std::wstring> GetPlayoutDeviceNames() = 0;
  virtual int GetPlayoutDevice() = 0;
  virtual int SetSoundDevices(int input, int output) = 0;

  // ---- Voice channels. Create returns the channel or -1.
  virtual int CreateVoiceChannel(int own) = 0;
  virtual int CreateVoiceChannel() = 0;
  virtual int DeleteVoiceChannel(int ch) = 0;
  // After Deregister… returns, no further packet of the channel reaches the
  // transport.
  virtual int RegisterVoiceTransport(int ch, Transport* transport) = 0;
  virtual int DeregisterVoiceTransport(int ch) = 0;
  virtual int StartVoiceSend(int ch) = 0;
  virtual int StartVoiceReceive(int ch) = 0;
  virtual int StartVoicePlayout(int ch) = 0;
  virtual int StopVoiceSend(int ch) = 0;
  virtual int StopVoiceReceive(int ch) = 0;
  virtual int StopVoicePlayout(int ch) = 0;
  virtual int ReceivedVoiceRTP(int ch, const void* data, int length) = 0;
  virtual int ReceivedVoiceRTCP(int ch, const void* data, int length) = 0;

  // Voice settings. 5: the level (0..100) of the channel's played voice, or
  // of the microphone input for channel -1. 6: the channel's own playout
  // gain (1 as received, 0 silent, at most 4; a negative one is refused).
  // 8: input mute (0/1) of the channel, or of every channel for -1. The
  // others store their value: nothing in the program gives them a meaning.
  virtual int VoiceSetting1(int ch, int value) = 0;
  virtual int VoiceSetting2(int ch, int value) = 0;
  virtual int VoiceSetting3(int ch, int value) = 0;
  virtual int VoiceSetting4(int value) = 0;
  virtual int VoiceSetting5(int* out, int ch) = 0;
  virtual int VoiceSetting6(int ch, float value) = 0;
  virtual int VoiceSetting7(int ch, int value) = 0;
  virtual int VoiceSetting8(int ch, int value) = 0;
  virtual int VoiceSetting9(int ch, int value) = 0;
  // 0..100, 100 best: 1 what this engine receives on the channel, 2 what
  // the peer reports receiving from it.
  virtual int VoiceQuality1(int ch) = 0;
  virtual int VoiceQuality2(int ch) = 0;
  virtual int VideoQuality1(int ch) = 0;
  virtual int VideoQuality2(int ch) = 0;

  // ---- Video channels
  virtual int CreateVideoChannel(int own) = 0;
  virtual int CreateVideoChannel() = 0;
  virtual int DeleteVideoChannel(int ch) = 0;
  virtual int RegisterVideoTransport(int ch, Transport* transport) = 0;
  virtual int DeregisterVideoTransport(int ch) = 0;
  // Pairs a received video channel with the voice channel of the same
  // peer: each picture is shown when the sound captured with it plays.
  virtual int ConnectAudioChannel(int videoCh, int voiceCh) = 0;
  virtual int DisconnectAudioChannel(int videoCh) = 0;
  virtual int StartVideoSend(int ch) = 0;
  virtual int StartVideoReceive(int ch) = 0;
  virtual int StopVideoSend(int ch) = 0;
  virtual int StopVideoReceive(int ch) = 0;
  virtual int ReceivedVideoRTP(int ch, const void* data, int length) = 0;
  virtual int ReceivedVideoRTCP(int ch, const void* data, int length) = 0;
  // The channel's own sent video is decoded and rendered on it as well.
  virtual int AttachLoopbackChannel(int ch, int mode) = 0;
  virtual int DetachLoopbackChannel() = 0;

  // ---- Rendering into windows; the rectangle is fractions 0..1 of the
  // window's client area. A renderer whose pictures stop coming for a second
  // shows the idle picture (or black) instead of the last one.
  virtual int AddRenderer(ui::HWND window, int ch, int zOrder, float left, float top, float right,
                          float bottom) = 0;
  virtual int ConfigureRenderer(int ch, int zOrder, float left, float top, float right,
                                float bottom) = 0;
  virtual int RemoveRenderer(int ch) = 0;
  virtual int StartRender(int ch) = 0;
  virtual int StopRender(int ch) = 0;
  virtual int SetRenderLabel(int ch, const std::wstring& text, const std::wstring& font,
                             int size) = 0;
  // A text that names a readable picture file is drawn as that picture,
  // any other text as overlay text; the timed form shows it for ms.
  virtual int SetRenderText(int ch, const std::wstring& text) = 0;
  virtual int SetRenderTextTimeout(int ch, const std::wstring& text, int ms) = 0;
  virtual int VideoSetting1(int ch, int resolutionCode) = 0;
  virtual int VideoSetting2(int ch, int inactive) = 0;  // 1: idle picture instead of video
  virtual int StartCapture() = 0;
  virtual int StopCapture() = 0;
  virtual int EndVideo() = 0;
  virtual int SetVideoRotation(int ch, int degrees) = 0;  // 0, 90, 180, 270
  virtual int SelectVideoChannel(int ch) = 0;

  // ---- Voice messages. The engine copies the bytes; the end is reported on
  // the engine's thread, also after StopPlayback.
  virtual int StartPlayback(const char* bytes, int count, mirthwane::RecorderCallback* callback) = 0;
  virtual int StopPlayback() = 0;
  virtual int StartRecord(mirthwane::RecorderCallback* callback, int maxMs) = 0;
  virtual int StopRecord() = 0;
};

}  // namespace engine

// The process-wide objects. At exit: DeleteEngineWrapper, then
// DeleteInterface.
engine::Interface* GetInterface();
void DeleteInterface();
engine::EngineWrapper* GetEngineWrapper();
void DeleteEngineWrapper();
