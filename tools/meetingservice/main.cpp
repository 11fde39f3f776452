// meetingservice: the operator's meeting service, an external component on
// the XMPP server's component port.
//
//   meetingservice --port N --name meeting.example.org --secret TEXT
//                  [--server 127.0.0.1] [--protocol-host HOST]
//                  [--controller USER@DOMAIN] [--max-members N]
//                  [--hall IP:PORT] [--chat-hall IP:PORT] [--video-hall IP:PORT]
//                  [--whiteboard-hall IP:PORT] [--hall-session N]
//                  [--data-hall-session N]
//                  [--ready-file PATH]
//
// It connects, authenticates with the component handshake and serves until
// the server closes the stream or it is terminated. The controller account
// may push stanzas through the service and make requests fail (tests).
#include <iostream>
#include <string>

#include "ComponentLink.h"
#include "MeetingService.h"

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
