/*
 * Checks the meeting vocabulary with tables of inputs and expected results: integers to keywords
 * and back, numbers read from text, byte and duration formatting, and attribute maps. Each table
 * is walked by one loop that converts the row's input and compares the result. The loops use
 * EXPECT rather than ASSERT, so a failing row is reported and the rows after it still run. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <functional>

#include "MeetingVocabulary.h"

namespace meeting {
namespace {

struct ToCase {
  const char* what;
  // Holding the converter in a std::function lets one table mix different functions; the label
  // serves only the failure message, where it tells which conversion the value belongs to.
  std::function<std::string(int)> convert;
  int value;
  const char* text;
};

TEST(MeetingVocabulary, ValuesToKeywords) {
  const ToCase cases[] = {
      {"mode", MeetingModeToString, 3, "largescale"},
      {"mode", MeetingModeToString, 0, "known"},
      {"type", MeetingTypeToString, 2, "vip"},
      {"type", MeetingTypeToString, 5, "known"},
      {"permission", PermissionToString, 0, "owner"},
      {"permission", PermissionToString, 3, "none"},
      {"permission", PermissionToString, 7, "unknown"},
      {"role", MemberRoleToString, 2, "spokesman"},
      {"role", MemberRoleToString, -1, "participant"},
      {"role", MemberRoleToString, 9, "participant"},
      {"screenshare", ScrshareAuthToString, 1, "applying"},
      {"screenshare", ScrshareAuthToString, 4, "unknown"},
      {"video layout", VideoLayoutToString, 3, "layout4"},
      {"video layout", VideoLayoutToString, -1, "unknown"},
      {"layout", MeetingLayoutToString, 1, "fullscreen"},
      {"layout", MeetingLayoutToString, 2, "unknown"},
      {"device", DeviceStatusToString, 2, "opened"},
      {"device", DeviceStatusToString, -1, "unknown"},
      {"service", ServiceTypeToString, 0, "unknown"},
      {"service", ServiceTypeToString, 4, "videofullscreen"},
      {"service", ServiceTypeToString, 6, "whiteboard"},
      {"status", MeetingStatusToString, 2, "finish"},
      {"status", MeetingStatusToString, -1, "unknown"},
      {"operation", MeetingOperationName, 0, "MOGetMeetingList"},
      {"operation", MeetingOperationName, 23, "MOSetVideoPostion"},
      {"operation", MeetingOperationName, 27, "MOVideoDecline"},
      {"operation", MeetingOperationName, 28, "unknown meeting operation"},
      {"operation", MeetingOperationName, -1, "unknown meeting operation"},
  };
  for (const ToCase& c : cases) {
    EXPECT_EQ(c.convert(c.value), c.text) << c.what << " " << c.value;
  }
  EXPECT_EQ(DefaultDeviceStatusText(), "available");
}

struct FromCase {
  const char* what;
  std::function<int(const std::string&)> convert;
  const char* text;
  int value;
};

TEST(MeetingVocabulary, KeywordsToValuesAreExact) {
  // Misses have no common fallback: permission expects -1 for "Owner", service expects 0 for
  // "VIDEO", and the empty text gives 0 for screenshare but -1 for layout and device.
  const FromCase cases[] = {
      {"mode", MeetingModeFromString, "largescale", 3},
      {"mode", MeetingModeFromString, "P2P", 0},
      {"type", MeetingTypeFromString, "free", 1},
      {"permission", PermissionFromString, "member", 2},
      {"permission", PermissionFromString, "Owner", -1},
      {"permission", PermissionFromString, " owner", -1},
      {"screenshare", ScrshareAuthFromString, "started", 3},
      {"screenshare", ScrshareAuthFromString, "", 0},
      {"video layout", VideoLayoutFromString, "layout2", 1},
      {"video layout", VideoLayoutFromString, "layout5", -1},
      {"layout", MeetingLayoutFromString, "default", 0},
      {"layout", MeetingLayoutFromString, "", -1},
      {"device", DeviceStatusFromString, "unavailable", 0},
      {"device", DeviceStatusFromString, "", -1},
      {"service", ServiceTypeFromString, "screenshare", 5},
      {"service", ServiceTypeFromString, "VIDEO", 0},
      {"status", MeetingStatusFromString, "cancel", 3},
      {"status", MeetingStatusFromString, "done", -1},
  };
  for (const FromCase& c : cases) {
    EXPECT_EQ(c.convert(c.text), c.value) << c.what << " '" << c.text << "'";
  }
}

TEST(MeetingVocabulary, NumbersReadAsAStreamReadsThem) {
  // Leading blanks are skipped and reading stops at the first character that is no digit, so " 42"
  // gives 42 and "12ab" gives 12. 99999999999 does not fit a 32-bit int and must come out as 0,
  // not as the nearest limit.
  const std::pair<const char*, int> cases[] = {{"abc", 0}, {" 42", 42}, {"12ab", 12},
                                               {"-7", -7}, {"", 0},     {"99999999999", 0}};
  for (const auto& [text, value] : cases) EXPECT_EQ(StringToInt(text), value) << text;
  EXPECT_EQ(TextToInt64("1700000000000"), 1700000000000);
  EXPECT_EQ(TextToInt64("x1"), 0);
  EXPECT_EQ(Int64ToText(-12), "-12");
}

TEST(MeetingVocabulary, ByteCountsChooseTheUnitByMagnitude) {
  // 1023 divided by 1024 is 0.999, which two decimals round to 1.00KB, while 1024 and 1536 print
  // whole kilobytes with the remainder cut off. 1572864 is 1.5 times 1048576, hence 1.50MB. The
  // sign plays no part in the choice of unit: -2048 prints as -2KB.
  const std::pair<int64_t, const char*> cases[] = {
      {1023, "1.00KB"}, {1024, "1KB"},       {1536, "1KB"},
      {512, "0.50KB"},  {1048576, "1.00MB"}, {1572864, "1.50MB"},
      {-2048, "-2KB"},  {-512, "-0.50KB"},   {int64_t{3} << 30, "3.00GB"},
      {0, "0.00KB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(FormatBytes(bytes), text) << bytes;
  EXPECT_EQ(FormatBytes(int{-512}), "-0.50KB");
  // The lowest value has no positive counterpart; it still prints.
  EXPECT_FALSE(FormatBytes(INT64_MIN).empty());
}

TEST(MeetingVocabulary, Durations) {
  // 61001 splits into 60000 + 1000 + 1. Hours and days appear only once the value reaches them,
  // but below the largest unit shown zeros are written out, as 86400000 shows.
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "0 Min, 0 Sec, 0 MSec"},
      {61001, "1 Min, 1 Sec, 1 MSec"},
      {60000, "1 Min, 0 Sec, 0 MSec"},
      {3600000, "1 Hour, 0 Min, 0 Sec, 0 MSec"},
      {25u * 3600000u, "1 Day, 1 Hour, 0 Min, 0 Sec, 0 MSec"},
      {86400000, "1 Day, 0 Hour, 0 Min, 0 Sec, 0 MSec"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(FormatDuration(ms), text) << ms;
}

TEST(MeetingVocabulary, AttributesOfAnAnswer) {
  std::map<std::string, std::string> attributes;
  EXPECT_TRUE(SetAttribute(attributes, "mode", std::string("forwarding")));
  EXPECT_TRUE(SetAttribute(attributes, "channelid", 17));
  // An empty name is refused and must leave no entry, which the comparison below confirms.
  EXPECT_FALSE(SetAttribute(attributes, "", 5));
  EXPECT_EQ(attributes,
            (std::map<std::string, std::string>{{"channelid", "17"}, {"mode", "forwarding"}}));
}

}  // namespace
}  // namespace meeting
