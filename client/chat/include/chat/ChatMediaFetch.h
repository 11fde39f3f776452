// A chat window's bookkeeping for the pictures and voice files its messages
// name by file key: which are shown at once from a local copy, which are
// fetched through the media file manager (at most five at a time, one new
// fetch per tick of the start timer, one finished file into the page per
// tick of the show timer), what the page shows meanwhile and after a
// failure, and how failed pictures are fetched again.
//
//   ChatMediaFetch media(ChatTargetContact, "bob@localhost", "alice@localhost", &files, window, skin);
//   media.QueueMessageMedia(markup, "bob@localhost", true);  // a message just shown
//   media.OnStartTimer();   // every 100 ms
//   media.OnShowTimer();    // every 50 ms
//
// File keys come from other users' messages: only plain keys
// (CFileMgr::IsValidFileKey) are fetched, shown or handed to the page.
//
// Threads: everything but the IFileReceive operations runs on the UI
// thread; those run on the file manager's threads and touch only the maps,
// under the media lock.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "chat/ChatMarkup.h"
#include "chat/ChatTypes.h"
#include "chat/FileMgr.h"

// How the page shows a file; UI thread.
class IChatMediaView {
 public:
  // Puts the picture at `path` into the page element of the file key;
  // `scroll` when the page should scroll to its end afterwards.
  virtual void ShowPicture(const std::string& fileKey, const std::string& path, bool scroll) = 0;

 protected:
  ~IChatMediaView() = default;
};

class ChatMediaFetch : public IFileReceive {
 public:
  static constexpr size_t kMaxRunningFetches = 5;
  // Pictures of the skin folder shown in place of a picture.
  static constexpr char kLoadingPicture[] = "tool/html_img_loading.gif";
  static constexpr char kFailedPicture[] = "tool/html_img_failed.jpg";
  static constexpr char kQueuedAgainPicture[] = "tool/html_img_preload.gif";

  ChatMediaFetch(ChatTargetKind kind, std::string target, std::string selfAccount, CFileMgr* files,
                 IChatMediaView& view, std::string skinFolder);
  ~ChatMediaFetch();
  ChatMediaFetch(const ChatMediaFetch&) = delete;
  ChatMediaFetch& operator=(const ChatMediaFetch&) = delete;

  // The picture ("i") and voice ("a") tags of a markup, in order.
  static std::vector<ChatMarkupTag> ExtractMediaTags(const std::string& markup);

  // A message just put into the page: `live` for a received one, false for
  // history. Known files are shown, others of other senders queued.
  void QueueMessageMedia(const std::string& markup, const std::string& sender, bool live);
  // Nothing for an empty key or path.
  void ShowPicture(const std::string& fileKey, const std::string& path, bool live);

  void OnStartTimer();  // starts at most one fetch
  void OnShowTimer();   // puts at most one finished file into the page
  void RetryFailed();   // fetches the failed pictures again
  // "Clear all" and a history load: the waiting, running and failed fetches
  // are forgotten (running ones go on in the file manager).
  void ResetTransfers();

  // The file key of the last media tag of the message most recently queued.
  std::string LastMediaId();
  void SetLastMediaId(const std::string& fileKey);

  struct Counts {
    size_t queued, running, finished, failed;
  };
  Counts GetCounts();

  // IFileReceive, the file manager's threads.
  void OnFileReceived(const std::string& fileKey, const std::string& path) override;
  void OnFileSent(const std::string& fileKey, bool succeeded) override;

 private:
  // A picture of the skin folder ("" names the page's skin folder).
  std::string SkinPicture(const char* name) const;

  const ChatTargetKind kind_;
  const std::string target_;
  const std::string self_;
  CFileMgr* const files_;
  IChatMediaView& view_;
  const std::string skinFolder_;

  std::mutex lock_;
  std::map<std::string, std::string> queued_;    // key → sender; guarded by lock_
  std::map<std::string, std::string> running_;   // key → key; guarded by lock_
  std::map<std::string, std::string> finished_;  // key → path, "" failed; guarded by lock_
  std::map<std::string, std::string> failed_;    // key → key; guarded by lock_
  std::map<std::string, std::string> shown_;     // key → sender; guarded by lock_
  std::string lastMediaId_;                      // guarded by lock_
};
