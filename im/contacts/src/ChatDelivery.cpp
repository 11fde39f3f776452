/*
 * Tracks sent chats until they are confirmed or bounced, and picks those to send again in a new
 * session. Add stores a chat, Receipt or Bounced removes it, and ServerHandledUpTo notes what the
 * server took. After a break LinkLost has to run before NewSession, which clears server_has, the
 * flag LinkLost decides by. SeenChats serves the receiving side and recognises repeats.
 * ChatDelivery's methods hold a non-recursive mutex, so they must not call each other.
 */
#include "ChatDelivery.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace im::contacts {

PendingChat ChatDelivery::Add(const std::string& account, const std::string& to,
                              const std::u16string& text, const std::u16string& markup,
                              int64_t time) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (id_prefix_.empty()) {
    // Ids stay unique across the program's runs: a receiver remembers the
    // ids of a sender it has seen, also from an earlier run of it.
    std::random_device random;
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "qv%08x%08x-", random(), random());
    id_prefix_ = prefix;
  }
  account_ = account;
  PendingChat chat;
  chat.id = id_prefix_ + std::to_string(next_id_++);
  chat.to = to;
  chat.text = text;
  chat.markup = markup;
  chat.time = time;
  chat.order = last_order_ = next_order_++;
  pending_[chat.id] = chat;
  return chat;
}

uint64_t ChatDelivery::LastOrder() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_order_;
}

// With orders 4, 5 and 6 pending, a call with 5 marks the first two and returns true if 6 still
// waits. server_has covers the present session, while server_had stays set across resends.
bool ChatDelivery::ServerHandledUpTo(uint64_t order) {
  std::lock_guard<std::mutex> lock(mutex_);
  bool waiting = false;
  for (auto& [id, chat] : pending_) {
    if (chat.order <= order) chat.server_has = chat.server_had = true;
    if (!chat.server_has) waiting = true;
  }
  return waiting;
}

void ChatDelivery::Receipt(const std::string& from, const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Noted even when the id is unknown: the receipt itself shows that this peer sends them.
  confirming_peers_.insert(from);
  const auto it = pending_.find(id);
  if (it != pending_.end() && it->second.to == from) pending_.erase(it);
}

std::optional<PendingChat> ChatDelivery::Bounced(const std::string& from, const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = pending_.find(id);
  if (it == pending_.end() || it->second.to != from) return std::nullopt;
  PendingChat chat = std::move(it->second);
  pending_.erase(it);
  return chat;
}

void ChatDelivery::NoteConfirmingPeer(const std::string& peer) {
  std::lock_guard<std::mutex> lock(mutex_);
  confirming_peers_.insert(peer);
}

void ChatDelivery::LinkLost() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = pending_.begin(); it != pending_.end();) {
    // For a peer not known to confirm, the server having the chat is enough; the rest stay for
    // resending.
    const bool settled = it->second.server_has && confirming_peers_.count(it->second.to) == 0;
    it = settled ? pending_.erase(it) : std::next(it);
  }
}

void ChatDelivery::NewSession(const std::string& account, std::vector<PendingChat>* resend,
                              std::vector<PendingChat>* undelivered) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool same_account = account == account_;
  account_ = account;
  // Sent again in the order they were first sent.
  std::vector<PendingChat*> in_order;
  for (auto& [id, chat] : pending_) in_order.push_back(&chat);
  std::sort(in_order.begin(), in_order.end(),
            [](const PendingChat* a, const PendingChat* b) { return a->order < b->order; });
  std::vector<std::string> given_up;
  for (PendingChat* chat : in_order) {
    if (!same_account || chat->sessions >= kMaxSessions) {
      // A chat the server had in some session is given up without being reported as undelivered.
      if (!chat->server_had) undelivered->push_back(*chat);
      given_up.push_back(chat->id);
      continue;
    }
    ++chat->sessions;
    chat->server_has = false;
    // The fresh number keeps an order from before the resend from marking this chat as handled.
    chat->order = last_order_ = next_order_++;
    resend->push_back(*chat);
  }
  for (const std::string& id : given_up) pending_.erase(id);
}

std::vector<PendingChat> ChatDelivery::LoggedOut() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<PendingChat> all;
  for (auto& [id, chat] : pending_) {
    if (!chat.server_had) all.push_back(std::move(chat));
  }
  pending_.clear();
  std::sort(all.begin(), all.end(),
            [](const PendingChat& a, const PendingChat& b) { return a.order < b.order; });
  return all;
}

size_t ChatDelivery::PendingCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_.size();
}

bool SeenChats::FirstTime(const std::string& sender, const std::string& id) {
  // The newline keeps sender "ab" with id "c" apart from "a" with "bc".
  std::string key = sender + '\n' + id;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!keys_.insert(key).second) return false;
  order_.push_back(std::move(key));
  // The oldest key goes first, and its chat would then count as new again.
  if (order_.size() > kRemembered) {
    keys_.erase(order_.front());
    order_.pop_front();
  }
  return true;
}

}  // namespace im::contacts
