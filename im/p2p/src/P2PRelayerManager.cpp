/*
 * Keeps a running flag for the relay part and reads the answers to relay registration and relay
 * list requests. handleIqID picks the reader by context, and the readers only write what they find
 * to the debug log; no relay is stored here.
 */
#include "P2PRelayerManager.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "imcore/Logging.h"
#include "imcore/Protocol.h"

namespace p2p {

namespace {
log4cplus::Logger Logger() { return logging::LoggerConfig::GetLogger("P2PRelayerManager"); }
}  // namespace

P2PRelayerManager::P2PRelayerManager(gloox::ClientBase* client) : client_(client) {}

std::string P2PRelayerManager::InfoNamespace() { return im::protocol::RelayerNamespace(); }

int P2PRelayerManager::Run() {
  if (running_.load()) return 0;
  LOG4CPLUS_DEBUG(Logger(), "初始化中继管理器...");
  running_.store(true);
  LOG4CPLUS_DEBUG(Logger(), "中继管理器初始化完成");
  return 0;
}

// Stopping a part that never ran returns 0 at once, which the manager relies on when it cleans up
// after a failed start.
int P2PRelayerManager::Stop() {
  if (!running_.load()) return 0;
  LOG4CPLUS_DEBUG(Logger(), "停止中继管理器...");
  running_.store(false);
  LOG4CPLUS_DEBUG(Logger(), "中继管理器已停止");
  return 0;
}

// Returns true for every stanza, even null or one with an unknown context, which is otherwise
// ignored.
bool P2PRelayerManager::handleIqID(gloox::Tag* stanza, int context) {
  if (stanza == nullptr) return true;
  if (context == kRegisterContext) OnRegisterResult(stanza);
  if (context == kRequestContext) OnRequestResult(stanza);
  return true;
}

void P2PRelayerManager::OnRegisterResult(gloox::Tag* stanza) {
  const std::string type = stanza->findAttribute("type");
  if (type == "result") LOG4CPLUS_DEBUG(Logger(), "中继注册成功");
  if (type == "error") LOG4CPLUS_DEBUG(Logger(), "中继注册失败");
}

void P2PRelayerManager::OnRequestResult(gloox::Tag* stanza) {
  if (stanza->findAttribute("type") != "result") return;
  // An answer whose query has another namespace is dropped without a log line.
  const gloox::Tag* query = stanza->findChild("query", "xmlns", InfoNamespace());
  if (query == nullptr) return;
  // The attributes are logged unchecked; a missing one shows as empty text.
  for (const gloox::Tag* item : query->findChildren("item")) {
    LOG4CPLUS_DEBUG(Logger(), "添加中继[User:" << item->findAttribute("jid")
                                               << " Flag:" << item->findAttribute("flag")
                                               << " Addr:" << item->findAttribute("ip") << ":"
                                               << item->findAttribute("port") << "]");
  }
}

}  // namespace p2p
