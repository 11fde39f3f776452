#include "ComponentLink.h"

#include <arpa/inet.h>
#include <gloox/parser.h>
#include <gloox/sha.h>
#include <gloox/taghandler.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <regex>
#include <thread>

namespace componentlink {
namespace {

bool SendAll(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

class Link : public gloox::TagHandler {
 public:
  Link(int fd, const Handler& handler, std::string readyFile)
      : fd_(fd), handler_(handler), readyFile_(std::move(readyFile)) {}

  void handleTag(gloox::Tag* tag) override {
    if (tag->name() == "handshake") {
      authenticated_ = true;
      if (!readyFile_.empty()) std::ofstream(readyFile_) << "ready\n";
      return;
    }
    // What one stanza brings about (an answer and a notice to every member)
    // leaves in one write: one segment for the server to read, not one per
    // stanza.
    std::string text;
    for (const auto& answer : handler_(*tag)) {
      if (answer->findAttribute("from").empty()) continue;
      text += answer->xml();
    }
    if (!text.empty() && !SendAll(fd_, text)) failed_ = true;
  }

  bool authenticated_ = false;
  bool failed_ = false;

 private:
  int fd_;
  const Handler& handler_;
  std::string readyFile_;
};

// One session: connect, handshake, serve until the stream ends. True when
// the server accepted the handshake.
bool ServeOnce(const Options& options, const Handler& handler, bool quiet) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Every member's requests and notices share this one link: with Nagle's
  // algorithm an answer written while the server has not yet acknowledged
  // the last write (it acknowledges late when it has nothing to send back)
  // waited up to 40 ms, and the join behind another member's notices did.
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(options.port));
  inet_pton(AF_INET, options.server.c_str(), &address.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    if (!quiet) std::perror("connect");
    close(fd);
    return false;
  }
  SendAll(fd,
          "<?xml version='1.0'?><stream:stream xmlns='jabber:component:accept' "
          "xmlns:stream='http://etherx.jabber.org/streams' to='" +
              options.name + "'>");

  // The stream header carries the id the handshake digest covers.
  std::string pending;
  std::smatch match;
  const std::regex header("<stream:stream[^>]*\\sid=['\"]([^'\"]+)['\"][^>]*>");
  char buffer[65536];
  while (!std::regex_search(pending, match, header)) {
    const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) {
      close(fd);
      return false;
    }
    pending.append(buffer, static_cast<size_t>(n));
  }
  gloox::SHA sha;
  sha.feed(match[1].str() + options.secret);
  SendAll(fd, "<handshake>" + sha.hex() + "</handshake>");
  std::string rest = match.suffix().str();

  Link link(fd, handler, options.ready_file);
  gloox::Parser parser(&link);
  if (!rest.empty() && parser.feed(rest) >= 0) {
    std::cerr << "bad XML from the server\n";
    close(fd);
    return link.authenticated_;
  }
  while (!link.failed_) {
    const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) break;
    std::string data(buffer, static_cast<size_t>(n));
    if (data.find("</stream:stream>") != std::string::npos) break;
    if (parser.feed(data) >= 0) {
      std::cerr << "bad XML from the server\n";
      break;
    }
  }
  close(fd);
  return link.authenticated_;
}

}  // namespace

int Serve(const Options& options, const Handler& handler) {
  if (!ServeOnce(options, handler, false)) return 1;
  for (;;) {
    std::cerr << "the server closed the component stream; connecting again\n";
    // Until the server is back and takes the handshake again.
    while (!ServeOnce(options, handler, true)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kRetryPauseMs));
    }
  }
}

}  // namespace componentlink
