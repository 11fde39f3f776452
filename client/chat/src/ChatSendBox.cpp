/*
 * Runs the lower part of a chat window: the input box, its tool buttons, the voice recording
 * strip, the font bar and the drag handle that resizes it. Buttons arrive through OnCommand and go
 * to the host's callbacks, the shared emotion and capture tools, or the voice recorder, which
 * reports back through hooks into this box. Results of the shared tools come back as listener
 * calls and are told apart by the user pointer. A timer copies the font bar's choices into the
 * host's style while the bar is visible. Dragging moves only a marker line; the box is resized and
 * the host lays out again on release.
 */
#include "chat/ChatSendBox.h"

#include <algorithm>

#include "gdi/Codec.h"
#include "gdi/DC.h"
#include "richedit/RichEdit.h"
#include "skin/UIWnd.h"
#include "ui/Clipboard.h"

namespace {

constexpr UINT_PTR kProgressTimer = 1;
constexpr UINT kProgressTickMs = 50;
constexpr gdi::RECT kProgressRect{145, 6, 307, 26};
constexpr size_t kBmpFileHeaderBytes = 14;  // a packed bitmap is a BMP file without it

bool CtrlHeld() {
  // A negative key state means the key is down, as the high bit is then set.
  return ui::GetKeyState(ui::VK_CONTROL) < 0 || ui::GetKeyState(ui::VK_LCONTROL) < 0 ||
         ui::GetKeyState(ui::VK_RCONTROL) < 0;
}

}  // namespace

// The view's minimum is applied last, so it wins when both cannot fit. With viewTop 100, minimum
// view 200 and minimum box 120, a box bottom of 500 turns a proposed 450 into 380; a bottom of 400
// gives 280, raised to 300, which leaves the box only 100.
int ClampSplitTop(int proposedTop, int viewTop, int sendBoxBottom, int minViewHeight, int minSendBoxHeight) {
  const int top = std::min(proposedTop, sendBoxBottom - minSendBoxHeight);
  return std::max(top, viewTop + minViewHeight);
}

// Type 0 sends on plain Enter and type 1 on Ctrl+Enter. Any other type, such as the -1 used when
// the host gives none, never sends.
bool EnterSends(int sendMessageType, bool ctrlHeld) {
  return (sendMessageType == 0 && !ctrlHeld) || (sendMessageType == 1 && ctrlHeld);
}

std::vector<SendModeItem> SendModeMenuItems(int sendMessageType) {
  // The command numbers 1 and 2 must match those ApplySendModeChoice tests.
  return {{1, "Enter键发送", sendMessageType == 0}, {2, "Ctrl + Enter键发送", sendMessageType == 1}};
}

// Returns the type to use from now on. Choosing the mode already in use, or an unknown command
// such as 0, leaves it unchanged.
int ApplySendModeChoice(int sendMessageType, int command) {
  if (command == 1 && sendMessageType == 1) return 0;
  if (command == 2 && sendMessageType == 0) return 1;
  return sendMessageType;
}

richedit::CHARFORMAT2A CharFormatOfStyle(const ChatFontStyle& style) {
  richedit::CHARFORMAT2A format{};
  format.cbSize = sizeof(format);
  // The mask names the attributes the control takes from this structure, so bold, italic and
  // underline are also switched off when their effect bits are clear.
  format.dwMask = richedit::CFM_FACE | richedit::CFM_SIZE | richedit::CFM_COLOR | richedit::CFM_BOLD |
                  richedit::CFM_ITALIC | richedit::CFM_UNDERLINE;
  format.dwEffects = (style.bold ? richedit::CFE_BOLD : 0) | (style.italic ? richedit::CFE_ITALIC : 0) |
                     (style.underline ? richedit::CFE_UNDERLINE : 0);
  // The height is in twips, 1440 to the inch, so 15 make one pixel at 96 dpi: size 12 becomes 180
  // twips, or 9 points.
  format.yHeight = style.size * 15;
  format.crTextColor = style.colour;
  const std::string face = style.face.empty() ? "Arial" : style.face;
  // A long face name is cut to leave room for the terminating zero.
  const size_t n = std::min(face.size(), sizeof(format.szFaceName) - 1);
  std::copy_n(face.data(), n, format.szFaceName);
  format.szFaceName[n] = '\0';
  return format;
}

// ---- Recording strip

void CUIAudioRecordProgress::Start() {
  // The start time is set before running_, since ElapsedMs relies on it as soon as running_ is
  // true.
  started_ = std::chrono::steady_clock::now();
  running_ = true;
  SetTimer(kProgressTimer, kProgressTickMs);
  ShowWindow(ui::SW_SHOW);
  Invalidate(false);
}

void CUIAudioRecordProgress::Stop() {
  ShowWindow(ui::SW_HIDE);
  KillTimer(kProgressTimer);
  running_ = false;
}

int CUIAudioRecordProgress::ElapsedMs() const {
  if (!running_) return 0;
  const auto elapsed = std::chrono::steady_clock::now() - started_;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  // The cap holds the strip at full length once the maximum is reached, and keeps the narrowing to
  // int in range.
  return static_cast<int>(std::min<int64_t>(ms, int64_t{kVoiceMaxSeconds} * 1000));
}

void CUIAudioRecordProgress::OnTimer(UINT_PTR id) {
  if (id == kProgressTimer) Invalidate(false);
}

int CUIAudioRecordProgress::OnCreate(ui::CREATESTRUCT* cs) {
  // Either picture may be missing; Draw then fills that part with a plain colour.
  normal_ = LibUIDK::LoadSkinPicture("audio_record_progress_n.bmp");
  highlight_ = LibUIDK::LoadSkinPicture("audio_record_progress_h.bmp");
  return CWnd::OnCreate(cs);
}

void CUIAudioRecordProgress::Draw(gdi::DC& dc, const gdi::RECT& client, int elapsedMs) const {
  const int width = RecordProgressWidth(client.Width(), elapsedMs);
  if (normal_)
    dc.DrawBitmap(*normal_, client.left, client.top, client.Width(), client.Height(), nullptr);
  else
    dc.FillSolidRect(client, gdi::RGB(220, 220, 224));
  if (width > 0) {
    if (highlight_) {
      // The picture's own left part, as wide as the progress (at most the
      // picture), stretched over the progress and the strip's height.
      const gdi::RECT part{0, 0, std::min(width, highlight_->Width()), highlight_->Height()};
      dc.DrawBitmap(*highlight_, client.left, client.top, width, client.Height(), &part);
    } else {
      dc.FillSolidRect(gdi::RECT{client.left, client.top, client.left + width, client.bottom},
                       gdi::RGB(120, 180, 90));
    }
  }
  // The text comes last so that it lies over both the background and the progress.
  gdi::LOGFONT font;
  font.lfHeight = 13;
  font.lfFaceName = "宋体";
  dc.SelectFont(gdi::Font(font));
  dc.SetBkMode(gdi::TRANSPARENT);
  dc.SetTextColor(gdi::RGB(0, 0, 0));
  gdi::RECT text = client;
  dc.DrawText(RecordProgressText(elapsedMs), text, gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE);
}

void CUIAudioRecordProgress::OnPaint() {
  // Off screen and copied at once: the strip repaints every 50 ms.
  LibUIDK::PaintBuffered(m_hWnd, [&](gdi::DC& dc, const gdi::RECT& client) { Draw(dc, client, ElapsedMs()); });
}

// ---- Send box

CUIChatSendBox::CUIChatSendBox(ChatSendBoxHost host, ChatTools* tools, CFileMgr* files,
                               engine::EngineWrapper* engine, std::string audiosFolder)
    : host_(std::move(host)), tools_(tools), files_(files) {
  // The input object exists from here on, but its window is only made in OnCreate; until then its
  // handle is null, which OnSize checks.
  input_ = std::make_unique<CRichEditEx>(files_, host_.showMessage);
  VoiceRecorderHooks hooks;
  hooks.setRecordChecked = [this](bool checked) { SetButtonCheck(kRecordButton, checked); };
  hooks.showStopAndCancel = [this](bool shown) {
    ShowControl(kStopRecordButton, shown);
    ShowControl(kCancelRecordButton, shown);
  };
  // The strip's running state doubles as the recorder's progressVisible answer below.
  hooks.runProgress = [this](bool run) { run ? progress_.Start() : progress_.Stop(); };
  hooks.progressVisible = [this] { return progress_.Running(); };
  hooks.isPlayingVoice = [this] { return host_.isPlayingVoice && host_.isPlayingVoice(); };
  hooks.showMessage = [this](const std::string& text) {
    if (host_.showMessage) host_.showMessage(text);
  };
  // Read from host_, because the host parameter has been moved from by now.
  hooks.postToUi = host_.postToUi;
  hooks.onVoiceRecorded = host_.onVoiceRecorded;
  recorder_ = std::make_unique<VoiceRecorder>(engine, std::move(audiosFolder), std::move(hooks));
}

CUIChatSendBox::~CUIChatSendBox() {
  // The shared tools must not call a box that has gone.
  if (tools_ != nullptr) tools_->RemoveEmotionListener(this);
  if (tools_ != nullptr && tools_->capture) tools_->capture->RemoveEventListener(this);
  // The recorder goes before the other owned parts because its hooks reach into this box's buttons
  // and strip.
  recorder_.reset();
  input_.reset();
  // Destroyed here, while the object is still whole, so that OnDestroy of this class runs and can
  // close the font bar and the drag line.
  if (m_hWnd != nullptr) DestroyWindow();
}

bool CUIChatSendBox::Create(HWND parent, const gdi::RECT& rect) {
  if (!CreateEx(0, LibUIDK::kUIWndClass, "", ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN, rect, parent, 0)) {
    return false;
  }
  MoveWindow(rect);
  return true;
}

int CUIChatSendBox::OnCreate(ui::CREATESTRUCT* cs) {
  if (LibUIDK::CUIWnd::OnCreate(cs) != 0) return -1;
  // The rectangle is provisional: OnSize places the input by the skin's placeholder. Returning -1
  // makes the window's creation fail.
  if (!input_->Create(m_hWnd, kInputBox, {20, 20, 220, 220})) return -1;
  // Pictures dropped from other programs (a file manager) go into the input.
  ui::DragAcceptFiles(input_->GetSafeHwnd(), 1);
  // Created without WS_VISIBLE, so the strip stays hidden until Start shows it.
  progress_.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, std::nullopt), "", ui::WS_CHILD, kProgressRect,
                     m_hWnd, 0);
  ShowControl(kStopRecordButton, false);
  ShowControl(kCancelRecordButton, false);
  // The destructor removes both registrations, whether or not the window still exists then.
  if (tools_ != nullptr) tools_->AddEmotionListener(this);
  if (tools_ != nullptr && tools_->capture) tools_->capture->AddEventListener(this);
  fontBar_ = std::make_unique<CUIFontSettingWnd>(input_->GetSafeHwnd());
  if (!fontBar_->CreateEx(0, LibUIDK::kUIWndClass, "", ui::WS_POPUP, gdi::RECT{0, 0, 300, 64}, m_hWnd, 0)) {
    // The box works without a font bar; the methods that use it test for null.
    fontBar_.reset();
  }
  // Needs the input's window, so it comes after the input's creation.
  ApplyStyle();
  SetTimer(kFontBarTimer, kFontBarTickMs);
  return 0;
}

void CUIChatSendBox::OnDestroy() {
  KillTimer(kFontBarTimer);
  progress_.Stop();
  // The font bar and the drag line are popups rather than children, so they are closed explicitly.
  if (fontBar_) fontBar_->DestroyWindow();
  if (dragLine_.GetSafeHwnd() != nullptr) dragLine_.DestroyWindow();
  LibUIDK::CUIWnd::OnDestroy();
}

void CUIChatSendBox::ApplyStyle() {
  const ChatFontStyle& style = host_.style != nullptr ? *host_.style : defaultStyle_;
  const richedit::CHARFORMAT2A format = CharFormatOfStyle(style);
  const HWND input = input_->GetSafeHwnd();
  // The selection format covers selected text or what is typed at the caret; the default format
  // set next covers the control's text without a format of its own.
  ui::SendMessage(input, richedit::EM_SETCHARFORMAT, richedit::SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  ui::SendMessage(input, richedit::EM_SETCHARFORMAT, richedit::SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
}

bool CUIChatSendBox::FontBarShown() const { return fontBar_ && ui::IsWindowVisible(fontBar_->GetSafeHwnd()); }

void CUIChatSendBox::OnFontButton() {
  if (!fontBar_) return;
  const auto* button = GetSkinControl<LibUIDK::CSkinButton>(kFontButton);
  // The button's check state decides: checked opens the bar, unchecked or missing hides it.
  if (button == nullptr || button->GetCheck() == 0) {
    fontBar_->ShowWindow(ui::SW_HIDE);
    return;
  }
  // Just above the send box: its left edge at the box's, its bottom at the box's top.
  const gdi::RECT box = GetWindowRect();
  const gdi::RECT bar = fontBar_->GetWindowRect();
  // A 300 by 64 bar over a box at left 400, top 600 goes to 400, 536, 700, 600. OnTimer tests
  // exactly this alignment to decide whether the bar stays open.
  fontBar_->MoveWindow(gdi::RECT{box.left, box.top - bar.Height(), box.left + bar.Width(), box.top});
  const ChatFontStyle& style = host_.style != nullptr ? *host_.style : defaultStyle_;
  // The bar must hold the current style before it becomes visible, because OnTimer copies its
  // values into the host's style while it is shown.
  fontBar_->SetFontStyle(style.face, style.size, style.bold, style.italic, style.underline, style.colour);
  ui::SetWindowPos(fontBar_->GetSafeHwnd(), ui::HWND_TOPMOST, 0, 0, 0, 0,
                   ui::SWP_NOMOVE | ui::SWP_NOSIZE | ui::SWP_SHOWWINDOW);
}

void CUIChatSendBox::SyncFontBar(bool shown) {
  const auto* button = GetSkinControl<LibUIDK::CSkinButton>(kFontButton);
  // With shown true and the button checked nothing changes; in every other case the button is
  // unchecked and the bar hidden, so the two agree.
  if (shown && button != nullptr && button->GetCheck() != 0) return;
  SetButtonCheck(kFontButton, false);
  if (fontBar_) fontBar_->ShowWindow(ui::SW_HIDE);
}

void CUIChatSendBox::OnTimer(UINT_PTR id) {
  if (id != kFontBarTimer) return LibUIDK::CUIWnd::OnTimer(id);
  if (!FontBarShown()) return;
  // The user's choices in the bar become the style every message takes.
  if (host_.style != nullptr) {
    ChatFontStyle& style = *host_.style;
    // An empty face means nothing usable is chosen, so the earlier face stays.
    if (!fontBar_->Face().empty()) style.face = fontBar_->Face();
    style.size = fontBar_->Size();
    style.bold = fontBar_->Bold();
    style.italic = fontBar_->Italic();
    style.underline = fontBar_->Underline();
    style.colour = fontBar_->Color();
  }
  // A bar that no longer sits on the box (the window moved) closes.
  const gdi::RECT box = GetWindowRect();
  const gdi::RECT bar = fontBar_->GetWindowRect();
  // Polling the positions notices a move of the chat window without any message from it, at the
  // latest on the next tick.
  if (bar.left != box.left || bar.bottom != box.top) SyncFontBar(false);
}

void CUIChatSendBox::OnSize(UINT type, int cx, int cy) {
  LibUIDK::CUIWnd::OnSize(type, cx, cy);
  const LibUIDK::CSkinControl* place = GetSkinControl(kInputPlace);
  if (place == nullptr || input_->GetSafeHwnd() == nullptr) return;
  // The input box keeps the placeholder's margins as the box grows or shrinks.
  const gdi::RECT r = place->Layout().rect;
  // The distance to the right edge is kept: with a layout width of 400 and a placeholder ending at
  // 390, a box 600 wide puts the edge at 590. The height works the same way, and a box too small
  // for the margins gives size 0 instead of a negative one.
  const int right = cx - (Layout().width - r.right);
  const int bottom = cy - (Layout().height - r.bottom);
  ui::MoveWindow(input_->GetSafeHwnd(), r.left, r.top, std::max(0, right - r.left), std::max(0, bottom - r.top),
                 true);
}

void CUIChatSendBox::SetButtonCheck(int id, bool checked) {
  // A skin without this control is accepted: the call then does nothing, as in ShowControl.
  if (auto* button = GetSkinControl<LibUIDK::CSkinButton>(id)) button->SetCheck(checked ? 1 : 0);
}

void CUIChatSendBox::ShowControl(int id, bool shown) {
  if (HWND control = GetDlgItem(id)) ui::ShowWindow(control, shown ? ui::SW_SHOW : ui::SW_HIDE);
}

bool CUIChatSendBox::OnCommand(WPARAM wParam, LPARAM lParam) {
  // The low word of wParam carries the control's id.
  switch (ui::LOWORD(wParam)) {
    case kPictureButton:
      OnPictureButton();
      return true;
    case kEmotionButton:
      OnEmotionButton();
      return true;
    case kFontButton:
      OnFontButton();
      return true;
    case kCaptureButton:
      StartCapture();
      return true;
    case kRecordButton:
      recorder_->OnRecordButton();
      return true;
    case kStopRecordButton:
      recorder_->OnStopRecordButton();
      return true;
    case kCancelRecordButton:
      recorder_->OnCancelRecordButton();
      return true;
    default:
      return LibUIDK::CUIWnd::OnCommand(wParam, lParam);
  }
}

void CUIChatSendBox::ClearInput() {
  ui::SendMessage(input_->GetSafeHwnd(), ui::WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
  ui::InvalidateRect(input_->GetSafeHwnd(), nullptr, true);
}

void CUIChatSendBox::OnPictureButton() {
  if (files_ == nullptr || !host_.choosePicture) return;
  const std::string chosen = host_.choosePicture(m_hWnd, kPictureFilter);
  if (chosen.empty()) return;
  // A refused picture was explained by the file manager.
  const std::string stored = files_->PreparePicture(chosen);
  if (stored.empty()) return;
  // InsertImage gets the stored file that PreparePicture returned, not the path the user chose.
  input_->InsertImage("", stored, false, 0);
  ui::SetFocus(input_->GetSafeHwnd());
}

void CUIChatSendBox::OnEmotionButton() {
  if (tools_ == nullptr || !tools_->emotion) return;
  HWND button = GetDlgItem(kEmotionButton);
  if (button == nullptr) return;
  // Escape or a pick gives the focus back to where the user types.
  tools_->emotion->SetParent(input_->GetSafeHwnd());
  gdi::RECT picker{};
  tools_->emotion->GetWindowRect(&picker);
  ui::RECT at{};
  ui::GetWindowRect(button, &at);
  // Centres the picker on the button's left edge and puts it just above: a 400 by 300 picker for a
  // button at 500, 700 opens at 299, 399.
  const gdi::POINT position{at.left - picker.Width() / 2 - 1, at.top - picker.Height() - 1};
  // Passing this as the user pointer lets OnEmotionSelected recognise picks meant for this box.
  tools_->emotion->DoSelectEmotion(position, this);
}

// The main window is disabled and hidden before the capture tool is started, and shown again once
// the call returns. It is enabled here only if the start failed; a started capture leaves that to
// OnCaptureFinished or OnCaptureCanceled.
void CUIChatSendBox::StartCapture() {
  if (tools_ == nullptr || !tools_->capture) return;
  if (host_.enableMainWindow) host_.enableMainWindow(false);
  if (host_.showMainWindow) host_.showMainWindow(false);
  const bool started = tools_->capture->DoGrabmoor(this);
  if (!started && host_.enableMainWindow) host_.enableMainWindow(true);
  if (host_.showMainWindow) host_.showMainWindow(true);
}

bool CUIChatSendBox::OnHotKey(int id) {
  // A box without a visible window declines the key, so a hidden chat does not start a capture.
  if (m_hWnd == nullptr || !ui::IsWindowVisible(m_hWnd) || id != kCaptureHotKey) return false;
  StartCapture();
  return true;
}

void CUIChatSendBox::OnEmotionSelected(const char*, const char* name, const char* path, bool isSystem,
                                       void* user) {
  // The emotion tool is shared and can report to several listeners; only the box that opened the
  // picker may insert the pick.
  if (user != this) return;
  input_->InsertImage(name != nullptr ? name : "", path != nullptr ? path : "", isSystem, 0);
  // With Ctrl held the focus stays where it is instead of moving to the input.
  if (!CtrlHeld()) ui::SetFocus(input_->GetSafeHwnd());
}

void CUIChatSendBox::OnCaptureFinished(const std::shared_ptr<gdi::Bitmap>& bitmap, void* user) {
  if (user != this || !bitmap) return;
  if (files_ != nullptr) {
    // A capture is kept whatever its size.
    const std::string stored = files_->SaveBitmapPicture(bitmap.get(), false);
    if (!stored.empty()) input_->InsertImage("", stored, false, 0);
  }
  // The clipboard copy does not depend on the file: it is attempted even when nothing was stored.
  std::vector<uint8_t> bmp;
  // The clipboard is opened last in this chain, so a failed encoding neither opens nor empties it.
  if (gdi::EncodeImage(*bitmap, gdi::ImageFormat::Bmp, 100, bmp) == gdi::CodecError::None &&
      bmp.size() > kBmpFileHeaderBytes && ui::OpenClipboard(m_hWnd)) {
    ui::EmptyClipboard();
    // CF_DIB data starts at the bitmap's info header, so the file header is skipped: a BMP of 1000
    // bytes puts 986 on the clipboard.
    ui::SetClipboardData(ui::CF_DIB, std::vector<uint8_t>(bmp.begin() + kBmpFileHeaderBytes, bmp.end()));
    ui::CloseClipboard();
  }
  // Enabling comes before the focus calls, since a window cannot take the focus while its parent
  // is disabled.
  if (host_.enableMainWindow) host_.enableMainWindow(true);
  SetFocus();
  ui::SetFocus(input_->GetSafeHwnd());
}

void CUIChatSendBox::OnCaptureCanceled(void* user) {
  if (user == this && host_.enableMainWindow) host_.enableMainWindow(true);
}

void CUIChatSendBox::OnSetFocus(HWND) {
  // Picks up a style that changed while the focus was elsewhere, before the user types; the focus
  // itself is then passed on to the input.
  ApplyStyle();
  ui::SetFocus(input_->GetSafeHwnd());
}

bool CUIChatSendBox::PreTranslateMessage(MSG* msg) {
  if (msg->message == ui::WM_KEYDOWN && msg->wParam == ui::VK_RETURN) {
    const int type = host_.sendMessageType ? host_.sendMessageType() : -1;
    if (EnterSends(type, CtrlHeld())) {
      if (host_.send) host_.send();
      // Returning true consumes the key, so the Enter that sends adds no line to the input.
      return true;
    }
    return false;  // the input box makes a new line
  }
  if (msg->message == ui::WM_KEYDOWN && msg->wParam == ui::VK_ESCAPE) {
    host_.exitFullScreen();
    return true;
  }
  // Only messages addressed to the input's own window are offered to it; what it does not take
  // goes on to the base class.
  if (msg->hwnd == input_->GetSafeHwnd() && input_->PreTranslateMessage(*msg)) return true;
  return LibUIDK::CUIWnd::PreTranslateMessage(msg);
}

// Gives the box's new top in the parent's client coordinates for a pointer position in the box's
// own. Before the release the box does not move, so each result is measured from the same top and
// errors do not add up.
int CUIChatSendBox::DraggedTop(gdi::POINT clientPoint) const {
  const gdi::RECT own = GetWindowRect();
  gdi::RECT inParent = own;
  HWND parent = GetParent();
  if (parent != nullptr) {
    gdi::POINT topLeft{own.left, own.top};
    ui::ScreenToClient(parent, &topLeft);
    inParent = {topLeft.x, topLeft.y, topLeft.x + own.Width(), topLeft.y + own.Height()};
  }
  // The pointer's y is negative above the box: a top of 400 and a y of -50 propose 350.
  const int proposed = inParent.top + clientPoint.y;
  const int viewTop = host_.viewTop ? host_.viewTop() : 0;
  const int minView = host_.minViewHeight ? host_.minViewHeight() : 0;
  return ClampSplitTop(proposed, viewTop, inParent.bottom, minView, kMinHeight);
}

void CUIChatSendBox::ShowDragLine(bool shown) {
  if (!shown) {
    if (dragLine_.GetSafeHwnd() != nullptr) dragLine_.ShowWindow(ui::SW_HIDE);
    return;
  }
  HWND parent = GetParent();
  if (parent == nullptr) return;
  // The line's window is made on first use and afterwards only hidden and moved.
  if (dragLine_.GetSafeHwnd() == nullptr) {
    // A thin bar in the menu colour that follows the proposed split.
    dragLine_.CreateEx(ui::WS_EX_TOOLWINDOW,
                       CWnd::RegisterWndClass(0, nullptr, gdi::RGB(240, 240, 240)), "",
                       ui::WS_POPUP | ui::WS_BORDER, gdi::RECT{0, 0, 1, kDragLineHeight}, m_hWnd, 0);
  }
  gdi::RECT chat{};
  ui::GetWindowRect(parent, &chat);
  // dragTop_ is in the parent's client coordinates, while the line is a popup placed on the
  // screen. Callers set dragTop_ before showing the line.
  gdi::POINT at{0, dragTop_};
  ui::ClientToScreen(parent, &at);
  // The line spans the chat window's whole width and is shown without activation, so the focus
  // stays where it was.
  ui::SetWindowPos(dragLine_.GetSafeHwnd(), ui::HWND_TOPMOST, chat.left, at.y - 1, chat.Width(), kDragLineHeight,
                   ui::SWP_NOACTIVATE | ui::SWP_SHOWWINDOW);
}

gdi::RECT CUIChatSendBox::DragLineRect() const {
  // An empty rectangle stands for a line that is not on screen.
  if (dragLine_.GetSafeHwnd() == nullptr || !ui::IsWindowVisible(dragLine_.GetSafeHwnd())) return {};
  return dragLine_.GetWindowRect();
}

void CUIChatSendBox::OnLButtonDown(UINT flags, gdi::POINT pt) {
  // Only the top strip of the box starts a drag; a press below it is an ordinary click.
  if (pt.y >= kDragHandle) return LibUIDK::CUIWnd::OnLButtonDown(flags, pt);
  dragging_ = true;
  dragTop_ = DraggedTop(pt);
  // With the mouse captured, moves and the release keep arriving here after the pointer has left
  // the box, as it does when dragged upwards.
  ui::SetCapture(m_hWnd);
  ShowDragLine(true);
}

void CUIChatSendBox::OnMouseMove(UINT flags, gdi::POINT pt) {
  if (dragging_) {
    dragTop_ = DraggedTop(pt);
    ShowDragLine(true);
    return;
  }
  LibUIDK::CUIWnd::OnMouseMove(flags, pt);
}

void CUIChatSendBox::OnLButtonUp(UINT flags, gdi::POINT pt) {
  if (!dragging_) return LibUIDK::CUIWnd::OnLButtonUp(flags, pt);
  dragging_ = false;
  ShowDragLine(false);
  ui::ReleaseCapture();
  // Taken before the box moves, because DraggedTop measures from the present top.
  const int top = DraggedTop(pt);
  // The bottom stays; the chat window lays itself out around the new top.
  const gdi::RECT own = GetWindowRect();
  gdi::POINT topLeft{own.left, own.top};
  if (HWND parent = GetParent()) ui::ScreenToClient(parent, &topLeft);
  const int bottom = topLeft.y + own.Height();
  // A box from 400 to 600 dragged to 350 becomes 250 high and still ends at 600.
  MoveWindow(gdi::RECT{topLeft.x, top, topLeft.x + own.Width(), bottom});
  // Called after the move, so the host can read the box's new height for its layout.
  if (host_.relayout) host_.relayout();
}

LRESULT CUIChatSendBox::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == ui::WM_SETCURSOR && reinterpret_cast<HWND>(wParam) == m_hWnd) {
    gdi::POINT pt;
    ui::GetCursorPos(&pt);
    ScreenToClient(&pt);
    // During a drag the sizing cursor stays even when the pointer is outside the handle.
    ui::SetCursor(ui::LoadCursor(pt.y < kDragHandle || dragging_ ? ui::IDC_SIZENS : ui::IDC_ARROW));
    // A nonzero result ends the message's handling, so the default cursor does not replace this
    // one. Over a child window wParam names the child, and the base class decides.
    return 1;
  }
  return LibUIDK::CUIWnd::WindowProc(msg, wParam, lParam);
}
