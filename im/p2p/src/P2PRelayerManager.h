// The relay registration of the P2P subsystem: it runs and stops with the
// P2P manager and logs what the answers to a relay registration and a relay
// list request carry. It sends no request of its own; the relay servers
// calls use come through the STUN and TURN lists the P2P manager asks for.
#pragma once

#include <gloox/tag.h>

#include <atomic>
#include <string>

#include "xmpp/ClientBase.h"
#include "xmpp/Handlers.h"

namespace p2p {

class P2PRelayerManager : public gloox::IqHandler {
 public:
  static constexpr int kRegisterContext = 1;
  static constexpr int kRequestContext = 2;

  explicit P2PRelayerManager(gloox::ClientBase* client);
  int Run();
  int Stop();
  bool running() const { return running_.load(); }

  bool handleIq(gloox::Tag*) override { return false; }
  // Context 1: a registration's answer; 2: a relay list. Always true.
  bool handleIqID(gloox::Tag* stanza, int context) override;

  // The relay information namespace: "http://" + host + "/protocol/client/relayer#info".
  static std::string InfoNamespace();

 private:
  void OnRegisterResult(gloox::Tag* stanza);
  void OnRequestResult(gloox::Tag* stanza);

  gloox::ClientBase* const client_;
  std::atomic<bool> running_{false};
};

}  // namespace p2p
