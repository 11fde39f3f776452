// What happens to each chat message after it was handed to the network, so
// that none is lost without the sender hearing of it when the server goes
// away meanwhile.
//
// Every message carries an id and asks for a delivery receipt. A message is
// settled when the receiving client confirms it; to a contact whose client
// never confirms (one that has never sent a receipt), it is settled once the
// server has handled it (the answer to a ping sent after it: the server
// handles one stream in order). What is not settled when the link is lost is
// sent again, with the same id, once the next session of the same account
// has logged in, in up to kMaxSessions sessions; a receiver drops the copies
// it already has (SeenChats). A message that the server handled in some
// session is left to it once it cannot be sent again (the server keeps
// messages for receivers that are away); one that the server refused or
// never handled is given back as undelivered, for the chat to mark, when
// the account logs out, another account logs in, or kMaxSessions were tried.
//
//   const auto sent = delivery.Add(to, text, markup, time);   // id and order
//   …send the stanza with sent.id…
//   delivery.ServerHandledUpTo(order_of_the_last_stanza_before_the_ping);
//   delivery.Receipt(from, id);
//   delivery.LinkLost();
//   delivery.NewSession(account, &resend, &undelivered);
//
// Thread-safe: one lock, never held while calling out.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace im::contacts {

struct PendingChat {
  std::string id;
  std::string to;  // bare JID
  std::u16string text;
  std::u16string markup;
  int64_t time = 0;
  uint64_t order = 0;       // in the order of sending within the session
  int sessions = 1;         // sessions it was sent in
  bool server_has = false;  // the server handled it in the current session
  bool server_had = false;  // the server handled it in some session
};

class ChatDelivery {
 public:
  static constexpr int kMaxSessions = 3;

  // A message about to be sent by `account` (bare JID); gives its id and order.
  PendingChat Add(const std::string& account, const std::string& to, const std::u16string& text,
                  const std::u16string& markup, int64_t time);
  // The last order given in this session (0: none yet).
  uint64_t LastOrder() const;
  // The server answered a ping sent after the message of `order`. True when
  // some message sent since still waits for the server.
  bool ServerHandledUpTo(uint64_t order);
  // `from` (bare JID) confirmed the message `id`: settled.
  void Receipt(const std::string& from, const std::string& id);
  // The server returned the message `id` to `from` as undeliverable.
  std::optional<PendingChat> Bounced(const std::string& from, const std::string& id);
  // `peer` (bare JID) sends receipts: its messages are settled by them alone.
  void NoteConfirmingPeer(const std::string& peer);
  // The link ended: a message the server has handled for a peer that never
  // confirms is settled; the rest waits for the next session.
  void LinkLost();
  // A session of `account` has logged in: `resend` gets what is to be sent
  // again (each with its new order), `undelivered` what is given up.
  void NewSession(const std::string& account, std::vector<PendingChat>* resend,
                  std::vector<PendingChat>* undelivered);
  // The account logged out: what the server has handled is left to it (it
  // keeps messages for receivers that are away); the rest is undelivered.
  std::vector<PendingChat> LoggedOut();
  size_t PendingCount() const;

 private:
  mutable std::mutex mutex_;
  std::string account_;
  uint64_t next_order_ = 1;
  uint64_t last_order_ = 0;
  uint64_t next_id_ = 1;
  std::string id_prefix_;
  std::map<std::string, PendingChat> pending_;  // by id
  std::set<std::string> confirming_peers_;
};

// The chat messages already received, by sender and id, so that a message
// sent again after a lost link is shown once. Keeps the most recent
// kRemembered; thread-safe.
class SeenChats {
 public:
  static constexpr size_t kRemembered = 65536;
  // True the first time `sender` and `id` come.
  bool FirstTime(const std::string& sender, const std::string& id);

 private:
  std::mutex mutex_;
  std::unordered_set<std::string> keys_;
  std::deque<std::string> order_;
};

}  // namespace im::contacts
