// The network-quality worker's arithmetic: thirty samples into a level, the
// audio levels written to the member tree, and the active speaker.
#include <gtest/gtest.h>

#include "meetingwindow/MeetingGuid.h"
#include "meetingwindow/NetworkQuality.h"

namespace {

TEST(NetworkQuality, ThirtySamplesGiveTheLevelOfTheirAverage) {
  const struct {
    int sample;
    int level;
  } kCases[] = {{100, 4}, {0, 0},  {50, 2}, {29, 0}, {30, 1},
                {49, 1},  {69, 2}, {70, 3}, {89, 3}, {90, 4}};
  for (const auto& c : kCases) {
    NetworkQualityAverage average;
    for (int i = 1; i < NetworkQualityAverage::kSamples; ++i)
      ASSERT_FALSE(average.Add(c.sample).has_value()) << "no level before thirty samples";
    const auto level = average.Add(c.sample);
    ASSERT_TRUE(level.has_value());
    EXPECT_EQ(*level, c.level) << "thirty samples of " << c.sample;
    // The sum starts again: a second round of 100 gives 4 whatever came before.
    for (int i = 1; i < NetworkQualityAverage::kSamples; ++i) average.Add(100);
    EXPECT_EQ(average.Add(100).value_or(-1), 4);
  }
}

TEST(NetworkQuality, TreeItemsChangeOnlyFromOrToSilenceAndOnlyVideoMembersSpeak) {
  std::map<im::UID, int> last;
  ActiveSpeakerTracker tracker;
  std::vector<std::string> written;
  AudioLevelPass pass;
  pass.self = "alice@localhost";
  pass.microphoneOff = true;
  pass.videoMembers = {"carol@localhost"};
  pass.setTreeLevel = [&](const std::string& m, int level) {
    written.push_back(m + "=" + std::to_string(level));
  };
  // alice's own level is muted by her microphone box; bob is seen for the
  // first time silent (1 counts as 0); carol speaks with her video on.
  ApplyAudioLevels({{im::UID("alice@localhost"), 7},
                    {im::UID("bob@localhost"), 1},
                    {im::UID("carol@localhost"), 5}},
                   pass, &last, &tracker);
  EXPECT_EQ(written, std::vector<std::string>({"carol@localhost=5"}));
  EXPECT_EQ(tracker.CurrentSpeaker(), "carol@localhost");

  written.clear();
  pass.videoMembers.clear();  // carol's video is off: she never becomes the speaker
  ApplyAudioLevels({{im::UID("bob@localhost"), 9}, {im::UID("carol@localhost"), 0}}, pass, &last,
                   nullptr);
  ApplyAudioLevels({{im::UID("bob@localhost"), 0}, {im::UID("carol@localhost"), 0}}, pass, &last,
                   nullptr);
  EXPECT_EQ(written,
            std::vector<std::string>({"bob@localhost=9", "carol@localhost=0", "bob@localhost=0"}));

  ActiveSpeakerTracker videoOff;
  pass.microphoneOff = false;
  ApplyAudioLevels({{im::UID("bob@localhost"), 9}}, pass, &last, &videoOff);
  EXPECT_EQ(videoOff.CurrentSpeaker(), "");
}

TEST(MeetingGuid, TextsBecomeTheirSixteenBytesInMemoryOrder) {
  std::string bytes;
  ASSERT_TRUE(ParseGuidBytes("{00112233-4455-6677-8899-AABBCCDDEEFF}", &bytes));
  EXPECT_EQ(bytes,
            std::string("\x33\x22\x11\x00\x55\x44\x77\x66\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF", 16))
      << "a zero byte stays inside the 16 bytes";
  ASSERT_TRUE(ParseGuidBytes("00112233-4455-6677-8899-aabbccddeeff", &bytes));
  for (const char* bad :
       {"", "{00112233-4455-6677-8899-AABBCCDDEEF}", "{00112233-4455-6677-8899AAABBCCDDEEFF}",
        "{0011223G-4455-6677-8899-AABBCCDDEEFF}", "GUID-9"}) {
    std::string out = "kept";
    EXPECT_FALSE(ParseGuidBytes(bad, &out)) << bad;
    EXPECT_EQ(out, "kept");
  }
}

}  // namespace
