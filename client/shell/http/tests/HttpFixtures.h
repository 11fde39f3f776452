// Loopback HTTP peers for tests: a real lighttpd serving a folder, and a
// scripted server whose answer each test writes byte by byte.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/Certificates.h"
#include "testsupport/Process.h"
#include "testsupport/ServerStart.h"
#include "testsupport/TempDir.h"

namespace httptest {

// lighttpd on 127.0.0.1 serving `root`; started and ready when constructed.
class Lighttpd {
 public:
  // extra: lines added to the configuration (for example a rate limit).
  // tls: serve https with this certificate (made for "127.0.0.1").
  explicit Lighttpd(const std::filesystem::path& root, const std::string& extra = {},
                    const testsupport::TestCertificates* tls = nullptr);
  uint16_t port() const { return server_.port; }
  std::string Url(const std::string& path) const;

 private:
  testsupport::TempDir dir_{"quorvane-lighttpd"};
  bool tls_ = false;
  testsupport::StartedServer server_;
};

// Accepts connections on 127.0.0.1 and, for each, reads the request head and
// hands the socket to the script. The script may write, pause and close;
// the server closes the socket after it returns.
class ScriptedHttpServer {
 public:
  using Script = std::function<void(int fd, const std::string& request)>;
  explicit ScriptedHttpServer(Script script);
  ~ScriptedHttpServer();
  uint16_t port() const { return port_; }
  std::string Url(const std::string& path) const;
  // Ends pending scripts early: their writes fail from now on.
  void Shutdown();
  // Request heads received so far.
  std::vector<std::string> Requests();

 private:
  void Serve();
  Script script_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<int> clients_;
  std::vector<std::thread> workers_;
  std::vector<std::string> requests_;
};

// Writes all bytes; false when the peer is gone.
bool SendAll(int fd, const std::string& bytes);

// A file of `size` pseudo-random bytes.
void WriteRandomFile(const std::filesystem::path& path, size_t size, uint32_t seed = 1);
std::string ReadFile(const std::filesystem::path& path);

}  // namespace httptest
