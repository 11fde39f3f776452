/*
 * Holds the decisions and conversions around entering a meeting, without sending any request.
 * StartsMeeting tells whether entering must also start the meeting, and MakeEntryRequest builds
 * the request used for both steps. The two failure functions turn a result and its detail code
 * into text for the user, and ReadJoinAnswer turns a good join answer into window settings. An
 * empty failure text means success, and RunMeetingEntry relies on this to decide whether to go on.
 */
#include "meetinglist/MeetingEntry.h"

#include <cstdio>
#include <cstdlib>

#include "meetinglist/MeetingAccess.h"
#include "os/CodePage.h"

namespace meetinglist {
namespace {

std::string ErrorText(int code) {
  return os::Utf16ToUtf8Lossy(im::ErrorHelper::ErrorToWString(code));
}

// A missing key and an empty value look the same to the caller.
std::string Value(const meeting::MeetingAnswer& answer, const std::string& key) {
  const auto it = answer.values.find(key);
  return it == answer.values.end() ? std::string() : it->second;
}

// A whole decimal number of the answer; the default when the key is missing
// or its text is not a number.
int Number(const meeting::MeetingAnswer& answer, const std::string& key, int fallback) {
  const auto it = answer.values.find(key);
  if (it == answer.values.end() || it->second.empty()) return fallback;
  char* end = nullptr;
  const long value = std::strtol(it->second.c_str(), &end, 10);
  return *end == '\0' ? static_cast<int>(value) : fallback;
}

}  // namespace

// The check for an empty own id keeps an unknown account from matching a meeting whose owner is
// empty too.
bool StartsMeeting(const std::string& ownerId, const std::string& ownId, int32_t state) {
  return !ownId.empty() && ownerId == ownId && state == meeting::MeetingStatusReady;
}

// The result picks the group and, for a conflict or a payment result, answer.detail picks the
// exact text. Unknown details fall back to the general text of the result.
std::string StartFailureText(int result, const meeting::MeetingAnswer& answer,
                             const SubjectOf& subjectOf) {
  const std::string prefix = "启动会议失败，";
  switch (result) {
    case 0:
      return "";
    case meeting::MeetingResultConflict:
      switch (answer.detail) {
        case 401:
          return prefix + "会议已经运行";
        case 402:
          return prefix + "会议已经结束";
        case 403:
          return prefix + "会议已经取消";
        case 404: {
          std::string text = prefix + "不能同时开启两个会议\n";
          // A missing or unreadable "current" value becomes 0, which skips the lookup; "77" asks
          // subjectOf for meeting 77. The subject line is added only when a subject is found, and
          // subjectOf itself may be unset.
          const int64_t current = MeetingIdFromText(Value(answer, "current"));
          const std::string subject = subjectOf && current > 0 ? subjectOf(current) : std::string();
          if (!subject.empty()) text += subject + " 正在运行";
          return text;
        }
        case 405:
          return "无法分配会议服务器，请稍后重试";
        default:
          return prefix + ErrorText(result);
      }
    case meeting::MeetingResultResourceConstraint:
      return "无法分配会议服务器地址，请稍后重试";
    case meeting::MeetingResultPaymentRequired:
      if (answer.detail != 406) return prefix + ErrorText(result);
      // The default -1 tells a missing number from a real limit of 0. With "5" the text names five
      // meetings; without the key the general text below is used.
      if (const int most = Number(answer, "max-server-meetings", -1); most >= 0) {
        return "当前服务器只能支持同时开启" + std::to_string(most) +
               "个会议，请停止其他会议后再开启当前会议";
      }
      return "当前服务器开启的会议已经达到上限，请稍后重试";
    case meeting::MeetingResultTimeout:
      return "请求超时，请稍后重试";
    default:
      return prefix + "错误（" + ErrorText(result) + "）";
  }
}

// The detail codes mean something else here than in StartFailureText: 406 is an ended meeting here
// but the server's meeting limit there. The two tables cannot be merged.
std::string JoinFailureText(int result, const meeting::MeetingAnswer& answer) {
  const std::string prefix = "进入会议失败，";
  switch (result) {
    case 0:
      return "";
    case meeting::MeetingResultNotAuthorized:
      return prefix + "密码错误.";
    case meeting::MeetingResultServiceUnavailable:
      switch (answer.detail) {
        case 405:
          return prefix + "会议还没启动，请刷新会议列表后重试";
        case 406:
          return prefix + "会议已经结束，请刷新会议列表";
        case 407:
          return "会议已经取消，请刷新会议列表";
        default:
          return prefix + "错误（" + ErrorText(result) + "）";
      }
    case meeting::MeetingResultResourceConstraint:
      return "无法分配会议服务器，请稍后重试";
    case meeting::MeetingResultBadRequest:
      return "请求失败，请稍后重试";
    case meeting::MeetingResultRemoteServerTimeout:
    case meeting::MeetingResultTimeout:
      return "请求超时，请稍后重试";
    default:
      return prefix + "错误（" + ErrorText(result) + "）";
  }
}

// Every key has a default. An answer without values gives mode 1, type 0, the page limit on, 3
// whiteboard pages and 4 members.
JoinSettings ReadJoinAnswer(const meeting::MeetingAnswer& answer) {
  JoinSettings settings;
  settings.meetingMode = Value(answer, "mode") == "p2p" ? 0 : 1;
  settings.meetingType = Value(answer, "type") == "vip" ? 1 : 0;
  // Follows from the type, so it must be set after it: only "vip" meetings go without the page
  // limit.
  settings.pageLimitOn = settings.meetingType == 0;
  settings.whiteboardPageLimit = Number(answer, "wbpage", 3);
  settings.maxMembers = Number(answer, "maxmember", 4);
  return settings;
}

meeting::MeetingRequest MakeEntryRequest(int64_t mid, const std::string& password,
                                         const EntryWindows& windows) {
  meeting::MeetingRequest request;
  request.mid = meeting::MID(mid);
  request.password = password;
  request.wbDataHandler = windows.whiteboard;
  request.localVideoWnd = windows.localVideo;
  request.videoListWnd = windows.videoList;
  request.videoRegions = windows.cells;
  // The flags are set on the request's own regions; the caller's windows stay unchanged.
  for (auto& [cell, region] : request.videoRegions) region.flag = 1;
  request.terminal = "windows";
  // The file names are appended directly, so skinFolder must end with a path separator.
  request.videoBackground = windows.skinFolder + u"video_bg.jpg";
  request.screenShareBackground = windows.skinFolder + u"screenshare_bg_default.bmp";
  request.screenShareWnd = windows.screenShare;
  return request;
}

}  // namespace meetinglist
