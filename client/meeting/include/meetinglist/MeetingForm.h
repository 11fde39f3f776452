// The create and modify meeting dialog's record and its checks: the begin
// time text, the order of the input checks with their texts, the invitee
// limits of the account, and which members a submission invites or removes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

// The dialog's parameter record: given by the opener, completed by the
// checks. meetingId empty: a new meeting; otherwise the meeting to modify.
struct ConferenceInfo {
  int32_t kind = 0;  // 0 the contacts picker first, else the chat groups
  std::string meetingId;
  std::string subject;
  std::string summary;
  std::string beginText;                              // "year-month-day hour:minute"
  int32_t state = -1;                                 // modify: the meeting's state
  std::map<std::string, std::string> members;         // id text -> name
  std::map<std::string, std::string> removedMembers;  // modify: to remove
};

namespace meetinglist {

// "%d-%d-%d %d:%d" (a "/" counts as "-") as local time with second 0, in
// seconds since 1970; the local rules decide whether daylight saving is in
// effect. Nothing when the text does not hold five numbers.
std::optional<int64_t> ParseBeginTime(const std::string& beginText);

// The account's meeting sizes (the owner counted) and its type.
struct AccountLimits {
  int vipSize = 4;
  int freeSize = 4;
  int type = 2;
};

// The limits of an account as its login reported them. A size the account
// service did not give (0 or less: no answer, or an account it does not
// list) keeps the default: with 0 the dialog would refuse every meeting,
// offering "-1" invitees.
AccountLimits AccountLimitsOf(int vipSize, int freeSize, int type);

// What the dialog's fields hold when OK is pressed.
struct MeetingForm {
  std::string subject, summary, date, hour, minute;
  std::map<std::string, std::string> participants;  // never the user
};

struct FormVerdict {
  enum Outcome { kAccept, kRefuse, kAsk } outcome = kAccept;
  std::string message;  // the box's text; for kAsk an OK/Cancel question
};

// The checks in their order; `now` is the local clock in seconds since 1970.
FormVerdict CheckMeetingForm(const ConferenceInfo& info, const MeetingForm& form,
                             const AccountLimits& limits, int64_t now);

// After the checks passed (and a question was answered OK): stores the texts
// and works out the members to invite (create), or to add and to remove
// (modify). The user (ownId) is never removed.
void CompleteConferenceInfo(ConferenceInfo& info, const MeetingForm& form,
                            const std::string& ownId);

}  // namespace meetinglist
