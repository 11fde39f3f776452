/*
 * Keeps live sessions in a map by key, hands out free ids, and owns a session once it has been
 * added. Removal takes a session out of the map, drops its listeners and posts it for deletion,
 * while closing everything deletes the sessions on the spot. The map lock is recursive, and where
 * both locks are needed it is taken before the id lock.
 */
#include "network/session/SessionManager.h"

#include <vector>

#include "network/session/SessionContext.h"

namespace network::session {

using network::base::DisposeData;
using network::base::kMessageIdDispose;

SessionManager::SessionManager(network::base::MessageQueue* dispose_queue)
    : dispose_queue_(dispose_queue) {}

SessionManager::~SessionManager() {
  Shutdown(network::base::kHandlerShutdownWaitMs);
  CloseAll();
}

void SessionManager::MarkId(int32_t id, bool used) {
  // Ids outside 1 to kMaxSessionId are ignored, so a key set by the caller may carry one without
  // touching the table.
  if (id >= 1 && id <= kMaxSessionId) ids_in_use_[static_cast<size_t>(id)] = used;
}

uint16_t SessionManager::NewSessionId() {
  std::lock_guard<std::recursive_mutex> map(map_lock_);
  std::lock_guard<std::mutex> lock(id_lock_);
  for (int tries = 0; tries < kMaxSessionId; ++tries) {
    // Steps from 0 to 1 and from kMaxSessionId back to 1, so 0 stays free to mean that no id is
    // left. The id is not marked here; Add does that after the insertion, under the same map lock.
    last_id_ = static_cast<uint16_t>(last_id_ % kMaxSessionId + 1);
    if (!ids_in_use_[last_id_]) return last_id_;
  }
  return 0;
}

// On false the manager has not taken the session, which stays with the caller.
bool SessionManager::Add(ISession* session) {
  if (session == nullptr) return false;
  {
    std::lock_guard<std::recursive_mutex> lock(map_lock_);
    // An id of 0 asks for a number. It must be settled before the insertion because the id text is
    // part of the key.
    if (session->key().id_text == "0") {
      const uint16_t id = NewSessionId();
      if (id == 0) return false;
      session->key().SetId(id);
    }
    // An equal key would overwrite a live session, which would then never be
    // disposed of: refuse instead.
    if (!sessions_.emplace(session->key(), session).second) return false;
    MarkId(session->key().id, true);
  }
  OnAdded(session);
  return true;
}

void SessionManager::Remove(ISession* session) {
  if (session == nullptr) return;
  {
    std::lock_guard<std::recursive_mutex> lock(map_lock_);
    // The search goes by pointer, so a session whose key changed after it was added is still
    // found, and the id to free comes from the map's own copy of the key.
    auto it = sessions_.begin();
    while (it != sessions_.end() && it->second != session) ++it;
    // A second removal of the same session ends here, so it is not posted for deletion twice.
    if (it == sessions_.end()) return;
    MarkId(it->first.id, false);
    sessions_.erase(it);
  }
  session->DisconnectSignals();
  network::base::MessageQueue* queue = dispose_queue_;
  if (queue == nullptr) {
    SessionContext* context = SessionContext::Instance();
    queue = context != nullptr ? context->GetThreadPool() : nullptr;
  }
  auto* data = new DisposeData<ISession>(session);
  if (queue == nullptr || !queue->Post(nullptr, kMessageIdDispose, data)) {
    // No dispose thread any more (the layer is shut down): delete here.
    delete data;
  }
}

// If several sessions share the name, the first one met is returned. The lock ends with the call,
// so the pointer holds only as long as nobody removes the session.
ISession* SessionManager::FindByName(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(map_lock_);
  for (const auto& [key, session] : sessions_) {
    if (key.name == name) return session;
  }
  return nullptr;
}

ISession* SessionManager::Find(const SessionKey& key) {
  std::lock_guard<std::recursive_mutex> lock(map_lock_);
  auto it = sessions_.find(key);
  return it != sessions_.end() ? it->second : nullptr;
}

void SessionManager::CloseAll() {
  std::vector<ISession*> closing;
  {
    std::lock_guard<std::recursive_mutex> lock(map_lock_);
    for (const auto& [key, session] : sessions_) closing.push_back(session);
    sessions_.clear();
    ids_in_use_.assign(ids_in_use_.size(), false);
  }
  // Deleted after the lock is released, since a session's destructor may wait for its messages and
  // would hold up other users of the map.
  for (ISession* session : closing) delete session;
}

void SessionManager::SendToAll(const char* data, int len) {
  std::lock_guard<std::recursive_mutex> lock(map_lock_);
  // The map lock is held throughout, so other threads cannot remove a session in the middle of the
  // loop. A Send may look up sessions on this thread, but must not remove the one being visited.
  for (const auto& [key, session] : sessions_) session->Send(data, len);
}

void SessionManager::SendToAllExcept(const std::string& name, const char* data, int len) {
  std::lock_guard<std::recursive_mutex> lock(map_lock_);
  for (const auto& [key, session] : sessions_) {
    if (key.name != name) session->Send(data, len);
  }
}

void SessionManager::SendToAllExcept(ISession* except, const char* data, int len) {
  std::lock_guard<std::recursive_mutex> lock(map_lock_);
  for (const auto& [key, session] : sessions_) {
    if (session != except) session->Send(data, len);
  }
}

size_t SessionManager::size() {
  std::lock_guard<std::recursive_mutex> lock(map_lock_);
  return sessions_.size();
}

}  // namespace network::session
