// The login of every account: the two-step "jabber:iq:auth" exchange in the
// operator's form. The account is named by user name, e-mail or phone; the
// credential is the stored password digest, sent unchanged; the result
// carries the account's uid, e-mail, unbound e-mail and phone as attributes.
//
// Threads: doAuth runs on the caller of IMClient::startLogin and only queues
// the request; the answers arrive on "ClientBase::ParseThread".
#pragma once

#include <mutex>
#include <string>

#include "xmpp/Handlers.h"
#include "os/Sync.h"

namespace im {

class IMClient;

class IMNonSaslAuth : public gloox::IqHandler {
 public:
  explicit IMNonSaslAuth(IMClient* client);
  ~IMNonSaslAuth() override;
  IMNonSaslAuth(const IMNonSaslAuth&) = delete;
  IMNonSaslAuth& operator=(const IMNonSaslAuth&) = delete;

  void doAuth(const std::string& streamId);
  // Forgets the running exchange; its answers are then ignored.
  void cancel();

  bool handleIq(gloox::Tag* /*stanza*/) override { return false; }
  bool handleIqID(gloox::Tag* stanza, int context) override;

 private:
  void SendCredentials(gloox::Tag* answer);
  void HandleLoginResult(gloox::Tag* answer);
  void Fail();

  IMClient* client_;
  os::PlainMutex mutex_;
  std::string stream_id_ GUARDED_BY(mutex_);
};

}  // namespace im
