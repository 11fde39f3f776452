#include "update/InstallerDigest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "crypto/Encoding.h"
#include "shell/CoolingThread.h"

namespace update {

struct InstallerDigest::Hasher {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  bool ok = false;

  void Reset() { ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1; }
  void Update(std::string_view bytes) {
    if (ok && EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1) ok = false;
  }
  std::string Hex() const {
    if (!ok) return {};
    // A copy is finished: the running digest could still take more bytes.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> copy(EVP_MD_CTX_new(),
                                                                 &EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!copy || EVP_MD_CTX_copy_ex(copy.get(), ctx.get()) != 1 ||
        EVP_DigestFinal_ex(copy.get(), digest, &length) != 1)
      return {};
    return crypto::HexEncode(std::string_view(reinterpret_cast<const char*>(digest), length));
  }
};

InstallerDigest::InstallerDigest() : hasher_(std::make_unique<Hasher>()) {
  hasher_->Reset();
  thread_ = std::thread([this] { Run(); });
}

InstallerDigest::~InstallerDigest() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  work_.notify_one();
  thread_.join();
  if (file_ >= 0) ::close(file_);
}

void InstallerDigest::OnBodyFile(const std::filesystem::path& part) {
  const int file = ::open(part.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return;  // the pieces are copied instead
  std::lock_guard lock(mutex_);
  // Named too late (bytes came already) or twice: the copies go on.
  if (file_ >= 0 || written_ != 0 || !pending_.empty() || hashing_) {
    ::close(file);
    return;
  }
  file_ = file;
}

void InstallerDigest::OnBodyBytes(std::string_view bytes) {
  if (bytes.empty()) return;
  std::unique_lock lock(mutex_);
  if (file_ >= 0) {
    // The thread reads the bytes back from the file: no copy on this thread,
    // and a wake-up per piece's worth.
    const uint64_t before = written_;
    written_ += bytes.size();
    const bool piece_full = before / kPieceBytes != written_ / kPieceBytes;
    lock.unlock();
    if (piece_full) work_.notify_one();
    return;
  }
  room_.wait(lock, [&] { return pending_bytes_ < kMaxPendingBytes; });
  // Small pieces are gathered into larger ones: fewer hand-overs and wake-ups.
  if (pending_.empty() || pending_.back().size() >= kPieceBytes) {
    // A hashed piece's buffer is used again: no fresh pages for each piece.
    std::string piece;
    if (!spare_.empty()) {
      piece = std::move(spare_.back());
      spare_.pop_back();
    } else {
      piece.reserve(kPieceBytes + bytes.size());
    }
    piece.assign(bytes);
    pending_.push_back(std::move(piece));
  } else {
    pending_.back().append(bytes);
  }
  pending_bytes_ += bytes.size();
  // The thread is woken for whole pieces only (Hex asks for the last one):
  // a wake-up per write cost the writer more than the hashing saved.
  const bool piece_full = pending_.back().size() >= kPieceBytes;
  lock.unlock();
  if (piece_full) work_.notify_one();
}

void InstallerDigest::OnBodyRestart() {
  {
    std::lock_guard lock(mutex_);
    pending_.clear();
    pending_bytes_ = 0;
    reset_ = true;
    written_ = hashed_ = stalled_at_ = 0;
    failed_ = false;
    ++generation_;
  }
  work_.notify_one();
  room_.notify_all();
}

std::string InstallerDigest::Hex() {
  std::unique_lock lock(mutex_);
  ++flushing_;
  lock.unlock();
  work_.notify_one();
  lock.lock();
  room_.wait(lock, [&] { return pending_.empty() && !hashing_ && !reset_ && hashed_ >= written_; });
  --flushing_;
  if (failed_) return {};
  // The thread is idle until more bytes come: the hasher is ours meanwhile.
  return hasher_->Hex();
}

bool InstallerDigest::FileWorkDue() const {
  if (file_ < 0 || hashed_ >= written_) return false;
  if (flushing_ > 0) return true;
  return written_ - hashed_ >= kPieceBytes && written_ != stalled_at_;
}

void InstallerDigest::HashFromFile(std::unique_lock<std::mutex>& lock) {
  const uint64_t generation = generation_;
  const uint64_t from = hashed_;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(written_ - hashed_, kPieceBytes));
  const int file = file_;
  hashing_ = true;
  lock.unlock();
  if (read_back_.size() < kPieceBytes) read_back_.resize(kPieceBytes);
  // The file only grows between restarts: whatever it holds below the count
  // is final. What the stream still buffers comes on a later round.
  size_t got = 0;
  while (got < want) {
    const ssize_t n =
        ::pread(file, read_back_.data() + got, want - got, static_cast<off_t>(from + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  lock.lock();
  // A restart meanwhile: these bytes belong to the body before it.
  if (generation == generation_ && got > 0) {
    lock.unlock();
    hasher_->Update(std::string_view(read_back_.data(), got));
    lock.lock();
    if (generation == generation_) hashed_ += got;
  } else if (generation == generation_) {
    if (flushing_ > 0) {
      // The transfer ended and the bytes are not in the file: nothing can
      // vouch for them.
      failed_ = true;
      hashed_ = written_;
    } else {
      stalled_at_ = written_;
    }
  }
  hashing_ = false;
}

void InstallerDigest::Run() {
  SetThreadNameForDebugger("InstallerDigest");
  std::unique_lock lock(mutex_);
  for (;;) {
    // A piece still being filled waits for more bytes unless Hex wants it.
    work_.wait(lock, [&] {
      return stop_ || reset_ || FileWorkDue() ||
             (!pending_.empty() &&
              (pending_.size() > 1 || pending_.front().size() >= kPieceBytes || flushing_ > 0));
    });
    if (stop_) return;
    if (reset_) {
      hasher_->Reset();
      reset_ = false;
    }
    if (FileWorkDue()) {
      HashFromFile(lock);
      room_.notify_all();
      continue;
    }
    if (pending_.empty()) {
      room_.notify_all();
      continue;
    }
    std::string piece = std::move(pending_.front());
    pending_.pop_front();
    hashing_ = true;
    lock.unlock();
    hasher_->Update(piece);
    lock.lock();
    hashing_ = false;
    // A restart while the piece was hashed discards it with the rest.
    pending_bytes_ -= reset_ ? 0 : piece.size();
    if (spare_.size() < kMaxPendingBytes / kPieceBytes + 1) spare_.push_back(std::move(piece));
    room_.notify_all();
  }
}

}  // namespace update
