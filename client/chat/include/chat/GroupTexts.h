// The texts of the chat-group dialogs and notice windows: cards, headlines,
// result messages, and the helpers they are made with. Peer texts (names,
// summaries, reasons) are made safe for one field of a card: control
// characters become blanks; texts for static controls have every "&"
// doubled so that it shows once.
//
// Threads: any (pure functions).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>

#include "chat/ContactInfo.h"
#include "chat/ContactsPaneHost.h"

// Limits of the group texts, in bytes of their GBK form.
inline constexpr size_t kGroupNameLimit = 20;
inline constexpr size_t kGroupSummaryLimit = 400;
inline constexpr size_t kGroupAnnouncementLimit = 200;
inline constexpr size_t kJoinReasonLimit = 400;
inline constexpr size_t kRefusalTextLimit = 100;

// Without leading and trailing blanks (space, tab, CR, LF).
std::string TrimBlanks(const std::string& text);
// Every "&" doubled: the text a static control shows as it is.
std::string DoubleAmpersands(const std::string& text);
// Substitutes each "%s" in turn with the next argument, in one pass (an
// argument is never read as a pattern).
std::string FormatText(const char* pattern, std::initializer_list<std::string> args);

// "号码：…\r\n名称：…\r\n简介：…\r\n", ready for a static control.
std::string GroupCardLabel(const GroupInfo& group);
// "昵称：…\r\n性别：…\r\n年龄：…\r\n所在地：…\r\n", ready for a static control.
std::string ApplicantCardLabel(const ContactInfo& applicant, const std::string& groupId);
// The group's name as the notices show it (its id when it has none).
std::string GroupShownName(const GroupInfo& group);

// The message of a create request that failed with `result`; `answer` is
// what the group manager stored from the service's answer ("max").
std::string CreateGroupFailureText(int result, const std::map<std::string, std::string>& answer);
// "邀请失败成员：\r\n", one name per line, "请重新邀请.".
std::string InviteFailureText(const std::string& failedNames);

// The group id of a decimal text over the whole signed 64-bit range; false
// (and *id untouched) for anything else.
bool ParseGroupId(const std::string& text, int64_t* id);
