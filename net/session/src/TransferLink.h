// What a queued transfer task holds of its session: the session's byte
// counters and a pointer that the session's destructor clears, so tasks
// that outlive their session emit nothing. Every emission runs under the
// link's lock, so the destructor also waits for an emission in progress.
#pragma once

#include <atomic>
#include <mutex>

#include "network/session/AvatarSession.h"
#include "network/session/FileSession.h"

namespace network::session {

template <class Session>
struct TransferLink {
  std::mutex lock;
  Session* session = nullptr;
  std::atomic<int> sent{0};
  std::atomic<int> received{0};

  // Calls emit(session) under the lock while the session lives.
  template <class Call>
  void Emit(Call&& emit) {
    std::lock_guard<std::mutex> guard(lock);
    if (session != nullptr) emit(*session);
  }
  void Detach() {
    std::lock_guard<std::mutex> guard(lock);
    session = nullptr;
  }
};

struct FileSessionLink : TransferLink<IFileSession> {};
struct AvatarSessionLink : TransferLink<IAvatarSession> {};

}  // namespace network::session
