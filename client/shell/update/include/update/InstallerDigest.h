// SHA-256 of a download's body, computed while the downloader writes it, so
// that the finished installer need not be read back for its check.
//
//   auto digest = std::make_shared<InstallerDigest>();
//   request.bodyObserver = digest;
//   ...the transfer ends...
//   VerifyInstallerDigest(file, size, sha256, digest->Hex());
//
// Threads: the downloader's thread hands each piece over (a copy) and goes
// on receiving; the digest's own thread hashes the pieces in order as they
// fill up, so hashing overlaps the transfer. Pieces waiting to be hashed are bounded:
// when the hashing falls behind, OnBodyBytes waits for room. Hex may be
// called from any thread; it waits until every piece handed over is hashed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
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

  void OnBodyBytes(std::string_view bytes) override;
  void OnBodyRestart() override;
  // Lower-case hex SHA-256 of the bytes handed over since the last restart;
  // empty when hashing failed.
  std::string Hex();

 private:
  struct Hasher;
  void Run();

  // Bytes queued and not yet hashed above which OnBodyBytes waits.
  static constexpr size_t kMaxPendingBytes = 8 << 20;
  // Size up to which a new piece is appended to the last one waiting.
  static constexpr size_t kPieceBytes = 1 << 20;

  std::mutex mutex_;
  std::condition_variable work_;  // the thread waits here for pieces, a restart or stop
  std::condition_variable room_;  // OnBodyBytes waits here for room, Hex for the end
  std::deque<std::string> pending_;  // guarded by mutex_
  size_t pending_bytes_ = 0;         // guarded by mutex_
  std::vector<std::string> spare_;   // hashed pieces' buffers; guarded by mutex_
  bool hashing_ = false;             // a piece is being hashed; guarded by mutex_
  bool reset_ = false;               // restart before the next piece; guarded by mutex_
  int flushing_ = 0;                 // Hex calls waiting for the last piece; guarded by mutex_
  bool stop_ = false;                // guarded by mutex_
  std::unique_ptr<Hasher> hasher_;   // used by the thread only, or with it idle
  std::thread thread_;
};

}  // namespace update
