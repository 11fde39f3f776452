// The chat host's call state machine. See ChatCalls.h for the threads.
#include "chat/ChatCalls.h"

#include <cstdio>
#include <utility>

std::string chatcall::CallEndedText(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char text[96];
  std::snprintf(text, sizeof text, "通话结束，持续时间%02lld:%02lld:%02lld",
                static_cast<long long>(seconds / 3600), static_cast<long long>((seconds / 60) % 60),
                static_cast<long long>(seconds % 60));
  return text;
}

namespace {

// The partner's key: the bare JID, as the conversations are keyed.
std::string KeyOf(const im::UID& uid) { return uid.ToString(); }

bool IsWord(const std::string& word, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (word == w) return true;
  return false;
}

}  // namespace

// ---- the job thread ------------------------------------------------------------------

// One thread that runs the library requests in the order they were asked:
// a cancel never overtakes its invite, a new invite never overtakes the
// hang-up of the call before.
class ChatCalls::JobThread {
 public:
  JobThread() : thread_([this] { Loop(); }) {}
  ~JobThread() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void Add(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_all();
  }

 private:
  void Loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait(hold, [this] { return stop_ || !jobs_.empty(); });
        // Queued jobs still run at the end: a hang-up asked for on the way
        // out reaches the library.
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  std::thread thread_;
};

// ---- construction ----------------------------------------------------------------------

ChatCalls::ChatCalls(IChatCallView& view, ChatCallServices services)
    : view_(view), services_(std::move(services)) {
  if (!services_.runJob) jobs_ = std::make_unique<JobThread>();
}

ChatCalls::~ChatCalls() {
  {
    // Library threads and the job thread post while this goes.
    std::lock_guard<std::mutex> hold(lock_);
    alive_.reset();
  }
  jobs_.reset();
}

void ChatCalls::Post(std::function<void()> fn) {
  if (!services_.postToUi) return;
  std::weak_ptr<bool> alive;
  {
    std::lock_guard<std::mutex> hold(lock_);
    alive = alive_;
  }
  services_.postToUi([alive, fn = std::move(fn)] {
    if (alive.lock()) fn();
  });
}

void ChatCalls::Job(std::function<void()> fn) {
  if (services_.runJob)
    services_.runJob(std::move(fn));
  else if (jobs_)
    jobs_->Add(std::move(fn));
}

void ChatCalls::WithVideo(const std::function<void(p2p::P2PVideo&)>& fn) {
  p2p::P2PVideo* video = services_.acquireVideo ? services_.acquireVideo() : nullptr;
  if (video == nullptr) return;
  fn(*video);
  if (services_.releaseVideo) services_.releaseVideo();
}

void ChatCalls::SendWord(const std::string& partner, const std::string& word) {
  Job([this, partner, word] {
    WithVideo([&](p2p::P2PVideo& v) { v.SendCommand(im::UID(partner), word, {}); });
  });
}

int64_t ChatCalls::CallSeconds() const {
  if (!connectedShown_ || !services_.nowMs) return 0;
  return (services_.nowMs() - connectedAtMs_) / 1000;
}

// ---- the snapshot ---------------------------------------------------------------------

void ChatCalls::SetPartner(const std::string& key) {
  partner_ = key;
  std::lock_guard<std::mutex> hold(lock_);
  partnerSnapshot_ = key;
}

void ChatCalls::ClearCall() {
  SetPartner("");
  video_ = outgoing_ = videoOn_ = false;
  connectedShown_ = videoSwitched_ = videoAsked_ = false;
}

void ChatCalls::SetMediaState(bool held) {
  std::lock_guard<std::mutex> hold(lock_);
  mediaHeld_ = held;
}

bool ChatCalls::IsInCall() {
  std::lock_guard<std::mutex> hold(lock_);
  return !partnerSnapshot_.empty();
}

std::string ChatCalls::CallPartner() {
  std::lock_guard<std::mutex> hold(lock_);
  return partnerSnapshot_;
}

bool ChatCalls::HoldsMediaState() {
  std::lock_guard<std::mutex> hold(lock_);
  return mediaHeld_;
}

int ChatCalls::MediaState() {
  if (view_.IsInMeeting()) return 1;
  return HoldsMediaState() ? 2 : 0;
}

// ---- rings ---------------------------------------------------------------------------------

void ChatCalls::StartRing(unsigned id) {
  (id == kOutgoingRingTimer ? outgoingTicks_ : incomingTicks_) = 0;
  view_.SetRingTimer(id, true);
}

void ChatCalls::StopRing(unsigned id) { view_.SetRingTimer(id, false); }

void ChatCalls::OnRingTimer(unsigned id) {
  if (id != kOutgoingRingTimer && id != kIncomingRingTimer) return;
  int& ticks = id == kOutgoingRingTimer ? outgoingTicks_ : incomingTicks_;
  ++ticks;
  if (ticks * kRingPeriodMs < kRingLimitMs) {
    if (id == kOutgoingRingTimer)
      view_.PlayOutgoingRing();
    else
      view_.PlayIncomingRing();
    return;
  }
  StopRing(id);
  if (id == kOutgoingRingTimer) {
    if (partner_.empty()) return;
    const std::string partner = partner_;
    EndCall();
    if (view_.HasChat(partner)) view_.AddNotice(partner, chatcall::kNoAnswer);
    return;
  }
  // Nobody answered the invitation: it is ignored, as the close button does.
  if (!partner_.empty() && !answered_) Ignore(partner_, video_);
  view_.HideInvitation();
}

// ---- placing a call -----------------------------------------------------------------------

bool ChatCalls::StartCall(const std::string& key, bool video) {
  view_.StopVoiceMessages(false);
  const int state = MediaState();
  if (!partner_.empty() || state == 2) {
    view_.Inform(chatcall::kStopCurrentCall);
    return false;
  }
  if (state == 1) {
    view_.Inform(chatcall::kInMeeting);
    return false;
  }
  // A call goes to the conversation it was placed from; without one (a
  // key no conversation of the host has) nothing is placed and nothing is
  // left behind.
  if (key.empty() || !view_.HasChat(key)) {
    view_.Inform(video ? chatcall::kVideoCallFailed : chatcall::kVoiceCallFailed);
    return false;
  }
  SetPartner(key);
  video_ = video;
  outgoing_ = true;
  videoOn_ = answered_ = awaitingMedia_ = refused_ = false;
  voiceConnected_ = videoConnected_ = connectedShown_ = videoSwitched_ = videoAsked_ = false;
  view_.EnterCallMode(key, video);
  Job([this, key, video] {
    int result = -1;
    WithVideo([&](p2p::P2PVideo& v) { result = v.Invite(im::UID(key), video, ""); });
    Post([this, key, video, result] {
      if (partner_ != key) return;  // ended meanwhile
      if (result == 0 || result == 5) {
        SetMediaState(true);
        // An answer that came before this result has stopped the ring.
        if (answered_ || awaitingMedia_) return;
        view_.PlayOutgoingRing();
        StartRing(kOutgoingRingTimer);
        return;
      }
      if (view_.HasChat(key)) {
        view_.AddNotice(key, video ? chatcall::kVideoCallFailed : chatcall::kVoiceCallFailed);
        view_.ExitCallMode(key);
      }
      ClearCall();
      SetMediaState(false);
    });
  });
  // The media state holds from the placing on, so that an invitation that
  // arrives before the invite's answer is refused as busy.
  SetMediaState(true);
  return true;
}

// ---- ending -------------------------------------------------------------------------------

bool ChatCalls::EndCall() {
  StopRing(kOutgoingRingTimer);
  const std::string partner = partner_;
  if (!partner.empty()) {
    const bool hasChat = view_.HasChat(partner);
    if (!answered_ && !refused_) {
      // A placed call still ringing: withdrawn.
      if (hasChat) view_.ExitCallMode(partner);
      Job([this, partner] {
        WithVideo([&](p2p::P2PVideo& v) {
          if (v.Cancel(im::UID(partner)) != 0) v.LeaveVideo();
        });
      });
    } else {
      if (answered_ && hasChat) {
        if (!awaitingMedia_) view_.AddNotice(partner, chatcall::CallEndedText(CallSeconds()));
        view_.ExitCallMode(partner);
      }
      Job([this, partner] {
        WithVideo([&](p2p::P2PVideo& v) {
          v.LeaveVideo();
          v.StopRender(im::UID());
          v.StopRender(im::UID(partner));
        });
      });
    }
    // The jobs carry the partner: the call is over here at once, and a new
    // call's requests queue behind these.
    ClearCall();
    answered_ = awaitingMedia_ = refused_ = false;
    voiceConnected_ = videoConnected_ = false;
  }
  SetMediaState(false);
  return true;
}

void ChatCalls::OnSessionEnd() {
  if (!partner_.empty()) EndCall();
}

void ChatCalls::OnConnectionLost() {
  StopRing(kOutgoingRingTimer);
  StopRing(kIncomingRingTimer);
  view_.HideInvitation();
  // A call whose media is up survives the loss of the IM connection.
  if (!partner_.empty() && !voiceConnected_ && !videoConnected_) EndCall();
}

// ---- the invitation pop-up ------------------------------------------------------------

void ChatCalls::Accept(const std::string& account, bool video) {
  view_.StopVoiceMessages(false);
  StopRing(kIncomingRingTimer);
  if (view_.IsInMeeting()) {
    view_.Inform(chatcall::kInMeeting);
    return;
  }
  // Only the invitation that rings: a pop-up answered after its caller
  // withdrew has nothing to accept.
  if (account.empty() || account != partner_) return;
  answered_ = awaitingMedia_ = true;
  voiceConnected_ = videoConnected_ = false;
  videoOn_ = video;
  if (!view_.OpenCallChat(account)) {
    view_.Inform(video ? chatcall::kAnswerVideoFailed : chatcall::kAnswerVoiceFailed);
    // The caller is not left ringing and no later call finds us busy.
    refused_ = true;
    const std::string caller = account;
    Job([this, caller] {
      WithVideo([&](p2p::P2PVideo& v) { v.Refuse(u""); });
    });
    ClearCall();
    answered_ = awaitingMedia_ = false;
    SetMediaState(false);
    return;
  }
  view_.EnterCallMode(account, video);
  view_.SetCallStatus(account, chatcall::kConnecting);
  view_.BringMainWindowForCall();
  const bool videoCall = video_;
  Job([this, account, videoCall] {
    int result = -1;
    WithVideo([&](p2p::P2PVideo& v) {
      result = v.Accept();
      if (result == 0 && videoCall)
        v.SendCommand(im::UID(account), "cmd_video_call_accept_video", {});
    });
    if (result == 0) return;
    Post([this, account, videoCall] {
      if (partner_ != account) return;
      if (view_.HasChat(account)) {
        view_.AddNotice(account, videoCall ? chatcall::kAcceptVideoFailed : chatcall::kAcceptVoiceFailed);
        view_.ExitCallMode(account);
      }
      ClearCall();
      answered_ = awaitingMedia_ = false;
      SetMediaState(false);
    });
  });
}

void ChatCalls::Refuse(const std::string& account, bool /*video*/) {
  // Only the invitation that rings (not a pop-up left from an earlier one).
  if (account.empty() || account != partner_) return;
  StopRing(kIncomingRingTimer);
  refused_ = true;
  const std::string caller = account;
  Job([this, caller] {
    WithVideo([&](p2p::P2PVideo& v) {
      v.Refuse(u"");
      v.StopRender(im::UID());
      v.StopRender(im::UID(caller));
    });
  });
  ClearCall();
  SetMediaState(false);
}

void ChatCalls::Ignore(const std::string& account, bool /*video*/) {
  if (account.empty() || account != partner_) return;
  StopRing(kIncomingRingTimer);
  // Nothing goes to the caller, whose own ring time-out ends the call.
  ClearCall();
  SetMediaState(false);
}

// ---- library events: copied and posted ---------------------------------------------

void ChatCalls::OnInvite(bool videoObject, const im::UID& from, bool withVideo) {
  Post([this, videoObject, caller = KeyOf(from), withVideo] {
    HandleInvite(videoObject, caller, withVideo);
  });
}

void ChatCalls::OnCancel(bool /*videoObject*/) {
  Post([this] { HandleCancel(false); });
}

void ChatCalls::OnAnsweredElsewhere(bool /*videoObject*/) {
  Post([this] { HandleCancel(true); });
}

void ChatCalls::OnAccept(bool /*videoObject*/, const im::UID& peer) {
  Post([this, peer = KeyOf(peer)] { HandleAccept(peer); });
}

void ChatCalls::OnRefuse(bool /*videoObject*/, const im::UID& peer, std::u16string reason) {
  Post([this, peer = KeyOf(peer), reason = std::move(reason)] { HandleRefuse(peer, reason); });
}

void ChatCalls::OnConnectFailed(bool /*videoObject*/, const im::UID& user) {
  Post([this, user = KeyOf(user)] { HandleConnectFailed(user); });
}

void ChatCalls::OnConnected(const im::UID& peer, bool videoSession, bool connected) {
  if (!connected) return;
  Post([this, peer = KeyOf(peer), videoSession] { HandleConnected(peer, videoSession); });
}

void ChatCalls::OnUserCommand(const im::UID& from, std::string command,
                              const std::map<std::string, std::string>& /*fields*/) {
  Post([this, from = KeyOf(from), word = std::move(command)] { HandleCommand(from, word); });
}

// ---- library events on the UI thread -------------------------------------------------

void ChatCalls::HandleInvite(bool /*videoObject*/, const std::string& caller, bool withVideo) {
  if (caller.empty()) return;
  if (!partner_.empty() || MediaState() != 0 || !view_.IsLoggedIn()) {
    // Busy: the current call stays as it is.
    Job([this] {
      WithVideo([](p2p::P2PVideo& v) { v.Refuse(u"busy"); });
    });
    return;
  }
  view_.StopVoiceMessages(true);
  SetPartner(caller);
  SetMediaState(true);
  video_ = withVideo;
  outgoing_ = false;
  videoOn_ = answered_ = awaitingMedia_ = refused_ = false;
  voiceConnected_ = videoConnected_ = connectedShown_ = videoSwitched_ = videoAsked_ = false;
  view_.ShowInvitation(caller, withVideo);
  view_.FlashMainWindowIfBackground();
  view_.PlayIncomingRing();
  StartRing(kIncomingRingTimer);
}

void ChatCalls::HandleCancel(bool answeredElsewhere) {
  // The library reports only its own call's cancel, by its inviter.
  view_.HideInvitation();
  if (partner_.empty()) return;
  const std::string partner = partner_;
  if (view_.HasChat(partner)) {
    view_.AddNotice(partner, answeredElsewhere ? chatcall::kAnsweredElsewhereNotice
                             : video_          ? "对方取消了视频通话."
                                               : "对方取消了语音通话.");
    if (answered_) view_.ExitCallMode(partner);
  }
  StopRing(kOutgoingRingTimer);
  StopRing(kIncomingRingTimer);
  ClearCall();
  answered_ = awaitingMedia_ = false;
  SetMediaState(false);
}

void ChatCalls::HandleAccept(const std::string& peer) {
  if (partner_.empty() || peer != partner_) return;
  StopRing(kOutgoingRingTimer);
  StopRing(kIncomingRingTimer);
  awaitingMedia_ = true;
}

void ChatCalls::HandleRefuse(const std::string& peer, const std::u16string& reason) {
  if (partner_.empty() || peer != partner_) return;
  refused_ = true;
  if (view_.HasChat(peer)) {
    view_.AddNotice(peer, reason == u"busy" ? chatcall::kPartnerBusy : chatcall::kPartnerRefused);
    view_.ExitCallMode(peer);
  }
  StopRing(kOutgoingRingTimer);
  StopRing(kIncomingRingTimer);
  EndCall();
}

void ChatCalls::HandleConnectFailed(const std::string& user) {
  if (partner_.empty() || (!user.empty() && user != partner_)) return;
  const std::string partner = partner_;
  if (view_.HasChat(partner)) {
    if (awaitingMedia_)
      view_.AddNotice(partner, video_ ? chatcall::kVideoConnectFailed : chatcall::kVoiceConnectFailed);
    else
      view_.AddNotice(partner, chatcall::CallEndedText(CallSeconds()));
    view_.ExitCallMode(partner);
  }
  StopRing(kOutgoingRingTimer);
  StopRing(kIncomingRingTimer);
  SetMediaState(false);
  ClearCall();
  answered_ = awaitingMedia_ = false;
  voiceConnected_ = videoConnected_ = false;
}

void ChatCalls::HandleConnected(const std::string& peer, bool videoSession) {
  if (partner_.empty() || peer != partner_) return;
  answered_ = true;
  awaitingMedia_ = false;
  (videoSession ? videoConnected_ : voiceConnected_) = true;
  if (!voiceConnected_ || (video_ && !videoConnected_)) return;
  if (!connectedShown_) {
    connectedShown_ = true;
    connectedAtMs_ = services_.nowMs ? services_.nowMs() : 0;
    if (view_.HasChat(peer)) view_.ShowCallConnected(peer);
    StopRing(kOutgoingRingTimer);
    StopRing(kIncomingRingTimer);
  }
  if (videoOn_ && !videoSwitched_ && view_.HasChat(peer)) SwitchToVideo(peer);
}

void ChatCalls::HandleCommand(const std::string& from, const std::string& word) {
  // Only the partner of the current call speaks in it.
  if (partner_.empty() || from != partner_ || !view_.HasChat(partner_)) return;
  const std::string partner = partner_;
  if (word == "cmd_video_on") {
    view_.ShowVideoMode(partner, true);
    if (!videoOn_) {
      videoOn_ = true;
      view_.SetVideoToggle(partner, true, true);
    }
    view_.RefreshRemoteVideo(partner);
  } else if (word == "cmd_video_off") {
    if (!videoOn_) return;
    Job([this, partner] {
      WithVideo([&](p2p::P2PVideo& v) { v.StopRender(im::UID(partner)); });
    });
    view_.ShowVideoMode(partner, false);
  } else if (word == "cmd_video_on_accept") {
    // Our camera starts only on the answer to our own request.
    if (!videoAsked_) return;
    videoAsked_ = false;
    view_.AddNotice(partner, chatcall::kVideoModeEntered);
    videoOn_ = true;
    SwitchToVideo(partner);
  } else if (word == "cmd_video_on_ask") {
    HandleVideoAsk(partner);
  } else if (word == "cmd_video_on_refuse") {
    videoAsked_ = false;
    view_.SetVideoToggle(partner, true, true);
    view_.AddNotice(partner, chatcall::kVideoRefused);
  } else if (word == "cmd_video_call_accept_video") {
    // Only the answer to a video call the user placed turns video on.
    if (!outgoing_ || !video_) return;
    videoOn_ = true;
    if (videoConnected_) SwitchToVideo(partner);
  } else if (word == "cmd_video_call_accept_audio") {
    view_.AddNotice(partner, chatcall::kAnsweredByVoice);
  } else if (IsWord(word, {"cmd_video_orientation_portrait", "cmd_video_orientation_landscape"})) {
    view_.SetPartnerPortrait(partner, word != "cmd_video_orientation_landscape");
  } else if (IsWord(word, {"cmd_video_rotate_angle_0", "cmd_video_rotate_angle_90",
                           "cmd_video_rotate_angle_180", "cmd_video_rotate_angle_270"})) {
    view_.OnPeerRotate(partner, word);
  } else if (IsWord(word, {"cmd_video_inactive", "cmd_video_active"})) {
    view_.OnPeerInactive(partner, word);
  }
}

void ChatCalls::HandleVideoAsk(const std::string& from) {
  const bool yes = view_.AskYesNo(chatcall::kVideoAsked);
  // The question waited for the user: the call may have ended meanwhile.
  if (partner_.empty() || partner_ != from) return;
  if (!yes) {
    SendWord(from, "cmd_video_on_refuse");
    return;
  }
  SendWord(from, "cmd_video_on_accept");
  if (!view_.HasChat(from)) return;
  videoOn_ = true;
  SwitchToVideo(from);
}

void ChatCalls::NoteVideoAsked() {
  if (!partner_.empty()) videoAsked_ = true;
}

void ChatCalls::AskForVideo() {
  if (partner_.empty()) return;
  videoAsked_ = true;
  SendWord(partner_, "cmd_video_on_ask");
}

// ---- the own video ---------------------------------------------------------------------

void ChatCalls::SwitchToVideo(const std::string& key) {
  videoSwitched_ = true;
  Job([this, key] {
    bool started = false;
    WithVideo([&](p2p::P2PVideo& v) {
      // The camera, and the pictures to the partner once it runs.
      started = v.VideoSetting3() == 0;
      if (started) {
        v.SendCommand(im::UID(key), "cmd_video_on", {});
        v.StartSend(im::UID(key));
      }
    });
    Post([this, key, started] {
      if (partner_ != key || !view_.HasChat(key)) return;
      view_.SetVideoToggle(key, true, !started);
      view_.RefreshRemoteVideo(key);
      view_.ShowVideoMode(key, true);
    });
  });
}
