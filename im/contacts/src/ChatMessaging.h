// One-to-one chat messages on the XMPP client with delivery tracking (see
// ChatDelivery.h): sending with an id and a receipt request, receipts both
// ways, the server's confirmation by a ping after what was sent, sending
// again after a lost link, dropping copies already received, and telling of
// messages finally not delivered.
//
// Threads: Send on the callers' threads; HandleMessage and the ping answers
// on "ClientBase::ParseThread"; the session events on the threads the
// account manager tells them on. `undelivered` is called on those threads
// with no lock held.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "ChatDelivery.h"
#include "ChatStanza.h"
#include "xmpp/Handlers.h"
#include "xmpp/IMClient.h"

namespace im::contacts {

class ChatMessaging : public gloox::IqHandler {
 public:
  using Undelivered = std::function<void(const PendingChat&)>;

  ChatMessaging(IMClient* client, Undelivered undelivered);
  ~ChatMessaging() override;
  ChatMessaging(const ChatMessaging&) = delete;
  ChatMessaging& operator=(const ChatMessaging&) = delete;

  // Sends a chat message from the own account to `to` (bare JID).
  void Send(const std::string& to, const std::u16string& text, const std::u16string& markup,
            int64_t time);
  // A received message stanza: a receipt or bounce is taken here (nullopt);
  // a chat message is confirmed and given back unless it came before.
  // False in `*chat` for anything that is no new chat message.
  bool HandleMessage(const gloox::Tag* stanza, ChatMessage* chat);

  void OnLogin(const std::string& account);
  void OnLinkLost();
  void OnLogout();
  size_t PendingCount() const { return delivery_.PendingCount(); }

  // gloox::IqHandler: the answers to the delivery pings.
  bool handleIq(gloox::Tag*) override { return false; }
  bool handleIqID(gloox::Tag* stanza, int context) override;

 private:
  // With send_mutex_ held: the stanza of `chat`, queued.
  void SendLocked(const PendingChat& chat);
  // Asks the server to answer once it has handled what was sent so far,
  // unless such a question is out.
  void PingAfterSent();

  IMClient* client_;
  const Undelivered undelivered_;
  ChatDelivery delivery_;
  SeenChats seen_;
  // Orders a message's number and its place in the send queue alike, so a
  // ping's number is that of the last message queued before it.
  std::mutex send_mutex_;
  bool ping_out_ = false;                  // guarded by send_mutex_
  std::map<std::string, uint64_t> pings_;  // id → order covered; send_mutex_
};

}  // namespace im::contacts
