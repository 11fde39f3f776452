// Files (chat pictures, voice messages, group and meeting pictures) up to and
// down from the file service.
//
// The file manager makes an IFileSession with CreateFileSession
// (SessionEntry.h) over the process's AsyncFileTaskManager. Each transfer
// opens its own connection (challenge, operation number, then the request
// and the file). One transfer runs at a time on the transfer thread; the
// progress and data signals fire on the callback thread; a failed transfer
// reports on its error signal once, from the transfer thread. Receivers copy
// what they keep; the buffer of SignalRecvData is valid only during the
// call. Deleting a session while transfers are queued is safe: they still
// run, but nothing is emitted to the deleted session.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "net/base/Sigslot.h"
#include "net/base/SocketAddress.h"

namespace network::session {

class SerialTaskQueue;
struct FileSessionLink;
struct AsyncFileTaskManagerHandle;

// Kinds of files the file service keeps.
enum FileType : int32_t {
  kFileTypeOther = 0,
  kFileTypeChatPicture = 1,     // "chatpic"
  kFileTypeChatVoice = 2,       // "chatvoice"
  kFileTypeGroupPicture = 3,    // "grouppic"
  kFileTypeMeetingPicture = 4,  // "meetpic"
};

// What the file manager says about a file it uploads.
struct FileInfo {
  int32_t kind = 0;  // FileType
  std::string file_id;
  int32_t format = 0;  // the caller's number; travels as decimal text
};

// Length of a file id: a GUID in text form.
inline constexpr size_t kFileIdLength = 36;

class IFileSession {
 public:
  enum FileSessionError : int {
    kArgumentError = 2,  // no address, no data, zero length, or a download id not 36 long
    kTransferError = 3,  // socket, challenge, send, receive or a short answer
    kConnectError = 4,   // the file service could not be reached
  };

  virtual ~IFileSession() = default;

  // False (nothing queued, nothing emitted) when the address or port is 0,
  // data is null, length is not positive, kind or format is 0 or the file id
  // is empty; else data and receivers are copied and the upload queued.
  virtual bool StartUpload(const network::base::SocketAddress& service,
                           const std::list<std::string>& receivers, const FileInfo& info,
                           const char* data, int length) = 0;
  virtual bool StartUploadTo(const network::base::SocketAddress& service,
                             const std::string& receiver, const FileInfo& info, const char* data,
                             int length) = 0;
  // False when the address or port is 0, the kind is 0 or the id is empty.
  virtual bool StartDownload(const network::base::SocketAddress& service,
                             const std::string& file_id, int kind) = 0;
  virtual int GetRecvBytes() = 0;
  virtual int GetSentBytes() = 0;

  // (file id, bytes sent, total); sent == total marks success. Callback thread.
  sigslot::signal3<std::string, int, int> SignalSendProgress;
  // (file id, bytes received, total, buffer); received == total hands over
  // the whole file. Callback thread.
  sigslot::signal4<std::string, int, int, char*> SignalRecvData;
  // Transfer thread.
  sigslot::signal2<std::string, FileSessionError> SignalSendError;
  sigslot::signal2<std::string, FileSessionError> SignalRecvError;
};

class FileSessionImpl;

// The two one-thread pools the file transfers run on.
class AsyncFileTaskManager {
 public:
  // Largest file a download accepts; a longer announced length fails the
  // download (3) instead of allocating what the peer asks for.
  static constexpr int kDefaultMaxFileBytes = 512 * 1024 * 1024;

  // The process's manager, made with its handle on first use and deleted by
  // ShutdownSingletons (SessionEntry.h).
  static AsyncFileTaskManagerHandle* GetInstance();

  AsyncFileTaskManager();
  // Runs the tasks still queued, then stops both threads.
  virtual ~AsyncFileTaskManager();

  virtual bool QueueUpload(const network::base::SocketAddress& service,
                           const std::list<std::string>& receivers, const FileInfo& info,
                           std::shared_ptr<const std::string> data,
                           std::shared_ptr<FileSessionLink> session);
  virtual bool QueueDownload(const network::base::SocketAddress& service,
                             const std::string& file_id, int kind,
                             std::shared_ptr<FileSessionLink> session);
  virtual bool QueueProgress(const std::string& file_id, int sent, int total,
                             std::shared_ptr<FileSessionLink> session);
  virtual bool QueueData(const std::string& file_id, int received, int total,
                         std::shared_ptr<char[]> buffer, std::shared_ptr<FileSessionLink> session);

  // Waits until every transfer and callback queued so far has run (tests).
  void Drain();

  void SetMaxFileBytes(int bytes) { max_file_bytes_.store(bytes); }
  bool running() const { return running_.load(); }

 private:
  void UploadTask(const network::base::SocketAddress& service,
                  const std::list<std::string>& receivers, const FileInfo& info,
                  const std::string& data, const std::shared_ptr<FileSessionLink>& session);
  // kUploadDone, or the error to report.
  static constexpr IFileSession::FileSessionError kUploadDone =
      static_cast<IFileSession::FileSessionError>(0);
  IFileSession::FileSessionError SendFile(const network::base::SocketAddress& service,
                                          const std::list<std::string>& receivers,
                                          const FileInfo& info, const std::string& data,
                                          const std::shared_ptr<FileSessionLink>& session);
  void DownloadTask(const network::base::SocketAddress& service, const std::string& file_id,
                    int kind, const std::shared_ptr<FileSessionLink>& session);

  std::atomic<bool> running_{true};
  std::atomic<int> max_file_bytes_{kDefaultMaxFileBytes};
  std::unique_ptr<SerialTaskQueue> transfers_;
  std::unique_ptr<SerialTaskQueue> callbacks_;
};

// The upload request text (XML, escaped), as it goes on the wire.
std::string BuildFileUploadRequest(const std::list<std::string>& receivers, const FileInfo& info);

}  // namespace network::session
