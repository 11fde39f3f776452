// Feeds what a server sends after the connection challenge into the client:
// stream header, features, stanzas, stream errors, in socket-sized pieces,
// through a connection without a socket. Every handler runs as in a real
// session, on the client's parse thread.
#include <cstddef>
#include <cstdint>
#include <string>

#include "xmpp/IMClient.h"
#include "xmpp/NullConnection.h"

namespace {

constexpr size_t kReadBytes = 2048;  // one socket read of the real connection
constexpr unsigned kSettleMs = 10000;

struct Harness {
  Harness() : client("example.org") {
    client.setTls(gloox::TLSDisabled);
    client.setServerHost("127.0.0.1");
    client.setPort(5222);
    connection = new xmpptesting::NullConnection(&client);
    client.setConnectionImpl(connection);  // the client owns it
  }
  im::IMClient client;
  xmpptesting::NullConnection* connection;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness* harness = new Harness();  // one client, as in the library
  im::IMClient& client = harness->client;
  // A login in progress, so the login answers are looked at too.
  client.setUsername("10001");
  client.setPassword(std::string(64, 'a'));
  client.setResource("fuzz");
  client.setLoginRequested(true);
  if (!client.connect(false)) return 0;
  client.handleReceivedData(harness->connection, std::string(26, 'c'));  // the challenge
  // Stanzas are handled only once logged in: every other input plays a
  // stream whose login has completed.
  if (size > 0 && (data[0] & 1) != 0) client.markAuthed(true);
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (size_t at = 0; at < input.size(); at += kReadBytes) {
    client.handleReceivedData(harness->connection, input.substr(at, kReadBytes));
  }
  client.waitForParsingCompleted(kSettleMs);
  client.disconnect(gloox::ConnUserDisconnected);
  client.waitForParsingCompleted(kSettleMs);
  return 0;
}
