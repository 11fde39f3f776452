// The maker of the call's windows, installed by the call UI library.
#include "chat/ChatCallWindows.h"

#include <mutex>

namespace {
std::mutex g_makerLock;
ChatCallUiMaker g_maker;  // guarded by g_makerLock
}  // namespace

void SetChatCallUiMaker(ChatCallUiMaker maker) {
  std::lock_guard<std::mutex> hold(g_makerLock);
  g_maker = std::move(maker);
}

ChatCallUiMaker GetChatCallUiMaker() {
  std::lock_guard<std::mutex> hold(g_makerLock);
  return g_maker;
}
