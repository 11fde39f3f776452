// The message session the group manager opens on the group service host:
// every message routed to it goes straight to its one handler, with no
// session argument; without a handler the message is dropped.
#pragma once

#include "xmpp/MessageSession.h"

namespace im {

class GroupMessageSession : public gloox::MessageSession {
 public:
  using gloox::MessageSession::MessageSession;
  // "ClientBase::ParseThread".
  void handleMessage(gloox::Tag* message) override {
    if (gloox::MessageHandler* handler = messageHandler()) handler->handleMessage(message, nullptr);
  }
};

}  // namespace im
