/*
 * Owns the emotion and capture tools of an account; a null pointer means that the tool is not
 * running. The listeners are kept in a list of their own, so FollowAccount can build a new emotion
 * tool and connect them again.
 */
#include "chat/ChatTools.h"

#include <algorithm>

#include "shell/Common.h"

void ChatTools::Init(ui::HWND parent, const std::string& account) {
  parent_ = parent;
  account_ = account;
  StartEmotion();
  capture = std::make_unique<CGrabmoor>();
  if (!capture->Init(parent)) capture.reset();
}

void ChatTools::StartEmotion() {
  const std::string folder = CommonUI::CCommon::GetUserSubDir(account_, "Emotions");
  emotion = std::make_unique<CEmotion>();
  // On failure the listeners stay in the list, ready for a later start.
  if (!emotion->Init(parent_, (folder + "/EmotionConfig.xml").c_str())) {
    emotion.reset();
    return;
  }
  for (IEmotionEventListener* listener : emotionListeners_) emotion->AddEventListener(listener);
}

void ChatTools::UnInit() {
  if (emotion) {
    emotion->UnInit();
    emotion.reset();
  }
  if (capture) {
    capture->UnInit();
    capture.reset();
  }
  emotionListeners_.clear();
}

bool ChatTools::FollowAccount(const std::string& account) {
  // False means that nothing was restarted.
  if (account.empty() || account == account_) return false;
  account_ = account;
  if (emotion) {
    emotion->UnInit();
    emotion.reset();
  }
  StartEmotion();
  return true;
}

// Only the pointer is kept, so a listener must be removed before it is destroyed.
void ChatTools::AddEmotionListener(IEmotionEventListener* listener) {
  emotionListeners_.push_back(listener);
  if (emotion) emotion->AddEventListener(listener);
}

void ChatTools::RemoveEmotionListener(IEmotionEventListener* listener) {
  std::erase(emotionListeners_, listener);
  if (emotion) emotion->RemoveEventListener(listener);
}
