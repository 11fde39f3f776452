// CUIP2PVideoWnd: the pane a chat window shows above its message view while
// a one-to-one voice or video call with the chat's contact runs (skin layout
// "P2PVideoPane", 1422). It holds the picture area (CUIP2PVideoDisplayWnd),
// the call toolbar (CUIVideoTool) along its bottom edge, a splitter on its
// bottom edge against the chat below, full screen, the speaking frames, the
// network-quality level and the elapsed call time, and sends the call's
// command words to the peer.
//
// The chat window creates one pane per chat (hidden) and drives it; the chat
// host receives call events and the peer's words on the IM library's threads
// and calls the operations below after bringing them to the UI thread. What
// the pane asks of the chat window goes through ICallPaneOwner.
//
//   CUIP2PVideoWnd pane(&owner, context);
//   pane.Create(chatWindow);            // hidden child, empty rectangle
//   pane.BeginCall(peer, video);        // outgoing call, or answering one
//   pane.OnCallConnected();             // media links up
//   pane.ShowVideoMode(true);           // video mode entered
//   pane.ResetCallUi();                 // call over; ElapsedSeconds() stays
//
// Threads: every operation on the UI thread. The elapsed-time worker only
// reads a monotonic clock and posts the text to the toolbar.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "callui/CallContext.h"
#include "callui/CallIndicators.h"
#include "callui/P2PVideoDisplayWnd.h"
#include "callui/VideoTool.h"
#include "meetingui/video/FullScreenWnd.h"
#include "shell/CoolingThread.h"
#include "skin/UIWnd.h"

// What the call pane asks of the chat window that shows it. Every operation
// is called on the UI thread, never while the pane holds a lock.
class ICallPaneOwner {
 public:
  // The pane's height or the chat part changed: lay the chat window out
  // again (reading the pane's window height). Called from a posted message,
  // after the change.
  virtual void OnCallPaneResized() = 0;
  // The bottom edge that a splitter drag may push the pane's bottom to, in
  // the owner's client coordinates (the content's bottom less what the
  // owner keeps below the splitter).
  virtual int CallPaneLimit() = 0;
  // Hide (false) or show (true) the chat's input part (the chat button).
  virtual void ShowChatInput(bool show) = 0;
  // The hang-up button: leave the call layout and end the call (the chat
  // window's ExitVideoMode and the chat host's EndCall).
  virtual void HangUp() = 0;
  // The video button in a voice call: the owner asks the peer for video
  // ("cmd_video_on_ask"; its host then knows an answer is due) and returns
  // true; false leaves the asking to the pane, which sends the word itself.
  virtual bool AskForVideo() = 0;
  // A line in the chat's notice list.
  virtual void AddCallNotice(const std::string& text) = 0;
  // A message box for the user; `self_closing`: the short notice box that
  // closes itself.
  virtual void ShowCallMessage(const std::string& text, bool self_closing) = 0;

 protected:
  ~ICallPaneOwner() = default;
};

class CUIP2PVideoWnd : public LibUIDK::CUIWnd {
 public:
  enum : UINT_PTR { kSpeakingTimer = 11, kVolumeTimer = 12, kQualityTimer = 13 };
  static constexpr UINT kSpeakingMs = 150;
  static constexpr UINT kQualityMs = 100;
  static constexpr int kCallingHeight = 180;
  static constexpr int kVideoHeight = 300;
  // The splitter band along the bottom edge.
  static constexpr int kSplitterBand = 5;
  static constexpr gdi::COLORREF kSpeakingColour = 0xC88000;  // RGB(0, 128, 200)

  CUIP2PVideoWnd(ICallPaneOwner* owner, callui::CallUiContext context);
  ~CUIP2PVideoWnd() override;
  UINT WindowID() override { return 1422; }
  // A hidden WS_CHILD | WS_CLIPCHILDREN child of parent with an empty
  // rectangle; false when the toolbar or the picture area cannot be made.
  bool Create(HWND parent);

  // A call starts (outgoing, or an incoming one answered): the calling
  // layout with both avatars and "正在呼叫", 180 high, speaker volume 255.
  // `video` is kept for the host; every call starts in the calling layout.
  void BeginCall(const std::string& peer, bool video);
  // The peer's "cmd_video_on"/"cmd_video_off", or video mode entered by the
  // host. Video mode, once entered, stays until the next BeginCall.
  void ShowVideoMode(bool video);
  // The call's media links are up: the clock starts, "正在通话", the
  // speaking frames and link quality begin. A second call changes nothing.
  void OnCallConnected();
  // Another status text between the avatars until the next state change
  // (the host's "正在连接" while an answered call comes up).
  void SetStatusText(const std::string& text);
  // The call is over: out of full screen, timers and clock stopped, time
  // label emptied; ElapsedSeconds() keeps the call's length.
  void ResetCallUi();
  void SetFullScreen(bool full);
  // The own camera into the small picture and the peer's video into the
  // large one (the peer's "cmd_video_on").
  bool AttachVideos();
  bool AttachLocalVideo();
  bool AttachPeerVideo();
  // Enters video mode from the host's side (the peer accepted, or the user
  // agreed to the peer's ask, or a video call connected): the own camera
  // starts (the video button follows; "cmd_video_on" goes to the peer when
  // it works), both pictures are attached, sending starts, ShowVideoMode
  // (true). False when the camera could not start (the call still enters
  // video mode and shows the peer).
  bool EnterVideoMode();
  // The peer's words: orientation (only a new layout), rotation, activity.
  void OnPeerOrientation(bool portrait);
  void OnPeerRotate(const std::string& word);
  void OnPeerInactive(const std::string& word);
  // The peer stopped its video ("cmd_video_off" in a video call): its
  // picture stops and the area is laid out again.
  void OnPeerVideoOff();

  uint64_t ElapsedSeconds() const { return elapsed_.load(); }
  bool InCall() const { return in_call_; }
  bool VideoMode() const { return video_mode_; }
  bool ChatVisible() const { return chat_visible_; }
  bool IsFullScreen() const { return full_screen_ && full_screen_->IsFullScreen(); }
  int MinHeight() const { return min_height_; }
  const std::string& Peer() const { return peer_; }
  CUIVideoTool& Toolbar() { return toolbar_; }
  CUIP2PVideoDisplayWnd* PictureArea() { return area_.get(); }
  HWND DragLine() const { return drag_line_.m_hWnd; }
  bool Dragging() const { return dragging_; }

  // The clock the elapsed time reads (tests); the steady clock by default.
  using ClockFn = std::function<std::chrono::steady_clock::time_point()>;
  void SetClock(ClockFn clock) { clock_ = std::move(clock); }
  // One elapsed-time pass of the worker, for tests: posts the text when
  // the second changed.
  void TickElapsed();

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnDestroy() override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  void OnTimer(UINT_PTR id) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnMouseMove(UINT flags, gdi::POINT pt) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  bool PreTranslateMessage(MSG* msg) override;

 private:
  template <class F>
  void WithVideo(F&& f);
  static unsigned CallTimeProc(void* self);
  void LayOut(int cx, int cy);
  void EnterVideoLayout();
  void SetHeight(int height);
  void PostResized();
  void ShowChat(bool show);
  void OnVideoButton();
  void OnMicrophoneButton();
  void OnChatButton();
  void OnHangUpButton();
  void SpeakingFrames();
  void LinkQuality();
  void SetRendererBackground(const std::string& name);
  bool InSplitterBand(const gdi::POINT& pt) const;
  int DragHeight(int client_y) const;
  void PlaceDragLine(int client_y);
  void StopWorker();

  ICallPaneOwner* owner_;
  callui::CallUiContext context_;
  ui::HCURSOR arrow_ = nullptr;
  ui::HCURSOR resize_ = nullptr;
  bool dragging_ = false;
  int min_height_ = kCallingHeight;
  int saved_height_ = 0;
  CUIVideoTool toolbar_;
  CWnd drag_line_;
  bool chat_visible_ = true;
  std::unique_ptr<CUIP2PVideoDisplayWnd> area_;
  std::atomic<uint64_t> elapsed_{0};
  std::atomic<bool> in_call_{false};
  // Held by each elapsed-time pass: the seconds only grow, and their texts
  // reach the toolbar in that order.
  std::mutex time_lock_;
  callui::CallClock call_clock_;
  ClockFn clock_;
  std::string peer_;
  bool video_mode_ = false;
  bool video_mode_applied_ = false;
  std::unique_ptr<CFullScreenWnd> full_screen_;  // made on WM_CREATE
  bool repaint_background_ = false;
  callui::SpeakingFrameState own_speaking_, peer_speaking_;
  callui::LinkQualityMeter quality_;
  CoolingThread time_worker_;
};
