/*
 * Keeps an index from file keys to local paths and moves pictures and voice files through the IM
 * library's file manager. Outgoing pictures are checked, written to the temp folder under a new
 * key and indexed; transfers are then queued by key, with one worker thread for each direction. A
 * worker reports only the transfers it gives up, while completed ones arrive through the library's
 * callbacks, and both end in TellSent or TellReceived. The index, the extensions and the account
 * share indexLock_; each queue has a lock of its own.
 */
#include "chat/FileMgr.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "gdi/Codec.h"
#include "shell/Common.h"
#include "shell/PictureHelpers.h"

using CommonUI::CCommon;

namespace {

// The text names the limit that kMaxPictureBytes enforces, so the two change together.
constexpr char kPictureTooLarge[] = "图片大小不得超过3MB.";
constexpr char kCannotOpen[] = "打开图片失败.";
constexpr char kEmptyPicture[] = "无效图片.";
constexpr char kCannotLoad[] = "无效图片或尺寸太大，加载失败.";
// A file that is no picture of any kind (a text or a document, dropped or
// chosen): only pictures go into a message.
constexpr char kNotAPicture[] = "只能发送图片.";
constexpr char kUnknownFormat[] = "无法识别的图片格式.";
// Without a dot, as SetFileExtension's values are compared with it; GetFileType expects ".qva"
// with the dot.
constexpr char kVoiceExtension[] = "qva";
constexpr size_t kMaxFileKeyLength = 64;

// File kinds of the IM library's file manager.
constexpr int kChatPicture = 1;
constexpr int kVoiceMessage = 2;
constexpr int kGroupPicture = 3;
constexpr int kMeetingPicture = 4;

// Null marks a format that is neither sent nor stored, and callers test for it.
const char* ExtensionOf(gdi::ImageFormat format) {
  switch (format) {
    case gdi::ImageFormat::Bmp: return "bmp";
    case gdi::ImageFormat::Gif: return "gif";
    case gdi::ImageFormat::Jpeg: return "jpg";
    case gdi::ImageFormat::Png: return "png";
    default: return nullptr;
  }
}

std::string Lower(std::string text) {
  // The character goes in as unsigned because tolower is undefined for negative values other than
  // EOF.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The file name up to its first dot.
std::string KeyOfFile(const std::string& path) {
  // "ab12.png" gives "ab12", which undoes the key, dot, extension naming used when files are
  // written. That is how SetAccount finds the keys again on disk.
  const std::string name = std::filesystem::path(path).filename().string();
  return name.substr(0, name.find('.'));
}

std::string ExtensionWithDot(const std::string& path) {
  return std::filesystem::path(path).extension().string();
}

bool HasTransparency(const gdi::Bitmap& bitmap) {
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) {
      // Alpha is the top byte of the pixel, and 0xFF is opaque. One lesser value settles the
      // answer; an opaque picture is scanned in full.
      if ((bitmap.GetPixel(x, y) >> 24) != 0xFF) return true;
    }
  }
  return false;
}

int64_t FileSize(const std::string& path) {
  std::error_code error;
  // The error_code form reports a missing file without throwing; -1 then falls under
  // PreparePicture's test for an empty picture.
  const auto size = std::filesystem::file_size(path, error);
  return error ? -1 : static_cast<int64_t>(size);
}

}  // namespace

CFileMgr::CFileMgr(FileManagerAccess access, std::function<void(const std::string&)> showMessage,
                   std::chrono::milliseconds pass)
    : access_(std::move(access)), showMessage_(std::move(showMessage)), pass_(pass) {}

// stopping_ is set first, so the workers take no further task and Enqueue starts no new thread.
// Both threads have ended before the handler is removed.
CFileMgr::~CFileMgr() {
  stopping_ = true;
  upload_.thread.End();
  download_.thread.End();
  UnInit();
}

// release is called only after an acquire that returned a manager, a pairing kept throughout this
// class.
void CFileMgr::Init(const std::string& account) {
  if (im::FileManager* files = access_.acquire()) {
    files->AddHandler(this);
    access_.release();
  }
  SetAccount(account);
}

std::string CFileMgr::Account() {
  std::lock_guard<std::mutex> hold(indexLock_);
  return account_;
}

void CFileMgr::SetAccount(const std::string& account) {
  {
    std::lock_guard<std::mutex> hold(indexLock_);
    account_ = account;
  }
  const std::string folders[] = {CCommon::GetTempImagesDir(), CCommon::GetUserSubDir(account, "Images"),
                                 CCommon::GetUserSubDir(account, "Emotions"),
                                 CCommon::GetUserSubDir(account, "Audios")};
  // Runs outside indexLock_, which Index takes for each file. If a key occurs in several folders,
  // the last one listed wins, so Audios outranks the temp folder.
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    for (const std::string& file : CCommon::ListFilesRecursive(folder, "*.*")) {
      Index(KeyOfFile(file), file);
    }
  }
}

void CFileMgr::UnInit() {
  if (im::FileManager* files = access_.acquire()) {
    files->RemoveHandler(this);
    access_.release();
  }
}

// Compares the exact text including the dot: ".png" gives 2, "png" gives 0, the number for
// unknown.
int CFileMgr::GetFileType(const std::string& extension) {
  static const std::pair<const char*, int> kTypes[] = {
      {".jpg", 1}, {".png", 2}, {".gif", 3}, {".qva", 4}, {".wav", 5}};
  for (const auto& [text, type] : kTypes) {
    if (extension == text) return type;
  }
  return 0;
}

// Accepts 1 to 64 letters, digits, underscores and hyphens. With no dot or slash, a key used as a
// file name stays inside its folder and KeyOfFile reads it back whole.
bool CFileMgr::IsValidFileKey(const std::string& fileKey) {
  if (fileKey.empty() || fileKey.size() > kMaxFileKeyLength) return false;
  return std::all_of(fileKey.begin(), fileKey.end(), [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '_' || c == '-';
  });
}

// Returns a copy, because the entry may change as soon as the lock is released. An empty string
// means the key is unknown.
std::string CFileMgr::GetFilePath(const std::string& fileKey) {
  std::lock_guard<std::mutex> hold(indexLock_);
  const auto it = index_.find(fileKey);
  return it == index_.end() ? std::string() : it->second;
}

void CFileMgr::SetFilePath(const std::string& fileKey, const std::string& path) {
  // An empty path would make a known file look unknown, so the old entry is kept.
  if (!path.empty()) Index(fileKey, path);
}

std::string CFileMgr::GetFileExtension(const std::string& fileKey) {
  std::lock_guard<std::mutex> hold(indexLock_);
  const auto it = extensions_.find(fileKey);
  return it == extensions_.end() ? std::string() : it->second;
}

// StoreReceived decides by this entry whether a file is a voice message, so it has to be set
// before the file arrives.
void CFileMgr::SetFileExtension(const std::string& fileKey, const std::string& extension) {
  std::lock_guard<std::mutex> hold(indexLock_);
  extensions_[fileKey] = extension;
}

void CFileMgr::Index(const std::string& key, const std::string& path) {
  std::lock_guard<std::mutex> hold(indexLock_);
  index_[key] = path;
}

bool CFileMgr::Refuse(const char* text) {
  if (showMessage_) showMessage_(text);
  return false;
}

// Only makes up the names. Callers index the key after the file is completely written, so a failed
// write leaves no entry behind.
std::string CFileMgr::NewTempPath(const std::string& extension, std::string& key) {
  key = CCommon::NewGuidString(true);
  return CCommon::GetTempImagesDir() + "/" + key + "." + extension;
}

// Returns an empty path on failure, and only the size refusal shows a message. The limit can be
// tested only after encoding, because the PNG's size is not known before.
std::string CFileMgr::SaveBitmapPicture(const gdi::Bitmap* bitmap, bool limitSize) {
  std::string key;
  const std::string path = NewTempPath("png", key);
  if (!SaveBitmapToFile(bitmap, "png", 100, path)) {
    return {};
  }
  if (limitSize && FileSize(path) > kMaxPictureBytes) {
    std::filesystem::remove(path);  // an unsendable capture is not kept
    Refuse(kPictureTooLarge);
    return {};
  }
  Index(key, path);
  return path;
}

// Returns the path of a temp copy, or an empty string after a refusal. The size is tested before
// the buffer is allocated, so a huge file is never read into memory. A failed write of the copy
// returns empty without a message.
std::string CFileMgr::PreparePicture(const std::string& source) {
  if (source.empty()) return {};

  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(source.c_str(), "rb"), &std::fclose);
  if (!file) {
    Refuse(kCannotOpen);
    return {};
  }
  const int64_t size = FileSize(source);
  if (size <= 0) {
    Refuse(kEmptyPicture);
    return {};
  }
  if (size > kMaxPictureBytes) {
    Refuse(kPictureTooLarge);
    return {};
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  const size_t read = std::fread(bytes.data(), 1, bytes.size(), file.get());
  file.reset();
  // The file may have shrunk since its size was taken; only the bytes really read are decoded and
  // written.
  bytes.resize(read);

  gdi::DecodedImage picture;
  if (bytes.empty() || gdi::DecodeImage(bytes, picture) != gdi::CodecError::None) {
    // Decoding failed either way; the header tells a file that is no picture from a damaged or
    // oversized one.
    Refuse(gdi::SniffImageFormat(bytes) == gdi::ImageFormat::Unknown ? kNotAPicture : kCannotLoad);
    return {};
  }

  std::string key;
  // A BMP is encoded anew, while the other formats are copied byte for byte. JPEG has no alpha
  // channel, so a bitmap with any transparent pixel becomes a PNG.
  if (picture.format == gdi::ImageFormat::Bmp) {
    const gdi::Bitmap& bitmap = picture.frames.front().bitmap;
    const std::string path = NewTempPath(HasTransparency(bitmap) ? "png" : "jpg", key);
    // The encoder wants the name without the dot: ".jpg" becomes "jpg".
    const std::string extension = std::filesystem::path(path).extension().string().substr(1);
    if (!SaveBitmapToFile(&bitmap, extension, 100, path)) {
      return {};
    }
    // The limit is applied again because the encoded file differs in size from the source.
    if (FileSize(path) > kMaxPictureBytes) {
      std::filesystem::remove(path);
      Refuse(kPictureTooLarge);
      return {};
    }
    Index(key, path);
    return path;
  }
  const char* extension = ExtensionOf(picture.format);
  if (extension == nullptr) {
    Refuse(kUnknownFormat);
    return {};
  }
  const std::string path = NewTempPath(extension, key);
  if (CCommon::WriteWholeFile(path, bytes.data(), static_cast<int64_t>(bytes.size())) !=
      static_cast<int64_t>(bytes.size())) {
    // A short write leaves a truncated picture, which is removed and never indexed.
    std::filesystem::remove(path);
    return {};
  }
  Index(key, path);
  return path;
}

void CFileMgr::AddReceiver(IFileReceive* receiver) { receivers_.Add(receiver); }

void CFileMgr::RemoveReceiver(IFileReceive* receiver) { receivers_.Remove(receiver); }

// An empty path tells the receivers that the file did not arrive.
void CFileMgr::TellReceived(const std::string& key, const std::string& path) {
  receivers_.Notify([&](IFileReceive* r) { r->OnFileReceived(key, path); });
}

void CFileMgr::TellSent(const std::string& key, bool succeeded) {
  receivers_.Notify([&](IFileReceive* r) { r->OnFileSent(key, succeeded); });
}

void CFileMgr::UploadFile(int conversationKind, const std::string& target, const std::string& fileKey) {
  Enqueue(upload_, FileTask{conversationKind, target, fileKey, 0}, &CFileMgr::UploadProc);
}

void CFileMgr::DownloadFile(int conversationKind, const std::string& target, const std::string& fileKey) {
  Enqueue(download_, FileTask{conversationKind, target, fileKey, 0}, &CFileMgr::DownloadProc);
}

// Adding the task and reading `scheduled` happen under one lock, so either the running worker will
// see the task or this call starts a worker.
void CFileMgr::Enqueue(Worker& worker, FileTask task, CoolingThreadProc proc) {
  bool start = false;
  {
    std::lock_guard<std::mutex> hold(worker.lock);
    worker.queue.push_back(std::move(task));
    start = !worker.scheduled;
    worker.scheduled = true;
  }
  if (start && !stopping_) {
    // Only the caller that set `scheduled` gets here, and the previous worker
    // has left its loop, so Begin never races another Begin of this record.
    if (worker.thread.Begin(proc, this) == 0) {
      std::lock_guard<std::mutex> hold(worker.lock);
      // The task stays queued; clearing the flag lets the next Enqueue try to start the thread
      // again.
      worker.scheduled = false;
    }
  }
}

unsigned CFileMgr::UploadProc(void* self) {
  auto* files = static_cast<CFileMgr*>(self);
  files->upload_.thread.running = 1;
  files->RunWorker(files->upload_, &CFileMgr::Upload, &CFileMgr::UploadFailed);
  files->upload_.thread.running = 0;
  return 0;
}

unsigned CFileMgr::DownloadProc(void* self) {
  auto* files = static_cast<CFileMgr*>(self);
  files->download_.thread.running = 1;
  files->RunWorker(files->download_, &CFileMgr::Download, &CFileMgr::DownloadFailed);
  files->download_.thread.running = 0;
  return 0;
}

// Takes tasks from the front until the queue is empty or a stop is asked for. The queue's lock is
// not held during a transfer, so callers can add tasks meanwhile.
void CFileMgr::RunWorker(Worker& worker, Outcome (CFileMgr::*perform)(const FileTask&),
                         void (CFileMgr::*giveUp)(const FileTask&)) {
  os::Event* stop = worker.thread.StopEvent();
  while (!stopping_) {
    FileTask task;
    {
      std::lock_guard<std::mutex> hold(worker.lock);
      if (worker.queue.empty()) {
        // Cleared under the same lock that saw the empty queue. Released in between, a task could
        // be added by a caller that still believes a worker is running, and would lie there.
        worker.scheduled = false;
        return;
      }
      task = std::move(worker.queue.front());
      worker.queue.pop_front();
    }
    auto pause = pass_;
    switch ((this->*perform)(task)) {
      case Outcome::Done:
        break;
      case Outcome::Failed:
        (this->*giveUp)(task);
        break;
      case Outcome::Retry:
        // A refused transfer goes behind the tasks queued before it, and the
        // worker waits longer each time, so a file service that is away is
        // not asked every few milliseconds for ever.
        if (++task.attempts >= kMaxTransferAttempts) {
          (this->*giveUp)(task);
        } else {
          // The pause doubles with each refusal: with a pass of 10 ms the first three waits are
          // 10, 20 and 40 ms.
          pause = pass_ * (1 << (task.attempts - 1));
          std::lock_guard<std::mutex> hold(worker.lock);
          worker.queue.push_back(std::move(task));
        }
        break;
    }
    // Waiting on the stop event instead of sleeping lets the thread end at once, even in a long
    // pause.
    if (stop != nullptr && stop->Wait(static_cast<uint32_t>(pause.count()))) {
      break;
    }
  }
  // Reached only on a stop; tasks still queued are left there without a report.
  std::lock_guard<std::mutex> hold(worker.lock);
  worker.scheduled = false;
}

// Failed stands for what another attempt cannot mend, such as an unknown key, an unreadable file
// or no receiver. Retry stands for a file manager that is absent or refuses the call.
CFileMgr::Outcome CFileMgr::Upload(const FileTask& task) {
  const std::string path = GetFilePath(task.fileKey);
  if (path.empty()) return Outcome::Failed;
  std::unique_ptr<uint8_t[]> bytes;
  const int64_t size = CCommon::ReadWholeFile(path, bytes);
  // SendFile takes the size as an int, so a larger file cannot be passed on.
  if (size <= 0 || size > INT32_MAX) return Outcome::Failed;

  const int type = GetFileType(ExtensionWithDot(path));
  const bool voice = type == 4 || type == 5;
  int kind = 0;
  std::string receiver;
  switch (task.conversationKind) {
    case 0:
    case 1:
      kind = voice ? kVoiceMessage : kChatPicture;
      // Kinds 0 and 1 address a user by the name part of the UID; kinds 2 and 3 pass the target
      // unchanged.
      receiver = im::UID(task.target).UserName();
      break;
    case 2:
      kind = voice ? kVoiceMessage : kGroupPicture;
      receiver = task.target;
      break;
    case 3:
      kind = voice ? kVoiceMessage : kMeetingPicture;
      receiver = task.target;
      break;
    default:
      break;
  }
  // An unknown conversation kind leaves the receiver empty and ends here as well.
  if (receiver.empty()) return Outcome::Failed;

  im::FileManager* files = access_.acquire();
  if (files == nullptr) return Outcome::Retry;
  const int result = files->SendFile(receiver, kind, type, task.fileKey, bytes.get(), static_cast<int>(size));
  access_.release();
  // Done means the manager took the file. Receivers hear of success later, from
  // OnFileSendProgress.
  return result == 0 ? Outcome::Done : Outcome::Retry;
}

CFileMgr::Outcome CFileMgr::Download(const FileTask& task) {
  // The key is checked before the request, since StoreReceived would reject the file under such a
  // key anyway.
  if (!IsValidFileKey(task.fileKey)) return Outcome::Failed;
  const int kind = task.conversationKind == 2 ? kGroupPicture
                   : task.conversationKind == 3 ? kMeetingPicture
                                                : kChatPicture;
  im::FileManager* files = access_.acquire();
  if (files == nullptr) return Outcome::Retry;
  const int result = files->DownloadFile(kind, task.fileKey);
  access_.release();
  return result == 0 ? Outcome::Done : Outcome::Retry;
}

void CFileMgr::UploadFailed(const FileTask& task) { TellSent(task.fileKey, false); }

void CFileMgr::DownloadFailed(const FileTask& task) { TellReceived(task.fileKey, {}); }

// Returns the path of the stored file, or an empty string that callers pass on as a failure.
// Nothing is indexed until the whole file is on disk.
std::string CFileMgr::StoreReceived(const std::string& key, const char* data, int64_t size,
                                    bool voiceAllowed) {
  // Keys come from other users' messages: only plain keys become file names.
  if (!IsValidFileKey(key)) return {};
  // A file delivered twice keeps its first copy, and the new bytes are ignored.
  if (std::string existing = GetFilePath(key); !existing.empty()) return existing;
  if (data == nullptr || size <= 0) return {};

  std::string account;
  {
    // The account is copied so that decoding and writing run without the lock.
    std::lock_guard<std::mutex> hold(indexLock_);
    account = account_;
  }
  if (account.empty()) return {};

  std::string folder;
  std::string extension;
  // Both conditions are needed: the callback must allow voice and the key must have been
  // registered with the voice extension. Anything else has to pass as a picture.
  if (voiceAllowed && Lower(GetFileExtension(key)) == kVoiceExtension) {
    if (size > kMaxVoiceBytes) return {};
    folder = "Audios";
    extension = kVoiceExtension;
  } else {
    // Another user's bytes: only what could have been sent as a picture, and
    // only with a picture's header, gets as far as the decoder.
    const auto* begin = reinterpret_cast<const uint8_t*>(data);
    if (size > kMaxPictureBytes) return {};
    if (ExtensionOf(gdi::SniffImageFormat({begin, static_cast<size_t>(size)})) == nullptr) return {};
    gdi::DecodedImage picture;
    if (gdi::DecodeImage({begin, static_cast<size_t>(size)}, picture) != gdi::CodecError::None) return {};
    // The extension follows the decoded format, not what the sender called the file.
    const char* pictureExtension = ExtensionOf(picture.format);
    if (pictureExtension == nullptr) return {};
    folder = "Images";
    extension = pictureExtension;
  }
  const std::string dir = CCommon::GetUserSubDir(account, folder);
  if (dir.empty()) return {};
  const std::string path = dir + "/" + key + "." + extension;
  if (CCommon::WriteWholeFile(path, reinterpret_cast<const uint8_t*>(data), size) != size) {
    // Receivers must never be shown a file that is not there.
    std::filesystem::remove(path);
    return {};
  }
  Index(key, path);
  return path;
}

// The caller gets a pointer into the cached bytes, which stays valid while the entry's use count
// is above zero, so each successful answer needs one OnImageReleased. An unknown or unreadable
// file gives null and 0 and counts no use. cacheLock_ is taken before indexLock_ here; keep that
// order.
void CFileMgr::OnImageWanted(const std::string& key, char** data, int* size) {
  *data = nullptr;
  *size = 0;
  std::lock_guard<std::mutex> hold(cacheLock_);
  auto it = imageCache_.find(key);
  if (it == imageCache_.end()) {
    const std::string path = GetFilePath(key);
    if (path.empty()) return;
    std::unique_ptr<uint8_t[]> bytes;
    const int64_t count = CCommon::ReadWholeFile(path, bytes);
    if (count <= 0 || count > INT32_MAX) return;
    it = imageCache_.emplace(key, ImageBuffer{std::string(reinterpret_cast<char*>(bytes.get()), count), 0}).first;
  }
  ++it->second.uses;
  *data = it->second.bytes.data();
  *size = static_cast<int>(it->second.bytes.size());
}

void CFileMgr::OnImageReleased(const std::string& key) {
  std::lock_guard<std::mutex> hold(cacheLock_);
  const auto it = imageCache_.find(key);
  // After two requests the first release leaves a count of 1 and the second drops the bytes. A
  // release for a key not in the cache does nothing.
  if (it != imageCache_.end() && --it->second.uses <= 0) {
    imageCache_.erase(it);
  }
}

// Voice is not allowed on this path, so even a key registered as voice must hold a picture.
void CFileMgr::OnImageReceived(const std::string& key, const char* data, int size) {
  TellReceived(key, StoreReceived(key, data, size, false));
}

void CFileMgr::OnFileSendProgress(const std::string& fileId, uint32_t total, uint32_t sent) {
  // Partial progress is not reported; only the last call, with every byte sent, counts as success.
  if (sent == total) TellSent(fileId, true);
}

void CFileMgr::OnFileRecvProgress(const std::string& fileId, uint32_t total, uint32_t received,
                                  const char* bytes) {
  // Earlier calls are skipped. The last one is taken to carry the whole file, as total is used as
  // the length of bytes.
  if (received != total) return;
  TellReceived(fileId, StoreReceived(fileId, bytes, total, true));
}

void CFileMgr::OnFileSendFailed(const std::string& fileId) { TellSent(fileId, false); }

void CFileMgr::OnFileRecvFailed(const std::string& fileId) { TellReceived(fileId, {}); }

void CFileMgr::OnFileReady(const std::string&) {}
