// A client with a stream open over an in-process connection: the challenge
// answered and the server's features (non-SASL login) received.
#pragma once

#include <string>

#include "FakeServer.h"
#include "TestSupport.h"
#include "xmpp/IMClient.h"

namespace xmpptest {

struct OpenClient {
  // An empty user name or resource leaves the client's own. Unless
  // `logged_in` is false the stream counts as logged in (the login itself
  // is shown in LoginTest), so that stanzas addressed to it are handled.
  explicit OpenClient(const std::string& username = {}, const std::string& resource = {},
                      bool logged_in = true)
      : client("example.org") {
    client.setTls(gloox::TLSDisabled);
    client.setServerHost("127.0.0.1");
    client.setPort(5222);
    if (!resource.empty()) client.setResource(resource);
    if (!username.empty()) client.setJidUsername(username);
    connection = new RecordingConnection(&client);
    client.setConnectionImpl(connection);
    client.registerConnectionListener(&listener);
    EXPECT_TRUE(client.connect(false));
    Receive(TestChallenge());
    Receive(std::string(kStreamHeaderFromServer) +
            "<stream:features><auth xmlns='http://jabber.org/features/iq-auth'/>"
            "</stream:features>");
    EXPECT_TRUE(listener.WaitConnected());
    if (logged_in) client.markAuthed(true);
  }
  // Plays the receive thread.
  void Receive(const std::string& bytes) { client.handleReceivedData(connection, bytes); }
  void Settle() { EXPECT_TRUE(client.waitForParsingCompleted(10000)); }

  Listener listener;
  im::IMClient client;
  RecordingConnection* connection;  // owned by the client
};

}  // namespace xmpptest
