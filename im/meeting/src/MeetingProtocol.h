// Names and small readers of the meeting protocol spoken with the meeting
// service: namespaces, command nodes, IQ building, the meeting form and the
// text readers the answer readers share.
#pragma once

#include <gloox/tag.h>

#include <list>
#include <string>

#include "meeting/Meeting.h"

namespace meeting::proto {

inline constexpr const char* kNsItems = "http://jabber.org/protocol/disco#items";
inline constexpr const char* kNsInfo = "http://jabber.org/protocol/disco#info";
inline constexpr const char* kNsData = "meeting:x:data";
inline constexpr const char* kNsCmd = "meeting:x:cmd";
inline constexpr const char* kNsMember = "meeting:x:member";

inline constexpr const char* kNodeLayout = "meeting#layout";
inline constexpr const char* kNodeDevice = "meeting#device";
inline constexpr const char* kNodeScreenShare = "meeting#screenshare";
inline constexpr const char* kNodeUI = "meeting#ui";
inline constexpr const char* kNodeMember = "meeting#member";
inline constexpr const char* kNodeData = "meeting#data";
inline constexpr const char* kNodeService = "meeting#service";

// The four meeting namespaces for one protocol host.
struct Namespaces {
  explicit Namespaces(const std::string& host);
  std::string base;       // ".../protocol/meeting"
  std::string owner;      // "#owner"
  std::string admin;      // "#admin"
  std::string user;       // "#user"
  std::string spokesman;  // "#spokesman"
};

// An IQ of `type` with `id` to `to` carrying one "query" in `queryNs`.
gloox::Tag* MakeIq(const std::string& type, const std::string& id, const std::string& to,
                   const std::string& queryNs);
gloox::Tag* QueryOf(gloox::Tag* iq);
// A command: an IQ set with `id` to `to` whose query in `ns` holds one "cmd"
// with var `var` (and "uid" when `uid` is not empty) holding `inner` (when
// not null).
gloox::Tag* MakeCommand(const std::string& id, const std::string& to, const std::string& ns,
                        const char* var, const std::string& uid, gloox::Tag* inner);
// The "cmd" of a command made by MakeCommand.
gloox::Tag* CmdOf(gloox::Tag* iq);

// The meeting form ("x" in meeting:x:data, type submit): subject, summary,
// agenda, the password's MD5 digest when there is a password, begin and end
// time.
gloox::Tag* AddMeetingForm(gloox::Tag* parent, const MeetingInfo& info);

// Fills `info` from data-form fields in document order; always 0.
int ParseMeetingForm(const gloox::ConstTagList& fields, MeetingInfo& info);

// 1023 for an empty text; else the list becomes the decimal values of the
// pieces between blanks, commas, tabs and newlines (a piece that is no
// number gives 0).
int ParseIntList(const std::string& text, std::list<int>& values);

// "conflict" 1002 ... "unexpected-request" 1022; anything else 1000.
int StanzaErrorToResult(const std::string& condition);

// The MID in the user part of a JID text ("42@meeting.example/x"), 0 when
// there is none.
MID MidOfJid(const std::string& jid);

// The creation, validation and account checks of arranged meetings:
// subject at most 50 characters, summary and agenda at most 500, password at
// most 16 bytes, the end not before the beginning.
bool ValidMeetingInfo(const MeetingInfo& info);

}  // namespace meeting::proto
