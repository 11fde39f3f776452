/*
 * Runs the signalling of a call over XMPP: invitations, membership changes and candidates travel
 * as iq requests carrying the profile and the call id. Invite takes an idle call to active; an
 * incoming invitation makes it invited until Accept or Refuse. It is idle again once it ends or
 * its last member is removed. Requests enter through handleIq, answers to own invitations through
 * handleIqID, and both lead to the On handlers. State, call id and members are guarded by lock_,
 * which has to be recursive because operations holding it call senders that take it again.
 */
#include "P2PBase.h"

#include <charconv>
#include <memory>
#include <utility>

#include "imcore/Helpers.h"
#include "os/CodePage.h"

namespace p2p {

namespace {

constexpr char kDataFormNamespace[] = "jabber:x:data";
constexpr int kInviteContext = 0;

const char* StatusText(MemberStatus status) {
  return status == MemberStatus::kConnected ? "connected" : "waiting";
}

// Unknown or missing text returns false and leaves *status unset, so callers must test the result
// before they read it; a joiner with such a status is skipped.
bool StatusFrom(const std::string& text, MemberStatus* status) {
  if (text == "connected") {
    *status = MemberStatus::kConnected;
    return true;
  }
  if (text == "waiting") {
    *status = MemberStatus::kWaiting;
    return true;
  }
  return false;
}

// A decimal integer, or 0 when the text is missing or not one.
int DecimalOrZero(const std::string& text) {
  // The whole text must be a number: "12a" gives 0, and so does a value too large for int, which
  // from_chars reports as an error. Callers cannot tell a sent 0 from unusable text.
  int value = 0;
  const char* end = text.data() + text.size();
  auto [at, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && at == end ? value : 0;
}

// At most five characters are accepted, enough for 65535 and too few to overflow an int. Trailing
// characters fail the end check, and *out is written only on success.
bool ParseDecimal(std::string_view text, int min, int max, int* out) {
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || at != text.data() + text.size() || value < min || value > max) {
    return false;
  }
  *out = value;
  return true;
}

gloox::Tag* AddJoiner(gloox::Tag* media, const im::UID& jid) {
  // The new tag is attached to its parent, which owns it from then on; the returned pointer is
  // only for adding attributes.
  auto* joiner = new gloox::Tag(media, "joiner");
  joiner->addAttribute("jid", jid.ToString());
  return joiner;
}

}  // namespace

bool ParseCandidateAddress(const std::string& text, PeerCandidate* out) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  std::string_view host(text.data(), colon);
  int port = 0;
  if (!ParseDecimal(std::string_view(text).substr(colon + 1), 1, 65535, &port)) return false;
  uint32_t ip = 0;
  for (int part = 0; part < 4; ++part) {
    // The first three parts need a dot after them and the fourth takes all that is left. In
    // "1.2.3.4.5" the fourth part is therefore "4.5", which fails as a number.
    const size_t dot = part < 3 ? host.find('.') : host.size();
    if (dot == std::string_view::npos) return false;
    int octet = 0;
    if (dot > 3 || !ParseDecimal(host.substr(0, dot), 0, 255, &octet)) return false;
    ip = (ip << 8) | static_cast<uint32_t>(octet);
    host.remove_prefix(part < 3 ? dot + 1 : dot);
  }
  if (!host.empty() || ip == 0) return false;
  out->ip = ip;
  out->port = static_cast<uint16_t>(port);
  return true;
}

P2PBase::P2PBase(std::string profile, gloox::ClientBase* client, std::function<bool()> connected)
    : client_(client), profile_(std::move(profile)), connected_(std::move(connected)) {
  if (client_ != nullptr && client_->disco() != nullptr) client_->disco()->addFeature(profile_);
}

P2PBase::~P2PBase() {
  // The state is copied to choose the right farewell: an unanswered invitation is refused without
  // a reason text, a running call is hung up. Both calls check the state again under the lock.
  CallState state;
  {
    std::lock_guard lock(lock_);
    state = state_;
  }
  if (state == CallState::kInvited) {
    Refuse(u"");
  } else if (state == CallState::kActive) {
    Hangup();
  }
  if (client_ != nullptr) {
    // Answers to invitations may still be outstanding; without this the client would call
    // handleIqID on a destroyed object.
    client_->removeIDHandler(this);
    if (client_->disco() != nullptr) client_->disco()->removeFeature(profile_);
  }
}

CallState P2PBase::state() {
  std::lock_guard lock(lock_);
  return state_;
}

std::string P2PBase::call_id() {
  std::lock_guard lock(lock_);
  return call_id_;
}

im::UID P2PBase::inviter() {
  std::lock_guard lock(lock_);
  return inviter_;
}

std::map<im::UID, MemberStatus> P2PBase::members() {
  std::lock_guard lock(lock_);
  return members_;
}

// Without a client this is a default UID.
im::UID P2PBase::own_user() const {
  return client_ != nullptr ? im::UID(client_->jid().full()) : im::UID();
}

// The caller holds lock_; the public members() returns a copy instead, which can be read without
// it.
bool P2PBase::IsMember(const im::UID& user) { return members_.count(user) != 0; }

// The caller holds lock_. Clearing these together keeps the rule that an idle call has no id and
// no members; inviter_ keeps its old value and means something only while the state is invited or
// after an Accept.
void P2PBase::ClearCall() {
  call_id_.clear();
  invite_request_id_.clear();
  members_.clear();
  state_ = CallState::kIdle;
}

// Ends the call on this side only: no member is told, unlike with Hangup.
void P2PBase::Reset() {
  std::lock_guard lock(lock_);
  ClearCall();
}

// Removes the member locally without sending anything. *now_idle tells the caller that the call
// has ended with this removal, and stays false when it was idle before.
bool P2PBase::RemoveMember(const im::UID& peer, bool* now_idle) {
  std::lock_guard lock(lock_);
  const bool was_member = members_.erase(peer) != 0;
  *now_idle = members_.empty() && state_ != CallState::kIdle;
  // The flag is worked out before this, because ClearCall sets the state to idle and the test
  // would then fail.
  if (*now_idle) ClearCall();
  return was_member;
}

// ---- building and sending ---------------------------------------------------

std::unique_ptr<gloox::Tag> MakeSiRequest(gloox::ClientBase* client, const im::UID& to,
                                          const std::string& sid, const std::string& profile,
                                          const std::string& action, gloox::Tag** media) {
  // A missing client or a recipient without a user name gives null, and *media is then left
  // untouched. Callers test the returned request before they use the media element.
  if (client == nullptr || to.UserName().empty()) return nullptr;
  auto iq = std::make_unique<gloox::Tag>("iq");
  iq->addAttribute("type", "set");
  iq->addAttribute("to", to.Jid());
  iq->addAttribute("id", client->getID());
  // Child tags built with a parent belong to it, so freeing the iq frees the whole tree and *media
  // is valid only as long as the iq is.
  auto* si = new gloox::Tag(iq.get(), "si");
  si->setXmlns(kSiNamespace);
  si->addAttribute("id", sid);
  si->addAttribute("mime-type", "binary/octet-stream");
  si->addAttribute("profile", profile);
  auto* inner = new gloox::Tag(si, "media");
  inner->setXmlns(profile);
  inner->addAttribute("action", action);
  if (media != nullptr) *media = inner;
  return iq;
}

// Stamps the request with the current call id, so call_id_ must be set before the call and not yet
// cleared. The caller owns the result until it passes it to send, which deletes the tag.
gloox::Tag* P2PBase::BuildRequest(const im::UID& to, const std::string& action,
                                  gloox::Tag** media) {
  std::string call_id;
  {
    std::lock_guard lock(lock_);
    call_id = call_id_;
  }
  return MakeSiRequest(client_, to, call_id, profile_, action, media).release();
}

// The answer repeats the id of the invitation, by which the inviter's client routes it to the
// handler registered with trackID in Invite.
void P2PBase::SendAcceptAnswer(const im::UID& to, const std::string& request_id) {
  auto* iq = new gloox::Tag("iq");
  iq->addAttribute("type", "result");
  iq->addAttribute("to", to.Jid());
  iq->addAttribute("id", request_id);
  auto* si = new gloox::Tag(iq, "si");
  si->setXmlns(kSiNamespace);
  client_->send(iq);
}

void P2PBase::SendRefuseAnswer(const im::UID& to, const std::string& request_id,
                               const std::u16string& reason) {
  auto* iq = new gloox::Tag("iq");
  iq->addAttribute("type", "error");
  iq->addAttribute("to", to.Jid());
  iq->addAttribute("id", request_id);
  // handleIqID on the other side looks for an error child of type "cancel" and a text child in
  // this namespace; change either here and the reason no longer arrives. An empty reason sends no
  // text element at all.
  auto* error = new gloox::Tag(iq, "error");
  error->setXmlns(kSiNamespace);
  error->addAttribute("type", "cancel");
  error->addAttribute("code", "403");
  if (!reason.empty()) {
    auto* text = new gloox::Tag(error, "text", os::Utf16ToUtf8(reason));
    text->setXmlns(kStanzaTextNamespace);
  }
  client_->send(iq);
}

void P2PBase::SendAddUser(const im::UID& to, const im::UID& joiner) {
  gloox::Tag* media = nullptr;
  gloox::Tag* iq = BuildRequest(to, "adduser", &media);
  if (iq == nullptr) return;
  AddJoiner(media, joiner)->addAttribute("status", "waiting");
  client_->send(iq);
}

void P2PBase::SendDelUser(const im::UID& to, const im::UID& joiner) {
  gloox::Tag* media = nullptr;
  gloox::Tag* iq = BuildRequest(to, "deluser", &media);
  if (iq == nullptr) return;
  AddJoiner(media, joiner);
  client_->send(iq);
}

void P2PBase::SendStatus(const im::UID& to, const im::UID& joiner, bool connected) {
  gloox::Tag* media = nullptr;
  gloox::Tag* iq = BuildRequest(to, "status", &media);
  if (iq == nullptr) return;
  AddJoiner(media, joiner)->addAttribute("status", connected ? "connected" : "waiting");
  client_->send(iq);
}

bool P2PBase::SendCandidate(const im::UID& peer, const std::string& session_type, int type,
                            int protocol, const std::string& address) {
  // Nothing is sent without a connection check or while that check says no; the caller learns it
  // from false.
  if (!connected_ || !connected_()) return false;
  gloox::Tag* media = nullptr;
  gloox::Tag* iq = BuildRequest(peer, "candidate", &media);
  if (iq == nullptr) return false;
  media->addAttribute("sessiontype", session_type);
  media->addAttribute("type", std::to_string(type));
  media->addAttribute("address", address);
  media->addAttribute("protocol", std::to_string(protocol));
  client_->send(iq);
  return true;
}

bool P2PBase::SendSessionID(const im::UID& peer, int session_id, const std::string& session_type,
                            bool need_reply) {
  gloox::Tag* media = nullptr;
  gloox::Tag* iq = BuildRequest(peer, "sessionid", &media);
  if (iq == nullptr) return false;
  media->addAttribute("sid", std::to_string(session_id));
  media->addAttribute("stype", session_type);
  // The flag is the mere presence of this child, which handleIq reads with hasChild.
  if (need_reply) new gloox::Tag(media, "needreply");
  client_->send(iq);
  return true;
}

bool P2PBase::SendUserCommand(const im::UID& peer, const std::map<std::string, std::string>& fields,
                              const std::string& command) {
  gloox::Tag* media = nullptr;
  gloox::Tag* iq = BuildRequest(peer, "ucmd", &media);
  if (iq == nullptr) return false;
  auto* form = new gloox::Tag(media, "x");
  form->setXmlns(kDataFormNamespace);
  form->addAttribute("type", "submit");
  std::map<std::string, std::string> all = fields;
  // Set after copying the caller's fields, so the command wins over a "cmd" entry among them.
  // Fields {"a": "1"} with the command "x" go out as two form fields, a = 1 and cmd = x.
  all["cmd"] = command;
  for (const auto& [key, value] : all) {
    auto* field = new gloox::Tag(form, "field");
    field->addAttribute("type", "text-single");
    field->addAttribute("var", key);
    field->addAttribute("label", key);
    new gloox::Tag(field, "value", value);
  }
  client_->send(iq);
  return true;
}

// ---- request operations ---------------------------------------------------------

bool P2PBase::Invite(const im::UID& peer, const std::string& call_id,
                     const std::string& user_message) {
  std::lock_guard lock(lock_);
  // An invitation that is still unanswered blocks inviting others; it has to be accepted or
  // refused first. In an active call this adds one more member.
  if (state_ == CallState::kInvited) return false;
  if (peer == own_user() || IsMember(peer)) return false;
  const std::string previous_call_id = call_id_;
  // The id must be in place before BuildRequest reads it. The call_id argument counts only for an
  // idle call, since a running one keeps its id for all members; the old value is put back if no
  // request can be built.
  if (state_ == CallState::kIdle) call_id_ = call_id.empty() ? NewGuidString() : call_id;
  gloox::Tag* media = nullptr;
  gloox::Tag* iq = BuildRequest(peer, "invite", &media);
  if (iq == nullptr) {
    call_id_ = previous_call_id;
    return false;
  }
  if (!user_message.empty()) new gloox::Tag(media, "usermsg", user_message);
  // Existing members learn of the newcomer and the newcomer learns of them. With A connected and B
  // waiting, inviting C sends "adduser" for C to both, and C's invitation lists A as connected and
  // B as waiting. The peer is entered in members_ only afterwards, so it is not told about itself.
  for (const auto& [member, status] : members_) {
    SendAddUser(member, peer);
    AddJoiner(media, member)->addAttribute("status", StatusText(status));
  }
  members_[peer] = MemberStatus::kWaiting;
  // Registered before sending so that even a quick answer finds its handler. The id also has to be
  // read first, because send deletes the tag.
  client_->trackID(this, iq->findAttribute("id"), kInviteContext);
  client_->send(iq);
  state_ = CallState::kActive;
  return true;
}

bool P2PBase::Cancel(const im::UID& peer) {
  std::lock_guard lock(lock_);
  if (state_ != CallState::kActive) return false;
  auto member = members_.find(peer);
  // Only a member who has not answered yet can be cancelled.
  if (member == members_.end() || member->second != MemberStatus::kWaiting) return false;
  // Built before the member is erased: if it was the last one, ClearCall empties the call id the
  // request needs.
  gloox::Tag* iq = BuildRequest(peer, "cancel", nullptr);
  if (iq == nullptr) return false;
  client_->send(iq);
  members_.erase(member);
  if (members_.empty()) ClearCall();
  return true;
}

bool P2PBase::Accept() {
  std::lock_guard lock(lock_);
  if (state_ != CallState::kInvited || client_ == nullptr) return false;
  SendAcceptAnswer(inviter_, invite_request_id_);
  state_ = CallState::kActive;
  return true;
}

bool P2PBase::Refuse(const std::u16string& reason) {
  std::lock_guard lock(lock_);
  if (state_ != CallState::kInvited || client_ == nullptr) return false;
  // Sent before ClearCall, which wipes the request id the answer has to carry.
  SendRefuseAnswer(inviter_, invite_request_id_, reason);
  ClearCall();
  return true;
}

bool P2PBase::Hangup() {
  std::lock_guard lock(lock_);
  // Does nothing for an invitation not yet answered; that one ends with Refuse.
  if (state_ != CallState::kActive) return false;
  const im::UID own = own_user();
  // Each member gets a "deluser" naming this user, and its OnDelUser removes the entry. In a call
  // of two this leaves the other side without members, which ends the call there as well.
  for (const auto& [member, status] : members_) SendDelUser(im::UID(member.ToString()), own);
  ClearCall();
  return true;
}

// ---- the request parser and the answers ------------------------------------------

bool P2PBase::handleIq(const im::UID& from, gloox::Tag* si, const std::string& request_id) {
  if (si == nullptr || si->findAttribute("profile") != profile_) return false;
  const std::string call_id = si->findAttribute("id");
  // call_id_ is empty while idle, so an empty id would compare equal to it further down.
  if (call_id.empty()) return false;
  gloox::Tag* media = si->findChild("media", "xmlns", profile_);
  if (media == nullptr) return false;
  const std::string action = media->findAttribute("action");
  if (action.empty()) return false;
  // The own user on another device is never a party to this call.
  if (from == own_user()) return false;
  // Handled before the membership check, because an invitation brings a new call id and its sender
  // is normally not a member yet.
  if (action == "invite") return OnInvite(from, media, call_id, request_id);
  {
    std::lock_guard lock(lock_);
    // Everything but an invitation must name the current call and come from one of its members.
    // While idle there are no members, so all such requests are dropped here.
    if (call_id != call_id_ || !IsMember(from)) return false;
    // An invitation still waiting for the answer ends only by its sender.
    if (action == "cancel" && state_ == CallState::kInvited && !(from == inviter_)) return false;
  }
  // The server cancels the ringing of the user's other sessions once one
  // of them has answered.
  if (action == "cancel") return OnCancel(from, media->hasChild("answered-elsewhere"));
  if (action == "adduser") {
    OnAddUser(from, media);
  } else if (action == "deluser") {
    OnDelUser(from, media);
  } else if (action == "status") {
    OnStatus(from, media);
  } else if (action == "ucmd") {
    OnUserCommand(from, media);
  } else if (action == "candidate") {
    // Unreadable numbers become 0 and are passed on; only an unusable address drops the candidate.
    const int type = DecimalOrZero(media->findAttribute("type"));
    const int protocol = DecimalOrZero(media->findAttribute("protocol"));
    const std::string address = media->findAttribute("address");
    // Only an IPv4 address with a usable port reaches the channels.
    PeerCandidate checked;
    if (!ParseCandidateAddress(address, &checked)) return false;
    OnCandidate(from, media->findAttribute("sessiontype"), type, address, protocol);
  } else if (action == "sessionid") {
    OnSessionID(from, DecimalOrZero(media->findAttribute("sid")), media->findAttribute("stype"),
                media->hasChild("needreply"));
  } else {
    return false;
  }
  return true;
}

bool P2PBase::handleIqID(gloox::Tag* stanza, int) {
  if (stanza == nullptr) return false;
  const im::UID sender(im::UID(stanza->findAttribute("from")).ToString());
  const std::string type = stanza->findAttribute("type");
  // A "result" accepts and an "error" refuses; other types are left unhandled. A refusal without a
  // matching text still counts, with an empty reason.
  if (type == "result") return OnAccept(sender);
  if (type != "error") return false;
  std::u16string reason;
  if (const gloox::Tag* error = stanza->findChild("error", "type", "cancel")) {
    if (const gloox::Tag* text = error->findChild("text", "xmlns", kStanzaTextNamespace)) {
      reason = os::Utf8ToUtf16Lossy(text->cdata());
    }
  }
  return OnRefuse(sender, reason);
}

// ---- base events -----------------------------------------------------------------------

bool P2PBase::OnInvite(const im::UID& from, gloox::Tag* media, const std::string& call_id,
                       const std::string& request_id) {
  std::lock_guard lock(lock_);
  // Any call in progress, even an unanswered invitation, makes this side busy: the new caller is
  // refused and the current call stays as it was.
  if (state_ != CallState::kIdle) {
    SendRefuseAnswer(from, request_id, kBusyReason);
    return false;
  }
  invite_request_id_ = request_id;
  call_id_ = call_id;
  inviter_ = from;
  members_.clear();
  // The inviter counts as connected from the start, since it is already in the call.
  members_[from] = MemberStatus::kConnected;
  const im::UID own = own_user();
  for (const gloox::Tag* joiner : media->findChildren("joiner")) {
    MemberStatus status;
    const im::UID jid(joiner->findAttribute("jid"));
    if (jid.UserName().empty() || jid == own ||
        !StatusFrom(joiner->findAttribute("status"), &status)) {
      continue;
    }
    // emplace keeps an existing entry, so a joiner naming the inviter again cannot turn it back to
    // waiting, and of duplicate joiners the first one counts.
    members_.emplace(jid, status);
  }
  state_ = CallState::kInvited;
  return true;
}

bool P2PBase::OnCancel(const im::UID&, bool) {
  std::lock_guard lock(lock_);
  // Ends the whole call on this side, whether it was still an invitation or already active; the
  // other members get no message from here.
  if (state_ == CallState::kIdle) return false;
  ClearCall();
  return true;
}

bool P2PBase::OnAccept(const im::UID& from) {
  std::lock_guard lock(lock_);
  // An answer that comes after the peer was cancelled or the call ended finds no member and
  // changes nothing.
  if (state_ != CallState::kActive || !IsMember(from)) return false;
  // The others are told that this member is connected now; the member itself is left out.
  for (const auto& [member, status] : members_) {
    if (!(member == from)) SendStatus(member, from, true);
  }
  members_[from] = MemberStatus::kConnected;
  return true;
}

bool P2PBase::OnRefuse(const im::UID& from, const std::u16string&) {
  std::lock_guard lock(lock_);
  if (state_ != CallState::kActive || !IsMember(from)) return false;
  // Erased before the loop, so only those who remain get the "deluser". If nobody remains, the
  // call goes idle and there is no one to tell.
  members_.erase(from);
  if (members_.empty()) {
    ClearCall();
  } else {
    for (const auto& [member, status] : members_) SendDelUser(member, from);
  }
  return true;
}

void P2PBase::OnAddUser(const im::UID&, gloox::Tag* media) {
  std::lock_guard lock(lock_);
  const im::UID own = own_user();
  for (const gloox::Tag* joiner : media->findChildren("joiner")) {
    MemberStatus status;
    const im::UID jid(joiner->findAttribute("jid"));
    // Joiners without a user name, with an unknown status, or naming this user are skipped, so the
    // own user does not enter its own member list this way.
    if (jid.UserName().empty() || jid == own ||
        !StatusFrom(joiner->findAttribute("status"), &status)) {
      continue;
    }
    // A member already listed keeps its status; changing one is left to OnStatus.
    members_.emplace(jid, status);
  }
}

void P2PBase::OnDelUser(const im::UID&, gloox::Tag* media) {
  std::lock_guard lock(lock_);
  for (const gloox::Tag* joiner : media->findChildren("joiner")) {
    members_.erase(im::UID(joiner->findAttribute("jid")));
  }
  // Once everyone else has gone there is no call left, so the state returns to idle and a new
  // invitation can be taken.
  if (members_.empty()) ClearCall();
}

void P2PBase::OnStatus(const im::UID&, gloox::Tag* media) {
  std::lock_guard lock(lock_);
  for (const gloox::Tag* joiner : media->findChildren("joiner")) {
    // Only known members are updated. A status for someone not listed is ignored instead of adding
    // them, and unknown status text leaves the old value in place.
    auto member = members_.find(im::UID(joiner->findAttribute("jid")));
    MemberStatus status;
    if (member != members_.end() && StatusFrom(joiner->findAttribute("status"), &status)) {
      member->second = status;
    }
  }
}

}  // namespace p2p
