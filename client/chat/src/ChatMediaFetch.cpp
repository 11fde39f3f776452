/*
 * Takes the picture and voice files named in chat messages from a queue through download to
 * display. QueueMessageMedia fills queued_, OnStartTimer moves one key to running_ and asks for
 * its download, OnFileReceived turns it into a finished_ entry, and OnShowTimer hands one finished
 * picture to the view. A failed key also enters failed_, from which RetryFailed queues it again.
 * lock_ guards these maps and the last media id, and is released before the file manager or the
 * view is called.
 */
#include "chat/ChatMediaFetch.h"

#include "chat/ChatPageHtml.h"

namespace {

constexpr char kVoiceExtension[] = "qva";

}  // namespace

ChatMediaFetch::ChatMediaFetch(ChatTargetKind kind, std::string target, std::string selfAccount,
                               CFileMgr* files, IChatMediaView& view, std::string skinFolder)
    : kind_(kind),
      target_(std::move(target)),
      self_(std::move(selfAccount)),
      files_(files),
      view_(view),
      skinFolder_(std::move(skinFolder)) {
  // Registered in the body, once the members OnFileReceived works on are constructed.
  if (files_ != nullptr) files_->AddReceiver(this);
}

ChatMediaFetch::~ChatMediaFetch() {
  if (files_ != nullptr) files_->RemoveReceiver(this);
}

std::string ChatMediaFetch::SkinPicture(const char* name) const {
  // Without a folder of its own, the page's (where its other pictures come
  // from): the running program gives none.
  return skinFolder_.empty() ? ChatSkinPicture(name) : skinFolder_ + "/" + name;
}

std::vector<ChatMarkupTag> ChatMediaFetch::ExtractMediaTags(const std::string& markup) {
  std::vector<ChatMarkupTag> tags;
  const ChatMarkup parsed = ChatMarkup::Parse(markup);
  for (const ChatMarkupPart& part : parsed.Parts()) {
    if (part.isTag && (part.tag.kind == MarkupKindImage || part.tag.kind == MarkupKindAudio)) {
      tags.push_back(part.tag);
    }
  }
  return tags;
}

void ChatMediaFetch::QueueMessageMedia(const std::string& markup, const std::string& sender, bool live) {
  const std::vector<ChatMarkupTag> tags = ExtractMediaTags(markup);
  if (tags.empty()) return;
  // This id decides which later picture counts as live in ShowPicture; a message without media
  // leaves it unchanged.
  SetLastMediaId(tags.back().name);
  for (const ChatMarkupTag& tag : tags) {
    const std::string& key = tag.name;
    // A key that could name a path or a page element other than its own is
    // neither fetched nor shown.
    if (!CFileMgr::IsValidFileKey(key)) continue;
    const std::string path = files_ != nullptr ? files_->GetFilePath(key) : std::string();
    // The user's own missing file is not fetched: a picture of that kind falls through to
    // ShowPicture, which ignores the empty path.
    if (path.empty() && sender != self_) {
      if (files_ != nullptr) {
        std::string extension = tag.detail;
        if (tag.kind == MarkupKindAudio) {
          // A voice detail of "qva&3200" gives the extension "qva", and one without "&" gives
          // none; a picture's detail is the extension as it stands.
          const size_t amp = tag.detail.find('&');
          extension = amp == std::string::npos ? std::string() : tag.detail.substr(0, amp);
        }
        files_->SetFileExtension(key, extension);
      }
      std::lock_guard<std::mutex> hold(lock_);
      queued_[key] = sender;
      // Outlives the queued_ entry, so RetryFailed can still find the sender.
      shown_[key] = sender;
    } else if (tag.kind == MarkupKindImage) {
      ShowPicture(key, path, live);
    }
  }
}

void ChatMediaFetch::ShowPicture(const std::string& fileKey, const std::string& path, bool live) {
  if (fileKey.empty() || path.empty()) return;
  // Reads the last id through LastMediaId, which takes lock_; a caller holding lock_ would
  // deadlock here.
  view_.ShowPicture(fileKey, path, live && fileKey == LastMediaId());
}

void ChatMediaFetch::OnStartTimer() {
  std::string key;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Each tick starts at most one fetch, and none while the running limit is reached.
    if (running_.size() >= kMaxRunningFetches || queued_.empty()) return;
    auto first = queued_.begin();
    key = first->first;
    if (running_.count(key) != 0) {
      // Another message named the same file: its fetch serves both.
      queued_.erase(first);
      return;
    }
    // A temporary chat has no file service: its files are never fetched.
    if (kind_ == ChatTargetTemporary || files_ == nullptr) return;
    // Entered before the download is requested, since OnFileReceived drops a key it finds in
    // neither running_ nor queued_.
    running_[key] = key;
    queued_.erase(first);
  }
  files_->DownloadFile(kind_, target_, key);
  ShowPicture(key, SkinPicture(kLoadingPicture), false);
}

void ChatMediaFetch::OnShowTimer() {
  if (files_ == nullptr) return;
  std::string key;
  std::string path;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (finished_.empty()) return;
    key = finished_.begin()->first;
    path = finished_.begin()->second;
    finished_.erase(finished_.begin());
  }
  // A voice element needs no change when its file arrives.
  if (files_->GetFileExtension(key) == kVoiceExtension) return;
  // An empty path is how OnFileReceived records a failure, so the failure picture takes the file's
  // place.
  ShowPicture(key, path.empty() ? SkinPicture(kFailedPicture) : path, true);
}

void ChatMediaFetch::RetryFailed() {
  std::vector<std::string> again;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& [key, unused] : failed_) {
      auto it = shown_.find(key);
      // A key without a recorded sender cannot be queued; it is dropped when failed_ is cleared
      // below.
      if (it == shown_.end()) continue;
      queued_[key] = it->second;
      again.push_back(key);
    }
    failed_.clear();
  }
  for (const std::string& key : again) ShowPicture(key, SkinPicture(kQueuedAgainPicture), false);
}

void ChatMediaFetch::ResetTransfers() {
  std::lock_guard<std::mutex> hold(lock_);
  // finished_ stays, so files that have already arrived are still shown by OnShowTimer.
  queued_.clear();
  running_.clear();
  failed_.clear();
}

std::string ChatMediaFetch::LastMediaId() {
  std::lock_guard<std::mutex> hold(lock_);
  return lastMediaId_;
}

void ChatMediaFetch::SetLastMediaId(const std::string& fileKey) {
  std::lock_guard<std::mutex> hold(lock_);
  lastMediaId_ = fileKey;
}

ChatMediaFetch::Counts ChatMediaFetch::GetCounts() {
  std::lock_guard<std::mutex> hold(lock_);
  return {queued_.size(), running_.size(), finished_.size(), failed_.size()};
}

void ChatMediaFetch::OnFileReceived(const std::string& fileKey, const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  // A fetch another window of the process started ends this window's wait too.
  for (auto* waiting : {&running_, &queued_}) {
    auto it = waiting->find(fileKey);
    if (it == waiting->end()) continue;
    finished_[fileKey] = path;
    if (path.empty()) {
      failed_[fileKey] = fileKey;
    } else {
      // A success after an earlier failure keeps RetryFailed from fetching the file again.
      failed_.erase(fileKey);
    }
    waiting->erase(it);
  }
}

void ChatMediaFetch::OnFileSent(const std::string&, bool) {}
