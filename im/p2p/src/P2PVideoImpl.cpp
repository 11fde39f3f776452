/*
 * Runs calls in which a peer gets a voice and a video transport, and drives the pictures of the
 * peers and of the own camera. Requests from the program go out through P2PBase; the peers'
 * answers come back through the event methods. An accepted call puts an entry without a transport
 * into the session map inherited from the voice object, the exchange of session ids fills it, and
 * hanging up or a cancellation empties the map. The session lock guards that map, the picture lock
 * the local window and the overlay text. Transports can be made only after Run has succeeded.
 */
#include "P2PVideoImpl.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include "imcore/Logging.h"
#include "network/session/SessionEntry.h"

namespace p2p {

namespace {

// The namespace of XMPP data forms; ReadUserCommand takes fields only from an "x" child that
// carries it.
constexpr char kDataFormNamespace[] = "jabber:x:data";
// Sent as the invitation's user message when video is wanted. OnInvite at the other end compares
// the usermsg text with this same constant, so both programs must agree on it.
constexpr char kVideoUserMessage[] = "video";
// The overlay text stays this long on a picture made with its transport.
constexpr int kNewPictureTextMs = 20000;
// A deferred start or stop of sending waits this long for the transport.
constexpr auto kSendWaitLimit = std::chrono::milliseconds(10000);

log4cplus::Logger Logger() { return logging::LoggerConfig::GetLogger("P2PVideoImpl"); }

// Eight digits and the terminator take 9 of the 16 characters. Session ids are logged this way: 14
// appears as 0000000e.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// UTF-16 to the engine's wide text (code points; a lone surrogate is kept
// as it is).
std::wstring Wide(const std::u16string& text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    // A high surrogate followed by a low one becomes one character: 0xD83D 0xDE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600. The length is tested before the next unit is looked at, so a
    // high surrogate that ends the text is not read past.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      out.push_back(
          static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00)));
      // The low surrogate is used up as well; without this step it would be added a second time as
      // a lone one.
      ++i;
    } else {
      out.push_back(static_cast<wchar_t>(unit));
    }
  }
  return out;
}

}  // namespace

// The element's text wins over the form: the "cmd" field is used only when the text is empty, and
// it stays in the map either way. The map is cleared first, so a null element gives an empty
// command and no fields, not those of an earlier call.
std::string ReadUserCommand(const gloox::Tag* media, std::map<std::string, std::string>* fields) {
  fields->clear();
  if (media == nullptr) return {};
  if (const gloox::Tag* form = media->findChild("x", "xmlns", kDataFormNamespace)) {
    for (const gloox::Tag* field : form->findChildren("field")) {
      const std::string name = field->findAttribute("var");
      // Fields without a name or of another type are passed over. One without a value is kept as
      // an empty string, and of two with the same name the later one wins.
      if (name.empty() || field->findAttribute("type") != "text-single") continue;
      const gloox::Tag* value = field->findChild("value");
      (*fields)[name] = value != nullptr ? value->cdata() : std::string();
    }
  }
  std::string command = media->cdata();
  if (command.empty()) {
    auto cmd = fields->find("cmd");
    if (cmd != fields->end()) command = cmd->second;
  }
  return command;
}

P2PVideoImpl::P2PVideoImpl(gloox::ClientBase* client, std::function<bool()> connected,
                           CallMedia media)
    : P2PVoiceImpl(kVideoProfile, client, std::move(connected), media) {}

P2PVideoImpl::~P2PVideoImpl() {
  // Tasks use the session map and the callbacks; the transports go while
  // this object's own parts still exist.
  {
    // The flag changes under the exclusive lock, so a task in ApplySendWhenReady either sees it
    // when it tests its condition or is already waiting when the notification comes. Without it
    // the wait for pending tasks below could last until the send wait runs out.
    std::unique_lock lock(session_lock_);
    closing_ = true;
  }
  transport_stored_.notify_all();
  WaitForPendingTasks();
  Stop();
  ReleaseAllTransports();
}

// Gives 0 at once when already running. A session manager handed in with the call media takes
// precedence over the program's shared one, and a handle without a manager counts as none.
int P2PVideoImpl::Run() {
  if (running()) return 0;
  LOG4CPLUS_DEBUG(Logger(), "初始化音视频传输模块...");
  network::session::SessionManagerHandle* handle =
      media().video_sessions != nullptr ? media().video_sessions
                                        : network::session::VideoSessionManager::GetInstance();
  if (handle == nullptr || handle->manager == nullptr) {
    LOG4CPLUS_WARN(Logger(), "音视频传输模块初始化失败:无法获取音视频传输管理器");
    return 2;
  }
  // Stored before the voice part starts, because that part sets the running flag: whoever sees the
  // object running then finds the video handle too. A failed voice start takes it back.
  video_handle_.store(handle);
  if (const int result = P2PVoiceImpl::Run(); result != 0) {
    video_handle_.store(nullptr);
    LOG4CPLUS_WARN(Logger(), "音视频传输模块初始化失败:初始化音频失败");
    return result;
  }
  LOG4CPLUS_DEBUG(Logger(), "音视频传输模块初始化完成");
  return 0;
}

// Once the handle and the engine are cleared, CreateVideoTransport makes nothing more. Transports
// already in the map are not touched here; the methods that end a call and the destructor release
// them.
int P2PVideoImpl::Stop() {
  if (!running()) return 0;
  LOG4CPLUS_DEBUG(Logger(), "停止音视频传输模块...");
  video_handle_.store(nullptr);
  P2PVoiceImpl::Stop();
  LOG4CPLUS_DEBUG(Logger(), "音视频传输模块已停止");
  return 0;
}

// Replaces the voice version to log the traffic before the transport goes. The entry leaves the
// map first and the transport is deleted without the session lock. The engine calls at the end are
// made even if the peer had no transport.
void P2PVideoImpl::RemoveTransport(im::UID peer) {
  if (SessionTransport* transport = TakeTransport(peer, false)) {
    int sent = 0, received = 0;
    transport->GetTraffic(&sent, &received);
    LOG4CPLUS_DEBUG(Logger(), "P2PVideoImpl::RemoveTransport av-session stats for user "
                                  << peer.ToString()
                                  << " network-flow stats: total=" << (sent + received)
                                  << ", send=" << sent << ", recv=" << received);
    delete transport;
  }
  EngineEndVideo();
  EngineVoiceSetting8();
}

// Like EndVideo but without a result, for the paths that clean up after a call and have nobody to
// report to; a stopped object has no engine, and nothing happens then.
void P2PVideoImpl::EngineEndVideo() {
  if (engine::EngineWrapper* wrapper = engine()) wrapper->EndVideo();
}

void P2PVideoImpl::EngineVoiceSetting8() {
  if (engine::EngineWrapper* wrapper = engine()) wrapper->VoiceSetting8(-1, 0);
}

// Gives 0 when the object is not running or when the handle holds a manager of another type, for
// which the cast yields null.
int P2PVideoImpl::NewVideoSessionId() {
  network::session::SessionManagerHandle* handle = video_handle_.load();
  auto* manager = handle != nullptr
                      ? dynamic_cast<network::session::VideoSessionManager*>(handle->manager)
                      : nullptr;
  return manager != nullptr ? manager->NewSessionId() : 0;
}

// ---- call operations ------------------------------------------------------------------

int P2PVideoImpl::Invite(const im::UID& peer, bool video, const std::string& callId) {
  // The user message is the only thing that tells the peer whether video is wanted; for a voice
  // call it is empty. A refusal by the base gives 4 and leaves the engine alone.
  if (!P2PBase::Invite(peer, callId, video ? kVideoUserMessage : "")) return 4;
  EngineVoiceSetting8();
  return 0;
}

int P2PVideoImpl::Cancel(const im::UID& peer) {
  if (!P2PBase::Cancel(peer)) return 4;
  // The own picture goes only when this cancellation ended the whole call; while the state is
  // anything but idle, it stays.
  if (state() == CallState::kIdle) StopLocalPicture();
  return 0;
}

int P2PVideoImpl::Accept() {
  // The voice object makes the inviter's entry before its answer goes.
  if (P2PVoiceImpl::Accept() != 0) return 4;
  EngineVoiceSetting8();
  return 0;
}

// When the base has nothing to hang up, a state that is not idle is reset and the result is -1,
// with transports and pictures left as they are. Otherwise the transports go first, then the own
// picture, and then the engine's video ends.
int P2PVideoImpl::LeaveVideo() {
  if (!P2PBase::Hangup()) {
    if (state() != CallState::kIdle) Reset();
    return -1;
  }
  for (;;) {
    SessionTransport* transport = nullptr;
    std::string peer;
    {
      // One entry is taken per round, and the transport is deleted after the lock is gone. Other
      // threads can use the map meanwhile, and a transport whose teardown came back for this lock
      // would not deadlock.
      std::unique_lock lock(session_lock_);
      if (sessions_.empty()) break;
      peer = sessions_.begin()->first;
      transport = sessions_.begin()->second;
      sessions_.erase(sessions_.begin());
    }
    // An accepted peer whose session ids are not settled yet has an entry without a transport, so
    // there is no traffic to log.
    if (transport == nullptr) continue;
    int sent = 0, received = 0;
    transport->GetTraffic(&sent, &received);
    LOG4CPLUS_DEBUG(Logger(), "P2PVideoImpl::LeaveVideo() av-session network-stats for user "
                                  << peer << " network-flow stats: total=" << (sent + received)
                                  << ", send=" << sent << ", recv=" << received);
    delete transport;
  }
  StopLocalPicture();
  EndVideo();
  EngineVoiceSetting8();
  return 0;
}

int P2PVideoImpl::SendCommand(const im::UID& peer, const std::string& command,
                              const std::map<std::string, std::string>& fields) {
  return SendUserCommand(peer, fields, command) ? 0 : -1;
}

// Feeds an invitation that came by another way into the same path as one from the peer. The
// element is local to this call, so it must not be kept by pointer. It has no usermsg child, and
// OnInvite therefore reports it to the callbacks as a call without video.
int P2PVideoImpl::InjectInvite(const std::string& requestId, const std::string& callId,
                               const im::UID& from, bool videoProfile) {
  gloox::Tag media("media");
  media.setXmlns(videoProfile ? kVideoProfile : kVoiceProfile);
  media.addAttribute("action", "invite");
  return OnInvite(from, &media, callId, requestId) ? 0 : -1;
}

// The worst connection stands for the call: transports at 80 and 60 give 60. Without a transport
// the result is 100. The first value replaces that start value instead of being compared with it,
// so it does not act as an upper limit.
int P2PVideoImpl::GetQuality() {
  std::shared_lock lock(session_lock_);
  int quality = 100;
  bool any = false;
  for (const auto& [peer, transport] : sessions_) {
    if (transport == nullptr) continue;
    const int value = transport->GetQuality();
    quality = any ? std::min(quality, value) : value;
    any = true;
  }
  return quality;
}

// The caller's two counters are handed to one transport after the other and are not set here, so
// without a transport they keep what the caller put in. The caller should start them at 0, as
// RemoveTransport does.
int P2PVideoImpl::GetTraffic(int* sent, int* received) {
  std::shared_lock lock(session_lock_);
  for (const auto& [peer, transport] : sessions_) {
    if (transport != nullptr) transport->GetTraffic(sent, received);
  }
  return 0;
}

// ---- pictures -----------------------------------------------------------------------------

std::wstring P2PVideoImpl::OverlayText() {
  std::lock_guard lock(picture_lock_);
  return Wide(overlay_text_);
}

// Only stores the text and makes no engine call. CreateVideoTransport reads it through OverlayText
// when it gives a new peer a picture.
int P2PVideoImpl::SetRenderText(const std::u16string& text) {
  std::lock_guard lock(picture_lock_);
  overlay_text_ = text;
  return 0;
}

int P2PVideoImpl::SetLocalVideoWindow(ui::HWND window, int zOrder, float left, float top,
                                      float right, float bottom) {
  {
    // Remembered even when there is no engine yet, since StopLocalPicture acts only while a window
    // is noted here. The picture lock ends before the engine and the callbacks are called, so it
    // is never held together with the callback list's lock.
    std::lock_guard lock(picture_lock_);
    local_window_ = window;
  }
  engine::EngineWrapper* wrapper = engine();
  if (wrapper == nullptr) return 0;
  wrapper->AddRenderer(window, -1, zOrder, left, top, right, bottom);
  // Channel -1 is the own camera's picture, and the callbacks get an empty user for it. With a
  // null window the engine calls are still made, but no start is reported.
  if (wrapper->StartRender(-1) == 0 && window != nullptr) {
    ForEachCallbackLocked([](P2PCallback* callback) { callback->OnStartRender(im::UID()); });
  }
  return 0;
}

void P2PVideoImpl::StopLocalPicture() {
  {
    // Clearing the window under the lock lets one caller through: of two calls for the same
    // picture, the second returns here, and the stop is not reported twice.
    std::lock_guard lock(picture_lock_);
    if (local_window_ == nullptr) return;
    local_window_ = nullptr;
  }
  engine::EngineWrapper* wrapper = engine();
  if (wrapper == nullptr) return;
  // The engine reports a stopped picture with 0, as for the peers' pictures.
  if (wrapper->StopRender(-1) == 0) {
    ForEachCallbackLocked([](P2PCallback* callback) { callback->OnStopRender(im::UID()); });
  }
  wrapper->RemoveRenderer(-1);
}

int P2PVideoImpl::SetRenderWindow(ui::HWND window, const im::UID& user, int zOrder, float left,
                                  float top, float right, float bottom) {
  {
    std::shared_lock lock(session_lock_);
    // Looks the entry up itself instead of using Find, which gives null both for a stranger and
    // for a peer whose transport is not ready. Such a peer must get 7 here; taken for a stranger,
    // it would have its window filled with the own camera's picture.
    auto entry = sessions_.find(KeyOf(user));
    if (entry != sessions_.end()) {
      SessionTransport* transport = entry->second;
      if (transport == nullptr || !transport->is_video()) return 7;
      return transport->SetRenderWindow(window, zOrder, left, top, right, bottom);
    }
  }
  // Anybody else: the own camera's picture.
  engine::EngineWrapper* wrapper = engine();
  if (wrapper == nullptr) return 0;
  if (wrapper->AddRenderer(window, -1, zOrder, left, top, right, bottom) == 0 &&
      wrapper->StartRender(-1) == 0 && window != nullptr) {
    ForEachCallbackLocked([](P2PCallback* callback) { callback->OnStartRender(im::UID()); });
  }
  return 0;
}

int P2PVideoImpl::ConfigureRenderer(const im::UID& user, int zOrder, float left, float top,
                                    float right, float bottom) {
  {
    std::shared_lock lock(session_lock_);
    // The same choice as in SetRenderWindow: a known peer without a video transport gives 7, and a
    // user outside the call means the own picture. For the latter the engine's result is dropped
    // and 0 returned.
    auto entry = sessions_.find(KeyOf(user));
    if (entry != sessions_.end()) {
      SessionTransport* transport = entry->second;
      if (transport == nullptr || !transport->is_video()) return 7;
      return transport->ConfigureRenderWindow(zOrder, left, top, right, bottom);
    }
  }
  if (engine::EngineWrapper* wrapper = engine())
    wrapper->ConfigureRenderer(-1, zOrder, left, top, right, bottom);
  return 0;
}

int P2PVideoImpl::StopRender(const im::UID& user) {
  {
    std::shared_lock lock(session_lock_);
    SessionTransport* transport = Find(user);
    if (transport != nullptr && transport->is_video()) return transport->StopRender();
  }
  engine::EngineWrapper* wrapper = engine();
  if (wrapper == nullptr) return 7;
  // The callbacks hear of the stop only if the engine reports one, but the renderer is removed
  // either way, and its removal alone decides the result.
  if (wrapper->StopRender(-1) == 0) {
    ForEachCallbackLocked([](P2PCallback* callback) { callback->OnStopRender(im::UID()); });
  }
  return wrapper->RemoveRenderer(-1) != 0 ? 7 : 0;
}

int P2PVideoImpl::SelectVideoChannel(const im::UID& user) {
  std::shared_lock lock(session_lock_);
  SessionTransport* transport = Find(user);
  if (transport == nullptr || !transport->is_video()) return 7;
  // The shared lock stays held through the engine call, so the transport cannot be taken from the
  // map and deleted between reading its channel and using it. A transport without a channel
  // selects nothing and still gives 0.
  const int channel = transport->GetChannel();
  if (channel != -1 && engine() != nullptr) engine()->SelectVideoChannel(channel);
  return 0;
}

int P2PVideoImpl::SetVideoRotation(const im::UID& user, int value) {
  engine::EngineWrapper* wrapper = engine();
  std::shared_lock lock(session_lock_);
  auto entry = sessions_.find(KeyOf(user));
  // A user without an entry stands for the own camera, whose result is not passed on. For a peer
  // the engine's failure becomes 7, as does a missing engine or video transport.
  if (entry == sessions_.end()) {
    if (wrapper != nullptr) wrapper->SetVideoRotation(-1, value);
    return 0;
  }
  SessionTransport* transport = entry->second;
  if (transport == nullptr || !transport->is_video() || wrapper == nullptr) return 7;
  return wrapper->SetVideoRotation(transport->GetChannel(), value) != 0 ? 7 : 0;
}

int P2PVideoImpl::VideoSetting1(const im::UID& peer, int value) {
  std::shared_lock lock(session_lock_);
  SessionTransport* transport = Find(peer);
  return transport != nullptr ? transport->VideoSetting1(value) : 7;
}

int P2PVideoImpl::VideoSetting2(const im::UID& user, int value) {
  std::shared_lock lock(session_lock_);
  SessionTransport* transport = Find(user);
  return transport != nullptr ? transport->VideoSetting2(value) : 7;
}

// Starts the camera capture. The conditional operator binds more loosely than the "or", so a
// missing engine and a failed start both give 5.
int P2PVideoImpl::VideoSetting3() {
  engine::EngineWrapper* wrapper = engine();
  return wrapper == nullptr || wrapper->StartCapture() != 0 ? 5 : 0;
}

int P2PVideoImpl::EndVideo() {
  engine::EngineWrapper* wrapper = engine();
  return wrapper == nullptr || wrapper->EndVideo() != 0 ? 5 : 0;
}

// ---- sending --------------------------------------------------------------------------------

int P2PVideoImpl::StartSend(const im::UID& user) {
  {
    // With a transport in place the request is carried out at once. Otherwise it is posted, after
    // the lock is released, and 0 means only that it was accepted: the task may still find no
    // entry or run out of time.
    std::shared_lock lock(session_lock_);
    if (SessionTransport* transport = Find(user)) return transport->StartSend();
  }
  im::AlmightyThreadPool::Instance()->Post(this, &P2PVideoImpl::ApplySendWhenReady, user, true);
  return 0;
}

int P2PVideoImpl::StopSend(const im::UID& user) {
  {
    std::shared_lock lock(session_lock_);
    if (SessionTransport* transport = Find(user)) return transport->StopSend();
  }
  im::AlmightyThreadPool::Instance()->Post(this, &P2PVideoImpl::ApplySendWhenReady, user, false);
  return 0;
}

void P2PVideoImpl::ApplySendWhenReady(im::UID user, bool start) {
  const std::string key = KeyOf(user);
  // The wait gives up the shared lock while it sleeps; otherwise OnSessionID could never get the
  // exclusive lock it needs to store the transport this task waits for.
  std::shared_lock lock(session_lock_);
  // Waits while the entry exists without a video transport.
  const bool ready = transport_stored_.wait_for(lock, kSendWaitLimit, [&] {
    auto entry = sessions_.find(key);
    return closing_ || entry == sessions_.end() ||
           (entry->second != nullptr && entry->second->is_video());
  });
  if (!ready || closing_) return;
  // Looked up again because the map may have changed during the wait. The lock has been held since
  // the condition came true, so an entry found now has a video transport and the pointer needs no
  // further test.
  auto entry = sessions_.find(key);
  if (entry == sessions_.end()) return;
  if (start) {
    entry->second->StartSend();
  } else {
    entry->second->StopSend();
  }
}

// ---- transports -----------------------------------------------------------------------------

SessionTransport* P2PVideoImpl::CreateVideoTransport(const im::UID& peer, int session_id,
                                                     SessionTransport* voice) {
  // Owns the voice transport from the start: each way out either passes it into the new transport
  // or deletes it. A null one means the voice side failed, and video is not tried alone.
  if (voice == nullptr) {
    LOG4CPLUS_DEBUG(Logger(), "创建视频通讯实例失败!");
    return nullptr;
  }
  engine::EngineWrapper* wrapper = engine();
  network::session::SessionManagerHandle* handle = video_handle_.load();
  bool existed = false;
  network::session::IP2PVideoSession* session =
      handle != nullptr && wrapper != nullptr
          ? network::session::CreateP2PVideoSession(handle, peer.ToString(), &existed, session_id,
                                                    0)
          : nullptr;
  int channel = -1;
  if (wrapper != nullptr) {
    wrapper->Init(0);
    channel = wrapper->CreateVideoChannel(1);
    // The plain creation is the second choice, tried only if the one with an argument gives no
    // channel.
    if (channel == -1) channel = wrapper->CreateVideoChannel();
  }
  // Session and channel are made independently, so either may exist without the other. Whichever
  // was made is undone here; deleting a null session does nothing, and a channel other than -1
  // proves that the engine is there.
  if (session == nullptr || channel == -1) {
    delete session;
    delete voice;
    if (channel != -1) wrapper->DeleteVideoChannel(channel);
    LOG4CPLUS_DEBUG(Logger(), "创建视频通讯实例失败!");
    return nullptr;
  }
  auto* transport = new SessionTransport(voice, this, peer, channel, session);
  // The first callback that names a window gets the peer's picture.
  ui::HWND window = nullptr;
  int z_order = 0;
  float left = 0, top = 0, right = 1, bottom = 1;
  ForEachCallbackLocked([&](P2PCallback* callback) {
    if (window == nullptr)
      callback->QueryRenderWindow(peer, &window, &z_order, &left, &top, &right, &bottom);
  });
  // A peer without a window still gets a working transport; SetRenderWindow can give it a picture
  // later. The renderer and the overlay text are set before the picture starts.
  if (window == nullptr) return transport;
  wrapper->AddRenderer(window, channel, z_order, left, top, right, bottom);
  const std::wstring text = OverlayText();
  if (!text.empty()) {
    wrapper->SetRenderText(channel, text);
    wrapper->SetRenderTextTimeout(channel, text, kNewPictureTextMs);
  }
  if (wrapper->StartRender(channel) == 0) {
    ForEachCallbackLocked([&](P2PCallback* callback) { callback->OnStartRender(peer); });
  }
  return transport;
}

// ---- events ---------------------------------------------------------------------------------

bool P2PVideoImpl::OnInvite(const im::UID& from, gloox::Tag* media, const std::string& call_id,
                            const std::string& request_id) {
  // Calls the base and passes over the voice object's version, as the other events here do; that
  // version would tell the same callbacks a second time, and with the flag for a voice object. The
  // callbacks' first argument names the kind of object, the last one whether video is wanted.
  if (!P2PBase::OnInvite(from, media, call_id, request_id)) return false;
  const gloox::Tag* message = media != nullptr ? media->findChild("usermsg") : nullptr;
  const bool with_video = message != nullptr && message->cdata() == kVideoUserMessage;
  for (P2PCallback* callback : Callbacks()) callback->OnInvite(true, from, with_video);
  return true;
}

bool P2PVideoImpl::OnCancel(const im::UID& from, bool answered_elsewhere) {
  if (!P2PBase::OnCancel(from, answered_elsewhere)) return false;
  for (P2PCallback* callback : Callbacks()) {
    if (answered_elsewhere) {
      callback->OnAnsweredElsewhere(true);
    } else {
      callback->OnCancel(true);
    }
  }
  // The callbacks have been told by now, so during their calls the transports were still there.
  ReleaseAllTransports();
  StopLocalPicture();
  EngineEndVideo();
  return true;
}

bool P2PVideoImpl::OnAccept(const im::UID& from) {
  if (!P2PBase::OnAccept(from)) return false;
  {
    std::unique_lock lock(session_lock_);
    // Made before the callbacks run and before the id goes out. A StartSend from a callback then
    // waits for the transport instead of giving up for lack of an entry, and the peer's answer
    // passes the test in OnSessionID. An entry that already exists keeps its transport.
    sessions_.emplace(KeyOf(from), nullptr);
  }
  for (P2PCallback* callback : Callbacks()) callback->OnAccept(true, from);
  const int id = NewSessionId();
  LOG4CPLUS_DEBUG(Logger(), "开始协商SessionID...");
  LOG4CPLUS_DEBUG(Logger(), "发送本地SessionID: " << Hex(static_cast<uint32_t>(id)));
  // One id is offered for both transports; the flag asks the peer to work out the final id and
  // send it back.
  SendSessionID(from, id, kVoiceVideoSessionType, true);
  return true;
}

bool P2PVideoImpl::OnRefuse(const im::UID& from, const std::u16string& reason) {
  if (!P2PBase::OnRefuse(from, reason)) return false;
  for (P2PCallback* callback : Callbacks()) callback->OnRefuse(true, from, reason);
  if (state() == CallState::kIdle) {
    StopLocalPicture();
    EngineEndVideo();
  }
  // The base's lock is held from the look at the member list to the end of the engine calls, so
  // the two form one step.
  std::lock_guard lock(P2PBase::lock());
  if (members().empty()) {
    EngineVoiceSetting8();
    EngineEndVideo();
  }
  return true;
}

void P2PVideoImpl::OnAddUser(const im::UID& from, gloox::Tag* media) {
  P2PBase::OnAddUser(from, media);
  for (P2PCallback* callback : Callbacks()) callback->OnAddUser(true, from);
}

void P2PVideoImpl::OnDelUser(const im::UID& from, gloox::Tag* media) {
  P2PBase::OnDelUser(from, media);
  // The request may name several members. For each, the callbacks are told first, then the entry
  // is erased and its transport deleted, which does nothing if there was none. Unlike OnInvite,
  // this needs a media element.
  for (const gloox::Tag* joiner : media->findChildren("joiner")) {
    const im::UID user(joiner->findAttribute("jid"));
    for (P2PCallback* callback : Callbacks()) callback->OnConnectFailed(true, user);
    delete TakeTransport(user, false);
  }
  if (state() == CallState::kIdle) {
    StopLocalPicture();
    EngineEndVideo();
    EngineVoiceSetting8();
  }
}

void P2PVideoImpl::OnStatus(const im::UID& from, gloox::Tag* media) {
  P2PBase::OnStatus(from, media);
  for (P2PCallback* callback : Callbacks()) callback->OnStatus(true, from);
  if (state() != CallState::kActive) return;
  // A new member of the running call: an entry for it, and session ids
  // offered to the member that announced it.
  for (const gloox::Tag* joiner : media->findChildren("joiner")) {
    const im::UID user(joiner->findAttribute("jid"));
    // Leaves out joiners without a user name and this program's own user, who must not become a
    // peer in the map.
    if (user.UserName().empty() || user == own_user()) continue;
    {
      std::unique_lock lock(session_lock_);
      sessions_.emplace(KeyOf(user), nullptr);
    }
    SendSessionID(from, NewSessionId(), "voice", true);
    SendSessionID(from, NewVideoSessionId(), "video", true);
  }
}

void P2PVideoImpl::OnUserCommand(const im::UID& from, gloox::Tag* media) {
  std::map<std::string, std::string> fields;
  const std::string command = ReadUserCommand(media, &fields);
  for (P2PCallback* callback : Callbacks()) callback->OnUserCommand(from, command, fields);
}

void P2PVideoImpl::OnCandidate(const im::UID& from, const std::string& session_type, int type,
                               const std::string& address, int protocol) {
  LOG4CPLUS_DEBUG(Logger(),
                  "OnCandidate     [User=" << from.ToString() << ", Addr=" << address << "]");
  std::shared_lock lock(session_lock_);
  // The shared lock keeps the transport alive while the candidate is added. A candidate for a peer
  // without a transport is dropped, which is why OnSessionID stores the transport before it
  // answers.
  if (SessionTransport* transport = Find(from)) {
    transport->AddRemoteCandidate(session_type, type, address, protocol);
  }
}

void P2PVideoImpl::OnSessionID(const im::UID& from, int session_id, const std::string& session_type,
                               bool need_reply) {
  if (session_type != kVoiceVideoSessionType || !HasEntry(from)) return;
  // The old transport goes but its entry stays, empty. The entry marks the call as still running:
  // if it is missing when the new transport is ready, the call has ended and the transport is
  // thrown away.
  delete TakeTransport(from, true);
  uint32_t final_id = static_cast<uint32_t>(session_id);
  if (need_reply) {
    const uint32_t local_id = static_cast<uint32_t>(NewSessionId());
    LOG4CPLUS_DEBUG(Logger(), "收到远程SessionID: " << Hex(final_id));
    // The product is unsigned and wraps at 32 bits. Local 3 and remote 5 give 15, so voice gets 14
    // and video 15; the peer receives 15 and derives the same pair. For 1 x 1 the replacement with
    // a next id of 2 is 4, which gives 4 and 5.
    final_id = local_id * static_cast<uint32_t>(session_id);
    // Voice takes the final id with its lowest bit cleared, and a session
    // id of 0 makes no session: two programs' first ids (1 x 1) would give
    // the call no media. Such a product is replaced by another even one.
    if ((final_id & ~1u) == 0) final_id = 2u * static_cast<uint32_t>(NewSessionId());
    LOG4CPLUS_DEBUG(Logger(), "创建音视频Session, ID: " << Hex(final_id));
    LOG4CPLUS_DEBUG(Logger(), "发送最终SessionID: " << Hex(final_id) << "(Local:" << Hex(local_id)
                                                    << ", Remote" << Hex(session_id) << ")");
  } else {
    LOG4CPLUS_DEBUG(Logger(), "收到最终SessionID: " << Hex(final_id) << ",并创建Session");
  }
  // Voice takes the even id, video the odd one.
  SessionTransport* voice = CreateVoiceTransport(from, static_cast<int>(final_id & ~1u));
  SessionTransport* transport = CreateVideoTransport(from, static_cast<int>(final_id | 1u), voice);
  {
    std::unique_lock lock(session_lock_);
    auto it = sessions_.find(KeyOf(from));
    if (it == sessions_.end()) {
      // The call ended meanwhile.
      lock.unlock();
      delete transport;
      return;
    }
    // A failed creation stores null: the peer stays in the call without media, and a later session
    // id can try again.
    it->second = transport;
  }
  transport_stored_.notify_all();
  // Sent only after the transport is in the map, because the peer's candidates may follow at once.
  // Connecting comes last, when the peer has been sent the id it needs for its own side.
  if (need_reply) SendSessionID(from, static_cast<int>(final_id), kVoiceVideoSessionType, false);
  if (transport != nullptr) transport->Connect();
}

}  // namespace p2p
