/*
 * Keeps a speaking and a silence score per member and picks one active speaker from them. A pass
 * adds a step to one of the two scores of every listed member; enough speech clears the silence,
 * and enough silence clears the speech and may leave no speaker at all. No lock is taken here, so
 * callers on several threads must serialise their calls.
 */
#include "meetingui/video/ActiveSpeaker.h"

#include <cfloat>

namespace {

// Adds delta to the member's score (a new member starts with delta); sums
// saturate at FLT_MAX so that a long meeting never reaches infinity.
float Add(std::map<std::string, float>& scores, const std::string& member, float delta) {
  auto [it, added] = scores.try_emplace(member, delta);
  if (!added) {
    float sum = it->second + delta;
    it->second = sum >= FLT_MAX ? FLT_MAX : sum;
  }
  return it->second;
}

float Find(const std::map<std::string, float>& scores, const std::string& member) {
  auto it = scores.find(member);
  return it == scores.end() ? 0.0f : it->second;
}

}  // namespace

ActiveSpeakerScores& ActiveSpeakerScores::Process() {
  static ActiveSpeakerScores scores;
  return scores;
}

void ActiveSpeakerScores::AddSpeakingScore(const std::string& member, float delta) {
  const float s = Add(speaking_, member, delta);
  if (!(s > 0.2f)) return;
  if (auto it = silence_.find(member); it != silence_.end()) it->second = 0.0f;
  // A challenger must lead by more than 1, so the choice does not flicker: against 3.0, a score of
  // 3.9 changes nothing and 4.1 takes over.
  if (s > speakerScore_ &&
      (speakerScore_ == 0.0f || s > speakerScore_ + 1.0f || member == speaker_)) {
    speaker_ = member;
    speakerScore_ = s;
  }
}

void ActiveSpeakerScores::AddSilenceScore(const std::string& member, float delta) {
  const float t = Add(silence_, member, delta);
  if (!(t > 1.0f)) return;
  // The speaking score restarts from zero, so an old lead is lost once silence passes 1.
  speaking_[member] = 0.0f;
  if (member == speaker_) {
    speaker_.clear();
    speakerScore_ = 0.0f;
  }
}

std::string ActiveSpeakerScores::Pass(const std::map<std::string, int>& levels) {
  for (const auto& [member, level] : levels) {
    if (level > 0)
      AddSpeakingScore(member, kStep);
    else
      AddSilenceScore(member, kStep);
  }
  return speaker_;
}

float ActiveSpeakerScores::SpeakingScore(const std::string& member) const {
  return Find(speaking_, member);
}

float ActiveSpeakerScores::SilenceScore(const std::string& member) const {
  return Find(silence_, member);
}
