// controlservice: a stand-in for the operator's control service.
//
//   controlservice --listen PORT [--ip TEXT] [--port N] [--variant NAME]
//                  [--delay-ms N] [--requests-file PATH]
//
// For every TCP connection it reads the client's request (up to the end of
// the "request" element), then answers and closes the connection:
//   normal   <response><controlserverip>IP</controlserverip>
//            <controlserverport>PORT</controlserverport></response>
//   missing  <response/> (neither node)
//   ip-only  the IP node without the port node
//   slow     the normal answer after --delay-ms milliseconds
//   cut      closes at once without an answer
//   huge     a normal answer padded to more than 1 MiB
//   trickle  the normal answer one byte every --delay-ms milliseconds
// With --requests-file every request received is appended to that file.
// It serves until it is terminated.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace {

struct Options {
  int listen_port = 0;
  std::string ip = "127.0.0.1";
  std::string port = "5222";
  std::string variant = "normal";
  int delay_ms = 0;
  std::string requests_file;
};

std::mutex g_file_mutex;

void SendAll(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

std::string Answer(const Options& options) {
  const std::string ip = "<controlserverip>" + options.ip + "</controlserverip>";
  const std::string port = "<controlserverport>" + options.port + "</controlserverport>";
  if (options.variant == "missing") return "<?xml version=\"1.0\"?>\n<response/>\n";
  if (options.variant == "ip-only")
    return "<?xml version=\"1.0\"?>\n<response>" + ip + "</response>\n";
  std::string body = ip + port;
  if (options.variant == "huge") body += "<pad>" + std::string(1100 * 1024, 'x') + "</pad>";
  return "<?xml version=\"1.0\"?>\n<response>" + body + "</response>\n";
}

void Serve(int fd, Options options) {
  std::string request;
  char buffer[512];
  while (request.find("/>") == std::string::npos &&
         request.find("</request>") == std::string::npos && request.size() < 65536) {
    const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<size_t>(n));
  }
  if (!options.requests_file.empty()) {
    std::lock_guard<std::mutex> lock(g_file_mutex);
    std::ofstream out(options.requests_file, std::ios::app | std::ios::binary);
    out << request << "\x1e";
  }
  if (options.variant != "cut") {
    if (options.variant == "slow") {
      std::this_thread::sleep_for(std::chrono::milliseconds(options.delay_ms));
    }
    const std::string answer = Answer(options);
    if (options.variant == "trickle") {
      for (const char c : answer) {
        SendAll(fd, std::string(1, c));
        std::this_thread::sleep_for(std::chrono::milliseconds(options.delay_ms));
      }
    } else {
      SendAll(fd, answer);
    }
  }
  shutdown(fd, SHUT_WR);
  // Drain until the client closes, so the answer is not reset away.
  while (recv(fd, buffer, sizeof(buffer), 0) > 0) {
  }
  close(fd);
}

bool ParseArguments(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--listen") {
      options.listen_port = std::atoi(value.c_str());
    } else if (key == "--ip") {
      options.ip = value;
    } else if (key == "--port") {
      options.port = value;
    } else if (key == "--variant") {
      options.variant = value;
    } else if (key == "--delay-ms") {
      options.delay_ms = std::atoi(value.c_str());
    } else if (key == "--requests-file") {
      options.requests_file = value;
    } else {
      return false;
    }
  }
  return options.listen_port > 0 && options.listen_port < 65536;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseArguments(argc, argv, options)) {
    std::cerr << "usage: controlservice --listen PORT [--ip TEXT] [--port N] [--variant "
                 "normal|missing|ip-only|slow|cut|huge|trickle] [--delay-ms N] "
                 "[--requests-file PATH]\n";
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(options.listen_port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listener, 16) != 0) {
    std::perror("controlservice: listen");
    return 1;
  }
  for (;;) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::thread(Serve, fd, options).detach();
  }
}
