// Arranged meetings: lists, details, creation, change, deletion, members,
// the readers of their answers and the component's reactions to changes of
// the local meeting list.
#include <gloox/jid.h>
#include <log4cplus/loggingmacros.h>

#include "MeetingComponent.h"
#include "xmpp/IMClient.h"

namespace meeting {

using proto::MakeIq;
using proto::MidOfJid;
using proto::QueryOf;

namespace {

bool Valid(const MID& mid) { return mid.GetID() > 0; }

// A gloox tag constructed with a parent is attached to it and deleted with it, so the returned
// pointer is borrowed and must not be deleted. The same holds for the child tags created with a
// bare `new` below.
gloox::Tag* AddDataForm(gloox::Tag* query) {
  auto* x = new gloox::Tag(query, "x");
  x->setXmlns(proto::kNsData);
  return x;
}

}  // namespace

int MeetingComponent::AddListHandler(MeetingListHandler* handler) {
  return list_.AddListener(handler);
}

int MeetingComponent::RemoveListHandler(MeetingListHandler* handler) {
  return list_.RemoveListener(handler);
}

// Builds query/x/time with begintime and endtime below it. `meetings` goes along as the untyped
// reply pointer, which OnGetMeetingList casts back to std::list<MID>*, so requests sent as
// MOGetMeetingList must pass that type or null.
int MeetingComponent::QueryMeetingListByTime(std::list<MID>* meetings, int64_t begin, int64_t end,
                                             int ms) {
  if (!loggedIn_) return MeetingResultNoConnection;
  const std::string id = NewId();
  gloox::Tag* iq = MakeIq("get", id, domain_, proto::kNsItems);
  auto* time = new gloox::Tag(AddDataForm(QueryOf(iq)), "time");
  new gloox::Tag(time, "begintime", Int64ToText(begin));
  new gloox::Tag(time, "endtime", Int64ToText(end));
  return SendRequest(MOGetMeetingList, iq, id, true, meetings, ms);
}

// Common sender of the paged list requests. Pages count from 1, so index 0 is refused. For
// example, status -1, index 2 and size 20 give a form with a page element holding 2 and 20 and no
// status element.
int MeetingComponent::SendListPage(MeetingOperation op, std::list<MID>* meetings, int status,
                                   int index, int size, int ms) {
  if (!loggedIn_) return MeetingResultNoConnection;
  if (index < 1 || size < 1) return MeetingResultInvalidArgument;
  const std::string id = NewId();
  gloox::Tag* iq = MakeIq("get", id, domain_, proto::kNsItems);
  gloox::Tag* form = AddDataForm(QueryOf(iq));
  // -1 stands for no status filter, so the element is left out.
  if (status != -1) new gloox::Tag(form, "status", MeetingStatusToString(status));
  auto* page = new gloox::Tag(form, "page");
  new gloox::Tag(page, "index", std::to_string(index));
  new gloox::Tag(page, "size", std::to_string(size));
  return SendRequest(op, iq, id, ms != 0, meetings, ms);
}

int MeetingComponent::QueryMeetingListByStatus(std::list<MID>* meetings, int status, int index,
                                               int size, int ms) {
  return SendListPage(MOGetMeetingList, meetings, status, index, size, ms);
}

int MeetingComponent::QueryMeetingList(std::list<MID>* meetings, int index, int size, int ms) {
  return SendListPage(MOGetMeetingList, meetings, -1, index, size, ms);
}

int MeetingComponent::RefreshMeetingList(int size, int index) {
  // The parameters arrive as size, index and are swapped here to the index, size order of
  // SendListPage. There is no result list to fill: OnRefreshMeetingList puts the entries into
  // list_.
  return SendListPage(MORefreshMeetingList, nullptr, -1, index, size, 0);
}

int MeetingComponent::GetMembers(const MID& mid, std::list<MemberInfo>& members) {
  // Answers from the local list alone, so it needs no login, and it appends to `members`.
  return list_.GetMembers(mid, members);
}

// The request goes to the meeting's own JID, not to domain_. That is why the readers can take the
// meeting id from the answer's "from" attribute.
int MeetingComponent::SendMemberListRequest(MeetingOperation op, const MID& mid,
                                            std::list<MemberInfo>* out, int ms) {
  if (!loggedIn_) return MeetingResultNoConnection;
  if (!Valid(mid)) return MeetingResultInvalidArgument;
  const std::string id = NewId();
  return SendRequest(op, MakeIq("get", id, MakeMeetingJID("", mid), proto::kNsItems), id, true, out,
                     ms);
}

int MeetingComponent::QueryMemberList(const MID& mid, std::list<MemberInfo>* members, int, int ms) {
  return SendMemberListRequest(MOGetMemberList, mid, members, ms);
}

// Sends nothing and succeeds in neither state; the login state only selects the error code.
int MeetingComponent::Reserved9() {
  return loggedIn_ ? MeetingResultInvalidArgument : MeetingResultNoConnection;
}

int MeetingComponent::RefreshMemberList(const MID& mid, bool local) {
  if (!loggedIn_) return MeetingResultNoConnection;
  if (!Valid(mid)) return MeetingResultInvalidArgument;
  // The local variant sends nothing and announces the stored members again. It returns 0 even when
  // the list does not know the meeting, since NotifyAllMembers reports no result. The login check
  // above applies to it as well.
  if (local) {
    list_.NotifyAllMembers(mid);
    return 0;
  }
  return SendMemberListRequest(MORefreshMemberList, mid, nullptr, 0);
}

// Passes no reply pointer; OnRefreshMeeting writes the answer into list_, and interested code
// learns of it through the listeners.
int MeetingComponent::RefreshMeeting(const MID& mid) {
  if (!loggedIn_) return MeetingResultNoConnection;
  if (!Valid(mid)) return MeetingResultInvalidArgument;
  const std::string id = NewId();
  return SendRequest(MORefreshMeeting, MakeIq("get", id, MakeMeetingJID("", mid), proto::kNsInfo),
                     id, false, nullptr, 0);
}

int MeetingComponent::RefreshMember(const MID& mid, const std::string& member) {
  if (!loggedIn_) return MeetingResultNoConnection;
  if (!Valid(mid) || member.empty()) return MeetingResultInvalidArgument;
  const std::string id = NewId();
  return SendRequest(MORefreshMember, MakeIq("get", id, MakeMeetingJID("", mid), proto::kNsInfo),
                     id, false, nullptr, 0);
}

int MeetingComponent::QueryMeeting(const MID& mid, MeetingInfo* info, int ms) {
  if (!loggedIn_) return MeetingResultNoConnection;
  if (!Valid(mid)) return MeetingResultInvalidArgument;
  const std::string id = NewId();
  // Without `info` there is nothing to hand back, so the flag is false and OnGetMeeting only
  // updates list_.
  return SendRequest(MOGetMeeting, MakeIq("get", id, MakeMeetingJID("", mid), proto::kNsInfo), id,
                     info != nullptr, info, ms);
}

// `info` is input and output: its fields fill the form, and OnCreateMeeting writes the new id, the
// owner and the status back into it. A null `members` leaves the members field out, while an empty
// list sends the field without items.
int MeetingComponent::SendCreate(MeetingInfo& info, const std::list<MemberInfo>* members, int ms) {
  if (!loggedIn_) return MeetingResultNoConnection;
  if (!proto::ValidMeetingInfo(info)) return MeetingResultInvalidArgument;
  const std::string id = NewId();
  // Addressed to the domain because the meeting has no id, and so no JID, until the answer
  // arrives.
  gloox::Tag* iq = MakeIq("set", id, domain_, ns_.owner);
  gloox::Tag* form = proto::AddMeetingForm(QueryOf(iq), info);
  if (members != nullptr) {
    auto* field = new gloox::Tag(form, "field");
    field->addAttribute("var", "members");
    for (const MemberInfo& member : *members) {
      // An entry without a user name is skipped and the rest are still sent; AddMembers, in
      // contrast, refuses the whole call.
      if (member.member.UserName().empty()) continue;
      auto* item = new gloox::Tag(field, "item");
      item->addAttribute("uid", member.member.UserName());
      item->addAttribute("role", MemberRoleToString(member.role));
    }
  }
  return SendRequest(MOCreateMeeting, iq, id, true, &info, ms);
}

int MeetingComponent::CreateMeetingWithMembers(MeetingInfo& info,
                                               const std::list<MemberInfo>& members, int ms) {
  return SendCreate(info, &members, ms);
}

int MeetingComponent::CreateMeeting(MeetingInfo& info, int ms) {
  return SendCreate(info, nullptr, ms);
}

int MeetingComponent::DestroyMeeting(const MID& mid, const std::u16string& reason, int) {
  if (!loggedIn_) return MeetingResultNoConnection;
  if (!Valid(mid)) return MeetingResultInvalidArgument;
  MeetingInfo info(mid);
  // The decision rests on the local record. A meeting that list_ does not hold, or that is running
  // or cancelled there, gives -1 and no request is sent.
  if (list_.GetMeeting(info) != 0 || info.status == MeetingStatusRunning ||
      info.status == MeetingStatusCancel) {
    return -1;
  }
  const std::string id = NewId();
  gloox::Tag* iq = MakeIq("set", id, MakeMeetingJID("", mid), ns_.owner);
  auto* destroy = new gloox::Tag(QueryOf(iq), "destroy");
  destroy->addAttribute("mid", mid.ToString());
  if (!reason.empty()) new gloox::Tag(destroy, "reason", WideToUtf8(reason));
  SendRequest(MODeleteMeeting, iq, id, false, nullptr, 0);
  // 0 tells that the checks passed, not that the meeting is gone. The local record is not changed
  // here.
  return 0;
}

int MeetingComponent::ModifyMeeting(const MeetingInfo& info, int ms) {
  if (!loggedIn_) return MeetingResultNoConnection;
  // The id needs its own check: SendCreate applies ValidMeetingInfo to records that have no id
  // yet.
  if (!Valid(info.mid) || !proto::ValidMeetingInfo(info)) return MeetingResultInvalidArgument;
  const std::string id = NewId();
  gloox::Tag* iq = MakeIq("set", id, MakeMeetingJID("", info.mid), ns_.owner);
  proto::AddMeetingForm(QueryOf(iq), info);
  return SendRequest(MOUpdateMeeting, iq, id, true, nullptr, ms);
}

int MeetingComponent::QuitMeeting(const MID& mid, int ms) {
  if (!loggedIn_) return MeetingResultNoConnection;
  if (!Valid(mid)) return MeetingResultInvalidArgument;
  const std::string id = NewId();
  // The namespace follows the role in which the caller acts: owner for creating, changing and
  // destroying a meeting, admin for adding and removing members, user for leaving.
  gloox::Tag* iq = MakeIq("set", id, MakeMeetingJID("", mid), ns_.user);
  new gloox::Tag(QueryOf(iq), "quit");
  return SendRequest(MOQuitMeeting, iq, id, true, nullptr, ms);
}

int MeetingComponent::AddMembers(const MID& mid, std::list<MemberInfo> members,
                                 MeetingAnswer* answer, int ms) {
  if (!loggedIn_) return MeetingResultNoConnection;
  if (!Valid(mid)) return MeetingResultInvalidArgument;
  // All names are checked before the stanza is built, so a refusal sends nothing for the valid
  // entries either and leaves no allocated tag behind.
  for (const MemberInfo& member : members) {
    if (member.member.UserName().empty()) return -1;
  }
  const std::string id = NewId();
  gloox::Tag* iq = MakeIq("set", id, MakeMeetingJID("", mid), ns_.admin);
  auto* list = new gloox::Tag(QueryOf(iq), "members");
  for (const MemberInfo& member : members) {
    auto* item = new gloox::Tag(list, "item");
    item->addAttribute("uid", member.member.UserName());
    item->addAttribute("permission", PermissionToString(member.permission));
    item->addAttribute("role", MemberRoleToString(member.role));
  }
  return SendRequest(MOAddMember, iq, id, true, answer, ms);
}

// `members` is a copy owned by this call, and its address goes into the reply slot as input for
// the answer reader. The pointer is valid only until this method returns, so the request must not
// outlive the call.
int MeetingComponent::RemoveMembers(const MID& mid, std::list<MemberInfo> members, int ms) {
  if (!loggedIn_) return MeetingResultNoConnection;
  if (!Valid(mid)) return MeetingResultInvalidArgument;
  const std::string id = NewId();
  gloox::Tag* iq = MakeIq("set", id, MakeMeetingJID("", mid), ns_.admin);
  auto* list = new gloox::Tag(QueryOf(iq), "members");
  for (const MemberInfo& member : members) {
    auto* item = new gloox::Tag(list, "item");
    item->addAttribute("uid", member.member.UserName());
    // The item list has the same shape as in AddMembers; the permission "none" is what makes it a
    // removal.
    item->addAttribute("permission", "none");
  }
  // The answer deletes the named members from the local list.
  return SendRequest(MODelMember, iq, id, true, &members, ms);
}

int MeetingComponent::GetMemberCount(const MID& mid, int* count, bool local) {
  if (!Valid(mid) || count == nullptr) return MeetingResultInvalidArgument;
  // Only the local count is available; asking for a remote one gives -1. On failure `*count` keeps
  // its value.
  if (!local) return -1;
  return list_.GetMemberCount(mid, *count);
}

// ---------------------------------------------------------------------------
// Reactions to the local meeting list (on the thread that changed it, under
// the list's lock). A change made by an answer that a caller awaits asks the
// service once that caller has its result: its next request is not left
// behind this one.

void MeetingComponent::OnMeetingChanged(const MID& mid) {
  // The id is captured by value, as the follow-up may run after this callback has returned and the
  // reference has ended.
  SendFollowUp([this, mid] { RefreshMeeting(mid); });
}

void MeetingComponent::OnMeetingUpdated(const MeetingInfo& info) {
  // Passing false makes this a request to the service instead of a replay of stored members. The
  // answer changes members only, and UpdateMember adds a missing record without announcing it, so
  // storing the answer does not announce the meeting again.
  SendFollowUp([this, mid = info.mid] { RefreshMemberList(mid, false); });
}

void MeetingComponent::OnMemberChanged(const MemberInfo& member) {
  // Copies just the id and the name, the two values the follow-up needs, instead of holding a
  // reference to the announced entry.
  SendFollowUp([this, mid = member.mid, name = member.member.UserName()] {
    RefreshMember(mid, name);
  });
}

// ---------------------------------------------------------------------------
// Answer readers ("ClientBase::ParseThread")

void MeetingComponent::OnGetMeetingList(gloox::Tag* stanza) {
  // Held until after Complete, because `request` and the caller's list behind its reply pointer
  // are used all the way there.
  std::lock_guard<std::recursive_mutex> lock(pendingMutex_);
  PendingRequest* request = FindPending(stanza);
  // An answer that matches no pending request is dropped.
  if (request == nullptr) return;
  const gloox::ConstTagList items = stanza->findTagList("/iq/query/item");
  if (items.empty()) LOG4CPLUS_DEBUG(logger_, "GetMeetingList请求结果：会议列表为空");
  // A null reply pointer only skips the copying; the request is still completed.
  if (auto* out = static_cast<std::list<MID>*>(request->reply)) {
    for (const gloox::Tag* item : items) {
      const MID mid(static_cast<int64_t>(TextToInt64(item->findAttribute("mid"))));
      // Items without a usable id are left out: a mid of "42" is added, a mid of "0" is not. An
      // answer with no items at all still completes with 0 and an empty result.
      if (mid.GetID() > 0) out->push_back(mid);
    }
  }
  Complete(stanza, 0);
}

void MeetingComponent::OnGetMemberList(gloox::Tag* stanza) {
  // pendingMutex_ is taken before the locks inside list_. OnCreateMeeting and OnGetMeeting use the
  // same order, and new code that needs both has to keep it.
  std::lock_guard<std::recursive_mutex> lock(pendingMutex_);
  PendingRequest* request = FindPending(stanza);
  if (request == nullptr) return;
  auto* out = static_cast<std::list<MemberInfo>*>(request->reply);
  // Without a result list the answer is not evaluated at all, so list_ stays unchanged too.
  if (out == nullptr) {
    Complete(stanza, -1);
    return;
  }
  const MID mid = MidOfJid(stanza->findAttribute("from"));
  for (const gloox::Tag* item : stanza->findTagList("/iq/query/item")) {
    MemberInfo member(mid, im::UID(item->findAttribute("uid")));
    // The item supplies only the uid and the permission. Loading the stored entry first keeps its
    // other fields, such as the role, since UpdateMember replaces the entry as a whole. For a
    // member not yet known the call fails and the fresh entry is used.
    list_.GetMember(member);
    member.permission = PermissionFromString(item->findAttribute("permission"));
    // Stored without an announcement; the caller receives the members through `out`.
    list_.UpdateMember(member, false);
    out->push_back(member);
  }
  Complete(stanza, 0);
}

// Works without a pending request: entries go straight into list_, and nobody is handed a result.
void MeetingComponent::OnRefreshMeetingList(gloox::Tag* stanza) {
  const gloox::ConstTagList items = stanza->findTagList("/iq/query/item");
  if (items.empty()) LOG4CPLUS_DEBUG(logger_, "会议列表为空.");
  for (const gloox::Tag* item : items) {
    const std::string jid = item->findAttribute("jid");
    if (jid.empty()) continue;
    MeetingInfo info(MidOfJid(jid));
    // The item yields nothing but the id. A known meeting is loaded and stored again unchanged,
    // which serves to announce it; an unknown one, say 42, gets a bare record with that id. If the
    // JID gives no valid id, UpdateMeeting refuses the record.
    list_.GetMeeting(info);
    list_.UpdateMeeting(info);
  }
}

void MeetingComponent::OnRefreshMemberList(gloox::Tag* stanza) {
  const gloox::ConstTagList items = stanza->findTagList("/iq/query/item");
  if (items.empty()) LOG4CPLUS_DEBUG(logger_, "会议列表为空");
  const MID mid = MidOfJid(stanza->findAttribute("from"));
  for (const gloox::Tag* item : items) {
    // One malformed item ends the processing. Items before it have already been stored and
    // announced; those after it are ignored.
    if (!item->hasAttribute("uid") || !item->hasAttribute("permission")) {
      LOG4CPLUS_ERROR(logger_, "[刷新会议成员列表] 错误的数据包格式！");
      return;
    }
    MemberInfo member(mid, im::UID(item->findAttribute("uid")));
    list_.GetMember(member);
    member.permission = PermissionFromString(item->findAttribute("permission"));
    // Announces each member separately, unlike OnGetMemberList, because listeners are the only
    // receivers of a refresh.
    list_.UpdateMember(member, true);
  }
}

void MeetingComponent::OnRefreshMeeting(gloox::Tag* stanza) {
  const gloox::ConstTagList fields = stanza->findTagList("/iq/query/x/field");
  // Checked before list_ is touched, so an answer without fields changes and announces nothing.
  if (fields.empty()) {
    LOG4CPLUS_ERROR(logger_, "无法解析详细信息，因为没有/iq/query/x/field节列表.");
    return;
  }
  MeetingInfo info(MidOfJid(stanza->findAttribute("from")));
  // Starts from the stored record, so that whatever the form does not set keeps its value when
  // UpdateMeeting replaces the record. The failure for an unknown meeting is ignored and the bare
  // record is filled instead.
  list_.GetMeeting(info);
  proto::ParseMeetingForm(fields, info);
  list_.UpdateMeeting(info);
}

void MeetingComponent::OnRefreshMember(gloox::Tag* stanza) {
  // findTag returns the first match, so one member is read per answer, from the attributes of that
  // field.
  const gloox::Tag* field = stanza->findTag("/iq/query/x/field");
  if (field == nullptr) return;
  MemberInfo member(MidOfJid(stanza->findAttribute("from")),
                    im::UID(field->findAttribute("username")));
  // Loads the stored fields first, because only the permission is taken from the answer.
  list_.GetMember(member);
  member.permission = PermissionFromString(field->findAttribute("permission"));
  list_.UpdateMember(member, true);
}

void MeetingComponent::OnCreateMeeting(gloox::Tag* stanza) {
  LOG4CPLUS_DEBUG(logger_, "创建会议数据包返回");
  std::lock_guard<std::recursive_mutex> lock(pendingMutex_);
  PendingRequest* request = FindPending(stanza);
  if (request == nullptr) return;
  auto* info = static_cast<MeetingInfo*>(request->reply);
  const gloox::Tag* x = stanza->findTag("/iq/query/x");
  const gloox::Tag* mid = x != nullptr ? x->findChild("mid") : nullptr;
  // A missing mid element counts as id 0, which the check below treats as a failed creation; with
  // 42 as its text the new meeting gets id 42.
  const int64_t id = mid != nullptr ? TextToInt64(mid->cdata()) : 0;
  if (info == nullptr || x == nullptr || x->xmlns().empty() || id == 0) {
    Complete(stanza, -1);
    return;
  }
  // The answer is read only for the id. The other fields are those the caller sent, still present
  // in its own MeetingInfo, with owner and status set here.
  info->mid = MID(id);
  info->owner = OwnUser();
  info->status = MeetingStatusReady;
  // Must come before Complete: `info` belongs to the waiting caller, which may go on and release
  // it once the request is completed. It also means the caller finds the new meeting in list_ when
  // it resumes.
  list_.UpdateMeeting(*info);
  Complete(stanza, 0);
}

void MeetingComponent::OnGetMeeting(gloox::Tag* stanza) {
  std::lock_guard<std::recursive_mutex> lock(pendingMutex_);
  PendingRequest* request = FindPending(stanza);
  if (request == nullptr) return;
  const gloox::ConstTagList fields = stanza->findTagList("/iq/query/x/field");
  if (fields.empty()) {
    LOG4CPLUS_WARN(logger_, "获取会议信息：错误的数据包格式，没有 /iq/query/x/field。");
    // A malformed answer ends the wait at once instead of at the time-out.
    Complete(stanza, -1);
    return;
  }
  // Built from the id and the form alone; unlike in OnRefreshMeeting, the stored record is not
  // loaded first.
  MeetingInfo info(MidOfJid(stanza->findAttribute("from")));
  proto::ParseMeetingForm(fields, info);
  list_.UpdateMeeting(info);
  // Null when QueryMeeting was called without `info`; the answer has then served to update list_.
  if (auto* out = static_cast<MeetingInfo*>(request->reply)) *out = info;
  Complete(stanza, 0);
}

}  // namespace meeting
