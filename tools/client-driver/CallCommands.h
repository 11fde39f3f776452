// The client driver's voice call commands and events.
//
// Commands (answered "ok [detail]" or "error <code>"; JID a user's bare
// address):
//   call-invite JID          call JID
//   call-accept              take the pending invitation
//   call-refuse [TEXT...]    refuse it, with TEXT as the reason
//   call-cancel JID          cancel the invitation to JID before its answer
//   call-hangup              leave the call
//   call-level JID           the engine's level of JID's voice: "ok LEVEL"
// Events ("event " and then):
//   call-invite FROM         call-cancel          call-accept PEER
//   call-refuse PEER REASON  (REASON "-" when none)
//   call-connected PEER      call-failed USER     call-lost USER
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace p2p {
class P2PVoice;
}

class CallCommands {
 public:
  using EventSink = std::function<void(const std::string&)>;
  // `voice` may be null (no P2P manager): every command then fails.
  CallCommands(p2p::P2PVoice* voice, EventSink sink);
  ~CallCommands();

  // True when `words[0]` is a call command; `reply` then holds the answer.
  bool Run(const std::vector<std::string>& words, const std::string& line, std::string* reply);

 private:
  class Events;
  p2p::P2PVoice* voice_;
  std::unique_ptr<Events> events_;
};
