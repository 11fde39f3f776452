// What the group service sends on its own: member presences, membership
// changes, destroy notices, group and temporary messages, invitations,
// applications and their answers ("ClientBase::ParseThread"). The client
// routes only stanzas from the group service host here.
#include <gloox/jid.h>

#include "GroupManagerImpl.h"
#include "GroupProtocol.h"
#include "imcore/Logging.h"
#include "xmpp/IMClient.h"

namespace im {

using namespace groupproto;

namespace {

// Turns stanzas from the group host into cache updates and application callbacks. handlePresence
// and handleMessage note the parse thread, drop senders on another host and choose a handler by
// stanza type and, where needed, by the namespace of the child x. Presence handlers that report to
// the application change tree_ first, so a callback reading the cache sees the new state. Message
// handlers copy the content into a record and pass it on. Since this runs on the thread that also
// delivers answers, requests started here must not wait for one.
std::string ChildText(const gloox::Tag* parent, const char* name) {
  const gloox::Tag* child = parent ? parent->findChild(name) : nullptr;
  return child ? child->cdata() : std::string();
}

// A missing or non-numeric timestamp, or one too large for the type, makes stoll throw and yields
// 0. Trailing text is ignored, so "12ab" reads as 12. The body must not be null.
int64_t ReadTimestamp(const gloox::Tag* body) {
  try {
    return std::stoll(body->findAttribute("timestamp"));
  } catch (...) {
    return 0;
  }
}

// Checks the half-open range [begin, end), so an empty range passes. Capitals are accepted only on
// request, because address preparation folds case in the node and host but keeps it in the
// resource.
bool Within(const std::string& text, size_t begin, size_t end, bool upperCase) {
  for (size_t i = begin; i < end; ++i) {
    const char c = text[i];
    const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == '_' || (upperCase && c >= 'A' && c <= 'Z');
    if (!plain) return false;
  }
  return true;
}

// Splits "group@host/member". The service's own addresses are plain ASCII,
// which the address preparation leaves as they are: only others pay for it.
void SplitAddress(const std::string& full, std::string& node, std::string& host,
                  std::string& resource) {
  const size_t at = full.find('@');
  // The search starts at the '@', so a slash before it stays in the node range, where Within
  // rejects it and the address goes to gloox::JID.
  const size_t slash = full.find('/', at == std::string::npos ? 0 : at);
  const size_t hostBegin = at == std::string::npos ? 0 : at + 1;
  const size_t hostEnd = slash == std::string::npos ? full.size() : slash;
  // For "7@h/Bob", at is 1 and slash is 3, giving node "7", host "h" and resource "Bob" without a
  // JID. An address with no '@', an empty node or host, or a capital in either takes the slower
  // path below.
  if (at != std::string::npos && at > 0 && hostEnd > hostBegin && Within(full, 0, at, false) &&
      Within(full, hostBegin, hostEnd, false) &&
      (slash == std::string::npos || Within(full, slash + 1, full.size(), true))) {
    node = full.substr(0, at);
    host = full.substr(hostBegin, hostEnd - hostBegin);
    resource = slash == std::string::npos ? std::string() : full.substr(slash + 1);
    return;
  }
  // The full parser applies the preparation rules, so the parts come out in the same normal form
  // that the fast path requires of its input.
  const gloox::JID jid(full);
  node = jid.username();
  host = jid.server();
  resource = jid.resource();
}

}  // namespace

void GroupManagerImpl::handlePresence(gloox::Tag* stanza) {
  NoteParseThread();
  Occupant from;
  from.full = stanza->findAttribute("from");
  std::string host;
  SplitAddress(from.full, from.group, host, from.member);
  // The comparison is exact and uses the split host, so an address written with capitals has
  // already been lowercased by gloox::JID at this point.
  if (host != serviceHost_) return;
  const std::string type = stanza->findAttribute("type");
  // In XMPP an available presence carries no type attribute. Types other than these three are
  // ignored.
  if (type.empty()) {
    OnPresenceAvailable(stanza, from);
  } else if (type == "unavailable") {
    OnPresenceUnavailable(stanza, from);
  } else if (type == "error") {
    LOG4CPLUS_ERROR_FMT(logger_, "%s 收: %s\n\n", OwnUser().UserName().c_str(),
                        stanza->xml().c_str());
  }
}

// Handles both a member going offline and the end of a whole group, told apart by a destroy
// element inside x.
void GroupManagerImpl::OnPresenceUnavailable(gloox::Tag* stanza, const Occupant& from) {
  GID gid;
  gid.SetID(from.group);
  if (!gid) return;
  const UID member(from.member);
  const gloox::Tag* x = stanza->findChild("x");
  // This comes before the check for an empty member name because a destroy notice concerns the
  // group; OnDestroyNotice makes its own check of who sent it.
  if (x != nullptr && x->hasChild("destroy")) {
    OnDestroyNotice(gid, member);
    return;
  }
  if (member.UserName().empty()) return;
  tree_.SetMemberPresence(member, gid, OnlineStatusUnavailable,
                          Utf8ToWide(ChildText(stanza, "status")), "");
}

void GroupManagerImpl::OnPresenceAvailable(gloox::Tag* stanza, const Occupant& from) {
  if (from.group.empty()) {
    LOG4CPLUS_DEBUG_FMT(logger_, "错误的数据包格式，from属性：%s", from.full.c_str());
    return;
  }
  GID gid;
  gid.SetID(from.group);
  const UID member(from.member);
  const gloox::Tag* x = stanza->findChild("x");
  // This namespace marks a change of membership or role. An x with another namespace falls through
  // and is treated as an ordinary online status.
  if (x != nullptr && x->xmlns() == kNsUser) {
    OnMembershipPresence(stanza, gid, member);
    return;
  }
  if (member.UserName().empty()) return;
  const std::u16string status = Utf8ToWide(ChildText(stanza, "status"));
  const std::string res = ChildText(stanza, "res");
  const std::string show = ChildText(stanza, "show");
  // An explicit show decides the status and ends the handling; without one the member counts as
  // plainly available.
  if (!show.empty()) {
    tree_.SetMemberPresence(member, gid, ShowFromText(show), status, res);
    return;
  }
  tree_.SetMemberPresence(member, gid, OnlineStatusAvailable, status, res);
  if (x == nullptr) tree_.SetMemberPresence(member, gid, OnlineStatusAvailable, u"", res);
}

// Applies each item of a membership presence in turn. The actor is the member named in the
// sender's address, while an item with an action names the affected user in its own jid. The
// caller has already checked that x exists, so it is not tested again here.
void GroupManagerImpl::OnMembershipPresence(gloox::Tag* stanza, const GID& gid, const UID& actor) {
  if (!gid) {
    LOG4CPLUS_ERROR_FMT(logger_, "无效的GID：%s",
                        gloox::JID(stanza->findAttribute("from")).username().c_str());
    return;
  }
  const gloox::Tag* x = stanza->findChild("x");
  if (!x->hasChild("item")) {
    LOG4CPLUS_ERROR(logger_, "没有/presence/x/item");
    return;
  }
  for (const gloox::Tag* item : x->findChildren("item")) {
    const std::string jid = item->findAttribute("jid");
    const std::string affiliation = item->findAttribute("affiliation");
    const std::string nickname = item->findAttribute("nickname");
    const std::string action = item->findAttribute("action");
    const GroupRole role = RoleFromText(affiliation);
    // Without an action the item describes the actor himself, so its jid is not used and no
    // application handler in handlers_ is called from this branch.
    if (action.empty()) {
      if (actor.UserName().empty()) continue;
      GroupMember member(gid, actor);
      // The record is filled first and then overwritten only with attributes the item carries, so
      // a missing nickname or affiliation does not wipe what FillMember supplied.
      tree_.FillMember(member);
      if (!affiliation.empty()) member.role = role;
      if (!nickname.empty()) member.nick = Utf8ToWide(nickname);
      tree_.SetMember(member);
      continue;
    }
    const std::string userName = gloox::JID(jid).username();
    if (userName.empty()) continue;
    // bare() cuts the resource, so "bob@h/pc" identifies the member as "bob@h".
    GroupMember member(gid, UID(gloox::JID(jid).bare()));
    tree_.FillMember(member);
    // An accept or approval counts only with a real role. With role none or unknown it matches no
    // branch below and ends in the error log, leaving the cache alone.
    const bool joined = role != GroupRoleNone && role != GroupRoleUnknown;
    if (action == "accept" && joined) {
      member.role = role;
      if (!nickname.empty()) member.nick = Utf8ToWide(nickname);
      tree_.SetMember(member);
      // For the user's own entry the whole group has to be loaded; for somebody else, that one
      // member's information and presence are enough.
      if (IsSelf(userName)) {
        JoinedSelf(gid);
      } else {
        RefreshMemberInfo(gid, userName);
        ProbeMemberPresence(gid, userName);
      }
      handlers_.Notify([&](GroupManagerHandler* h) { h->OnMemberJoined(gid, member); });
    } else if (action == "approval" && joined) {
      // Here the actor is the one who approved and the item names the newcomer, so the callback
      // receives two separate member records.
      GroupMember by(gid, actor);
      tree_.FillMember(by);
      member.role = role;
      if (!nickname.empty()) member.nick = Utf8ToWide(nickname);
      tree_.SetMember(member);
      // The approver fetches the newcomer's details and the newcomer loads the group. Other
      // members who see this presence only store the role and nickname from the item.
      if (IsSelf(actor.UserName())) {
        RefreshMemberInfo(gid, userName);
      } else if (IsSelf(userName)) {
        JoinedSelf(gid);
      }
      // by and member are local records, so the callback gets its data without another cache
      // lookup.
      handlers_.Notify([&](GroupManagerHandler* h) { h->OnMemberApproved(gid, by, member); });
    } else if ((action == "leave" || action == "kick") && role == GroupRoleNone) {
      GroupMember by(gid, actor);
      // Both records are filled before the removal below; afterwards the cache could no longer
      // supply the details the callbacks report.
      tree_.FillMember(by);
      // When the user himself is gone the whole group leaves the cache, otherwise just the one
      // member.
      if (IsSelf(userName)) {
        tree_.RemoveGroup(gid);
      } else {
        tree_.RemoveMember(gid, userName);
      }
      if (action == "leave") {
        handlers_.Notify([&](GroupManagerHandler* h) { h->OnMemberLeft(gid, member); });
      } else {
        handlers_.Notify([&](GroupManagerHandler* h) { h->OnMemberKicked(gid, by, member); });
      }
    } else {
      LOG4CPLUS_ERROR_FMT(logger_, "未能解析的 <item> action属性:%s", action.c_str());
    }
  }
}

// Loads everything the cache needs for a newly joined group and then makes the user visible in it.
// None of these calls takes a waiting time, which matters because this runs on the parse thread.
void GroupManagerImpl::JoinedSelf(const GID& gid) {
  RefreshGroup(gid);
  RefreshMemberList(gid);
  ProbeGroupPresence(gid);
  AnnounceOwnPresence(gid);
}

void GroupManagerImpl::AnnounceOwnPresence(const GID& gid) {
  // The other members see the user online without waiting for its next
  // login or presence change.
  const int own = client_->presence();
  // Values 0 and 2 to 6 pass through and others become 1: 3 stays 3, 9 becomes 1. With 0
  // SendGroupPresence sends nothing, so the group is not told.
  SendGroupPresence(gid, (own == 0 || (own >= 2 && own <= 6)) ? own : 1, u"", OwnResource());
}

// Reports the end of a group once: the first notice removes it from the cache, so a repeated
// notice fails the lookup and stays silent.
void GroupManagerImpl::OnDestroyNotice(const GID& gid, const UID& by) {
  if (by.UserName().empty()) return;
  Group group(gid);
  // Fills the local copy that is handed to the handlers, so it must come before RemoveGroup. A
  // group missing from the cache is not reported.
  if (tree_.GetGroup(group) != GroupTree::kOk) return;
  GroupMember member(gid, by);
  tree_.FillMember(member);
  tree_.RemoveGroup(gid);
  handlers_.Notify([&](GroupManagerHandler* h) { h->OnGroupDestroyed(group, member); });
}

void GroupManagerImpl::handleMessage(gloox::Tag* stanza, gloox::MessageSession*) {
  NoteParseThread();
  const gloox::JID from(stanza->findAttribute("from"));
  if (from.server() != serviceHost_) return;
  const std::string type = stanza->findAttribute("type");
  // Chat is a private message from one member and groupchat is addressed to the group. A missing
  // type means normal, the XMPP default, and covers forms and invitations.
  if (type == "chat") {
    OnTempChat(stanza);
  } else if (type == "groupchat") {
    OnGroupChat(stanza);
  } else if (type.empty() || type == "normal") {
    GID gid;
    gid.SetID(from.username());
    if (!gid) return;
    const gloox::Tag* x = stanza->findChild("x");
    if (x == nullptr) return;
    // The namespace separates application forms from invitations and their answers. Both handlers
    // use x without testing it, relying on the null check above.
    if (x->xmlns() == kNsData) {
      OnDataForm(stanza, gid);
    } else if (x->xmlns() == kNsUser) {
      OnInvitationMessage(stanza, gid);
    }
  } else {
    LOG4CPLUS_DEBUG(logger_, "群组<Message>数据包没有被处理！");
  }
}

void GroupManagerImpl::OnTempChat(gloox::Tag* stanza) {
  const gloox::JID from(stanza->findAttribute("from"));
  // The resource of the sender's address is the member's user name, so without it the message has
  // no sender to report.
  if (from.resource().empty() || handlers_.Empty()) {
    LOG4CPLUS_WARN(logger_, "from JID 的 Resource 为空，或者 _managerHandlers 为空");
    return;
  }
  const gloox::Tag* body = stanza->findChild("body");
  if (body == nullptr) {
    LOG4CPLUS_ERROR(logger_, "消息没有<body>");
    return;
  }
  if (body->cdata().empty()) {
    LOG4CPLUS_ERROR(logger_, "<body>的cdata为空");
    return;
  }
  GroupChatMessage message;
  // The group comes from the node of the address and the sender from its resource, so "7@h/bob" is
  // bob writing from group 7.
  message.group.SetID(from.username());
  message.sender = UID(from.resource());
  message.body = Utf8ToWide(body->cdata());
  message.timestamp = ReadTimestamp(body);
  handlers_.Notify([&](GroupManagerHandler* h) { h->OnTempMessage(message); });
}

void GroupManagerImpl::OnGroupChat(gloox::Tag* stanza) {
  if (handlers_.Empty()) return;
  const gloox::JID from(stanza->findAttribute("from"));
  GID gid;
  gid.SetID(from.username());
  const gloox::Tag* body = stanza->findChild("body");
  // An unusable message does not end the function, because the status element below is handled
  // independently. One stanza can therefore lead to a message callback, a refresh, or both.
  if (body != nullptr && !from.resource().empty() && !body->cdata().empty()) {
    GroupChatMessage message;
    message.group = gid;
    message.sender = UID(from.resource());
    message.body = Utf8ToWide(body->cdata());
    message.timestamp = ReadTimestamp(body);
    handlers_.Notify([&](GroupManagerHandler* h) { h->OnGroupMessage(message); });
  }
  const gloox::Tag* x = stanza->findChild("x");
  const gloox::Tag* status = x ? x->findChild("status") : nullptr;
  // The null test must come first, as either x or its status child may be absent.
  if (status != nullptr && status->findAttribute("code") == "104") RefreshGroup(gid);
}

// Tries invite, decline and accept in that order and stops at the first that names a sender. An
// element with no from attribute is passed over, and if none qualifies the message is dropped.
void GroupManagerImpl::OnInvitationMessage(gloox::Tag* stanza, const GID& gid) {
  const gloox::Tag* x = stanza->findChild("x");
  if (const gloox::Tag* invite = x->findChild("invite");
      invite != nullptr && !invite->findAttribute("from").empty()) {
    GroupInviteData data;
    data.gid = gid;
    data.inviter = UID(gloox::JID(invite->findAttribute("from")).bare());
    // The invitee is taken to be the logged-in user, since the invitation was delivered to this
    // client.
    data.invitee = OwnUser();
    data.reason = Utf8ToWide(ChildText(invite, "reason"));
    handlers_.Notify([&](GroupManagerHandler* h) { h->OnGroupInvite(data); });
    return;
  }
  if (const gloox::Tag* decline = x->findChild("decline");
      decline != nullptr && !decline->findAttribute("from").empty()) {
    GroupInviteResult result;
    result.gid = gid;
    result.secondUser = UID(decline->findAttribute("from"));
    result.accepted = false;
    result.text = Utf8ToWide(ChildText(decline, "reason"));
    handlers_.Notify([&](GroupManagerHandler* h) { h->OnGroupInviteResult(result); });
    return;
  }
  if (const gloox::Tag* accept = x->findChild("accept");
      accept != nullptr && !accept->findAttribute("from").empty()) {
    GroupInviteResult result;
    result.gid = gid;
    result.secondUser = UID(accept->findAttribute("from"));
    result.accepted = true;
    // The group is requested again before the handlers hear of the acceptance. The call does not
    // take a waiting time, so the callback may run before the new information has arrived.
    RefreshGroup(gid);
    handlers_.Notify([&](GroupManagerHandler* h) { h->OnGroupInviteResult(result); });
  }
}

// Sorts a data form into a new application to be decided or the decision on one. Type "form" can
// be either, depending on its fields, while type "result" is handled only as a decision.
void GroupManagerImpl::OnDataForm(gloox::Tag* stanza, const GID& gid) {
  const gloox::Tag* x = stanza->findChild("x");
  const std::string type = x->findAttribute("type");
  const gloox::Tag* item = x->findChild("item");
  const gloox::Tag* allowField = FindField(x, "group#register_allow");
  const std::string allow = FieldValue(x, "group#register_allow");
  const gloox::JID from(stanza->findAttribute("from"));
  if (type == "form") {
    // FindField tests that the fields exist, not that they have values, so an application with an
    // empty answer is still reported.
    if (FindField(x, "group#register_faqentry") != nullptr &&
        FindField(x, "group#register_nickname") != nullptr && item != nullptr) {
      const std::string jid = item->findAttribute("jid");
      if (jid.empty()) return;
      GroupApplyData data;
      data.gid = gid;
      data.applicant = UID(gloox::JID(jid).bare());
      const std::string nick = FieldValue(x, "group#register_nickname");
      // An applicant who gave no nickname is shown under his user name.
      data.nick = Utf8ToWide(nick.empty() ? data.applicant.UserName() : nick);
      data.answer = Utf8ToWide(FieldValue(x, "group#register_faqentry"));
      handlers_.Notify([&](GroupManagerHandler* h) { h->OnGroupApply(data); });
      return;
    }
    // Without the two application fields this must be a decision, which needs an item and a
    // non-empty allow value.
    if (allowField == nullptr || item == nullptr || allow.empty()) {
      LOG4CPLUS_ERROR(logger_, "未能处理的数据包");
      return;
    }
    GroupApplyResult result;
    result.gid = gid;
    result.firstUser = UID(from.resource());
    result.secondUser = OwnUser();
    // "0" is a refusal and carries a reason, "1" is an acceptance. Another value, such as "2", is
    // logged and not reported, so a handler never sees an undecided result.
    if (allow == "0") {
      result.accepted = false;
      result.reason = Utf8ToWide(FieldValue(x, "group#register_reason"));
    } else if (allow == "1") {
      result.accepted = true;
    } else {
      LOG4CPLUS_ERROR_FMT(logger_, "不能识别的register_allow节点value子节点cdata值%s",
                          allow.c_str());
      return;
    }
    handlers_.Notify([&](GroupManagerHandler* h) { h->OnGroupApplyResult(result); });
    return;
  }
  if (type == "result") {
    if (FindField(x, "FORM_TYPE") == nullptr || allowField == nullptr || allow.empty()) return;
    GroupApplyResult result;
    result.gid = gid;
    result.firstUser = UID(from.resource());
    // The deciding administrator is read from the sender's resource; a result without one is
    // discarded before any request or callback.
    if (result.firstUser.UserName().empty()) {
      LOG4CPLUS_ERROR(logger_, "错误的数据包，无法解析管理员用户名");
      return;
    }
    if (allow == "1") {
      result.accepted = true;
      // The zero waiting time is required here: the answer arrives on this same thread, so it can
      // be processed only after this function has returned.
      SendInfoRequest(gid, kCtxGroupRefreshOnly, nullptr, 0);
    } else if (allow == "0") {
      result.accepted = false;
      result.reason = Utf8ToWide(FieldValue(x, "group#register_reason"));
    } else {
      return;
    }
    handlers_.Notify([&](GroupManagerHandler* h) { h->OnGroupApplyResult(result); });
    return;
  }
  LOG4CPLUS_ERROR(logger_, "无法解析群组数据包");
}

}  // namespace im
