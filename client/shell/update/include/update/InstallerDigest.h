// SHA-256 of a download's body, computed while the downloader writes it, so
// that the finished installer need not be read back for its check.
//
//   auto digest = std::make_shared<InstallerDigest>();
//   request.bodyObserver = digest;
//   ...the transfer ends...
//   VerifyInstallerDigest(file, size, sha256, digest->Hex());
//
// Threads: the digest's own thread hashes the body in order as it comes, so
// hashing overlaps the transfer. When the downloader names its part file,
// that thread reads the written bytes back from the file (from the page
// cache) and the downloader's thread only counts them; otherwise the
// downloader's thread hands each piece over as a copy, and pieces waiting to
// be hashed are bounded (OnBodyBytes waits for room when the hashing falls
// behind). Hex may be called from any thread; it waits until every byte
// handed over is hashed. With a part file, call it once the transfer has
// ended: bytes that never reach the file make it answer empty.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/HttpDownloader.h"

namespace update {

class InstallerDigest final : public net::HttpBodyObserver {
 public:
  InstallerDigest();
  ~InstallerDigest() override;
  InstallerDigest(const InstallerDigest&) = delete;
  InstallerDigest& operator=(const InstallerDigest&) = delete;

  void OnBodyFile(const std::filesystem::path& part) override;
  void OnBodyBytes(std::string_view bytes) override;
  void OnBodyRestart() override;
  // Lower-case hex SHA-256 of the bytes handed over since the last restart;
  // empty when hashing failed.
  std::string Hex();

 private:
  struct Hasher;
  void Run();
  // Hashes the next written bytes read back from the part file; mutex_ held
  // on entry and on return.
  void HashFromFile(std::unique_lock<std::mutex>& lock);
  // There are bytes in the part file to hash now; mutex_ held.
  bool FileWorkDue() const;

  // Bytes queued and not yet hashed above which OnBodyBytes waits.
  static constexpr size_t kMaxPendingBytes = 8 << 20;
  // Size up to which a new piece is appended to the last one waiting, and
  // how much of the part file is read back at once.
  static constexpr size_t kPieceBytes = 1 << 20;

  std::mutex mutex_;
  std::condition_variable work_;     // the thread waits here for pieces, a restart or stop
  std::condition_variable room_;     // OnBodyBytes waits here for room, Hex for the end
  std::deque<std::string> pending_;  // guarded by mutex_
  size_t pending_bytes_ = 0;         // guarded by mutex_
  std::vector<std::string> spare_;   // hashed pieces' buffers; guarded by mutex_
  bool hashing_ = false;             // a piece is being hashed; guarded by mutex_
  bool reset_ = false;               // restart before the next piece; guarded by mutex_
  int flushing_ = 0;                 // Hex calls waiting for the last piece; guarded by mutex_
  bool stop_ = false;                // guarded by mutex_
  // The part file, read back (-1: the pieces are copied); set before the
  // first piece, then only read.
  int file_ = -1;                // guarded by mutex_
  uint64_t written_ = 0;         // body bytes written since the last restart; guarded by mutex_
  uint64_t hashed_ = 0;          // of them read back and hashed; guarded by mutex_
  uint64_t stalled_at_ = 0;      // written_ when the file last held nothing new; guarded by mutex_
  uint64_t generation_ = 0;      // counts restarts; guarded by mutex_
  bool failed_ = false;          // bytes never reached the file; guarded by mutex_
  std::vector<char> read_back_;  // used by the thread only
  std::unique_ptr<Hasher> hasher_;  // used by the thread only, or with it idle
  std::thread thread_;
};

}  // namespace update
