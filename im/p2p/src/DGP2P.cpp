/*
 * Turns calls into stream-initiation requests and incoming stanzas into the virtual events.
 * Inquire, Ask and SendReconnect go through SendTracked, which notes the request id with its
 * session id before sending; handleIqID takes that note back, so the session id of an answer comes
 * from this end's own table and not from the peer. HandleRequest goes the other way: it checks a
 * request step by step, calls the event for its action and sends the event's verdict back where
 * the action has an answer. No event is called with the pending lock held.
 */
#include "DGP2P.h"

#include <charconv>
#include <utility>

#include "P2PBase.h"

namespace p2p {

namespace {

// A decimal integer as atoi reads it for well-formed text; 0 otherwise.
int DecimalOrZero(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  // from_chars accepts no leading blank or plus sign, and the test against end demands that the
  // whole text was used: "-3" gives -3, while "12ab", " 5", the empty text and a number too large
  // for int give 0.
  auto [at, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && at == end ? value : 0;
}

}  // namespace

std::unique_ptr<gloox::Tag> MakeSessionIdElement(
    std::initializer_list<std::pair<const char*, int>> items) {
  auto element = std::make_unique<gloox::Tag>("sessionid");
  for (const auto& [type, id] : items) {
    // The parent passed to the constructor owns the item, so the raw pointer is not deleted here.
    auto* item = new gloox::Tag(element.get(), "item");
    item->addAttribute("sessionid", std::to_string(id));
    item->addAttribute("type", type);
  }
  return element;
}

bool ReadSessionIdItem(const gloox::Tag* sessionid, const std::string& type, int* id) {
  if (sessionid == nullptr) return false;
  const gloox::Tag* item = sessionid->findChild("item", "type", type);
  if (item == nullptr) return false;
  // An id out of range still counts as found but becomes 0. Callers cast the result to 16 bits,
  // where 70000 would otherwise turn into the valid-looking 4464.
  const int value = DecimalOrZero(item->findAttribute("sessionid"));
  *id = value >= 0 && value <= 0xFFFF ? value : 0;
  return true;
}

DGP2P::DGP2P(gloox::ClientBase* client, std::string profile)
    : client_(client), profile_(std::move(profile)) {
  if (client_ != nullptr && client_->disco() != nullptr) client_->disco()->addFeature(profile_);
}

DGP2P::~DGP2P() {
  if (client_ == nullptr) return;
  // Ends the registrations for answers still awaited, which would otherwise lead to a destroyed
  // object. The client must therefore outlive this one.
  client_->removeIDHandler(this);
  if (client_->disco() != nullptr) client_->disco()->removeFeature(profile_);
}

im::UID DGP2P::own_user() const {
  return client_ != nullptr ? im::UID(client_->jid().bare()) : im::UID();
}

size_t DGP2P::pending_count() {
  std::lock_guard lock(pending_lock_);
  return pending_.size();
}

// ---- requests ---------------------------------------------------------------------

std::unique_ptr<gloox::Tag> DGP2P::Build(const im::UID& to, const std::string& sid,
                                         const std::string& action, gloox::Tag** media) {
  return MakeSiRequest(client_, to, sid, profile_, action, media);
}

void DGP2P::SendTracked(std::unique_ptr<gloox::Tag> iq, const std::string& sid, int context) {
  const std::string id = iq->findAttribute("id");
  {
    std::lock_guard lock(pending_lock_);
    // The order list grows only when the map does, so both hold the same ids, once each.
    if (pending_.emplace(id, sid).second) pending_order_.push_back(id);
    // With 4096 entries waiting, the next one pushes out the oldest. An answer to that request no
    // longer finds its session id and raises no event.
    while (pending_order_.size() > kMaxPending) {
      const std::string oldest = pending_order_.front();
      pending_order_.pop_front();
      if (pending_.erase(oldest) != 0) client_->removeIDHandler(oldest);
    }
  }
  // The table entry and the tracking both come before the send, because the answer may arrive on
  // the parse thread before send has returned.
  client_->trackID(this, id, context);
  client_->send(iq.release());
}

bool DGP2P::TakePending(const std::string& id, std::string* sid) {
  std::lock_guard lock(pending_lock_);
  auto it = pending_.find(id);
  if (it == pending_.end()) return false;
  *sid = it->second;
  pending_.erase(it);
  // The id must leave the order list too, or answered requests would count towards the limit and
  // push out ones still waiting.
  for (auto at = pending_order_.begin(); at != pending_order_.end(); ++at) {
    if (*at == id) {
      pending_order_.erase(at);
      break;
    }
  }
  return true;
}

bool DGP2P::Inquire(const im::UID& to, std::unique_ptr<gloox::Tag> child, const std::string& sid) {
  // Only the user names are compared, so a different device of the same account is skipped as
  // well.
  if (to.UserName() == own_user().UserName()) return true;
  std::unique_ptr<gloox::Tag> iq = Build(to, sid, "inquire", nullptr);
  if (!iq) return false;
  // The child goes beside the media element, directly under si, since HandleRequest looks for
  // "sessionid" there at the other end.
  if (child) iq->findChild("si")->addChild(child.release());
  SendTracked(std::move(iq), sid, kInquireContext);
  return true;
}

bool DGP2P::Ask(const im::UID& to, const std::string& sid) {
  if (to.UserName() == own_user().UserName()) return true;
  std::unique_ptr<gloox::Tag> iq = Build(to, sid, "ask", nullptr);
  if (!iq) return false;
  SendTracked(std::move(iq), sid, kAskContext);
  return true;
}

bool DGP2P::Quit(const im::UID& to, const std::string& sid) {
  std::unique_ptr<gloox::Tag> iq = Build(to, sid, "quit", nullptr);
  if (!iq) return false;
  // Sent untracked: HandleRequest gives no answer to a quit, so an entry would only fill the
  // table.
  client_->send(iq.release());
  return true;
}

bool DGP2P::SendCandidate(const im::UID& to, const std::string& sid,
                          const std::string& session_type, int type, const std::string& address,
                          int protocol) {
  gloox::Tag* media = nullptr;
  std::unique_ptr<gloox::Tag> iq = Build(to, sid, "candidate", &media);
  if (!iq) return true;
  media->addAttribute("sessiontype", session_type);
  media->addAttribute("type", std::to_string(type));
  media->addAttribute("address", address);
  media->addAttribute("protocol", std::to_string(protocol));
  client_->send(iq.release());
  return true;
}

void DGP2P::SendReconnect(std::unique_ptr<gloox::Tag> child, const im::UID& to,
                          const std::string& sid) {
  std::unique_ptr<gloox::Tag> iq = Build(to, sid, "reconnect", nullptr);
  if (!iq) return;
  if (child) iq->findChild("si")->addChild(child.release());
  SendTracked(std::move(iq), sid, kReconnectContext);
}

// ---- answers ----------------------------------------------------------------------

void DGP2P::SendPositive(const im::UID& to, const std::string& id,
                         std::unique_ptr<gloox::Tag> reply) {
  auto* iq = new gloox::Tag("iq");
  iq->addAttribute("type", "result");
  iq->addAttribute("to", to.Jid());
  iq->addAttribute("id", id);
  // The si element is added even without a reply, because handleIqID drops an accepted inquire or
  // reconnect answer that lacks it.
  auto* si = new gloox::Tag(iq, "si");
  si->setXmlns(kSiNamespace);
  if (reply) si->addChild(reply.release());
  client_->send(iq);
}

void DGP2P::SendNegative(const im::UID& to, const std::string& id) {
  auto* iq = new gloox::Tag("iq");
  iq->addAttribute("type", "error");
  iq->addAttribute("to", to.Jid());
  iq->addAttribute("id", id);
  auto* error = new gloox::Tag(iq, "error");
  error->addAttribute("type", "cancel");
  error->addAttribute("code", "403");
  error->setXmlns(kSiNamespace);
  client_->send(iq);
}

bool DGP2P::HandleRequest(gloox::Tag* si, const im::UID& from, const std::string& id) {
  if (si == nullptr || client_ == nullptr || si->findAttribute("profile") != profile_) {
    return false;
  }
  const std::string sid = si->findAttribute("id");
  if (sid.empty()) return false;
  gloox::Tag* media = si->findChild("media", "xmlns", profile_);
  if (media == nullptr) return false;
  const std::string action = media->findAttribute("action");
  if (action.empty()) return false;
  // Asked after the form checks and before any event, so the events below run only for senders the
  // derived class accepts.
  if (!AcceptsSender(from, sid)) return false;
  if (action == "inquire" || action == "ask") {
    std::unique_ptr<gloox::Tag> reply;
    const bool ok = action == "inquire" ? OnInquire(from, sid, si->findChild("sessionid"), &reply)
                                        : OnAsk(from, sid);
    if (ok) {
      SendPositive(from, id, std::move(reply));
    } else {
      SendNegative(from, id);
    }
    return true;
  }
  if (action == "quit") {
    OnQuit(from, sid);
    return true;
  }
  if (action == "candidate") {
    return OnCandidate(from, sid, media->findAttribute("sessiontype"),
                       DecimalOrZero(media->findAttribute("type")), media->findAttribute("address"),
                       DecimalOrZero(media->findAttribute("protocol")));
  }
  if (action == "reconnect") {
    std::unique_ptr<gloox::Tag> reply;
    // Unlike a refused inquire, a refused reconnect sends no negative answer; the refusal only
    // shows in the return value.
    if (!OnReconnectCmd(from, sid, si->findChild("sessionid"), &reply)) return false;
    SendPositive(from, id, std::move(reply));
    return true;
  }
  return false;
}

bool DGP2P::handleIqID(gloox::Tag* stanza, int context) {
  if (stanza == nullptr) return false;
  std::string sid;
  // The entry is used up before the answer is examined. A second answer with the same id, or one
  // after a malformed answer, therefore ends here.
  if (!TakePending(stanza->findAttribute("id"), &sid)) return false;
  const im::UID from(im::UID(stanza->findAttribute("from")).ToString());
  const std::string type = stanza->findAttribute("type");
  if (type != "result" && type != "error") return false;
  const bool accepted = type == "result";
  gloox::Tag* si = stanza->findChild("si", "xmlns", kSiNamespace);
  gloox::Tag* sessionid = accepted && si != nullptr ? si->findChild("sessionid") : nullptr;
  switch (context) {
    case kInquireContext:
      // The si element is required only of a positive answer; a refusal goes on to the event
      // without one.
      if (accepted && si == nullptr) return false;
      OnAnswer(from, sid, sessionid, accepted);
      return true;
    case kReconnectContext:
      if (accepted && si == nullptr) return false;
      OnReconnectAnswer(from, sid, accepted, sessionid);
      return true;
    case kAskContext:
      OnAskAnswer(from, sid, accepted);
      return true;
    default:
      return false;
  }
}

}  // namespace p2p
