/*
 * Decides when a click counts, when a poor network deserves a hint, and what the device menu
 * holds. These are plain rules that call no engine or window; the click limiter and the network
 * rule keep state between calls, while the menu is rebuilt from its input each time.
 */
#include "meetingui/video/CameraPaneRules.h"

#include <algorithm>

#include "properties/ClientConfig.h"

bool OncePerSecond::Accept(int64_t nowSeconds) {
  // Whole seconds are compared, and a refused call does not extend the wait; a clock set back
  // refuses until it passes last_.
  if (nowSeconds <= last_) return false;
  last_ = nowSeconds;
  return true;
}

const char* NetworkLevelRule::HintText() {
  return "当前网络状态很差\n为了不影响语音质量，建议您关掉视频";
}

NetworkLevelRule::Outcome NetworkLevelRule::Report(int level, bool videoShown) {
  Outcome out{false, false};
  level = std::min(level, 4);
  if (level >= 0 && level != indicator_) {
    indicator_ = level;
    out.repaint = true;
  }
  if (first_) {
    previous_ = level;
    first_ = false;
  }
  // The first report serves as its own predecessor, so 0, 0, 0 at the start hints on the third;
  // after a 3 it takes four zeros, since the first one only ends the better run. The count
  // restarts even when the video is hidden.
  if (previous_ == 0 && level == 0) {
    if (++poorReports_ == 3) {
      poorReports_ = 0;
      out.hint = videoShown;
    }
  } else {
    poorReports_ = 0;
  }
  previous_ = level;
  return out;
}

namespace {

// A device sub-menu: "(无)" when empty, all entries disabled when there is
// no choice to make, the checked entry by its position.
DeviceMenuItem Devices(const std::string& title, int firstId, const std::vector<std::string>& names,
                       int checkedIndex) {
  DeviceMenuItem menu;
  if (names.empty()) {
    menu.id = firstId;
    menu.text = title + "（无）";
    menu.enabled = false;
    return menu;
  }
  menu.text = title;
  for (size_t i = 0; i < names.size(); ++i) {
    DeviceMenuItem item;
    item.id = firstId + static_cast<int>(i);
    item.text = names[i];
    item.enabled = names.size() > 1;
    item.checked = static_cast<int>(i) == checkedIndex;
    menu.items.push_back(std::move(item));
  }
  return menu;
}

// Reported numbers start at 1: 3 becomes position 2, and a negative one stays negative and checks
// nothing.
int SoundIndex(int reported) { return reported > 0 ? reported - 1 : reported; }

}  // namespace

std::vector<DeviceMenuItem> BuildDeviceMenu(const DeviceMenuInput& in) {
  std::vector<DeviceMenuItem> menu;
  DeviceMenuItem quality;
  quality.id = 1;
  quality.text = "视频画质";
  quality.enabled = in.videoOn;
  menu.push_back(quality);

  DeviceMenuItem resolution;
  resolution.text = "视频分辨率";
  if (in.resolutions) {
    const int stored = std::max(0, in.storedResolution);
    // A stored id that is not listed would leave nothing checked, so the entry with engineCode 1
    // is checked instead.
    const bool storedListed =
        std::any_of(in.resolutions->begin(), in.resolutions->end(),
                    [&](const VideoResolution& r) { return r.listed && r.resolutionId == stored; });
    for (const VideoResolution& r : *in.resolutions) {
      if (!r.listed) continue;
      DeviceMenuItem item;
      item.id = 1000 + r.resolutionId;
      item.text = r.resolutionText;
      item.checked = storedListed ? r.resolutionId == stored : r.engineCode == 1;
      resolution.items.push_back(std::move(item));
    }
  }
  menu.push_back(resolution);
  menu.push_back(Devices("视频设备", 2000, in.cameras, in.camera > 0 ? in.camera - 1 : 0));
  menu.push_back(DeviceMenuItem{});
  menu.push_back(Devices("录音设备", 3000, in.recorders, SoundIndex(in.recorder)));
  menu.push_back(Devices("播放设备", 4000, in.players, SoundIndex(in.player)));
  return menu;
}
