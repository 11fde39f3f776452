/*
 * Wraps the inner voice, video, chat and whiteboard sessions in the public interfaces handed to
 * callers. A factory has the manager create and register an inner session, then builds a wrapper
 * around it. Calls pass straight to the inner session, while its signals come back through the
 * wrapper's relay_. Destroying the wrapper disconnects the relay first and then removes the inner
 * session from its manager, so callers delete only the wrapper.
 */
#include "ConferenceSessionImpl.h"

#include "network/session/SessionContext.h"

namespace network::session {

// ---- voice and video --------------------------------------------------------

template <class Interface, class Inner>
MediaSessionImpl<Interface, Inner>::MediaSessionImpl(Inner* inner,
                                                     SessionManagerHandle* (*manager)())
    : inner_(inner), manager_(manager) {
  // The relay is joined instead of this object, so the destructor can cut off the inner session
  // before any other teardown.
  inner_->SignalConnectResult.connect(&relay_, &Relay::OnResult);
  inner_->SignalRtpData.connect(&relay_, &Relay::OnRtp);
  inner_->SignalRtcpData.connect(&relay_, &Relay::OnRtcp);
  inner_->SignalFailed.connect(&relay_, &Relay::OnFailed);
  inner_->SignalReconnected.connect(&relay_, &Relay::OnReconnected);
}

template <class Interface, class Inner>
MediaSessionImpl<Interface, Inner>::~MediaSessionImpl() {
  // No emission reaches this object from here on.
  relay_.disconnect_all();
  // The manager is looked up at this moment and not remembered, since it may be gone by now;
  // removal is then skipped. The function pointer lets one template serve both the voice and the
  // video manager.
  SessionManagerHandle* handle = manager_();
  if (handle != nullptr && handle->manager != nullptr) handle->manager->Remove(inner_);
  // Comes last, when the inner session has already been taken from the manager.
  disconnect_all();
}

template <class Interface, class Inner>
void MediaSessionImpl<Interface, Inner>::SetMediaChannel(MediaNetWorkChannel* channel) {
  inner_->SetMediaChannel(channel);
}

template <class Interface, class Inner>
void MediaSessionImpl<Interface, Inner>::StartChannel() {
  inner_->StartChannel();
}

template <class Interface, class Inner>
bool MediaSessionImpl<Interface, Inner>::Close() {
  // Closing does not unregister the inner session. It stays with the manager until this wrapper is
  // destroyed, so later calls still have an object to go to.
  inner_->Close();
  return false;
}

template <class Interface, class Inner>
void MediaSessionImpl<Interface, Inner>::Start(const HallServerList& servers, uint32_t session_id,
                                               int64_t meeting_id, std::string conference_pass) {
  // The pass is taken by value and moved on, so no second copy of it is made here.
  inner_->Start(servers, session_id, meeting_id, std::move(conference_pass));
}

template <class Interface, class Inner>
bool MediaSessionImpl<Interface, Inner>::Login() {
  return inner_->Login();
}

template <class Interface, class Inner>
int32_t MediaSessionImpl<Interface, Inner>::SendRTP(uint16_t channel, const char* data,
                                                    int32_t len) {
  return inner_->SendRtp(channel, data, len);
}

template <class Interface, class Inner>
int32_t MediaSessionImpl<Interface, Inner>::SendRTCP(uint16_t channel, const char* data,
                                                     int32_t len) {
  return inner_->SendRtcp(channel, data, len);
}

template <class Interface, class Inner>
void MediaSessionImpl<Interface, Inner>::ResumeReceive() {
  inner_->RequestResume();
}

template <class Interface, class Inner>
void MediaSessionImpl<Interface, Inner>::PauseReceive() {
  inner_->RequestPause();
}

template <class Interface, class Inner>
int32_t MediaSessionImpl<Interface, Inner>::RequestExclusive(int32_t member, int32_t timeout_ms) {
  return inner_->RequestExclusive(member, timeout_ms);
}

template <class Interface, class Inner>
void MediaSessionImpl<Interface, Inner>::SetChannelId(uint16_t channel) {
  inner_->SetChannelId(channel);
}

template <class Interface, class Inner>
int32_t MediaSessionImpl<Interface, Inner>::GetRecvBytes() {
  return inner_->GetRecvBytes();
}

template <class Interface, class Inner>
int32_t MediaSessionImpl<Interface, Inner>::GetSentBytes() {
  return inner_->GetSentBytes();
}

template <class Interface, class Inner>
void MediaSessionImpl<Interface, Inner>::ResetRecvBytes() {
  inner_->ResetRecvBytes();
}

template <class Interface, class Inner>
void MediaSessionImpl<Interface, Inner>::ResetSentBytes() {
  inner_->ResetSentBytes();
}

// The member templates are defined in this source file, so other sources can link to them only
// because both variants are instantiated here. This must stay below the definitions: a member
// defined further down would be left out.
template class MediaSessionImpl<IVoiceSession, VoiceSession>;
template class MediaSessionImpl<IVideoSession, VideoSession>;

// ---- chat -------------------------------------------------------------------

ChatSessionImpl::ChatSessionImpl(ChatSession* inner) : inner_(inner) {
  inner_->SignalConnectResult.connect(&relay_, &Relay::OnResult);
  inner_->SignalReconnected.connect(&relay_, &Relay::OnReconnected);
  inner_->SignalRecvChat.connect(&relay_, &Relay::OnChat);
  inner_->SignalChatActive.connect(&relay_, &Relay::OnActive);
  inner_->SignalDisconnected.connect(&relay_, &Relay::OnDisconnected);
  inner_->SignalFailed.connect(&relay_, &Relay::OnFailed);
}

// The same order as for media: relay off, then removal, then this object's own connections.
// Reversed, an event could still arrive while the inner session is being removed.
ChatSessionImpl::~ChatSessionImpl() {
  relay_.disconnect_all();
  SessionManagerHandle* handle = ChatSessionManager::GetInstance();
  if (handle != nullptr && handle->manager != nullptr) handle->manager->Remove(inner_);
  disconnect_all();
}

bool ChatSessionImpl::Login() { return inner_->Login(); }
int32_t ChatSessionImpl::Close() { return inner_->Close(); }
void ChatSessionImpl::Start(const HallServerList& servers, uint32_t session_id, int64_t meeting_id,
                            std::string conference_pass) {
  inner_->Start(servers, session_id, meeting_id, std::move(conference_pass));
}
// Asks for history instead of sending any: the value goes to the inner session as a request.
bool ChatSessionImpl::SendHistory(const char* value) { return inner_->RequestHistory(value); }
int32_t ChatSessionImpl::SendMessage(const char* text, int32_t len, uint16_t target,
                                     int64_t time_stamp) {
  return inner_->SendChat(text, len, target, time_stamp);
}
void ChatSessionImpl::SetChannelId(uint16_t channel) { inner_->SetChannelId(channel); }
int32_t ChatSessionImpl::GetRecvBytes() { return inner_->GetRecvBytes(); }
int32_t ChatSessionImpl::GetSentBytes() { return inner_->GetSentBytes(); }
void ChatSessionImpl::ResetRecvBytes() { inner_->ResetRecvBytes(); }
void ChatSessionImpl::ResetSentBytes() { inner_->ResetSentBytes(); }

// ---- whiteboard -------------------------------------------------------------

WBSessionImpl::WBSessionImpl(WBSession* inner) : inner_(inner) {
  inner_->SignalConnectResult.connect(&relay_, &Relay::OnResult);
  inner_->SignalReconnected.connect(&relay_, &Relay::OnReconnected);
  inner_->SignalWBData.connect(&relay_, &Relay::OnData);
  inner_->SignalDisconnected.connect(&relay_, &Relay::OnDisconnected);
  inner_->SignalFailed.connect(&relay_, &Relay::OnFailed);
}

// The inner session is given back through Remove and not deleted here. After that call inner_ must
// not be used.
WBSessionImpl::~WBSessionImpl() {
  relay_.disconnect_all();
  SessionManagerHandle* handle = WBSessionManager::GetInstance();
  if (handle != nullptr && handle->manager != nullptr) handle->manager->Remove(inner_);
  disconnect_all();
}

// The inner session remains registered after this; only the destructor removes it.
bool WBSessionImpl::Close() {
  inner_->Close();
  return false;
}
void WBSessionImpl::Start(const HallServerList& servers, uint32_t session_id, int64_t meeting_id,
                          std::string conference_pass) {
  inner_->Start(servers, session_id, meeting_id, std::move(conference_pass));
}
void WBSessionImpl::SetChannelId(uint16_t channel) { inner_->SetChannelId(channel); }
// The packet is passed on as raw bytes and len is not checked here, so it must count bytes and not
// exceed the memory behind the pointer.
int32_t WBSessionImpl::SendData(_WhiteBoardPacket* packet, int32_t len) {
  return inner_->SendWBData(reinterpret_cast<char*>(packet), len);
}
int32_t WBSessionImpl::GetRecvBytes() { return inner_->GetRecvBytes(); }
int32_t WBSessionImpl::GetSentBytes() { return inner_->GetSentBytes(); }
void WBSessionImpl::ResetRecvBytes() { inner_->ResetRecvBytes(); }
void WBSessionImpl::ResetSentBytes() { inner_->ResetSentBytes(); }

// ---- managers and factories -------------------------------------------------

namespace {

// Shared by the four managers. The result is registered with the manager, which the wrapper later
// asks to remove it; null means that the manager did not accept it.
template <class Session>
Session* AddNewSession(SessionManager* manager) {
  auto* session = new Session();
  // The key is filled in before Add, so the manager never sees a session with an unfinished key.
  // Without a context, local_jid keeps its initial value.
  session->key().name.clear();
  if (SessionContext* context = SessionContext::Instance()) {
    session->key().local_jid = context->GetLocalJID();
  }
  // A refused session still belongs to this function and is deleted. After a successful Add,
  // deleting it here would leave the manager with a dangling pointer.
  if (!manager->Add(session)) {
    delete session;
    return nullptr;
  }
  return session;
}

}  // namespace

ChatSession* ChatSessionManager::CreateSession() { return AddNewSession<ChatSession>(this); }
VoiceSession* VoiceSessionManager::CreateSession() { return AddNewSession<VoiceSession>(this); }
VideoSession* VideoSessionManager::CreateSession() { return AddNewSession<VideoSession>(this); }
WBSession* WBSessionManager::CreateSession() { return AddNewSession<WBSession>(this); }

// The cast is unchecked, so the handle must be the chat manager's. Null comes back for a missing
// handle or manager and for a refused session; otherwise the caller owns the wrapper.
IChatSession* CreateChatSession(SessionManagerHandle* handle) {
  if (handle == nullptr || handle->manager == nullptr) return nullptr;
  ChatSession* inner = static_cast<ChatSessionManager*>(handle->manager)->CreateSession();
  return inner == nullptr ? nullptr : new ChatSessionImpl(inner);
}

IVoiceSession* CreateVoiceSession(SessionManagerHandle* handle) {
  if (handle == nullptr || handle->manager == nullptr) return nullptr;
  VoiceSession* inner = static_cast<VoiceSessionManager*>(handle->manager)->CreateSession();
  // The wrapper later removes its session through GetInstance and not through this handle, so both
  // must lead to the same manager.
  return inner == nullptr ? nullptr
                          : new VoiceSessionImpl(inner, &VoiceSessionManager::GetInstance);
}

// The handle must hold a video manager. A voice manager's handle has the same type and would
// compile, but the cast would then be invalid.
IVideoSession* CreateVideoSession(SessionManagerHandle* handle) {
  if (handle == nullptr || handle->manager == nullptr) return nullptr;
  VideoSession* inner = static_cast<VideoSessionManager*>(handle->manager)->CreateSession();
  return inner == nullptr ? nullptr
                          : new VideoSessionImpl(inner, &VideoSessionManager::GetInstance);
}

IWBSession* CreateWBSession(SessionManagerHandle* handle) {
  if (handle == nullptr || handle->manager == nullptr) return nullptr;
  WBSession* inner = static_cast<WBSessionManager*>(handle->manager)->CreateSession();
  // No wrapper is built around a null session, since its constructor joins the inner signals
  // without checking.
  return inner == nullptr ? nullptr : new WBSessionImpl(inner);
}

}  // namespace network::session
