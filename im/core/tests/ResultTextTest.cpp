// Display texts of result codes, by range.
#include <gtest/gtest.h>

#include "im/Types.h"

namespace {

// The two texts are listed separately because the general codes read differently in the wide and
// narrow forms, while the meeting and group texts are the same in both.
struct Case {
  int code;
  std::u16string wide;
  std::string narrow;
};

TEST(ResultTextTest, CodesFallIntoTheirRanges) {
  // The cases sit at the edges of the ranges. -1 and 0 have fixed texts, and 2 to 999 put the
  // number into the general text. 1001 to 1999 are meeting codes and 2001 to 2999 group codes,
  // with a numbered fallback where no name exists, as for 1002. The round values 1000, 2000 and
  // 3000 belong to no range. 65540 is 65536 + 4, so a code cut to 16 bits would wrongly give
  // "unknown(4)".
  const Case cases[] = {
      {-1, u"操作失败", "Failed"},
      {0, u"操作成功", "Success"},
      {1, u"未知错误", "unknown error"},
      {-2, u"未知错误", "unknown error"},
      {2, u"未知错误(2)", "unknown(2)"},
      {12, u"未知错误(12)", "unknown(12)"},
      {54, u"未知错误(54)", "unknown(54)"},
      {999, u"未知错误(999)", "unknown(999)"},
      {1000, u"未知错误", "unknown error"},
      {1001, u"MeetingResultBadRequest", "MeetingResultBadRequest"},
      {1002, u"Unknown Error (1002)", "Unknown Error (1002)"},
      {1019, u"MeetingResultServiceUnavailable", "MeetingResultServiceUnavailable"},
      {1036, u"MeetingResultInvalidFormat", "MeetingResultInvalidFormat"},
      {1037, u"Unknown Error (1037)", "Unknown Error (1037)"},
      {1999, u"Unknown Error (1999)", "Unknown Error (1999)"},
      {2000, u"未知错误", "unknown error"},
      {2001, u"Unknown Group Error (2001)", "Unknown Group Error (2001)"},
      {2999, u"Unknown Group Error (2999)", "Unknown Group Error (2999)"},
      {3000, u"未知错误", "unknown error"},
      {65540, u"未知错误", "unknown error"},
      {INT32_MIN, u"未知错误", "unknown error"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(im::ErrorHelper::ErrorToWString(c.code), c.wide) << c.code;
    EXPECT_EQ(im::ErrorHelper::ErrorToString(c.code), c.narrow) << c.code;
  }
}

// The named codes have gaps between them, so a name can't be found by counting from 1001; a new
// name needs its own entry here.
TEST(ResultTextTest, EveryMeetingNameIsKnown) {
  const std::pair<int, const char*> names[] = {
      {1001, "MeetingResultBadRequest"},          {1004, "MeetingResultForbidden"},
      {1006, "MeetingResultInternalServerError"}, {1009, "MeetingResultNotAcceptable"},
      {1010, "MeetingResultNotAllowed"},          {1011, "MeetingResultNotAuthorized"},
      {1012, "MeetingResultPaymentRequired"},     {1018, "MeetingResultResourceConstraint"},
      {1019, "MeetingResultServiceUnavailable"},  {1025, "MeetingResultTimeout"},
      {1026, "MeetingResultNoConnection"},        {1027, "MeetingResultAlreadyExists"},
      {1029, "MeetingResultAlreadyRunning"},      {1030, "MeetingResultOutOfService"},
      {1033, "MeetingResultNotRunning"},          {1036, "MeetingResultInvalidFormat"},
  };
  for (const auto& [code, name] : names) EXPECT_EQ(im::ErrorHelper::ErrorToString(code), name);
}

}  // namespace
