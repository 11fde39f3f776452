// Pictures loaded from files once and shared: many tree items show the same
// default avatar, which is decoded once rather than once per item. A file
// that changed (time or size) is loaded again.
//
// Threads: any; one lock guards the cache, never held while decoding.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "chat/MemberTree.h"
#include "os/Sync.h"
#include "os/ThreadSafety.h"

class PictureCache {
 public:
  // The picture of the file, or null when it cannot be read or decoded.
  Picture Get(const std::string& path);

 private:
  struct Entry {
    int64_t stamp = 0;
    uintmax_t size = 0;
    Picture picture;
  };
  static constexpr size_t kMaxEntries = 4096;  // a roster's avatars, with room

  os::PlainMutex lock_;
  std::map<std::string, Entry> entries_ GUARDED_BY(lock_);
};
