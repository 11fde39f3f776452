// The words of the meeting protocol: every state travels as a lowercase
// keyword in an XML attribute, while the meeting client works with the small
// integer enumerations of "meeting/Meeting.h". The converters, the names of
// pending request kinds for log lines and three text formatters for log
// lines. Free functions without state: safe on any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace meeting {

// How the meeting's media travel ("mode").
enum MeetingMode : int32_t {
  MeetingModeUnknown = 0,
  MeetingModeP2P = 1,         // "p2p"
  MeetingModeForwarding = 2,  // "forwarding": through the conference hall
  MeetingModeLargeScale = 3,  // "largescale"
};

// The account class of the meeting ("type").
enum MeetingType : int32_t {
  MeetingTypeUnknown = 0,
  MeetingTypeFree = 1,  // "free"
  MeetingTypeVip = 2,   // "vip"
};

// The kind of a pending request; stored with its IQ id.
enum MeetingOperation : int32_t {
  MOGetMeetingList = 0,
  MOGetMeeting = 1,
  MOGetMemberList = 2,
  MOGetMember = 3,
  MOGetMemberStatus = 4,
  MORefreshMemberStatus = 5,
  MORefreshMeetingList = 6,
  MORefreshMemberList = 7,
  MORefreshMeeting = 8,
  MORefreshMember = 9,
  MOAddMember = 10,
  MODelMember = 11,
  MOCreateMeeting = 12,
  MODeleteMeeting = 13,
  MOUpdateMeeting = 14,
  MOQuitMeeting = 15,
  MOStartMeeting = 16,
  MOStopMeeting = 17,
  MOJoinMeeting = 18,
  MOLeaveMeeting = 19,
  MOKickMember = 20,
  MOSetAudio = 21,
  MOSetVideo = 22,
  MOSetVideoPostion = 23,
  MOSetSpokesman = 24,
  MOSetLayout = 25,
  MOAllocateVideoId = 26,
  MOVideoDecline = 27,
};

// Keyword to value and back. Keywords compare exactly (case matters, no
// trimming); an unknown keyword gives the table's "unknown" value, an
// unknown value its "unknown" keyword.
std::string MeetingModeToString(int mode);             // unknown: "known"
int MeetingModeFromString(const std::string& text);    // unknown: 0
std::string MeetingTypeToString(int type);             // unknown: "known"
int MeetingTypeFromString(const std::string& text);    // unknown: 0
std::string PermissionToString(int permission);        // unknown: "unknown"
int PermissionFromString(const std::string& text);     // unknown: -1
std::string MemberRoleToString(int role);              // unknown: "participant"
std::string ScrshareAuthToString(int status);          // unknown: "unknown"
int ScrshareAuthFromString(const std::string& text);   // unknown: 0
std::string VideoLayoutToString(int layout);           // unknown: "unknown"
int VideoLayoutFromString(const std::string& text);    // unknown: -1
std::string MeetingLayoutToString(int layout);         // unknown: "unknown"
int MeetingLayoutFromString(const std::string& text);  // unknown: -1
// Audio and video states share one set of keywords.
std::string DeviceStatusToString(int status);         // unknown: "unknown"
int DeviceStatusFromString(const std::string& text);  // unknown: -1
// The state the own devices are announced with on a join.
std::string DefaultDeviceStatusText();               // "available"
std::string ServiceTypeToString(int service);        // unknown: "unknown"
int ServiceTypeFromString(const std::string& text);  // unknown: 0
std::string MeetingStatusToString(int status);       // unknown: "unknown"
// "ready" 0, "running" 1, "finish" 2, "cancel" 3, anything else -1.
int MeetingStatusFromString(const std::string& text);
std::string MeetingOperationName(int operation);  // "unknown meeting operation"

// A decimal int read as an input stream reads it: leading white space
// skipped, reading stops at the first character that cannot continue the
// number ("12ab" gives 12); 0 when the text does not start with a number or
// the number does not fit.
int StringToInt(const std::string& text);
// The same for signed 64-bit values.
int64_t TextToInt64(const std::string& text);
std::string Int64ToText(int64_t value);

// A byte count for traffic log lines: "1.50MB", "1KB", "0.50KB". The absolute
// value chooses the unit, the signed value is printed.
std::string FormatBytes(int64_t bytes);
std::string FormatBytes(int bytes);
// A duration for the same lines: "1 Day, 1 Hour, 0 Min, 0 Sec, 0 MSec".
std::string FormatDuration(uint32_t ms);

// Stores one entry of a start or join answer's attribute map. The int form
// stores the decimal text and refuses an empty key (false).
bool SetAttribute(std::map<std::string, std::string>& attributes, const std::string& key,
                  const std::string& value);
bool SetAttribute(std::map<std::string, std::string>& attributes, const std::string& key,
                  int value);

}  // namespace meeting
