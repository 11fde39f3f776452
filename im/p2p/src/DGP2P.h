// The media signalling shared by discussion-group voice, the discussion-group
// whiteboard and free meetings: five stream-initiation request kinds
// ("inquire", "ask", "quit", "candidate", "reconnect") under one profile,
// their answers, and one event operation per request and answer that the
// derived class implements. The derived class gives the requests their
// meaning; this class keeps only the table of requests awaiting an answer.
//
// Requests:  <iq type="set" to=".." id=".."><si xmlns="http://jabber.org/protocol/si"
//              id="SID" mime-type="binary/octet-stream" profile="P">
//              <media xmlns="P" action="inquire"/> [child] </si></iq>
// Positive answer: <iq type="result"><si xmlns="http://jabber.org/protocol/si">[reply]</si></iq>
// Negative answer: <iq type="error"><error type="cancel" code="403"
//                   xmlns="http://jabber.org/protocol/si"/></iq>
//
// Any error answer to an own "inquire" or "reconnect" reaches the event as a
// refusal (the peer's own negative answer carries no "si" element). Requests
// from a sender the derived class does not accept for the session id
// (AcceptsSender) are not handled. The table of pending requests holds at
// most kMaxPending entries; the oldest go first.
//
// Threads: HandleRequest and handleIqID (and so every event) run on
// "ClientBase::ParseThread"; the request operations on their caller's
// thread. The pending table is the only shared state (its own lock).
#pragma once

#include <gloox/tag.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "im/Types.h"
#include "xmpp/ClientBase.h"
#include "xmpp/Handlers.h"

namespace p2p {

// The "sessionid" element of inquire, reconnect and their answers:
// <sessionid><item sessionid="N" type="voice|video|wb"/>...</sessionid>.
std::unique_ptr<gloox::Tag> MakeSessionIdElement(
    std::initializer_list<std::pair<const char*, int>> items);
// The decimal "sessionid" of the item of `type` (0 when missing or not a
// number from 0 to 65535); false without such an item.
bool ReadSessionIdItem(const gloox::Tag* sessionid, const std::string& type, int* id);

class DGP2P : public gloox::IqHandler {
 public:
  static constexpr int kInquireContext = 0;
  static constexpr int kReconnectContext = 1;
  static constexpr int kAskContext = 2;
  static constexpr size_t kMaxPending = 4096;

  // Announces `profile` in the client's service-discovery features.
  DGP2P(gloox::ClientBase* client, std::string profile);
  ~DGP2P() override;
  DGP2P(const DGP2P&) = delete;
  DGP2P& operator=(const DGP2P&) = delete;

  // Requests come through HandleRequest instead.
  bool handleIq(gloox::Tag*) override { return false; }
  bool handleIqID(gloox::Tag* stanza, int context) override;

  // The "si" element of a request from `from` with the request's id; false
  // when it is not for this profile, malformed, or not handled.
  bool HandleRequest(gloox::Tag* si, const im::UID& from, const std::string& id);

  // Request operations. `child` goes into the request (or is dropped).
  // Inquire and Ask to the own account's user send nothing and answer true.
  bool Inquire(const im::UID& to, std::unique_ptr<gloox::Tag> child, const std::string& sid);
  bool Ask(const im::UID& to, const std::string& sid);
  bool Quit(const im::UID& to, const std::string& sid);
  bool SendCandidate(const im::UID& to, const std::string& sid, const std::string& session_type,
                     int type, const std::string& address, int protocol);
  void SendReconnect(std::unique_ptr<gloox::Tag> child, const im::UID& to, const std::string& sid);

  const std::string& profile() const { return profile_; }
  size_t pending_count();

 protected:
  // Events (parse thread). The Tag arguments point into the stanza and may
  // be null; a reply stored through `reply` goes into the positive answer.
  virtual bool OnInquire(const im::UID& from, const std::string& sid, gloox::Tag* sessionid,
                         std::unique_ptr<gloox::Tag>* reply) = 0;
  virtual bool OnAsk(const im::UID&, const std::string&) { return false; }
  virtual void OnAnswer(const im::UID& from, const std::string& sid, gloox::Tag* sessionid,
                        bool accepted) = 0;
  virtual void OnAskAnswer(const im::UID&, const std::string&, bool) {}
  virtual void OnQuit(const im::UID& from, const std::string& sid) = 0;
  virtual bool OnReconnectCmd(const im::UID& from, const std::string& sid, gloox::Tag* sessionid,
                              std::unique_ptr<gloox::Tag>* reply) = 0;
  virtual void OnReconnectAnswer(const im::UID& from, const std::string& sid, bool accepted,
                                 gloox::Tag* sessionid) = 0;
  virtual bool OnCandidate(const im::UID& from, const std::string& sid,
                           const std::string& session_type, int type, const std::string& address,
                           int protocol) = 0;
  // Whether a request of `sid` from `from` may be handled at all.
  virtual bool AcceptsSender(const im::UID&, const std::string&) { return true; }

  im::UID own_user() const;
  gloox::ClientBase* client() const { return client_; }

 private:
  // A request with its si and media elements; `media` receives the latter.
  std::unique_ptr<gloox::Tag> Build(const im::UID& to, const std::string& sid,
                                    const std::string& action, gloox::Tag** media);
  void SendTracked(std::unique_ptr<gloox::Tag> iq, const std::string& sid, int context);
  void SendPositive(const im::UID& to, const std::string& id, std::unique_ptr<gloox::Tag> reply);
  void SendNegative(const im::UID& to, const std::string& id);
  bool TakePending(const std::string& id, std::string* sid);

  gloox::ClientBase* const client_;
  const std::string profile_;

  std::mutex pending_lock_;
  std::map<std::string, std::string> pending_;  // pending lock: request id -> sid
  std::deque<std::string> pending_order_;       // pending lock: oldest first
};

}  // namespace p2p
