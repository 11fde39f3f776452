/*
 * Turns reported audio levels into tree updates and a running choice of the active speaker. Each
 * pass adds to a member's speaking or silence total, and the speaker is whoever has the largest
 * positive difference.
 */
#include "meetingwindow/NetworkQuality.h"

#include "meetingwindow/MeetingAccounts.h"

void ActiveSpeakerTracker::Speaking(const std::string& member, double step) {
  speaking_[member] += step;
}

void ActiveSpeakerTracker::Silent(const std::string& member, double step) {
  silence_[member] += step;
}

std::string ActiveSpeakerTracker::CurrentSpeaker() const {
  std::string best;
  double lead = 0;
  for (const auto& [member, score] : speaking_) {
    auto quiet = silence_.find(member);
    const double margin = score - (quiet == silence_.end() ? 0 : quiet->second);
    // Totals of 0.5 speaking and 0.2 silent beat 0.4 and 0.3, by 0.3 to 0.1. Nobody above zero
    // gives an empty name, and a tie keeps the member met first.
    if (margin > lead) {
      lead = margin;
      best = member;
    }
  }
  return best;
}

void ApplyAudioLevels(const std::map<im::UID, int>& levels, const AudioLevelPass& pass,
                      std::map<im::UID, int>* lastLevels, ActiveSpeakerTracker* tracker) {
  for (const auto& [member, reported] : levels) {
    const std::string text = member.ToString();
    int level = reported == 1 ? 0 : reported;  // 0 and 1 both mean silence
    if (pass.microphoneOff && SameAccount(text, pass.self)) level = 0;
    int& last = (*lastLevels)[member];
    // Levels 5, 0, 0 update the tree twice: the drop to silence is sent once, then repeats are
    // skipped.
    if (last != 0 || level != 0) {
      last = level;
      if (pass.setTreeLevel) pass.setTreeLevel(text, level);
    }
    if (tracker != nullptr && pass.videoMembers.count(text) != 0) {
      if (level > 0) {
        tracker->Speaking(text, 0.1);
      } else {
        tracker->Silent(text, 0.1);
      }
    }
  }
}
