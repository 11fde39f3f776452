/*
 * Turns meeting state numbers into protocol keywords and back, and builds the texts used in log
 * lines. A constant table per kind of state serves both directions, so a keyword and its number
 * are changed in one place. The converters differ only in their table and in the fallback they
 * pass to the two lookup templates. Operation names are found by index instead, and the formatters
 * and number parsers use no table. Nothing here keeps state between calls.
 */
#include "MeetingVocabulary.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace meeting {
namespace {

struct Keyword {
  int value;
  const char* text;
};

// The array's size is deduced, so a row added to a table is searched without a count to update.
// The scan returns the first match, so numbers and keywords must both stay unique within a table.
template <size_t N>
std::string ToText(const Keyword (&table)[N], int value, const char* unknown) {
  for (const Keyword& entry : table) {
    if (entry.value == value) return entry.text;
  }
  return unknown;
}

template <size_t N>
int FromText(const Keyword (&table)[N], const std::string& text, int unknown) {
  for (const Keyword& entry : table) {
    // Compares the characters, not the pointers, because the left side is a std::string.
    if (text == entry.text) return entry.value;
  }
  return unknown;
}

constexpr Keyword kModes[] = {{1, "p2p"}, {2, "forwarding"}, {3, "largescale"}};
constexpr Keyword kTypes[] = {{1, "free"}, {2, "vip"}};
// Row order has no effect on a lookup; only the number paired with each word counts.
constexpr Keyword kPermissions[] = {{2, "member"}, {1, "admin"}, {0, "owner"}, {3, "none"}};
constexpr Keyword kRoles[] = {{0, "none"}, {1, "host"}, {2, "spokesman"}, {3, "participant"}};
constexpr Keyword kScrshare[] = {
    {2, "authorized"}, {0, "notauthorized"}, {1, "applying"}, {3, "started"}};
constexpr Keyword kVideoLayouts[] = {
    {0, "layout1"}, {1, "layout2"}, {2, "layout3"}, {3, "layout4"}};
constexpr Keyword kMeetingLayouts[] = {{0, "default"}, {1, "fullscreen"}};
constexpr Keyword kDevices[] = {{1, "available"}, {2, "opened"}, {0, "unavailable"}};
constexpr Keyword kServices[] = {{2, "audio"}, {3, "video"},       {4, "videofullscreen"},
                                 {1, "chat"},  {5, "screenshare"}, {6, "whiteboard"}};
constexpr Keyword kStatuses[] = {{0, "ready"}, {1, "running"}, {2, "finish"}, {3, "cancel"}};

// Indexed directly by operation number, so the order must match enum MeetingOperation: entry 0 is
// "MOGetMeetingList" and entry 27 "MOVideoDecline". A name inserted in the middle shifts every
// later one.
constexpr const char* kOperationNames[] = {
    "MOGetMeetingList",     "MOGetMeeting",        "MOGetMemberList",
    "MOGetMember",          "MOGetMemberStatus",   "MORefreshMemberStatus",
    "MORefreshMeetingList", "MORefreshMemberList", "MORefreshMeeting",
    "MORefreshMember",      "MOAddMember",         "MODelMember",
    "MOCreateMeeting",      "MODeleteMeeting",     "MOUpdateMeeting",
    "MOQuitMeeting",        "MOStartMeeting",      "MOStopMeeting",
    "MOJoinMeeting",        "MOLeaveMeeting",      "MOKickMember",
    "MOSetAudio",           "MOSetVideo",          "MOSetVideoPostion",
    "MOSetSpokesman",       "MOSetLayout",         "MOAllocateVideoId",
    "MOVideoDecline",
};

// The buffer is ample for the callers here: the lowest 64-bit byte count gives "-8589934592.00GB",
// 16 characters.
std::string Fixed2(double value, const char* unit) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f%s", value, unit);
  return text;
}

}  // namespace

std::string MeetingModeToString(int mode) { return ToText(kModes, mode, "known"); }
int MeetingModeFromString(const std::string& text) { return FromText(kModes, text, 0); }
std::string MeetingTypeToString(int type) { return ToText(kTypes, type, "known"); }
int MeetingTypeFromString(const std::string& text) { return FromText(kTypes, text, 0); }
std::string PermissionToString(int permission) {
  return ToText(kPermissions, permission, "unknown");
}
// The fallback is -1 because 0 already means "owner"; with 0, an unknown word would read as the
// highest entry of the enumeration's owner kind.
int PermissionFromString(const std::string& text) { return FromText(kPermissions, text, -1); }
// Number 0 gives "none", while a number outside the table, such as 9, gives "participant".
std::string MemberRoleToString(int role) { return ToText(kRoles, role, "participant"); }
std::string ScrshareAuthToString(int status) { return ToText(kScrshare, status, "unknown"); }
// The fallback 0 is also the value of "notauthorized", so a caller cannot tell an unknown word
// from that one.
int ScrshareAuthFromString(const std::string& text) { return FromText(kScrshare, text, 0); }
std::string VideoLayoutToString(int layout) { return ToText(kVideoLayouts, layout, "unknown"); }
int VideoLayoutFromString(const std::string& text) { return FromText(kVideoLayouts, text, -1); }
std::string MeetingLayoutToString(int layout) { return ToText(kMeetingLayouts, layout, "unknown"); }
int MeetingLayoutFromString(const std::string& text) { return FromText(kMeetingLayouts, text, -1); }
std::string DeviceStatusToString(int status) { return ToText(kDevices, status, "unknown"); }
int DeviceStatusFromString(const std::string& text) { return FromText(kDevices, text, -1); }
// Must stay a keyword of kDevices, so that DeviceStatusFromString reads it back (as 1).
std::string DefaultDeviceStatusText() { return "available"; }
std::string ServiceTypeToString(int service) { return ToText(kServices, service, "unknown"); }
// No service has number 0, so here 0 can stand for an unknown word.
int ServiceTypeFromString(const std::string& text) { return FromText(kServices, text, 0); }
std::string MeetingStatusToString(int status) { return ToText(kStatuses, status, "unknown"); }
int MeetingStatusFromString(const std::string& text) { return FromText(kStatuses, text, -1); }

std::string MeetingOperationName(int operation) {
  // Taken from the array itself, so the range check below follows when names are added.
  constexpr int kCount = sizeof kOperationNames / sizeof kOperationNames[0];
  if (operation < 0 || operation >= kCount) return "unknown meeting operation";
  return kOperationNames[operation];
}

int StringToInt(const std::string& text) {
  std::istringstream stream(text);
  int value = 0;
  // The failure is tested because a number that does not fit leaves the int limit in value, not 0.
  if (!(stream >> value)) return 0;
  return value;
}

int64_t TextToInt64(const std::string& text) {
  std::istringstream stream(text);
  int64_t value = 0;
  if (!(stream >> value)) return 0;
  return value;
}

std::string Int64ToText(int64_t value) { return std::to_string(value); }

std::string FormatBytes(int64_t bytes) {
  // The magnitude as unsigned, so that the lowest value has one too.
  const uint64_t magnitude =
      bytes < 0 ? 0 - static_cast<uint64_t>(bytes) : static_cast<uint64_t>(bytes);
  // Units are tried from the largest down. The bounds are powers of 1024: 1572864 bytes miss the
  // GB bound, pass the MB one and print as "1.50MB".
  if (magnitude >= (uint64_t{1} << 30)) return Fixed2(static_cast<double>(bytes) / (1 << 30), "GB");
  if (magnitude >= (uint64_t{1} << 20)) return Fixed2(static_cast<double>(bytes) / (1 << 20), "MB");
  // Integer division drops the fraction towards zero: 1536 gives "1KB" and -1536 gives "-1KB".
  if (magnitude >= 1024) return std::to_string(bytes / 1024) + "KB";
  // Below 1024 bytes a whole number would be 0, so two decimals are kept: 512 gives "0.50KB".
  return Fixed2(static_cast<double>(bytes) / 1024, "KB");
}

// The cast selects the 64-bit overload; without it this function would call itself.
std::string FormatBytes(int bytes) { return FormatBytes(static_cast<int64_t>(bytes)); }

std::string FormatDuration(uint32_t ms) {
  const uint32_t days = ms / 86400000u;
  // Each unit is the total in that unit, reduced by the next larger one. For 90061001 ms there are
  // 25 whole hours, and 25 % 24 leaves 1 beside the 1 day. A uint32_t holds at most 49 whole days.
  const uint32_t hours = (ms / 3600000u) % 24;
  const uint32_t minutes = (ms / 60000u) % 60;
  const uint32_t seconds = (ms / 1000u) % 60;
  const uint32_t millis = ms % 1000u;
  std::string text;
  if (days != 0) text += std::to_string(days) + " Day, ";
  // Hours appear once days do, even when zero, so 86400000 ms reads "1 Day, 0 Hour, 0 Min, 0 Sec,
  // 0 MSec".
  if (days != 0 || hours != 0) text += std::to_string(hours) + " Hour, ";
  text += std::to_string(minutes) + " Min, " + std::to_string(seconds) + " Sec, " +
          std::to_string(millis) + " MSec";
  return text;
}

bool SetAttribute(std::map<std::string, std::string>& attributes, const std::string& key,
                  const std::string& value) {
  // An entry already stored under the key is replaced.
  attributes[key] = value;
  return true;
}

bool SetAttribute(std::map<std::string, std::string>& attributes, const std::string& key,
                  int value) {
  if (key.empty()) return false;
  attributes[key] = std::to_string(value);
  return true;
}

}  // namespace meeting
