// The arithmetic of the meeting window's network-quality worker
// ("GetNetworkSpeedProc"): quality samples (0..100) averaged over 30 passes
// into indicator levels 0..4, members' audio levels into the member tree,
// and the active-speaker scores of members whose video is on.
//
// Threads: each object is used by one worker at a time.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>

#include "callui/CallIndicators.h"
#include "im/Types.h"

// Quality samples averaged over 30 passes into levels 0..4: the same meter
// as the call window's.
using NetworkQualityAverage = callui::LinkQualityMeter;

// Speaking and silence scores per member; the speaker is the member whose
// speaking score leads his silence score by the most (none while no member
// leads).
class ActiveSpeakerTracker {
 public:
  void Speaking(const std::string& member, double step);
  void Silent(const std::string& member, double step);
  std::string CurrentSpeaker() const;

 private:
  std::map<std::string, double> speaking_;
  std::map<std::string, double> silence_;
};

// One pass of audio levels: a level of 1 counts as 0, the user's own level
// is 0 while his microphone is off, a member's tree item is written only
// when the level changes from or to 0, and members with video feed the
// tracker (0.1 per pass).
struct AudioLevelPass {
  std::string self;
  bool microphoneOff = false;
  std::set<std::string> videoMembers;
  std::function<void(const std::string& member, int level)> setTreeLevel;
};
void ApplyAudioLevels(const std::map<im::UID, int>& levels, const AudioLevelPass& pass,
                      std::map<im::UID, int>* lastLevels, ActiveSpeakerTracker* tracker);
