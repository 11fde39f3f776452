/*
 * Gives HTTP tests two loopback servers, plus helpers for socket writes and file contents. One
 * runs a lighttpd process from a configuration written into a temporary folder. The other accepts
 * sockets on its own thread and starts a worker per connection, which reads a head, records it and
 * runs the script. Open sockets, workers and recorded heads are shared under one mutex, and
 * teardown ends the accepting thread before it joins the workers.
 */
#include "HttpFixtures.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "testsupport/ServerStart.h"

namespace httptest {

Lighttpd::Lighttpd(const std::filesystem::path& root, const std::string& extra,
                   const testsupport::TestCertificates* tls)
    : tls_(tls != nullptr) {
  const auto conf = dir_.path() / "lighttpd.conf";
  const auto error_log = dir_.path() / "error.log";
  server_ = testsupport::StartServer(
      {.name = "lighttpd", .describe = [&] { return ReadFile(error_log); }}, [&](uint16_t port) {
        std::ofstream out(conf);
        out << "server.document-root = \"" << root.string() << "\"\n"
            << "server.bind = \"127.0.0.1\"\n"
            << "server.port = " << port << "\n"
            << "server.errorlog = \"" << error_log.string() << "\"\n"
            << "server.max-keep-alive-requests = 0\n"
            << "server.stat-cache-engine = \"disable\"\n"  // tests rewrite files at once
            << "mimetype.assign = (\".xml\" => \"text/xml\", \"\" => \"application/octet-stream\")\n"
            << extra << "\n";
        if (tls != nullptr) {
          out << "server.modules += (\"mod_openssl\")\n"
              << "ssl.engine = \"enable\"\n"
              << "ssl.pemfile = \"" << tls->server_cert.string() << "\"\n"
              << "ssl.privkey = \"" << tls->server_key.string() << "\"\n";
        }
        // lighttpd reads the file as it starts, so the text must be out of the stream's buffer by
        // then; otherwise it would be flushed only when the lambda returns.
        out.close();
        return testsupport::ProcessGuard({"/usr/sbin/lighttpd", "-D", "-f", conf.string()});
      });
}

std::string Lighttpd::Url(const std::string& path) const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port()) + path;
}

ScriptedHttpServer::ScriptedHttpServer(Script script) : script_(std::move(script)) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so the kernel picks a free one and getsockname reads it back below.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listen_fd_, 16) != 0)
    throw std::runtime_error("scripted server cannot listen");
  socklen_t len = sizeof addr;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
  stop_ = true;
  Shutdown();
  shutdown(listen_fd_, SHUT_RDWR);
  thread_.join();
  close(listen_fd_);
  // The accepting thread has ended, so the list no longer grows. The mutex is not held here
  // because workers need it to finish.
  for (auto& worker : workers_) worker.join();
}

std::string ScriptedHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void ScriptedHttpServer::Shutdown() {
  std::lock_guard lock(mutex_);
  for (int fd : clients_) shutdown(fd, SHUT_RDWR);
}

std::vector<std::string> ScriptedHttpServer::Requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void ScriptedHttpServer::Serve() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    int fd = accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    clients_.push_back(fd);
    workers_.emplace_back([this, fd] {
      std::string head;
      char buffer[4096];
      // Searching the whole head finds the blank line even when it is split over two reads, such
      // as "\r\n\r" and then "\n". Body bytes from the same read stay in the head.
      while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<size_t>(n));
      }
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(head);
      }
      // Runs without the mutex, so a script that pauses holds up neither new connections nor
      // Shutdown.
      script_(fd, head);
      // Closing and removing under one lock keeps Shutdown from hitting a descriptor number that
      // has since been reused.
      std::lock_guard lock(mutex_);
      shutdown(fd, SHUT_RDWR);
      close(fd);
      std::erase(clients_, fd);
    });
  }
}

bool SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // A send may take only part: after 4 of 10 bytes, the next call starts at offset 4 with 6
    // left. MSG_NOSIGNAL makes a lost peer a false return instead of a SIGPIPE.
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void WriteRandomFile(const std::filesystem::path& path, size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (auto& b : bytes) b = static_cast<char>(random() & 0xff);
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
}

// A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace httptest
