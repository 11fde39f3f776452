/*
 * Runs file uploads and downloads in the background for session objects. A session checks its
 * arguments and hands the work to AsyncFileTaskManager, which pushes it to transfers_; progress
 * and data reports go through a second queue, callbacks_, so a slow receiver does not hold up the
 * socket. The session and its tasks share a FileSessionLink, which holds the byte counters and
 * outlives the session if work is still queued. A true return from a Start call means only that
 * the work was queued; the outcome comes by signal.
 */
#include "network/session/FileSession.h"

#include <new>

#include "BufferPrefaulter.h"
#include "FileServiceConnection.h"
#include "FileSessionImpl.h"
#include "SerialTaskQueue.h"
#include "TransferLink.h"
#include "os/Thread.h"

namespace network::session {

using network::base::SocketAddress;

namespace {

// Operation numbers of the file service.
constexpr uint32_t kOperationUpload = 1;
constexpr uint32_t kOperationDownload = 2;

bool ValidService(const SocketAddress& service) { return service.ip() != 0 && service.port() != 0; }

}  // namespace

// Receivers and the file id are escaped because they are free text and could otherwise break the
// markup; the numbers need no escaping. An empty receiver list gives an empty destids element.
std::string BuildFileUploadRequest(const std::list<std::string>& receivers, const FileInfo& info) {
  std::string text = "<fileinfo><destids>";
  for (const std::string& receiver : receivers) {
    text += "<destid>" + EscapeXmlText(receiver) + "</destid>";
  }
  text += "</destids><filetype>" + std::to_string(info.kind) + "</filetype><fileid>" +
          EscapeXmlText(info.file_id) + "</fileid><fileformat>" + std::to_string(info.format) +
          "</fileformat></fileinfo>";
  return text;
}

// ---- FileSessionImpl ------------------------------------------------------

FileSessionImpl::FileSessionImpl(AsyncFileTaskManager* manager)
    : manager_(manager), link_(std::make_shared<FileSessionLink>()) {
  // The link points back to the session without owning it, which is why the destructor has to
  // detach it before anything else goes.
  link_->session = this;
}

FileSessionImpl::~FileSessionImpl() { link_->Detach(); }

bool FileSessionImpl::StartUpload(const SocketAddress& service,
                                  const std::list<std::string>& receivers, const FileInfo& info,
                                  const char* data, int length) {
  if (!ValidService(service) || data == nullptr || length <= 0 || info.kind == 0 ||
      info.file_id.empty() || info.format == 0 || manager_ == nullptr) {
    return false;
  }
  // The caller's bytes are copied whole (the caller may free them at once);
  // the copy's pages are faulted in beside the copying.
  auto copy = std::make_shared<std::string>();
  // Reserving first fixes the buffer's address: the assign below fits into it and does not
  // reallocate, so the prefaulter keeps working on the memory that is being filled. The inner
  // scope ends the prefaulter before the copy is handed on.
  copy->reserve(static_cast<size_t>(length));
  {
    BufferPrefaulter prefaulter(copy->data(), static_cast<size_t>(length));
    copy->assign(data, static_cast<size_t>(length));
  }
  return manager_->QueueUpload(service, receivers, info, std::move(copy), link_);
}

bool FileSessionImpl::StartUploadTo(const SocketAddress& service, const std::string& receiver,
                                    const FileInfo& info, const char* data, int length) {
  return StartUpload(service, std::list<std::string>{receiver}, info, data, length);
}

bool FileSessionImpl::StartDownload(const SocketAddress& service, const std::string& file_id,
                                    int kind) {
  // Only emptiness of the id is checked here. An id of the wrong length is still queued and is
  // reported later by SignalRecvError with kArgumentError.
  if (!ValidService(service) || kind == 0 || file_id.empty() || manager_ == nullptr) return false;
  return manager_->QueueDownload(service, file_id, kind, link_);
}

// These count whatever the connection moves, so the challenge, the answer and the request headers
// are included and the figures exceed the file sizes.
int FileSessionImpl::GetRecvBytes() { return link_->received.load(); }
int FileSessionImpl::GetSentBytes() { return link_->sent.load(); }

// ---- AsyncFileTaskManager -------------------------------------------------

AsyncFileTaskManager::AsyncFileTaskManager()
    : transfers_(std::make_unique<SerialTaskQueue>("AsyncFileTaskManager::Transfer")),
      callbacks_(std::make_unique<SerialTaskQueue>("AsyncFileTaskManager::Callback")) {}

AsyncFileTaskManager::~AsyncFileTaskManager() {
  // Refuses new transfers from here on, while those already queued can still push their callbacks.
  running_.store(false);
  // Transfers first: they queue callbacks, which then run before the
  // callback thread stops.
  transfers_.reset();
  callbacks_.reset();
}

// The order matters: a transfer may queue callbacks until it ends, so draining callbacks_ first
// could leave some behind.
void AsyncFileTaskManager::Drain() {
  transfers_->Drain();
  callbacks_->Drain();
}

bool AsyncFileTaskManager::QueueUpload(const SocketAddress& service,
                                       const std::list<std::string>& receivers,
                                       const FileInfo& info,
                                       std::shared_ptr<const std::string> data,
                                       std::shared_ptr<FileSessionLink> session) {
  if (!running_.load() || !transfers_) return false;
  // Everything is captured by value because the caller's references are gone when the task runs.
  // The lambda is mutable so that it can let go of the file copy itself.
  return transfers_->Push([this, service, receivers, info, data = std::move(data),
                           session = std::move(session)]() mutable {
    os::SetCurrentThreadName("AsyncFileTaskManager::UploadTask");
    UploadTask(service, receivers, info, *data, session);
    data.reset();  // the copy goes at the end of its task
  });
}

bool AsyncFileTaskManager::QueueDownload(const SocketAddress& service, const std::string& file_id,
                                         int kind, std::shared_ptr<FileSessionLink> session) {
  if (!running_.load() || !transfers_) return false;
  return transfers_->Push([this, service, file_id, kind, session = std::move(session)] {
    os::SetCurrentThreadName("AsyncFileTaskManager::DownloadTask");
    DownloadTask(service, file_id, kind, session);
  });
}

bool AsyncFileTaskManager::QueueProgress(const std::string& file_id, int sent, int total,
                                         std::shared_ptr<FileSessionLink> session) {
  if (!callbacks_) return false;
  // Holding the shared link, not the session, lets a report wait in the queue after its session is
  // destroyed; Emit then has a valid object to ask.
  return callbacks_->Push([file_id, sent, total, session = std::move(session)] {
    session->Emit([&](IFileSession& s) { s.SignalSendProgress.emit(file_id, sent, total); });
  });
}

bool AsyncFileTaskManager::QueueData(const std::string& file_id, int received, int total,
                                     std::shared_ptr<char[]> buffer,
                                     std::shared_ptr<FileSessionLink> session) {
  if (!callbacks_) return false;
  // All reports of one download share a single buffer, which lives until the last of them has run.
  // `received` is the total so far, not the size of the newest piece, and the pointer is the
  // buffer's start. Later receives write only beyond that count, so the bytes a report covers no
  // longer change.
  return callbacks_->Push(
      [file_id, received, total, buffer = std::move(buffer), session = std::move(session)] {
        session->Emit([&](IFileSession& s) {
          s.SignalRecvData.emit(file_id, received, total, buffer.get());
        });
      });
}

void AsyncFileTaskManager::UploadTask(const SocketAddress& service,
                                      const std::list<std::string>& receivers, const FileInfo& info,
                                      const std::string& data,
                                      const std::shared_ptr<FileSessionLink>& session) {
  const std::string& id = info.file_id;
  const IFileSession::FileSessionError error = SendFile(service, receivers, info, data, session);
  // Success needs no signal here, since SendFile has already queued the final progress report.
  // Errors are emitted directly from the transfer task and not through callbacks_.
  if (error == kUploadDone) return;
  // The connection is released by now; the failure is reported once.
  session->Emit([&](IFileSession& s) { s.SignalSendError.emit(id, error); });
}

IFileSession::FileSessionError AsyncFileTaskManager::SendFile(
    const SocketAddress& service, const std::list<std::string>& receivers, const FileInfo& info,
    const std::string& data, const std::shared_ptr<FileSessionLink>& session) {
  if (!ValidService(service) || data.empty()) return IFileSession::kArgumentError;
  const int total = static_cast<int>(data.size());
  FileServiceConnection connection(&session->sent, &session->received);
  if (!connection.Connect(service)) return IFileSession::kConnectError;
  const std::string request = BuildFileUploadRequest(receivers, info);
  // The service gets the operation number, the request's size in bytes, the request, then the file
  // size. The short-circuit stops at the first step that fails, so nothing is sent after it.
  if (!connection.AnswerChallenge() || !connection.SendUint32(kOperationUpload) ||
      !connection.SendUint32(static_cast<uint32_t>(request.size())) ||
      !connection.SendText(request) || !connection.SendUint32(static_cast<uint32_t>(total))) {
    return IFileSession::kTransferError;
  }
  size_t sent = 0;
  while (sent < data.size()) {
    const size_t piece = NextPieceSize(data.size(), data.size() - sent);
    if (!connection.SendAll(data.data() + sent, piece)) return IFileSession::kTransferError;
    sent += piece;
    // The full total is held back until the service has answered. For 1000 bytes the loop reports
    // 100, 200 and so on to 900, and 1000 follows only after the answer, so a receiver can take
    // sent == total as completion.
    if (sent < data.size()) QueueProgress(info.file_id, static_cast<int>(sent), total, session);
  }
  uint32_t answer = 0;  // its value means nothing; fewer than 4 bytes fail
  if (!connection.ReceiveUint32(&answer)) return IFileSession::kTransferError;
  QueueProgress(info.file_id, total, total, session);
  return kUploadDone;
}

void AsyncFileTaskManager::DownloadTask(const SocketAddress& service, const std::string& file_id,
                                        int kind, const std::shared_ptr<FileSessionLink>& session) {
  auto fail = [&](IFileSession::FileSessionError code) {
    session->Emit([&](IFileSession& s) { s.SignalRecvError.emit(file_id, code); });
  };
  // The id goes out with no length in front of it, so only one fixed size can be understood at the
  // other end.
  if (!ValidService(service) || file_id.size() != kFileIdLength) {
    return fail(IFileSession::kArgumentError);
  }
  // Stays in force for every failure after the connection stands, including a refused length or a
  // lack of memory. The block below closes the socket before the error is emitted.
  IFileSession::FileSessionError error = IFileSession::kTransferError;
  {
    FileServiceConnection connection(&session->sent, &session->received);
    if (!connection.Connect(service)) {
      error = IFileSession::kConnectError;
    } else if (connection.AnswerChallenge() && connection.SendUint32(kOperationDownload) &&
               connection.SendUint32(static_cast<uint32_t>(kind)) && connection.SendText(file_id)) {
      uint32_t announced = 0;
      if (connection.ReceiveUint32(&announced)) {
        // An announced size of 2^31 or more turns negative here, for example 0xFFFFFFFF into -1,
        // and is refused by the range check below.
        const int32_t length = static_cast<int32_t>(announced);
        if (length == 0) return;  // nothing to hand over: done, no emission
        if (length > 0 && length <= max_file_bytes_.load()) {
          // Not cleared first: every byte handed over has been received.
          std::shared_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(length)]);
          bool ok = buffer != nullptr;  // no memory for it: the download fails (3)
          BufferPrefaulter prefaulter(buffer.get(), static_cast<size_t>(length));
          size_t received = 0;
          const size_t total = static_cast<size_t>(length);
          while (ok && received < total) {
            // This is only an upper limit: a receive may return less, so the number of reports
            // depends on how the data arrives.
            const size_t want = NextPieceSize(total, total - received);
            const long n = connection.ReceiveSome(buffer.get() + received, want);
            if (n <= 0) {
              ok = false;
              break;
            }
            received += static_cast<size_t>(n);
            QueueData(file_id, static_cast<int>(received), length, buffer, session);
          }
          // No closing signal is needed, because the last report queued had received equal to the
          // total.
          if (ok) return;
        }
      }
    }
  }
  fail(error);
}

}  // namespace network::session
