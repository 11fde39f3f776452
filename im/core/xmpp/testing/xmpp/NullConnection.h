// A connection without a socket, for driving the client from a benchmark or
// a fuzz target: "connect" succeeds at once, writes go nowhere, and the
// caller plays the receive thread with client.handleReceivedData.
#pragma once

#include <string>

#include "xmpp/Connection.h"

namespace xmpptesting {

class NullConnection : public gloox::ConnectionBase {
 public:
  explicit NullConnection(gloox::ConnectionDataHandler* handler) : gloox::ConnectionBase(handler) {}
  gloox::ConnectionError connect(bool&) override {
    state_.store(gloox::StateConnected);
    handler_->handleConnect(this);
    return gloox::ConnNoError;
  }
  gloox::ConnectionError connect() override { return gloox::ConnNoError; }
  gloox::ConnectionError recv(int) override { return gloox::ConnNoError; }
  bool send(const std::string&) override { return true; }
  gloox::ConnectionError receive() override { return gloox::ConnNoError; }
  void disconnect() override {}
  void cleanup() override { state_.store(gloox::StateDisconnected); }
  void getStatistics(long int& in, long int& out) override { in = out = 0; }
  gloox::ConnectionBase* newInstance() const override { return nullptr; }
};

}  // namespace xmpptesting
