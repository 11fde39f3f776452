/*
 * Checks how the active speaker is elected from voice levels, first pass by pass and then with
 * scores fed in by hand. Each pass reports the level of both participants and returns the
 * resulting speaker, with scores carried over to the next pass. The election cases chain phases of
 * passes on one scores object, while the other tests add exact amounts to hit the limits.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "meetingui/video/ActiveSpeaker.h"

namespace {

// One pass: who is heard (level 1) among a and b; the others are silent.
struct Heard {
  bool a, b;
};

// Taking the scores by reference lets a later phase go on from the state an earlier one left. The
// result has one entry per pass, empty while nobody is elected.
std::vector<std::string> RunPasses(ActiveSpeakerScores& scores, const std::vector<Heard>& passes) {
  std::vector<std::string> speakers;
  for (const Heard& h : passes)
    speakers.push_back(scores.Pass({{"a", h.a ? 1 : 0}, {"b", h.b ? 1 : 0}}));
  return speakers;
}

std::vector<Heard> Repeat(Heard h, int n) { return std::vector<Heard>(static_cast<size_t>(n), h); }

}  // namespace

TEST(ActiveSpeakerScores, ElectionPasses) {
  struct Case {
    const char* what;
    std::vector<std::vector<Heard>> phases;
    std::vector<std::string> lastOfPhase;  // speaker after each phase
    int passOfChange;  // 1-based pass of the last phase where it changed, 0: none
  };
  const Case cases[] = {
      {"the third heard pass elects the first voice", {Repeat({true, false}, 3)}, {"a"}, 3},
      {"two passes are not enough", {Repeat({true, false}, 2)}, {""}, 0},
      {"a second voice waits for the speaker's tenth silent pass",
       {Repeat({true, false}, 3), Repeat({false, true}, 12)},
       {"a", "b"},
       10},
      {"both heard: the speaker keeps the place",
       {Repeat({true, false}, 3), Repeat({true, true}, 20)},
       {"a", "a"},
       0},
      {"a pause under a second of silence keeps the speaker",
       {Repeat({true, false}, 3), Repeat({false, false}, 9), Repeat({true, false}, 1)},
       {"a", "a", "a"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ActiveSpeakerScores scores;
    for (size_t p = 0; p < c.phases.size(); ++p) {
      std::vector<std::string> seen = RunPasses(scores, c.phases[p]);
      EXPECT_EQ(seen.back(), c.lastOfPhase[p]) << "phase " << p;
      if (p + 1 == c.phases.size()) {
        int change = 0;
        // The change is counted against the speaker the previous phase ended with, or nobody in
        // the first phase. With a elected and b then heard 12 times, entries 0 to 8 are still a
        // and entry 9 is b, giving pass 10.
        std::string before = p == 0 ? std::string() : c.lastOfPhase[p - 1];
        for (size_t i = 0; i < seen.size(); ++i)
          if (seen[i] != before) {
            change = static_cast<int>(i) + 1;
            break;
          }
        EXPECT_EQ(change, c.passOfChange);
      }
    }
  }
}

// The margin is 1.0 on top of the speaker's 0.3, so 1.2 fails and 1.2 + 0.2 takes over.
TEST(ActiveSpeakerScores, TakeOverNeedsAMarginAboveTheSpeakersScore) {
  ActiveSpeakerScores scores;
  scores.AddSpeakingScore("a", 0.3f);
  ASSERT_EQ(scores.CurrentSpeaker(), "a");
  scores.AddSpeakingScore("b", 1.2f);  // above 0.3, not above 1.3
  EXPECT_EQ(scores.CurrentSpeaker(), "a");
  scores.AddSpeakingScore("b", 0.2f);  // 1.4
  EXPECT_EQ(scores.CurrentSpeaker(), "b");
  EXPECT_FLOAT_EQ(scores.CurrentScore(), 1.4f);
}

TEST(ActiveSpeakerScores, SilenceRestartsOnceHeardAgainAndScoresStopAtTheLargestFloat) {
  ActiveSpeakerScores scores;
  scores.AddSilenceScore("a", 0.5f);
  scores.AddSpeakingScore("a", 0.2f);  // not above 0.2: silence kept
  EXPECT_FLOAT_EQ(scores.SilenceScore("a"), 0.5f);
  // Brings the speaking score to 0.3, past the 0.2 limit, which clears a's silence.
  scores.AddSpeakingScore("a", 0.1f);
  EXPECT_FLOAT_EQ(scores.SilenceScore("a"), 0.0f);
  // Speaking alone never makes a silence entry.
  scores.AddSpeakingScore("c", 0.3f);
  EXPECT_FLOAT_EQ(scores.SilenceScore("c"), 0.0f);

  // A plain float sum would overflow to infinity here, so the stored score must be capped.
  scores.AddSpeakingScore("a", FLT_MAX);
  scores.AddSpeakingScore("a", FLT_MAX);
  EXPECT_EQ(scores.SpeakingScore("a"), FLT_MAX);
  scores.AddSilenceScore("z", FLT_MAX);
  scores.AddSilenceScore("z", FLT_MAX);
  EXPECT_EQ(scores.SilenceScore("z"), FLT_MAX);
  EXPECT_EQ(&ActiveSpeakerScores::Process(), &ActiveSpeakerScores::Process());
}
