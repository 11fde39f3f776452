// The forwarding meeting: construction, the four hall sessions, the login
// wait, the session handlers and the chat and whiteboard relays.
#include "ForwardingMeeting.h"

#include <log4cplus/loggingmacros.h>

#include "imcore/Logging.h"
#include "network/session/SessionManager.h"

namespace meeting {
namespace {

using Clock = std::chrono::steady_clock;
namespace ns = network::session;

// Puts a semicolon after each address, the last one included; an empty list gives an empty text.
std::string AddressText(const ServerAddressList& list) {
  std::string text;
  for (const auto& address : list.addresses) text += address.ToString() + ";";
  return text;
}

// Indexed by Medium, so the order must stay voice, video, whiteboard, chat, like the list of
// addresses in StartAllSession.
constexpr const char* kMediumNames[] = {"        音频会话状态：", "        视频会话状态：",
                                        "        白板会话状态：", "    文字聊天会话状态："};

}  // namespace

// The context goes to the base class and to ownedContext_, which takes ownership: the caller must
// not delete it, and it lives until Destroy.
ForwardingMeeting::ForwardingMeeting(const MID& mid, const im::UID& localUser,
                                     JoinContext* context, MeetingEngine engine)
    : Meeting(mid, localUser, context),
      flog_(logging::LoggerConfig::GetLogger("ForwardingMeeting")),
      engine_(engine),
      ownedContext_(context) {}

// disconnect_all comes after Stop and cuts the signal connections that are left, so that no signal
// reaches the object once it is gone.
ForwardingMeeting::~ForwardingMeeting() {
  LOG4CPLUS_DEBUG(flog_, "析构服务器转发会议");
  ForwardingMeeting::Stop();
  disconnect_all();
}

// Sessions come before the engine. A session error is returned as it is, while an engine error is
// logged with its number and reported as a failed join.
int ForwardingMeeting::Initialize() {
  if (const int r = InitSession(); r != 0) {
    LOG4CPLUS_ERROR_FMT(flog_, "InitSession失败，返回值 %d", r);
    return r;
  }
  if (const int r = InitEngine(); r != 0) {
    LOG4CPLUS_ERROR_FMT(flog_, "InitEngine失败，返回值 %d", r);
    return MeetingResultJoinFailed;
  }
  initialized_ = true;
  LOG4CPLUS_DEBUG(flog_, "初始化成功!");
  return 0;
}

// Creates the four sessions and connects their signals, but contacts no server; that is left to
// StartAllSession. The first session that can't be created sets complete to false, the later ones
// are then skipped, and everything made so far is deleted. The result is therefore all four
// sessions or none, which StartAllSession relies on.
int ForwardingMeeting::InitSession() {
  if (initialized_) return MeetingResultAlreadyRunning;
  if (joinContext_ == nullptr) return MeetingResultNotRunning;
  if (sessionsCreated_) return MeetingResultAlreadyRunning;
  const uint16_t channel = joinContext_->channelId;
  bool complete = true;
  if (voiceSession_ == nullptr) {
    voiceSession_ = ns::CreateVoiceSession(ns::VoiceSessionManager::GetInstance());
    if (voiceSession_ != nullptr) {
      // The count is the number of successful logins that LoginResult waits for, so it grows only
      // with a session that really exists.
      ++sessionCount_;
      voiceSession_->SetChannelId(channel);
      // Connected before the session is started, so that even an immediate result finds its
      // handler.
      voiceSession_->SignalSessionResult.connect(this, &ForwardingMeeting::OnVoiceSessionResult);
      voiceSession_->SignalSessionClose.connect(this, &ForwardingMeeting::OnVoiceSessionClose);
      voiceSession_->SignalRecvRTP.connect(this, &ForwardingMeeting::OnVoiceRtp);
      voiceSession_->SignalRecvRTCP.connect(this, &ForwardingMeeting::OnVoiceRtcp);
      voiceSession_->SignalSessionReconnected.connect(
          this, &ForwardingMeeting::OnVoiceSessionReconnected);
    } else {
      complete = false;
    }
  }
  if (complete && videoSession_ == nullptr) {
    videoSession_ = ns::CreateVideoSession(ns::VideoSessionManager::GetInstance());
    if (videoSession_ != nullptr) {
      ++sessionCount_;
      videoSession_->SetChannelId(channel);
      videoSession_->SignalSessionResult.connect(this, &ForwardingMeeting::OnVideoSessionResult);
      videoSession_->SignalSessionClose.connect(this, &ForwardingMeeting::OnVideoSessionClose);
      videoSession_->SignalRecvRTP.connect(this, &ForwardingMeeting::OnVideoRtp);
      videoSession_->SignalRecvRTCP.connect(this, &ForwardingMeeting::OnVideoRtcp);
      videoSession_->SignalSessionReconnected.connect(
          this, &ForwardingMeeting::OnVideoSessionReconnected);
    } else {
      complete = false;
    }
  }
  if (complete && wbSession_ == nullptr) {
    wbSession_ = ns::CreateWBSession(ns::WBSessionManager::GetInstance());
    if (wbSession_ != nullptr) {
      ++sessionCount_;
      wbSession_->SetChannelId(channel);
      wbSession_->SignalSessionResult.connect(this, &ForwardingMeeting::OnWBSessionResult);
      // Whiteboard and chat also report a broken connection that is being restored; for voice and
      // video only the close and the reconnection are connected. The whiteboard's data signal is
      // missing here on purpose of order: it is connected after the login.
      wbSession_->SignalSessionDisconnected.connect(this,
                                                    &ForwardingMeeting::OnWBSessionDisconnected);
      wbSession_->SignalSessionClose.connect(this, &ForwardingMeeting::OnWBSessionClose);
      wbSession_->SignalSessionReconnected.connect(this,
                                                   &ForwardingMeeting::OnWBSessionReconnected);
    } else {
      complete = false;
    }
  }
  if (complete && chatSession_ == nullptr) {
    chatSession_ = ns::CreateChatSession(ns::ChatSessionManager::GetInstance());
    if (chatSession_ != nullptr) {
      ++sessionCount_;
      chatSession_->SetChannelId(channel);
      chatSession_->SignalSessionResult.connect(this, &ForwardingMeeting::OnChatSessionResult);
      chatSession_->SignalSessionClose.connect(this, &ForwardingMeeting::OnChatSessionClose);
      chatSession_->SignalSessionReconnected.connect(
          this, &ForwardingMeeting::OnChatSessionReconnected);
      chatSession_->SignalSessionDisconnected.connect(
          this, &ForwardingMeeting::OnChatSessionDisconnected);
      chatSession_->SignalChatMessage.connect(this,
                                              &ForwardingMeeting::OnChatSessionReceiveMessage);
      chatSession_->SignalChatActive.connect(this, &ForwardingMeeting::OnChatSessionActive);
    } else {
      complete = false;
    }
  }
  if (!complete) {
    LOG4CPLUS_ERROR(flog_, "初始化 Session 失败，正在清理 Session …… ");
    // Back to zero together with the pointers, so that another attempt counts from the beginning.
    sessionCount_ = 0;
    DeleteSessions();
    return MeetingResultJoinFailed;
  }
  LOG4CPLUS_DEBUG_FMT(flog_, "Total Session : %d", sessionCount_);
  sessionsCreated_ = true;
  return 0;
}

// Blocks the calling thread until the login is decided or the time is up. AbandonStart, from
// another thread, ends the wait early.
int ForwardingMeeting::Start(int timeoutMs) {
  if (running_ || sessionsStarted_) return MeetingResultAlreadyRunning;
  if (!initialized_) {
    if (const int r = Initialize(); r != 0) {
      LOG4CPLUS_ERROR(flog_, "Initialize 失败，错误：" << im::ErrorHelper::ErrorToString(r));
      return r;
    }
    initialized_ = true;
  }
  if (const int r = StartAllSession(timeoutMs); r != 0) {
    LOG4CPLUS_ERROR(flog_, "StartAllSession 失败，错误：" << im::ErrorHelper::ErrorToString(r));
    return r;
  }
  sessionsStarted_ = true;
  // From here on LoginResult and the session handlers treat a result as that of a reconnection and
  // no longer as part of the login.
  running_ = true;
  return 0;
}

// Starts the sessions, waits for LoginResult to decide, then either opens the media paths or logs
// each medium's state and deletes the sessions. A negative timeout waits without limit. After a
// failure the session pointers are null.
int ForwardingMeeting::StartAllSession(int timeoutMs) {
  if (joinContext_ == nullptr) return MeetingResultNotRunning;
  const JoinContext& context = *joinContext_;
  const ServerAddressList* lists[kMedia] = {&context.audio, &context.video, &context.whiteboard,
                                            &context.chat};
  std::string texts[kMedia];
  // Built before the wait; the failure log uses these copies and doesn't go back to the context.
  for (int m = 0; m < kMedia; ++m) texts[m] = AddressText(*lists[m]);
  {
    std::lock_guard<std::mutex> lock(loginMutex_);
    // Cleared before the first session starts: a result may come in while the others are still
    // being started, and clearing it later would lose it.
    loginSignalled_ = false;
  }
  // Outgoing media stay off during the login and are switched on together after it succeeds.
  voiceRtpOut_ = voiceRtcpOut_ = videoRtpOut_ = videoRtcpOut_ = false;
  const int64_t mid = mid_.GetID();
  const std::string& pass = context.request.password;
  // Stamps the start time and marks the medium as having no result yet (0). It has to run before
  // the session's Start, or a quick answer would be measured from an old time. The lock is needed
  // because LoginResult reads both values.
  auto begin = [this](Medium m) {
    std::lock_guard<std::mutex> lock(loginMutex_);
    startedAt_[m] = Clock::now();
    firstResultUs_[m] = 0;
  };
  if (voiceSession_ != nullptr) {
    begin(kVoice);
    voiceSession_->Start(context.audio.addresses, context.audio.sessionId, mid, pass);
  }
  if (videoSession_ != nullptr) {
    begin(kVideo);
    videoSession_->Start(context.video.addresses, context.video.sessionId, mid, pass);
  }
  if (wbSession_ != nullptr) {
    begin(kWhiteboard);
    wbSession_->Start(context.whiteboard.addresses, context.whiteboard.sessionId, mid, pass);
  }
  if (chatSession_ != nullptr) {
    begin(kChat);
    chatSession_->Start(context.chat.addresses, context.chat.sessionId, mid, pass);
  }
  int result = 0;
  // Without sessions no result could ever arrive, so this case must not enter the wait.
  if (sessionCount_ < 1) {
    LOG4CPLUS_DEBUG_FMT(flog_, "共有 %d 个会话", sessionCount_);
    result = -1;
  } else {
    std::unique_lock<std::mutex> lock(loginMutex_);
    // Either event ends the wait, and one that happened before the wait began counts as well.
    auto decided = [this] { return loginSignalled_ || startAbandoned_; };
    bool signalled = true;
    if (timeoutMs < 0) {
      loginDecided_.wait(lock, decided);
    } else {
      // Returns the value of the condition, so false means that neither a result nor an abandon
      // came within the time.
      signalled = loginDecided_.wait_for(lock, std::chrono::milliseconds(timeoutMs), decided);
    }
    loginSignalled_ = false;  // auto-reset
    // Abandoning is checked first and outranks the rest: even if all sessions have logged in by
    // now, the meeting is over and the start fails.
    if (startAbandoned_) {
      LOG4CPLUS_WARN_FMT(flog_, "登录会议%s期间会议已结束", mid_.ToString().c_str());
      sessionsStarted_ = false;
      result = MeetingResultNotRunning;
    } else if (!signalled) {
      LOG4CPLUS_ERROR_FMT(flog_, "登录会议%s超时，超时时间为%d毫秒", mid_.ToString().c_str(),
                          timeoutMs);
      sessionsStarted_ = false;
      result = MeetingResultTimeout;
    } else if (loginResult_ != 0) {
      sessionsStarted_ = false;
      result = loginResult_;
    }
  }
  if (result == 0) {
    LOG4CPLUS_DEBUG_FMT(flog_, "登录会议%s成功，设置让服务器发送音频数据到当前客户端",
                        mid_.ToString().c_str());
    // No null checks are needed for these sessions, since InitSession leaves all four or none, and
    // none has already ended with -1 above.
    voiceSession_->ResumeReceive();
    wbSession_->SignalWBData.connect(this, &ForwardingMeeting::OnWBSessionData);
    sessionsStarted_ = true;
    voiceRtpOut_ = voiceRtcpOut_ = videoRtpOut_ = videoRtcpOut_ = true;
    voiceIn_ = videoIn_ = true;
    wbReceiveEnabled_ = wbSendEnabled_ = true;
    if (enginePort_ != nullptr) {
      // Engine trouble doesn't undo the login: without an own voice channel, or when the engine
      // refuses, the error is logged and the meeting runs on without that part of the sound.
      const int own = enginePort_->GetVoiceChannel(enginePort_->OwnChannelId());
      engine::EngineWrapper* engine = enginePort_->Engine();
      if (own < 0 || engine->StartVoicePlayout(own) != 0) {
        LOG4CPLUS_ERROR(flog_, "StartVoicePlayout 失败！");
      }
      if (own < 0 || engine->StartVoiceSend(own) != 0) {
        LOG4CPLUS_ERROR(flog_, "StartVoiceSend 失败！");
      }
      if (own >= 0) engine->VoiceSetting8(own, 1);
    }
    return 0;
  }
  LOG4CPLUS_ERROR(flog_, "登录会议" << mid_.ToString() << "服务器失败，错误："
                                    << im::ErrorHelper::ErrorToString(result));
  // One line for each medium with its state, addresses and time to the first result. The time is
  // kept in microseconds, so 153400 is shown as 153ms; 0ms also stands for a medium that has not
  // answered. The lock is held for the reading only, not for the logging.
  for (int m = 0; m < kMedia; ++m) {
    long long us = 0;
    {
      std::lock_guard<std::mutex> lock(loginMutex_);
      us = firstResultUs_[m];
    }
    LOG4CPLUS_ERROR(flog_, kMediumNames[m] << (connected_[m] ? "已连接" : "未连接") << "("
                                           << texts[m] << "," << us / 1000 << "ms)");
  }
  {
    std::lock_guard<std::mutex> lock(loginMutex_);
    LOG4CPLUS_DEBUG_FMT(flog_, "TotalSessions=%d, ConnectedSessions=%d", sessionCount_,
                        loggedInCount_);
  }
  // The sessions are dropped and connected_ is cleared, so the send methods refuse their work
  // after a failed start.
  DeleteSessions();
  for (auto& connected : connected_) connected = false;
  return result;
}

// StartAllSession doesn't clear this flag, so an abandon that arrives before the wait has begun
// ends it just the same.
void ForwardingMeeting::AbandonStart() {
  std::lock_guard<std::mutex> lock(loginMutex_);
  startAbandoned_ = true;
  loginDecided_.notify_all();
}

// Setting each pointer to null lets the checks elsewhere skip a missing session and makes a second
// call harmless, as deleting null does nothing.
void ForwardingMeeting::DeleteSessions() {
  // Deleting a session interface disconnects it from this receiver first.
  delete voiceSession_;
  voiceSession_ = nullptr;
  delete videoSession_;
  videoSession_ = nullptr;
  delete wbSession_;
  wbSession_ = nullptr;
  delete chatSession_;
  chatSession_ = nullptr;
}

// running_ falls only after Destroy, so a result that a session reports while it is being closed
// is not taken for a login result. The destructor calls this again for a meeting already stopped;
// the null checks in Destroy then skip the sessions.
void ForwardingMeeting::Stop() {
  LOG4CPLUS_DEBUG(flog_, "ForwardingMeeting::Stop()");
  if (const int r = Destroy(); r != 0) {
    LOG4CPLUS_ERROR(flog_, "Destroy失败，错误：" << im::ErrorHelper::ErrorToString(r));
  }
  running_ = false;
}

// Takes things down from the outside in. The flags go first, so that handlers and senders stop
// passing data, then the connections are closed, then the engine goes. The session objects are
// deleted only after the engine, and the context last of all.
int ForwardingMeeting::Destroy() {
  voiceIn_ = videoIn_ = false;
  wbReceiveEnabled_ = wbSendEnabled_ = false;
  voiceRtpOut_ = voiceRtcpOut_ = videoRtpOut_ = videoRtcpOut_ = false;
  if (voiceSession_ != nullptr) voiceSession_->Close();
  if (videoSession_ != nullptr) videoSession_->Close();
  if (wbSession_ != nullptr) wbSession_->Close();
  if (chatSession_ != nullptr) chatSession_->Close();
  DestroyEngine();
  sessionsStarted_ = false;
  DeleteSessions();
  // Called before ownedContext_ frees the object, because the base class was given the same
  // pointer.
  ReleaseJoinContext();
  ownedContext_.reset();
  initialized_ = false;
  return 0;
}

// Reconnects one medium with the addresses and session id of the context passed in, not of the one
// the meeting holds. The outcome is not in the return value: 0 means only that the call was
// handled, also for another medium or a missing session. The result arrives later through the
// medium's result handler.
int ForwardingMeeting::RestartMediaSession(const std::string& media, const JoinContext& context) {
  const int64_t mid = context.request.mid.GetID();
  if (media == "audio" && voiceSession_ != nullptr) {
    voiceSession_->Close();
    voiceSession_->Start(context.audio.addresses, context.audio.sessionId, mid,
                         context.request.password);
  } else if (media == "video" && videoSession_ != nullptr) {
    videoSession_->Close();
    videoSession_->Start(context.video.addresses, context.video.sessionId, mid,
                         context.request.password);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Session results

void ForwardingMeeting::LoginResult(Medium medium, bool ok) {
  // Common to the four result handlers; the lock covers the values that StartAllSession reads on
  // its own thread.
  std::lock_guard<std::mutex> lock(loginMutex_);
  // Only the first result after a start is timed; reconnections leave the figure alone.
  if (firstResultUs_[medium] == 0) {
    firstResultUs_[medium] = std::chrono::duration_cast<std::chrono::microseconds>(
                                 Clock::now() - startedAt_[medium])
                                 .count();
  }
  connected_[medium] = ok;
  loggedInCount_ += ok ? 1 : -1;
  // While the meeting runs nobody waits for a login, so the bookkeeping above is all there is to
  // do.
  if (running_) return;
  // One refusal decides the login at once, without waiting for the other sessions.
  if (!ok) {
    loginResult_ = MeetingResultBadRequest;
    loginSignalled_ = true;
    loginDecided_.notify_all();
  } else if (loggedInCount_ == sessionCount_) {
    // With four sessions, the third success leaves 3 against 4 and the wait goes on; the fourth
    // makes them equal and wakes StartAllSession with 0.
    loginResult_ = 0;
    loginSignalled_ = true;
    loginDecided_.notify_all();
  }
}

void ForwardingMeeting::OnChatSessionResult(uint16_t, bool ok) {
  // Must be read before LoginResult: that call can wake the starting thread, which then sets
  // running_, and a login result would be mistaken for a reconnection. The other three result
  // handlers keep the same order.
  const bool later = running_;
  LoginResult(kChat, ok);
  const std::string mid = mid_.ToString();
  if (!later) {
    if (ok) {
      LOG4CPLUS_DEBUG_FMT(flog_, "会议%s文字会话连接成功。耗时%lld毫秒。", mid.c_str(),
                          firstResultUs_[kChat] / 1000);
    } else {
      LOG4CPLUS_ERROR_FMT(flog_, "会议%s文字会话连接失败！耗时%lld毫秒。", mid.c_str(),
                          firstResultUs_[kChat] / 1000);
    }
  } else if (ok) {
    LOG4CPLUS_INFO_FMT(flog_, "会议%s文字聊天会话重连成功", mid.c_str());
    // The event handler hears of reconnections only; the outcome of the first login reaches the
    // caller as the return value of Start.
    if (MeetingEventHandler* handler = EventHandler()) {
      handler->OnSessionConnected(mid_, MeetingServiceChat);
    }
  } else {
    LOG4CPLUS_ERROR_FMT(flog_, "会议%s文字聊天tcp会话重连失败", mid.c_str());
  }
}

void ForwardingMeeting::OnWBSessionResult(uint16_t, bool ok) {
  const bool later = running_;
  LoginResult(kWhiteboard, ok);
  const std::string mid = mid_.ToString();
  if (!later) {
    if (ok) {
      LOG4CPLUS_DEBUG_FMT(flog_, "会议%s电子白板会话连接成功，耗时%lld毫秒。", mid.c_str(),
                          firstResultUs_[kWhiteboard] / 1000);
    } else {
      LOG4CPLUS_ERROR_FMT(flog_, "会议%s电子白板会话连接失败！耗时%lld毫秒。", mid.c_str(),
                          firstResultUs_[kWhiteboard] / 1000);
    }
  } else if (ok) {
    // Sending was switched off when the connection broke, and is allowed again before the handler
    // is told, so it can send from within the event. A failed attempt leaves it off.
    wbSendEnabled_ = true;
    if (MeetingEventHandler* handler = EventHandler()) {
      handler->OnSessionConnected(mid_, MeetingServiceWhiteBoard);
    }
    LOG4CPLUS_INFO_FMT(flog_, "会议%s电子白板会话重连成功", mid.c_str());
  } else {
    LOG4CPLUS_ERROR_FMT(flog_, "会议%s电子白板会话重连失败", mid.c_str());
  }
}

void ForwardingMeeting::OnVoiceSessionResult(uint16_t, bool ok) {
  const bool later = running_;
  LoginResult(kVoice, ok);
  const std::string mid = mid_.ToString();
  if (!later) {
    if (ok) {
      LOG4CPLUS_DEBUG_FMT(flog_, "会议%s 音频会话连接成功，耗时%lld毫秒。", mid.c_str(),
                          firstResultUs_[kVoice] / 1000);
    } else {
      LOG4CPLUS_ERROR_FMT(flog_, "会议%s 音频会话连接失败！耗时%lld毫秒。", mid.c_str(),
                          firstResultUs_[kVoice] / 1000);
    }
    // During the login the flags are left to StartAllSession, which sets them when all the
    // sessions are in.
    return;
  }
  // Follows the result both ways: a failed reconnection also switches outgoing voice off.
  voiceRtpOut_ = voiceRtcpOut_ = ok;
  if (ok) {
    LOG4CPLUS_INFO_FMT(flog_, "会议%s音频会话重连成功", mid.c_str());
  } else {
    LOG4CPLUS_ERROR_FMT(flog_, "会议%s音频会话重连失败", mid.c_str());
  }
}

void ForwardingMeeting::OnVideoSessionResult(uint16_t, bool ok) {
  const bool later = running_;
  LoginResult(kVideo, ok);
  const std::string mid = mid_.ToString();
  if (!later) {
    if (ok) {
      LOG4CPLUS_DEBUG_FMT(flog_, "会议%s 视频会话连接成功，耗时%lld毫秒。", mid.c_str(),
                          firstResultUs_[kVideo] / 1000);
    } else {
      LOG4CPLUS_ERROR_FMT(flog_, "会议%s 视频会话连接失败！耗时%lld毫秒。", mid.c_str(),
                          firstResultUs_[kVideo] / 1000);
    }
  } else if (ok) {
    // Switched on by success only; a failure changes nothing here, and closing the session is what
    // switches outgoing video off.
    videoRtpOut_ = videoRtcpOut_ = true;
    LOG4CPLUS_INFO_FMT(flog_, "会议%s视频会话重连成功", mid.c_str());
  } else {
    LOG4CPLUS_ERROR_FMT(flog_, "会议%s视频会话重连失败", mid.c_str());
  }
}

// ---------------------------------------------------------------------------
// Disconnection, close and reconnection

void ForwardingMeeting::OnChatSessionDisconnected(int32_t) {
  // This event means that the session is trying to reconnect, whereas OnChatSessionClose reports
  // its end; the handler gets a different call for each.
  LOG4CPLUS_ERROR_FMT(flog_, "会议%s文字聊天会话断开重连中..", mid_.ToString().c_str());
  if (MeetingEventHandler* handler = EventHandler()) {
    handler->OnSessionDisconnected(mid_, MeetingServiceChat);
  }
}

void ForwardingMeeting::OnChatSessionClose(int32_t) {
  LOG4CPLUS_ERROR_FMT(flog_, "会议%s文字聊天会话断开", mid_.ToString().c_str());
  if (MeetingEventHandler* handler = EventHandler()) {
    handler->OnSessionClosed(mid_, MeetingServiceChat);
  }
}

void ForwardingMeeting::OnChatSessionReconnected() {
  LOG4CPLUS_INFO_FMT(flog_, "会议%s文字聊天会话重连成功", mid_.ToString().c_str());
  // Set directly and not through LoginResult, so the login count and the measured times stay as
  // they were.
  connected_[kChat] = true;
  if (MeetingEventHandler* handler = EventHandler()) {
    handler->OnSessionConnected(mid_, MeetingServiceChat);
  }
}

void ForwardingMeeting::OnWBSessionDisconnected(int32_t) {
  LOG4CPLUS_ERROR_FMT(flog_, "会议%s电子白板会话断开重连中...", mid_.ToString().c_str());
  // Stops SendWBData until the connection is back; receiving stays enabled.
  wbSendEnabled_ = false;
  if (MeetingEventHandler* handler = EventHandler()) {
    handler->OnSessionDisconnected(mid_, MeetingServiceWhiteBoard);
  }
}

void ForwardingMeeting::OnWBSessionClose(int32_t) {
  LOG4CPLUS_ERROR_FMT(flog_, "会议%s电子白板会话断开重连失败", mid_.ToString().c_str());
  wbSendEnabled_ = false;
  if (MeetingEventHandler* handler = EventHandler()) {
    handler->OnSessionClosed(mid_, MeetingServiceWhiteBoard);
  }
}

void ForwardingMeeting::OnWBSessionReconnected() {
  LOG4CPLUS_INFO_FMT(flog_, "会议%s电子白板会话重连成功", mid_.ToString().c_str());
  connected_[kWhiteboard] = true;
  // Both directions are opened before the handler is told, as it may send at once.
  wbSendEnabled_ = wbReceiveEnabled_ = true;
  if (MeetingEventHandler* handler = EventHandler()) {
    handler->OnSessionConnected(mid_, MeetingServiceWhiteBoard);
  }
}

void ForwardingMeeting::OnVoiceSessionClose(int32_t) {
  LOG4CPLUS_ERROR_FMT(flog_, "会议%s音频会话断开", mid_.ToString().c_str());
  // Only the outgoing side is switched off; voiceIn_ keeps its value until Destroy.
  voiceRtpOut_ = voiceRtcpOut_ = false;
  if (MeetingEventHandler* handler = EventHandler()) {
    handler->OnSessionClosed(mid_, MeetingServiceAudio);
  }
}

void ForwardingMeeting::OnVideoSessionClose(int32_t) {
  LOG4CPLUS_ERROR_FMT(flog_, "会议%s视频会话断开", mid_.ToString().c_str());
  videoRtpOut_ = videoRtcpOut_ = false;
  if (MeetingEventHandler* handler = EventHandler()) {
    handler->OnSessionClosed(mid_, MeetingServiceVideo);
  }
}

void ForwardingMeeting::OnVoiceSessionReconnected() {
  LOG4CPLUS_INFO_FMT(flog_, "会议%s音频会话重连成功", mid_.ToString().c_str());
  LOG4CPLUS_INFO_FMT(flog_, "设置会议%s接收音频转发数据", mid_.ToString().c_str());
  connected_[kVoice] = true;
  voiceRtpOut_ = voiceRtcpOut_ = true;
  // Asked for again on the restored connection, as StartAllSession does after the login.
  if (voiceSession_ != nullptr) voiceSession_->ResumeReceive();
}

void ForwardingMeeting::OnVideoSessionReconnected() {
  LOG4CPLUS_INFO_FMT(flog_, "会议%s视频会话重连成功", mid_.ToString().c_str());
  connected_[kVideo] = true;
  videoRtpOut_ = videoRtcpOut_ = true;
  if (videoSession_ != nullptr) videoSession_->ResumeReceive();
}

// ---------------------------------------------------------------------------
// Chat and whiteboard

void ForwardingMeeting::OnChatSessionReceiveMessage(network::session::_RecvChatPacket& packet) {
  // The packet names its sender by channel only, so a message whose channel belongs to no known
  // member is logged and dropped.
  im::UID sender;
  if (!GetMemberByChannel(packet.channel, sender)) {
    LOG4CPLUS_ERROR(flog_, "会议" << mid_.ToString() << "通道" << packet.channel
                                  << "聊天消息，无法找到对应的用户。");
    return;
  }
  MeetingEventHandler* handler = EventHandler();
  // A negative length has to be caught here: cast to size_t, -1 would become the largest possible
  // size. Length 0 passes and is delivered as an empty message.
  if (handler == nullptr || packet.payload == nullptr || packet.length < 0) return;
  // Built from pointer and length, so the payload needs no closing zero and may contain zeros.
  const std::string text(packet.payload, static_cast<size_t>(packet.length));
  // A packet of any other type is ignored without a log entry.
  if (packet.chatType == network::session::E_ROOM_MESSAGE) {
    handler->OnGroupChatMessage(mid_, sender, text, packet.timeStamp);
  } else if (packet.chatType == network::session::E_ROOM_SINGLE_MESSAGE) {
    handler->OnSingleChatMessage(mid_, sender, text, packet.timeStamp);
  }
}

void ForwardingMeeting::OnChatSessionActive() {
  LOG4CPLUS_DEBUG(flog_, "会议" << mid_.ToString() << "文字聊天历史数据传输完毕");
  if (MeetingEventHandler* handler = EventHandler()) handler->OnChatSessionActive(mid_);
}

// Channel 0 addresses the whole meeting. SendMessage answers with the length it accepted, and
// anything but the full length counts as a failure.
int ForwardingMeeting::SendGroupMessage(const std::string& text, int64_t time) {
  if (chatSession_ == nullptr || !connected_[kChat]) return MeetingResultNoConnection;
  const int32_t length = static_cast<int32_t>(text.size());
  if (chatSession_->SendMessage(text.data(), length, 0, time) == length) return 0;
  LOG4CPLUS_ERROR(flog_, "发送会议" << mid_.ToString() << "聊天消息失败");
  return MeetingResultBadRequest;
}

int ForwardingMeeting::SendSingleMessage(const std::string& text, const im::UID& to,
                                         int64_t time) {
  if (chatSession_ == nullptr || !connected_[kChat]) return MeetingResultNoConnection;
  uint16_t channel = 0;
  // Channel 0 must be refused even if the lookup succeeds, because it would send a private message
  // to everyone.
  if (GetChannelId(to, channel) != 0 || channel == 0) return MeetingResultNotFound;
  const int32_t length = static_cast<int32_t>(text.size());
  return chatSession_->SendMessage(text.data(), length, channel, time) == length
             ? 0
             : MeetingResultBadRequest;
}

int ForwardingMeeting::RequestChatHistory(const std::string& session) {
  if (chatSession_ == nullptr || !connected_[kChat]) return -1;
  // The history request carries exactly 16 bytes: shorter texts are padded
  // with zeros, longer ones refused, so nothing past the text is read.
  if (session.size() > 16) return -1;
  // A session text of 3 characters leaves 13 zeros behind it; one of 16 fills the array with no
  // closing zero, so the receiver has to go by the fixed size.
  char value[16] = {};
  session.copy(value, session.size());
  chatSession_->SendHistory(value);
  return 0;
}

// connected_ stays true while a broken connection is being restored, so wbSendEnabled_ is what
// blocks sending in that time. Otherwise the session's own answer is returned.
int ForwardingMeeting::SendWBData(network::session::_WhiteBoardPacket* packet, int size) {
  if (!connected_[kWhiteboard] || !wbSendEnabled_ || wbSession_ == nullptr) return -1;
  return wbSession_->SendData(packet, size);
}

// Whiteboard data can't be sent to a single member in this kind of meeting: it goes through the
// session with SendWBData, and this form refuses every call.
int ForwardingMeeting::SendWBData2(const im::UID&, network::session::_WhiteBoardPacket*, int) {
  return -1;
}

int ForwardingMeeting::SyncWBHistory(const im::UID&, network::session::_WhiteBoardPacket*, int) {
  return -1;
}

void ForwardingMeeting::OnWBSessionData(const char* data, int32_t len) {
  // Destroy clears the flag before it releases the context, and the handler is looked up in that
  // context, so both are checked.
  if (!wbReceiveEnabled_ || ownedContext_ == nullptr) return;
  WBDataHandler* handler = ownedContext_->request.wbDataHandler;
  // The signal carries no sender, so the handler gets an empty UID and has to find the origin, if
  // it needs it, in the data.
  if (handler != nullptr) handler->OnWBData(mid_, im::UID(), data, len);
}

}  // namespace meeting
