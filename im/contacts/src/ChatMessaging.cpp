/*
 * Sends chat messages with an id and a receipt request, and sorts incoming message stanzas into
 * receipts, bounces and new chat messages. ChatDelivery keeps what is still unsettled; one ping at
 * a time tells it how far the server has come, and the answer starts the next ping while messages
 * still wait. send_mutex_ ties the numbering of messages to their place in the send queue. After a
 * lost link the ping state is cleared, and the next login sends unsettled messages again.
 */
#include "ChatMessaging.h"

#include <gloox/jid.h>

#include <vector>

namespace im::contacts {
namespace {

const char* const kNsReceipts = "urn:xmpp:receipts";
const char* const kNsPing = "urn:xmpp:ping";

}  // namespace

ChatMessaging::ChatMessaging(IMClient* client, Undelivered undelivered)
    : client_(client), undelivered_(std::move(undelivered)) {}

ChatMessaging::~ChatMessaging() { client_->removeIDHandler(this); }

void ChatMessaging::SendLocked(const PendingChat& chat) {
  gloox::Tag* stanza =
      BuildChatStanza(client_->jid().bare(), chat.to, chat.text, chat.markup, chat.time);
  stanza->addAttribute("id", chat.id);
  new gloox::Tag(stanza, "request", "xmlns", kNsReceipts);
  client_->send(stanza);
}

void ChatMessaging::Send(const std::string& to, const std::u16string& text,
                         const std::u16string& markup, int64_t time) {
  {
    // Numbering and queueing are one step. Otherwise message 5 could still be unqueued when 6 is
    // sent and a ping covering 6 goes out, and its answer would count 5 as handled too.
    std::lock_guard<std::mutex> lock(send_mutex_);
    SendLocked(delivery_.Add(client_->jid().bare(), to, text, markup, time));
  }
  PingAfterSent();
}

void ChatMessaging::PingAfterSent() {
  std::lock_guard<std::mutex> lock(send_mutex_);
  // With message 1 covered by the open ping, 2 and 3 get none of their own; the answer for 1 makes
  // handleIqID come back here, and the next ping covers 3.
  if (ping_out_) return;
  ping_out_ = true;
  const std::string id = client_->getID();
  pings_[id] = delivery_.LastOrder();
  auto* iq = new gloox::Tag("iq");
  iq->addAttribute("type", "get");
  iq->addAttribute("id", id);
  iq->addAttribute("to", client_->jid().server());
  new gloox::Tag(iq, "ping", "xmlns", kNsPing);
  client_->trackID(this, id, 0);
  client_->send(iq);
}

bool ChatMessaging::handleIqID(gloox::Tag* stanza, int /*context*/) {
  // A result or an error alike: the server has handled what came before.
  uint64_t order = 0;
  {
    std::lock_guard<std::mutex> lock(send_mutex_);
    const auto it = pings_.find(stanza->findAttribute("id"));
    // The ping was dropped by OnLinkLost: ping_out_ may belong to a newer one and stays as it is.
    if (it == pings_.end()) return true;
    order = it->second;
    pings_.erase(it);
    ping_out_ = false;
  }
  if (delivery_.ServerHandledUpTo(order)) PingAfterSent();
  return true;
}

bool ChatMessaging::HandleMessage(const gloox::Tag* stanza, ChatMessage* chat) {
  const std::string from = stanza->findAttribute("from");
  const std::string sender = gloox::JID(from).bare();
  const std::string id = stanza->findAttribute("id");
  if (const gloox::Tag* received = stanza->findChild("received", "xmlns", kNsReceipts)) {
    delivery_.Receipt(sender, received->findAttribute("id"));
    return false;
  }
  if (stanza->findAttribute("type") == "error") {
    if (auto bounced = delivery_.Bounced(sender, id)) undelivered_(*bounced);
    return false;
  }
  if (!ReadChatStanza(stanza, chat) || chat->sender.empty()) return false;
  // A message from the own account (sent to it from another resource, or
  // one that claims to be) is no incoming message from a contact.
  if (chat->sender == client_->jid().bare()) return false;
  if (!id.empty() && stanza->findChild("request", "xmlns", kNsReceipts)) {
    delivery_.NoteConfirmingPeer(chat->sender);
    // Confirmed every time it comes: the first confirmation may be what
    // was lost.
    auto* receipt = new gloox::Tag("message");
    // To the full JID, so that the session that sent the message gets the receipt.
    receipt->addAttribute("to", from);
    receipt->addAttribute("id", client_->getID());
    auto* received = new gloox::Tag(receipt, "received", "xmlns", kNsReceipts);
    received->addAttribute("id", id);
    client_->send(receipt);
  }
  // A repeated copy was confirmed above but is not shown again; a message without an id cannot be
  // recognised as a copy and counts as new.
  return id.empty() || seen_.FirstTime(chat->sender, id);
}

void ChatMessaging::OnLogin(const std::string& account) {
  std::vector<PendingChat> resend, undelivered;
  {
    std::lock_guard<std::mutex> lock(send_mutex_);
    delivery_.NewSession(account, &resend, &undelivered);
    for (const PendingChat& chat : resend) SendLocked(chat);
  }
  if (!resend.empty()) PingAfterSent();
  for (const PendingChat& chat : undelivered) undelivered_(chat);
}

void ChatMessaging::OnLinkLost() {
  std::vector<std::string> pings;
  {
    std::lock_guard<std::mutex> lock(send_mutex_);
    for (const auto& [id, order] : pings_) pings.push_back(id);
    pings_.clear();
    // Left set, it would keep PingAfterSent from asking in the next session.
    ping_out_ = false;
  }
  // Their answers can no longer come.
  for (const std::string& id : pings) client_->removeIDHandler(id);
  delivery_.LinkLost();
}

void ChatMessaging::OnLogout() {
  OnLinkLost();
  for (const PendingChat& chat : delivery_.LoggedOut()) undelivered_(chat);
}

}  // namespace im::contacts
