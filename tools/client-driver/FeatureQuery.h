// Asks another client what it supports (an XMPP service discovery "info"
// request) and waits for the answer, for the driver's commands.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "xmpp/Handlers.h"

namespace im {
class IMClient;
}

class FeatureQuery : public gloox::IqHandler {
 public:
  explicit FeatureQuery(im::IMClient* client) : client_(client) {}
  // No answer reaches this object after it is gone.
  ~FeatureQuery() override;
  FeatureQuery(const FeatureQuery&) = delete;
  FeatureQuery& operator=(const FeatureQuery&) = delete;

  // The features `jid` (a full address) announces; nullopt after an error
  // answer or none within `ms`. Not on "ClientBase::ParseThread".
  std::optional<std::set<std::string>> Features(const std::string& jid, int ms);

  // "ClientBase::ParseThread".
  bool handleIq(gloox::Tag*) override { return false; }
  bool handleIqID(gloox::Tag* stanza, int context) override;

 private:
  im::IMClient* client_;
  std::mutex mutex_;
  std::condition_variable answered_;
  int current_ = 0;  // the context of the request being waited for
  bool done_ = false;
  std::optional<std::set<std::string>> features_;
};
