// Avatar pictures up to and down from the file service.
//
// The contact manager makes an IAvatarSession with CreateAvatarSession
// (SessionEntry.h) over the process's AvatarTaskPool. Each transfer opens
// its own connection (challenge, then a length-prefixed XML request, then
// the picture). The pool runs one transfer at a time on its transfer thread
// and the progress and data signals on its callback thread; a failed
// transfer reports on its error signal once, from the transfer thread.
// Receivers copy what they keep; the buffer of SignalDownloadData is valid
// only during the call. Deleting a session while transfers are queued is
// safe: they still run, but nothing is emitted to the deleted session.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "net/base/Sigslot.h"
#include "net/base/SocketAddress.h"

namespace network::session {

class SerialTaskQueue;
struct AvatarTaskPoolHandle;

// What the contact manager says about a picture it uploads.
struct AvatarInfo {
  int32_t kind = 0;  // 1 user, 2 user in high definition, 3 group
  std::string avatar_id;
  int32_t format = 0;  // 1 jpg, 2 png, 3 gif
};

class IAvatarSession {
 public:
  enum TransportError : int {
    kMissingArgument = -2,  // no server address, data or length
    kTransferFailed = -3,   // connection, challenge, send, receive or an empty answer
  };

  virtual ~IAvatarSession() = default;

  // False (nothing queued, nothing emitted) when the address or port is 0,
  // data is null, length is not positive, kind or format is 0 or the id is
  // empty; else the data is copied and the upload queued.
  virtual bool UploadAvatar(const network::base::SocketAddress& service, const AvatarInfo& info,
                            const char* data, int length) = 0;
  // False when the address or port is 0, the kind is 0 or the id is empty.
  virtual bool DownloadAvatar(const network::base::SocketAddress& service,
                              const std::string& avatar_id, int kind) = 0;
  virtual int GetRecvBytes() = 0;
  virtual int GetSentBytes() = 0;

  // (avatar id, bytes sent, total); sent == total marks success. Callback thread.
  sigslot::signal3<std::string, int, int> SignalUploadProgress;
  // (avatar id, bytes received, total, buffer); received == total hands over
  // the whole picture. Callback thread.
  sigslot::signal4<std::string, int, int, char*> SignalDownloadData;
  // Transfer thread.
  sigslot::signal2<std::string, TransportError> SignalUploadError;
  sigslot::signal2<std::string, TransportError> SignalDownloadError;
};

// The two one-thread pools the avatar transfers run on.
class AvatarTaskPool {
 public:
  // Largest picture a download accepts; a longer announced length fails the
  // download instead of allocating what the peer asks for.
  static constexpr int kDefaultMaxAvatarBytes = 8 * 1024 * 1024;

  // The process's pool, made with its handle on first use and destroyed by
  // ShutdownSingletons (SessionEntry.h).
  static AvatarTaskPoolHandle* GetInstance();
  static AvatarTaskPool* Create();
  // Runs the tasks still queued, then stops both threads.
  ~AvatarTaskPool();

  // Deletes `session` on the transfer thread after the transfers queued
  // before it; false (the caller keeps it) when the pool is stopping.
  bool QueueDeletion(IAvatarSession* session);
  // Waits until every transfer and callback queued so far has run (tests).
  void Drain();

  void SetMaxAvatarBytes(int bytes) { max_avatar_bytes_.store(bytes); }
  int max_avatar_bytes() const { return max_avatar_bytes_.load(); }

  SerialTaskQueue* transfers() const { return transfers_.get(); }
  SerialTaskQueue* callbacks() const { return callbacks_.get(); }
  bool running() const { return running_.load(); }

 private:
  AvatarTaskPool();

  std::atomic<bool> running_{true};
  std::atomic<int> max_avatar_bytes_{kDefaultMaxAvatarBytes};
  std::unique_ptr<SerialTaskQueue> transfers_;
  std::unique_ptr<SerialTaskQueue> callbacks_;
};

// The avatar request texts (XML, escaped), as they go on the wire.
std::string BuildAvatarUploadRequest(const AvatarInfo& info, int length);
std::string BuildAvatarDownloadRequest(const std::string& avatar_id, int kind);

}  // namespace network::session
