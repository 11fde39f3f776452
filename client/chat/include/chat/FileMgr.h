// The media files that chat messages refer to: pictures chosen or captured by
// the user, custom emoticons and recorded voice messages, each known by a
// file key (an upper-case GUID text without braces, which is also its id on
// the file service and its local file name before the extension).
//
//   CFileMgr files(access, showMessage);
//   files.Init("alice");                   // after log-on: index the folders
//   std::string path = files.PreparePicture("/home/alice/cat.bmp");  // a copy under a new key
//   files.UploadFile(0, "bob@localhost", key);
//   ...
//   files.UnInit();                         // at log-off
//
// Threads: the picture and index operations run on the caller's thread. One
// upload and one download worker run while their queues hold tasks. The IM
// library calls the im::FileManagerHandler operations on its own threads, and
// the receivers are called from there, with no lock of the file manager held.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "gdi/Bitmap.h"
#include "im/Services.h"
#include "os/ListenerList.h"
#include "p2p/P2P.h"
#include "shell/CoolingThread.h"

// What a chat window hears of the transfers it asked for. Both operations
// fire on the IM library's threads (and OnFileReceived also on the thread
// that hands in picture data).
class IFileReceive {
 public:
  // `path` is empty when the download failed or its data could not be stored.
  virtual void OnFileReceived(const std::string& fileKey, const std::string& path) = 0;
  virtual void OnFileSent(const std::string& fileKey, bool succeeded) = 0;

 protected:
  ~IFileReceive() = default;
};

class IFileMgr {
 public:
  // A new PNG file under a new key in the temporary pictures folder, or ""
  // (after a message when `limitSize` is set and the file is over 3 MB).
  virtual std::string SaveBitmapPicture(const gdi::Bitmap* bitmap, bool limitSize) = 0;
  // A copy of the picture under a new key, or "" after a message.
  virtual std::string PreparePicture(const std::string& path) = 0;
  virtual std::string GetFilePath(const std::string& fileKey) = 0;
  // An empty path is ignored.
  virtual void SetFilePath(const std::string& fileKey, const std::string& path) = 0;

 protected:
  ~IFileMgr() = default;
};

// How the file manager reaches the IM library's file manager: every use is
// one acquire and one release around a single call.
struct FileManagerAccess {
  std::function<im::FileManager*()> acquire;
  std::function<void()> release;
};

class CFileMgr : public IFileMgr, public p2p::P2PImageCallback, public im::FileManagerHandler {
 public:
  static constexpr int64_t kMaxPictureBytes = 3145728;  // 3 MB: larger pictures are never sent
  static constexpr int64_t kMaxVoiceBytes = 4194304;    // 4 MiB: far above 60 s of recorded voice
  static constexpr int kMaxTransferAttempts = 5;        // then the receivers hear of the failure

  // `showMessage` shows a refusal to the user (the application's message box).
  // `pass` is the workers' pause between tasks; a refused transfer waits
  // pass × 2^(attempts − 1) before the next pass.
  CFileMgr(FileManagerAccess access, std::function<void(const std::string&)> showMessage,
           std::chrono::milliseconds pass = std::chrono::milliseconds(10));
  ~CFileMgr() override;
  CFileMgr(const CFileMgr&) = delete;
  CFileMgr& operator=(const CFileMgr&) = delete;

  // After log-on: registers with the IM file manager and rebuilds the index
  // from the temporary pictures folder and the account's "Images",
  // "Emotions" and "Audios" folders (a later folder wins).
  void Init(const std::string& account);
  // The account whose folders hold received files; a change (the account
  // known only after the log-on) indexes the new account's folders. With an
  // empty account received files are not stored.
  void SetAccount(const std::string& account);
  std::string Account();
  // At log-off: unregisters from the IM file manager.
  void UnInit();

  std::string SaveBitmapPicture(const gdi::Bitmap* bitmap, bool limitSize) override;
  std::string PreparePicture(const std::string& path) override;
  std::string GetFilePath(const std::string& fileKey) override;
  void SetFilePath(const std::string& fileKey, const std::string& path) override;
  virtual std::string GetFileExtension(const std::string& fileKey);
  virtual void SetFileExtension(const std::string& fileKey, const std::string& extension);

  // A receiver stays registered until it removes itself; when RemoveReceiver
  // returns, it is not called again, so a closing window may go at once.
  void AddReceiver(IFileReceive* receiver);
  void RemoveReceiver(IFileReceive* receiver);

  // Conversation kinds: 0 or 1 one-to-one chat (target: the contact's JID),
  // 2 chat group (the group id), 3 meeting (the meeting id).
  void UploadFile(int conversationKind, const std::string& target, const std::string& fileKey);
  void DownloadFile(int conversationKind, const std::string& target, const std::string& fileKey);

  // 1 ".jpg", 2 ".png", 3 ".gif", 4 ".qva", 5 ".wav", else 0 (case-sensitive).
  static int GetFileType(const std::string& extension);
  // File keys that may become file names: 1 to 64 of [A-Za-z0-9_-].
  static bool IsValidFileKey(const std::string& fileKey);

  // p2p::P2PImageCallback: picture bytes by key, shared until released.
  void OnImageWanted(const std::string& key, char** data, int* size) override;
  void OnImageReleased(const std::string& key) override;
  void OnImageReceived(const std::string& key, const char* data, int size) override;

  // im::FileManagerHandler, on the IM library's threads.
  void OnFileSendProgress(const std::string& fileId, uint32_t total, uint32_t sent) override;
  void OnFileRecvProgress(const std::string& fileId, uint32_t total, uint32_t received,
                          const char* bytes) override;
  void OnFileSendFailed(const std::string& fileId) override;
  void OnFileRecvFailed(const std::string& fileId) override;
  void OnFileReady(const std::string& fileId) override;

 private:
  struct FileTask {
    int conversationKind = 0;
    std::string target;
    std::string fileKey;
    int attempts = 0;
  };
  // One worker and its queue. `scheduled` (under the lock) says a worker was
  // started and has not yet seen the queue empty, so a task queued while the
  // worker leaves always starts a new one.
  struct Worker {
    std::mutex lock;
    std::deque<FileTask> queue;
    bool scheduled = false;
    CoolingThread thread;
  };
  enum class Outcome { Done, Retry, Failed };

  static unsigned UploadProc(void* self);
  static unsigned DownloadProc(void* self);
  void Enqueue(Worker& worker, FileTask task, CoolingThreadProc proc);
  void RunWorker(Worker& worker, Outcome (CFileMgr::*perform)(const FileTask&),
                 void (CFileMgr::*giveUp)(const FileTask&));
  Outcome Upload(const FileTask& task);
  Outcome Download(const FileTask& task);
  void UploadFailed(const FileTask& task);
  void DownloadFailed(const FileTask& task);

  // Stores received bytes as the key's file when it has none yet; returns the
  // key's path, "" when nothing could be stored.
  std::string StoreReceived(const std::string& key, const char* data, int64_t size, bool voiceAllowed);
  std::string NewTempPath(const std::string& extension, std::string& key);
  void Index(const std::string& key, const std::string& path);
  void TellReceived(const std::string& key, const std::string& path);
  void TellSent(const std::string& key, bool succeeded);
  bool Refuse(const char* text);

  const FileManagerAccess access_;
  const std::function<void(const std::string&)> showMessage_;
  const std::chrono::milliseconds pass_;

  std::mutex indexLock_;
  std::map<std::string, std::string> index_;       // guarded by indexLock_
  std::map<std::string, std::string> extensions_;  // guarded by indexLock_
  std::string account_;                            // guarded by indexLock_

  struct ImageBuffer {
    std::string bytes;
    int32_t uses = 0;
  };
  std::mutex cacheLock_;
  std::map<std::string, ImageBuffer> imageCache_;  // guarded by cacheLock_

  // Fires on the IM library's threads.
  os::ListenerList<IFileReceive> receivers_;

  std::atomic<bool> stopping_{false};
  // Last members: their workers end before the state above goes.
  Worker upload_;
  Worker download_;
};
