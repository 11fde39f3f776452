/*
 * Holds the process-wide managers and handles of the session layer, and the calls that start,
 * configure and take it down. First use makes a manager and its handle under one lock; later calls
 * return the same handle. Teardown is split: one call frees the handles together with the file and
 * avatar pools, another frees the session managers. Shutting down the network frees those managers
 * before the session context whose queue and memory pool their sessions may use.
 */
#include "network/session/SessionEntry.h"

#include <mutex>

#include "AvatarSessionImpl.h"
#include "FileSessionImpl.h"
#include "net/base/BaseSingletonAllocator.h"
#include "net/transport/RelayerManager.h"
#include "net/transport/TransportContext.h"
#include "network/session/SessionContext.h"

namespace network::session {
namespace {

// The layer's remembered handles and the managers they point to. The entry
// points take no lock of their own in the library's order of calls; this one
// only keeps two first uses on different threads from making two objects.
std::mutex g_lock;
// These four handles point to a manager without owning it: ShutdownSingletons deletes the handle
// and DeleteSessionManagers the manager.
SessionManagerHandle* g_chat_handle = nullptr;
SessionManagerHandle* g_voice_handle = nullptr;
SessionManagerHandle* g_video_handle = nullptr;
SessionManagerHandle* g_wb_handle = nullptr;
ChatSessionManager* g_chat = nullptr;
VoiceSessionManager* g_voice = nullptr;
VideoSessionManager* g_video = nullptr;
WBSessionManager* g_wb = nullptr;
// For files and avatars the object is reachable through its handle alone, so the two are deleted
// together.
AsyncFileTaskManagerHandle* g_file_handle = nullptr;
AvatarTaskPoolHandle* g_avatar_handle = nullptr;

template <class Manager>
SessionManagerHandle* ManagerHandle(SessionManagerHandle*& handle, Manager*& manager) {
  std::lock_guard<std::mutex> lock(g_lock);
  // Manager and handle are tested separately because different calls free them. After
  // ShutdownSingletons alone, the next use wraps the surviving manager in a new handle.
  if (manager == nullptr) manager = new Manager();
  if (handle == nullptr) handle = new SessionManagerHandle{manager};
  return handle;
}

template <class Manager>
void DeleteManager(Manager*& manager) {
  Manager* doomed = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    doomed = manager;
    manager = nullptr;
  }
  // Deleted outside the lock: g_lock is not recursive, so a destructor that came back to one of
  // the entry points would otherwise block on it.
  delete doomed;
}

}  // namespace

SessionManagerHandle* ChatSessionManager::GetInstance() {
  return ManagerHandle(g_chat_handle, g_chat);
}
SessionManagerHandle* VoiceSessionManager::GetInstance() {
  return ManagerHandle(g_voice_handle, g_voice);
}
SessionManagerHandle* VideoSessionManager::GetInstance() {
  return ManagerHandle(g_video_handle, g_video);
}
SessionManagerHandle* WBSessionManager::GetInstance() { return ManagerHandle(g_wb_handle, g_wb); }

AsyncFileTaskManagerHandle* AsyncFileTaskManager::GetInstance() {
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_file_handle == nullptr)
    g_file_handle = new AsyncFileTaskManagerHandle{new AsyncFileTaskManager()};
  return g_file_handle;
}

AvatarTaskPoolHandle* AvatarTaskPool::GetInstance() {
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_avatar_handle == nullptr)
    g_avatar_handle = new AvatarTaskPoolHandle{AvatarTaskPool::Create()};
  return g_avatar_handle;
}

bool InitializeNetwork() {
  // ShutdownNetwork leaves this flag set, and while it is set the context's getters return null,
  // so a restart has to clear it before asking.
  SessionContext::SetShutDown(false);
  SessionContext* context = SessionContext::Instance();
  // Both getters create what they return on first use, so this test is also what brings up the
  // transport and the message threads.
  if (context == nullptr || context->GetTransportContext() == nullptr ||
      context->GetThreadPool() == nullptr)
    return false;
  return true;
}

void AddStunServer(const network::base::SocketAddress& server) {
  network::transport::TransportContext::AddStunServer(server);
  if (auto* registry = network::transport::RelayerManager::Instance())
    registry->SetDefaultStunServer(server);
}

void AddTurnServer(int carrier, const network::base::SocketAddress& server) {
  if (auto* registry = network::transport::RelayerManager::Instance())
    registry->AddTurnServer({server, carrier});
}

void StartTransport() {
  if (network::transport::TransportContext::Instance() == nullptr) return;
  if (auto* networks = network::transport::TransportContext::GetNetworkManager())
    networks->UpdateNow();
}

void SetLocalJID(const std::string& full_jid) {
  if (SessionContext* context = SessionContext::Instance()) context->SetLocalJID(full_jid);
}

int GetNetworkCarrier(const std::string& ip_text) {
  auto* base = network::base::BaseSingletonAllocator::Instance();
  return base != nullptr ? base->GetCarrier(ip_text) : network::base::kCarrierNone;
}

void ShutdownSingletons() {
  SessionManagerHandle* handles[4];
  AsyncFileTaskManagerHandle* file = nullptr;
  AvatarTaskPoolHandle* avatar = nullptr;
  {
    // Taking the pointers and clearing the globals in one locked step means that a concurrent
    // first use makes new objects and is not given one about to be deleted.
    std::lock_guard<std::mutex> lock(g_lock);
    handles[0] = g_chat_handle;
    handles[1] = g_voice_handle;
    handles[2] = g_video_handle;
    handles[3] = g_wb_handle;
    g_chat_handle = g_voice_handle = g_video_handle = g_wb_handle = nullptr;
    file = g_file_handle;
    avatar = g_avatar_handle;
    g_file_handle = nullptr;
    g_avatar_handle = nullptr;
  }
  for (SessionManagerHandle* handle : handles) delete handle;
  // Outside the lock: the queued tasks run to their end first.
  if (file != nullptr) delete file->manager;
  delete file;
  if (avatar != nullptr) delete avatar->pool;
  delete avatar;
}

void DeleteSessionManagers() {
  DeleteManager(g_chat);
  DeleteManager(g_video);
  DeleteManager(g_voice);
  DeleteManager(g_wb);
}

void ShutdownNetwork() {
  // The flag goes up first, so that the teardown cannot create the transport or the thread pool
  // anew. A removal that relies on the context's queue then finds none and deletes its session
  // directly.
  SessionContext::SetShutDown(true);
  DeleteSessionManagers();
  // Comes after the managers, because the sessions they delete destroy child pools of the layer
  // pool that ends here.
  SessionContext::DestroyInstance();
}

// The caller owns the new session, while the pool stays with the handle. A null handle or a handle
// without a pool gives null.
IAvatarSession* CreateAvatarSession(AvatarTaskPoolHandle* handle) {
  if (handle == nullptr || handle->pool == nullptr) return nullptr;
  return new AvatarSessionImpl(handle->pool);
}

IFileSession* CreateFileSession(AsyncFileTaskManagerHandle* handle) {
  if (handle == nullptr || handle->manager == nullptr) return nullptr;
  return new FileSessionImpl(handle->manager);
}

}  // namespace network::session
