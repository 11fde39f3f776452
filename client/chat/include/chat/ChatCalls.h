// ChatCalls: the chat host's one-to-one voice and video calls. At most one
// call exists program-wide; it is placed from a contact conversation, rings
// while it waits for an answer (outgoing ring, timer 11) or while its
// invitation waits in the pop-up (incoming ring, timer 12), and ends by the
// user, the partner, the 20th ring tick or a failed connection. Every call
// operation goes to the IM library's video call object with a video flag.
//
// Threads. The state machine runs on the UI thread only: the library's call
// events (any library thread) are copied and posted to it in arrival order;
// the user's actions, the timers and the connection events come on it. The
// library requests (invite, cancel, accept, refuse, hang-up, commands, the
// camera) run one after the other on the calls' own job thread, which never
// holds the call lock across a request and hands its results back to the UI
// thread posted. The call lock guards only the snapshot that other threads
// read (IsInCall, CallPartner, HoldsMediaState) and is held for a few
// assignments at a time.
//
// Call words from anyone but the current partner are ignored, and the words
// that would start the own camera act only when the user asked for video.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "meetingui/VAInvite.h"
#include "p2p/P2P.h"

// The texts of the calls.
namespace chatcall {
inline constexpr char kStopCurrentCall[] = "请停止当前正在进行的语音或视频。";
inline constexpr char kInMeeting[] = "正在会议，无法进行该操作。";
inline constexpr char kVideoCallFailed[] = "视频通话呼叫失败.";
inline constexpr char kVoiceCallFailed[] = "语音通话呼叫失败.";
inline constexpr char kNoAnswer[] = "呼叫无人接听.";
inline constexpr char kPartnerBusy[] = "对方正忙，无法接听您的呼叫，请稍后重试.";
inline constexpr char kPartnerRefused[] = "对方拒绝了您的呼叫.";
inline constexpr char kVideoConnectFailed[] = "视频连接失败.";
inline constexpr char kVoiceConnectFailed[] = "语音连接失败.";
inline constexpr char kAnswerVideoFailed[] = "接听视频呼叫失败.";
// The ringing stopped because the user answered on another login.
inline constexpr char kAnsweredElsewhereNotice[] = "通话已在别处接听.";
inline constexpr char kAnswerVoiceFailed[] = "接听语音呼叫失败.";
inline constexpr char kAcceptVideoFailed[] = "接受视频通话失败.";
inline constexpr char kAcceptVoiceFailed[] = "接受语音通话失败.";
inline constexpr char kConnecting[] = "正在连接";
inline constexpr char kVideoModeEntered[] = "已进入视频模式";
inline constexpr char kVideoAsked[] = "对方请求进入视频模式，是否同意？";
inline constexpr char kVideoRefused[] = "对方拒绝进入视频模式";
inline constexpr char kAnsweredByVoice[] = "对方使用语音接听";
inline constexpr char kBusyReason[] = "busy";

// "通话结束，持续时间HH:MM:SS".
std::string CallEndedText(int64_t seconds);
}  // namespace chatcall

// What the calls need of the chat host and the main window. Every operation
// is called on the UI thread; `key` is a contact conversation's key (the
// partner's bare JID).
class IChatCallView {
 public:
  // The partner's conversation window exists.
  virtual bool HasChat(const std::string& key) = 0;
  // Makes the conversation when it is missing, brings it to the front with
  // the host shown and clears its unread marks; false when it cannot be made.
  virtual bool OpenCallChat(const std::string& key) = 0;
  // The conversation's call layout (with its call pane) and back to text.
  virtual void EnterCallMode(const std::string& key, bool video) = 0;
  virtual void ExitCallMode(const std::string& key) = 0;
  virtual void AddNotice(const std::string& key, const std::string& text) = 0;
  // The call pane of the conversation.
  virtual void SetCallStatus(const std::string& key, const std::string& text) = 0;
  virtual void ShowCallConnected(const std::string& key) = 0;
  virtual void ShowVideoMode(const std::string& key, bool video) = 0;
  // The call toolbar's own-video toggle (checked: the own video is off).
  virtual void SetVideoToggle(const std::string& key, bool enabled, bool checked) = 0;
  // The call pane takes up the partner's picture and the own camera's.
  virtual void RefreshRemoteVideo(const std::string& key) = 0;
  virtual void SetPartnerPortrait(const std::string& key, bool portrait) = 0;
  virtual void OnPeerRotate(const std::string& key, const std::string& word) = 0;
  virtual void OnPeerInactive(const std::string& key, const std::string& word) = 0;

  // The incoming-call pop-up: filled with the caller and shown, or hidden.
  virtual void ShowInvitation(const std::string& caller, bool video) = 0;
  virtual void HideInvitation() = 0;

  // The main window: 1 while the user is in a meeting, else 0; its
  // logged-in flag; restore, dock and bring it to the front for an answered
  // call; flash its caption once when another window is in front.
  virtual bool IsInMeeting() = 0;
  virtual bool IsLoggedIn() = 0;
  virtual void BringMainWindowForCall() = 0;
  virtual void FlashMainWindowIfBackground() = 0;
  // Voice messages: stop a playback, cancel the recordings of every send box.
  virtual void StopVoiceMessages(bool cancelRecordings) = 0;

  // Message boxes.
  virtual void Inform(const std::string& text) = 0;
  virtual bool AskYesNo(const std::string& text) = 0;
  // Rings and their timers (ids 11 and 12, period kRingPeriodMs).
  virtual void PlayOutgoingRing() = 0;
  virtual void PlayIncomingRing() = 0;
  virtual void SetRingTimer(unsigned id, bool run) = 0;

 protected:
  ~IChatCallView() = default;
};

// How the calls reach the IM library and the UI thread.
struct ChatCallServices {
  // The video call object for one use (the root object's P2P manager) and
  // its release; null when there is none. Job thread.
  std::function<p2p::P2PVideo*()> acquireVideo;
  std::function<void()> releaseVideo;
  // Runs fn on the UI thread later, in call order. Any thread.
  std::function<void(std::function<void()>)> postToUi;
  // Milliseconds of a steady clock (the call's length).
  std::function<int64_t()> nowMs;
  // Runs a library job; empty: the calls' own job thread. Tests run them
  // where they like.
  std::function<void(std::function<void()>)> runJob;
};

class ChatCalls final : public p2p::P2PCallback, public IVAInvite {
 public:
  static constexpr unsigned kOutgoingRingTimer = 11;
  static constexpr unsigned kIncomingRingTimer = 12;
  static constexpr int kRingPeriodMs = 3000;
  static constexpr int kRingLimitMs = 60000;

  ChatCalls(IChatCallView& view, ChatCallServices services);
  // Waits for the jobs queued so far. Remove the callbacks from the library
  // first.
  ~ChatCalls();
  ChatCalls(const ChatCalls&) = delete;
  ChatCalls& operator=(const ChatCalls&) = delete;

  // ---- UI thread
  // Places a call with a contact whose conversation is open; false (with a
  // message box) when it cannot be placed.
  bool StartCall(const std::string& key, bool video);
  // Ends the current call as its state requires; always true.
  bool EndCall();
  // The user asks the partner for video (the call pane's request): sends
  // "cmd_video_on_ask" and waits for the partner's answer word.
  void AskForVideo();
  // The call pane sent that request itself.
  void NoteVideoAsked();
  // WM_TIMER of the host for ids 11 and 12.
  void OnRingTimer(unsigned id);
  // The main window's session ended / its link was lost.
  void OnSessionEnd();
  void OnConnectionLost();

  // ---- any thread
  bool IsInCall();
  std::string CallPartner();
  // The call holds the main window's media state (2): placed, ringing or held.
  bool HoldsMediaState();
  // 1 in a meeting, else 2 while a call holds it, else 0.
  int MediaState();

  // ---- IVAInvite (UI thread, the pop-up)
  void Accept(const std::string& account, bool video) override;
  void Refuse(const std::string& account, bool video) override;
  void Ignore(const std::string& account, bool video) override;

  // ---- p2p::P2PCallback (library threads): posted to the UI thread
  void OnInvite(bool videoObject, const im::UID& from, bool withVideo) override;
  void OnCancel(bool videoObject) override;
  void OnAnsweredElsewhere(bool videoObject) override;
  void OnAccept(bool videoObject, const im::UID& peer) override;
  void OnRefuse(bool videoObject, const im::UID& peer, std::u16string reason) override;
  void OnAddUser(bool, const im::UID&) override {}
  void OnConnectFailed(bool videoObject, const im::UID& user) override;
  void OnConnectionLost(bool, const im::UID&) override {}
  void OnStatus(bool, const im::UID&) override {}
  void OnUserCommand(const im::UID& from, std::string command,
                     const std::map<std::string, std::string>& fields) override;
  void QueryRenderWindow(const im::UID&, ui::HWND*, int*, float*, float*, float*, float*) override {}
  void OnConnected(const im::UID& peer, bool videoSession, bool connected) override;

  // Ring ticks counted so far (tests).
  int OutgoingTicks() const { return outgoingTicks_; }
  int IncomingTicks() const { return incomingTicks_; }
  bool VideoOn() const { return videoOn_; }

 private:
  class JobThread;

  // UI-thread handlers of the posted events.
  void HandleInvite(bool videoObject, const std::string& caller, bool withVideo);
  // answeredElsewhere: another session of the own account took the call.
  void HandleCancel(bool answeredElsewhere);
  void HandleAccept(const std::string& peer);
  void HandleRefuse(const std::string& peer, const std::u16string& reason);
  void HandleConnectFailed(const std::string& user);
  void HandleConnected(const std::string& peer, bool videoSession);
  void HandleCommand(const std::string& from, const std::string& word);
  void HandleVideoAsk(const std::string& from);

  void Post(std::function<void()> fn);
  void Job(std::function<void()> fn);
  // The call object for one request: fn(video) between acquire and release.
  void WithVideo(const std::function<void(p2p::P2PVideo&)>& fn);
  void SendWord(const std::string& partner, const std::string& word);
  void SwitchToVideo(const std::string& key);
  void StartRing(unsigned id);
  void StopRing(unsigned id);
  // Clears the partner and the call flags (UI thread, under the lock for
  // the snapshot).
  void SetPartner(const std::string& key);
  void ClearCall();
  void SetMediaState(bool held);
  int64_t CallSeconds() const;

  IChatCallView& view_;
  ChatCallServices services_;
  // The call lock: the snapshot other threads read, and the posts' flag.
  std::mutex lock_;
  std::string partnerSnapshot_;  // guarded by lock_
  bool mediaHeld_ = false;       // guarded by lock_
  // Posted events check this before they run: the calls are gone
  // (guarded by lock_: any thread posts).
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  // UI thread only.
  std::string partner_;
  bool video_ = false;        // placed or offered as a video call
  bool outgoing_ = false;     // the user placed it
  bool videoOn_ = false;
  bool answered_ = false;
  bool awaitingMedia_ = false;
  bool refused_ = false;
  bool voiceConnected_ = false;
  bool videoConnected_ = false;
  bool connectedShown_ = false;
  bool videoSwitched_ = false;
  bool videoAsked_ = false;  // our "cmd_video_on_ask" waits for its answer
  int64_t connectedAtMs_ = 0;
  int outgoingTicks_ = 0;
  int incomingTicks_ = 0;

  std::unique_ptr<JobThread> jobs_;  // last: the jobs end before the rest goes
};
