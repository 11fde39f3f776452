// The create and modify dialog's submission: the meeting record and member
// entries built from the dialog's record, the requests to the meeting
// arrangement in their order, and the text of the first failure.
//
// Threads: the dialog's submission worker; every request waits for the
// meeting service (up to kSubmitTimeoutMs each).
#pragma once

#include <list>
#include <string>

#include "meeting/Meeting.h"
#include "meetinglist/MeetingForm.h"

namespace meetinglist {

constexpr int kSubmitTimeoutMs = 10000;

// The request record: subject and summary, the begin time of beginText and
// an end one hour later; mid from meetingId (0 for a new meeting).
meeting::MeetingInfo MakeMeetingRecord(const ConferenceInfo& info);
// One "member" entry with the role "participant" per id text, in id order.
std::list<meeting::MemberInfo> MakeMemberEntries(int64_t mid,
                                                 const std::map<std::string, std::string>& members);

// Creates or updates the meeting and changes its members; the text of the
// first failure, empty on success. vipSize names the limit of a refused
// create. A new meeting's id is written into info.meetingId.
std::string SubmitMeeting(meeting::MeetingArrange& arrange, ConferenceInfo& info, int vipSize);
// Invites members to a meeting (id text as in MeetingIdFromText); the
// failure text, empty on success.
std::string AddMeetingMembers(meeting::MeetingArrange& arrange, const std::string& idText,
                              const std::map<std::string, std::string>& members);
bool RemoveMeetingMembers(meeting::MeetingArrange& arrange, const std::string& idText,
                          const std::map<std::string, std::string>& members);

}  // namespace meetinglist
