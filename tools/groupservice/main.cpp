// groupservice: the operator's group service, an external component on the
// XMPP server's component port.
//
//   groupservice --port N --name group.example.org --secret TEXT
//                [--server 127.0.0.1] [--data FILE] [--max-groups N]
//                [--ready-file PATH]
//
// It connects, authenticates with the component handshake and serves until
// the server closes the stream or it is terminated. With --data the groups
// and the kept offline messages survive a restart.
#include <arpa/inet.h>
#include <gloox/parser.h>
#include <gloox/sha.h>
#include <gloox/tag.h>
#include <gloox/taghandler.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>

#include "GroupService.h"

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
  Link(int fd, groupservice::GroupService& service, std::string readyFile)
      : fd_(fd), service_(service), readyFile_(std::move(readyFile)) {}

  void handleTag(gloox::Tag* tag) override {
    if (tag->name() == "handshake") {
      authenticated_ = true;
      if (!readyFile_.empty()) std::ofstream(readyFile_) << "ready\n";
      return;
    }
    for (const auto& answer : service_.Handle(*tag)) {
      if (answer->findAttribute("from").empty()) continue;
      if (!SendAll(fd_, answer->xml())) failed_ = true;
    }
  }

  bool authenticated_ = false;
  bool failed_ = false;

 private:
  int fd_;
  groupservice::GroupService& service_;
  std::string readyFile_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string server = "127.0.0.1", name, secret, readyFile;
  int port = 0;
  groupservice::Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--port")
      port = std::stoi(value);
    else if (key == "--name")
      name = value;
    else if (key == "--secret")
      secret = value;
    else if (key == "--server")
      server = value;
    else if (key == "--data")
      options.data_file = value;
    else if (key == "--ready-file")
      readyFile = value;
    else if (key == "--max-groups")
      options.max_groups_per_owner = std::stoi(value);
    else {
      std::cerr << "unknown option " << key << "\n";
      return 2;
    }
  }
  if (port == 0 || name.empty() || secret.empty()) {
    std::cerr << "usage: groupservice --port N --name HOST --secret TEXT [--data FILE]\n";
    return 2;
  }
  options.host = name;
  groupservice::GroupService service(options);

  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, server.c_str(), &address.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    std::perror("connect");
    return 1;
  }
  SendAll(fd,
          "<?xml version='1.0'?><stream:stream xmlns='jabber:component:accept' "
          "xmlns:stream='http://etherx.jabber.org/streams' to='" +
              name + "'>");

  // The stream header carries the id the handshake digest covers.
  std::string pending;
  std::smatch match;
  const std::regex header("<stream:stream[^>]*\\sid=['\"]([^'\"]+)['\"][^>]*>");
  char buffer[65536];
  while (!std::regex_search(pending, match, header)) {
    const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) return 1;
    pending.append(buffer, static_cast<size_t>(n));
  }
  gloox::SHA sha;
  sha.feed(match[1].str() + secret);
  SendAll(fd, "<handshake>" + sha.hex() + "</handshake>");
  std::string rest = match.suffix().str();

  Link link(fd, service, readyFile);
  gloox::Parser parser(&link);
  if (!rest.empty() && parser.feed(rest) >= 0) {
    std::cerr << "bad XML from the server\n";
    return 1;
  }
  while (!link.failed_) {
    const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) break;
    std::string data(buffer, static_cast<size_t>(n));
    if (data.find("</stream:stream>") != std::string::npos) break;
    if (parser.feed(data) >= 0) {
      std::cerr << "bad XML from the server\n";
      return 1;
    }
  }
  close(fd);
  return link.authenticated_ ? 0 : 1;
}
