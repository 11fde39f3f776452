/*
 * Sets up, replaces and feeds the peer-to-peer sessions behind a group's whiteboard. Opening a
 * group creates a transport, records a fresh 16-bit id per member and inquires of the other
 * members; their answer, or their own inquiry, brings the second id, and the product of the two
 * numbers the session. Sessions then signal candidates, writability, data and closing, which the
 * transport traces back to a member and hands to the board or its callback. Start must come before
 * Open, since ids and sessions come from the session manager handle that Start stores.
 */
#include "DGWhiteBoard.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <algorithm>
#include <utility>

#include "P2PBase.h"
#include "imcore/Logging.h"
#include "imcore/Protocol.h"
#include "network/session/SessionEntry.h"

namespace p2p {

namespace {

constexpr char kWbType[] = "wb";

log4cplus::Logger TransportLogger() {
  return logging::LoggerConfig::GetLogger("P2P_DG_WBTransport");
}

// Splits the id that Negotiated packs: 0x00070009 has own half 7 and peer half 9. A peer half of 0
// means the other side's id is not known yet, as AddPeer and Renegotiate leave it.
uint16_t OwnHalf(uint32_t id) { return static_cast<uint16_t>(id >> 16); }
uint16_t PeerHalf(uint32_t id) { return static_cast<uint16_t>(id & 0xFFFF); }

// The bytes as a whiteboard record; sending writes its type field, so the
// caller's bytes are copied first.
network::session::_WhiteBoardPacket* AsRecord(std::vector<char>* bytes) {
  return reinterpret_cast<network::session::_WhiteBoardPacket*>(bytes->data());
}

}  // namespace

// ---- DGWBTransport --------------------------------------------------------------------

DGWBTransport::DGWBTransport(DGWhiteBoard* board, const DGEntity& group)
    : board_(board), group_(group) {}

// No member is told here; DGWhiteBoard::Close calls Quit for that before it lets the transport go.
DGWBTransport::~DGWBTransport() {
  std::map<im::UID, Peer> left;
  {
    std::unique_lock lock(lock_);
    left.swap(peers_);
  }
  for (auto& [peer, entry] : left) Discard(entry.session);
}

// Searches the list copied when the board was opened. Someone who joined the group later is not in
// it, though Negotiated still makes an entry for such a sender.
bool DGWBTransport::HasMember(const im::UID& user) const {
  const std::list<im::UID>& users = group_.users;
  return std::find(users.begin(), users.end(), user) != users.end();
}

// Callers take the session out of peers_ first and release lock_, so PeerOf no longer finds it by
// the time it is deleted. Null is accepted because many entries have no session yet.
void DGWBTransport::Discard(network::session::IP2PWBSession* session) {
  if (session == nullptr) return;
  {
    // The flag must go with the session: otherwise WritableCount would go on counting it, and a
    // new session allocated at the same address would inherit it.
    std::lock_guard lock(flags_lock_);
    writable_.erase(session);
  }
  session->SignalCandidateReady.disconnect(this);
  session->SignalWritableStatus.disconnect(this);
  session->SignalWBData.disconnect(this);
  session->SignalSessionClose.disconnect(this);
  delete session;
}

// An existing entry is overwritten, so its old session is discarded and its old ids are void. With
// own id 7 the stored id becomes 0x00070000.
uint16_t DGWBTransport::AddPeer(const im::UID& user) {
  const uint16_t own_id = board_->NewId();
  network::session::IP2PWBSession* old = nullptr;
  {
    std::unique_lock lock(lock_);
    Peer& peer = peers_[user];
    old = peer.session;
    peer = Peer{static_cast<uint32_t>(own_id) << 16, nullptr};
  }
  Discard(old);
  return own_id;
}

// The signals are connected before the session is handed back, so the caller can start the channel
// without losing an early candidate or status.
network::session::IP2PWBSession* DGWBTransport::MakeSession(const im::UID& peer, int number,
                                                            bool* existed) {
  *existed = false;
  network::session::SessionManagerHandle* handle = board_->sessions();
  // A product of 0 means that one of the two ids is missing, as when NewId had no manager to ask.
  if (handle == nullptr || number == 0) return nullptr;
  network::session::IP2PWBSession* session =
      network::session::CreateP2PWBSession(handle, peer.ToString(), existed, number, 0);
  if (session == nullptr) return nullptr;
  session->SignalCandidateReady.connect(this, &DGWBTransport::OnCandidateReady);
  session->SignalWritableStatus.connect(this, &DGWBTransport::OnWritableStatus);
  session->SignalWBData.connect(this, &DGWBTransport::OnData);
  session->SignalSessionClose.connect(this, &DGWBTransport::OnClosed);
  return session;
}

// Both sides multiply the same two ids, so they reach the same session number whichever one
// inquired: 7 × 9 and 9 × 7 both give 63. The new session is made before the lock is taken, and
// the one it replaces is discarded after the lock is released.
bool DGWBTransport::Negotiated(const im::UID& from, uint16_t own_id, uint16_t peer_id, bool connect,
                               std::unique_ptr<gloox::Tag>* reply) {
  bool existed = false;
  network::session::IP2PWBSession* session = MakeSession(from, own_id * peer_id, &existed);
  // A number already in use can be avoided only while a reply is still to be sent, because the
  // reply tells the peer the new own id. On the answer path the peer already holds our id, so
  // changing it would make the two products differ.
  for (int tries = 0; session == nullptr && existed && reply != nullptr && tries < 16; ++tries) {
    own_id = board_->NewId();
    session = MakeSession(from, own_id * peer_id, &existed);
  }
  if (session == nullptr) {
    if (existed) {
      LOG4CPLUS_WARN(TransportLogger(), "创建白板失败：奇怪的错误，SessionID已存在");
    } else {
      LOG4CPLUS_WARN(TransportLogger(), "创建白板失败");
    }
    return false;
  }
  // Built after the retries, so it carries the own id that the session was really made with.
  if (reply != nullptr) *reply = MakeSessionIdElement({{kWbType, own_id}});
  network::session::IP2PWBSession* old = nullptr;
  {
    std::unique_lock lock(lock_);
    Peer& peer = peers_[from];
    old = peer.session;
    peer = Peer{(static_cast<uint32_t>(own_id) << 16) | peer_id, session};
  }
  Discard(old);
  // Only the side that receives an answer starts at once. The side that answered an inquiry starts
  // with the first remote candidate, or with the answer to an inquiry of its own.
  if (connect) session->StartChannel();
  return true;
}

// False means the element has no whiteboard id or no session could be made; a zero id gives true
// with the reply left unset.
bool DGWBTransport::OnInquire(const im::UID& from, gloox::Tag* sessionid,
                              std::unique_ptr<gloox::Tag>* reply) {
  int peer_id = 0;
  if (!ReadSessionIdItem(sessionid, kWbType, &peer_id)) return false;
  uint16_t own_id = 0;
  {
    std::shared_lock lock(lock_);
    auto it = peers_.find(from);
    if (it != peers_.end()) own_id = OwnHalf(it->second.session_id);
  }
  // The id recorded by AddPeer is reused, so when both sides inquire at the same time they still
  // agree. A sender without an entry gets a fresh id.
  if (own_id == 0) own_id = board_->NewId();
  if (own_id * peer_id == 0) {
    LOG4CPLUS_WARN(TransportLogger(), "创建白板失败：SessionID为空");
    return true;
  }
  return Negotiated(from, own_id, static_cast<uint16_t>(peer_id), false, reply);
}

// An answer counts only for a member that still has an entry; one that comes after OnQuit removed
// the member is ignored.
void DGWBTransport::OnAnswer(const im::UID& from, gloox::Tag* sessionid, bool accepted) {
  network::session::IP2PWBSession* connect_only = nullptr;
  network::session::IP2PWBSession* old = nullptr;
  uint16_t own_id = 0;
  int peer_id = 0;
  {
    std::unique_lock lock(lock_);
    auto it = peers_.find(from);
    if (it == peers_.end()) return;
    // A refusal drops the session but keeps the entry with its ids, so a later inquiry from that
    // member can still be met.
    if (!accepted) {
      old = it->second.session;
      it->second.session = nullptr;
    } else if (ReadSessionIdItem(sessionid, kWbType, &peer_id)) {
      own_id = OwnHalf(it->second.session_id);
      // The peer's own inquiry may have made this session already. With ids 7 and 9 stored and an
      // answer carrying 9, the session fits and just needs its channel started; making it again
      // would ask for number 63 twice.
      if (PeerHalf(it->second.session_id) == peer_id && it->second.session != nullptr) {
        connect_only = it->second.session;
        connect_only->StartChannel();
        return;
      }
    }
  }
  Discard(old);
  // The own id stays 0 here when the answer had no whiteboard id to read, so there is nothing to
  // negotiate.
  if (!accepted || own_id == 0) return;
  if (own_id * peer_id == 0) {
    LOG4CPLUS_WARN(TransportLogger(), "创建白板失败：SessionID为空");
    return;
  }
  Negotiated(from, own_id, static_cast<uint16_t>(peer_id), true, nullptr);
}

// The callback hears of the departure even if this board had no entry for the member.
void DGWBTransport::OnQuit(const im::UID& from) {
  network::session::IP2PWBSession* old = nullptr;
  int count = 0;
  {
    std::unique_lock lock(lock_);
    auto it = peers_.find(from);
    if (it != peers_.end()) {
      old = it->second.session;
      peers_.erase(it);
    }
  }
  Discard(old);
  // Counted after Discard has erased the flag, so the member that left is no longer included.
  count = WritableCount();
  if (DGWhiteBoardCallback* callback = board_->callback()) {
    callback->OnWhiteBoardMember(group_.guid, from, false, count);
  }
}

void DGWBTransport::AddRemoteCandidate(const im::UID& from, const std::string& address, int type,
                                       int protocol) {
  PeerCandidate parsed;
  if (!ParseCandidateAddress(address, &parsed)) return;
  network::transport::Candidate candidate;
  candidate.address = network::base::SocketAddress(parsed.ip, parsed.port);
  candidate.kind = type;
  candidate.protocol = protocol;
  // Taking a session out of the map needs this lock exclusively, so holding it shared keeps the
  // session alive through both calls below.
  std::shared_lock lock(lock_);
  auto it = peers_.find(from);
  if (it == peers_.end() || it->second.session == nullptr) {
    LOG4CPLUS_DEBUG(TransportLogger(), "添加候选失败：Session为空");
    return;
  }
  // On the answering side this is what first starts the channel, so it has to come before the
  // candidate is used.
  it->second.session->StartChannel();
  it->second.session->ConnectPeer(candidate);
}

// Leaves the entry with a new own id and no session. The reconnect request carries that id, and
// the peer's answer comes back through OnAnswer, which makes the new session.
void DGWBTransport::Renegotiate(const im::UID& peer, network::session::IP2PWBSession* closed) {
  network::session::IP2PWBSession* old = nullptr;
  const uint16_t own_id = board_->NewId();
  {
    std::unique_lock lock(lock_);
    auto it = peers_.find(peer);
    // The pointer is only compared until it is known to be current. If two tasks were posted for
    // one session, the second finds another pointer or null in the entry and does nothing.
    if (it == peers_.end() || it->second.session != closed) return;
    old = it->second.session;
    it->second = Peer{static_cast<uint32_t>(own_id) << 16, nullptr};
  }
  Discard(old);
  board_->SendReconnect(MakeSessionIdElement({{kWbType, own_id}}), peer, group_.guid);
  const int count = WritableCount();
  if (DGWhiteBoardCallback* callback = board_->callback()) {
    callback->OnWhiteBoardMember(group_.guid, peer, false, count);
  }
}

// One copy of the record serves all the sessions. The result is the full length as soon as one
// send reports more than 0, and 0 if none does, so it does not tell how many members were reached.
int DGWBTransport::SendToAll(const char* data, int length) {
  std::vector<char> record(data, data + std::max(length, 0));
  bool sent = false;
  std::shared_lock lock(lock_);
  for (auto& [peer, entry] : peers_) {
    if (entry.session == nullptr || !Writable(entry.session)) continue;
    if (entry.session->SendData(AsRecord(&record), length) > 0) sent = true;
  }
  return sent ? length : 0;
}

// True means a session was chosen; the result of its send is not looked at.
bool DGWBTransport::SendToNearest(const char* data, int length) {
  std::vector<char> record(data, data + std::max(length, 0));
  std::shared_lock lock(lock_);
  network::session::IP2PWBSession* nearest = nullptr;
  int best = DGWhiteBoard::kNearestRttLimitMs;
  for (auto& [peer, entry] : peers_) {
    if (entry.session == nullptr) continue;
    const int rtt = entry.session->GetRtt();
    // A negative round trip is skipped. With -1, 120 and 40 the session at 40 is taken; a lone
    // session at exactly 3000 is not, since the limit itself is excluded. On a tie the first in
    // map order stays.
    if (rtt >= 0 && rtt < best) {
      best = rtt;
      nearest = entry.session;
    }
  }
  if (nearest == nullptr) return false;
  nearest->SendData(AsRecord(&record), length);
  return true;
}

int DGWBTransport::SendToMember(const im::UID& member, const char* data, int length) {
  std::vector<char> record(data, data + std::max(length, 0));
  std::shared_lock lock(lock_);
  auto it = peers_.find(member);
  if (it == peers_.end() || it->second.session == nullptr) return -1;
  return it->second.session->SendData(AsRecord(&record), length);
}

// Takes the flags lock, often with the peers' lock already held. No method takes the two the other
// way round, and that order must stay.
bool DGWBTransport::Writable(const network::session::IP2PWBSession* session) {
  std::lock_guard lock(flags_lock_);
  auto it = writable_.find(session);
  return it != writable_.end() && it->second;
}

int DGWBTransport::WritableCount() {
  std::lock_guard lock(flags_lock_);
  int count = 0;
  for (const auto& [session, writable] : writable_) count += writable ? 1 : 0;
  return count;
}

std::list<im::UID> DGWBTransport::ConnectedMembers() {
  std::list<im::UID> members;
  std::shared_lock lock(lock_);
  for (auto& [peer, entry] : peers_) {
    if (entry.session != nullptr && Writable(entry.session)) members.push_back(peer);
  }
  return members;
}

// Signals carry just the session, so the member is found by searching the entries. False means the
// session was already replaced or removed, and most handlers then ignore the signal.
bool DGWBTransport::PeerOf(network::session::IP2PWBSession* session, im::UID* peer) {
  std::shared_lock lock(lock_);
  for (auto& [user, entry] : peers_) {
    if (entry.session == session) {
      *peer = user;
      return true;
    }
  }
  return false;
}

void DGWBTransport::OnData(network::session::IP2PWBSession* session, const char* data,
                           int32_t length) {
  // Read once into a local, because Stop may set the stored pointer to null between the test and
  // the call.
  DGWhiteBoardCallback* callback = board_->callback();
  if (callback == nullptr) return;
  im::UID peer;
  PeerOf(session, &peer);
  callback->OnWhiteBoardData(group_, peer, data, length);
}

void DGWBTransport::OnClosed(network::session::IP2PWBSession* session, int32_t) {
  im::UID peer;
  // The session pointer goes along so that the task can tell whether the entry still holds the
  // session that closed.
  if (PeerOf(session, &peer)) board_->PostRenegotiate(group_.guid, peer, session);
}

void DGWBTransport::OnCandidateReady(network::session::IP2PWBSession* session, std::string name,
                                     const network::transport::Candidate& candidate) {
  im::UID peer;
  if (!PeerOf(session, &peer)) return;
  board_->SendCandidate(peer, group_.guid, name, candidate.kind, candidate.address.ToString(),
                        candidate.protocol);
}

void DGWBTransport::OnWritableStatus(network::session::IP2PWBSession* session, bool writable) {
  im::UID peer;
  if (!PeerOf(session, &peer)) return;
  {
    // Stored before the count below is taken, so the count includes this change.
    std::lock_guard lock(flags_lock_);
    writable_[session] = writable;
  }
  const int count = WritableCount();
  LOG4CPLUS_DEBUG(TransportLogger(), "白板可写[User:" << peer.Jid() << "]");
  if (DGWhiteBoardCallback* callback = board_->callback()) {
    callback->OnWhiteBoardMember(group_.guid, peer, true, count);
  }
}

// ---- DGWhiteBoard ---------------------------------------------------------------------

DGWhiteBoard::DGWhiteBoard(gloox::ClientBase* client, CallMedia media)
    : DGP2P(client, im::protocol::kProfileDGWhiteBoard), media_(media) {}

DGWhiteBoard::~DGWhiteBoard() {
  // Stop returns early on a board that is not running, so CloseAll is called again below for
  // groups opened without a start. The wait sits between them because tasks from PostRenegotiate
  // run on this object and may not outlive it.
  Stop();
  WaitForPendingTasks();
  CloseAll();
}

int DGWhiteBoard::Start(DGWhiteBoardCallback* callback) {
  // A second start reports success but keeps the first callback.
  if (running_.load()) return 0;
  network::session::SessionManagerHandle* handle =
      media_.wb_sessions != nullptr ? media_.wb_sessions
                                    : network::session::WBSessionManager::GetInstance();
  if (handle == nullptr || handle->manager == nullptr) return 2;
  callback_.store(callback);
  handle_.store(handle);
  running_.store(true);
  return 0;
}

int DGWhiteBoard::Stop() {
  // The exchange lets one of several concurrent callers do the shutdown. The callback is cleared
  // before the sessions go, so that later events find none to call.
  if (!running_.exchange(false)) return 0;
  callback_.store(nullptr);
  CloseAll();
  handle_.store(nullptr);
  return 0;
}

void DGWhiteBoard::SetMemberCheck(MemberCheck check) {
  std::lock_guard lock(check_lock_);
  member_check_ = std::move(check);
}

// 0 stands for "no id" throughout: products with it are 0, and no session is made from them.
uint16_t DGWhiteBoard::NewId() {
  network::session::SessionManagerHandle* handle = handle_.load();
  return handle != nullptr && handle->manager != nullptr ? handle->manager->NewSessionId() : 0;
}

std::shared_ptr<DGWBTransport> DGWhiteBoard::Find(const std::string& group_id) {
  std::lock_guard lock(lock_);
  auto it = groups_.find(group_id);
  return it != groups_.end() ? it->second : nullptr;
}

bool DGWhiteBoard::IsOpen(const std::string& group_id) { return Find(group_id) != nullptr; }

int DGWhiteBoard::Open(const DGEntity& group) {
  if (group.guid.empty()) return 9;
  auto transport = std::make_shared<DGWBTransport>(this, group);
  {
    std::lock_guard lock(lock_);
    // The transport is in the map before the first inquiry leaves, so a quick answer finds it. The
    // emplace also settles two simultaneous calls for one group: the second gets 9.
    if (!groups_.emplace(group.guid, transport).second) return 9;
  }
  const im::UID own = own_user();
  for (const im::UID& user : group.users) {
    // The entry has to exist before the inquiry, because OnAnswer ignores members without one. The
    // own user gets an entry too, but it is never asked and is turned away as a sender.
    const uint16_t own_id = transport->AddPeer(user);
    if (!(user == own)) Inquire(user, MakeSessionIdElement({{kWbType, own_id}}), group.guid);
  }
  return 0;
}

int DGWhiteBoard::Close(const std::string& group_id) {
  std::shared_ptr<DGWBTransport> transport;
  {
    std::lock_guard lock(lock_);
    auto it = groups_.find(group_id);
    if (it == groups_.end()) return 9;
    // The sessions go when the last holder releases the transport, which may be a sender still at
    // work on another thread.
    transport = std::move(it->second);
    groups_.erase(it);
  }
  for (const im::UID& user : transport->group().users) {
    if (!(user == own_user())) Quit(user, group_id);
  }
  return 0;
}

// Unlike Close this calls no Quit. The swap lets the transports be destroyed after the board lock
// is released.
void DGWhiteBoard::CloseAll() {
  std::map<std::string, std::shared_ptr<DGWBTransport>> left;
  {
    std::lock_guard lock(lock_);
    left.swap(groups_);
  }
}

int DGWhiteBoard::SendToAll(const std::string& group_id, const char* data, int length) {
  std::shared_ptr<DGWBTransport> transport = Find(group_id);
  return transport ? transport->SendToAll(data, length) : 0;
}

bool DGWhiteBoard::SendToNearest(const std::string& group_id, const char* data, int length) {
  std::shared_ptr<DGWBTransport> transport = Find(group_id);
  return transport && transport->SendToNearest(data, length);
}

bool DGWhiteBoard::SendTo(const std::string& group_id, const im::UID* member, const char* data,
                          int length) {
  std::shared_ptr<DGWBTransport> transport = Find(group_id);
  if (!transport) return false;
  // A result of -1, as for a member without a session, falls through to the nearest member; any
  // other result, even 0, counts as handled.
  if (member != nullptr && transport->SendToMember(*member, data, length) != -1) return true;
  return transport->SendToNearest(data, length);
}

int DGWhiteBoard::SendToMember(const std::string& group_id, const im::UID& member, const char* data,
                               int length) {
  std::shared_ptr<DGWBTransport> transport = Find(group_id);
  if (!transport) return 0;
  const int result = transport->SendToMember(member, data, length);
  return result == -1 ? 0 : result;
}

void DGWhiteBoard::RemoveUser(const im::UID& member) {
  std::vector<std::shared_ptr<DGWBTransport>> open;
  {
    // The transports are copied out because OnQuit runs the callback, which should not happen
    // under the board lock.
    std::lock_guard lock(lock_);
    for (auto& [id, transport] : groups_) open.push_back(transport);
  }
  for (auto& transport : open) transport->OnQuit(member);
}

std::list<im::UID> DGWhiteBoard::ConnectedMembers(const std::string& group_id) {
  std::shared_ptr<DGWBTransport> transport = Find(group_id);
  return transport ? transport->ConnectedMembers() : std::list<im::UID>();
}

// The group id travels instead of the transport, so if the board was closed meanwhile, Find
// returns null and the task ends.
void DGWhiteBoard::PostRenegotiate(const std::string& group_id, const im::UID& peer,
                                   network::session::IP2PWBSession* closed) {
  im::AlmightyThreadPool::Instance()->Post(this, &DGWhiteBoard::Renegotiate, group_id, peer,
                                           closed);
}

void DGWhiteBoard::Renegotiate(std::string group_id, im::UID peer,
                               network::session::IP2PWBSession* closed) {
  if (std::shared_ptr<DGWBTransport> transport = Find(group_id)) {
    transport->Renegotiate(peer, closed);
  }
}

bool DGWhiteBoard::AcceptsSender(const im::UID& from, const std::string& sid) {
  if (from == own_user()) return false;
  MemberCheck check;
  {
    std::lock_guard lock(check_lock_);
    // Copied so that the check runs without this lock; the one DiscussionGroupImpl installs takes
    // its own groups lock.
    check = member_check_;
  }
  if (check) return check(sid, from);
  std::shared_ptr<DGWBTransport> transport = Find(sid);
  return transport && transport->HasMember(from);
}

// ---- events ---------------------------------------------------------------------------

bool DGWhiteBoard::OnInquire(const im::UID& from, const std::string& sid, gloox::Tag* sessionid,
                             std::unique_ptr<gloox::Tag>* reply) {
  std::shared_ptr<DGWBTransport> transport = Find(sid);
  return transport && transport->OnInquire(from, sessionid, reply);
}

void DGWhiteBoard::OnAnswer(const im::UID& from, const std::string& sid, gloox::Tag* sessionid,
                            bool accepted) {
  if (std::shared_ptr<DGWBTransport> transport = Find(sid)) {
    transport->OnAnswer(from, sessionid, accepted);
  }
}

void DGWhiteBoard::OnQuit(const im::UID& from, const std::string& sid) {
  if (std::shared_ptr<DGWBTransport> transport = Find(sid)) transport->OnQuit(from);
}

// Handled like an inquiry: the own id stays and the peer's new one changes the number, for example
// from 7 × 9 = 63 to 7 × 12 = 84, so the old session is replaced.
bool DGWhiteBoard::OnReconnectCmd(const im::UID& from, const std::string& sid,
                                  gloox::Tag* sessionid, std::unique_ptr<gloox::Tag>* reply) {
  std::shared_ptr<DGWBTransport> transport = Find(sid);
  return transport && transport->OnInquire(from, sessionid, reply);
}

void DGWhiteBoard::OnReconnectAnswer(const im::UID& from, const std::string& sid, bool accepted,
                                     gloox::Tag* sessionid) {
  if (std::shared_ptr<DGWBTransport> transport = Find(sid)) {
    transport->OnAnswer(from, sessionid, accepted);
  }
}

bool DGWhiteBoard::OnCandidate(const im::UID& from, const std::string& sid, const std::string&,
                               int type, const std::string& address, int protocol) {
  std::shared_ptr<DGWBTransport> transport = Find(sid);
  if (!transport) return false;
  // The result says only that the board is open; a candidate that cannot be parsed or has no
  // session yet is dropped.
  transport->AddRemoteCandidate(from, address, type, protocol);
  return true;
}

}  // namespace p2p
