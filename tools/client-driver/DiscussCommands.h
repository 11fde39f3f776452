// The client driver's discussion-group and free-meeting commands and events.
//
// Commands (answered "ok [detail]" or "error <code>"; ID a group id, JID a
// user's bare address, HEX bytes as hexadecimal digits):
//   dg-create NAME             a new group: "ok ID"
//   dg-invite ID JID           add JID to the group
//   dg-request ID              ask the group service for the group
//   dg-members ID              "ok JID..." in the group's order
//   dg-message ID TEXT...      a text to every member
//   dg-leave ID                leave the group
//   dg-voice-start ID / dg-voice-stop / dg-voice-query ID
//   dg-voice-level JID         the engine's level of JID's voice: "ok LEVEL"
//   dg-voice-drop JID          lose the voice session with JID (it reconnects):
//                              "ok SERIAL" of the transport lost
//   dg-voice-serial JID        "ok SERIAL" of the transport with JID, 0 without
//   dg-voice-linked            "ok JID..." members with a voice session
//   dg-wb-open ID / dg-wb-close ID
//   dg-wb-all ID HEX           a whiteboard record to every member: "ok N"
//   dg-wb-peers ID             "ok JID..." members with a writable session
//   dg-raw XML...              send one request stanza as written (its id is
//                              set here) and wait for the answer: "ok result",
//                              "ok error CONDITION" or "error no answer"
// Events ("event " and then):
//   dg-added ID   dg-changed ID   dg-user-added ID JID   dg-user-left ID JID
//   dg-message ID FROM TEXT   dg-invited ID FROM
//   dg-voice-queried ID JID... (sorted)   dg-voice-joined ID JID
//   dg-voice-left ID JID   dg-wb-data ID FROM HEX
//   dg-wb-member ID JID 1|0 COUNT
// Free meetings:
//   fm-open MID [JID...]       open meeting MID (only these users when given)
//   fm-join JID / fm-leave     bring JID in / end the meeting
//   fm-members                 "ok JID..." members with a record
//   fm-level JID               the engine's level of JID's voice: "ok LEVEL"
//   fm-wb JID HEX              a whiteboard record to JID: "ok N"
// Events: fm-joined JID   fm-wb-data MID FROM HEX
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gloox {
inline namespace quorvane {
class ClientBase;
}
}  // namespace gloox

namespace p2p {
class P2PManager;
}

class DiscussCommands {
 public:
  using EventSink = std::function<void(const std::string&)>;
  // `manager` may be null: every command then fails. `client` sends the raw requests.
  DiscussCommands(p2p::P2PManager* manager, gloox::ClientBase* client, EventSink sink);
  ~DiscussCommands();

  // True when `words[0]` is a discussion-group command; `reply` then holds the answer.
  bool Run(const std::vector<std::string>& words, const std::string& line, std::string* reply);

 private:
  class Events;
  bool RunFreeMeeting(const std::vector<std::string>& words, std::string* reply);
  std::string RawRequest(const std::string& xml);
  p2p::P2PManager* manager_;
  gloox::ClientBase* client_;
  std::unique_ptr<Events> events_;
};
