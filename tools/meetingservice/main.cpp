// meetingservice: the operator's meeting service, an external component on
// the XMPP server's component port.
//
//   meetingservice --port N --name meeting.example.org --secret TEXT
//                  [--server 127.0.0.1] [--protocol-host HOST]
//                  [--controller USER@DOMAIN] [--max-members N]
//                  [--hall IP:PORT] [--chat-hall IP:PORT] [--video-hall IP:PORT]
//                  [--whiteboard-hall IP:PORT] [--hall-session N]
//                  [--video-hall-session N] [--data-hall-session N]
//                  [--hall-control PORT] [--ready-file PATH]
//
// With --hall-control, every join first admits the member on the hall
// stand-in through its control socket on 127.0.0.1:PORT, with the meeting's
// pass, as the operator's halls learn it from the meeting service.
//
// It connects, authenticates with the component handshake and serves until
// the server closes the stream or it is terminated. The controller account
// may push stanzas through the service and make requests fail (tests).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "ComponentLink.h"
#include "MeetingService.h"

namespace {

// Sends one command line to the hall's control socket and waits for its
// answer line; false when the hall cannot be reached or refuses.
bool TellHall(uint16_t port, const std::string& line) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  std::string answer;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    const std::string command = line + "\n";
    if (::send(fd, command.data(), command.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(command.size())) {
      char byte;
      while (::recv(fd, &byte, 1, 0) == 1 && byte != '\n') answer.push_back(byte);
    }
  }
  ::close(fd);
  return answer.rfind("ok", 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  componentlink::Options link;
  meetingservice::Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--port") {
      link.port = std::stoi(value);
    } else if (key == "--name") {
      link.name = value;
    } else if (key == "--secret") {
      link.secret = value;
    } else if (key == "--server") {
      link.server = value;
    } else if (key == "--ready-file") {
      link.ready_file = value;
    } else if (key == "--protocol-host") {
      options.protocol_host = value;
    } else if (key == "--controller") {
      options.controller = value;
    } else if (key == "--hall") {
      options.hall = value;
    } else if (key == "--chat-hall") {
      options.chat_hall = value;
    } else if (key == "--video-hall") {
      options.video_hall = value;
    } else if (key == "--whiteboard-hall") {
      options.whiteboard_hall = value;
    } else if (key == "--data-hall-session") {
      options.data_hall_session = std::stoi(value);
    } else if (key == "--hall-session") {
      options.hall_session = std::stoi(value);
    } else if (key == "--video-hall-session") {
      options.video_hall_session = std::stoi(value);
    } else if (key == "--hall-control") {
      const auto port = static_cast<uint16_t>(std::stoi(value));
      options.admit = [port](int session, int channel, const std::string& pass) {
        const std::string line = "admit " + std::to_string(session) + " " +
                                 std::to_string(channel) + (pass.empty() ? "" : " " + pass);
        if (!TellHall(port, line)) std::cerr << "hall did not admit channel " << channel << "\n";
      };
    } else if (key == "--max-members") {
      options.max_members = std::stoi(value);
    } else {
      std::cerr << "unknown option " << key << "\n";
      return 2;
    }
  }
  if (link.port == 0 || link.name.empty() || link.secret.empty()) {
    std::cerr << "usage: meetingservice --port N --name HOST --secret TEXT\n";
    return 2;
  }
  options.domain = link.name;
  meetingservice::MeetingService service(options);
  return componentlink::Serve(link,
                              [&](const gloox::Tag& stanza) { return service.Handle(stanza); });
}
