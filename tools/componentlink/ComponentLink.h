// The link of an operator's service stand-in to the XMPP server's component
// port (jabber:component:accept): connect, authenticate with the handshake
// digest, then hand every stanza to the service and send what it answers.
#pragma once

#include <gloox/tag.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace componentlink {

struct Options {
  std::string server = "127.0.0.1";
  int port = 0;
  std::string name;        // the component's domain
  std::string secret;      // the shared component secret
  std::string ready_file;  // written once the server accepted the handshake
};

using Out = std::vector<std::unique_ptr<gloox::Tag>>;
// One stanza from the server; the stanzas to send. Answers without a "from"
// attribute are dropped (the server would refuse them).
using Handler = std::function<Out(const gloox::Tag&)>;

// Serves until the process is ended. When the server closes an
// authenticated session (it stopped or restarted), the link connects again,
// as the operator's services do, every kRetryPauseMs until the server takes
// the handshake; the ready file is written again then. 1 when the first
// connection or handshake fails.
int Serve(const Options& options, const Handler& handler);

inline constexpr int kRetryPauseMs = 200;  // a restarting server is back within a second or two

}  // namespace componentlink
