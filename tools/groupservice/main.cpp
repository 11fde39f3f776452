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
#include <iostream>
#include <string>

#include "ComponentLink.h"
#include "GroupService.h"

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
  componentlink::Options link;
  link.server = server;
  link.port = port;
  link.name = name;
  link.secret = secret;
  link.ready_file = readyFile;
  return componentlink::Serve(link, [&](const gloox::Tag& stanza) { return service.Handle(stanza); });
}
