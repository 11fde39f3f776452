// The group manager's handling of the answers to its tracked requests
// ("ClientBase::ParseThread").
#include <gloox/jid.h>

#include "GroupManagerImpl.h"
#include "GroupProtocol.h"
#include "imcore/Logging.h"
#include "xmpp/IMClient.h"

namespace im {

using namespace groupproto;

namespace {

// Turns the server's answers to group requests into changes of the group tree, follow-up requests,
// or values for a waiting caller. The handlers read items or form fields from the stanza, then
// update tree_ or pass a lambda to Deliver under the stanza's id. The answer to the login group
// list fans out into requests for each group, and a member list does so for each member. For group
// and member information a context number selects between filling the cache and serving a caller.
gloox::TagList ItemsOf(const gloox::Tag* stanza) {
  const gloox::Tag* query = stanza->findChild("query");
  return query ? query->findChildren("item") : gloox::TagList();
}

// The result can be a group that tests false, so callers check it before they touch the tree.
GID GroupOfSender(const gloox::Tag* stanza) { return GroupIdOfJid(stanza->findAttribute("from")); }

// The group an item's "jid" names; 0 for none.
GID GroupOfItem(const gloox::Tag* item) {
  const std::string jid = item->findAttribute("jid");
  return jid.empty() ? GID() : GroupIdOfJid(jid);
}

// Returns null if the query, its x element or the fields are missing. An x without any field
// counts as no form, so callers need just one null check.
const gloox::Tag* FormOf(const gloox::Tag* stanza) {
  const gloox::Tag* query = stanza->findChild("query");
  const gloox::Tag* x = query ? query->findChild("x") : nullptr;
  return (x != nullptr && x->hasChild("field")) ? x : nullptr;
}

}  // namespace

void GroupManagerImpl::OnGroupListOnce(gloox::Tag* stanza) {
  LOG4CPLUS_DEBUG(logger_, "GORefreshGroupListOnce 请求返回");
  // A missing query and a query without items look the same here, since ItemsOf returns an empty
  // list for both.
  if (ItemsOf(stanza).empty()) {
    LOG4CPLUS_WARN(logger_, "GORefreshGroupListOnce:群组列表为空。");
    return;
  }
  const int own = client_->presence();
  // Passes 0 and 2 to 6 through and turns everything else into 1: 3 stays 3, while 7 or -1 becomes
  // 1.
  const int show = (own == 0 || (own >= 2 && own <= 6)) ? own : 1;
  for (const gloox::Tag* item : ItemsOf(stanza)) {
    const GID gid = GroupOfItem(item);
    if (!gid) continue;
    SendGroupPresence(gid, show, u"", OwnResource());
    // The member list is asked for right here: the information's answer
    // need not ask for it again, which would fetch every member twice.
    if (loginSequence_ == LoginSequence::kMemberListTwice) {
      RefreshGroup(gid);
    } else {
      // With this context OnGroupInfo stores the group and stops, whereas kCtxGroupRefresh would
      // make it call RefreshMemberList as well.
      SendInfoRequest(gid, kCtxGroupRefreshOnly, nullptr, 0);
    }
    RefreshMemberList(gid);
    ProbeGroupPresence(gid);
    RequestPendingApplications(gid);
    RequestPendingResponses(gid);
    FetchOfflineMessages(gid);
  }
}

// Merges the list into the tree without sending requests for the groups, unlike OnGroupListOnce.
void GroupManagerImpl::OnGroupList(gloox::Tag* stanza) {
  LOG4CPLUS_DEBUG(logger_, "GORefreshGroupList 请求返回");
  if (ItemsOf(stanza).empty()) {
    LOG4CPLUS_ERROR(logger_, "[GORefreshGroupList] 群组列表为空。");
    return;
  }
  for (const gloox::Tag* item : ItemsOf(stanza)) {
    const GID gid = GroupOfItem(item);
    if (!gid) continue;
    Group group(gid);
    if (tree_.GetGroup(group) != GroupTree::kOk) {
      tree_.AddGroup(Group(gid));
      continue;
    }
    // Only an empty name is filled, so a name already cached wins over the one in the list. If the
    // item has none either, the name becomes "Group".
    if (group.name.empty()) {
      const std::string name = item->findAttribute("name");
      group.name = name.empty() ? u"Group" : Utf8ToWide(name);
    }
    tree_.UpdateGroup(group, true);
  }
}

// Overwrites just the fields that the form carries with a value element; the others keep what the
// caller put into group. An empty value element does clear its field. The result is false only
// when there is no form, so a form with unknown fields still returns true.
bool GroupManagerImpl::ParseGroupInfo(const gloox::Tag* stanza, Group& group) const {
  const gloox::Tag* form = FormOf(stanza);
  if (form == nullptr) return false;
  for (const gloox::Tag* field : form->findChildren("field")) {
    const std::string var = field->findAttribute("var");
    const gloox::Tag* value = field->findChild("value");
    if (var.empty() || value == nullptr) continue;
    const std::string text = value->cdata();
    if (var == "group#groupinfo_name") {
      group.name = Utf8ToWide(text);
    } else if (var == "group#groupinfo_summary") {
      group.summary = Utf8ToWide(text);
    } else if (var == "group#groupinfo_announcement") {
      group.announcement = Utf8ToWide(text);
    } else if (var == "group#groupinfo_remark") {
      group.remark = Utf8ToWide(text);
    } else if (var == "group#groupinfo_owner") {
      group.owner = UID(text);
    }
  }
  return true;
}

void GroupManagerImpl::OnGroupInfo(gloox::Tag* stanza, int context) {
  const GID gid = GroupOfSender(stanza);
  if (!gid) {
    LOG4CPLUS_ERROR_FMT(logger_, "[刷新群组信息] 错误数据包格式，from 为：%s.",
                        stanza->findAttribute("from").c_str());
    return;
  }
  Group group(gid);
  // Loading the cached group first keeps the details that the answer leaves out; UpdateGroup below
  // would otherwise store them empty.
  tree_.GetGroup(group);
  if (!ParseGroupInfo(stanza, group)) {
    LOG4CPLUS_WARN(logger_, "[GORefreshGroupInfo] 没有/iq/query/x/field");
    return;
  }
  const std::string id = stanza->findAttribute("id");
  switch (context) {
    case kCtxGroupRefreshOnly:
      tree_.UpdateGroup(group, true);
      break;
    case kCtxGroupRefresh:
      tree_.UpdateGroup(group, true);
      RefreshMemberList(gid);
      break;
    // Any other context means that a caller asked: it gets a copy of the group and the tree stays
    // as it was.
    default:
      Deliver(id, kOk, [&](void* out) {
        // Deliver passes an untyped pointer, so whoever waits on this id must have supplied a
        // Group. The other lambdas here depend on their own types in the same way.
        if (out == nullptr) return false;
        *static_cast<Group*>(out) = group;
        return true;
      });
      break;
  }
}

void GroupManagerImpl::OnMemberList(gloox::Tag* stanza) {
  const gloox::TagList items = ItemsOf(stanza);
  const std::string id = stanza->findAttribute("id");
  if (items.empty()) {
    LOG4CPLUS_ERROR(logger_, "GOGetMemberList:没有/iq/query/item，这不科学");
    return;
  }
  const GID gid = GroupOfSender(stanza);
  std::list<std::string> members;
  for (const gloox::Tag* item : items) {
    const std::string jid = item->findAttribute("jid");
    // The member's user name is taken from the resource of the item's jid; items without a jid are
    // skipped.
    if (!jid.empty()) members.push_back(UID(ResourceOfGroupJid(jid)).UserName());
  }
  // A waiting caller takes the list; a refresh fills the cache.
  const bool handedOver = Deliver(id, kOk, [&](void* out) {
    if (out == nullptr) return false;
    auto* list = static_cast<std::list<std::string>*>(out);
    // Appends, so entries already in the caller's list stay.
    list->insert(list->end(), members.begin(), members.end());
    return true;
  });
  // A list that a caller took neither changes the cache nor starts the requests below.
  if (handedOver) return;
  if (!gid) {
    LOG4CPLUS_ERROR_FMT(logger_, "[GORefreshMemberListDetail] 数据包from属性错误：%s。",
                        stanza->findAttribute("from").c_str());
    return;
  }
  for (const std::string& userName : members) {
    // The own entry is stored at once as an online member with this client's resource. The request
    // below still goes out for it, and an affiliation in its answer replaces the provisional role.
    if (IsSelf(userName)) {
      GroupMember self(gid, OwnUser());
      // Cached details are loaded before the three fields are set, so that SetMember does not wipe
      // the rest.
      tree_.FillMember(self);
      self.role = GroupRoleMember;
      self.show = OnlineStatusAvailable;
      self.resource = OwnResource();
      tree_.SetMember(self);
    }
    RefreshMemberInfo(gid, userName);
  }
  ProbeGroupPresence(gid);
}

// Builds the member in layers: identity from the answer, then the cached entry, then the answer's
// non-empty fields on top. A changed order would let old cache data overwrite the new nick or
// role.
void GroupManagerImpl::OnMemberInfo(gloox::Tag* stanza, int context) {
  const GID gid = GroupOfSender(stanza);
  if (!gid) return;
  const gloox::Tag* form = FormOf(stanza);
  if (form == nullptr) return;
  GroupMember member;
  member.gid = gid;
  const std::string user = FieldValue(form, "group#memberinfo_username");
  // Must come before FillMember, which needs group and user to find the cached entry.
  if (!user.empty()) member.uid = UID(user);
  // Keep the presence the cache already knows of this member.
  tree_.FillMember(member);
  const std::string nick = FieldValue(form, "group#memberinfo_groupnickname");
  if (!nick.empty()) member.nick = Utf8ToWide(nick);
  const std::string role = FieldValue(form, "group#memberinfo_affiliation");
  if (!role.empty()) member.role = RoleFromText(role);
  if (context == kCtxMemberInfo) {
    Deliver(stanza->findAttribute("id"), kOk, [&](void* out) {
      if (out == nullptr) return false;
      *static_cast<GroupMember*>(out) = member;
      return true;
    });
  } else if (!member.uid.UserName().empty()) {
    tree_.SetMember(member);
  }
}

void GroupManagerImpl::OnCreateAnswer(gloox::Tag* stanza) {
  LOG4CPLUS_DEBUG(logger_, "GOCreateGroup result");
  const std::string id = stanza->findAttribute("id");
  const gloox::Tag* query = stanza->findChild("query");
  if (query == nullptr) {
    LOG4CPLUS_ERROR(logger_, "错误的创建群组回复数据包，没有/iq/query节");
    return;
  }
  // An answer outside the owner namespace carries no group id to read: the caller is told of
  // success and the tree is left alone.
  if (query->xmlns() != kNsOwner) {
    Deliver(id, kOk);
    return;
  }
  const gloox::Tag* item = query->findChild("item");
  if (item == nullptr) {
    LOG4CPLUS_ERROR(logger_, "错误的创建群组回复数据包，没有/iq/query/item节");
    return;
  }
  GID gid;
  gid.SetID(item->findAttribute("groupid"));
  if (!gid) {
    LOG4CPLUS_ERROR(logger_, "错误的创建群组回复数据包，/iq/query/item节的groupid属性为空");
    return;
  }
  // Puts the group into the tree with nothing but its id; the two refreshes that follow ask for
  // its details and members.
  tree_.UpdateGroup(Group(gid), true);
  RefreshGroup(gid);
  RefreshMemberList(gid);
  // The new group's service knows its owner online: members who join see
  // the owner's presence.
  AnnounceOwnPresence(gid);
  // The caller learns which group it made: it names itself in it next.
  Deliver(id, kOk, [&](void* out) {
    // A null out still counts as delivered, unlike in the other handlers: a caller may wait for
    // completion without wanting the id.
    if (out != nullptr) {
      (*static_cast<std::map<std::string, std::string>*>(out))["groupid"] = gid.ToString();
    }
    return true;
  });
}

void GroupManagerImpl::OnSearchAnswer(gloox::Tag* stanza) {
  const gloox::Tag* query = stanza->findChild("query");
  const gloox::Tag* result = query ? query->findChild("result") : nullptr;
  const gloox::TagList items = ItemsOf(stanza);
  Deliver(stanza->findAttribute("id"), kOk, [&](void* out) {
    // Both the items and the result element are required; if either is missing, nothing is written
    // to the caller's object.
    if (out == nullptr || items.empty() || result == nullptr) return false;
    auto* found = static_cast<GroupSearchResult*>(out);
    // std::stol throws on empty or non-numeric text, and the catch turns that into 0 so that no
    // exception leaves the handler: "42" gives 42, a missing attribute gives 0.
    auto number = [](const std::string& text) {
      try {
        return static_cast<int32_t>(std::stol(text));
      } catch (...) {
        return 0;
      }
    };
    found->record = number(result->findAttribute("record"));
    found->page = number(result->findAttribute("page"));
    for (const gloox::Tag* item : items) {
      const std::string user = gloox::JID(item->findAttribute("jid")).username();
      if (!user.empty()) found->groups.push_back(GID(user));
    }
    return true;
  });
}

}  // namespace im
