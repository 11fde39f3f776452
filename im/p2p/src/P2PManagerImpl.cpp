/*
 * Builds, starts and tears down the call, group, meeting and relay parts as one set, and hands
 * each incoming request to the part its profile names. Run fills the five part pointers together
 * under the lock and Stop takes them out together, so the getters give null before Run and after
 * Stop. A login queries both server directories; their answers come back through handleIqID and go
 * to the network layer. Log-out, a lost connection and an unavailable presence drop invitations
 * and group state under the same lock.
 */
#include "P2PManagerImpl.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <cstdlib>
#include <utility>

#include "imcore/Logging.h"
#include "imcore/Protocol.h"
#include "network/session/SessionContext.h"
#include "network/session/SessionEntry.h"

namespace p2p {

namespace {

constexpr char kDiscoItems[] = "http://jabber.org/protocol/disco#items";

log4cplus::Logger Logger() { return logging::LoggerConfig::GetLogger("P2P"); }

}  // namespace

// The match is exact and case-sensitive: "chinamobile" or an item without "isp" gives 255, and the
// TURN server is still added under that number.
int CarrierOf(const std::string& isp) {
  if (isp == "ChinaTelecom") return 0;
  if (isp == "ChinaUnicom") return 1;
  if (isp == "ChinaMobile") return 2;
  return 255;
}

P2PManagerImpl::P2PManagerImpl(gloox::ClientBase* client, std::string stun_directory,
                               std::string turn_directory, std::function<bool()> connected,
                               CallMedia media)
    : client_(client),
      stun_directory_(std::move(stun_directory)),
      turn_directory_(std::move(turn_directory)),
      connected_(std::move(connected)),
      media_(media) {
  client_->removeIDHandler(this);
  // Registered from construction, not from Run: a request that comes while the parts are not
  // running finds a null part in handleIq and is left unhandled.
  client_->registerIqHandler(this, kSiNamespace);
  if (client_->disco() != nullptr) client_->disco()->addFeature(kSiNamespace);
}

// The handlers are removed before Stop takes the parts away. After an earlier Stop the call here
// returns at once.
P2PManagerImpl::~P2PManagerImpl() {
  client_->removeIqHandler(kSiNamespace);
  client_->removeIDHandler(this);
  if (client_->disco() != nullptr) client_->disco()->removeFeature(kSiNamespace);
  Stop();
}

bool P2PManagerImpl::running() {
  std::lock_guard lock(lock_);
  return running_;
}

// The manager keeps ownership. The pointer is null unless running and dies in Stop, so callers
// must not keep it beyond that.
P2PVoiceImpl* P2PManagerImpl::voice() {
  std::lock_guard lock(lock_);
  return voice_.get();
}

P2PVoice* P2PManagerImpl::GetP2PVoice() { return voice(); }

P2PVideoImpl* P2PManagerImpl::video() {
  std::lock_guard lock(lock_);
  return video_.get();
}

P2PVideo* P2PManagerImpl::GetP2PVideo() { return video(); }

DiscussionGroupImpl* P2PManagerImpl::groups() {
  std::lock_guard lock(lock_);
  return groups_.get();
}

DiscussionGroup* P2PManagerImpl::GetDiscussionGroup() { return groups(); }

FreeMeetingPort* P2PManagerImpl::free_meeting() {
  std::lock_guard lock(lock_);
  return free_meeting_.get();
}

// Both numbers are zeroed first, so without a video call object the caller reads 0 and 0, still
// with result 0.
int P2PManagerImpl::QueryVideoPair(int pair[2]) {
  pair[0] = 0;
  pair[1] = 0;
  if (P2PVideoImpl* call = video()) call->GetTraffic(&pair[0], &pair[1]);
  return 0;
}

int P2PManagerImpl::Run() {
  std::lock_guard lock(lock_);
  if (running_) return 0;
  LOG4CPLUS_DEBUG(Logger(), "初始化P2P管理器...");
  // Without an engine the calls are signalled but carry no media.
  engine::Interface* engine =
      media_.engine_interface != nullptr ? media_.engine_interface : CallEngineInterface();
  // The parts are built in locals, so a failed start leaves the members null and running_ false,
  // and Run can be called again.
  auto relayer = std::make_unique<P2PRelayerManager>(client_);
  auto voice = std::make_unique<P2PVoiceImpl>(im::protocol::kProfileVoiceSession, client_,
                                              connected_, media_);
  auto video = std::make_unique<P2PVideoImpl>(client_, connected_, media_);
  auto groups = std::make_unique<DiscussionGroupImpl>(client_, media_);
  auto free_meeting = std::make_unique<FreeMeetingPort>(client_, media_);
  // The chain ends at the first failure: if voice->Run() fails, video, groups and free_meeting are
  // never run. All five still get Stop, in reverse order, so each Stop must accept a part that was
  // not started.
  if ((engine != nullptr && engine->Initialize() != 0) || relayer->Run() != 0 ||
      voice->Run() != 0 || video->Run() != 0 || groups->Run() != 0 || free_meeting->Run() != 0) {
    free_meeting->Stop();
    groups->Stop();
    video->Stop();
    voice->Stop();
    relayer->Stop();
    LOG4CPLUS_WARN(Logger(), "P2P管理器初始化失败");
    return 2;
  }
  // Published only once every part has started. The lock is held throughout Run, so a getter on
  // another thread waits and sees either no parts or all five.
  relayer_ = std::move(relayer);
  voice_ = std::move(voice);
  video_ = std::move(video);
  groups_ = std::move(groups);
  free_meeting_ = std::move(free_meeting);
  running_ = true;
  LOG4CPLUS_DEBUG(Logger(), "P2P管理器初始化完成");
  return 0;
}

int P2PManagerImpl::Stop() {
  std::unique_ptr<P2PVoiceImpl> voice;
  std::unique_ptr<P2PVideoImpl> video;
  std::unique_ptr<DiscussionGroupImpl> groups;
  std::unique_ptr<FreeMeetingPort> free_meeting;
  std::unique_ptr<P2PRelayerManager> relayer;
  {
    std::lock_guard lock(lock_);
    // This check also guards the calls below, which use the pointers without testing them:
    // running_ is true only when Run has set all five. A second Stop ends here.
    if (!running_) return 0;
    LOG4CPLUS_DEBUG(Logger(), "停止P2P管理器...");
    running_ = false;
    voice = std::move(voice_);
    video = std::move(video_);
    groups = std::move(groups_);
    free_meeting = std::move(free_meeting_);
    relayer = std::move(relayer_);
  }
  // Outside the lock: the call and group objects wait for their tasks.
  voice->Stop();
  voice.reset();
  video->Stop();
  video.reset();
  groups->Stop();
  groups.reset();
  free_meeting->Stop();
  free_meeting.reset();
  relayer->Stop();
  relayer.reset();
  engine::Interface* engine =
      media_.engine_interface != nullptr ? media_.engine_interface : CallEngineInterface();
  // The engine goes last, when the four parts that were given the media settings are already
  // destroyed.
  if (engine != nullptr) engine->Terminate();
  LOG4CPLUS_DEBUG(Logger(), "P2P管理器已停止");
  return 0;
}

bool P2PManagerImpl::handleIq(gloox::Tag* stanza) {
  if (stanza == nullptr) return false;
  const std::string type = stanza->findAttribute("type");
  // Answers carry no request to route. Any other type goes on if it holds an "si" element.
  if (type == "result" || type == "error") return false;
  gloox::Tag* si = stanza->findChild("si", "xmlns", kSiNamespace);
  if (si == nullptr) return false;
  const im::UID from(stanza->findAttribute("from"));
  const std::string profile = si->findAttribute("profile");
  if (profile == im::protocol::kProfileDGVoiceSession ||
      profile == im::protocol::kProfileDGWhiteBoard) {
    DiscussionGroupImpl* discussion = groups();
    return discussion != nullptr &&
           discussion->RouteMediaRequest(from, stanza->findAttribute("id"), profile, si);
  }
  if (profile == im::protocol::kProfileFreeMeeting) {
    FreeMeetingPort* port = free_meeting();
    return port != nullptr && port->HandleRequest(si, from, stanza->findAttribute("id"));
  }
  // The video object is handled through its voice base, so both profiles share the call below. An
  // unknown profile leaves the pointer null and the request unhandled.
  P2PVoiceImpl* call = nullptr;
  if (profile == im::protocol::kProfileVoiceSession) {
    call = voice();
  } else if (profile == kVideoProfile) {
    call = video();
  }
  return call != nullptr && call->handleIq(from, si, stanza->findAttribute("id"));
}

bool P2PManagerImpl::handleIqID(gloox::Tag* stanza, int context) {
  if (stanza == nullptr) return false;
  const std::string type = stanza->findAttribute("type");
  if (type == "error") {
    LOG4CPLUS_DEBUG(Logger(),
                    (context == kStunContext ? "Get stun address failed with stanza error "
                                             : "Get turn address failed with stanza error ")
                        << stanza->findAttribute("code") << ".");
    return false;
  }
  if (type != "result") return false;
  const gloox::Tag* query = stanza->findChild("query", "xmlns", kDiscoItems);
  if (query == nullptr) return false;
  for (const gloox::Tag* item : query->findChildren("item")) {
    const std::string ip = item->findAttribute("ip");
    const int port = std::atoi(item->findAttribute("port").c_str());
    // The parser demands a port from 1 to 65535, so the fixed ":1" satisfies it and only the IP is
    // judged. The item's own port is tested apart, with 0 allowed: a missing port reads as 0 and
    // passes, 70000 skips the item.
    PeerCandidate parsed;
    // Only a dotted IPv4 address becomes a server; the port as given.
    if (!ParseCandidateAddress(ip + ":1", &parsed) || port < 0 || port > 65535) continue;
    const network::base::SocketAddress address(parsed.ip, static_cast<uint16_t>(port));
    if (context == kStunContext) {
      LOG4CPLUS_DEBUG(Logger(), "添加STUN服务器[" << ip << ":" << port << "]");
      network::session::AddStunServer(address);
    } else if (context == kTurnContext) {
      const std::string isp = item->findAttribute("isp");
      LOG4CPLUS_DEBUG(Logger(), "添加TURN服务器[" << ip << ":" << port << " " << isp << "]");
      network::session::AddTurnServer(CarrierOf(isp), address);
    }
  }
  return false;
}

// Taken by value because an empty name is replaced in place: with the IM domain example.com, the
// STUN query goes to stun.example.com.
void P2PManagerImpl::AskDirectory(std::string directory, int context) {
  // Unless set: "stun." and "turn." followed by the IM domain.
  if (directory.empty()) {
    directory = (context == kStunContext ? "stun." : "turn.") + client_->jid().server();
  }
  auto* iq = new gloox::Tag("iq");
  iq->addAttribute("type", "get");
  iq->addAttribute("to", directory);
  const std::string id = client_->getID();
  iq->addAttribute("id", id);
  auto* query = new gloox::Tag(iq, "query");
  query->setXmlns(kDiscoItems);
  // Tracked before sending, since the answer arrives on the parse thread and needs the id to be
  // known by then. The context comes back with it and tells a STUN answer from a TURN one.
  client_->trackID(this, id, context);
  client_->send(iq);
}

// The queries are repeated at each login. Their answers come later, so the transport is started
// without waiting for any server.
void P2PManagerImpl::OnLogin(const im::UID&, const std::string&, const std::string&,
                             const std::string&) {
  AskDirectory(stun_directory_, kStunContext);
  AskDirectory(turn_directory_, kTurnContext);
  if (network::session::SessionContext::Instance() != nullptr) network::session::StartTransport();
}

// Holding the lock keeps Stop from taking the parts away during these calls. The null tests cover
// a log-out while nothing runs.
void P2PManagerImpl::OnLogout() {
  std::lock_guard lock(lock_);
  if (voice_) voice_->DropPendingInvitation();
  if (video_) video_->DropPendingInvitation();
  if (groups_) groups_->ClearGroups();
}

void P2PManagerImpl::OnDisconnect(bool, int) { OnLogout(); }

// Reached from both presence callbacks, so an inviter outside the roster is treated like a
// contact.
void P2PManagerImpl::OnContactOffline(const im::UID& user) {
  std::lock_guard lock(lock_);
  if (voice_) voice_->DropInvitationFrom(user);
  if (video_) video_->DropInvitationFrom(user);
  if (groups_) groups_->OnUserOffline(user);
}

void P2PManagerImpl::OnRosterPresence(im::WideRosterItem& item, const std::string&, int presence,
                                      const std::u16string&) {
  if (presence == im::OnlineStatusUnavailable) OnContactOffline(im::UID(item.jid()));
}

void P2PManagerImpl::OnNonRosterPresence(im::UID uid, const std::string&, int presence,
                                         const std::u16string&) {
  if (presence == im::OnlineStatusUnavailable) OnContactOffline(uid);
}

}  // namespace p2p
