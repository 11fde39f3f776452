// A conversation with one address (or, for a target without a user part,
// with every address on a service host): messages from the target are routed
// to the session before the general message handlers.
//
// The session registers itself with the client at construction; the client
// owns it from then on and deletes it in disposeMessageSession or at its own
// destruction. Threads: handleMessage runs on "ClientBase::ParseThread";
// send may be called on any thread.
#pragma once

#include <gloox/jid.h>

#include <mutex>
#include <string>

#include "xmpp/Handlers.h"
#include "os/Sync.h"

namespace gloox {
inline namespace quorvane {

class ClientBase;

class MessageSession {
 public:
  // Message type bits a session accepts (0: every type).
  enum Types { kChat = 4096, kGroupchat = 16384, kHeadline = 32768, kNormal = 65536 };

  MessageSession(ClientBase* parent, const JID& target, int types = 0);
  virtual ~MessageSession();
  MessageSession(const MessageSession&) = delete;
  MessageSession& operator=(const MessageSession&) = delete;

  JID target() const;
  std::string threadID() const;
  void setThreadID(const std::string& thread);
  int types() const { return types_; }

  void registerMessageHandler(MessageHandler* handler);
  void removeMessageHandler();
  // Sends a message of the session's type (chat unless the session accepts
  // only another single type) to the target, with the session's thread.
  virtual void send(const std::string& body, const std::string& subject = std::string());
  // A message routed to this session: remembers the sender's full address
  // and thread, then hands it to the registered handler.
  virtual void handleMessage(Tag* message);

 protected:
  MessageHandler* messageHandler() const;

  ClientBase* parent_;
  const int types_;

 private:
  mutable os::PlainMutex mutex_;
  JID target_ GUARDED_BY(mutex_);
  MessageHandler* handler_ GUARDED_BY(mutex_) = nullptr;
  std::string thread_ GUARDED_BY(mutex_);
};

}  // namespace quorvane
}  // namespace gloox
