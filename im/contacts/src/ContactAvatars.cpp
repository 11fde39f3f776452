// Avatar pictures: the user's own up to the avatar server and others' down
// from it, through the session layer's avatar sessions.
#include "ContactManagerImpl.h"
#include "im/ResultCodes.h"
#include "network/session/SessionEntry.h"

namespace im::contacts {
namespace {

using network::session::IAvatarSession;

// The avatar kind of a user's picture.
constexpr int kUserAvatarKind = 1;

}  // namespace

// Detaches the manager from the four signals before the session goes. The session is then queued
// for deletion in the task pool, which matters because this can run inside one of its own events
// (OnDownloadData ends in EndDownload); it is deleted here only when there is no pool or the pool
// refuses it. Null is accepted: a download that is still starting has no session yet.
void ContactManagerImpl::DisposeSession(IAvatarSession* session) {
  if (session == nullptr) return;
  session->SignalDownloadData.disconnect(this);
  session->SignalDownloadError.disconnect(this);
  session->SignalUploadProgress.disconnect(this);
  session->SignalUploadError.disconnect(this);
  network::session::AvatarTaskPoolHandle* handle = network::session::AvatarTaskPool::GetInstance();
  if (handle == nullptr || handle->pool == nullptr || !handle->pool->QueueDeletion(session)) {
    delete session;
  }
}

int ContactManagerImpl::DownloadAvatarAsync(const std::string& avatarId) {
  if (avatarId.empty()) return kResultInvalidArgument;
  {
    std::lock_guard<std::mutex> lock(transfer_mutex_);
    // The check and the placeholder below are made under one lock, so of two callers asking for
    // the same id at once, one gets the duplicate result.
    if (downloads_.count(avatarId) != 0) {
      LOG4CPLUS_ERROR(logger_, "Avatar DOWNLOAD task for " << avatarId << " already exists.");
      return kResultAvatarDuplicate;
    }
    downloads_[avatarId] = nullptr;  // taken while it starts
  }
  // Frees the id again when the start fails; otherwise later downloads of it would be refused as
  // duplicates.
  const auto forget = [&] {
    std::lock_guard<std::mutex> lock(transfer_mutex_);
    downloads_.erase(avatarId);
  };
  AvatarServer server;
  if (!AvatarServerAddress(&server)) {
    LOG4CPLUS_ERROR(
        logger_, "Cannot get avatar server address for " << avatarId << " 's avatar downloading.");
    forget();
    return kResultNoAvatarServer;
  }
  IAvatarSession* session =
      network::session::CreateAvatarSession(network::session::AvatarTaskPool::GetInstance());
  if (session == nullptr) {
    forget();
    return kResultAvatarTransferFailed;
  }
  // Connected before the start, so that the first event is not missed.
  session->SignalDownloadData.connect(this, &ContactManagerImpl::OnDownloadData);
  session->SignalDownloadError.connect(this, &ContactManagerImpl::OnDownloadError);
  {
    // Held over the start: EndDownload, called from an event on another thread, waits until the
    // outcome is known, so the session is disposed of either there or below, not in both places.
    // DownloadAvatar must not raise a final event on this thread, which already holds the mutex.
    std::lock_guard<std::mutex> lock(transfer_mutex_);
    downloads_[avatarId] = session;
    if (session->DownloadAvatar(network::base::SocketAddress(server.ip, server.port), avatarId,
                                kUserAvatarKind)) {
      return kResultSuccess;
    }
    downloads_.erase(avatarId);
  }
  DisposeSession(session);
  return kResultAvatarTransferFailed;
}

int ContactManagerImpl::UploadAvatarAsync(int tag, const void* data, int length) {
  {
    std::lock_guard<std::mutex> lock(transfer_mutex_);
    // upload_starting_ covers the time from here until the session is stored in upload_: a second
    // call meanwhile is refused although upload_ is still null.
    if (upload_ != nullptr || upload_starting_) {
      LOG4CPLUS_DEBUG(logger_, "Cannot call UploadAvatarAsync twice.");
      return kResultAvatarUploadBusy;
    }
    upload_starting_ = true;
  }
  // Ends a start that failed before a session was stored, so that the next upload is let in.
  const auto finish = [&](IAvatarSession* session) {
    std::lock_guard<std::mutex> lock(transfer_mutex_);
    upload_starting_ = false;
    upload_ = session;
  };
  AvatarServer server;
  if (!AvatarServerAddress(&server)) {
    LOG4CPLUS_ERROR(logger_, "Cannot get avatar server address for avatar UPLOADING of user "
                                 << client_->jid().bare());
    finish(nullptr);
    return kResultNoAvatarServer;
  }
  IAvatarSession* session =
      network::session::CreateAvatarSession(network::session::AvatarTaskPool::GetInstance());
  if (session == nullptr) {
    finish(nullptr);
    return kResultAvatarTransferFailed;
  }
  session->SignalUploadProgress.connect(this, &ContactManagerImpl::OnUploadProgress);
  session->SignalUploadError.connect(this, &ContactManagerImpl::OnUploadError);
  network::session::AvatarInfo info;
  info.kind = kUserAvatarKind;
  info.avatar_id = client_->jid().username();
  info.format = tag;
  {
    // Under one lock the starting flag gives way to the session, so no second upload slips in
    // between, and an event that ends the upload waits until the start has succeeded or upload_ is
    // null again.
    std::lock_guard<std::mutex> lock(transfer_mutex_);
    upload_starting_ = false;
    upload_ = session;
    // The session copies the bytes: the caller may free them on return.
    if (session->UploadAvatar(network::base::SocketAddress(server.ip, server.port), info,
                              static_cast<const char*>(data), length)) {
      return kResultSuccess;
    }
    upload_ = nullptr;
  }
  LOG4CPLUS_ERROR(logger_, "Cannot create avatar upload task.");
  DisposeSession(session);
  return kResultAvatarTransferFailed;
}

// Takes the session out of the table under the lock and disposes of it after the release. Whoever
// removes the entry owns the session, so a second final event for the same id finds nothing and
// returns.
void ContactManagerImpl::EndDownload(const std::string& avatarId) {
  IAvatarSession* finished = nullptr;
  {
    std::lock_guard<std::mutex> lock(transfer_mutex_);
    const auto found = downloads_.find(avatarId);
    if (found == downloads_.end()) return;
    finished = found->second;
    downloads_.erase(found);
  }
  DisposeSession(finished);
}

// True only for the call that took the session, so that the end is logged once.
bool ContactManagerImpl::EndUpload() {
  IAvatarSession* finished = nullptr;
  {
    std::lock_guard<std::mutex> lock(transfer_mutex_);
    if (upload_ == nullptr) return false;
    finished = upload_;
    upload_ = nullptr;
  }
  DisposeSession(finished);
  return true;
}

void ContactManagerImpl::OnDownloadData(std::string avatarId, int received, int total,
                                        char* bytes) {
  const UID uid(avatarId);
  avatar_callbacks_.Notify([&](ContactAvatarCallback* callback) {
    // The callback takes the total first, while the signal gives the received count first.
    callback->OnAvatarDownloadData(uid, total, received, bytes);
  });
  // Progress such as 4096 of 10000 keeps the session; 10000 of 10000 ends it.
  if (received != total) return;
  EndDownload(avatarId);
}

void ContactManagerImpl::OnDownloadError(std::string avatarId,
                                         IAvatarSession::TransportError error) {
  const UID uid(avatarId);
  avatar_callbacks_.Notify([&](ContactAvatarCallback* callback) {
    callback->OnAvatarDownloadFailed(uid, false, error);
  });
  EndDownload(avatarId);
}

void ContactManagerImpl::OnUploadProgress(std::string avatarId, int sent, int total) {
  const UID uid(avatarId);
  avatar_callbacks_.Notify(
      [&](ContactAvatarCallback* callback) { callback->OnAvatarUploadProgress(uid, total, sent); });
  if (sent != total) return;
  if (EndUpload()) LOG4CPLUS_DEBUG(logger_, "OnAvatarUploadProgress did DestroyAvatarSession.");
}

void ContactManagerImpl::OnUploadError(std::string avatarId, IAvatarSession::TransportError error) {
  LOG4CPLUS_DEBUG(logger_, "OnAvatarUploadFailed, avatar id=" << avatarId << ", error="
                                                              << static_cast<int>(error) << ".");
  const UID uid(avatarId);
  avatar_callbacks_.Notify(
      [&](ContactAvatarCallback* callback) { callback->OnAvatarUploadFailed(uid, false, error); });
  if (EndUpload()) LOG4CPLUS_DEBUG(logger_, "OnAvatarUploadFailed did DestroyAvatarSession.");
}

}  // namespace im::contacts
