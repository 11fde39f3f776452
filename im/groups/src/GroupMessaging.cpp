// The group manager's stanzas that expect no tracked answer: invitations,
// applications and their answers, pending-item requests, group and temporary
// messages, presence and offline messages.
#include <gloox/jid.h>

#include "GroupManagerImpl.h"
#include "GroupProtocol.h"
#include "xmpp/IMClient.h"

namespace im {

using namespace groupproto;

namespace {

// The returned tag has no parent, so the caller has to hand it on to the client or delete it. A
// null type leaves the attribute out, which XMPP reads as a normal message.
gloox::Tag* MakeMessage(const std::string& to, const char* type) {
  auto* message = new gloox::Tag("message");
  message->addAttribute("to", to);
  if (type != nullptr) message->addAttribute("type", type);
  return message;
}

// A Tag built with a parent attaches itself to it and is deleted with it, so the tags created
// below a stanza here need no delete of their own. The x is returned for the caller to hang its
// fields or actions on.
gloox::Tag* AddX(gloox::Tag* parent, const char* ns) {
  auto* x = new gloox::Tag(parent, "x");
  x->setXmlns(ns);
  return x;
}

}  // namespace

// A result of kOk says only that the message was handed to the client; a refusal by the service
// does not show here. The stanza goes to the group's address, and the invited person is named in
// the inner tag's "to".
int GroupManagerImpl::Invite(const GroupInviteData& invitation) {
  if (!Ready()) return kNotReady;
  if (!invitation.gid || invitation.invitee.UserName().empty()) return kBadArgument;
  gloox::Tag* message = MakeMessage(GroupJid(invitation.gid), "normal");
  auto* invite = new gloox::Tag(AddX(message, kNsAdmin), "invite");
  invite->addAttribute("to", invitation.invitee.ToString());
  if (!invitation.reason.empty()) {
    new gloox::Tag(invite, "reason", WideToUtf8(invitation.reason));
  }
  client_->send(message);
  return kOk;
}

int GroupManagerImpl::ReplyInvitation(const GroupInviteResult& answer) {
  // This gives 7 where Invite gives 6, so a caller that tests for kNotReady alone misses it.
  if (!Ready()) return kNotReadyReply;
  gloox::Tag* message = MakeMessage(GroupJid(answer.gid), "normal");
  gloox::Tag* x = AddX(message, kNsUser);
  // The two outcomes read different fields: on acceptance `reason` supplies the nickname, with the
  // own user name when it is empty; on refusal `text` supplies the optional reason. In both cases
  // `firstUser` is the addressee of the inner tag.
  if (answer.accepted) {
    auto* accept = new gloox::Tag(x, "accept");
    accept->addAttribute("to", answer.firstUser.ToString());
    accept->addAttribute("nickname",
                         answer.reason.empty() ? OwnUser().UserName() : WideToUtf8(answer.reason));
  } else {
    auto* decline = new gloox::Tag(x, "decline");
    decline->addAttribute("to", answer.firstUser.ToString());
    if (!answer.text.empty()) new gloox::Tag(decline, "reason", WideToUtf8(answer.text));
  }
  client_->send(message);
  return kOk;
}

int GroupManagerImpl::ApplyToJoin(const GroupApplyData& application) {
  const UID own = OwnUser();
  // Users can apply only for themselves; any other applicant is refused before a stanza is built.
  if (!application.gid || application.applicant != own) return kBadArgument;
  gloox::Tag* iq = MakeIq("set", client_->getID(), GroupJid(application.gid), kNsRegister);
  gloox::Tag* x = AddX(QueryOf(iq), kNsData);
  x->addAttribute("type", "submit");
  auto* formType = AddField(x, "FORM_TYPE", kNsRegisterForm);
  formType->addAttribute("type", "hidden");
  AddField(x, "group#register_nickname",
           application.nick.empty() ? own.UserName() : WideToUtf8(application.nick));
  AddField(x, "group#register_faqentry", WideToUtf8(application.answer));
  client_->send(iq);
  return kOk;
}

// One x holds both the form fields and an item naming the applicant. Refusing sends register_allow
// "0", a reason field even if its text is empty, and an item with just the address; accepting
// sends "1", no reason, and an item with a nickname that falls back to the applicant's user name.
int GroupManagerImpl::ReplyApplication(const GroupApplyResult& answer) {
  if (!answer.gid || answer.secondUser.UserName().empty()) return kBadArgument;
  gloox::Tag* message = MakeMessage(GroupJid(answer.gid), "normal");
  gloox::Tag* x = AddX(message, kNsData);
  x->addAttribute("type", "form");
  auto* formType = AddField(x, "FORM_TYPE", kNsRegisterForm);
  formType->addAttribute("type", "submit");
  AddField(x, "group#register_allow", answer.accepted ? "1" : "0");
  if (!answer.accepted) AddField(x, "group#register_reason", WideToUtf8(answer.reason));
  auto* item = new gloox::Tag(x, "item");
  item->addAttribute("jid", answer.secondUser.ToString());
  if (answer.accepted) {
    item->addAttribute(
        "nickname", answer.text.empty() ? answer.secondUser.UserName() : WideToUtf8(answer.text));
  }
  client_->send(message);
  return kOk;
}

// Shared by the pending-item requests below, which differ in address, namespace and type. Those
// about the own user go to serviceHost_; those that take a gid go to that group's address. The
// items themselves are not returned: the result is kOk once the request is sent.
int GroupManagerImpl::SendPendingRequest(const std::string& to, const char* ns, const char* type) {
  gloox::Tag* iq = MakeIq("get", client_->getID(), to, ns);
  auto* request = new gloox::Tag(QueryOf(iq), "request");
  request->addAttribute("type", type);
  client_->send(iq);
  return kOk;
}

int GroupManagerImpl::RequestPendingInvitations() {
  return SendPendingRequest(serviceHost_, kNsUser, "invite");
}

int GroupManagerImpl::RequestPendingResponses(const GID& gid) {
  return SendPendingRequest(GroupJid(gid), kNsUser, "respond");
}

int GroupManagerImpl::RequestPendingApplications(const GID& gid) {
  return SendPendingRequest(GroupJid(gid), kNsAdmin, "apply");
}

int GroupManagerImpl::RequestPendingApprovals() {
  return SendPendingRequest(serviceHost_, kNsUser, "approval");
}

int GroupManagerImpl::RequestPendingNotices() {
  return SendPendingRequest(serviceHost_, kNsUser, "notice");
}

int GroupManagerImpl::FetchOfflineMessages(const GID& gid) {
  // The null namespace keeps MakeIq from adding a query child, because "offline" has to sit
  // directly under the IQ. QueryOf must therefore not be used on this stanza.
  gloox::Tag* iq = MakeIq("get", client_->getID(), GroupJid(gid), nullptr);
  auto* offline = new gloox::Tag(iq, "offline");
  offline->setXmlns(kNsOffline);
  new gloox::Tag(offline, "fetch");
  client_->send(iq);
  return kOk;
}

int GroupManagerImpl::SendGroupMessage(const GID& gid, const std::u16string& body,
                                       const std::u16string& text, int64_t timestamp) {
  // The body is tested before readiness, so an empty body gives kBadArgument even while the
  // manager is not ready.
  if (body.empty()) return kBadArgument;
  if (!Ready()) return kNotReady;
  gloox::Tag* message = MakeMessage(GroupJid(gid), "groupchat");
  auto* bodyTag = new gloox::Tag(message, "body", WideToUtf8(body));
  bodyTag->addAttribute("timestamp", std::to_string(timestamp));
  if (!text.empty()) new gloox::Tag(message, "body-text", WideToUtf8(text));
  client_->send(message);
  return kOk;
}

int GroupManagerImpl::SendTempMessage(const GID& gid, const std::string& memberUserName,
                                      const std::u16string& body, const std::u16string& text,
                                      int64_t timestamp) {
  if (body.empty()) return kBadArgument;
  if (!Ready()) return kNotReady;
  // Addressing one occupant with type "chat" is what makes this a message to a single member;
  // SendGroupMessage uses the group's address and "groupchat".
  gloox::Tag* message = MakeMessage(OccupantJid(gid, memberUserName), "chat");
  auto* bodyTag = new gloox::Tag(message, "body", WideToUtf8(body));
  bodyTag->addAttribute("timestamp", std::to_string(timestamp));
  // The second, optional text repeats the timestamp of the body, so both tags carry the same time.
  if (!text.empty()) {
    auto* plain = new gloox::Tag(message, "body-text", WideToUtf8(text));
    plain->addAttribute("timestamp", std::to_string(timestamp));
  }
  client_->send(message);
  return kOk;
}

int GroupManagerImpl::SendGroupPresence(const GID& gid, int show, const std::u16string& status,
                                        const std::string& resource) {
  // Zero is the unknown state, for which ShowText has no word of its own, so it is refused before
  // anything is sent or stored.
  if (show == 0) return kFailed;
  const UID own = OwnUser();
  auto* presence = new gloox::Tag("presence");
  presence->addAttribute("to", OccupantJid(gid, own.UserName()));
  new gloox::Tag(presence, "show", ShowText(show));
  new gloox::Tag(presence, "status", WideToUtf8(status));
  new gloox::Tag(presence, "res", resource);
  client_->send(presence);
  // The local tree is changed right after sending, without waiting for the service to echo the
  // presence. The same `show` number is used twice: 3 goes out as "away" and is stored cast to
  // OnlineStatus, so the enum and ShowText must keep the same numbering.
  tree_.SetMemberPresence(own, gid, static_cast<OnlineStatus>(show), status, resource);
  return kOk;
}

// Probes the group's own address; ProbeMemberPresence differs in probing one occupant's address.
// Neither returns a presence, only whether the arguments allowed a probe to be sent.
int GroupManagerImpl::ProbeGroupPresence(const GID& gid) {
  if (!gid) return kBadArgument;
  auto* presence = new gloox::Tag("presence");
  presence->addAttribute("to", GroupJid(gid));
  presence->addAttribute("type", "probe");
  client_->send(presence);
  return kOk;
}

int GroupManagerImpl::ProbeMemberPresence(const GID& gid, const std::string& userName) {
  if (!gid || userName.empty()) return kBadArgument;
  auto* presence = new gloox::Tag("presence");
  presence->addAttribute("to", OccupantJid(gid, userName));
  presence->addAttribute("type", "probe");
  client_->send(presence);
  return kOk;
}

}  // namespace im
