/*
 * Holds one process-wide factory for chat inputs; making an input copies the factory under the
 * lock, then calls the copy unlocked, giving null when none is set.
 */
#include <mutex>

#include "chat/ChatInputPart.h"

namespace {
std::mutex g_makerLock;
ChatInputMaker g_maker;  // guarded by g_makerLock
}  // namespace

void SetChatInputMaker(ChatInputMaker maker) {
  std::lock_guard<std::mutex> hold(g_makerLock);
  g_maker = std::move(maker);
}

std::unique_ptr<ChatInputPart> MakeChatInput(IChatWindow& window) {
  ChatInputMaker maker;
  {
    std::lock_guard<std::mutex> hold(g_makerLock);
    maker = g_maker;
  }
  return maker ? maker(window) : nullptr;
}
