/*
 * Keeps the user's discussion groups as a map from id to name and member list, and keeps it in
 * step with the other members and the group service. A local change updates the map, goes to each
 * other member as a notice and is stored at the service. An incoming notice is applied at once if
 * its group is known; otherwise it is held back while the service is asked, and replayed when the
 * answer lists the own user. Voice and whiteboard work on copies of a group, ask this class who is
 * a member, and report back through it to the registered callbacks.
 */
#include "DiscussionGroupImpl.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "imcore/Helpers.h"
#include "imcore/Logging.h"
#include "imcore/Protocol.h"
#include "os/CodePage.h"

namespace p2p {

namespace {

using im::protocol::kNsDiscussGroup;

log4cplus::Logger Logger() { return logging::LoggerConfig::GetLogger("P2P_DG"); }

bool Contains(const std::list<im::UID>& users, const im::UID& user) {
  return std::find(users.begin(), users.end(), user) != users.end();
}

}  // namespace

// handleIqID does the reverse: it takes the group id from the user part of the address that
// answers.
std::string DiscussionGroupImpl::GroupJid(const std::string& id) {
  return id + "@" + im::protocol::ImDomain();
}

// Ids that arrive are looked up in upper case. XMPP folds the case of an address's user part, so
// an id read back from one, such as "ab-1f", would miss the key "AB-1F". Only a to z are changed.
std::string DiscussionGroupImpl::UpperId(std::string id) {
  for (char& c : id) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return id;
}

DiscussionGroupImpl::DiscussionGroupImpl(gloox::ClientBase* client, CallMedia media, Clock clock)
    : client_(client), clock_(std::move(clock)), voice_(client, media), board_(client, media) {
  // The check reads the live member list, so someone invited after a whiteboard was opened is
  // accepted without reopening it.
  auto check = [this](const std::string& id, const im::UID& user) { return IsMember(id, user); };
  voice_.SetMemberCheck(check);
  board_.SetMemberCheck(check);
}

DiscussionGroupImpl::~DiscussionGroupImpl() {
  // Answers to tracked requests may still be outstanding, and they must not reach a destroyed
  // object. This is done outside Stop, which returns early when not running.
  client_->removeIDHandler(this);
  Stop();
}

// Defer and handleIqID both take the time from here, so the ages of held notices are measured on
// one clock, even a supplied one.
std::chrono::steady_clock::time_point DiscussionGroupImpl::Now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

// The bare address carries no resource, so it can be compared with the entries of a member list.
im::UID DiscussionGroupImpl::own_user() const { return im::UID(client_->jid().bare()); }

bool DiscussionGroupImpl::running() {
  std::lock_guard lock(groups_lock_);
  return running_;
}

size_t DiscussionGroupImpl::deferred_count() {
  std::lock_guard lock(groups_lock_);
  size_t count = 0;
  // Counts notices, not groups: two groups holding 3 and 1 give 4.
  for (const auto& [id, notices] : deferred_) count += notices.size();
  return count;
}

// Also called by voice and whiteboard through the check set in the constructor, so it takes the
// lock itself. An unknown group has no members.
bool DiscussionGroupImpl::IsMember(const std::string& id, const im::UID& user) {
  std::lock_guard lock(groups_lock_);
  auto it = groups_.find(id);
  return it != groups_.end() && Contains(it->second.users, user);
}

// The calls are made with the callbacks lock held, so once RemoveCallback returns, no other thread
// is still inside that callback. Several callers hold the groups lock as well; the order is groups
// first, then callbacks. The list must not change during the loop.
template <class Call>
void DiscussionGroupImpl::ForEachCallback(Call call) {
  std::lock_guard lock(callbacks_lock_);
  for (DiscussionGroupCallback* callback : callbacks_) call(callback);
}

// ---- life cycle ---------------------------------------------------------------------

int DiscussionGroupImpl::Run() {
  {
    std::lock_guard lock(groups_lock_);
    if (running_) return 0;
  }
  client_->registerIqHandler(this, kNsDiscussGroup);
  // If voice fails, the board is not started; stopping it below is then a no-op. Everything is
  // undone before 2 is returned, so Run can be tried again.
  if (voice_.Start(this) != 0 || board_.Start(this) != 0) {
    voice_.Stop();
    board_.Stop();
    client_->removeIqHandler(kNsDiscussGroup);
    return 2;
  }
  std::lock_guard lock(groups_lock_);
  running_ = true;
  return 0;
}

int DiscussionGroupImpl::Stop() {
  {
    std::lock_guard lock(groups_lock_);
    if (!running_) return 0;
    // Cleared under the lock so that one caller alone does the shutdown. The lock is released
    // before the media stop, since voice events take it. The groups themselves are kept;
    // ClearGroups empties them.
    running_ = false;
  }
  client_->removeIqHandler(kNsDiscussGroup);
  voice_.Stop();
  board_.Stop();
  return 0;
}

// Media stops while the groups are still in the map, because voice events for an unknown group are
// dropped. Neither the members nor the service are told.
int DiscussionGroupImpl::ClearGroups() {
  voice_.StopVoice();
  board_.CloseAll();
  std::lock_guard lock(groups_lock_);
  groups_.clear();
  deferred_.clear();
  return 0;
}

// ---- callbacks and reading ------------------------------------------------------------

int DiscussionGroupImpl::AddCallback(DiscussionGroupCallback* callback) {
  std::lock_guard lock(callbacks_lock_);
  // Refusing a duplicate means each callback is called once per event.
  if (callback == nullptr ||
      std::find(callbacks_.begin(), callbacks_.end(), callback) != callbacks_.end()) {
    return 6;
  }
  callbacks_.push_back(callback);
  return 0;
}

int DiscussionGroupImpl::RemoveCallback(DiscussionGroupCallback* callback) {
  std::lock_guard lock(callbacks_lock_);
  auto it = std::find(callbacks_.begin(), callbacks_.end(), callback);
  if (it == callbacks_.end()) return 6;
  callbacks_.erase(it);
  return 0;
}

std::list<std::string> DiscussionGroupImpl::GetGroupIds() {
  std::list<std::string> ids;
  std::lock_guard lock(groups_lock_);
  for (const auto& [id, group] : groups_) ids.push_back(id);
  return ids;
}

int DiscussionGroupImpl::GetGroupName(const std::string& id, std::u16string& name) {
  std::lock_guard lock(groups_lock_);
  auto it = groups_.find(id);
  // The caller's name is left unchanged when the group is unknown.
  if (it == groups_.end()) return 2;
  name = it->second.gname;
  return 0;
}

// An unknown group gives an empty list as well, so a caller that must tell the two apart has to
// test the id separately, as SendGroupMessage does.
std::list<im::UID> DiscussionGroupImpl::GetMembers(const std::string& id) {
  std::lock_guard lock(groups_lock_);
  auto it = groups_.find(id);
  return it != groups_.end() ? it->second.users : std::list<im::UID>();
}

// ---- requests -----------------------------------------------------------------------------

void DiscussionGroupImpl::SendNotice(const im::UID& to, const std::string& id,
                                     std::unique_ptr<gloox::Tag> payload) {
  // Callers loop over the whole member list, so the own user is skipped here and not in each of
  // them.
  if (to == own_user() || to.UserName().empty()) return;
  auto* iq = new gloox::Tag("iq");
  iq->addAttribute("type", "set");
  iq->addAttribute("from", client_->jid().full());
  iq->addAttribute("to", to.Jid());
  iq->addAttribute("id", client_->getID());
  auto* query = new gloox::Tag(iq, "query");
  query->setXmlns(kNsDiscussGroup);
  new gloox::Tag(query, "guid", id);
  // Without a payload the notice carries the group id alone. That does nothing at a member that
  // has the group, but makes one that lacks it ask the service.
  if (payload) query->addChild(payload.release());
  client_->send(iq);
}

// Sends the complete list, not a change. True means only that it was sent; a refusal arrives later
// in handleIqID under the store context.
bool DiscussionGroupImpl::StoreGroup(const DGEntity& group) {
  auto iq = std::make_unique<gloox::Tag>("iq");
  iq->addAttribute("type", "set");
  iq->addAttribute("to", GroupJid(group.guid));
  const std::string id = client_->getID();
  iq->addAttribute("id", id);
  auto* query = new gloox::Tag(iq.get(), "query");
  query->setXmlns(kNsDiscussGroup);
  // After the last member has left, the query goes out with no list at all.
  if (!group.users.empty()) {
    auto* list = new gloox::Tag(query, "list");
    list->addAttribute("title", os::Utf16ToUtf8Lossy(group.gname));
    for (const im::UID& user : group.users) {
      auto* item = new gloox::Tag(list, "item");
      item->addAttribute("user", user.ToString());
    }
  }
  // Tracked so that a refusal by the group service is at least logged.
  client_->trackID(this, id, kStoreContext);
  // Sent after trackID, so the answer cannot arrive before its context is known.
  client_->send(iq.release());
  return true;
}

// An empty id is replaced by a new one, which the caller gets back through the parameter. A given
// id is stored as it stands and must be in upper case, or incoming notices will not find it. The
// lock is held to the end so that two calls cannot both claim one id.
int DiscussionGroupImpl::CreateGroup(const std::u16string& name, std::string& id) {
  std::lock_guard lock(groups_lock_);
  if (!id.empty() && groups_.count(id) != 0) return 2;
  if (id.empty()) id = NewGuidString();
  DGEntity group(id, name);
  group.users.push_back(own_user());
  if (!StoreGroup(group)) return 2;
  groups_.insert_or_assign(id, group);
  return 0;
}

int DiscussionGroupImpl::SetGroupName(const std::string& id, const std::u16string& name) {
  DGEntity group("", u"");
  {
    std::lock_guard lock(groups_lock_);
    auto it = groups_.find(id);
    if (it == groups_.end()) return 2;
    it->second.gname = name;
    // The copy lets the notices go out without the lock. The local callbacks are not told of a
    // change made here; OnGroupChanged comes from the other side's notice or from a service
    // answer.
    group = it->second;
  }
  for (const im::UID& member : group.users) {
    SendNotice(member, id, std::make_unique<gloox::Tag>("name", os::Utf16ToUtf8Lossy(name)));
  }
  StoreGroup(group);
  return 0;
}

int DiscussionGroupImpl::InviteUser(const std::string& id, const im::UID& user) {
  DGEntity group("", u"");
  {
    std::lock_guard lock(groups_lock_);
    auto it = groups_.find(id);
    if (it == groups_.end()) return 2;
    if (Contains(it->second.users, user)) return 4;
    // Copied before the new user is added, so the loop below tells just the earlier members.
    // Inviting C into {A, B} as A sends B a "user" notice, stores {A, B, C} and then sends C the
    // id.
    group = it->second;
    it->second.users.push_back(im::UID(user.ToString()));
  }
  for (const im::UID& member : group.users) {
    auto payload = std::make_unique<gloox::Tag>("user");
    payload->addAttribute("jid", user.ToString());
    SendNotice(member, id, std::move(payload));
  }
  group.users.push_back(im::UID(user.ToString()));
  // Must come before the notice to the new member. That member asks the service for the list, and
  // if it is not listed there it does not take up the group.
  StoreGroup(group);
  // Only the group id: the new member's library asks the service for it.
  SendNotice(user, id, nullptr);
  return 0;
}

int DiscussionGroupImpl::SendGroupMessage(const std::string& id, std::u16string text) {
  // The members and the existence test come from two separate lockings; a group removed in between
  // gives 2 and nothing is sent.
  std::list<im::UID> members = GetMembers(id);
  {
    std::lock_guard lock(groups_lock_);
    if (groups_.count(id) == 0) return 2;
  }
  for (const im::UID& member : members) {
    // An empty text sends no "msg" child, so members that hold the group see no message, while one
    // that lacks it is led to fetch it.
    SendNotice(
        member, id,
        text.empty() ? nullptr : std::make_unique<gloox::Tag>("msg", os::Utf16ToUtf8Lossy(text)));
  }
  return 0;
}

// The whiteboard's answer is ignored, since the group may have none open. Voice is stopped only if
// it is running for this very group.
void DiscussionGroupImpl::DropGroupMedia(const DGEntity& group) {
  board_.Close(group.guid);
  if (voice_.current_group() == group.guid) voice_.StopVoice();
}

int DiscussionGroupImpl::LeaveGroup(const std::string& id) {
  DGEntity group("", u"");
  {
    std::lock_guard lock(groups_lock_);
    auto it = groups_.find(id);
    if (it == groups_.end()) return 2;
    group = it->second;
    // Removed first, so that no further notice is applied to the group while the rest of the
    // leaving goes on.
    groups_.erase(it);
  }
  const im::UID own = own_user();
  std::list<im::UID> others;
  for (const im::UID& member : group.users) {
    if (!(member == own)) others.push_back(member);
  }
  for (const im::UID& member : others) {
    // Receivers take the leaver from the sender address of the notice and do not read this text.
    SendNotice(member, id, std::make_unique<gloox::Tag>("leave", client_->jid().full()));
  }
  DropGroupMedia(group);
  // The stored list omits the own user: when A leaves {A, B, C} the service gets {B, C}.
  group.users = others;
  StoreGroup(group);
  return 0;
}

// Only asks; the group appears later, when handleIqID gets the answer under the request context.
int DiscussionGroupImpl::RequestGroup(const std::string& id) {
  if (id.empty()) return 2;
  auto* iq = new gloox::Tag("iq");
  iq->addAttribute("type", "get");
  iq->addAttribute("to", GroupJid(id));
  const std::string request = client_->getID();
  iq->addAttribute("id", request);
  auto* query = new gloox::Tag(iq, "query");
  query->setXmlns(kNsDiscussGroup);
  client_->trackID(this, request, kRequestContext);
  client_->send(iq);
  return 0;
}

int DiscussionGroupImpl::SendInvite(const std::string& id, const im::UID& user) {
  std::list<im::UID> members;
  {
    std::lock_guard lock(groups_lock_);
    auto it = groups_.find(id);
    if (it == groups_.end()) return 2;
    members = it->second.users;
  }
  // A user with an empty name stands for the whole group; a named one must already be a member.
  // Membership is not changed, unlike with InviteUser.
  if (!user.UserName().empty()) {
    if (!Contains(members, user)) return 4;
    members = {user};
  }
  for (const im::UID& member : members) {
    SendNotice(member, id, std::make_unique<gloox::Tag>("invite"));
  }
  return 0;
}

// ---- voice ------------------------------------------------------------------------------

int DiscussionGroupImpl::QueryVoice(const std::string& id) {
  DGEntity group("", u"");
  {
    std::lock_guard lock(groups_lock_);
    auto it = groups_.find(id);
    if (it == groups_.end()) return 2;
    // Voice gets a copy and is called without the groups lock, because its events come back into
    // this class and take that lock. StartVoice and OpenWhiteBoard do the same.
    group = it->second;
  }
  return voice_.QueryVoice(group);
}

int DiscussionGroupImpl::StartVoice(const std::string& id) {
  DGEntity group("", u"");
  {
    std::lock_guard lock(groups_lock_);
    auto it = groups_.find(id);
    if (it == groups_.end()) return 2;
    group = it->second;
  }
  return voice_.StartVoice(group);
}

int DiscussionGroupImpl::StopVoice() { return voice_.StopVoice(); }
int DiscussionGroupImpl::GetVoiceQuality() { return voice_.GetQuality(); }
// The numbers here and those of the voice object part after 3. Setting 4 goes to
// EngineVoiceSetting4, so 5, 6 and 7 here are 4, 5 and 6 there, while 8 and 9 pass their number as
// an argument.
int DiscussionGroupImpl::VoiceSetting1(im::UID member, int value) {
  return voice_.VoiceSetting1(member, value);
}
int DiscussionGroupImpl::VoiceSetting2(im::UID member, int value) {
  return voice_.VoiceSetting2(member, value);
}
int DiscussionGroupImpl::VoiceSetting3(im::UID member, int value) {
  return voice_.VoiceSetting3(member, value);
}
int DiscussionGroupImpl::VoiceSetting4(int value) { return voice_.EngineVoiceSetting4(value); }
int DiscussionGroupImpl::VoiceSetting5(int* result, im::UID member) {
  return voice_.VoiceSetting4(result, member);
}
int DiscussionGroupImpl::VoiceSetting6(im::UID member, float value) {
  return voice_.VoiceSetting5(member, value);
}
int DiscussionGroupImpl::VoiceSetting7(im::UID member, int value) {
  return voice_.VoiceSetting6(member, value);
}
int DiscussionGroupImpl::VoiceSetting8(int value) { return voice_.EngineVoiceSetting(8, value); }
int DiscussionGroupImpl::VoiceSetting9(int value) { return voice_.EngineVoiceSetting(9, value); }

// ---- whiteboard -------------------------------------------------------------------------

int DiscussionGroupImpl::OpenWhiteBoard(const std::string& id) {
  DGEntity group("", u"");
  {
    std::lock_guard lock(groups_lock_);
    auto it = groups_.find(id);
    if (it == groups_.end()) return 2;
    group = it->second;
  }
  // The board's 9 becomes 2, so 2 covers an unknown group as well as a whiteboard that is already
  // open.
  return board_.Open(group) == 0 ? 0 : 2;
}

int DiscussionGroupImpl::CloseWhiteBoard(const std::string& id) {
  {
    std::lock_guard lock(groups_lock_);
    if (groups_.count(id) == 0) return 2;
  }
  return board_.Close(id) == 0 ? 0 : 2;
}

int DiscussionGroupImpl::WhiteBoardToAll(const std::string& id, const char* data, int length) {
  // After the membership test the result is the board's: the length if at least one member took
  // the record, otherwise 0.
  if (!IsMember(id, own_user())) return 2;
  return board_.SendToAll(id, data, length);
}

int DiscussionGroupImpl::WhiteBoardTo(const std::string& id, const im::UID* member,
                                      const char* data, int length) {
  if (!IsMember(id, own_user())) return 2;
  // A null member, or one without a session, means the nearest member is tried; 7 means that no
  // session was found for the record.
  return board_.SendTo(id, member, data, length) ? 0 : 7;
}

int DiscussionGroupImpl::WhiteBoardToNearest(const std::string& id, const char* data, int length) {
  if (!IsMember(id, own_user())) return 2;
  return board_.SendToNearest(id, data, length) ? 0 : 7;
}

int DiscussionGroupImpl::WhiteBoardToMember(const std::string& id, im::UID member, const char* data,
                                            int length) {
  if (!IsMember(id, own_user())) return 2;
  // There is no fallback to the nearest member here; a member without a session gives 0.
  return board_.SendToMember(id, member, data, length);
}

// ---- what arrives ---------------------------------------------------------------------

bool DiscussionGroupImpl::RouteMediaRequest(const im::UID& from, const std::string& id,
                                            const std::string& profile, gloox::Tag* si) {
  // Membership is not tested at this point; both objects were given IsMember for that in the
  // constructor. False leaves a request with another profile to the caller.
  if (profile == im::protocol::kProfileDGVoiceSession) return voice_.HandleRequest(si, from, id);
  if (profile == im::protocol::kProfileDGWhiteBoard) return board_.HandleRequest(si, from, id);
  return false;
}

// The caller must hold the groups lock, and the callbacks run under it. A sender that is not in
// the member list has the whole notice ignored. Children are applied in order, and unknown ones,
// such as the "guid" itself, are passed over.
void DiscussionGroupImpl::ApplyNotice(const std::string& id, const im::UID& from,
                                      const gloox::Tag* query) {
  auto it = groups_.find(id);
  if (it == groups_.end() || !Contains(it->second.users, from)) return;
  DGEntity& group = it->second;
  for (const gloox::Tag* child : query->children()) {
    const std::string& name = child->name();
    if (name == "name") {
      const std::u16string text = os::Utf8ToUtf16Lossy(child->cdata());
      // A repeated name causes no event, so a notice that arrives after the service's answer
      // already brought the name stays silent.
      if (text == group.gname) continue;
      group.gname = text;
      ForEachCallback([&](DiscussionGroupCallback* callback) { callback->OnGroupChanged(id); });
    } else if (name == "user") {
      const im::UID user(im::UID(child->findAttribute("jid")).ToString());
      if (user.UserName().empty() || Contains(group.users, user)) continue;
      group.users.push_back(user);
      ForEachCallback([&](DiscussionGroupCallback* callback) { callback->OnUserAdded(id, user); });
    } else if (name == "leave") {
      // Just the sender can be removed, never a third member. The test is needed because a second
      // "leave" in the same notice finds no entry, and erasing the end iterator is undefined.
      auto member = std::find(group.users.begin(), group.users.end(), from);
      if (member != group.users.end()) group.users.erase(member);
      ForEachCallback([&](DiscussionGroupCallback* callback) { callback->OnUserLeft(id, from); });
    } else if (name == "msg") {
      const std::u16string text = os::Utf8ToUtf16Lossy(child->cdata());
      ForEachCallback(
          [&](DiscussionGroupCallback* callback) { callback->OnMessage(id, from, text); });
    } else if (name == "invite") {
      ForEachCallback([&](DiscussionGroupCallback* callback) { callback->OnInvited(id, from); });
    }
  }
}

// Holds a notice for an unknown group, with the groups lock held by the caller. True means it is
// the first one waiting, so the service has to be asked; later ones share that request.
bool DiscussionGroupImpl::Defer(const std::string& id, const im::UID& from,
                                const gloox::Tag* stanza) {
  const auto now = Now();
  // Notices older than the waiting time are dropped, whichever group.
  for (auto it = deferred_.begin(); it != deferred_.end();) {
    auto& notices = it->second;
    while (!notices.empty() && now - notices.front().at >= kDeferredAge) notices.pop_front();
    // Erasing an emptied entry makes the group's next notice count as the first again. If it
    // stayed, a request that was never answered would not be repeated.
    it = notices.empty() ? deferred_.erase(it) : std::next(it);
  }
  auto it = deferred_.find(id);
  const bool first = it == deferred_.end();
  // A further group beyond the limit is refused and not asked for, while groups already waiting
  // can still add notices.
  if (first && deferred_.size() >= kMaxDeferredGroups) return false;
  std::deque<Deferred>& notices = deferred_[id];
  // A full queue gives up its oldest notice, which is at the front because new ones are added at
  // the back.
  if (notices.size() >= kMaxDeferredPerGroup) notices.pop_front();
  // Cloned because the copy has to outlive this handler; the stanza stays with its owner.
  notices.push_back(Deferred{now, from, std::unique_ptr<gloox::Tag>(stanza->clone())});
  return first;
}

// False means the stanza is not a usable group notice. True is returned for any well-formed one,
// even if its sender is no member or Defer turned it away.
bool DiscussionGroupImpl::handleIq(gloox::Tag* stanza) {
  if (stanza == nullptr) return false;
  const im::UID from(im::UID(stanza->findAttribute("from")).ToString());
  gloox::Tag* query = stanza->findChild("query", "xmlns", kNsDiscussGroup);
  if (query == nullptr) return false;
  gloox::Tag* guid = query->findChild("guid");
  if (guid == nullptr || guid->cdata().empty()) return false;
  const std::string id = UpperId(guid->cdata());
  if (stanza->findAttribute("type") != "set") return false;
  bool request = false;
  {
    std::lock_guard lock(groups_lock_);
    if (groups_.count(id) != 0) {
      ApplyNotice(id, from, query);
      return true;
    }
    request = Defer(id, from, query);
  }
  // Sent after the lock is released; the flag carries the decision out of the block.
  if (request) RequestGroup(id);
  return true;
}

bool DiscussionGroupImpl::handleIqID(gloox::Tag* stanza, int context) {
  if (stanza == nullptr) return false;
  const std::string type = stanza->findAttribute("type");
  // A store needs no follow-up, so its answer ends here whether it succeeded or not.
  if (context == kStoreContext) {
    if (type == "error") {
      LOG4CPLUS_WARN(Logger(), "保存讨论组失败[" << stanza->findAttribute("from") << "]");
    }
    return true;
  }
  const std::string id = UpperId(im::UID(stanza->findAttribute("from")).UserName());
  gloox::Tag* query = stanza->findChild("query", "xmlns", kNsDiscussGroup);
  gloox::Tag* list = query != nullptr ? query->findChild("list") : nullptr;
  std::deque<Deferred> waiting;
  if (type != "result" || list == nullptr) {
    std::lock_guard lock(groups_lock_);
    // No list can come from this answer, so the held notices are dropped and the next one for the
    // group starts a new request.
    deferred_.erase(id);
    return type == "result" ? false : true;
  }
  const im::UID own = own_user();
  std::optional<DGEntity> dropped;
  {
    std::lock_guard lock(groups_lock_);
    auto held = groups_.find(id);
    const bool is_new = held == groups_.end();
    // Works on a copy that is written back only if the own user is listed. The service's list is
    // merged in: held {A, B} and a list of {A, C} give {A, B, C}, so a member missing from the
    // list is not removed.
    DGEntity group =
        is_new ? DGEntity(id, os::Utf8ToUtf16Lossy(list->findAttribute("title"))) : held->second;
    if (!is_new) group.gname = os::Utf8ToUtf16Lossy(list->findAttribute("title"));
    bool listed = false;
    for (const gloox::Tag* item : list->findChildren("item")) {
      const im::UID user(im::UID(item->findAttribute("user")).ToString());
      if (user.UserName().empty()) continue;
      if (!Contains(group.users, user)) group.users.push_back(user);
      // Looks at the service's list, not at the merged one, where the own user would still stand
      // from before.
      if (user == own) listed = true;
    }
    auto pending = deferred_.find(id);
    if (pending != deferred_.end()) {
      // Taken out whatever the outcome; if the own user is not listed, these notices vanish with
      // the local queue.
      waiting.swap(pending->second);
      deferred_.erase(pending);
    }
    if (listed) {
      // Stored before the callbacks, so they can read the group, and before the replay, because
      // ApplyNotice looks it up in the map. A new group raises OnGroupAdded first and then
      // OnGroupChanged.
      groups_.insert_or_assign(id, group);
      if (is_new) {
        ForEachCallback([&](DiscussionGroupCallback* callback) { callback->OnGroupAdded(id); });
      }
      ForEachCallback([&](DiscussionGroupCallback* callback) { callback->OnGroupChanged(id); });
      const auto now = Now();
      for (const Deferred& notice : waiting) {
        // Ages are tested again because Defer clears old notices only when another one is
        // deferred. A notice of exactly the limit is dropped in both places.
        if (now - notice.at < kDeferredAge) ApplyNotice(id, notice.from, notice.stanza.get());
      }
    } else if (!is_new) {
      // The service no longer lists the own user, so the group is given up. The copy is needed
      // because its media is closed after the entry is erased and the lock released.
      dropped = held->second;
      groups_.erase(held);
    }
  }
  if (dropped) DropGroupMedia(*dropped);
  return true;
}

// The user stays in the member lists; going offline ends only voice and whiteboard.
void DiscussionGroupImpl::OnUserOffline(const im::UID& user) {
  voice_.OnUserLogout(user);
  {
    std::lock_guard lock(groups_lock_);
    for (const auto& [id, group] : groups_) {
      // OnVoiceLeft takes the groups lock again on this thread, so that lock has to be recursive.
      // The event is raised for each group that has the user, whether or not they were in its
      // voice.
      if (Contains(group.users, user)) OnVoiceLeft(user, id);
    }
  }
  board_.RemoveUser(user);
}

// ---- voice and whiteboard events ------------------------------------------------------------

void DiscussionGroupImpl::OnVoiceQueried(std::list<im::UID> members, const std::string& groupId) {
  std::lock_guard lock(groups_lock_);
  // Voice can report on a group that was left or cleared meanwhile; such events are dropped here
  // and in the two methods below.
  if (groups_.count(groupId) == 0) return;
  ForEachCallback(
      [&](DiscussionGroupCallback* callback) { callback->OnVoiceQueried(groupId, members); });
}

void DiscussionGroupImpl::OnVoiceJoined(im::UID member, const std::string& groupId) {
  std::lock_guard lock(groups_lock_);
  if (groups_.count(groupId) == 0) return;
  ForEachCallback(
      [&](DiscussionGroupCallback* callback) { callback->OnVoiceJoined(groupId, member); });
}

void DiscussionGroupImpl::OnVoiceLeft(im::UID member, const std::string& groupId) {
  std::lock_guard lock(groups_lock_);
  if (groups_.count(groupId) == 0) return;
  ForEachCallback(
      [&](DiscussionGroupCallback* callback) { callback->OnVoiceLeft(groupId, member); });
}

void DiscussionGroupImpl::OnWhiteBoardData(const DGEntity& group, im::UID from, const char* data,
                                           int length) {
  // Takes the callbacks lock but not the groups lock, and does not test whether the group is still
  // held. This runs inside a session's data signal, so a slow callback holds up that thread.
  ForEachCallback([&](DiscussionGroupCallback* callback) {
    callback->OnWhiteBoardData(group.guid, from, data, length);
  });
}

void DiscussionGroupImpl::OnWhiteBoardMember(const std::string& groupGuid, const im::UID& member,
                                             bool connected, int connectedCount) {
  // The count is the number of writable sessions on that group's board when the event was raised,
  // not the size of the group.
  ForEachCallback([&](DiscussionGroupCallback* callback) {
    callback->OnWhiteBoardMember(groupGuid, member, connected, connectedCount);
  });
}

}  // namespace p2p
