// The group manager's requests: create, configure, destroy, group and member
// look-ups, role changes, kick, leave and search.
#include <gloox/jid.h>

#include "GroupManagerImpl.h"
#include "GroupProtocol.h"
#include "imcore/Logging.h"
#include "xmpp/IMClient.h"

namespace im {

using namespace groupproto;

// The request goes to the service host because the new group has no address yet; `group.id` is not
// read. What the answer yields is meant for `out`, which is passed to SendTracked by address.
int GroupManagerImpl::CreateGroup(const Group& group, std::map<std::string, std::string>& out,
                                  int ms) {
  if (!Ready()) return kNotReady;
  gloox::Tag* iq = MakeIq("set", client_->getID(), serviceHost_, kNsOwner);
  AddConfigForm(QueryOf(iq), group, true);
  return SendTracked(kCtxCreate, iq, &out, ms);
}

int GroupManagerImpl::UpdateGroup(const Group& group, int ms) {
  if (!Ready() || !group.id) return kNotReady;
  gloox::Tag* iq = MakeIq("set", client_->getID(), GroupJid(group.id), kNsAdmin);
  AddConfigForm(QueryOf(iq), group, false);
  const int result = SendTracked(kCtxUpdate, iq, nullptr, ms);
  // The tree takes the new configuration only after the service has accepted it, so a refusal or
  // timeout leaves the local copy as it was.
  if (result == kOk) tree_.UpdateGroup(group, true);
  return result;
}

int GroupManagerImpl::DestroyGroup(const GID& gid, const std::u16string& reason, int ms) {
  if (!Ready()) return kNotReady;
  // GetMember looks up by the gid and user set here and fills in the rest, so `self.role` means
  // something only after it succeeds. An own membership missing from the tree ends in kFailed, not
  // in a request.
  GroupMember self(gid, OwnUser());
  if (tree_.GetMember(self) != GroupTree::kOk) return kFailed;
  // The local refusal uses a service error code, 0x10000 + 10, so callers see one value whether
  // the check fails here or the service reports condition 10.
  if (self.role != GroupRoleOwner) return kNotAllowed;
  gloox::Tag* iq = MakeIq("set", client_->getID(), GroupJid(gid), kNsOwner);
  auto* destroy = new gloox::Tag(QueryOf(iq), "destroy");
  if (!reason.empty()) new gloox::Tag(destroy, "reason", WideToUtf8(reason));
  return SendTracked(kCtxDestroy, iq, nullptr, ms);
}

// Sends the same query as GetJoinedGroupIds. The context constant and the output pointer tell the
// two apart: this one passes no output, the other a list for the ids.
int GroupManagerImpl::RefreshGroupList() {
  gloox::Tag* iq = MakeIq("get", client_->getID(), serviceHost_, kNsItems);
  QueryOf(iq)->addAttribute("node", "member");
  return SendTracked(kCtxGroupList, iq, nullptr, 0);
}

// The output is an untyped pointer, so the context and the pointed-to type have to be kept in
// step: kCtxGroupInfo and kCtxFetchGroup go with a Group, kCtxGroupRefresh with null.
int GroupManagerImpl::SendInfoRequest(const GID& gid, int context, void* out, int ms) {
  if (!gid) return kBadArgument;
  return SendTracked(context, MakeIq("get", client_->getID(), GroupJid(gid), kNsInfo), out, ms);
}

int GroupManagerImpl::RefreshGroup(const GID& gid) {
  return SendInfoRequest(gid, kCtxGroupRefresh, nullptr, 0);
}

int GroupManagerImpl::RefreshMemberList(const GID& gid) {
  return SendTracked(kCtxMemberListRefresh,
                     MakeIq("get", client_->getID(), GroupJid(gid), kNsItems), nullptr, 0);
}

int GroupManagerImpl::RefreshMemberInfo(const GID& gid, const std::string& userName) {
  if (!Ready()) return kNotReady;
  return SendTracked(kCtxMemberInfoRefresh,
                     MakeIq("get", client_->getID(), OccupantJid(gid, userName), kNsInfo), nullptr,
                     0);
}

int GroupManagerImpl::GetJoinedGroupIds(std::list<std::string>& ids, int ms) {
  gloox::Tag* iq = MakeIq("get", client_->getID(), serviceHost_, kNsItems);
  QueryOf(iq)->addAttribute("node", "member");
  return SendTracked(kCtxJoinedIds, iq, &ids, ms);
}

int GroupManagerImpl::GetMemberList(const GID& gid, std::list<std::string>& members, int ms) {
  return SendTracked(kCtxMemberList, MakeIq("get", client_->getID(), GroupJid(gid), kNsItems),
                     &members, ms);
}

int GroupManagerImpl::GetGroupInfo(Group& group, int ms) {
  return SendInfoRequest(group.id, kCtxGroupInfo, &group, ms);
}

int GroupManagerImpl::FetchGroup(Group& group, bool fromService, int ms) {
  if (!group.id) return kBadArgument;
  // The local path sends nothing, ignores `ms` and returns the tree's own result.
  if (!fromService) return GetGroup(group);
  return SendInfoRequest(group.id, kCtxFetchGroup, &group, ms);
}

int GroupManagerImpl::GetGroup(Group& group) { return tree_.GetGroup(group); }

int GroupManagerImpl::SearchGroup(GroupSearchResult& result, const GroupSearchCriteria& criteria,
                                  int ms) {
  // Kind 0 looks up one group by id, kind 1 searches by name page by page, and other kinds are
  // refused. For kind 0 the text "12345" becomes a group id, is fetched from the service and
  // yields that single id with record 1 and page 1.
  if (criteria.kind == 0) {
    if (criteria.text.empty()) return kBadArgument;
    Group group;
    group.id.SetID(WideToUtf8(criteria.text));
    if (!group.id) return kBadArgument;
    // Every failure of the look-up, a timeout included, becomes kFailed with zero counts. The
    // groups list is not cleared on either path, so the caller should pass in an empty result.
    if (FetchGroup(group, true, ms) != kOk) {
      result.record = 0;
      result.page = 0;
      return kFailed;
    }
    result.groups.push_back(group.id);
    result.record = 1;
    result.page = 1;
    return kOk;
  }
  // Pages count from 1, so a page index of 0 is a bad argument.
  if (criteria.kind != 1 || criteria.text.empty() || criteria.pageIndex < 1 ||
      criteria.pageSize < 1) {
    return kBadArgument;
  }
  gloox::Tag* iq = MakeIq("get", client_->getID(), serviceHost_, kNsItems);
  auto item = [&](const char* key, const std::string& value) {
    auto* tag = new gloox::Tag(QueryOf(iq), "item");
    tag->addAttribute("key", key);
    tag->addAttribute("value", value);
  };
  item("name", WideToUtf8(criteria.text));
  item("pagesize", std::to_string(criteria.pageSize));
  item("pageindex", std::to_string(criteria.pageIndex));
  return SendTracked(kCtxSearch, iq, &result, ms);
}

int GroupManagerImpl::GetMemberInfo(GroupMember& member, int ms) {
  if (!Ready()) return kNotReady;
  return SendTracked(
      kCtxMemberInfo,
      MakeIq("get", client_->getID(), OccupantJid(member.gid, member.uid.UserName()), kNsInfo),
      &member, ms);
}

int GroupManagerImpl::GetMember(GroupMember& member) { return tree_.GetMember(member); }

// Changing oneself sends just the nickname in the user namespace and needs no tree look-up.
// Changing someone else also sends role and address, and both members must be in the tree, since
// their roles decide the namespace.
int GroupManagerImpl::ModifyMember(const GroupMember& member, int ms) {
  if (!member.gid || member.uid.UserName().empty()) return kBadArgument;
  const UID own = OwnUser();
  const bool self = member.uid == own;
  const char* ns = kNsUser;
  bool withRole = false;
  if (!self) {
    GroupMember mine(member.gid, own);
    GroupMember theirs(member.gid, member.uid);
    if (tree_.GetMember(mine) != GroupTree::kOk || tree_.GetMember(theirs) != GroupTree::kOk) {
      return kFailed;
    }
    // The namespace states the authority the change needs. An owner acts as owner when an
    // administrator is involved: changing one, or raising a member to one. An owner who only
    // renames a member uses the admin namespace, the same one an administrator uses.
    if (mine.role == GroupRoleOwner) {
      if (theirs.role == GroupRoleAdmin) {
        ns = kNsOwner;
      } else if (theirs.role == GroupRoleMember) {
        ns = member.role == GroupRoleAdmin ? kNsOwner : kNsAdmin;
      } else {
        ns = kNsAdmin;
      }
    } else if (mine.role == GroupRoleAdmin) {
      if (theirs.role != GroupRoleMember) return kNotAllowed;
      ns = kNsAdmin;
    } else {
      return kNotAllowed;
    }
    withRole = true;
  }
  gloox::Tag* iq = MakeIq("set", client_->getID(), GroupJid(member.gid), ns);
  auto* item = new gloox::Tag(QueryOf(iq), "item");
  item->addAttribute("nickname", WideToUtf8(member.nick));
  if (withRole) {
    item->addAttribute("affiliation", RoleText(member.role));
    // Names the member changed; without it the service could only take the
    // request as the sender's own.
    item->addAttribute("jid", member.uid.ToString());
  }
  // SendTracked gets a pointer it may write through, which the const `member` does not allow. The
  // copy dies when this method returns, so the pointer must not be used after that.
  GroupMember copy = member;
  return SendTracked(kCtxModifyMember, iq, &copy, ms);
}

// Ownership cannot be given away here: the owner role is refused with kBadRequest, and naming
// oneself with kConflict, both without a request.
int GroupManagerImpl::SetAffiliation(const GID& gid, const UID& member, GroupRole role, int ms) {
  if (!gid || member.UserName().empty()) return kBadArgument;
  const UID own = OwnUser();
  if (member.UserName() == own.UserName()) return kConflict;
  if (role == GroupRoleOwner) return kBadRequest;
  GroupMember mine(gid, own);
  // The user namespace is the fallback. If the own membership is not in the tree, or is neither
  // owner nor admin, the request still goes out and the decision is left to the service, whereas
  // Kick stops locally.
  const char* ns = kNsUser;
  if (tree_.GetMember(mine) == GroupTree::kOk) {
    if (mine.role == GroupRoleOwner) ns = kNsOwner;
    if (mine.role == GroupRoleAdmin) ns = kNsAdmin;
  }
  gloox::Tag* iq = MakeIq("set", client_->getID(), GroupJid(gid), ns);
  auto* item = new gloox::Tag(QueryOf(iq), "item");
  item->addAttribute("affiliation", RoleText(role));
  item->addAttribute("jid", member.ToString());
  return SendTracked(kCtxAffiliation, iq, nullptr, ms);
}

int GroupManagerImpl::Kick(const GID& gid, const UID& member, int ms) {
  if (!gid || member.UserName().empty()) return kBadArgument;
  GroupMember mine(gid, OwnUser());
  GroupMember theirs(gid, member);
  if (tree_.GetMember(mine) != GroupTree::kOk || tree_.GetMember(theirs) != GroupTree::kOk) {
    return kNotFound;
  }
  // Each branch below either sets the namespace or returns, so MakeIq never gets null and QueryOf
  // finds its query. Removing an administrator takes the owner namespace; other removals use the
  // admin one.
  const char* ns = nullptr;
  if (mine.role == GroupRoleOwner) {
    ns = theirs.role == GroupRoleAdmin ? kNsOwner : kNsAdmin;
  } else if (mine.role == GroupRoleAdmin && theirs.role == GroupRoleMember) {
    ns = kNsAdmin;
  } else if (mine.role == GroupRoleAdmin) {
    // An administrator kicks members only (not the owner either).
    LOG4CPLUS_ERROR_FMT(logger_, "本地权限判断，操作者%s(%s)不能踢管理员",
                        mine.uid.UserName().c_str(), RoleText(mine.role).c_str());
    return kNotAllowed;
  } else {
    LOG4CPLUS_ERROR_FMT(logger_, "本地权限判断，操作者%s(%s)不是管理员或拥有者",
                        mine.uid.UserName().c_str(), RoleText(mine.role).c_str());
    return kNotAllowed;
  }
  gloox::Tag* iq = MakeIq("set", client_->getID(), GroupJid(gid), ns);
  auto* item = new gloox::Tag(QueryOf(iq), "item");
  item->addAttribute("affiliation", "none");
  item->addAttribute("jid", member.ToString());
  return SendTracked(kCtxKick, iq, nullptr, ms);
}

// Leaving has the same item form as Kick, with affiliation "none", but names the own user and uses
// the user namespace, so no role is checked. The tree is not touched here.
int GroupManagerImpl::LeaveGroup(const GID& gid, const std::u16string& reason, int ms) {
  if (!gid) return kBadArgument;
  gloox::Tag* iq = MakeIq("set", client_->getID(), GroupJid(gid), kNsUser);
  auto* item = new gloox::Tag(QueryOf(iq), "item");
  item->addAttribute("affiliation", "none");
  item->addAttribute("jid", OwnUser().ToString());
  if (!reason.empty()) new gloox::Tag(item, "reason", WideToUtf8(reason));
  return SendTracked(kCtxLeave, iq, nullptr, ms);
}

}  // namespace im
