// The client driver's discussion-group commands and events.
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
//   dg-voice-drop JID          lose the voice session with JID (it reconnects)
//   dg-voice-linked            "ok JID..." members with a voice session
//   dg-wb-open ID / dg-wb-close ID
//   dg-wb-all ID HEX           a whiteboard record to every member: "ok N"
//   dg-wb-peers ID             "ok JID..." members with a writable session
// Events ("event " and then):
//   dg-added ID   dg-changed ID   dg-user-added ID JID   dg-user-left ID JID
//   dg-message ID FROM TEXT   dg-invited ID FROM
//   dg-voice-queried ID JID... (sorted)   dg-voice-joined ID JID
//   dg-voice-left ID JID   dg-wb-data ID FROM HEX
//   dg-wb-member ID JID 1|0 COUNT
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace p2p {
class DiscussionGroup;
}

class DiscussCommands {
 public:
  using EventSink = std::function<void(const std::string&)>;
  // `groups` may be null (no P2P manager): every command then fails.
  DiscussCommands(p2p::DiscussionGroup* groups, EventSink sink);
  ~DiscussCommands();

  // True when `words[0]` is a discussion-group command; `reply` then holds the answer.
  bool Run(const std::vector<std::string>& words, const std::string& line, std::string* reply);

 private:
  class Events;
  p2p::DiscussionGroup* groups_;
  std::unique_ptr<Events> events_;
};
