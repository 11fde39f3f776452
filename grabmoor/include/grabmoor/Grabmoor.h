// The screen-capture library's exported interface: freeze the screen, let
// the user pick a region on a topmost overlay, and hand the region to the
// listeners. Every call and every notification is on the thread that called
// Init.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gdi/Bitmap.h"
#include "ui/Types.h"

#define GRABMOOR_API __attribute__((visibility("default")))

class IGrabmoorEvent {
 public:
  // The user confirmed a region; `bitmap` is the region at its size. Every
  // listener gets the same picture; a listener keeps it by keeping the
  // pointer (ignore the call when `user` is not yours).
  virtual void OnCaptureFinished(const std::shared_ptr<gdi::Bitmap>& bitmap, void* user) = 0;
  // The overlay closed; may follow OnCaptureFinished and may come more than
  // once per capture.
  virtual void OnCaptureCanceled(void* user) = 0;

 protected:
  ~IGrabmoorEvent() = default;
};

namespace grabmoor {
// Where the size label of a selection (normalised) goes, for text of this
// size on a screen this wide.
GRABMOOR_API gdi::RECT SizeLabelRect(const gdi::RECT& selection, gdi::SIZE text, int screenWidth);
// The name the save dialog offers: "Quorvane截图" and the time in seconds.
GRABMOOR_API std::string DefaultCaptureFileName(int64_t secondsSince1970);
}  // namespace grabmoor

class GRABMOOR_API CGrabmoor {
 public:
  static constexpr const char* kSaveFilter =
      "PNG Files (*.png)|*.png|JPEG Files (*.jpg;*.jpeg)|*.jpg;*.jpeg|BMP Files (*.bmp)|*.bmp||";
  // The save dialog: owner, default file name (without extension; "png" is
  // the default extension), filter; the chosen path or empty when cancelled.
  using SaveDialog = std::function<std::string(ui::HWND owner, const std::string& defaultName,
                                               const std::string& filter)>;

  CGrabmoor();
  ~CGrabmoor();
  // Copies share one overlay; only one of them may UnInit while the other is
  // still used.
  CGrabmoor& operator=(const CGrabmoor& other);

  // Creates the hidden overlay window owned by `owner`.
  bool Init(ui::HWND owner);
  bool UnInit();
  // Appends a listener (never owned); ignored without overlay.
  void AddEventListener(IGrabmoorEvent* listener);
  // Removes every entry of the listener; it is not called afterwards, also
  // not by a notification already under way.
  void RemoveEventListener(IGrabmoorEvent* listener);
  // Freezes the screen and shows the overlay; returns at once. False without
  // overlay.
  bool DoGrabmoor(void* user);

  // The host's save dialog (without one, Save does nothing); ignored
  // without overlay.
  void SetSaveDialog(SaveDialog dialog);

  // The overlay window (null without one), for tests and hosts.
  ui::HWND Window() const;

 private:
  struct Overlay;
  std::shared_ptr<Overlay> overlay_;
};
