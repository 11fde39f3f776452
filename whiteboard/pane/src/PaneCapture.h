// The pane's hold on the capture library: the overlay (owned by the pane's
// window) and the pane's place among its listeners. UI thread only.
#pragma once

#include <functional>
#include <memory>

#include "grabmoor/Grabmoor.h"
#include "whiteboard/pane/WhiteBoardPane.h"

class CWhiteBoardPane::CaptureListener final : public IGrabmoorEvent {
 public:
  CaptureListener(CWhiteBoardPane& pane, std::function<void()> placed)
      : pane_(pane), placed_(std::move(placed)) {}
  ~CaptureListener() {
    grab_.RemoveEventListener(this);
    grab_.UnInit();
  }
  bool Init(ui::HWND owner) {
    if (!grab_.Init(owner)) return false;
    grab_.AddEventListener(this);
    return true;
  }
  bool Start(void* page) { return grab_.DoGrabmoor(page); }
  ui::HWND Window() const { return grab_.Window(); }

  void OnCaptureFinished(const std::shared_ptr<gdi::Bitmap>& bitmap, void* user) override {
    pane_.OnCaptureFinished(bitmap, user);
    if (placed_) placed_();
  }
  void OnCaptureCanceled(void*) override {}

 private:
  CWhiteBoardPane& pane_;
  std::function<void()> placed_;
  CGrabmoor grab_;
};
