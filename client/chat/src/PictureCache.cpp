#include "chat/PictureCache.h"

#include <sys/stat.h>

#include "shell/PictureHelpers.h"

Picture PictureCache::Get(const std::string& path) {
  if (path.empty()) return nullptr;
  // One look at the file for both its time and its size: many items ask
  // for the same default picture.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  const int64_t stamp = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  const uintmax_t size = static_cast<uintmax_t>(info.st_size);
  {
    os::PlainMutexLock hold(lock_);
    auto it = entries_.find(path);
    if (it != entries_.end() && it->second.stamp == stamp && it->second.size == size) return it->second.picture;
  }
  std::unique_ptr<gdi::plus::Image> image = LoadImageFromFile(path);
  if (!image || image->GetLastStatus() != gdi::plus::Ok) return nullptr;
  Picture picture(std::move(image));
  os::PlainMutexLock hold(lock_);
  if (entries_.size() >= kMaxEntries) entries_.clear();
  entries_[path] = Entry{stamp, size, picture};
  return picture;
}
