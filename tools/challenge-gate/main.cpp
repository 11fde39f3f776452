// challenge-gate: the operator's connection-challenge gateway, for tests and
// the local server stack. Listens on 127.0.0.1, challenges every client and
// relays the connections that answer correctly to the target server.
//
//   challenge-gate --listen PORT --target HOST:PORT [--mode base64|raw]
//                  [--answer-timeout-ms N] [--max-unanswered N]
//                  [--max-unanswered-per-address N]
// The connection key is read from the environment variable
// QUORVANE_CONNECTION_KEY or from the file named by --key-file; without
// either, the development default is used.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Gateway.h"

namespace {

constexpr const char* kDevelopmentKey = "quorvane-dev-key-000";

[[noreturn]] void Usage(const char* message) {
  std::fprintf(stderr,
               "challenge-gate: %s\nusage: challenge-gate --listen PORT --target HOST:PORT "
               "[--mode base64|raw] [--key-file FILE] [--answer-timeout-ms N]\n"
               "       [--max-unanswered N] [--max-unanswered-per-address N]\n",
               message);
  std::exit(2);
}

uint16_t ParsePort(const std::string& text) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || v < 0 || v > 65535) Usage("bad port");
  return static_cast<uint16_t>(v);
}

size_t ParseCount(const std::string& text) {
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || v < 1) Usage("a limit must be a positive number");
  return static_cast<size_t>(v);
}

std::string ReadKeyFile(const std::string& path) {
  std::ifstream in(path);
  std::string key;
  if (!in || !std::getline(in, key)) Usage("cannot read the key file");
  return key;
}

}  // namespace

int main(int argc, char** argv) {
  gate::GateConfig config;
  uint16_t listen_port = 0;
  bool have_listen = false;
  if (const char* env = std::getenv("QUORVANE_CONNECTION_KEY")) config.key = env;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(("missing value for " + arg).c_str());
      return argv[++i];
    };
    if (arg == "--listen") {
      listen_port = ParsePort(value());
      have_listen = true;
    } else if (arg == "--target") {
      std::string t = value();
      auto colon = t.rfind(':');
      if (colon == std::string::npos) Usage("target must be HOST:PORT");
      config.target_host = t.substr(0, colon);
      config.target_port = ParsePort(t.substr(colon + 1));
    } else if (arg == "--mode") {
      std::string m = value();
      if (m == "base64") {
        config.mode = gate::AnswerMode::kBase64;
      } else if (m == "raw") {
        config.mode = gate::AnswerMode::kRaw;
      } else {
        Usage("mode must be base64 or raw");
      }
    } else if (arg == "--key-file") {
      config.key = ReadKeyFile(value());
    } else if (arg == "--answer-timeout-ms") {
      config.answer_timeout = std::chrono::milliseconds(std::atol(value().c_str()));
    } else if (arg == "--max-unanswered") {
      config.max_unanswered = ParseCount(value());
    } else if (arg == "--max-unanswered-per-address") {
      config.max_unanswered_per_address = ParseCount(value());
    } else {
      Usage(("unknown argument " + arg).c_str());
    }
  }
  if (!have_listen || config.target_port == 0) Usage("--listen and --target are required");
  if (config.key.empty()) config.key = kDevelopmentKey;

  std::signal(SIGPIPE, SIG_IGN);
  // Every relayed connection holds two descriptors: use all the process may have.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(listen_port);
  // The kernel's largest queue: bursts wait there instead of being refused.
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, SOMAXCONN) != 0) {
    std::perror("challenge-gate: listen");
    return 1;
  }
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::printf("challenge-gate listening on 127.0.0.1:%u -> %s:%u (%s)\n", ntohs(addr.sin_port),
              config.target_host.c_str(), config.target_port,
              config.mode == gate::AnswerMode::kRaw ? "raw" : "base64");
  std::fflush(stdout);
  gate::Gateway gateway(listener, config);
  return gateway.Run();
}
