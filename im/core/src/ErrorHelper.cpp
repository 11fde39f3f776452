// Display texts of result codes.
#include <utility>

#include "im/Types.h"

namespace im {

namespace {

struct MeetingResultName {
  int code;
  const char* name;
};

// Codes 1001..1022 are 1000 plus the XMPP stanza error condition's number;
// 1023..1036 are the meeting component's own results.
constexpr MeetingResultName kMeetingResultNames[] = {
    {1001, "MeetingResultBadRequest"},          {1004, "MeetingResultForbidden"},
    {1006, "MeetingResultInternalServerError"}, {1009, "MeetingResultNotAcceptable"},
    {1010, "MeetingResultNotAllowed"},          {1011, "MeetingResultNotAuthorized"},
    {1012, "MeetingResultPaymentRequired"},     {1018, "MeetingResultResourceConstraint"},
    {1019, "MeetingResultServiceUnavailable"},  {1025, "MeetingResultTimeout"},
    {1026, "MeetingResultNoConnection"},        {1027, "MeetingResultAlreadyExists"},
    {1029, "MeetingResultAlreadyRunning"},      {1030, "MeetingResultOutOfService"},
    {1033, "MeetingResultNotRunning"},          {1036, "MeetingResultInvalidFormat"},
};

// Returns null for a code without an entry, including gaps inside the table's range such as 1002.
// Callers must test the result before making a string of it.
const char* MeetingResultNameOf(int code) {
  for (const auto& entry : kMeetingResultNames) {
    if (entry.code == code) return entry.name;
  }
  return nullptr;
}

// The names and numbers are ASCII, so widening byte by byte is exact.
std::u16string Widen(const std::string& ascii) {
  // Each char becomes one UTF-16 unit. A byte above 127 would come out as a wrong character, so
  // UTF-8 text must not be passed.
  return std::u16string(ascii.begin(), ascii.end());
}

}  // namespace

// Has its own texts for the general codes and takes those for the 1001 and 2001 ranges from
// ErrorToString, so 1004 gives the same name in both. Texts added there for these ranges must stay
// ASCII.
std::u16string ErrorHelper::ErrorToWString(int code) {
  if (code == -1) return u"操作失败";
  if (code == 0) return u"操作成功";
  if (code >= 2 && code <= 999) return u"未知错误(" + Widen(std::to_string(code)) + u")";
  if ((code >= 1001 && code <= 1999) || (code >= 2001 && code <= 2999)) {
    return Widen(ErrorToString(code));
  }
  // Reached by 1, 1000, 2000, 3000 and above, and negative codes other than -1.
  return u"未知错误";
}

std::string ErrorHelper::ErrorToString(int code) {
  if (code == -1) return "Failed";
  if (code == 0) return "Success";
  if (code >= 2 && code <= 999) return "unknown(" + std::to_string(code) + ")";
  if (code >= 1001 && code <= 1999) {
    // 1004 gives "MeetingResultForbidden", while 1002 has no entry and gives "Unknown Error
    // (1002)".
    if (const char* name = MeetingResultNameOf(code)) return name;
    return "Unknown Error (" + std::to_string(code) + ")";
  }
  if (code >= 2001 && code <= 2999) return "Unknown Group Error (" + std::to_string(code) + ")";
  return "unknown error";
}

}  // namespace im
