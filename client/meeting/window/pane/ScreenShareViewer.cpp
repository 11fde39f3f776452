/*
 * Shows a screen-share pane under a self-drawn caption in a pop-up window. The first Open builds
 * the window, the pane and the close button; later ones only switch the meeting, clear the picture
 * and bring the window to the front. Closing hides it, so the parts live until the destructor.
 */
#include "ScreenShareViewer.h"

#include "gdi/DC.h"
#include "ui/Window.h"

namespace {

// The same 28 is written into kHeight, so the pane below the caption gets exactly 640 by 480;
// change both together.
constexpr int kCaptionHeight = 28;
constexpr gdi::COLORREF kCaption = gdi::RGB(45, 45, 48);

}  // namespace

// The pane's callbacks read meetingId_ when they run, so a quality request goes to the meeting
// opened last. Each copes with a missing withManager function and with a null manager.
ScreenShareViewer::ScreenShareViewer(WithManager withManager)
    : withManager_(std::move(withManager)),
      pane_(CUIScreenShare::Callbacks{
          [this](int level) {
            if (!withManager_) return;
            withManager_([&](meeting::MeetingManager* m) {
              if (m != nullptr) m->SetScreenShareLevel(meeting::MID(meetingId_), level);
            });
          },
          [this] {
            if (!withManager_) return;
            withManager_([](meeting::MeetingManager* m) {
              if (m != nullptr) m->RefreshScreenShare();
            });
          },
          [] {}}) {}

ScreenShareViewer::~ScreenShareViewer() {
  if (m_hWnd) DestroyWindow();
}

bool ScreenShareViewer::Open(const std::string& meetingId) {
  meetingId_ = meetingId;
  if (!m_hWnd) {
    const std::string cls =
        RegisterWndClass(0, ui::LoadCursor(ui::IDC_ARROW), kCaption);
    if (!CreateEx(0, cls, "屏幕共享", ui::WS_POPUP | ui::WS_CLIPCHILDREN,
                  gdi::RECT{0, 0, kWidth, kHeight}, nullptr, 0))
      return false;
    if (!pane_.Create(m_hWnd)) return false;
    pane_.MoveWindow(gdi::RECT{0, kCaptionHeight, kWidth, kHeight}, true);
    LibUIDK::ControlLayout layout;
    layout.kind = "button";
    layout.id = kCloseButton;
    // The button spans x 614 to 636 and y 4 to 24, inside the 28-pixel caption.
    layout.rect = gdi::RECT{kWidth - 26, 4, kWidth - 4, 24};
    layout.text = "×";
    layout.textColor = gdi::RGB(255, 255, 255);
    layout.background = gdi::RGB(80, 80, 90);
    layout.border = gdi::RGB(58, 58, 64);
    close_ = std::make_unique<LibUIDK::CSkinButton>(layout, kCaption);
    close_->Create(m_hWnd);
    CenterWindow();
  }
  pane_.SetMeetingId(meetingId);
  // No picture has come: the pane shows its empty area.
  pane_.SetPicture(0, 0, false);
  ShowWindow(ui::SW_SHOW);
  ui::SetForegroundWindow(m_hWnd);
  return true;
}

// The low word of wParam carries the control id; commands other than the close button's go to the
// base class.
bool ScreenShareViewer::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (static_cast<int>(wParam & 0xFFFF) != kCloseButton) return CWnd::OnCommand(wParam, lParam);
  ShowWindow(ui::SW_HIDE);
  return true;
}

void ScreenShareViewer::OnPaint() {
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(m_hWnd, &ps);
  if (dc) {
    const gdi::RECT caption{0, 0, kWidth, kCaptionHeight};
    dc->FillSolidRect(caption, kCaption);
    dc->SetBkMode(gdi::TRANSPARENT);
    dc->SetTextColor(gdi::RGB(200, 200, 208));
    // The title's area ends at x = 600, short of the close button at 614.
    gdi::RECT title{12, 0, kWidth - 40, kCaptionHeight};
    dc->DrawText("屏幕共享", title, gdi::DT_LEFT | gdi::DT_VCENTER | gdi::DT_SINGLELINE);
  }
  // Stands outside the check, since each BeginPaint needs its EndPaint even when no drawing
  // context came back.
  ui::EndPaint(m_hWnd, &ps);
}
