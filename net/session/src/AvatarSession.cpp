/*
 * Moves avatar pictures to and from a file service on background queues. A session checks the
 * arguments and pushes a task onto the pool's transfer queue; the task opens a connection, sends a
 * request text and then streams the picture. Progress goes through a second queue, while errors
 * are emitted by the transfer task itself. Tasks hold the shared link instead of the session, so a
 * session may be deleted while its transfers are still waiting.
 */
#include "network/session/AvatarSession.h"

#include "AvatarSessionImpl.h"
#include "FileServiceConnection.h"
#include "SerialTaskQueue.h"
#include "TransferLink.h"

namespace network::session {

using network::base::SocketAddress;

namespace {

// The service's answer to an upload: up to this many bytes, not examined.
constexpr size_t kUploadAnswerBytes = 4;

bool ValidService(const SocketAddress& service) { return service.ip() != 0 && service.port() != 0; }

// The texts go into the request as they are. Kind 0 is refused before a transfer is queued, so
// "Unspecified" is sent for values outside the table, such as 4.
const char* KindText(int kind) {
  switch (kind) {
    case 1:
      return "User";
    case 2:
      return "UserHD";
    case 3:
      return "Group";
    default:
      return "Unspecified";
  }
}

const char* FormatText(int format) {
  switch (format) {
    case 1:
      return "jpg";
    case 2:
      return "png";
    case 3:
      return "gif";
    default:
      return "unkown";  // the service's spelling
  }
}

using Error = IAvatarSession::TransportError;
// The enum's zero stands for success, so a real error must not have the value 0 or it would pass
// for a finished transfer.
constexpr Error kDone = static_cast<Error>(0);

// Connection, challenge and request; kDone when the transfer can go on.
Error OpenTransfer(FileServiceConnection& connection, const SocketAddress& service,
                   const std::string& request) {
  // The order is the protocol's: the request's byte count goes out before its text. The first step
  // that fails skips the rest, and all of them give the same error.
  if (!connection.Connect(service) || !connection.AnswerChallenge() ||
      !connection.SendUint32(static_cast<uint32_t>(request.size())) ||
      !connection.SendText(request)) {
    return IAvatarSession::kTransferFailed;
  }
  return kDone;
}

Error SendAvatar(AvatarTaskPool* pool, const SocketAddress& service, const AvatarInfo& info,
                 const std::string& data, const std::shared_ptr<AvatarSessionLink>& link) {
  if (!ValidService(service) || data.empty()) return IAvatarSession::kMissingArgument;
  const int total = static_cast<int>(data.size());
  FileServiceConnection connection(&link->sent, &link->received);
  if (Error e = OpenTransfer(connection, service, BuildAvatarUploadRequest(info, total));
      e != kDone) {
    return e;
  }
  auto progress = [&](int sent) {
    const std::string id = info.avatar_id;
    // The queued task runs after this function may have returned, so it owns copies of the id, the
    // numbers and the link; only the outer lambda may capture by reference.
    pool->callbacks()->Push([id, sent, total, link] {
      link->Emit([&](IAvatarSession& s) { s.SignalUploadProgress.emit(id, sent, total); });
    });
  };
  size_t sent = 0;
  while (sent < data.size()) {
    // NextPieceSize must give at least 1 and at most the bytes left, or the loop would not end or
    // would read past the data.
    const size_t piece = NextPieceSize(data.size(), data.size() - sent);
    if (!connection.SendAll(data.data() + sent, piece)) return IAvatarSession::kTransferFailed;
    sent += piece;
    // The last piece is not reported here. With 2500 bytes sent as 1000, 1000 and 500, the loop
    // reports 1000 and 2000; 2500 follows once the service has answered.
    if (sent < data.size()) progress(static_cast<int>(sent));
  }
  char answer[kUploadAnswerBytes];
  if (connection.ReceiveSome(answer, sizeof(answer)) <= 0) return IAvatarSession::kTransferFailed;
  progress(total);
  return kDone;
}

Error ReceiveAvatar(AvatarTaskPool* pool, const SocketAddress& service, const std::string& id,
                    int kind, const std::shared_ptr<AvatarSessionLink>& link) {
  if (!ValidService(service)) return IAvatarSession::kMissingArgument;
  FileServiceConnection connection(&link->sent, &link->received);
  if (Error e = OpenTransfer(connection, service, BuildAvatarDownloadRequest(id, kind));
      e != kDone) {
    return e;
  }
  uint32_t announced = 0;
  if (!connection.ReceiveUint32(&announced)) return IAvatarSession::kTransferFailed;
  // Read as signed, an announced 0xFFFFFFFF becomes -1 and is refused along with 0. The upper
  // limit is checked before the buffer is allocated, so the service cannot make it larger than the
  // pool allows.
  const int32_t length = static_cast<int32_t>(announced);
  if (length <= 0 || length > pool->max_avatar_bytes()) return IAvatarSession::kTransferFailed;
  // Sized once and never resized: queued callbacks keep pointers into it while later bytes are
  // still arriving behind the part they were told about.
  auto buffer = std::make_shared<std::string>(static_cast<size_t>(length), '\0');
  size_t received = 0;
  while (received < buffer->size()) {
    const long n = connection.ReceiveSome(buffer->data() + received, buffer->size() - received);
    if (n <= 0) return IAvatarSession::kTransferFailed;
    received += static_cast<size_t>(n);
    const int count = static_cast<int>(received);
    // Listeners get the buffer's start and a running count, not the new piece: reads of 1000 and
    // 1500 bytes of a 3000 byte picture report 1000, then 2500.
    pool->callbacks()->Push([id, count, length, buffer, link] {
      link->Emit(
          [&](IAvatarSession& s) { s.SignalDownloadData.emit(id, count, length, buffer->data()); });
    });
  }
  return kDone;
}

}  // namespace

// Only the id is escaped, being the caller's own text; the other fields come from fixed tables or
// a number. Kind 1, format 2 and length 5000 give User, png and 5000.
std::string BuildAvatarUploadRequest(const AvatarInfo& info, int length) {
  return std::string("<avatar><operation>put</operation><avatarid>") +
         EscapeXmlText(info.avatar_id) + "</avatarid><filetype>" + KindText(info.kind) +
         "</filetype><fileformat>" + FormatText(info.format) + "</fileformat><filelength>" +
         std::to_string(length) + "</filelength></avatar>";
}

std::string BuildAvatarDownloadRequest(const std::string& avatar_id, int kind) {
  return std::string("<avatar><operation>get</operation><avatarid>") + EscapeXmlText(avatar_id) +
         "</avatarid><filetype>" + KindText(kind) + "</filetype></avatar>";
}

// ---- AvatarTaskPool -------------------------------------------------------

AvatarTaskPool* AvatarTaskPool::Create() { return new AvatarTaskPool(); }

AvatarTaskPool::AvatarTaskPool()
    : transfers_(std::make_unique<SerialTaskQueue>("AvatarTaskPool::Transfer")),
      callbacks_(std::make_unique<SerialTaskQueue>("AvatarTaskPool::Callback")) {}

// Transfers go first because their tasks push into callbacks_, which must still exist while one is
// running.
AvatarTaskPool::~AvatarTaskPool() {
  running_.store(false);
  transfers_.reset();
  callbacks_.reset();
}

// The session is deleted as a task of its own, so a listener can ask for this from inside a
// signal. On false nothing was queued and the caller still owns the session.
bool AvatarTaskPool::QueueDeletion(IAvatarSession* session) {
  if (session == nullptr || !running_.load()) return false;
  return transfers_->Push([session] { delete session; });
}

// Draining transfers can add callbacks, so the callbacks are drained second.
void AvatarTaskPool::Drain() {
  transfers_->Drain();
  callbacks_->Drain();
}

// ---- AvatarSessionImpl ----------------------------------------------------

AvatarSessionImpl::AvatarSessionImpl(AvatarTaskPool* pool)
    : pool_(pool), link_(std::make_shared<AvatarSessionLink>()) {
  link_->session = this;
}

AvatarSessionImpl::~AvatarSessionImpl() { link_->Detach(); }

bool AvatarSessionImpl::UploadAvatar(const SocketAddress& service, const AvatarInfo& info,
                                     const char* data, int length) {
  if (!ValidService(service) || data == nullptr || length <= 0 || info.kind == 0 ||
      info.avatar_id.empty() || info.format == 0 || pool_ == nullptr || !pool_->running()) {
    return false;
  }
  // The caller may free its data as soon as this returns, so the bytes are copied. The true result
  // only means that the task was queued; failures come later through SignalUploadError.
  auto copy = std::make_shared<const std::string>(data, static_cast<size_t>(length));
  AvatarTaskPool* pool = pool_;
  return pool_->transfers()->Push([pool, service, info, copy, link = link_]() mutable {
    const Error error = SendAvatar(pool, service, info, *copy, link);
    // Frees the picture before listeners run, which may take a while.
    copy.reset();
    if (error != kDone) {
      link->Emit([&](IAvatarSession& s) { s.SignalUploadError.emit(info.avatar_id, error); });
    }
  });
}

bool AvatarSessionImpl::DownloadAvatar(const SocketAddress& service, const std::string& avatar_id,
                                       int kind) {
  if (!ValidService(service) || kind == 0 || avatar_id.empty() || pool_ == nullptr ||
      !pool_->running()) {
    return false;
  }
  AvatarTaskPool* pool = pool_;
  return pool_->transfers()->Push([pool, service, avatar_id, kind, link = link_] {
    const Error error = ReceiveAvatar(pool, service, avatar_id, kind, link);
    if (error != kDone) {
      link->Emit([&](IAvatarSession& s) { s.SignalDownloadError.emit(avatar_id, error); });
    }
  });
}

// The counters sit in the link because a transfer can outlast the session and goes on counting
// there.
int AvatarSessionImpl::GetRecvBytes() { return link_->received.load(); }
int AvatarSessionImpl::GetSentBytes() { return link_->sent.load(); }

}  // namespace network::session
