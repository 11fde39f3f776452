// The call window's elapsed time, quality level, speaking frames and the
// toolbar's once-a-second guard.
#include <gtest/gtest.h>

#include <vector>

#include "callui/CallIndicators.h"

namespace callui {
namespace {

// Feeds literal values to the helpers behind the call window's indicators and checks what they
// return, with no window, message loop or waiting: time is passed in as a number or time point.
// The clock, guard, meter and frame objects carry state from one call to the next, so the order of
// calls within a test is part of what it checks.
TEST(CallIndicators, ElapsedTimeIsTextOfAMonotonicClock) {
  struct Row {
    uint64_t seconds;
    const char* text;
  };
  // 3725 is 1 hour, 2 minutes and 5 seconds. The hours neither wrap into days nor stop at two
  // digits, so 360000 seconds give "100".
  for (const Row& row :
       {Row{0, "00:00:00"}, Row{59, "00:00:59"}, Row{3725, "01:02:05"}, Row{360000, "100:00:00"}}) {
    EXPECT_EQ(FormatElapsed(row.seconds), row.text);
  }
  using namespace std::chrono;
  CallClock clock;
  const CallClock::Clock::time_point start{seconds(1000)};
  EXPECT_EQ(clock.ElapsedSeconds(start), 0u);  // not started
  clock.Start(start);
  // A time before the start reads as 0; the result is unsigned, so a plain subtraction would wrap
  // to a huge number.
  EXPECT_EQ(clock.ElapsedSeconds(start - seconds(5)), 0u);
  EXPECT_EQ(clock.ElapsedSeconds(start + milliseconds(999)), 0u);
  EXPECT_EQ(clock.ElapsedSeconds(start + seconds(1)), 1u);
  EXPECT_EQ(clock.ElapsedSeconds(start + seconds(3725) + milliseconds(500)), 3725u);
}

TEST(CallIndicators, EachGuardedButtonChangesOnceASecond) {
  RateGuard video, microphone;
  EXPECT_TRUE(video.Accept(43200));       // 12:00:00.000
  EXPECT_FALSE(video.Accept(43200));      // 12:00:00.999: the same second
  EXPECT_TRUE(microphone.Accept(43200));  // its own guard
  EXPECT_TRUE(video.Accept(43201));       // 12:00:01.001
  EXPECT_FALSE(video.Accept(43199));      // a clock set back refuses
}

TEST(CallIndicators, ThirtySamplesOfLinkQualityGiveALevel) {
  struct Row {
    std::vector<int> samples;  // the 30th decides
    int level;
  };
  auto mean = [](int value) { return std::vector<int>(30, value); };
  std::vector<int> just_below = mean(30);
  // 29 samples of 30 and one of 27 add up to 897, and 897 / 30 = 29.9. Level 0 shows that the mean
  // is not rounded up to the threshold of 30.
  just_below.back() = 27;  // mean 29.9
  const Row rows[] = {{mean(0), 0},  {just_below, 0}, {mean(30), 1}, {mean(49), 1},
                      {mean(50), 2}, {mean(70), 3},   {mean(90), 4}, {mean(100), 4}};
  for (const Row& row : rows) {
    // A fresh meter for each row keeps samples of one row out of the next mean.
    LinkQualityMeter meter;
    std::optional<int> level;
    for (size_t i = 0; i < row.samples.size(); ++i) {
      level = meter.Add(row.samples[i]);
      if (i + 1 < row.samples.size()) {
        ASSERT_FALSE(level) << i;
      }
    }
    EXPECT_EQ(level, row.level) << row.samples.front();
    // The next level needs 30 new samples.
    EXPECT_FALSE(meter.Add(100));
  }
  // A level above 4 is capped at 4, and a negative one yields the second argument instead.
  EXPECT_EQ(SignalLevelShown(7, 2), 4);
  EXPECT_EQ(SignalLevelShown(-1, 2), 2);
  EXPECT_EQ(SignalLevelShown(3, 0), 3);
}

TEST(CallIndicators, AFrameNeedsALevelAboveOne) {
  using Change = SpeakingFrameState::Change;
  SpeakingFrameState frame;
  // Only crossing between 1 and 2 reports a change: 2 draws, 5 keeps the frame, 1 erases it, and
  // the following 0 has nothing left to erase.
  const int levels[] = {0, 1, 2, 5, 1, 0, 3};
  const Change changes[] = {Change::kNone,  Change::kNone, Change::kDraw, Change::kNone,
                            Change::kErase, Change::kNone, Change::kDraw};
  for (size_t i = 0; i < std::size(levels); ++i) {
    EXPECT_EQ(frame.Update(levels[i]), changes[i]) << i;
  }
  // The last level, 3, left a frame drawn, so the first Clear erases it and the second finds none.
  EXPECT_EQ(frame.Clear(), Change::kErase);  // muted
  EXPECT_EQ(frame.Clear(), Change::kNone);
  EXPECT_EQ(frame.Update(4), Change::kDraw);
}

TEST(CallIndicators, RotateWordsGiveTheirAngle) {
  struct Row {
    const char* word;
    int angle;
  };
  for (const Row& row : {Row{"cmd_video_rotate_angle_0", 0}, Row{"cmd_video_rotate_angle_90", 90},
                         Row{"cmd_video_rotate_angle_180", 180},
                         Row{"cmd_video_rotate_angle_270", 270}, Row{"cmd_video_rotate", 0}}) {
    EXPECT_EQ(RotationOfWord(row.word), row.angle) << row.word;
  }
}

}  // namespace
}  // namespace callui
