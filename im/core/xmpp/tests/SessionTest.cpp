// Message sessions, MUC invitations and the service-discovery responder.
#include <gtest/gtest.h>

#include "OpenClient.h"
#include "xmpp/MessageSession.h"

namespace xmpptest {
namespace {

using Open = OpenClient;

// Records (from, session) of every message it gets.
struct Inbox : gloox::MessageHandler {
  // Appends without a lock, so tests call Settle() before they read got. The session pointer is
  // null for a message that reached a general handler without a session.
  void handleMessage(gloox::Tag* stanza, gloox::MessageSession* session) override {
    got.push_back({stanza->findAttribute("from"), session});
  }
  std::vector<std::pair<std::string, gloox::MessageSession*>> got;
};

// Five messages go in and 2 + 1 + 2 come out, so each lands in one inbox only. A session for a
// full address also takes other resources of the same user, but neither another type nor another
// user of the domain.
TEST(MessageSessions, ExactAddressThenHostThenGeneralHandlers) {
  Open open;
  Inbox general, to_bob, to_group;
  open.client.registerMessageHandler(&general);
  // The constructor makes the session known to the client; no separate registration follows. It is
  // given back through disposeMessageSession, not deleted here.
  auto* bob = new gloox::MessageSession(&open.client, gloox::JID("bob@example.org/windows"),
                                        gloox::MessageSession::kChat);
  bob->registerMessageHandler(&to_bob);
  auto* group = new gloox::MessageSession(&open.client, gloox::JID("group.example.org"));
  group->registerMessageHandler(&to_group);
  open.Receive(
      "<message type='chat' from='bob@example.org/windows'/>"      // exact
      "<message type='chat' from='bob@example.org/phone'/>"        // same user, other resource
      "<message type='groupchat' from='bob@example.org/x'/>"       // type not taken by the session
      "<message type='groupchat' from='42@group.example.org/7'/>"  // host session
      "<message type='chat' from='carol@example.org/windows'/>");  // other user of the domain
  open.Settle();
  ASSERT_EQ(to_bob.got.size(), 2u);
  EXPECT_EQ(to_bob.got[0].second, bob);
  EXPECT_EQ(to_group.got.size(), 1u);
  ASSERT_EQ(general.got.size(), 2u);
  // Arrival order is kept: the groupchat message was third in the stream and carol's fifth.
  EXPECT_EQ(general.got[0].first, "bob@example.org/x");
  EXPECT_EQ(general.got[1].first, "carol@example.org/windows");
  EXPECT_EQ(general.got[1].second, nullptr);
  // The inboxes are declared after open and so are destroyed before it. Unhooking them here leaves
  // the client no pointer to a dead handler.
  open.client.disposeMessageSession(bob);
  open.client.disposeMessageSession(group);
  open.client.removeMessageHandler(&general);
}

TEST(MessageSessions, NewSenderGetsASessionFromTheSessionHandler) {
  Open open;
  struct Opener : gloox::MessageSessionHandler {
    void handleMessageSession(gloox::MessageSession* session) override {
      // Registering inside the callback is early enough for the message that opened the session,
      // which is why the inbox ends up with two messages and not one.
      session->registerMessageHandler(&inbox);
      sessions.push_back(session);
    }
    Inbox inbox;
    std::vector<gloox::MessageSession*> sessions;
  } opener;
  open.client.registerMessageSessionHandler(&opener, gloox::MessageSession::kChat);
  open.Receive(
      "<message type='chat' from='dave@example.org/a'><thread>t1</thread></message>"
      "<message type='chat' from='dave@example.org/a'><thread>t1</thread></message>");
  open.Settle();
  // The first message creates the session and the second finds it, so the handler runs once.
  ASSERT_EQ(opener.sessions.size(), 1u);
  EXPECT_EQ(opener.inbox.got.size(), 2u);
  // The session takes over the thread of the incoming message and puts it into its own reply, as
  // the written stanza below shows.
  EXPECT_EQ(opener.sessions[0]->threadID(), "t1");
  opener.sessions[0]->send("hi");
  ASSERT_TRUE(open.connection->WaitWritten(
      "<message type='chat' to='dave@example.org/a'><body>hi</body><thread>t1</thread></message>"));
  open.client.disposeMessageSession(opener.sessions[0]);
}

// Checks that a session can be disposed from within its own handler call: the client must get
// through the return from that call and still parse the next stanza.
TEST(MessageSessions, HandlerMayDisposeItsOwnSessionWhileHandling) {
  Open open;
  struct Disposer : gloox::MessageHandler {
    void handleMessage(gloox::Tag*, gloox::MessageSession* session) override {
      client->disposeMessageSession(session);
      ++calls;
    }
    gloox::ClientBase* client;
    int calls = 0;
  } disposer;
  // Must be set before Receive, as the handler uses this pointer on the first message.
  disposer.client = &open.client;
  // The bare address matches the sender's resource 1. The test does not dispose this session
  // itself because the handler already has.
  auto* session = new gloox::MessageSession(&open.client, gloox::JID("eve@example.org"));
  session->registerMessageHandler(&disposer);
  // Both stanzas arrive in one piece, so the second is already waiting when the first one's
  // handler disposes the session.
  open.Receive("<message from='eve@example.org/1'/><message from='eve@example.org/1'/>");
  open.Settle();
  EXPECT_EQ(disposer.calls, 1);  // the second message finds no session any more
}

TEST(MucInvitation, ReachesTheInvitationHandler) {
  Open open;
  struct Invitations : gloox::MUCInvitationHandler {
    void handleMUCInvitation(const gloox::JID& room, const gloox::JID& from,
                             const std::string& reason, const std::string& body,
                             const std::string& password, bool cont) override {
      // Joining all six values lets one comparison check them together; an empty value would show
      // up as two adjacent bars.
      got = room.full() + "|" + from.full() + "|" + reason + "|" + body + "|" + password + "|" +
            (cont ? "1" : "0");
    }
    std::string got;
  } invitations;
  open.client.registerMUCInvitationHandler(&invitations);
  // With an invitation handler registered, the client must also advertise the matching feature to
  // those who query it.
  EXPECT_TRUE(open.client.disco()->features().count("http://jabber.org/protocol/muc#user"));
  // The room comes from the message's own sender, the inviter from the invite element, and the
  // continue element turns the last value into 1.
  open.Receive(
      "<message from='room@conf.example.org'><body>join us</body>"
      "<x xmlns='http://jabber.org/protocol/muc#user'><invite from='bob@example.org/w'>"
      "<reason>meeting</reason><continue/></invite><password>pw</password></x></message>");
  open.Settle();
  EXPECT_EQ(invitations.got, "room@conf.example.org|bob@example.org/w|meeting|join us|pw|1");
  open.client.removeMUCInvitationHandler();
}

TEST(Disco, AnswersInfoAndVersion) {
  Open open;
  open.client.disco()->addFeature("quorvane:client");
  open.Receive(
      "<iq type='get' id='d1' from='example.org'>"
      "<query xmlns='http://jabber.org/protocol/disco#info'/></iq>"
      "<iq type='get' id='v1' from='example.org'><query xmlns='jabber:iq:version'/></iq>");
  open.Settle();
  // v1 is the later of the two requests, so its answer is awaited before the whole output is read
  // once for both.
  ASSERT_TRUE(open.connection->WaitWritten("id='v1'"));
  ASSERT_TRUE(open.client.waitForSendingCompleted(10000));
  const std::string written = open.connection->Written();
  EXPECT_NE(written.find("<identity category='client' type='bot'"), std::string::npos);
  EXPECT_NE(written.find("<feature var='quorvane:client'/>"), std::string::npos);
  EXPECT_NE(written.find("<name>based on gloox</name><version>0.9.9.12</version>"),
            std::string::npos);
  // This is the XMPP error for a request nobody handles, so its absence shows that both queries
  // found a responder.
  EXPECT_EQ(written.find("service-unavailable"), std::string::npos);
}

}  // namespace
}  // namespace xmpptest
