/*
 * Runs the voice of one discussion group as a set of direct links, one per member. Each end
 * contributes a 16-bit id, and the product of the two is the session number both ends open:
 * StartVoice inquires with the own id, OnInquire answers with the other one, and OnAnswer stores
 * and connects the transport. The group and query state, the links, and the callback with its
 * hooks have a lock each. OnAnswer takes the state lock while holding links_lock_, so never take
 * links_lock_ with the state lock held. Start must come before StartVoice, as it supplies the
 * engine and the session manager.
 */
#include "DGVoice.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "imcore/Logging.h"
#include "imcore/Protocol.h"
#include "network/session/SessionEntry.h"

namespace p2p {

namespace {

// Written into the items this end sends and looked up in those it receives, so both ends must use
// the same word.
constexpr char kVoiceType[] = "voice";

// The engine's answer to a setting as the interface gives it.
int Setting(int result) { return result != 0 ? 7 : 0; }

log4cplus::Logger VoiceLogger() { return logging::LoggerConfig::GetLogger("P2P_DG_Voice"); }

}  // namespace

// ---- DGSessionTransport -------------------------------------------------------------

DGSessionTransport::DGSessionTransport(DGVoice* owner, const im::UID& peer, int channel,
                                       network::session::IP2PVoiceSession* session)
    : PeerMediaTransport(owner, peer, channel, session, false, "P2P_DG_Transport") {}

// A missing engine and a refusing one give the same 7: an engine result of -1 becomes 7, and 0
// stays 0.
int DGSessionTransport::VoiceSetting1(int value) {
  return engine() == nullptr ? 7 : Setting(engine()->VoiceSetting1(channel(), value));
}
int DGSessionTransport::VoiceSetting2(int value) {
  return engine() == nullptr ? 7 : Setting(engine()->VoiceSetting2(channel(), value));
}
int DGSessionTransport::VoiceSetting3(int value) {
  return engine() == nullptr ? 7 : Setting(engine()->VoiceSetting3(channel(), value));
}
// From here on the engine's numbers run one ahead: 4 here calls the engine's 5, and so on up to 8,
// which calls 9. The engine's own 4 takes no channel and is reached through EngineVoiceSetting4.
int DGSessionTransport::VoiceSetting4(int* result) {
  return engine() == nullptr ? 7 : Setting(engine()->VoiceSetting5(result, channel()));
}
int DGSessionTransport::VoiceSetting5(float value) {
  return engine() == nullptr ? 7 : Setting(engine()->VoiceSetting6(channel(), value));
}
int DGSessionTransport::VoiceSetting6(int value) {
  return engine() == nullptr ? 7 : Setting(engine()->VoiceSetting7(channel(), value));
}
int DGSessionTransport::VoiceSetting7(int value) {
  return engine() == nullptr ? 7 : Setting(engine()->VoiceSetting8(channel(), value));
}
int DGSessionTransport::VoiceSetting8(int value) {
  return engine() == nullptr ? 7 : Setting(engine()->VoiceSetting9(channel(), value));
}

// ---- DGVoice: life cycle ----------------------------------------------------------

DGVoice::DGVoice(gloox::ClientBase* client, CallMedia media)
    : DGP2P(client, im::protocol::kProfileDGVoiceSession), media_(media) {}

DGVoice::~DGVoice() {
  Stop();
  // OnSessionClosed posts Reconnect with a pointer to this object, so posted tasks are waited for
  // before the links and locks go away.
  WaitForPendingTasks();
  std::map<im::UID, VoiceLink> left;
  {
    std::unique_lock lock(links_lock_);
    // Stop returns at once when the voice is not running, so links may remain; they are taken out
    // under the lock and deleted after it.
    left.swap(links_);
  }
  for (auto& [member, link] : left) delete link.transport;
}

int DGVoice::Start(DGVoiceCallback* callback) {
  // A second Start reports success but keeps the first callback; the new one is ignored until Stop
  // has run.
  if (running_.load()) return 0;
  {
    std::lock_guard lock(callback_lock_);
    callback_ = callback;
  }
  // A session manager or engine given in media_ goes before the global one.
  network::session::SessionManagerHandle* handle =
      media_.voice_sessions != nullptr ? media_.voice_sessions
                                       : network::session::VoiceSessionManager::GetInstance();
  if (handle == nullptr || handle->manager == nullptr) {
    std::lock_guard lock(callback_lock_);
    callback_ = nullptr;
    return 2;
  }
  handle_.store(handle);
  engine_.store(media_.engine != nullptr ? media_.engine : CallEngineWrapper());
  // Set last, when the handle and the engine are already in place.
  running_.store(true);
  return 0;
}

int DGVoice::Stop() {
  if (!running_.load()) return 0;
  {
    std::lock_guard lock(callback_lock_);
    // WithCallback holds the same lock for the whole call, so once this block is left no other
    // thread is still inside the old callback and none will enter it.
    callback_ = nullptr;
  }
  // StopVoice still needs the engine to delete the send channel, so it must run before engine_ is
  // cleared.
  StopVoice();
  running_.store(false);
  engine_.store(nullptr);
  handle_.store(nullptr);
  return 0;
}

void DGVoice::SetMemberCheck(MemberCheck check) {
  std::lock_guard lock(callback_lock_);
  member_check_ = std::move(check);
}

void DGVoice::SetClock(Clock clock) {
  std::lock_guard lock(callback_lock_);
  clock_ = std::move(clock);
}

std::chrono::steady_clock::time_point DGVoice::Now() {
  Clock clock;
  {
    std::lock_guard lock(callback_lock_);
    // The clock is copied so that it runs without the lock.
    clock = clock_;
  }
  return clock ? clock() : std::chrono::steady_clock::now();
}

// Runs the call under callback_lock_, which keeps the callback in place until the call returns.
// Callers release the state and links locks first, so a callback may use methods that take those.
template <class Call>
void DGVoice::WithCallback(Call call) {
  std::lock_guard lock(callback_lock_);
  if (callback_ != nullptr) call(callback_);
}

std::string DGVoice::current_group() {
  std::lock_guard lock(state_lock_);
  return group_id_;
}

bool DGVoice::VoiceOnFor(const std::string& sid) {
  std::lock_guard lock(state_lock_);
  // The first test keeps an empty session id from matching while no voice is on.
  return !group_id_.empty() && sid == group_id_;
}

// 0 stands for "no id". It makes the product of two ids 0 as well, which the callers and
// CreateVoiceTransport refuse.
uint16_t DGVoice::NewId() {
  network::session::SessionManagerHandle* handle = handle_.load();
  return handle != nullptr && handle->manager != nullptr ? handle->manager->NewSessionId() : 0;
}

bool DGVoice::AcceptsSender(const im::UID& from, const std::string& sid) {
  if (from == own_user()) return false;
  MemberCheck check;
  {
    std::lock_guard lock(callback_lock_);
    check = member_check_;
  }
  // A member check that is set decides alone; the member list of the running voice counts only
  // without one. With neither a check nor a voice, nobody is accepted.
  if (check) return check(sid, from);
  std::lock_guard lock(state_lock_);
  return sid == group_id_ &&
         std::find(group_members_.begin(), group_members_.end(), from) != group_members_.end();
}

// ---- the group voice ----------------------------------------------------------------

int DGVoice::StartVoice(const DGEntity& group) {
  const std::string id = group.Guid();
  const std::list<im::UID> members = group.UserList();
  engine::EngineWrapper* engine = engine_.load();
  {
    std::lock_guard lock(state_lock_);
    // The test and the assignment share one lock, so of two simultaneous starts one gets 9. An
    // empty group id gives 9 too, since it means "no voice".
    if (id.empty() || !group_id_.empty()) return 9;
    group_id_ = id;
    group_members_ = members;
    if (engine != nullptr) {
      engine->Init(1);
      // A result of -1 is kept as "no send channel". The voice still starts, and StopVoice then
      // skips the channel.
      send_channel_ = engine->CreateVoiceChannel();
      if (send_channel_ != -1) engine->StartVoiceSend(send_channel_);
    }
  }
  for (const im::UID& user : members) {
    uint16_t local_id = NewId();
    {
      // An inquiry of the member may have made its link already.
      std::unique_lock lock(links_lock_);
      // emplace leaves an existing link alone and returns it. If an inquiry already made one with
      // id 12 and NewId gave 15, the inquiry below carries 12, so both ends keep the same pair.
      // The fields of VoiceLink are remote id, own id, transport.
      local_id = links_.emplace(user, VoiceLink{0, local_id, nullptr}).first->second.local_id;
    }
    // When the list includes the own user, Inquire sends nothing for it, and its link stays
    // without a transport.
    Inquire(user, MakeSessionIdElement({{kVoiceType, local_id}}), id);
  }
  return 0;
}

int DGVoice::StopVoice() {
  std::string id;
  std::list<im::UID> members;
  int channel;
  {
    std::lock_guard lock(state_lock_);
    if (group_id_.empty()) return 0;
    // The state is copied and cleared in one step. From then on VoiceOnFor answers false, so
    // inquiries and candidates arriving during the teardown are refused, and a second StopVoice
    // returns at once.
    id = group_id_;
    members = group_members_;
    channel = send_channel_;
    send_channel_ = -1;
    group_id_.clear();
    group_members_.clear();
    reconnecting_.clear();
  }
  for (const im::UID& user : members) {
    if (!(user == own_user())) Quit(user, id);
  }
  engine::EngineWrapper* engine = engine_.load();
  if (engine != nullptr && channel != -1) {
    engine->StopVoiceSend(channel);
    engine->DeleteVoiceChannel(channel);
  }
  // Takes out one link per round so that the delete runs with links_lock_ released. Testing for
  // empty each time also catches a link added meanwhile.
  for (;;) {
    DGSessionTransport* transport = nullptr;
    {
      std::unique_lock lock(links_lock_);
      if (links_.empty()) break;
      transport = links_.begin()->second.transport;
      links_.erase(links_.begin());
    }
    delete transport;
  }
  if (engine != nullptr) engine->VoiceSetting8(-1, 0);
  return 0;
}

int DGVoice::QueryVoice(const DGEntity& group) {
  const std::string id = group.Guid();
  std::list<im::UID> pending = group.UserList();
  const im::UID own = own_user();
  auto self = std::find(pending.begin(), pending.end(), own);
  // Ask sends nothing to the own user but returns true, so leaving it in the list would keep the
  // query waiting for an answer that cannot come.
  if (self != pending.end()) pending.erase(self);
  const auto now = Now();
  {
    std::lock_guard lock(state_lock_);
    // An unfinished query blocks a new one only until kQueryTimeout has passed. After that it is
    // overwritten, and no callback reports its result.
    if (!query_group_.empty() && now - query_started_ < kQueryTimeout) return 3;
    query_group_ = id;
    query_positive_.clear();
    query_pending_ = pending;
    query_started_ = now;
  }
  for (const im::UID& member : pending) {
    // The loop runs over the local copy because OnAskAnswer removes entries from query_pending_.
    // An ask that could not be sent counts as a refusal, so it does not hold up the result.
    if (!Ask(member, id)) OnAskAnswer(member, id, false);
  }
  // Needed for a group with no other members, where no answer will come to finish the query.
  FinishQueryIfDone();
  return 0;
}

void DGVoice::FinishQueryIfDone() {
  std::list<im::UID> positive;
  std::string id;
  {
    std::lock_guard lock(state_lock_);
    if (query_group_.empty() || !query_pending_.empty()) return;
    // Swapping empties query_group_ under the lock, so only one caller reports a query, even when
    // the last answer arrives while QueryVoice is finishing. With A accepting and B refusing, the
    // callback gets just A.
    positive.swap(query_positive_);
    id.swap(query_group_);
  }
  WithCallback([&](DGVoiceCallback* callback) { callback->OnVoiceQueried(positive, id); });
}

bool DGVoice::OnAsk(const im::UID&, const std::string& sid) { return VoiceOnFor(sid); }

void DGVoice::OnAskAnswer(const im::UID& from, const std::string& sid, bool accepted) {
  {
    std::lock_guard lock(state_lock_);
    // An answer for another group than the one being queried is dropped; the search below drops a
    // second answer from the same member.
    if (query_group_.empty() || sid != query_group_) return;
    auto it = std::find(query_pending_.begin(), query_pending_.end(), from);
    if (it == query_pending_.end()) return;
    if (accepted) query_positive_.push_back(from);
    query_pending_.erase(it);
  }
  FinishQueryIfDone();
}

int DGVoice::GetQuality() {
  engine::EngineWrapper* engine = engine_.load();
  // The worst link decides: values of 90 and 80 on one link and 70 and 95 on another give 70.
  // Without an engine or any transport the result stays 100.
  int quality = 100;
  if (engine == nullptr) return quality;
  std::shared_lock lock(links_lock_);
  for (const auto& [member, link] : links_) {
    if (link.transport == nullptr) continue;
    const int channel = link.transport->channel();
    quality = std::min({quality, engine->VoiceQuality1(channel), engine->VoiceQuality2(channel)});
  }
  return quality;
}

// The call runs under the shared lock. Transports are taken out of links_ under the exclusive lock
// and deleted only afterwards, so this one cannot disappear during the call. The call itself must
// not change links_. A missing link or transport gives 4.
template <class Call>
int DGVoice::WithTransport(const im::UID& member, Call call) {
  std::shared_lock lock(links_lock_);
  auto it = links_.find(member);
  if (it == links_.end() || it->second.transport == nullptr) return 4;
  return call(it->second.transport);
}

int DGVoice::VoiceSetting1(const im::UID& member, int value) {
  return WithTransport(member, [&](DGSessionTransport* t) { return t->VoiceSetting1(value); });
}
int DGVoice::VoiceSetting2(const im::UID& member, int value) {
  return WithTransport(member, [&](DGSessionTransport* t) { return t->VoiceSetting2(value); });
}
int DGVoice::VoiceSetting3(const im::UID& member, int value) {
  return WithTransport(member, [&](DGSessionTransport* t) { return t->VoiceSetting3(value); });
}
int DGVoice::VoiceSetting5(const im::UID& member, float value) {
  return WithTransport(member, [&](DGSessionTransport* t) { return t->VoiceSetting5(value); });
}
int DGVoice::VoiceSetting6(const im::UID& member, int value) {
  return WithTransport(member, [&](DGSessionTransport* t) { return t->VoiceSetting6(value); });
}

int DGVoice::VoiceSetting4(int* result, const im::UID& member) {
  const int answer =
      WithTransport(member, [&](DGSessionTransport* t) { return t->VoiceSetting4(result); });
  // The transport's own setting returns only 0 or 7, so 4 can only mean that there is no
  // transport.
  if (answer != 4) return answer;
  // An empty user name asks the engine with -1 in place of a channel; for any other member without
  // a transport the result is set to 0 and the answer is 7.
  if (member.UserName().empty()) {
    engine::EngineWrapper* engine = engine_.load();
    return engine != nullptr && engine->VoiceSetting5(result, -1) == 0 ? 0 : 7;
  }
  *result = 0;
  return 7;
}

int DGVoice::EngineVoiceSetting4(int value) {
  engine::EngineWrapper* engine = engine_.load();
  return engine != nullptr && engine->VoiceSetting4(value) == 0 ? 0 : 7;
}

int DGVoice::EngineVoiceSetting(int which, int value) {
  engine::EngineWrapper* engine = engine_.load();
  if (engine == nullptr) return 5;
  // 8 selects the engine's VoiceSetting8 and any other number its VoiceSetting9. Failure is 5
  // here, not 7.
  const int result =
      which == 8 ? engine->VoiceSetting8(-1, value) : engine->VoiceSetting9(-1, value);
  return result == 0 ? 0 : 5;
}

std::list<im::UID> DGVoice::LinkedMembers() {
  std::list<im::UID> members;
  std::shared_lock lock(links_lock_);
  for (const auto& [member, link] : links_) {
    if (link.transport != nullptr) members.push_back(member);
  }
  return members;
}

std::list<im::UID> DGVoice::ConnectedMembers() {
  std::list<im::UID> members;
  std::shared_lock lock(links_lock_);
  for (const auto& [member, link] : links_) {
    // A link has a transport as soon as the ids are agreed, so this list can be shorter than
    // LinkedMembers until the transports become writable.
    if (link.transport != nullptr && link.transport->writable()) members.push_back(member);
  }
  return members;
}

bool DGVoice::DropSession(const im::UID& member) {
  std::shared_lock lock(links_lock_);
  auto it = links_.find(member);
  if (it == links_.end() || it->second.transport == nullptr) return false;
  it->second.transport->DropSession();
  return true;
}

uint64_t DGVoice::TransportSerial(const im::UID& member) {
  std::shared_lock lock(links_lock_);
  auto it = links_.find(member);
  // 0 means no transport. Reconnect compares this serial to tell a replaced transport from the one
  // that closed.
  return it != links_.end() && it->second.transport != nullptr ? it->second.transport->serial() : 0;
}

void DGVoice::OnUserLogout(const im::UID& user) {
  DGSessionTransport* transport = nullptr;
  bool had = false;
  {
    std::unique_lock lock(links_lock_);
    auto it = links_.find(user);
    if (it != links_.end()) {
      had = true;
      transport = it->second.transport;
      links_.erase(it);
    }
  }
  // Without this a mark left by an unanswered reconnection would stop Reconnect for the member
  // after a new login.
  ClearReconnecting(user);
  delete transport;
  if (had) LOG4CPLUS_DEBUG(VoiceLogger(), "用户下线,删除Transport[User:" << user.Jid() << "]");
}

void DGVoice::ClearReconnecting(const im::UID& member) {
  std::lock_guard lock(state_lock_);
  reconnecting_.erase(member);
}

// ---- transports -------------------------------------------------------------------------

DGSessionTransport* DGVoice::CreateVoiceTransport(const im::UID& member, int number,
                                                  bool* existed) {
  *existed = false;
  engine::EngineWrapper* engine = engine_.load();
  network::session::SessionManagerHandle* handle = handle_.load();
  // A number of 0 means that one of the two ids is missing. existed stays false, so callers do not
  // take this for a clash.
  if (engine == nullptr || handle == nullptr || number == 0) return nullptr;
  network::session::IP2PVoiceSession* session =
      network::session::CreateP2PVoiceSession(handle, member.ToString(), existed, number, 0);
  if (session == nullptr) return nullptr;
  const int channel = engine->CreateVoiceChannel(1);
  if (channel == -1) {
    LOG4CPLUS_DEBUG(VoiceLogger(), "讨论组创建音频通道失败...");
    // The session was opened before the channel, so it has to be given up here; otherwise its
    // number would stay in use without a transport.
    delete session;
    return nullptr;
  }
  return new DGSessionTransport(this, member, channel, session);
}

void DGVoice::SendLocalCandidate(const im::UID& peer, const std::string& name, int type,
                                 const std::string& address, int protocol) {
  std::string id;
  {
    std::lock_guard lock(state_lock_);
    id = group_id_;
  }
  // The group id is copied first and the sending is done without the lock. Once the voice has
  // stopped the id is empty and late candidates are dropped.
  if (!id.empty()) SendCandidate(peer, id, name, type, address, protocol);
}

void DGVoice::OnSessionClosed(const im::UID& member, bool, uint64_t serial) {
  // Reconnect deletes the member's transport, so it runs on the pool and not inside this
  // notification. The serial tells it which transport was meant.
  im::AlmightyThreadPool::Instance()->Post(this, &DGVoice::Reconnect, member, serial);
}

bool DGVoice::NumberTakenByOther(const im::UID& member, int number) {
  std::shared_lock lock(links_lock_);
  for (const auto& [other, link] : links_) {
    // A link lacking either id has no session number yet. The others are compared by product,
    // since different pairs can meet: 6 times 4 and 3 times 8 are both 24.
    if (other == member || link.local_id == 0 || link.remote_id == 0) continue;
    if (link.local_id * link.remote_id == number) return true;
  }
  return false;
}

void DGVoice::InquireAgain(const im::UID& member, uint16_t local_id, uint16_t remote_id) {
  const std::string id = current_group();
  if (id.empty()) return;
  const uint16_t fresh = NewId();
  if (fresh == 0) return;
  DGSessionTransport* old = nullptr;
  {
    std::unique_lock lock(links_lock_);
    auto it = links_.find(member);
    // The link moved on meanwhile (a newer inquire or answer): leave it.
    if (it == links_.end() || it->second.local_id != local_id || it->second.remote_id != remote_id)
      return;
    old = it->second.transport;
    // Setting the remote id back to 0 marks the link as waiting, so the next answer counts as a
    // new pair.
    it->second = VoiceLink{0, fresh, nullptr};
  }
  delete old;
  LOG4CPLUS_DEBUG(VoiceLogger(), "会话号与其他成员重复,重新询问[User:" << member.Jid() << "]");
  Inquire(member, MakeSessionIdElement({{kVoiceType, fresh}}), id);
}

// Makes this end's transport for a pair and puts the own id into the reply. If the peer sent 6,
// the own id is 4 and another member's link already uses 24, a new own id such as 5 gives 30. The
// loops give up after 16 tries each. This end does not call Connect; the asking end does so in
// StoreAnswered.
bool DGVoice::AnswerWithTransport(const im::UID& from, uint16_t local_id, uint16_t remote_id,
                                  std::unique_ptr<gloox::Tag>* reply) {
  // The own id is this end's choice: one whose pair clashes with no other
  // member's session.
  for (int tries = 0; tries < 16 && NumberTakenByOther(from, local_id * remote_id); ++tries)
    local_id = NewId();
  bool existed = false;
  DGSessionTransport* transport = CreateVoiceTransport(from, local_id * remote_id, &existed);
  // Tries again only when the session number was already in use; with any other failure a new id
  // would not help.
  for (int tries = 0; transport == nullptr && existed && tries < 16; ++tries) {
    local_id = NewId();
    transport = CreateVoiceTransport(from, local_id * remote_id, &existed);
  }
  if (transport == nullptr) {
    LOG4CPLUS_DEBUG(VoiceLogger(), "讨论组创建音频通道失败...");
    return false;
  }
  *reply = MakeSessionIdElement({{kVoiceType, local_id}});
  DGSessionTransport* old = nullptr;
  {
    std::unique_lock lock(links_lock_);
    // Adds the link when the member has none, as with an inquiry from a member this end has not
    // asked.
    VoiceLink& link = links_[from];
    old = link.transport;
    link = VoiceLink{remote_id, local_id, transport};
  }
  delete old;
  return true;
}

void DGVoice::StoreAnswered(const im::UID& member, uint16_t local_id, uint16_t remote_id) {
  // The peer chose its id without knowing this end's other sessions.
  if (NumberTakenByOther(member, local_id * remote_id)) {
    // This end cannot change the peer's id, so it starts over with a new own id instead of opening
    // a clashing session.
    InquireAgain(member, local_id, remote_id);
    return;
  }
  bool existed = false;
  DGSessionTransport* transport = CreateVoiceTransport(member, local_id * remote_id, &existed);
  // Creation failed for a reason other than a clash: the link keeps its ids but has no transport.
  if (transport == nullptr && !existed) return;
  DGSessionTransport* discard = nullptr;
  {
    std::unique_lock lock(links_lock_);
    auto it = links_.find(member);
    if (it == links_.end()) {
      if (existed) {
        LOG4CPLUS_DEBUG(VoiceLogger(), "创建音频失败：奇怪的错误，SessionID已存在");
        return;
      }
      links_.emplace(member, VoiceLink{remote_id, local_id, transport});
    } else if (it->second.local_id == local_id && it->second.remote_id == remote_id) {
      if (existed) {
        LOG4CPLUS_DEBUG(VoiceLogger(), "创建音频失败：SessionID已存在");
        return;
      }
      // Both ids still match the answer, so the new transport belongs to this link; one stored
      // meanwhile is replaced and deleted below.
      discard = it->second.transport;
      it->second.transport = transport;
    } else {
      // The link changed meanwhile: the new transport is not kept.
      discard = transport;
    }
  }
  // When the link had changed, both pointers are the same and the transport is only deleted. One
  // that was stored is connected after the lock is released.
  if (transport != discard) transport->Connect();
  delete discard;
}

// ---- events -----------------------------------------------------------------------------

bool DGVoice::OnInquire(const im::UID& from, const std::string& sid, gloox::Tag* sessionid,
                        std::unique_ptr<gloox::Tag>* reply) {
  if (!VoiceOnFor(sid)) return false;
  int remote = 0;
  if (!ReadSessionIdItem(sessionid, kVoiceType, &remote)) return false;
  const auto remote_id = static_cast<uint16_t>(remote);
  uint16_t local_id = 0;
  {
    std::shared_lock lock(links_lock_);
    auto it = links_.find(from);
    // Reuses the id already sent in this end's own inquiry. If inquiries with 5 and 7 cross, each
    // end answers with the id it sent first, and both arrive at 35.
    if (it != links_.end()) local_id = it->second.local_id;
  }
  if (local_id == 0) local_id = NewId();
  // Comes before the ids are checked, so a member is reported as joined even when no transport can
  // be made for it.
  WithCallback([&](DGVoiceCallback* callback) { callback->OnVoiceJoined(from, sid); });
  if (local_id * remote_id == 0) {
    LOG4CPLUS_WARN(VoiceLogger(), "创建音频失败：SessionID为空");
    // Without two usable ids the inquiry is still answered positively, but no reply element is
    // set, so the peer finds no id in the answer.
    return true;
  }
  return AnswerWithTransport(from, local_id, remote_id, reply);
}

void DGVoice::OnAnswer(const im::UID& from, const std::string& sid, gloox::Tag* sessionid,
                       bool accepted) {
  DGSessionTransport* old = nullptr;
  uint16_t local_id = 0;
  uint16_t remote_id = 0;
  {
    std::unique_lock lock(links_lock_);
    auto it = links_.find(from);
    int remote = 0;
    // Takes the state lock inside links_lock_; this is the order other code has to follow.
    const bool on = VoiceOnFor(sid);
    if (!accepted && on && it != links_.end() && it->second.transport != nullptr &&
        it->second.remote_id != 0) {
      // The member refused before its own voice was on, and its inquiry
      // crossed the refusal: the link that inquiry made stays (else the
      // member's side holds a session nobody answers until it times out).
      return;
    }
    if (!accepted || !on || it == links_.end()) {
      if (it != links_.end()) {
        old = it->second.transport;
        links_.erase(it);
      }
    } else if (ReadSessionIdItem(sessionid, kVoiceType, &remote)) {
      remote_id = static_cast<uint16_t>(remote);
      local_id = it->second.local_id;
      // The member's own inquiry crossed this one and already made the transport for this pair.
      // Only connecting is left, and OnInquire has already reported the member as joined.
      if (it->second.remote_id == remote_id && it->second.transport != nullptr) {
        DGSessionTransport* transport = it->second.transport;
        transport->Connect();
        return;
      }
      // The old transport belongs to a different session number. The new remote id is stored now
      // because StoreAnswered compares it to see whether the link is still the same.
      if (it->second.remote_id != remote_id) {
        old = it->second.transport;
        it->second.transport = nullptr;
        it->second.remote_id = remote_id;
      }
    }
  }
  delete old;
  // Zero after a refusal, a missing voice item or an id of 0: there is no pair to open.
  if (remote_id == 0 || local_id == 0) return;
  // Called with links_lock_ released, since it takes that lock itself.
  StoreAnswered(from, local_id, remote_id);
  WithCallback([&](DGVoiceCallback* callback) { callback->OnVoiceJoined(from, sid); });
}

void DGVoice::OnQuit(const im::UID& from, const std::string& sid) {
  if (!VoiceOnFor(sid)) return;
  DGSessionTransport* transport = nullptr;
  {
    std::unique_lock lock(links_lock_);
    auto it = links_.find(from);
    if (it != links_.end()) {
      transport = it->second.transport;
      links_.erase(it);
    }
  }
  ClearReconnecting(from);
  delete transport;
  // Reported even when the member had no link, for instance after its logout removed it.
  WithCallback([&](DGVoiceCallback* callback) { callback->OnVoiceLeft(from, sid); });
}

bool DGVoice::OnCandidate(const im::UID& from, const std::string& sid,
                          const std::string& session_type, int type, const std::string& address,
                          int protocol) {
  if (!VoiceOnFor(sid)) return false;
  PeerCandidate checked;
  // Parsed only to refuse a malformed address; the transport receives the original text.
  if (!ParseCandidateAddress(address, &checked)) return false;
  LOG4CPLUS_DEBUG(VoiceLogger(), "收到候选[User:" << from.Jid() << ", Addr:" << address << "]");
  std::shared_lock lock(links_lock_);
  auto it = links_.find(from);
  // A candidate that comes before the transport exists is logged and dropped, not kept for later,
  // and the request still counts as handled.
  if (it == links_.end() || it->second.transport == nullptr) {
    LOG4CPLUS_DEBUG(VoiceLogger(), "添加候选失败：指针为空");
  } else {
    it->second.transport->AddRemoteCandidate(session_type, type, address, protocol);
  }
  return true;
}

// ---- reconnection -----------------------------------------------------------------------

void DGVoice::Reconnect(im::UID member, uint64_t serial) {
  std::string id;
  {
    std::lock_guard lock(state_lock_);
    // One reconnection per member at a time. The mark is set under the same lock and stays until
    // the answer, the peer's own reconnect, a quit, a logout or the end of the voice removes it.
    if (reconnecting_.count(member) != 0) return;
    id = group_id_;
    if (!id.empty()) reconnecting_.insert(member);
  }
  DGSessionTransport* old = nullptr;
  uint16_t local_id = 0;
  {
    std::unique_lock lock(links_lock_);
    auto it = links_.find(member);
    // Only the transport whose session closed is replaced (a newer one
    // may have come with the peer's own reconnection meanwhile).
    if (it == links_.end() || it->second.transport == nullptr ||
        it->second.transport->serial() != serial) {
      lock.unlock();
      ClearReconnecting(member);
      return;
    }
    LOG4CPLUS_DEBUG(VoiceLogger(), "重连[User:" << member.Jid() << "]");
    old = it->second.transport;
    local_id = NewId();
    // With the voice already stopped there is nothing to reconnect to, so the link is removed
    // instead of being reset.
    if (id.empty()) {
      links_.erase(it);
    } else {
      // The pair starts anew with a fresh own id. If 5 and 7 had made 35 and the new own id is 9,
      // a peer answering 8 leads both ends to 72.
      it->second = VoiceLink{0, local_id, nullptr};
    }
  }
  delete old;
  if (!id.empty()) SendReconnect(MakeSessionIdElement({{kVoiceType, local_id}}), member, id);
}

bool DGVoice::OnReconnectCmd(const im::UID& from, const std::string& sid, gloox::Tag* sessionid,
                             std::unique_ptr<gloox::Tag>* reply) {
  if (!VoiceOnFor(sid)) return false;
  int remote = 0;
  if (!ReadSessionIdItem(sessionid, kVoiceType, &remote)) return false;
  const auto remote_id = static_cast<uint16_t>(remote);
  DGSessionTransport* old = nullptr;
  uint16_t local_id = 0;
  {
    std::unique_lock lock(links_lock_);
    auto it = links_.find(from);
    if (it != links_.end()) {
      old = it->second.transport;
      it->second.transport = nullptr;
      // An own id with no remote id means that this end's own inquiry or reconnection is still
      // under way. Keeping that id lets two crossing reconnections settle on one pair; an id
      // already used in a pair is replaced.
      if (it->second.local_id != 0 && it->second.remote_id == 0) local_id = it->second.local_id;
    }
  }
  delete old;
  if (local_id == 0) local_id = NewId();
  if (local_id * remote_id == 0) {
    LOG4CPLUS_DEBUG(VoiceLogger(), "创建音频失败：SessionID为空");
    return true;
  }
  const bool made = AnswerWithTransport(from, local_id, remote_id, reply);
  // The peer's reconnection does the work of this end's own, so the mark goes and a later close
  // can start another.
  ClearReconnecting(from);
  return made;
}

void DGVoice::OnReconnectAnswer(const im::UID& from, const std::string& sid, bool accepted,
                                gloox::Tag* sessionid) {
  DGSessionTransport* old = nullptr;
  uint16_t local_id = 0;
  uint16_t remote_id = 0;
  bool left = false;
  {
    std::unique_lock lock(links_lock_);
    auto it = links_.find(from);
    int remote = 0;
    // A refusal, or the end of the voice, removes the link without exception, unlike OnAnswer,
    // which keeps one that a crossing inquiry made.
    if (!accepted || !VoiceOnFor(sid)) {
      if (it != links_.end()) {
        old = it->second.transport;
        links_.erase(it);
      }
      left = true;
    } else if (it != links_.end() && ReadSessionIdItem(sessionid, kVoiceType, &remote)) {
      remote_id = static_cast<uint16_t>(remote);
      local_id = it->second.local_id;
      if (it->second.remote_id == remote_id && it->second.transport != nullptr) {
        // The peer's own reconnection made this pair already.
        DGSessionTransport* transport = it->second.transport;
        transport->Connect();
        lock.unlock();
        ClearReconnecting(from);
        return;
      }
      // The old transport is detached and the remote id recorded, so StoreAnswered recognises the
      // link when it puts in the new transport.
      old = it->second.transport;
      it->second.transport = nullptr;
      it->second.remote_id = remote_id;
    }
  }
  // Cleared whatever the outcome; a mark left behind would make Reconnect return at once at the
  // next closed session.
  ClearReconnecting(from);
  delete old;
  if (left) {
    // Reported only after the locks are released and the transport is deleted, so the callback
    // already finds the member gone from the links.
    WithCallback([&](DGVoiceCallback* callback) { callback->OnVoiceLeft(from, sid); });
    return;
  }
  if (remote_id == 0 || local_id == 0) return;
  StoreAnswered(from, local_id, remote_id);
}

}  // namespace p2p
