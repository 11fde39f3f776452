/*
 * Runs one meeting at a time as direct links to each member, whose record holds up to three
 * transports: voice, video and whiteboard. Join sends own session ids; at the other end OnInquire
 * answers with its ids and makes its transports, and OnAnswer then makes and connects those at the
 * joining end. A closed session goes through Reconnect, OnReconnectCmd and OnReconnectAnswer,
 * which renew one medium under fresh ids. Run must come before Open, and Open before Join or the
 * events do anything. Meeting state, listener and member records have a lock each.
 */
#include "FreeMeetingPort.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <utility>

#include "imcore/Logging.h"
#include "imcore/Protocol.h"
#include "network/session/SessionEntry.h"

namespace p2p {

namespace {

// Indexed by the numeric value of SessionType as well as by the slot in Member::ids, so the order
// of the words, the enum values and the slots must stay in step.
const char* const kMediumWords[3] = {"voice", "video", "wb"};

log4cplus::Logger Logger() { return logging::LoggerConfig::GetLogger("P2P_FreeM"); }

// Gives -1 for an unknown word; callers must test for it before they use the result as an index.
int MediumOf(const std::string& word) {
  for (int medium = 0; medium < 3; ++medium) {
    if (word == kMediumWords[medium]) return medium;
  }
  return -1;
}

// One 32-bit value keeps both ends' ids for a medium, the own one in the upper half: 0x00030005 is
// own id 3 and peer id 5.
uint16_t OwnHalf(uint32_t id) { return static_cast<uint16_t>(id >> 16); }
uint16_t PeerHalf(uint32_t id) { return static_cast<uint16_t>(id & 0xFFFF); }

}  // namespace

// Runs again for every incoming candidate, so Connect has to put up with repeated calls. A medium
// whose transport could not be made is null and is passed over.
void FreeMeetingPort::Member::ConnectAll() {
  if (voice) voice->Connect();
  if (video) video->Connect();
  if (whiteboard) whiteboard->Connect();
}

FreeMeetingPort::FreeMeetingPort(gloox::ClientBase* client, CallMedia media)
    : DGP2P(client, im::protocol::kProfileFreeMeeting), media_(media) {}

// Reconnect tasks posted to the thread pool hold a pointer to this object, so they must have
// finished before the members are destroyed. Stop comes first: with the meeting id cleared, a task
// that starts later returns at once.
FreeMeetingPort::~FreeMeetingPort() {
  Stop();
  WaitForPendingTasks();
}

// The engine is stored before the running flag is set, so whoever sees the flag also finds the
// engine. Having no engine is no failure: the port still runs, but CreateTransports then makes
// nothing.
int FreeMeetingPort::Run() {
  if (running_.load()) return 0;
  engine::EngineWrapper* engine = media_.engine != nullptr ? media_.engine : CallEngineWrapper();
  if (engine != nullptr) engine->Init(0);
  engine_.store(engine);
  running_.store(true);
  return 0;
}

// The order matters. The listener goes first, so that it hears nothing of the teardown, and the
// engine pointer goes after EndMeeting, which still needs it to release the local channels.
int FreeMeetingPort::Stop() {
  if (!running_.load()) return 0;
  {
    std::lock_guard lock(listener_lock_);
    listener_ = nullptr;
  }
  EndMeeting();
  engine_.store(nullptr);
  running_.store(false);
  return 0;
}

// The lock is held during the call, so once Stop has cleared the pointer no call to the old
// listener is running on another thread or can begin.
template <class Call>
void FreeMeetingPort::WithListener(Call call) {
  std::lock_guard lock(listener_lock_);
  if (listener_ != nullptr) call(listener_);
}

// Session managers passed in through the media settings take precedence over the process-wide
// instances, separately for each medium.
network::session::SessionManagerHandle* FreeMeetingPort::Handle(SessionType medium) {
  switch (medium) {
    case SessionType::kVoice:
      return media_.voice_sessions != nullptr
                 ? media_.voice_sessions
                 : network::session::VoiceSessionManager::GetInstance();
    case SessionType::kVideo:
      return media_.video_sessions != nullptr
                 ? media_.video_sessions
                 : network::session::VideoSessionManager::GetInstance();
    case SessionType::kWhiteBoard:
      return media_.wb_sessions != nullptr ? media_.wb_sessions
                                           : network::session::WBSessionManager::GetInstance();
  }
  return nullptr;
}

// Gives 0 when the medium has no session manager.
uint16_t FreeMeetingPort::NewId(SessionType medium) {
  network::session::SessionManagerHandle* handle = Handle(medium);
  return handle != nullptr && handle->manager != nullptr ? handle->manager->NewSessionId() : 0;
}

std::string FreeMeetingPort::meeting_id() {
  std::lock_guard lock(state_lock_);
  return meeting_id_;
}

// The check for an empty id keeps a stanza with an empty sid from matching while no meeting is
// open.
bool FreeMeetingPort::InMeeting(const std::string& sid) {
  std::lock_guard lock(state_lock_);
  return !meeting_id_.empty() && sid == meeting_id_;
}

// A stanza for another meeting passes here and is turned down by the event handler itself. For the
// current meeting an empty allowed set admits everyone but the own user.
bool FreeMeetingPort::AcceptsSender(const im::UID& from, const std::string& sid) {
  if (from == own_user()) return false;
  std::lock_guard lock(state_lock_);
  if (meeting_id_.empty() || sid != meeting_id_) return true;  // refused by the events
  return allowed_.empty() || allowed_.count(from) != 0;
}

// The texts are read when a video transport is made, so a change reaches later transports only;
// existing channels keep what they were given.
void FreeMeetingPort::SetRenderTexts(const std::wstring& text, const std::wstring& timeout_text) {
  std::lock_guard lock(state_lock_);
  render_text_ = text;
  render_timeout_text_ = timeout_text;
}

std::set<im::UID> FreeMeetingPort::Members() {
  std::set<im::UID> members;
  std::shared_lock lock(members_lock_);
  for (const auto& [member, record] : members_) members.insert(member);
  return members;
}

// ---- opening, joining, ending --------------------------------------------------------

int FreeMeetingPort::Open(const std::string& meeting_id, FreeMeetingListener* listener,
                          std::set<im::UID> allowed) {
  // Returns 2 when not running or when the id is empty, and 9 when a meeting is already open. The
  // open meeting is then left as it was, with its listener and allowed set.
  if (!running_.load() || meeting_id.empty()) return 2;
  {
    std::lock_guard lock(state_lock_);
    if (!meeting_id_.empty()) return 9;
    meeting_id_ = meeting_id;
    allowed_ = std::move(allowed);
  }
  std::lock_guard lock(listener_lock_);
  listener_ = listener;
  return 0;
}

std::unique_ptr<gloox::Tag> FreeMeetingPort::OwnIds(Member* member) {
  const uint16_t voice = NewId(SessionType::kVoice);
  const uint16_t video = NewId(SessionType::kVideo);
  const uint16_t board = NewId(SessionType::kWhiteBoard);
  // The peer's half starts at zero and stays so until its ids arrive. Own id 3 is stored as
  // 0x00030000, while the element for the wire carries the plain 3.
  member->ids[0] = static_cast<uint32_t>(voice) << 16;
  member->ids[1] = static_cast<uint32_t>(video) << 16;
  member->ids[2] = static_cast<uint32_t>(board) << 16;
  return MakeSessionIdElement({{"voice", voice}, {"video", video}, {"wb", board}});
}

void FreeMeetingPort::ReadPeerIds(const gloox::Tag* sessionid, Member* member) {
  for (int medium = 0; medium < 3; ++medium) {
    int id = 0;
    if (ReadSessionIdItem(sessionid, kMediumWords[medium], &id)) {
      // Only the lower half is replaced: 0x00030000 with peer id 5 becomes 0x00030005. A medium
      // missing from the element keeps the half it had.
      member->ids[medium] = (member->ids[medium] & 0xFFFF0000u) | static_cast<uint16_t>(id);
    }
  }
}

// Returns 9 without a meeting, and 4 for the own user, a user not allowed or one who already has a
// record.
int FreeMeetingPort::Join(const im::UID& member) {
  std::string id;
  {
    std::lock_guard lock(state_lock_);
    if (meeting_id_.empty()) return 9;
    if (!allowed_.empty() && allowed_.count(member) == 0) return 4;
    id = meeting_id_;
  }
  if (member == own_user()) return 4;
  auto record = std::make_unique<Member>();
  std::unique_ptr<gloox::Tag> ids = OwnIds(record.get());
  {
    // The record must be in the map before the inquiry goes out, because OnAnswer ignores an
    // answer from a user without one. The inquiry itself is sent with the lock released.
    std::unique_lock lock(members_lock_);
    if (!members_.emplace(member, std::move(record)).second) return 4;
  }
  Inquire(member, std::move(ids), id);
  return 0;
}

int FreeMeetingPort::Leave() {
  EndMeeting();
  return 0;
}

void FreeMeetingPort::EndMeeting() {
  std::string id;
  int voice_channel, video_channel;
  {
    // Clearing the id under the lock makes a second or concurrent call return at once, and turns
    // away events and reconnects that check it from here on. The local channels are taken over in
    // the same step, so they are released once.
    std::lock_guard lock(state_lock_);
    if (meeting_id_.empty()) return;
    id = meeting_id_;
    meeting_id_.clear();
    allowed_.clear();
    voice_channel = local_voice_channel_;
    video_channel = local_video_channel_;
    local_voice_channel_ = local_video_channel_ = -1;
  }
  // Members are taken out one at a time so that the quit notice is sent, and the transports
  // destroyed at the end of each round, without the members lock.
  for (;;) {
    std::unique_ptr<Member> record;
    im::UID member;
    {
      std::unique_lock lock(members_lock_);
      if (members_.empty()) break;
      member = members_.begin()->first;
      record = std::move(members_.begin()->second);
      members_.erase(members_.begin());
    }
    Quit(member, id);
  }
  engine::EngineWrapper* engine = engine_.load();
  if (engine != nullptr) {
    engine->VoiceSetting8(-1, 0);
    // A channel of -1 was never made. Sending, rendering and receiving are stopped before the
    // channel they use is deleted.
    if (video_channel != -1) {
      engine->StopVideoSend(video_channel);
      engine->StopRender(video_channel);
      engine->StopVideoReceive(video_channel);
      engine->StopCapture();
      engine->DeleteVideoChannel(video_channel);
    }
    if (voice_channel != -1) {
      engine->StopVoiceSend(voice_channel);
      engine->DeleteVoiceChannel(voice_channel);
    }
    engine->StopRender(-1);
    engine->EndVideo();
  }
  send_video_.store(false);
}

void FreeMeetingPort::RemoveMember(const im::UID& member) {
  // Declared outside the locked block so that the transports are destroyed after the lock is
  // released and other threads need not wait for it. An unknown member is ignored.
  std::unique_ptr<Member> record;
  {
    std::unique_lock lock(members_lock_);
    auto it = members_.find(member);
    if (it == members_.end()) return;
    record = std::move(it->second);
    members_.erase(it);
  }
}

// ---- transports ---------------------------------------------------------------------------

void FreeMeetingPort::CreateTransports(const im::UID& peer, Member* member, int medium) {
  // A negative medium makes all three, otherwise just the one given. The record must not be
  // visible to other threads yet, or the caller must hold the members lock exclusively. The peer's
  // ids must already be in the record, since the session numbers depend on them.
  engine::EngineWrapper* engine = engine_.load();
  if (engine == nullptr) return;
  auto number = [&](int index) {
    // The product does not depend on which end computes it, so both arrive at the same session
    // number without agreeing on one: own 3 and peer 5 give 15 here, and own 5 and peer 3 give 15
    // there.
    return static_cast<int>(OwnHalf(member->ids[index])) * PeerHalf(member->ids[index]);
  };
  const std::string name = peer.ToString();
  if (medium < 0 || medium == 0) {
    bool existed = false;
    network::session::IP2PVoiceSession* session = network::session::CreateP2PVoiceSession(
        Handle(SessionType::kVoice), name, &existed, number(0), 0);
    const int channel = session != nullptr ? engine->CreateVoiceChannel(1) : -1;
    if (channel != -1) {
      member->voice = std::make_unique<FMVoiceTransport>(this, peer, channel, session);
      // Voice and video of a member are linked by whichever is made second. With a fresh record
      // that is the video block below; when voice alone is renewed, it is this line.
      if (member->video) engine->ConnectAudioChannel(member->video->channel(), channel);
    } else {
      // No transport has taken over the session at this point, so it is freed here; it may be null
      // if making the session was what failed.
      delete session;
      LOG4CPLUS_DEBUG(Logger(), "voice transport not made for " << name);
    }
  }
  if (medium < 0 || medium == 1) {
    bool existed = false;
    network::session::IP2PVideoSession* session = network::session::CreateP2PVideoSession(
        Handle(SessionType::kVideo), name, &existed, number(1), 0);
    const int channel = session != nullptr ? engine->CreateVideoChannel(1) : -1;
    if (channel != -1) {
      std::wstring text, timeout_text;
      {
        // The state lock is taken here while OnAnswer or a reconnect holds the members lock. Code
        // holding the state lock must therefore never ask for the members lock, or two threads
        // could block each other.
        std::lock_guard lock(state_lock_);
        text = render_text_;
        timeout_text = render_timeout_text_;
      }
      if (!text.empty()) engine->SetRenderText(channel, text);
      if (!timeout_text.empty()) engine->SetRenderTextTimeout(channel, timeout_text, 10000);
      member->video = std::make_unique<FMVideoTransport>(this, peer, channel, session);
      if (member->voice) engine->ConnectAudioChannel(channel, member->voice->channel());
    } else {
      delete session;
      LOG4CPLUS_DEBUG(Logger(), "video transport not made for " << name);
    }
  }
  if (medium < 0 || medium == 2) {
    bool existed = false;
    network::session::IP2PWBSession* session = network::session::CreateP2PWBSession(
        Handle(SessionType::kWhiteBoard), name, &existed, number(2), 0);
    if (session != nullptr) {
      member->whiteboard = std::make_unique<FMWBTransport>(this, peer, session);
    } else {
      LOG4CPLUS_DEBUG(Logger(), "whiteboard transport not made for " << name);
    }
  }
}

void FreeMeetingPort::ResetTransport(Member* member, SessionType medium) {
  switch (medium) {
    case SessionType::kVoice:
      member->voice.reset();
      break;
    case SessionType::kVideo:
      member->video.reset();
      break;
    case SessionType::kWhiteBoard:
      member->whiteboard.reset();
      break;
  }
}

void FreeMeetingPort::SendLocalCandidate(const im::UID& member, const std::string& name, int type,
                                         const std::string& address, int protocol) {
  const std::string id = meeting_id();
  // Without a meeting the candidate is dropped.
  if (!id.empty()) SendCandidate(member, id, name, type, address, protocol);
}

void FreeMeetingPort::DeliverWhiteBoard(const im::UID& member, const char* data, int length) {
  const std::string id = meeting_id();
  WithListener(
      [&](FreeMeetingListener* listener) { listener->OnWhiteBoardData(member, id, data, length); });
}

int FreeMeetingPort::SendWhiteBoard(const im::UID& member, const char* data, int length) {
  // The shared lock is kept during the send, because replacing or removing the transport needs the
  // exclusive lock and so cannot happen meanwhile.
  std::shared_lock lock(members_lock_);
  auto it = members_.find(member);
  if (it == members_.end() || !it->second->whiteboard) return -1;
  return it->second->whiteboard->Send(data, length);
}

int FreeMeetingPort::VoiceLevel(const im::UID& member, int* level) {
  *level = 0;
  engine::EngineWrapper* engine = engine_.load();
  std::shared_lock lock(members_lock_);
  auto it = members_.find(member);
  if (engine == nullptr || it == members_.end() || !it->second->voice) return 7;
  return engine->VoiceSetting5(level, it->second->voice->channel()) == 0 ? 0 : 7;
}

// Ends the session but leaves the transport in the record; Reconnect replaces it once the closing
// is reported. True means a transport was there, and the whiteboard gives false.
bool FreeMeetingPort::DropSession(const im::UID& member, SessionType medium) {
  std::shared_lock lock(members_lock_);
  auto it = members_.find(member);
  if (it == members_.end()) return false;
  if (medium == SessionType::kVoice && it->second->voice) {
    it->second->voice->DropSession();
    return true;
  }
  if (medium == SessionType::kVideo && it->second->video) {
    it->second->video->DropSession();
    return true;
  }
  return false;
}

void FreeMeetingPort::OnSessionClosed(const im::UID& member, bool video, uint64_t serial) {
  // Handed to the pool because Reconnect takes the members lock exclusively and destroys the
  // reporting transport. Run directly, it would block itself if the closing came from within
  // DropSession, which holds the shared lock.
  im::AlmightyThreadPool::Instance()->Post(
      this, &FreeMeetingPort::Reconnect, member,
      static_cast<int>(video ? SessionType::kVideo : SessionType::kVoice), serial);
}

void FreeMeetingPort::OnBoardClosed(const im::UID& member, uint64_t serial) {
  im::AlmightyThreadPool::Instance()->Post(this, &FreeMeetingPort::Reconnect, member,
                                           static_cast<int>(SessionType::kWhiteBoard), serial);
}

void FreeMeetingPort::Reconnect(im::UID member, int medium, uint64_t serial) {
  const std::string id = meeting_id();
  if (id.empty()) return;
  const auto type = static_cast<SessionType>(medium);
  uint16_t own = 0;
  {
    std::unique_lock lock(members_lock_);
    auto it = members_.find(member);
    if (it == members_.end()) return;
    Member* record = it->second.get();
    // Only the transport whose session closed is replaced.
    const uint64_t current =
        type == SessionType::kVoice   ? (record->voice ? record->voice->serial() : 0)
        : type == SessionType::kVideo ? (record->video ? record->video->serial() : 0)
                                      : (record->whiteboard ? record->whiteboard->serial() : 0);
    // A missing transport counts as 0. If session 4 closed but the peer's reconnect has already
    // put transport 5 in place, 5 differs from 4 and the late report is dropped.
    if (current != serial) return;
    ResetTransport(record, type);
    own = NewId(type);
    // The peer's half is cleared along with the old id, and no transport exists until
    // OnReconnectAnswer supplies the new half.
    record->ids[medium] = static_cast<uint32_t>(own) << 16;
  }
  SendReconnect(MakeSessionIdElement({{kMediumWords[medium], own}}), member, id);
}

// ---- events -----------------------------------------------------------------------------

bool FreeMeetingPort::OnInquire(const im::UID& from, const std::string& sid, gloox::Tag* sessionid,
                                std::unique_ptr<gloox::Tag>* reply) {
  if (!InMeeting(sid)) return false;
  RemoveMember(from);  // an earlier record goes with its transports
  auto record = std::make_unique<Member>();
  *reply = OwnIds(record.get());
  ReadPeerIds(sessionid, record.get());
  // The transports are made but not connected: the peer can work out the session numbers only once
  // it has the reply, so its first candidate triggers the connect in OnCandidate.
  CreateTransports(from, record.get(), -1);
  {
    std::unique_lock lock(members_lock_);
    members_[from] = std::move(record);
  }
  // Called without the members lock, so the listener may call Members or SendWhiteBoard from
  // inside the event.
  WithListener([&](FreeMeetingListener* listener) { listener->OnMemberJoined(from); });
  return true;
}

void FreeMeetingPort::OnAnswer(const im::UID& from, const std::string& sid, gloox::Tag* sessionid,
                               bool accepted) {
  if (!InMeeting(sid)) return;
  if (!accepted) {
    RemoveMember(from);
    return;
  }
  {
    std::unique_lock lock(members_lock_);
    auto it = members_.find(from);
    if (it == members_.end()) return;
    Member* record = it->second.get();
    ReadPeerIds(sessionid, record);
    CreateTransports(from, record, -1);
    // Both ends know both ids by now, so this end can connect at once.
    record->ConnectAll();
  }
  WithListener([&](FreeMeetingListener* listener) { listener->OnMemberJoined(from); });
}

void FreeMeetingPort::OnQuit(const im::UID& from, const std::string& sid) {
  if (InMeeting(sid)) RemoveMember(from);
}

bool FreeMeetingPort::OnCandidate(const im::UID& from, const std::string& sid,
                                  const std::string& session_type, int type,
                                  const std::string& address, int protocol) {
  if (!InMeeting(sid)) return false;
  PeerCandidate checked;
  // An address that does not parse is refused before any member is looked up or connected.
  if (!ParseCandidateAddress(address, &checked)) return false;
  std::shared_lock lock(members_lock_);
  auto it = members_.find(from);
  // A candidate from a user without a record is acknowledged but has no effect.
  if (it == members_.end()) return true;
  Member* record = it->second.get();
  record->ConnectAll();
  // The medium is found by substring and voice is tried first, so a name containing both words
  // would go to the voice transport.
  if (session_type.find("voice") != std::string::npos) {
    if (record->voice) record->voice->AddRemoteCandidate(session_type, type, address, protocol);
  } else if (session_type.find("video") != std::string::npos) {
    if (record->video) record->video->AddRemoteCandidate(session_type, type, address, protocol);
  } else if (session_type.find("wb") != std::string::npos) {
    if (record->whiteboard) {
      record->whiteboard->AddRemoteCandidate(session_type, type, address, protocol);
    }
  }
  return true;
}

bool FreeMeetingPort::OnReconnectCmd(const im::UID& from, const std::string& sid,
                                     gloox::Tag* sessionid, std::unique_ptr<gloox::Tag>* reply) {
  if (!InMeeting(sid) || sessionid == nullptr) return false;
  // Only the first item counts; one command renews one medium.
  const gloox::Tag* item = sessionid->findChild("item");
  if (item == nullptr) return false;
  const int medium = MediumOf(item->findAttribute("type"));
  int peer = 0;
  if (medium < 0 || !ReadSessionIdItem(sessionid, kMediumWords[medium], &peer)) return false;
  const auto type = static_cast<SessionType>(medium);
  std::unique_lock lock(members_lock_);
  auto it = members_.find(from);
  if (it == members_.end()) return false;
  Member* record = it->second.get();
  ResetTransport(record, type);
  const uint16_t own = NewId(type);
  // Both halves are written together, as the peer's new id came with the command. As in OnInquire,
  // connecting waits for a candidate.
  record->ids[medium] = (static_cast<uint32_t>(own) << 16) | static_cast<uint16_t>(peer);
  CreateTransports(from, record, medium);
  *reply = MakeSessionIdElement({{kMediumWords[medium], own}});
  return true;
}

void FreeMeetingPort::OnReconnectAnswer(const im::UID& from, const std::string& sid, bool accepted,
                                        gloox::Tag* sessionid) {
  if (!InMeeting(sid)) return;
  if (!accepted) {
    // A refused reconnect removes the member with all media, not just the one being renewed.
    RemoveMember(from);
    return;
  }
  const gloox::Tag* item = sessionid != nullptr ? sessionid->findChild("item") : nullptr;
  if (item == nullptr) return;
  const int medium = MediumOf(item->findAttribute("type"));
  int peer = 0;
  if (medium < 0 || !ReadSessionIdItem(sessionid, kMediumWords[medium], &peer)) return;
  std::unique_lock lock(members_lock_);
  auto it = members_.find(from);
  if (it == members_.end()) return;
  Member* record = it->second.get();
  // The OR relies on Reconnect having left the lower half at zero: 0x00070000 with peer id 5
  // becomes 0x00070005, which gives session number 35.
  record->ids[medium] |= static_cast<uint16_t>(peer);
  ResetTransport(record, static_cast<SessionType>(medium));
  CreateTransports(from, record, medium);
  record->ConnectAll();
}

}  // namespace p2p
