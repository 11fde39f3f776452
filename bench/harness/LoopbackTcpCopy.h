// The floors of the transfer benchmarks: the same bytes through one loopback
// TCP connection, read by a thread into a 1 MiB buffer.
//   LoopbackTcpCopySeconds          sent whole from memory
//   LoopbackTcpCopyIntoFileSeconds  sent whole from memory; the reader writes
//                                   each piece into a file (through a
//                                   ".partial" name renamed over the file at
//                                   the end, as a service stores an upload)
//   LoopbackTcpCopyFromFileSeconds  the sender reads a file in 1 MiB pieces
//                                   (as a service sends a stored file)
// A floor for a path that keeps files must keep them on the same kind of
// file system as that path: page allocation on a memory file system costs
// as much as the copy itself.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace bench {

namespace loopback_detail {

constexpr size_t kPieceBytes = 1024 * 1024;

inline bool SendAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = send(fd, data, length, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Seconds from the connect to the last byte read: `send` writes the bytes to
// the connection, `take` is given each piece the reader reads.
inline double CopySeconds(size_t total, const std::function<void(int fd)>& send_bytes,
                          const std::function<void(const char*, size_t)>& take) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  listen(listener, 1);
  const auto start = std::chrono::steady_clock::now();
  std::thread reader([&] {
    const int fd = accept(listener, nullptr, nullptr);
    std::vector<char> buffer(kPieceBytes);
    size_t got = 0;
    while (got < total) {
      const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      take(buffer.data(), static_cast<size_t>(n));
      got += static_cast<size_t>(n);
    }
    close(fd);
  });
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  send_bytes(fd);
  reader.join();
  const auto end = std::chrono::steady_clock::now();
  close(fd);
  close(listener);
  return std::chrono::duration<double>(end - start).count();
}

}  // namespace loopback_detail

inline double LoopbackTcpCopySeconds(const std::string& bytes) {
  return loopback_detail::CopySeconds(
      bytes.size(), [&](int fd) { loopback_detail::SendAll(fd, bytes.data(), bytes.size()); },
      [](const char*, size_t) {});
}

inline double LoopbackTcpCopyIntoFileSeconds(const std::string& bytes,
                                             const std::filesystem::path& file) {
  const std::filesystem::path partial = file.string() + ".partial";
  int out = -1;
  size_t written = 0;
  const double seconds = loopback_detail::CopySeconds(
      bytes.size(), [&](int fd) { loopback_detail::SendAll(fd, bytes.data(), bytes.size()); },
      [&](const char* data, size_t n) {
        if (out < 0) out = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0 || write(out, data, n) != static_cast<ssize_t>(n)) return;
        written += n;
        if (written == bytes.size()) {
          close(out);
          out = -1;
          std::rename(partial.c_str(), file.c_str());
        }
      });
  if (out >= 0) close(out);
  return seconds;
}

inline double LoopbackTcpCopyFromFileSeconds(const std::filesystem::path& file) {
  std::error_code ignored;
  const size_t total = static_cast<size_t>(std::filesystem::file_size(file, ignored));
  return loopback_detail::CopySeconds(
      total,
      [&](int fd) {
        const int in = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        std::vector<char> buffer(loopback_detail::kPieceBytes);
        for (;;) {
          const ssize_t n = read(in, buffer.data(), buffer.size());
          if (n <= 0 || !loopback_detail::SendAll(fd, buffer.data(), static_cast<size_t>(n))) break;
        }
        close(in);
      },
      [](const char*, size_t) {});
}

}  // namespace bench
