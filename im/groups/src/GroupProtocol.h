// Names and small helpers of the group protocol spoken with the group
// service.
#pragma once

#include <gloox/tag.h>

#include <string>

#include "im/Records.h"
#include "im/Types.h"

namespace im::groupproto {

inline constexpr const char* kNsOwner = "http://jabber.org/protocol/group#owner";
inline constexpr const char* kNsAdmin = "http://jabber.org/protocol/group#admin";
inline constexpr const char* kNsUser = "http://jabber.org/protocol/group#user";
inline constexpr const char* kNsGroupConfig = "http://jabber.org/protocol/group#groupconfig";
inline constexpr const char* kNsRegisterForm = "http://jabber.org/protocol/group#register";
inline constexpr const char* kNsRegister = "group:iq:register";
inline constexpr const char* kNsData = "group:x:data";
inline constexpr const char* kNsItems = "http://jabber.org/protocol/disco#items";
inline constexpr const char* kNsInfo = "http://jabber.org/protocol/disco#info";
inline constexpr const char* kNsOffline = "http://jabber.org/protocol/offline";

// Result codes of the group manager.
inline constexpr int kOk = 0;
inline constexpr int kFailed = -1;
inline constexpr int kBadArgument = 1;
inline constexpr int kNoStanza = 2;
inline constexpr int kAlreadyRegistered = 3;
inline constexpr int kNotFound = 4;
inline constexpr int kNotReady = 6;
inline constexpr int kNotReadyReply = 7;  // ReplyInvitation's "not ready"
inline constexpr int kTimeout = 8;
inline constexpr int kServiceError = 0x10000;  // plus the condition's number
inline constexpr int kBadRequest = kServiceError + 1;
inline constexpr int kConflict = kServiceError + 2;
inline constexpr int kForbidden = kServiceError + 4;
inline constexpr int kNotAllowed = kServiceError + 10;

// "owner" 0, "admin" 1, "member" 2, "none" 3, else -1.
GroupRole RoleFromText(const std::string& text);
// 0 "owner", 1 "admin", 2 "member", else "unknown".
std::string RoleText(int role);
// 1 "available" … 6 "unavailable"; else "unknown".
std::string ShowText(int show);
// The inverse; unknown texts read as 0.
OnlineStatus ShowFromText(const std::string& text);

// An IQ of `type` ("get"/"set") with `id` to `to`; with a namespace, one
// "query" child carrying it.
gloox::Tag* MakeIq(const std::string& type, const std::string& id, const std::string& to,
                   const char* queryNs);
// The "query" child of an IQ made by MakeIq.
gloox::Tag* QueryOf(gloox::Tag* iq);
// A child "field" with "var" holding one "value" with `value`.
gloox::Tag* AddField(gloox::Tag* parent, const std::string& var, const std::string& value);
// The value text of the field `var` of a form, or null when there is none.
const gloox::Tag* FindField(const gloox::Tag* form, const std::string& var);
std::string FieldValue(const gloox::Tag* form, const std::string& var);
// The group id a group's address names (its node part read as a decimal
// number), 0 for none. Plain ASCII addresses with a numeric node are read
// directly; any other text goes through the full address normalisation,
// which gives the same id for the plain ones.
GID GroupIdOfJid(const std::string& jid);
// The resource part of a member's address in a group ("<group>@<service>/
// <member>"), read the same way.
std::string ResourceOfGroupJid(const std::string& jid);
// The configuration form of create and configure.
void AddConfigForm(gloox::Tag* query, const Group& group, bool hiddenValueType);

}  // namespace im::groupproto
