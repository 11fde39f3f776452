/*
 * Runs the one-to-one call pane, which holds a toolbar, a picture area, a splitter line and a
 * full-screen frame. BeginCall resets the pane to the voice layout, EnterVideoMode moves it to
 * video, OnCallConnected starts the clock, the timers and a worker for the elapsed time, and
 * ResetCallUi stops the worker and keeps the final time. Toolbar buttons arrive as commands and go
 * on to the video object or the owner. The worker runs CallTimeProc and TickElapsed and shares
 * elapsed_ and call_clock_ with the window's thread under time_lock_.
 */
#include "callui/CallWindow.h"

#include <algorithm>

#include "im/Types.h"
#include "media/Engine.h"
#include "p2p/P2P.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace {

constexpr char kNotInCall[] = "通话未开始，无法进行该操作.";
constexpr char kAsked[] = "已请求对方进入视频模式，请等待对方回应.";
constexpr char kNoCamera[] = "找不到视频设备或设备被占用.";
constexpr char kTooFrequent[] = "操作太频繁";
// The renderer's layers: the peer's picture under the own one.
constexpr int kPeerLayer = 1;
constexpr int kOwnLayer = 0;
// How often the elapsed-time worker looks at the clock.
constexpr uint32_t kElapsedPassMs = 100;
// The menu colour of the system (the drag line's brush).
constexpr gdi::COLORREF kMenuColour = gdi::RGB(240, 240, 240);

// Whether window is ancestor itself or one of its child windows (owned
// pop-ups do not count).
bool IsSelfOrChild(HWND ancestor, HWND window) {
  // GetParent returns the owner of a pop-up, so without the WS_CHILD test the walk would climb
  // from an owned pop-up into the pane and count it as a child.
  for (HWND h = window; h != nullptr;) {
    if (h == ancestor) return true;
    if ((ui::GetWindowLongPtr(h, ui::GWL_STYLE) & ui::WS_CHILD) == 0) return false;
    h = ui::GetParent(h);
  }
  return false;
}

}  // namespace

CUIP2PVideoWnd::CUIP2PVideoWnd(ICallPaneOwner* owner, callui::CallUiContext context)
    : owner_(owner),
      context_(std::move(context)),
      arrow_(ui::LoadCursor(ui::IDC_ARROW)),
      resize_(ui::LoadCursor(ui::IDC_SIZENS)),
      toolbar_(nullptr, context_),
      clock_([] { return std::chrono::steady_clock::now(); }) {}

CUIP2PVideoWnd::~CUIP2PVideoWnd() {
  // The worker uses this object's members, so it has to end before they go. The window is
  // destroyed here while OnDestroy still resolves to this class.
  in_call_ = false;
  StopWorker();
  if (m_hWnd) DestroyWindow();
}

bool CUIP2PVideoWnd::Create(HWND parent) {
  // The size is zero until the pane is laid out. WS_CLIPCHILDREN keeps the black fill of OnPaint
  // off the toolbar and the picture area.
  return CreateEx(0, LibUIDK::kUIWndClass, "P2PVideoPane", ui::WS_CHILD | ui::WS_CLIPCHILDREN,
                  gdi::RECT{0, 0, 0, 0}, parent, 0);
}

int CUIP2PVideoWnd::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) == -1) return -1;
  toolbar_.SetOwner(m_hWnd);
  if (!toolbar_.Create(m_hWnd)) return -1;
  toolbar_.ShowWindow(ui::SW_SHOW);
  const std::string line_class = CWnd::RegisterWndClass(0, arrow_, kMenuColour);
  // The drag line is a parentless pop-up, so the pane's edges do not clip it and OnDestroy has to
  // destroy it itself.
  drag_line_.CreateEx(ui::WS_EX_TOOLWINDOW, line_class, "wndDragLine",
                      ui::WS_POPUP | ui::WS_BORDER | ui::WS_SYSMENU, gdi::RECT{0, 0, 0, 0},
                      nullptr, 0);
  area_ = std::make_unique<CUIP2PVideoDisplayWnd>(
      context_.own_account, context_.parties, context_.video,
      callui::SkinFile(context_.skin_dir, "p2p_video_bg.bmp"));
  if (!area_->Create(m_hWnd, gdi::RECT{0, 0, 0, 0})) {
    area_.reset();
    return -1;
  }
  full_screen_ = std::make_unique<CFullScreenWnd>(m_hWnd);
  const gdi::RECT client = GetClientRect();
  LayOut(client.Width(), client.Height());
  return 0;
}

void CUIP2PVideoWnd::OnDestroy() {
  in_call_ = false;
  StopWorker();
  KillTimer(kSpeakingTimer);
  KillTimer(kVolumeTimer);
  KillTimer(kQualityTimer);
  if (area_) {
    if (area_->m_hWnd) area_->SendMessage(ui::WM_CLOSE);
    area_.reset();
  }
  if (drag_line_.m_hWnd) drag_line_.DestroyWindow();
  CUIWnd::OnDestroy();
}

void CUIP2PVideoWnd::StopWorker() {
  // The worker waits on the record's stop event between passes, so it ends
  // at once; it only posts to this window, which never waits for it.
  time_worker_.End();
}

template <class F>
void CUIP2PVideoWnd::WithVideo(F&& f) {
  // The video object is asked for anew on each use and may be null; f is then skipped, so callers
  // preset the result they want in that case.
  if (!context_.video) return;
  if (p2p::P2PVideo* video = context_.video()) f(*video);
}

// ---- Call states

void CUIP2PVideoWnd::BeginCall(const std::string& peer, bool /*video*/) {
  // The mode flags are cleared below before ShowVideoMode(false), which would otherwise skip its
  // main block after a video call.
  if (area_) area_->SetPeer(peer);
  min_height_ = kCallingHeight;
  chat_visible_ = true;
  repaint_background_ = false;
  if (m_hWnd) {
    const gdi::RECT r = GetWindowRect();
    SetWindowPos(nullptr, 0, 0, r.Width(), kCallingHeight, ui::SWP_NOMOVE | ui::SWP_NOZORDER);
    LayOut(r.Width(), kCallingHeight);
  }
  peer_ = peer;
  video_mode_applied_ = false;
  video_mode_ = false;
  own_speaking_ = {};
  peer_speaking_ = {};
  quality_ = {};
  toolbar_.ResetAudioButton();
  toolbar_.SetChatButtonState(0);
  toolbar_.InitVolume();
  ShowVideoMode(false);
}

void CUIP2PVideoWnd::ShowVideoMode(bool video) {
  if (toolbar_.SignalLevel() != 2) toolbar_.SetSignalLevel(2);
  toolbar_.EnableToggle(true);
  // video_mode_applied_ is a latch: once video mode has been entered, later calls skip this block
  // whatever they ask, until BeginCall clears it. A call with false leaves the latch open, so a
  // voice call can still go up to video.
  if (!video_mode_applied_) {
    video_mode_ = video;
    toolbar_.ShowVideoButtons(video);
    // Entering video mode leaves the own-video button to whoever started
    // (or failed to start) the own camera; a voice call shows it off.
    if (!video) toolbar_.SetToggleState(1);
    video_mode_applied_ = video;
    if (video) EnterVideoLayout();
  }
  if (area_) area_->LayOut();
}

void CUIP2PVideoWnd::EnterVideoLayout() {
  min_height_ = kVideoHeight;
  // Set before SetHeight, because the size message that follows runs LayOut, which spends this
  // flag.
  repaint_background_ = true;
  if (area_) area_->SetInCall(true);
  if (!m_hWnd) return;
  // The pane grows to the video height when it is lower, so the picture
  // area gets its 300 less the toolbar (all of it in full screen).
  const gdi::RECT r = GetWindowRect();
  if (!IsFullScreen() && r.Height() < kVideoHeight) SetHeight(kVideoHeight);
  PostResized();
}

void CUIP2PVideoWnd::OnCallConnected() {
  // A repeated report must not restart the clock of a running call.
  if (in_call_) return;
  own_speaking_ = {};
  peer_speaking_ = {};
  quality_ = {};
  StopWorker();  // a finished call's worker, if it has not gone yet
  {
    std::lock_guard lock(time_lock_);
    elapsed_ = 0;
    call_clock_.Start(clock_());
  }
  // Set before the worker begins: its loop tests in_call_ first and would end at once.
  in_call_ = true;
  SetTimer(kVolumeTimer, 1);
  toolbar_.ClearTime();
  if (area_) area_->SetInCall(video_mode_);
  if (video_mode_) {
    min_height_ = kVideoHeight;
    repaint_background_ = true;
    PostResized();
  }
  time_worker_.Begin(&CUIP2PVideoWnd::CallTimeProc, this);
  SetTimer(kSpeakingTimer, kSpeakingMs);
  SetTimer(kQualityTimer, kQualityMs);
}

void CUIP2PVideoWnd::SetStatusText(const std::string& text) {
  if (area_) area_->SetStatusText(text);
}

// Runs on the worker thread with the pane as its parameter. It reaches the toolbar through
// ShowElapsed and ClearTime, which post to the toolbar's thread; direct window calls do not belong
// here.
unsigned CUIP2PVideoWnd::CallTimeProc(void* parameter) {
  auto* self = static_cast<CUIP2PVideoWnd*>(parameter);
  self->time_worker_.running = 1;
  SetThreadNameForDebugger("CallTimeProc");
  self->toolbar_.ShowElapsed(0);
  os::Event* stop = self->time_worker_.StopEvent();
  while (self->in_call_) {
    if (stop && stop->Wait(kElapsedPassMs)) break;
    if (!self->in_call_) break;
    self->TickElapsed();
  }
  {
    std::lock_guard lock(self->time_lock_);
    self->toolbar_.ClearTime();
  }
  self->time_worker_.running = 0;
  return 0;
}

void CUIP2PVideoWnd::TickElapsed() {
  // Seconds of the monotonic clock since the connection: a slow or stalled
  // worker never makes the call shorter than it was.
  std::lock_guard lock(time_lock_);
  const uint64_t seconds = call_clock_.ElapsedSeconds(clock_());
  // With a pass about every 100 ms, some nine in ten see the same second and return here, so the
  // label is not posted to needlessly.
  if (seconds <= elapsed_.load()) return;
  elapsed_ = seconds;
  toolbar_.ShowElapsed(seconds);
}

void CUIP2PVideoWnd::ResetCallUi() {
  if (IsFullScreen()) SetFullScreen(false);
  KillTimer(kSpeakingTimer);
  KillTimer(kQualityTimer);
  if (in_call_) {
    std::lock_guard lock(time_lock_);
    // The worker's last pass may lie some time back, so the final length is read once more, before
    // in_call_ is cleared. The lock is let go before StopWorker because the worker takes it again
    // on its way out.
    elapsed_ = std::max(elapsed_.load(), call_clock_.ElapsedSeconds(clock_()));
  }
  in_call_ = false;
  StopWorker();
  toolbar_.ClearTime();
}

// ---- Pictures

bool CUIP2PVideoWnd::AttachVideos() {
  AttachLocalVideo();
  AttachPeerVideo();
  return true;
}

// True means that there is a picture area, not that a video object took the window: without a
// video object nothing is attached and the result is the same.
bool CUIP2PVideoWnd::AttachLocalVideo() {
  if (!area_) return false;
  const callui::Fractions f = area_->small_fractions();
  WithVideo([&](p2p::P2PVideo& v) {
    v.SetLocalVideoWindow(area_->GetSafeHwnd(), kOwnLayer, f.left, f.top, f.right, f.bottom);
  });
  return true;
}

bool CUIP2PVideoWnd::AttachPeerVideo() {
  if (!area_) return false;
  const callui::Fractions f = area_->large_fractions();
  WithVideo([&](p2p::P2PVideo& v) {
    v.SetRenderWindow(area_->GetSafeHwnd(), im::UID(peer_), kPeerLayer, f.left, f.top, f.right,
                      f.bottom);
  });
  return true;
}

bool CUIP2PVideoWnd::EnterVideoMode() {
  // 0 from VideoSetting3 counts as a started camera; the preset 5 stays when there is no video
  // object and counts as a failure.
  int camera = 5;
  WithVideo([&](p2p::P2PVideo& v) { camera = v.VideoSetting3(); });
  toolbar_.EnableToggle(true);
  toolbar_.SetToggleState(camera == 0 ? 0 : 1);
  if (camera == 0)
    WithVideo([&](p2p::P2PVideo& v) { v.SendCommand(im::UID(peer_), callui::words::kVideoOn, {}); });
  // The pane goes to video mode whether or not the own camera started; the return value tells the
  // caller which it was.
  const bool attached = AttachLocalVideo() && AttachPeerVideo();
  if (attached) WithVideo([&](p2p::P2PVideo& v) { v.StartSend(im::UID(peer_)); });
  ShowVideoMode(true);
  return camera == 0;
}

void CUIP2PVideoWnd::OnPeerOrientation(bool /*portrait*/) {
  if (area_) area_->LayOut();
}

void CUIP2PVideoWnd::OnPeerRotate(const std::string& word) {
  const int angle = callui::RotationOfWord(word);
  WithVideo([&](p2p::P2PVideo& v) { v.SetVideoRotation(im::UID(peer_), angle); });
}

void CUIP2PVideoWnd::OnPeerInactive(const std::string& word) {
  const int inactive = word == callui::words::kInactive ? 1 : 0;
  WithVideo([&](p2p::P2PVideo& v) { v.VideoSetting2(im::UID(peer_), inactive); });
}

void CUIP2PVideoWnd::OnPeerVideoOff() {
  WithVideo([&](p2p::P2PVideo& v) { v.StopRender(im::UID(peer_)); });
  // In video mode the latch in ShowVideoMode keeps the video layout; in a voice call this enables
  // the button again that a request for video disabled.
  ShowVideoMode(false);
}

// ---- Commands

bool CUIP2PVideoWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (static_cast<int>(ui::LOWORD(wParam))) {
    case CUIVideoTool::kVideo:
      OnVideoButton();
      return true;
    case CUIVideoTool::kMicrophone:
      OnMicrophoneButton();
      return true;
    case CUIVideoTool::kChat:
      OnChatButton();
      return true;
    case CUIVideoTool::kHangUp:
      OnHangUpButton();
      return true;
    case CUIVideoTool::kFullScreen:
      SetFullScreen(!IsFullScreen());
      return true;
    case CUIVideoTool::kTooFrequent:
      if (owner_) owner_->ShowCallMessage(kTooFrequent, true);
      return true;
    default:
      return CUIWnd::OnCommand(wParam, lParam);
  }
}

void CUIP2PVideoWnd::OnVideoButton() {
  // The check state is already the one after the click when this runs, so a refused click is
  // undone by setting the state back.
  if (!in_call_) {
    toolbar_.SetToggleState(video_mode_ ? 0 : 1);
    if (owner_) owner_->ShowCallMessage(kNotInCall, false);
    return;
  }
  if (!video_mode_) {
    // The button stays disabled until ShowVideoMode or EnterVideoMode enables it, so the request
    // is not repeated while the peer decides.
    toolbar_.EnableToggle(false);
    toolbar_.SetToggleState(1);
    if (!owner_ || !owner_->AskForVideo())
      WithVideo([&](p2p::P2PVideo& v) { v.SendCommand(im::UID(peer_), callui::words::kVideoOnAsk, {}); });
    if (owner_) owner_->AddCallNotice(kAsked);
    return;
  }
  if (toolbar_.GetToggleState() == 0) {
    // The own camera on.
    int result = 5;
    WithVideo([&](p2p::P2PVideo& v) { result = v.VideoSetting3(); });
    // The click is undone on any failure, but only result 5, which also stands for no video
    // object, is shown to the user.
    if (result != 0) {
      toolbar_.EnableToggle(true);
      toolbar_.SetToggleState(1);
      if (result == 5 && owner_) owner_->ShowCallMessage(kNoCamera, false);
      return;
    }
    AttachLocalVideo();
    WithVideo([&](p2p::P2PVideo& v) {
      v.StartSend(im::UID(peer_));
      v.SendCommand(im::UID(peer_), callui::words::kVideoOn, {});
    });
    return;
  }
  // The own camera off: only the own capture and sending stop; the peer's
  // picture keeps coming.
  WithVideo([&](p2p::P2PVideo& v) {
    v.StopSend(im::UID(peer_));
    if (context_.wrapper != nullptr) {
      context_.wrapper->StopCapture();
    } else {
      v.EndVideo();
    }
  });
  Invalidate(false);
  if (area_) {
    // The engine draws into the area's window, so the background is painted once over what the own
    // camera last left there.
    area_->SetPaintBackgroundOnce(true);
    area_->Invalidate(false);
  }
  WithVideo([&](p2p::P2PVideo& v) { v.SendCommand(im::UID(peer_), callui::words::kVideoOff, {}); });
}

void CUIP2PVideoWnd::OnMicrophoneButton() {
  const bool muted = toolbar_.GetAudioState() != 0;
  WithVideo([&](p2p::P2PVideo& v) { v.VoiceSetting8(im::UID(peer_), muted ? 1 : 0); });
  if (muted) {
    // SpeakingFrames skips the own level while the microphone is off, so it would not erase a
    // frame still drawn. With the memory cleared, the next loud level draws it again.
    own_speaking_.Clear();
    if (area_) area_->HighlightAvatar(true, false, kSpeakingColour);
  }
}

void CUIP2PVideoWnd::OnChatButton() {
  if (!owner_ || !video_mode_) return;
  ShowChat(!chat_visible_);
  if (area_) {
    area_->SetFill(!chat_visible_);
    area_->LayOut();
  }
}

void CUIP2PVideoWnd::ShowChat(bool show) {
  if (!video_mode_) return;
  chat_visible_ = show;
  toolbar_.SetChatButtonState(show ? 0 : 1);
  if (m_hWnd) {
    const gdi::RECT r = GetWindowRect();
    // The height is saved before the owner hides its input, so showing the chat part brings back
    // the splitter position; 0 means nothing was saved yet.
    if (!show) {
      saved_height_ = r.Height();
    } else if (saved_height_ > 0) {
      SetHeight(saved_height_);
    }
  }
  if (owner_) owner_->ShowChatInput(show);
  PostResized();
}

void CUIP2PVideoWnd::OnHangUpButton() {
  if (IsFullScreen()) SetFullScreen(false);
  if (owner_) owner_->HangUp();
}

// ---- Full screen

void CUIP2PVideoWnd::SetRendererBackground(const std::string& name) {
  if (!context_.engine) return;
  const std::u16string path = Utf8ToWide(callui::SkinFile(context_.skin_dir, name));
  context_.engine->GetDeviceSettings()->SetVideoBackground(std::wstring(path.begin(), path.end()));
  context_.engine->ReleaseDeviceSettings();
}

void CUIP2PVideoWnd::SetFullScreen(bool full) {
  if (!video_mode_ || !full_screen_ || full == IsFullScreen()) return;
  HWND chat_button = toolbar_.GetDlgItem(CUIVideoTool::kChat);
  if (full) {
    // The toolbar stays a child of the pane (which the full-screen frame
    // takes along) and shows itself when the mouse reaches the bottom edge.
    if (chat_button) ui::ShowWindow(chat_button, ui::SW_HIDE);
    toolbar_.ShowWindow(ui::SW_HIDE);
    SetRendererBackground("p2p_video_bg.png");
    if (area_) area_->SetFill(true);
  } else {
    if (chat_button && toolbar_.VideoButtonsShown()) ui::ShowWindow(chat_button, ui::SW_SHOW);
    toolbar_.ShowWindow(ui::SW_SHOW);
    SetRendererBackground("p2p_video_bg.bmp");
    if (area_) area_->SetFill(!chat_visible_);
  }
  full_screen_->SetFullScreen(full);
  // Read after the switch, which changes both the client size and IsFullScreen; LayOut depends on
  // both.
  const gdi::RECT client = GetClientRect();
  LayOut(client.Width(), client.Height());
  if (area_) area_->LayOut();
  if (!full) PostResized();
}

// ---- Timers

void CUIP2PVideoWnd::OnTimer(UINT_PTR id) {
  switch (id) {
    case kSpeakingTimer:
      // ShowChat hides the chat part in video mode alone, where no avatar frames are drawn, so the
      // levels need not be read then.
      if (chat_visible_) SpeakingFrames();
      return;
    case kVolumeTimer:
      KillTimer(kVolumeTimer);
      toolbar_.RefreshVolume();
      return;
    case kQualityTimer:
      LinkQuality();
      return;
    default:
      CUIWnd::OnTimer(id);
  }
}

void CUIP2PVideoWnd::SpeakingFrames() {
  if (!area_) return;
  auto apply = [&](bool own, callui::SpeakingFrameState::Change change) {
    if (change == callui::SpeakingFrameState::Change::kNone) return;
    area_->HighlightAvatar(own, change == callui::SpeakingFrameState::Change::kDraw,
                           kSpeakingColour);
  };
  WithVideo([&](p2p::P2PVideo& v) {
    if (toolbar_.GetAudioState() == 0) {
      int level = 0;
      v.VoiceSetting5(&level, im::UID());
      apply(true, own_speaking_.Update(level));
    }
    int level = 0;
    v.VoiceSetting5(&level, im::UID(peer_));
    apply(false, peer_speaking_.Update(level));
  });
}

void CUIP2PVideoWnd::LinkQuality() {
  WithVideo([&](p2p::P2PVideo& v) {
    if (const std::optional<int> level = quality_.Add(v.GetQuality()))
      toolbar_.SetSignalLevel(*level);
  });
}

// ---- Layout and painting

void CUIP2PVideoWnd::OnSize(UINT type, int cx, int cy) {
  CUIWnd::OnSize(type, cx, cy);
  LayOut(cx, cy);
}

void CUIP2PVideoWnd::LayOut(int cx, int cy) {
  // A pane 300 high with a toolbar of 40 puts the toolbar at 260 and gives the area 260. In full
  // screen the area gets all 300 and the toolbar, kept in front by HWND_TOP, overlaps its lower
  // edge.
  int th = 0;
  if (toolbar_.m_hWnd) {
    th = toolbar_.Layout().height;
    toolbar_.SetWindowPos(ui::HWND_TOP, 0, cy - th, cx, th, 0);
  }
  if (!area_ || !area_->m_hWnd) return;
  const int height = IsFullScreen() ? cy : cy - th;
  // A pane lower than its toolbar, such as one created with no size, would give a negative height.
  area_->SetWindowPos(nullptr, 0, 0, cx, std::max(height, 0), ui::SWP_NOZORDER);
  if (repaint_background_) {
    area_->SetPaintBackgroundOnce(true);
    area_->Invalidate(false);
    repaint_background_ = false;
  }
}

void CUIP2PVideoWnd::OnPaint() {
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(m_hWnd, &ps);
  if (dc) dc->FillSolidRect(GetClientRect(), gdi::RGB(0, 0, 0));
  ui::EndPaint(m_hWnd, &ps);
}

void CUIP2PVideoWnd::SetHeight(int height) {
  if (!m_hWnd) return;
  const gdi::RECT r = GetWindowRect();
  SetWindowPos(nullptr, 0, 0, r.Width(), height, ui::SWP_NOMOVE | ui::SWP_NOZORDER);
}

void CUIP2PVideoWnd::PostResized() {
  if (!m_hWnd || !owner_) return;
  // Posted, not called, so that the owner's new layout does not nest inside a size change still
  // running. owner_ is tested again because it may have been cleared by the time this runs.
  ui::PostToOwnerThread(m_hWnd, [this] {
    if (owner_) owner_->OnCallPaneResized();
  });
}

// ---- Splitter

bool CUIP2PVideoWnd::InSplitterBand(const gdi::POINT& pt) const {
  const gdi::RECT client = GetClientRect();
  return pt.y >= client.bottom - kSplitterBand;
}

int CUIP2PVideoWnd::DragHeight(int client_y) const {
  // The pane's top in the owner's client coordinates.
  gdi::POINT top{0, 0};
  ClientToScreen(&top);
  HWND parent = GetParent();
  if (parent) ui::ScreenToClient(parent, &top);
  const int limit = owner_ ? owner_->CallPaneLimit() : top.y + client_y;
  // With the top at 50, a minimum of 300 and a limit of 500, client_y 600 gives 500 - 50 = 450,
  // and client_y 100 gives 300. The max keeps the upper bound from falling below the lower one,
  // which std::clamp does not allow; the minimum then wins over the limit.
  const int bottom = std::clamp(top.y + client_y, top.y + min_height_, std::max(limit, top.y + min_height_));
  return bottom - top.y;
}

void CUIP2PVideoWnd::PlaceDragLine(int client_y) {
  if (!drag_line_.m_hWnd) return;
  HWND parent = GetParent();
  gdi::RECT owner{};
  ui::GetWindowRect(parent ? parent : m_hWnd, &owner);
  // The drag height is also the future bottom edge in client coordinates, so the line shows where
  // the pane will end; the pane itself is resized on release.
  gdi::POINT at{0, DragHeight(client_y)};
  ClientToScreen(&at);
  drag_line_.SetWindowPos(ui::HWND_TOP, owner.left, at.y - 1, owner.Width(), 2,
                          ui::SWP_NOACTIVATE | ui::SWP_SHOWWINDOW);
}

void CUIP2PVideoWnd::OnMouseMove(UINT flags, gdi::POINT pt) {
  if (chat_visible_ && video_mode_ && !IsFullScreen()) {
    if (dragging_) {
      PlaceDragLine(pt.y);
      ui::SetCursor(resize_);
      return;
    }
    ui::SetCursor(InSplitterBand(pt) ? resize_ : arrow_);
  }
  CUIWnd::OnMouseMove(flags, pt);
}

LRESULT CUIP2PVideoWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  const gdi::POINT pt{ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam)};
  const bool splitter = chat_visible_ && video_mode_ && !IsFullScreen();
  switch (msg) {
    case ui::WM_LBUTTONDOWN:
      if (splitter && InSplitterBand(pt)) {
        dragging_ = true;
        // Capture keeps the moves and the release coming when the pointer leaves the pane.
        ui::SetCapture(m_hWnd);
        ui::SetCursor(resize_);
        PlaceDragLine(pt.y);
        return 0;
      }
      break;
    case ui::WM_LBUTTONUP:
      if (dragging_) {
        if (drag_line_.m_hWnd) drag_line_.ShowWindow(ui::SW_HIDE);
        const int height = DragHeight(pt.y);
        const gdi::RECT r = GetWindowRect();
        SetWindowPos(nullptr, 0, 0, r.Width(), height, ui::SWP_NOMOVE | ui::SWP_NOZORDER);
        PostResized();
        // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED here; that message then
        // does not treat the drag as broken off.
        dragging_ = false;
        if (ui::GetCapture() == m_hWnd) ui::ReleaseCapture();
        Invalidate(true);
        return 0;
      }
      break;
    case ui::WM_CAPTURECHANGED:
      // The capture was lost in mid-drag: the drag is dropped and the height stays as it was.
      if (dragging_) {
        dragging_ = false;
        if (drag_line_.m_hWnd) drag_line_.ShowWindow(ui::SW_HIDE);
      }
      break;
    case ui::WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<ui::MINMAXINFO*>(lParam);
      if (IsFullScreen()) {
        full_screen_->AdjustMinMaxInfo(info);
      } else {
        info->ptMinTrackSize.y = min_height_;
      }
      return 0;
    }
    default:
      break;
  }
  return CUIWnd::WindowProc(msg, wParam, lParam);
}

bool CUIP2PVideoWnd::PreTranslateMessage(MSG* msg) {
  // Messages of windows outside the pane, owned pop-ups among them, can come through here; they go
  // straight to the base class.
  const bool mine = m_hWnd != nullptr && IsSelfOrChild(m_hWnd, msg->hwnd);
  if (!mine) return CUIWnd::PreTranslateMessage(msg);
  switch (msg->message) {
    case ui::WM_SYSKEYDOWN:
      // Alt+F4 never closes the pane; in full screen it leaves full screen.
      if (msg->wParam == ui::VK_F4) {
        if (IsFullScreen()) SetFullScreen(false);
        return true;
      }
      break;
    case ui::WM_KEYDOWN:
      if (msg->wParam == ui::VK_ESCAPE && IsFullScreen()) SetFullScreen(false);
      break;
    case ui::WM_LBUTTONDBLCLK:
      // The small picture has swallowed its own double clicks already.
      if (video_mode_) {
        SetFullScreen(!IsFullScreen());
        return true;
      }
      break;
    case ui::WM_MOUSEMOVE:
      if (IsFullScreen() && toolbar_.m_hWnd) {
        // The coordinates belong to the window that gets the message, possibly a child, so they go
        // through the screen into the pane's own.
        gdi::POINT p{ui::GET_X_LPARAM(msg->lParam), ui::GET_Y_LPARAM(msg->lParam)};
        ui::ClientToScreen(msg->hwnd, &p);
        ScreenToClient(&p);
        const gdi::RECT client = GetClientRect();
        const gdi::RECT bar = toolbar_.GetWindowRect();
        gdi::POINT bar_top{bar.left, bar.top};
        ScreenToClient(&bar_top);
        // In a client 1080 high with a toolbar of 40, the toolbar appears from y 1078 and is
        // hidden again above 1040; between the two nothing changes, so small moves do not make it
        // flicker.
        if (p.y >= client.bottom - 2) {
          if (!toolbar_.IsWindowVisible()) toolbar_.ShowWindow(ui::SW_SHOW);
        } else if (p.y < bar_top.y && toolbar_.IsWindowVisible()) {
          toolbar_.ShowWindow(ui::SW_HIDE);
        }
      }
      break;
    default:
      break;
  }
  return CUIWnd::PreTranslateMessage(msg);
}
