// The emoticon picker and the screen capture every chat window shares. The
// main window fills the record after login and empties it when it closes;
// the send boxes register with both and open them. A component that fails
// to start is simply absent.
//
// Threads: the main window's UI thread only.
#pragma once

#include <memory>
#include <string>

#include "emotion/Emotion.h"
#include "grabmoor/Grabmoor.h"
#include "ui/Types.h"

struct ChatTools {
  std::unique_ptr<CEmotion> emotion;  // null when not available
  std::unique_ptr<CGrabmoor> capture;  // null when not available

  // The user's catalogue is "EmotionConfig.xml" in the per-user folder
  // "Emotions" (made on demand).
  void Init(ui::HWND parent, const std::string& account);
  // The emoticons first, then the capture.
  void UnInit();
};
