// The rules of the own-camera pane and the grid toolbar that do not depend
// on their windows: one accepted camera or microphone change per clock
// second, the network-quality indicator and its poor-network hint, and the
// pane's device menu.
//
// Threads: none of their own; the caller's (UI or network worker) thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "meetingui/video/VideoMenu.h"

struct VideoResolution;

// Accepts a click only in a later clock second than the last accepted one.
class OncePerSecond {
 public:
  bool Accept(int64_t nowSeconds);

 private:
  int64_t last_ = 0;
};

// The indicator's level (0 … 4) from the measured levels, and the hint to
// turn the own video off after three poor reports in a row.
class NetworkLevelRule {
 public:
  struct Outcome {
    bool repaint;  // the indicator's level changed
    bool hint;     // show "当前网络状态很差…"
  };
  // videoShown: the own video is on and the pane is visible.
  Outcome Report(int level, bool videoShown);
  int Level() const { return indicator_; }
  static const char* HintText();

 private:
  int indicator_ = 2;
  bool first_ = true;
  int previous_ = 0;
  int poorReports_ = 0;
};

using DeviceMenuItem = VideoMenuItem;

struct DeviceMenuInput {
  bool videoOn = false;
  const std::vector<VideoResolution>* resolutions = nullptr;
  int storedResolution = -1;
  std::vector<std::string> cameras, recorders, players;  // names as shown
  int camera = 0, recorder = 0, player = 0;              // as the engine reports
};

std::vector<DeviceMenuItem> BuildDeviceMenu(const DeviceMenuInput& in);
