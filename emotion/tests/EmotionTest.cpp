/*
 * Runs CEmotion through its public calls, with the catalogue in a temporary folder and the default
 * group beside the test program. The fixture gives each test its own folder, so no catalogue
 * carries over between tests. Covered are lookups, calls before Init and after UnInit, assignment,
 * and an Init that has to fail.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "emotion/Emotion.h"
#include "os/Paths.h"
#include "testsupport/TempDir.h"

namespace fs = std::filesystem;

namespace {

// The tests run beside the installed default group (copied by the build).
class EmotionTest : public ::testing::Test {
 protected:
  // Only builds the path; the fixture puts no file there, so Init has to cope with a catalogue
  // that does not exist yet.
  std::string catalogue() const { return (dir_.path() / "EmotionConfig.xml").string(); }
  testsupport::TempDir dir_;
};

TEST_F(EmotionTest, LooksUpTheInstalledDefaultGroup) {
  CEmotion emotion;
  ASSERT_TRUE(emotion.Init(nullptr, catalogue().c_str()));
  // The preset text makes a lookup that returns true without writing fail the comparison below.
  char tip[CEmotion::kNameBytes] = "unchanged";
  char path[CEmotion::kPathBytes] = "unchanged";
  ASSERT_TRUE(emotion.GetSysEmotionTooltip("smile", tip));
  EXPECT_STREQ(tip, "微笑");
  ASSERT_TRUE(emotion.GetSysEmotionFilePath("smile", path));
  EXPECT_EQ(fs::path(path), os::ExecutableDir() / "Resource" / "Emotion" / "smile.png");
  EXPECT_TRUE(fs::exists(path));

  // One buffer serves an unknown name and an unknown group, so a write by either failed call would
  // show.
  char untouched[CEmotion::kNameBytes] = "unchanged";
  EXPECT_FALSE(emotion.GetSysEmotionTooltip("nosuch", untouched));
  EXPECT_FALSE(emotion.GetEmotionTooltip("nosuch", "smile", untouched));
  EXPECT_STREQ(untouched, "unchanged");
}

TEST_F(EmotionTest, EveryOperationWithoutGroupsFailsQuietly) {
  CEmotion emotion;
  char group[CEmotion::kNameBytes] = "g";
  char name[CEmotion::kNameBytes] = "n";
  EXPECT_FALSE(emotion.GetSelectedEmotion(group, name));
  EXPECT_FALSE(emotion.GetSysEmotionTooltip("smile", name));
  EXPECT_EQ(emotion.GetParent(), nullptr);
  ASSERT_TRUE(emotion.Init(nullptr, catalogue().c_str()));
  // Nothing selected yet.
  EXPECT_FALSE(emotion.GetSelectedEmotion(group, name));
  EXPECT_TRUE(emotion.UnInit());
  // This name resolves while the object is initialised; here it must fail again. The "n" below
  // then proves that no failed call wrote to the buffer.
  EXPECT_FALSE(emotion.GetSysEmotionTooltip("smile", name));
  EXPECT_STREQ(name, "n");
}

TEST_F(EmotionTest, CopiesShareOneSetOfGroups) {
  CEmotion first;
  ASSERT_TRUE(first.Init(nullptr, catalogue().c_str()));
  CEmotion second;
  second = first;
  // An arbitrary non-null value, used only for comparison. Set through one object and read through
  // the other, it shows that assignment shares state.
  auto* focus = reinterpret_cast<ui::HWND>(0x1234);
  second.SetParent(focus);
  EXPECT_EQ(first.GetParent(), focus);
  char tip[CEmotion::kNameBytes];
  EXPECT_TRUE(second.GetSysEmotionTooltip("wink", tip));
}

TEST_F(EmotionTest, InitFailsWhenTheCatalogueCannotBeWritten) {
  CEmotion emotion;
  EXPECT_FALSE(
      emotion.Init(nullptr, (dir_.path() / "missing" / "EmotionConfig.xml").string().c_str()));
}

}  // namespace
