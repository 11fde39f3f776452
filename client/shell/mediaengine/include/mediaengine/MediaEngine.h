// What the main program asks of the media engine: the idle picture of
// one-to-one video after start-up, the account's camera, resolution and
// sound devices after login, the device settings dialog's lists, switches
// and preview, and releasing the engine at exit.
//
// Device numbers handed to the engine are 1-based; the lists here give
// 0-based positions (-1: none) and names without the engine's "N." prefix.
// Every series of calls on the engine's device settings ends with their
// release.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ui/Types.h"

namespace mediaengine {

// The skin folder's "p2p_video_bg.bmp" as the picture shown while a
// one-to-one video has no image. Call after a successful IM start-up.
int HandIdlePicture(const std::filesystem::path& skinFolder);

// "3.Logitech" -> "Logitech"; a name without such a prefix stays as it is.
std::wstring WithoutDeviceNumber(const std::wstring& name);

struct DeviceList {
  std::vector<std::wstring> names;
  int current = -1;  // position in names
};
DeviceList Cameras();
DeviceList Microphones();
DeviceList Speakers();

// After login: the account's capture resolution code and camera (by name,
// as stored; an unknown or empty name keeps the engine's choice).
void ApplyAccountVideo(int resolutionCode, const std::wstring& cameraName);
// Microphone and speaker by list position.
int SelectSoundDevices(int microphone, int speaker);
int SelectCamera(int position);
int SetCaptureResolution(int resolutionCode);

struct VoiceSettings {
  int micVolume = 255;      // 0..255
  int speakerVolume = 255;  // 0..255
  bool echoCancellation = true;
  bool gainControl = true;
  bool noiseSuppression = true;
};
VoiceSettings ReadVoiceSettings();
void ApplyVoiceSettings(const VoiceSettings& settings);

bool IsVideoCallRunning();
int StartPreview(ui::HWND window);
int StopPreview(ui::HWND window);
// The camera driver's own dialog at (200, 200) over owner.
int ShowCameraDialog(ui::HWND owner);

// At exit, after the IM library's root object is gone: the engine wrapper,
// then the interface object.
void ReleaseEngines();

}  // namespace mediaengine
