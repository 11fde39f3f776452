// Screen capture into the board, the pane's accelerators, and the page
// pictures written out before the board closes.
#include "PaneCapture.h"
#include "whiteboard/pane/WaitCursor.h"

using namespace whiteboard::pane;

int CWhiteBoardPane::Snapshot(int mode) {
  if (current_) {
    if (current_->CurrentPage() >= 0) current_->AcceptTool(1);
    return current_->Snapshot(mode);
  }
  BoardCanvas* own = AddCanvas(GetUserNameA().c_str(), userId_, 0);
  if (!own) return 0;
  if (own->Snapshot(mode)) {
    SelectCanvas(userId_);
    return 1;
  }
  RemoveCanvas(userId_);
  return 0;
}

bool CWhiteBoardPane::DoGrabmoor() {
  Snapshot(0);
  return true;
}

bool CWhiteBoardPane::AttachCapture(ui::HWND owner, std::function<void()> placed) {
  auto capture = std::make_unique<CaptureListener>(*this, std::move(placed));
  if (!capture->Init(owner)) return false;
  capture_ = std::move(capture);
  return true;
}

void CWhiteBoardPane::DetachCapture() { capture_.reset(); }

ui::HWND CWhiteBoardPane::CaptureWindow() const { return capture_ ? capture_->Window() : nullptr; }

bool CWhiteBoardPane::StartCapture(void* page) { return capture_ && capture_->Start(page); }

void CWhiteBoardPane::OnCaptureFinished(const std::shared_ptr<gdi::Bitmap>& bitmap, void* page) {
  if (!bitmap || !page) return;
  // The page is looked for among the living ones: it may have been closed
  // while the overlay was open.
  for (const auto& canvas : canvases_) {
    if (canvas->PlaceCapture(bitmap, page)) return;
  }
}

bool CWhiteBoardPane::PreTranslateKey(unsigned message, unsigned virtualKey, KeyState keys) {
  if (message != kKeyDownMessage) return false;
  if (!keys.ctrl || keys.shift || keys.alt) return false;
  if (virtualKey == 'N') {
    OnBtnNew();
    return true;
  }
  if (virtualKey == 'O') {
    OnBtnOpen();
    return true;
  }
  return false;
}

void CWhiteBoardPane::SaveUnSendBackground() {
  whiteboard::pane::WaitCursor wait;
  for (const auto& canvas : canvases_) canvas->StoreUnsentBackgrounds();
}
