#include "ui/Modal.h"

#include "ui/Message.h"
#include "ui/Window.h"

namespace ui {

// The owner is disabled before the dialog that makes the loop is shown, so
// nobody sees the dialog up while its owner still takes input.
ModalLoop::ModalLoop(HWND owner)
    : owner_(owner), thread_(GetCurrentThreadId()), reenable_(owner && IsWindowEnabled(owner)) {
  if (reenable_) EnableWindow(owner_, 0);
}

ModalLoop::~ModalLoop() { EnableOwner(); }

void ModalLoop::EnableOwner() {
  if (reenable_ && IsWindow(owner_)) EnableWindow(owner_, 1);
  reenable_ = false;
}

int ModalLoop::Run() {
  running_ = true;
  MSG msg;
  while (!ended_) {
    if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (ended_) break;
      WaitMessage();
      continue;
    }
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      result_ = -1;
      break;
    }
    if (!PreTranslateMessage(msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  running_ = false;
  EnableOwner();
  return result_;
}

void ModalLoop::End(int result) {
  // Once ended_ is set the loop may return and its owner destroy it: read
  // everything needed first.
  ThreadId thread = thread_;
  result_ = result;
  ended_ = true;
  WakeThread(thread);
}

}  // namespace ui
