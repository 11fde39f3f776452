#include "TimeServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "testsupport/ServerStart.h"

namespace devserver {
namespace {

constexpr int kAsks = 300;  // 60 s in all: a bound on a hang
constexpr int kAnswerWaitMs = 200;
// Debian's libfaketime (package "faketime"). Loaded into chronyd itself
// rather than through the faketime command, so that the started process is
// the one that holds the port.
constexpr char kFakeTimeLibrary[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// Whether an SNTP client request to 127.0.0.1:port gets a server answer.
bool Answers(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  unsigned char request[48] = {0x1B};  // version 3, client mode
  request[47] = 1;                     // a non-zero transmit time
  sendto(fd, request, sizeof(request), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  pollfd wait{fd, POLLIN, 0};
  unsigned char answer[64];
  const bool answered = poll(&wait, 1, kAnswerWaitMs) == 1 &&
                        recv(fd, answer, sizeof(answer), 0) == 48 && (answer[0] & 7) == 4;
  close(fd);
  return answered;
}

}  // namespace

TimeServer::TimeServer(int64_t ahead_seconds) : ahead_seconds_(ahead_seconds) {
  testsupport::ProcessGuard::Options options;
  options.working_dir = dir_.path();
  options.stdout_file = dir_.path() / "chronyd.log";
  options.stderr_file = dir_.path() / "chronyd.err";
  const auto config = dir_.path() / "chrony.conf";
  if (ahead_seconds_ != 0) {
    if (!std::filesystem::exists(kFakeTimeLibrary)) {
      throw std::runtime_error(std::string("a clock ahead needs ") + kFakeTimeLibrary +
                               " (Debian package faketime)");
    }
    options.extra_env = {
        {"LD_PRELOAD", kFakeTimeLibrary},
        {"FAKETIME", (ahead_seconds_ > 0 ? "+" : "") + std::to_string(ahead_seconds_)}};
  }
  testsupport::StartedServer started = testsupport::StartServer(
      {.name = "chronyd",
       .kind = testsupport::PortKind::kUdp,
       .describe = [this] { return Log(); }},
      [&](uint16_t port) {
        // Its own clock as the reference (stratum 8), answering loopback
        // only, no command socket, every file in its own folder.
        std::ofstream(config) << "port " << port << "\n"
                              << "bindaddress 127.0.0.1\n"
                              << "allow 127.0.0.1\n"
                              << "local stratum 8\n"
                              << "cmdport 0\n"
                              << "pidfile " << (dir_.path() / "chronyd.pid").string() << "\n";
        // -x: never touch the machine's clock; as root it keeps root (the
        // folder is root's), as anyone else it skips the root check.
        std::vector<std::string> argv = {"chronyd", "-x", "-d", "-f", config.string()};
        if (geteuid() == 0) {
          argv.insert(argv.end(), {"-u", "root"});
        } else {
          argv.push_back("-U");
        }
        return testsupport::ProcessGuard(argv, options);
      });
  port_ = started.port;
  process_ = std::make_unique<testsupport::ProcessGuard>(std::move(started.process));
  for (int ask = 0; ask < kAsks; ++ask) {
    if (Answers(port_)) return;
    if (!process_->running()) break;
  }
  throw std::runtime_error("chronyd does not answer; its log:\n" + Log());
}

TimeServer::~TimeServer() = default;

std::string TimeServer::Log() const {
  std::ifstream log(dir_.path() / "chronyd.log"), err(dir_.path() / "chronyd.err");
  return std::string(std::istreambuf_iterator<char>(log), {}) +
         std::string(std::istreambuf_iterator<char>(err), {});
}

}  // namespace devserver
