// fileservice: a stand-in for the operator's file and avatar service.
//
//   fileservice --listen PORT --data-dir DIR [--fault NAME]
//               [--max-file-bytes N] [--requests-file PATH]
//
// A PORT of 0 lets the kernel choose one; either way "listening <port>" is
// printed on stdout once the listener holds it.
//
// Every connection starts with the connection challenge: 26 random bytes,
// answered by the 20 raw bytes of HMAC-SHA1 under the connection key
// (QUORVANE_CONNECTION_KEY in the environment, else the development key).
// Then the first big-endian 32-bit number says what follows:
//   1  file upload: BE text length, the "fileinfo" XML, BE file length, the
//      bytes; answered with 4 bytes (BE 0) once everything is stored;
//   2  file download: BE kind, the 36-byte file id; answered with the BE
//      length and the bytes (length 0 for an unknown id);
//   otherwise the length of an "avatar" XML request: "put" is followed by
//      the picture ("filelength" bytes) and answered with 4 bytes; "get" is
//      answered with the BE length and the picture (0 for an unknown id).
// Strict: a wrong answer to the challenge, a request text that is empty or
// longer than 64 KiB, a missing id, an upload of 0 bytes or above the size
// limit, and unknown operations end the connection without an answer.
//
// Stored files live under DIR/avatars and DIR/files, named by the hex text
// of their id, so no id can name a path outside those folders.
//
// Faults for tests (--fault):
//   cut-challenge    sends 20 of the 26 challenge bytes, then closes
//   short-answer     answers uploads with 2 bytes, then closes
//   zero-length      announces length 0 for every download
//   negative-length  announces 0xFFFFFFFF for every download
//   huge-length      announces 0x7FFFFFFF for every download, then closes
// With --requests-file every request text is appended to that file, each
// followed by a 0x1E byte.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "crypto/ConnectionChallenge.h"

namespace {

constexpr uint32_t kOperationUpload = 1;
constexpr uint32_t kOperationDownload = 2;
constexpr uint32_t kMaxRequestText = 64 * 1024;
constexpr uint32_t kMaxAvatarBytes = 8 * 1024 * 1024;
constexpr size_t kFileIdLength = 36;
constexpr size_t kChunk = 1024 * 1024;

struct Options {
  int listen_port = -1;
  std::filesystem::path data_dir;
  std::string fault;
  uint64_t max_file_bytes = 1024ull * 1024 * 1024;
  std::string requests_file;
  std::string key;
};

std::mutex g_requests_lock;

bool SendAll(int fd, const void* data, size_t len) {
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    const ssize_t n = send(fd, p, len, MSG_NOSIGNAL);
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

bool RecvAll(int fd, void* data, size_t len) {
  char* p = static_cast<char*>(data);
  while (len > 0) {
    const ssize_t n = recv(fd, p, len, 0);
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

bool SendU32(int fd, uint32_t value) {
  const uint32_t wire = htonl(value);
  return SendAll(fd, &wire, 4);
}

bool RecvU32(int fd, uint32_t* value) {
  uint32_t wire = 0;
  if (!RecvAll(fd, &wire, 4)) return false;
  *value = ntohl(wire);
  return true;
}

std::string Hex(const std::string& id) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : id) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    static const std::pair<const char*, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    bool matched = false;
    for (const auto& [name, c] : entities) {
      if (text.compare(i, std::strlen(name), name) == 0) {
        out += c;
        i += std::strlen(name) - 1;
        matched = true;
        break;
      }
    }
    if (!matched) out += '&';
  }
  return out;
}

// The text of the first <name>…</name>, unescaped; empty when absent.
std::string Element(const std::string& xml, const std::string& name) {
  const std::string open = "<" + name + ">";
  const std::string close = "</" + name + ">";
  const size_t start = xml.find(open);
  if (start == std::string::npos) return {};
  const size_t from = start + open.size();
  const size_t end = xml.find(close, from);
  if (end == std::string::npos) return {};
  return Unescape(xml.substr(from, end - from));
}

void Record(const Options& options, const std::string& text) {
  if (options.requests_file.empty()) return;
  std::lock_guard<std::mutex> lock(g_requests_lock);
  std::ofstream out(options.requests_file, std::ios::app | std::ios::binary);
  out << text << '\x1e';
}

// Receives `length` bytes into `path` (through a temporary name, so a cut
// upload leaves nothing behind).
bool ReceiveToFile(int fd, const std::filesystem::path& path, uint64_t length) {
  const std::filesystem::path partial = path.string() + ".partial";
  std::error_code ec;
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    std::vector<char> buffer(kChunk);
    while (length > 0 && out) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(length, kChunk));
      const ssize_t n = recv(fd, buffer.data(), want, 0);
      if (n <= 0 || !out.write(buffer.data(), n)) break;
      length -= static_cast<uint64_t>(n);
    }
  }
  if (length > 0) {
    std::filesystem::remove(partial, ec);
    return false;
  }
  std::filesystem::rename(partial, path, ec);
  return !ec;
}

// Sends the stored object with its BE length in front (0 when absent).
bool SendStored(int fd, const Options& options, const std::filesystem::path& path) {
  if (options.fault == "zero-length") return SendU32(fd, 0);
  if (options.fault == "negative-length") return SendU32(fd, 0xFFFFFFFFu);
  if (options.fault == "huge-length") return SendU32(fd, 0x7FFFFFFFu);
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) return SendU32(fd, 0);
  if (!SendU32(fd, static_cast<uint32_t>(size))) return false;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buffer(kChunk);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::streamsize n = in.gcount();
    if (n > 0 && !SendAll(fd, buffer.data(), static_cast<size_t>(n))) return false;
  }
  return true;
}

bool AnswerUpload(int fd, const Options& options) {
  if (options.fault == "short-answer") {
    const char two[2] = {0, 0};
    return SendAll(fd, two, 2) && false;
  }
  return SendU32(fd, 0);
}

void ServeFileUpload(int fd, const Options& options) {
  uint32_t text_length = 0;
  if (!RecvU32(fd, &text_length) || text_length == 0 || text_length > kMaxRequestText) return;
  std::string text(text_length, '\0');
  if (!RecvAll(fd, text.data(), text.size())) return;
  Record(options, text);
  const std::string id = Element(text, "fileid");
  uint32_t length = 0;
  if (id.empty() || !RecvU32(fd, &length) || length == 0 || length > options.max_file_bytes) {
    return;
  }
  if (!ReceiveToFile(fd, options.data_dir / "files" / Hex(id), length)) return;
  AnswerUpload(fd, options);
}

void ServeFileDownload(int fd, const Options& options) {
  uint32_t kind = 0;
  std::string id(kFileIdLength, '\0');
  if (!RecvU32(fd, &kind) || !RecvAll(fd, id.data(), id.size())) return;
  Record(options, "download " + std::to_string(kind) + " " + id);
  SendStored(fd, options, options.data_dir / "files" / Hex(id));
}

void ServeAvatar(int fd, const Options& options, uint32_t text_length) {
  if (text_length == 0 || text_length > kMaxRequestText) return;
  std::string text(text_length, '\0');
  if (!RecvAll(fd, text.data(), text.size())) return;
  Record(options, text);
  const std::string operation = Element(text, "operation");
  const std::string id = Element(text, "avatarid");
  if (id.empty()) return;
  const std::filesystem::path path = options.data_dir / "avatars" / Hex(id);
  if (operation == "put") {
    const unsigned long long length =
        std::strtoull(Element(text, "filelength").c_str(), nullptr, 10);
    if (length == 0 || length > kMaxAvatarBytes) return;
    if (!ReceiveToFile(fd, path, length)) return;
    AnswerUpload(fd, options);
  } else if (operation == "get") {
    SendStored(fd, options, path);
  }
}

void Serve(int fd, Options options) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  timeval timeout{15, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
  std::string challenge(crypto::kChallengeSize, '\0');
  std::random_device random;
  for (char& c : challenge) c = static_cast<char>(random() & 0xFF);
  if (options.fault == "cut-challenge") {
    SendAll(fd, challenge.data(), 20);
    close(fd);
    return;
  }
  std::string answer(crypto::kChallengeAnswerSize, '\0');
  if (SendAll(fd, challenge.data(), challenge.size()) &&
      RecvAll(fd, answer.data(), answer.size()) &&
      crypto::ChallengeAnswersEqual(answer, crypto::ChallengeAnswerRaw(options.key, challenge))) {
    uint32_t first = 0;
    if (RecvU32(fd, &first)) {
      if (first == kOperationUpload) {
        ServeFileUpload(fd, options);
      } else if (first == kOperationDownload) {
        ServeFileDownload(fd, options);
      } else {
        ServeAvatar(fd, options, first);
      }
    }
  }
  shutdown(fd, SHUT_WR);
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--listen") {
      char* end = nullptr;
      const long port = std::strtol(value.c_str(), &end, 10);
      if (!value.empty() && *end == '\0' && port >= 0 && port <= 65535)
        options.listen_port = static_cast<int>(port);
    } else if (name == "--data-dir") {
      options.data_dir = value;
    } else if (name == "--fault") {
      options.fault = value;
    } else if (name == "--max-file-bytes") {
      options.max_file_bytes = std::strtoull(value.c_str(), nullptr, 10);
    } else if (name == "--requests-file") {
      options.requests_file = value;
    } else {
      std::cerr << "fileservice: unknown option " << name << "\n";
      return 2;
    }
  }
  if (options.listen_port < 0 || options.data_dir.empty()) {
    std::cerr << "usage: fileservice --listen PORT --data-dir DIR [--fault NAME] "
                 "[--max-file-bytes N] [--requests-file PATH]\n";
    return 2;
  }
  const char* key = std::getenv("QUORVANE_CONNECTION_KEY");
  options.key = key != nullptr ? key : std::string(crypto::kDefaultConnectionKey);
  std::error_code ec;
  std::filesystem::create_directories(options.data_dir / "avatars", ec);
  std::filesystem::create_directories(options.data_dir / "files", ec);
  if (ec) {
    std::cerr << "fileservice: cannot make " << options.data_dir << ": " << ec.message() << "\n";
    return 1;
  }
  signal(SIGPIPE, SIG_IGN);

  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(options.listen_port));
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      listen(listener, 64) != 0) {
    std::perror("fileservice: listen");
    return 1;
  }
  socklen_t bound_size = sizeof(addr);
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &bound_size);
  std::cout << "listening " << ntohs(addr.sin_port) << std::endl;
  for (;;) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::thread(Serve, fd, options).detach();
  }
}
