// ActiveSpeakerScores: who is the meeting's current speaker. Every pass of
// the meeting window's level reader adds 0.1 to the speaking score of each
// member heard and 0.1 to the silence score of every other member; a member
// becomes the speaker once heard for a while, a new voice takes over only by
// a clear margin or once the speaker has been silent for about a second.
//
//   ActiveSpeakerScores& scores = ActiveSpeakerScores::Process();
//   std::string speaker = scores.Pass(levels);   // account → level
//   if (!speaker.empty()) grid.SetActiveSpeaker(speaker);
//
// Threads: no lock of its own; the caller serialises (the meeting window
// holds its lock around every call).
#pragma once

#include <map>
#include <string>

class ActiveSpeakerScores {
 public:
  static constexpr float kStep = 0.1f;

  // The one set of scores of the program: scores of earlier meetings stay
  // for members who meet again.
  static ActiveSpeakerScores& Process();

  void AddSpeakingScore(const std::string& member, float delta);
  void AddSilenceScore(const std::string& member, float delta);

  // One pass over the members' levels: above 0 counts as speaking. Returns
  // the current speaker (empty when there is none).
  std::string Pass(const std::map<std::string, int>& levels);

  const std::string& CurrentSpeaker() const { return speaker_; }
  float CurrentScore() const { return speakerScore_; }
  float SpeakingScore(const std::string& member) const;
  float SilenceScore(const std::string& member) const;

 private:
  std::map<std::string, float> speaking_;
  std::map<std::string, float> silence_;
  std::string speaker_;
  float speakerScore_ = 0.0f;
};
