// The emoticon picker and the screen capture every chat window shares. The
// main window fills the record after login and empties it when it closes;
// the send boxes register with both and open them. A component that fails
// to start is simply absent.
//
// The record can be filled before the log-on has named the account (the
// shared catalogue is used then); once the account is known, FollowAccount
// moves the emoticons to the account's own catalogue, and the listeners
// registered through the record go along to the new picker.
//
// Threads: the main window's UI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "emotion/Emotion.h"
#include "grabmoor/Grabmoor.h"
#include "ui/Types.h"

struct ChatTools {
  std::unique_ptr<CEmotion> emotion;   // null when not available
  std::unique_ptr<CGrabmoor> capture;  // null when not available

  // The user's catalogue is "EmotionConfig.xml" in the per-user folder
  // "Emotions" (made on demand).
  void Init(ui::HWND parent, const std::string& account);
  // The emoticons first, then the capture.
  void UnInit();

  // When `account` is named and is not the one the emoticons were started
  // for, starts them again from that account's catalogue with the same
  // listeners; true when the picker was replaced (what was set on the old
  // one, its desktop say, is to be set again).
  bool FollowAccount(const std::string& account);
  const std::string& Account() const { return account_; }

  // Registers with the picker of the moment and every later one; a listener
  // that goes removes itself.
  void AddEmotionListener(IEmotionEventListener* listener);
  void RemoveEmotionListener(IEmotionEventListener* listener);

 private:
  void StartEmotion();

  ui::HWND parent_ = nullptr;
  std::string account_;
  std::vector<IEmotionEventListener*> emotionListeners_;
};
