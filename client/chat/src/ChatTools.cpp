#include "chat/ChatTools.h"

#include "shell/Common.h"

void ChatTools::Init(ui::HWND parent, const std::string& account) {
  const std::string folder = CommonUI::CCommon::GetUserSubDir(account, "Emotions");
  emotion = std::make_unique<CEmotion>();
  if (!emotion->Init(parent, (folder + "/EmotionConfig.xml").c_str())) emotion.reset();
  capture = std::make_unique<CGrabmoor>();
  if (!capture->Init(parent)) capture.reset();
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
}
