/*
 * Runs the toolbar of a call, with its buttons, volume pop-up, elapsed time and signal indicator.
 * Clicks arrive in OnCommand: the speaker button is handled here against the audio engine, the
 * others are posted to the owner window, and video and microphone clicks must first get past a
 * rate guard. The buttons' check marks hold the state, and the tooltips are derived from them by a
 * one-shot timer after a change. The time is posted to the window's own thread before it is shown.
 * LayOut places the child windows and has to run again when the width changes.
 */
#include "callui/VideoTool.h"

#include <algorithm>
#include <ctime>

#include "media/Engine.h"
#include "properties/ClientConfig.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace {

// The result can be null when the skin lacks the button, so it is tested before each use.
LibUIDK::CSkinButton* Button(const CUIVideoTool& tool, int id) {
  return tool.GetSkinControl<LibUIDK::CSkinButton>(id);
}

gdi::RECT WindowRectIn(HWND window, HWND parent) {
  gdi::RECT r{};
  ui::GetWindowRect(window, &r);
  gdi::POINT a{r.left, r.top}, b{r.right, r.bottom};
  ui::ScreenToClient(parent, &a);
  ui::ScreenToClient(parent, &b);
  return {a.x, a.y, b.x, b.y};
}

}  // namespace

// ---- CUITimeDisplay

CUITimeDisplay::CUITimeDisplay() {
  gdi::LOGFONT lf;
  lf.lfHeight = 18;
  lf.lfFaceName = "宋体";
  font_ = gdi::Font(lf);
}

bool CUITimeDisplay::Create(HWND parent) {
  const std::string window_class =
      CWnd::RegisterWndClass(ui::CS_CLASSDC, ui::LoadCursor(ui::IDC_ARROW), std::nullopt);
  return CreateEx(ui::WS_EX_TRANSPARENT, window_class, "", ui::WS_CHILD | ui::WS_VISIBLE,
                  gdi::RECT{0, 0, 0, 0}, parent, 0);
}

// Draws the window's own text, which is where SetTimeText keeps the time, and cuts it with an
// ellipsis if it is too wide. The mode, colour and font found in the device context are put back
// afterwards.
void CUITimeDisplay::DrawTime(gdi::DC& dc, const gdi::RECT& rect) const {
  const int old_mode = dc.SetBkMode(gdi::TRANSPARENT);
  const gdi::COLORREF old_colour = dc.SetTextColor(gdi::RGB(255, 255, 255));
  const gdi::Font old_font = dc.SelectFont(font_);
  gdi::RECT r = rect;
  dc.DrawText(GetWindowText(), r, gdi::DT_SINGLELINE | gdi::DT_NOPREFIX | gdi::DT_END_ELLIPSIS);
  dc.SelectFont(old_font);
  dc.SetTextColor(old_colour);
  dc.SetBkMode(old_mode);
}

void CUITimeDisplay::OnPaint() {
  // Transparent over the toolbar: its background first, then the text.
  const auto* bar = dynamic_cast<LibUIDK::CUIWnd*>(CWnd::FromHandle(GetParent()));
  const gdi::COLORREF back = bar ? bar->Layout().background : gdi::RGB(0, 0, 0);
  LibUIDK::PaintBuffered(m_hWnd, [&](gdi::DC& dc, const gdi::RECT& client) {
    dc.FillSolidRect(client, back);
    DrawTime(dc, client);
  });
}

// ---- CUIVideoTool

CUIVideoTool::CUIVideoTool(HWND owner, callui::CallUiContext context)
    : owner_(owner), context_(std::move(context)), popup_(context_.config) {}

CUIVideoTool::~CUIVideoTool() {
  // The pop-up is a top-level window, not a child of the bar, so it is destroyed explicitly if it
  // still exists.
  if (popup_.m_hWnd) popup_.DestroyWindow();
}

bool CUIVideoTool::Create(HWND parent) {
  return CreateEx(0, LibUIDK::kUIWndClass, "VideoTool", ui::WS_CHILD | ui::WS_CLIPSIBLINGS,
                  gdi::RECT{0, 0, 0, 0}, parent, 0);
}

// The order matters: the base class runs before any control is looked up, the speaker button is
// found before it becomes the pop-up's anchor, and the slider is set up only once the pop-up has a
// window. LayOut comes last because it moves the time and indicator windows created here.
int CUIVideoTool::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) == -1) return -1;
  time_.Create(m_hWnd);
  popup_.CreateEx(ui::WS_EX_TOOLWINDOW, LibUIDK::kUIWndClass, "VolumeSetting", ui::WS_POPUP,
                  gdi::RECT{0, 0, 140, 40}, m_hWnd, 0);
  popup_.listener = this;
  speaker_ = GetDlgItem(kSpeaker);
  popup_.anchor = speaker_;
  if (popup_.m_hWnd) popup_.InitSlider();
  indicator_.Create(m_hWnd, gdi::RECT{0, 10, 19, 25}, 0);
  UpdateTooltips();
  const gdi::RECT client = GetClientRect();
  LayOut(client.Width());
  return 0;
}

void CUIVideoTool::OnDestroy() {
  // Stopped while the window handle is still valid.
  KillTimer(kTooltipTimer);
  CUIWnd::OnDestroy();
  if (time_.m_hWnd) time_.PostMessage(ui::WM_CLOSE);
}

// ---- Buttons and their states

int CUIVideoTool::GetToggleState() const {
  const auto* b = Button(*this, kVideo);
  return b ? b->GetCheck() : 0;
}

void CUIVideoTool::SetToggleState(int check) {
  if (auto* b = Button(*this, kVideo)) b->SetCheck(check);
  RestartTooltipTimer();
}

void CUIVideoTool::EnableToggle(bool enable) {
  if (HWND b = GetDlgItem(kVideo)) {
    ui::EnableWindow(b, enable);
    ui::InvalidateRect(b, nullptr, false);
  }
  RestartTooltipTimer();
}

bool CUIVideoTool::ToggleEnabled() const {
  HWND b = GetDlgItem(kVideo);
  return b != nullptr && ui::IsWindowEnabled(b);
}

int CUIVideoTool::GetAudioState() const {
  const auto* b = Button(*this, kMicrophone);
  return b ? b->GetCheck() : 0;
}

void CUIVideoTool::ResetAudioButton() {
  if (auto* b = Button(*this, kMicrophone)) b->SetCheck(0);
  RestartTooltipTimer();
}

int CUIVideoTool::GetChatButtonState() const {
  const auto* b = Button(*this, kChat);
  return b ? b->GetCheck() : 0;
}

void CUIVideoTool::SetChatButtonState(int check) {
  if (auto* b = Button(*this, kChat)) b->SetCheck(check);
  RestartTooltipTimer();
}

void CUIVideoTool::ShowVideoButtons(bool show) {
  for (int id : {kChat, kFullScreen})
    if (HWND b = GetDlgItem(id)) ui::ShowWindow(b, show ? ui::SW_SHOW : ui::SW_HIDE);
  buttons_shown_ = show;
  const gdi::RECT client = GetClientRect();
  LayOut(client.Width());
  // The bar is repainted as a whole after a change of its buttons, so no
  // stale button stays on screen.
  Invalidate(false);
}

// Puts the tooltip update off until the current handler is done, when the check marks have
// settled. Killing the timer first merges several quick changes into one update.
void CUIVideoTool::RestartTooltipTimer() {
  if (!m_hWnd) return;
  KillTimer(kTooltipTimer);
  SetTimer(kTooltipTimer, 1);
}

void CUIVideoTool::OnTimer(UINT_PTR id) {
  if (id != kTooltipTimer) return CUIWnd::OnTimer(id);
  // Timers repeat until they are killed, and one update per change is enough.
  KillTimer(kTooltipTimer);
  UpdateTooltips();
}

void CUIVideoTool::UpdateTooltips() {
  // A set check mark stands for "off", so the text offers the opposite: a checked video button
  // offers to turn the video on, and a checked chat button offers to show the chat window. A
  // missing button reads as 0, that is, "on".
  tooltips_[0] = GetToggleState() ? "开启视频" : "关闭视频";
  tooltips_[1] = GetAudioState() ? "开启音频" : "关闭音频";
  tooltips_[2] = GetChatButtonState() ? "显示聊天窗口" : "隐藏聊天窗口";
  // A state change is seen at once: the bar and its buttons are repainted.
  if (m_hWnd) ui::RedrawWindow(m_hWnd, nullptr, nullptr, ui::RDW_INVALIDATE | ui::RDW_ALLCHILDREN);
}

std::string CUIVideoTool::Tooltip(int id) const {
  switch (id) {
    case kVideo:
      return tooltips_[0];
    case kMicrophone:
      return tooltips_[1];
    case kChat:
      return tooltips_[2];
    case kFullScreen:
      return "全屏";
    default:
      return {};
  }
}

// ---- Commands

void CUIVideoTool::Forward(int id) {
  // Posted, not sent, so the click handler has returned before the owner reacts, for example by
  // taking the bar down after a hang-up.
  if (owner_) ui::PostMessage(owner_, ui::WM_COMMAND, static_cast<WPARAM>(id), 0);
}

// Lets a click through to the owner only if the button's guard accepts its time. Video and
// microphone have a guard each, so quick clicks on one do not block the other.
void CUIVideoTool::Guarded(int id, callui::RateGuard& guard) {
  auto* button = Button(*this, id);
  if (!button) return;
  // Whole seconds, from the context's clock if it has one and from the system clock otherwise.
  const int64_t now =
      context_.now_seconds ? context_.now_seconds() : static_cast<int64_t>(std::time(nullptr));
  if (guard.Accept(now)) {
    Forward(id);
    RestartTooltipTimer();
    return;
  }
  // The click has flipped the button: it goes back, and the owner never
  // sees it.
  button->SetCheck(1 - button->GetCheck());
  RestartTooltipTimer();
  // The owner shows "操作太频繁" after this handler has returned.
  Forward(kTooFrequent);
}

bool CUIVideoTool::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(ui::LOWORD(wParam));
  switch (id) {
    case kChat:
    case kHangUp:
    case kFullScreen:
      Forward(id);
      return true;
    case kVideo:
      Guarded(id, video_guard_);
      return true;
    case kMicrophone:
      Guarded(id, microphone_guard_);
      return true;
    case kSpeaker:
      OnSpeakerButton();
      return true;
    default:
      return CUIWnd::OnCommand(wParam, lParam);
  }
}

// ---- Speaker and volume

void CUIVideoTool::SetEngineVolume(int volume) {
  // Every GetDeviceSettings is paired with a ReleaseDeviceSettings, so an early return must not be
  // put between the two.
  if (!context_.engine) return;
  context_.engine->GetDeviceSettings()->SetSpeakerVolume(volume);
  context_.engine->ReleaseDeviceSettings();
}

int CUIVideoTool::ReadEngineVolume() {
  // Remains 0 if the engine does not write a value, and RefreshVolume then shows the speaker as
  // muted. Without an engine the answer is 255, which shows it as on.
  int volume = 0;
  if (!context_.engine) return 255;
  context_.engine->GetDeviceSettings()->GetSpeakerVolume(&volume);
  context_.engine->ReleaseDeviceSettings();
  return volume;
}

// Sets the full volume and reads it back, so the controls show what the engine reports. The stored
// setting is not changed.
void CUIVideoTool::InitVolume() {
  SetEngineVolume(255);
  RefreshVolume();
}

// Brings the slider, the speaker button and muted_ in line with the engine. Volume 0 means checked
// and muted, any other value means neither.
void CUIVideoTool::RefreshVolume() {
  const int volume = ReadEngineVolume();
  if (auto* s = popup_.GetSkinControl<LibUIDK::CSkinSlider>(CUIVolumeSettingWnd::kSlider))
    s->SetPos(volume);
  if (auto* b = Button(*this, kSpeaker)) b->SetCheck(volume == 0 ? 1 : 0);
  muted_ = volume == 0;
}

void CUIVideoTool::OnSpeakerButton() {
  auto* button = Button(*this, kSpeaker);
  if (!button) return;
  // The click has already flipped the button, so its state is read here and not set.
  muted_ = button->GetCheck() == 1;
  // Muting sends 0 to the engine but leaves the configured volume alone, so there is a value to
  // return to. Without a pop-up, unmuting goes to 255.
  const int volume = muted_ ? 0 : (popup_.m_hWnd ? popup_.Volume() : 255);
  SetEngineVolume(volume);
  if (!popup_.m_hWnd) return;
  gdi::RECT r{};
  ui::GetWindowRect(speaker_, &r);
  const gdi::RECT popup = popup_.GetClientRect();
  // Opens the pop-up 3 pixels above the button: with the button's top at 500 and a height of 40 it
  // starts at 457.
  popup_.ShowAt(gdi::POINT{r.left + 5, r.top - popup.Height() - 3}, false);
  // ShowAt loads the slider from the stored volume; a muted speaker keeps
  // the volume it will come back to.
}

// Called by the volume pop-up, whose listener is this bar. Moving the slider to 0 mutes and moving
// it away unmutes; unlike a click on the speaker button, this also stores the volume in the
// configuration.
void CUIVideoTool::OnVolumeChanged(int volume) {
  if (auto* b = Button(*this, kSpeaker)) b->SetCheck(volume == 0 ? 1 : 0);
  muted_ = volume == 0;
  if (context_.config) context_.config->m_audioOutputVolume = volume;
  SetEngineVolume(volume);
}

// ---- Time and quality

void CUIVideoTool::SetTimeText(const std::string& text) {
  // Has to run on the window's own thread; ClearTime and ShowElapsed get it there by posting.
  if (!time_.m_hWnd) return;
  time_.SetWindowText(text);
  time_.Invalidate(false);
  // The area below is invalidated too, as the time window is transparent over the bar.
  if (m_hWnd) ui::InvalidateRect(m_hWnd, &time_rect_, false);
}

void CUIVideoTool::ClearTime() {
  if (!m_hWnd) return;
  // The posted function holds a plain pointer to this object, which therefore has to live until it
  // has run.
  ui::PostToOwnerThread(m_hWnd, [this] { SetTimeText(""); });
}

void CUIVideoTool::ShowElapsed(uint64_t seconds) {
  if (!m_hWnd) return;
  ui::PostToOwnerThread(m_hWnd, [this, seconds] { SetTimeText(callui::FormatElapsed(seconds)); });
}

std::string CUIVideoTool::TimeText() const { return time_.m_hWnd ? time_.GetWindowText() : ""; }

// A negative level is ignored and the last one stays; a level above the best counts as the best.
// An unchanged level returns early and saves the repaint.
void CUIVideoTool::SetSignalLevel(int level) {
  if (level < 0) return;
  level = std::min(level, CUISignalCtrl::kBest);
  if (level == indicator_.Level() || !indicator_.m_hWnd) return;
  indicator_.SetLevel(level);
  indicator_.Invalidate(false);
}

// ---- Layout

void CUIVideoTool::OnSize(UINT type, int cx, int cy) {
  CUIWnd::OnSize(type, cx, cy);
  LayOut(cx);
}

void CUIVideoTool::LayOut(int cx) {
  if (!m_hWnd) return;
  // Centres a row of four buttons. A bar 455 wide starts at 150 and, with a pitch of 39, goes on
  // at 189, 228 and 267. The width of four is used even if a button is missing; those after it
  // then move up to close the gap.
  int x = (cx - (4 * kPitch - 1)) / 2;  // (cx - 155) / 2
  // Reads x at the time of each call and keeps the button's own top; null means there is no such
  // button.
  auto move = [&](int id) -> HWND {
    HWND b = GetDlgItem(id);
    if (!b) return nullptr;
    const gdi::RECT r = WindowRectIn(b, m_hWnd);
    ui::SetWindowPos(b, nullptr, x, r.top, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER);
    return b;
  };
  if (GetDlgItem(kVideo)) {
    // Placed before x moves on, so it sits 20 pixels left of the first button: from x = 150 and a
    // width of 19 it starts at 111.
    if (indicator_.m_hWnd) {
      const gdi::RECT r = indicator_.GetWindowRect();
      indicator_.SetWindowPos(nullptr, x - r.Width() - 20, 10, 0, 0,
                              ui::SWP_NOSIZE | ui::SWP_NOZORDER);
    }
    move(kVideo);
    x += kPitch;
  }
  if (move(kMicrophone)) x += kPitch;
  if (move(kSpeaker)) x += kPitch;
  // The time is placed from the hang-up button's new position, so the button must be moved first.
  // time_rect_ keeps the result for the repaint in SetTimeText.
  if (HWND hang_up = move(kHangUp); hang_up && time_.m_hWnd) {
    const gdi::RECT r = WindowRectIn(hang_up, m_hWnd);
    time_.SetWindowPos(nullptr, r.right + 20, r.top + 2, 100, 20, ui::SWP_NOZORDER);
    time_rect_ = WindowRectIn(time_.m_hWnd, m_hWnd);
  }
}

// ---- Mouse: the splitter and the volume pop-up

LRESULT CUIVideoTool::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND parent = (GetStyle() & ui::WS_CHILD) ? GetParent() : nullptr;
  if (parent && (msg == ui::WM_LBUTTONDOWN || msg == ui::WM_LBUTTONUP ||
                 msg == ui::WM_MOUSEMOVE)) {
    gdi::POINT p{ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam)};
    const gdi::RECT client = GetClientRect();
    // Presses and releases go to the parent from anywhere on the bar, so it does not miss the end
    // of a drag that ends here. Moves go on only from the lowest 10 pixels: with a height of 50,
    // from y = 40.
    if (msg != ui::WM_MOUSEMOVE || p.y >= client.bottom - 10) {
      // The position is relative to this window, so it goes through screen coordinates to become
      // relative to the parent.
      ClientToScreen(&p);
      ui::ScreenToClient(parent, &p);
      ui::PostMessage(parent, msg, 0, ui::MAKELPARAM(p.x, p.y));
    }
  }
  return CUIWnd::WindowProc(msg, wParam, lParam);
}

bool CUIVideoTool::PreTranslateMessage(MSG* msg) {
  switch (msg->message) {
    case ui::WM_SYSKEYDOWN:
      // Alt+F4 closes nothing through the toolbar.
      if (msg->wParam == ui::VK_F4) return true;
      break;
    case ui::WM_MOUSEMOVE:
    case ui::WM_MOUSELEAVE:
    case ui::WM_MOUSEWHEEL:
      // A tracking request ends when the leave message comes, so the flag is cleared then and the
      // next move asks again.
      if (msg->message == ui::WM_MOUSEMOVE && !tracking_) {
        mfc::TRACKMOUSEEVENT tme{sizeof(mfc::TRACKMOUSEEVENT), mfc::TME_HOVER | mfc::TME_LEAVE,
                                 m_hWnd, 1};
        tracking_ = mfc::TrackMouseEvent(&tme) != 0;
      }
      if (msg->message == ui::WM_MOUSELEAVE) tracking_ = false;
      if (speaker_ && ui::IsWindowVisible(speaker_) && popup_.m_hWnd) {
        gdi::RECT r{};
        ui::GetWindowRect(speaker_, &r);
        const gdi::RECT popup = popup_.GetClientRect();
        // The same offsets as those OnSpeakerButton uses to place the pop-up; a change to one must
        // be made in the other.
        popup_.CheckMouseLeave(*msg, r, 5, -popup.Height() - 3);
      }
      break;
    default:
      break;
  }
  return CUIWnd::PreTranslateMessage(msg);
}
