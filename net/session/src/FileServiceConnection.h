// One blocking TCP connection to the file service, as the avatar and file
// transfers use it: connect, answer the 26-byte challenge with the 20 raw
// HMAC bytes, then big-endian numbers and raw bytes. Every send and receive
// has a 15 s time-out. The byte counters of the owning session are updated
// as bytes move.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/base/SocketAddress.h"

namespace network::session {

class FileServiceConnection {
 public:
  static constexpr int kIoTimeoutMs = 15000;

  FileServiceConnection(std::atomic<int>* sent_bytes, std::atomic<int>* received_bytes);
  ~FileServiceConnection();  // closes the socket
  FileServiceConnection(const FileServiceConnection&) = delete;
  FileServiceConnection& operator=(const FileServiceConnection&) = delete;

  // False when the connection could not be made.
  bool Connect(const network::base::SocketAddress& service);
  // Receives the challenge and sends the answer; false on any failure.
  bool AnswerChallenge();

  bool SendAll(const void* data, size_t len);
  bool SendUint32(uint32_t value);  // big-endian
  bool SendText(const std::string& text) { return SendAll(text.data(), text.size()); }
  // Exactly `len` bytes; false when fewer arrive.
  bool ReceiveExact(void* data, size_t len);
  // Up to `len` bytes (at least one); the count, 0 when the peer closed, -1 on error.
  long ReceiveSome(void* data, size_t len);
  // A big-endian 32-bit number.
  bool ReceiveUint32(uint32_t* value);

 private:
  int fd_ = -1;
  std::atomic<int>* const sent_bytes_;
  std::atomic<int>* const received_bytes_;
};

// The text with &, <, >, " and ' written as XML entities.
std::string EscapeXmlText(const std::string& text);

// The piece sizes of a transfer of `length` bytes: the whole remainder when
// it is below 15 % of the length, else a tenth of the length (the remainder
// when that is 0).
size_t NextPieceSize(size_t length, size_t remaining);

}  // namespace network::session
