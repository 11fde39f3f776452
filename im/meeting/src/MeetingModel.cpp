/*
 * Keeps the in-memory state of one joined meeting and the APR memory pools that go with it. Member
 * flags sit in a map that the setters and getters reach through SetState and GetState, while video
 * positions and channels live in the JoinContext. Once that context has been released, the methods
 * working on it report an error or an empty result. One recursive mutex guards the maps, the event
 * handler, the layouts and the spokesman. Lookups that return a result code write their output
 * argument just on success. Media operations have fixed default answers here.
 */
#include "MeetingModel.h"

#include <apr_general.h>
#include <log4cplus/loggingmacros.h>

#include "imcore/Logging.h"

namespace meeting {
namespace {

// Short names for the shared result codes. Success is 0, and some methods below answer with a
// plain -1 instead of one of these.
constexpr int kFeatureNotImplemented = MeetingResultFeatureNotImplemented;
constexpr int kInvalidArgument = MeetingResultInvalidArgument;
constexpr int kNotFound = MeetingResultNotFound;
constexpr int kNoMedia = MeetingResultNoMedia;
constexpr int kNoSuchVideo = MeetingResultNoSuchVideo;

// The local static makes apr_initialize run once, even when several threads arrive together. The
// outcome is remembered, so a failure is not retried by later calls.
bool InitializeApr() {
  static const bool initialized = apr_initialize() == APR_SUCCESS;
  return initialized;
}

}  // namespace

// ---------------------------------------------------------------------------
// JoinContext

JoinContext::JoinContext() = default;

// After a failed InitPools the root pool is null and there is nothing left to release.
JoinContext::~JoinContext() {
  // The root pool owns the allocator and the sub-pools.
  if (rootPool != nullptr) apr_pool_destroy(rootPool);
}

// Builds the allocator, a root pool on top of it, the allocator's mutex and then the sub-pools. A
// second call after success is refused, because it would overwrite pointers to pools still in use.
// A failure returns -1 and resets the pointers to null, so the guard does not block another
// attempt.
int JoinContext::InitPools() {
  if (allocator != nullptr) return kInvalidArgument;
  if (!InitializeApr() || apr_allocator_create(&allocator) != APR_SUCCESS) {
    allocator = nullptr;
    return -1;
  }
  // Undoes a partial setup. Without a root pool the allocator has to be destroyed directly. With
  // one, destroying the pool releases the allocator and the sub-pools created so far, so their
  // pointers are cleared as well.
  auto fail = [this] {
    if (rootPool != nullptr) {
      apr_pool_destroy(rootPool);  // frees the allocator it owns
    } else {
      apr_allocator_destroy(allocator);
    }
    rootPool = nullptr;
    allocator = nullptr;
    for (apr_pool_t*& pool : subPools) pool = nullptr;
    return -1;
  };
  if (apr_pool_create_ex(&rootPool, nullptr, nullptr, allocator) != APR_SUCCESS) {
    // Makes sure fail() takes the branch that destroys the allocator directly.
    rootPool = nullptr;
    return fail();
  }
  // Must come before the next step that can fail: fail() destroys just the root pool and relies on
  // that to free the allocator too.
  apr_allocator_owner_set(allocator, rootPool);
  apr_thread_mutex_t* mutex = nullptr;
  // The mutex is allocated from the root pool and so lives as long as it does. Nested means that
  // the thread holding it may lock it again.
  if (apr_thread_mutex_create(&mutex, APR_THREAD_MUTEX_NESTED, rootPool) != APR_SUCCESS) {
    return fail();
  }
  // The sub-pools share this allocator, so threads working in different sub-pools can request
  // memory at the same time. One pool used by several threads still needs its own locking.
  apr_allocator_mutex_set(allocator, mutex);
  // Iterates by reference so that the new pools land in the array. As children of the root pool
  // they use its allocator and are destroyed with it.
  for (apr_pool_t*& pool : subPools) {
    if (apr_pool_create(&pool, rootPool) != APR_SUCCESS) return fail();
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Meeting: construction, handler, member states

Meeting::Meeting(const MID& mid, const im::UID& localUser, JoinContext* context)
    : logger_(logging::LoggerConfig::GetLogger("Meeting")),
      mid_(mid),
      localUser_(localUser),
      joinContext_(context) {}

// Does not destroy the join context; whoever tears the meeting down takes it out with
// ReleaseJoinContext.
Meeting::~Meeting() = default;

int Meeting::RestartEngine() { return kFeatureNotImplemented; }

void Meeting::AbandonStart() {}

// Replaces the current handler and returns the one just passed in, not the one it replaced.
MeetingEventHandler* Meeting::SetEventHandler(MeetingEventHandler* handler) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  eventHandler_ = handler;
  return handler;
}

void Meeting::RemoveEventHandler(MeetingEventHandler*) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  eventHandler_ = nullptr;
}

// The lock covers copying the pointer, not the handler's lifetime, so the handler has to outlive
// the calls made through the returned pointer.
MeetingEventHandler* Meeting::EventHandler() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return eventHandler_;
}

// Runs the change under the lock and returns 0 in each case, since an unknown member is added on
// the spot. Even SetMemberJoined with false leaves an entry for a member not seen before.
template <class Apply>
int Meeting::SetState(const im::UID& member, Apply apply) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  apply(members_[member]);  // a new member starts with the defaults
  return 0;
}

// Uses find instead of the index operator so that a query does not add a member. On a miss the
// read function is not run and the caller's variable keeps its old value.
template <class Read>
int Meeting::GetState(const im::UID& member, Read read) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto it = members_.find(member);
  if (it == members_.end()) return kNotFound;
  read(it->second);
  return 0;
}

int Meeting::SetMemberJoined(const im::UID& member, bool joined) {
  return SetState(member, [&](MemberState& s) { s.joined = joined ? 1 : 0; });
}
int Meeting::GetMemberJoined(const im::UID& member, bool& joined) {
  return GetState(member, [&](const MemberState& s) { joined = s.joined != 0; });
}
int Meeting::GetMemberAudioStatus(const im::UID& member, int& status) {
  return GetState(member, [&](const MemberState& s) { status = s.audio; });
}
int Meeting::SetMemberAudioStatus(const im::UID& member, int status) {
  return SetState(member, [&](MemberState& s) { s.audio = status; });
}
int Meeting::GetMemberVideoStatus(const im::UID& member, int& status) {
  return GetState(member, [&](const MemberState& s) { status = s.video; });
}
// Both values change under one lock, so a reader never sees a new status with the old position.
// This position is separate from the one SetVideoId keeps in the join context; OnPreXUserJoin sets
// both.
int Meeting::SetMemberVideoStatus(const im::UID& member, int status, int videoId) {
  return SetState(member, [&](MemberState& s) {
    s.video = status;
    s.videoId = videoId;
  });
}
int Meeting::SetMemberScrshareAuth(const im::UID& member, int status) {
  return SetState(member, [&](MemberState& s) { s.screenShareAuth = status; });
}
int Meeting::GetMemberScrshareAuth(const im::UID& member, int& status) {
  return GetState(member, [&](const MemberState& s) { status = s.screenShareAuth; });
}
int Meeting::SetMemberTerminal(const im::UID& member, const std::string& terminal) {
  return SetState(member, [&](MemberState& s) { s.terminal = terminal; });
}
int Meeting::GetMemberTerminal(const im::UID& member, std::string& terminal) {
  return GetState(member, [&](const MemberState& s) { terminal = s.terminal; });
}

// Replaces the caller's map with a copy, which later changes in the meeting do not reach.
int Meeting::GetMemberStatusMap(std::map<im::UID, MemberState>& states) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  states = members_;
  return 0;
}

// ---------------------------------------------------------------------------
// Media defaults: operations a meeting does not support

int Meeting::RestartMediaSession(const std::string&, const JoinContext&) { return -1; }
// The window operations answer -1, so a caller can tell that nothing was shown or moved.
int Meeting::SetVideoWindowRect(int, const VideoRegion&) { return -1; }
int Meeting::SetVideoWindowParam(int, const std::u16string&, const std::u16string&, int) {
  return -1;
}
int Meeting::SetVideoWindowVisible(int, bool) { return -1; }
int Meeting::SetVideoWindowOption(int, int) { return -1; }
int Meeting::ShowMemberVideo(const im::UID&) { return -1; }
int Meeting::HideMembersVideo() { return -1; }
// These switches answer 0 although they do nothing, which lets callers use them without handling
// an error. The result is no proof that a stream changed.
int Meeting::SetVideoRecvStatus(bool) { return 0; }
int Meeting::SetVideoSendStatus(bool) { return 0; }
int Meeting::SetVideoRecvExclusive(const std::string&) { return 0; }
int Meeting::SetVideoRecvExclusive(int) { return 0; }
int Meeting::SetAudioRecvStatus(bool) { return 0; }
int Meeting::SetVoiceSendStatus(bool) { return 0; }
// Leaves the structure as it was passed in, so the caller has to initialise it.
void Meeting::GetTraffic(MeetingTraffic&) {}
int Meeting::SyncWBHistory(const im::UID&, network::session::_WhiteBoardPacket*, int) { return -1; }
int Meeting::SendGroupMessage(const std::string&, int64_t) { return 0; }
int Meeting::SendSingleMessage(const std::string&, const im::UID&, int64_t) { return 0; }
int Meeting::RequestChatHistory(const std::string&) { return 0; }
int Meeting::StartScreenShare() { return 0; }
int Meeting::StopScreenShare() { return 0; }
void Meeting::RefreshScreenShare() {}
int Meeting::StartScreenShareRender() { return 0; }
int Meeting::StopScreenShareRender() { return 0; }
int Meeting::SetScreenShareView(uint16_t, uint16_t) { return 0; }
int Meeting::SetScreenShareLevel(int) { return 0; }
int Meeting::SetScreenShareOption(int) { return 0; }

// ---------------------------------------------------------------------------
// Video positions and channels

int Meeting::SetVideoId(const im::UID& member, unsigned videoId) {
  // Arguments are checked before the context, so position 5 gives the invalid argument code even
  // when there is no join context.
  if (member.UserName().empty() || videoId < 1 || videoId > 4) return kInvalidArgument;
  if (joinContext_ == nullptr) return kNoMedia;
  LOG4CPLUS_DEBUG_FMT(logger_, "SetVideoId,MID=%s,member=%s,%s,videoId=%u", mid_.ToString().c_str(),
                      member.UserName().c_str(), member == localUser_ ? "LocalUser" : "RemoteUser",
                      videoId);
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // A member has one position, and a new one replaces the old. Other members are not checked, so
  // two of them can hold the same position.
  joinContext_->videoIds[member] = static_cast<int>(videoId);
  return 0;
}

// Separates a meeting without a join context (no media) from a member without a position (not
// found).
int Meeting::GetVideoId(const im::UID& member, int& videoId) {
  if (joinContext_ == nullptr) return kNoMedia;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto it = joinContext_->videoIds.find(member);
  if (it == joinContext_->videoIds.end()) return kNotFound;
  videoId = it->second;
  return 0;
}

int Meeting::RemoveVideoId(const im::UID& member) {
  if (joinContext_ == nullptr) return kNoMedia;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // erase returns the number of entries removed, so a second removal of the same member reports
  // not found.
  return joinContext_->videoIds.erase(member) != 0 ? 0 : kNotFound;
}

// The map is keyed by member, so finding the holder of a position takes a scan. If two members
// share it, the first one met is returned.
int Meeting::GetMemberByVideoId(im::UID& member, int videoId) {
  if (joinContext_ == nullptr) return kNoSuchVideo;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  for (const auto& [uid, position] : joinContext_->videoIds) {
    if (position == videoId) {
      member = uid;
      return 0;
    }
  }
  return kNoSuchVideo;
}

int Meeting::SetChannelId(const im::UID& member, uint16_t channel) {
  if (joinContext_ == nullptr) return -1;
  // Channel 0 is refused, so a stored channel is never 0.
  if (channel == 0 || member.UserName().empty()) return kInvalidArgument;
  LOG4CPLUS_DEBUG_FMT(logger_, "设置会议成员 %s:%s channelId=%d", mid_.ToString().c_str(),
                      member.UserName().c_str(), static_cast<int>(channel));
  std::lock_guard<std::recursive_mutex> lock(lock_);
  joinContext_->channelIds[member] = channel;
  return 0;
}

int Meeting::GetChannelId(const im::UID& member, uint16_t& channel) {
  if (joinContext_ == nullptr) return -1;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto it = joinContext_->channelIds.find(member);
  if (it == joinContext_->channelIds.end()) return kNotFound;
  channel = it->second;
  return 0;
}

// Reverse lookup by scanning the members' channels. The member argument is left alone when no one
// holds the channel.
bool Meeting::GetMemberByChannel(uint16_t channel, im::UID& member) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (joinContext_ == nullptr) return false;
  for (const auto& [uid, held] : joinContext_->channelIds) {
    if (held == channel) {
      member = uid;
      return true;
    }
  }
  return false;
}

// -1 stands for both a missing join context and a position that has no channel yet.
int Meeting::GetVideoChannel(int videoId) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (joinContext_ == nullptr) return -1;
  auto it = joinContext_->videoChannels.find(videoId);
  return it == joinContext_->videoChannels.end() ? -1 : it->second;
}

void Meeting::SetVideoChannel(int videoId, int channel) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (joinContext_ != nullptr) joinContext_->videoChannels[videoId] = channel;
}

// Swapping under the lock empties the stored map and hands its content over in one step. The
// caller can then close the channels without holding the lock, and a second call gets an empty
// map, so no channel is handed out twice.
std::map<int, int> Meeting::TakeVideoChannels() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::map<int, int> taken;
  if (joinContext_ != nullptr) taken.swap(joinContext_->videoChannels);
  return taken;
}

std::map<im::UID, uint16_t> Meeting::TakeChannelIds() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::map<im::UID, uint16_t> taken;
  if (joinContext_ != nullptr) taken.swap(joinContext_->channelIds);
  return taken;
}

// Passes the context to the caller, who is then responsible for destroying it. From then on
// GetVideoId reports no media and GetVideoChannel gives -1; a second call returns null.
JoinContext* Meeting::ReleaseJoinContext() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  JoinContext* context = joinContext_;
  joinContext_ = nullptr;
  return context;
}

// Returns a result code, not a truth value: 0 means that the position is taken. With one member at
// position 2, asking for 2 gives 0 and asking for 3 gives the no-such-video code.
int Meeting::IsVideoIdUsed(int videoId) {
  if (joinContext_ == nullptr) return kNoSuchVideo;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  for (const auto& entry : joinContext_->videoIds) {
    if (entry.second == videoId) return 0;
  }
  return kNoSuchVideo;
}

const MID& Meeting::GetMID() const { return mid_; }
const im::UID& Meeting::GetLocalUID() const { return localUser_; }
MeetingInfo& Meeting::GetMeetingInfo() { return info_; }
// Null once the context has been released, so callers test it first, as OnPreUnavailableUserNotice
// does.
JoinContext* Meeting::GetJoinContext() { return joinContext_; }

int Meeting::SetVideoLayoutList(int layoutType, const std::list<int>& positions) {
  // The type indexes the layout array directly, so values outside 0 to 3 are turned away before
  // the access.
  if (layoutType < 0 || layoutType > 3) return -1;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  videoLayouts_[layoutType] = positions;
  return 0;
}

// Returns a copy made under the lock. A type out of range gives an empty list, just like a layout
// that has no positions.
std::list<int> Meeting::GetVideoLayoutList(int layoutType) const {
  if (layoutType < 0 || layoutType > 3) return {};
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return videoLayouts_[layoutType];
}

im::UID Meeting::GetSpokesman() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return spokesman_;
}

void Meeting::SetSpokesman(const im::UID& spokesman) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  spokesman_ = spokesman;
}

}  // namespace meeting
