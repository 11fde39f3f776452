#include "chat/PictureCache.h"

#include <filesystem>
#include <system_error>

#include "shell/PictureHelpers.h"

Picture PictureCache::Get(const std::string& path) {
  if (path.empty()) return nullptr;
  std::error_code error;
  const auto time = std::filesystem::last_write_time(path, error);
  if (error) return nullptr;
  const uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return nullptr;
  const int64_t stamp = time.time_since_epoch().count();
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
