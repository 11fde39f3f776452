// Avatar files ("Avatars/<md5 of the account>") and their stamps
// ("avatar.db") of the contact cache.
#include <filesystem>

#include "chat/ContactMgr.h"
#include "os/Md5.h"
#include "properties/PrivatePropertiesFile.h"
#include "shell/Common.h"

using CommonUI::CCommon;

namespace {

std::u16string AvatarDatabasePath(const std::string& self) {
  return std::filesystem::path(CCommon::GetUserDataDir(self) + "/avatar.db").u16string();
}

}  // namespace

// Gives an empty string when nobody is logged in or no file exists for the account, so a caller
// need not check the disk itself. While an AvatarStampBatch holds a listing, the answer comes from
// its names without a disk access.
std::string CContactMgr::GetAvatarPath(const std::string& account) {
  const std::string self = host_.GetSelfAccount();
  if (self.empty()) return {};
  // The digest is over the exact bytes: accounts differing in case get
  // different files.
  const std::string name = os::Md5Hex(account);
  {
    std::lock_guard<std::mutex> hold(stampBatchLock_);
    // The listing belongs to the account that was logged in when it was read. After a switch of
    // account the test fails and the lookup falls through to the disk.
    if (avatarListing_ && avatarListing_->account == self)
      return avatarListing_->files.count(name) ? avatarListing_->folder + "/" + name : std::string();
  }
  const std::string path = CCommon::GetUserSubDir(self, "Avatars") + "/" + name;
  std::error_code error;
  // With the error code argument a failed lookup counts as no file instead of throwing.
  return std::filesystem::is_regular_file(path, error) ? path : std::string();
}

std::string CContactMgr::GetDefaultAvatarPath() { return host_.GetSkinFolder() + "/maleorfemale.png"; }

// Returns the path only when all bytes were written. Contact records and stamps are left to the
// callers, OnAvatarDownloaded and SaveAvatar.
std::string CContactMgr::WriteAvatarFile(const std::string& account, const uint8_t* bytes, size_t count) {
  const std::string self = host_.GetSelfAccount();
  if (self.empty() || bytes == nullptr || count == 0) return {};
  const std::string name = os::Md5Hex(account);
  const std::string folder = CCommon::GetUserSubDir(self, "Avatars");
  const std::string path = folder + "/" + name;
  const int64_t written = CCommon::WriteWholeFile(path, bytes, static_cast<int64_t>(count));
  if (written != static_cast<int64_t>(count)) return {};
  std::lock_guard<std::mutex> hold(stampBatchLock_);
  // Keeps an open batch in step with the disk. Without this GetAvatarPath would deny the new file
  // until the batch ends.
  if (avatarListing_ && avatarListing_->folder == folder) avatarListing_->files.insert(name);
  return path;
}

// Reads the folder listing and all stamps once, so that a run of GetAvatarPath and GetAvatarStamp
// calls need not go to the disk each time. The lock is held for the whole load, so a second holder
// waits until the data is complete.
CContactMgr::AvatarStampBatch::AvatarStampBatch(CContactMgr& contacts) : contacts_(contacts) {
  std::lock_guard<std::mutex> hold(contacts_.stampBatchLock_);
  // Counted before any early return, because the destructor always counts down. With two holders
  // the count goes 0, 1, 2 and only the first one loads.
  if (contacts_.stampBatchHolders_++ > 0) return;
  const std::string self = contacts_.host_.GetSelfAccount();
  if (self.empty()) return;
  // Only regular files count as avatars, as a look at one file would find.
  AvatarFolderListing listing{self, CCommon::GetUserSubDir(self, "Avatars"), {}};
  std::error_code error;
  // An error ends the loop, and the partial listing is then dropped: a name missing from it would
  // be taken for a contact without an avatar.
  for (std::filesystem::directory_iterator it(listing.folder, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code typeError;
    if (it->is_regular_file(typeError)) listing.files.insert(it->path().filename().string());
  }
  if (!error) contacts_.avatarListing_ = std::move(listing);  // else looked at one by one
  data::PrivatePropertiesFile store(contacts_.host_.GetUserDatabaseKey());
  if (store.Open(AvatarDatabasePath(self)) != 0) return;  // read one by one then
  std::map<std::string, int64_t> stamps;
  const int read = store.GetAllInt64(stamps);
  // After any other result stampBatch_ stays unset and GetAvatarStamp asks the database. An empty
  // map would instead report 0 for every account.
  if (read == data::kPropertiesOk || read == data::kPropertiesNotFound)  // not found: no stamp yet
    contacts_.stampBatch_ = std::move(stamps);
  store.Close();
}

CContactMgr::AvatarStampBatch::~AvatarStampBatch() {
  std::lock_guard<std::mutex> hold(contacts_.stampBatchLock_);
  // Going from 2 to 1 keeps the shared data for the remaining holder; only the step to 0 drops it.
  if (--contacts_.stampBatchHolders_ == 0) {
    contacts_.stampBatch_.reset();
    contacts_.avatarListing_.reset();
  }
}

// 0 stands for no stamp, no login or a database that did not open. In a batch an account missing
// from the map is 0 without a look at the file.
int64_t CContactMgr::GetAvatarStamp(const std::string& account) {
  const std::string self = host_.GetSelfAccount();
  if (self.empty()) return 0;
  {
    std::lock_guard<std::mutex> hold(stampBatchLock_);
    if (stampBatch_) {
      const auto it = stampBatch_->find(account);
      return it == stampBatch_->end() ? 0 : it->second;
    }
  }
  data::PrivatePropertiesFile store(host_.GetUserDatabaseKey());
  if (store.Open(AvatarDatabasePath(self)) != 0) return 0;
  int64_t stamp = 0;
  store.GetInt64(account, stamp, 0);
  store.Close();
  return stamp;
}

void CContactMgr::SetAvatarStamp(const std::string& account, int64_t stamp) {
  const std::string self = host_.GetSelfAccount();
  if (self.empty()) return;
  data::PrivatePropertiesFile store(host_.GetUserDatabaseKey());
  if (store.Open(AvatarDatabasePath(self)) != 0) return;
  const bool stored = store.SetInt64(account, stamp) == 0;
  store.Close();
  std::lock_guard<std::mutex> hold(stampBatchLock_);
  // Changed only after the database took the value, so the batch does not show a stamp that was
  // not stored.
  if (stored && stampBatch_) (*stampBatch_)[account] = stamp;
}

// Writes the file first, then updates the record under contactsLock_, then notifies and stores the
// stamp from a copy after the lock is released. Null or empty bytes count as a failed download.
void CContactMgr::OnAvatarDownloaded(const std::string& account, const uint8_t* bytes, size_t count) {
  const std::string path = (bytes != nullptr && count > 0) ? WriteAvatarFile(account, bytes, count) : "";
  bool updated = false;
  ContactInfo copy;
  {
    std::unique_lock<std::shared_mutex> hold(contactsLock_);
    const auto it = contacts_.find(account);
    if (it == contacts_.end()) {
      // Written for a later login, but nothing to tell and no stamp to keep.
    } else if (path.empty()) {
      it->second.avatarDownloadPending = false;  // a later pass asks again
    } else {
      // The download brings no stamp of its own, so the record takes over the server's: with 5
      // here and 7 there, it becomes 7.
      it->second.avatarStamp = it->second.serverAvatarStamp;
      it->second.avatarDownloadPending = false;
      it->second.avatarPath = path;
      copy = it->second;
      updated = true;
    }
  }
  if (!updated) return;
  // Read before the move below, which leaves the copy's contents unspecified.
  const int64_t stamp = copy.avatarStamp;
  Notify(std::move(copy));
  if (stamp > 0) SetAvatarStamp(account, stamp);
}

// Here the caller supplies the stamp, and it is stored even if the account is not in contacts_.
// With a stamp of 0 or less the file is still written, but record and database stay as they were.
void CContactMgr::SaveAvatar(const std::string& account, const uint8_t* bytes, size_t count, int64_t stamp) {
  if (bytes == nullptr || count == 0) return;
  const std::string path = WriteAvatarFile(account, bytes, count);
  if (path.empty() || stamp <= 0) return;
  bool updated = false;
  ContactInfo copy;
  {
    std::unique_lock<std::shared_mutex> hold(contactsLock_);
    if (const auto it = contacts_.find(account); it != contacts_.end()) {
      it->second.serverAvatarStamp = stamp;
      it->second.avatarStamp = stamp;
      it->second.avatarPath = path;
      copy = it->second;
      updated = true;
    }
  }
  if (updated) Notify(std::move(copy));
  SetAvatarStamp(account, stamp);
}
