// The connection challenge at the start of every connection.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "xmpp/IMClient.h"

namespace xmpptest {
namespace {

const std::string kHeader =
    "<?xml version='1.0' ?><stream:stream to='example.org' xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams'  xml:lang='en' version='1.0'>";

// Returns the 26 letters a to z, the same on each call. The split test feeds them as 10 + 10 + 6
// bytes, so only its third read completes the challenge.
std::string Challenge() {
  std::string c;
  for (int i = 0; i < 26; ++i) c.push_back(static_cast<char>('a' + i));
  return c;
}

// Connects a client over an in-process connection, with the test itself playing the receive
// thread. The listener and the log are declared before the client, so they are destroyed after it
// and the pointers it holds to them stay valid for its whole life.
struct Harness {
  Harness() : client("example.org") {
    client.setTls(gloox::TLSDisabled);
    client.setServerHost("127.0.0.1");
    client.setPort(5222);
    connection = new RecordingConnection(&client);
    client.setConnectionImpl(connection);
    client.registerConnectionListener(&listener);
    client.logInstance().registerLogHandler(gloox::LogLevelDebug, gloox::LogAreaAll, &log);
    EXPECT_TRUE(client.connect(false));
  }
  void Receive(const std::string& bytes) { client.handleReceivedData(connection, bytes); }

  Listener listener;
  LogCollector log;
  im::IMClient client;
  RecordingConnection* connection;
};

TEST(ChallengeAnswer, IsBase64OfHmacSha1UnderTheKey) {
  // Reference value: openssl dgst -sha1 -hmac quorvane-dev-key-000 -binary | base64
  EXPECT_EQ(gloox::ChallengeAnswerBase64(gloox::kDefaultConnectionKey, Challenge()),
            "wsVk424gnt5hm/ybShpTwh3b/Nc=");
  // A SHA-1 digest is 20 bytes. In Base64 that makes 28 characters (7 groups of 4, the last one
  // padded), which is why other tests cut the answer off with substr(0, 28).
  EXPECT_EQ(gloox::ChallengeAnswerRaw(gloox::kDefaultConnectionKey, Challenge()).size(), 20u);
}

TEST(ChallengeAnswer, DefaultKeyIsASettingOfTheClient) {
  im::IMClient client("example.org");
  EXPECT_EQ(client.connectionKey(), "quorvane-dev-key-000");
  client.setConnectionKey("another-key-00000000");
  EXPECT_EQ(client.connectionKey(), "another-key-00000000");
}

TEST(Challenge, SplitOverThreeReadsIsAnsweredOnceAfterTheLast) {
  Harness h;
  const std::string challenge = Challenge();
  h.Receive(challenge.substr(0, 10));
  h.Receive(challenge.substr(10, 10));
  // Waits for the send queue to drain before looking: an answer given too early, after 20 of the
  // 26 bytes, could otherwise still be queued and the check would pass by luck.
  ASSERT_TRUE(h.client.waitForSendingCompleted(10000));
  EXPECT_EQ(h.connection->Written(), "");
  h.Receive(challenge.substr(20, 6));
  ASSERT_TRUE(h.connection->WaitWritten(kHeader));
  EXPECT_EQ(h.connection->Written(), "wsVk424gnt5hm/ybShpTwh3b/Nc=" + kHeader);
}

TEST(Challenge, BytesAfterTheChallengeAreDiscardedAndLogged) {
  Harness h;
  h.Receive(Challenge() + "<junk");
  ASSERT_TRUE(h.connection->WaitWritten(kHeader));
  EXPECT_EQ(h.connection->Written(), "wsVk424gnt5hm/ybShpTwh3b/Nc=" + kHeader);
  EXPECT_TRUE(h.log.Has(gloox::LogLevelError, "此时不应该受到数据！"));
  // The discarded bytes never reach the parser: the stream opens cleanly.
  h.Receive(std::string(kStreamHeaderFromServer) +
            "<stream:features><auth xmlns='http://jabber.org/features/iq-auth'/>"
            "</stream:features>");
  EXPECT_TRUE(h.listener.WaitConnected());
  EXPECT_TRUE(h.listener.Disconnects().empty());
}

TEST(Challenge, EveryConnectionExpectsANewChallenge) {
  Harness h;
  h.Receive(Challenge());
  ASSERT_TRUE(h.connection->WaitWritten(kHeader));
  h.client.disconnect(gloox::ConnUserDisconnected);
  ASSERT_TRUE(h.client.connect(false));
  std::string second = Challenge();
  // Changing one byte changes the whole HMAC, so the text awaited below cannot be matched by the
  // first connection's answer.
  second[0] = 'Z';
  h.Receive(second);
  const std::string expected = gloox::ChallengeAnswerBase64(gloox::kDefaultConnectionKey, second);
  ASSERT_TRUE(h.connection->WaitWritten(expected + kHeader));
}

TEST(Challenge, ConfiguredKeyIsUsed) {
  Harness h;
  h.client.setConnectionKey("0123456789abcdefghij");
  h.Receive(Challenge());
  ASSERT_TRUE(h.connection->WaitWritten(kHeader));
  EXPECT_EQ(h.connection->Written().substr(0, 28),
            gloox::ChallengeAnswerBase64("0123456789abcdefghij", Challenge()));
}

// A client with no key of its own answers with the process's key, the one
// the root object sets from the configuration, as it is when the challenge
// arrives.
TEST(Challenge, ProcessKeyIsUsedWhenTheClientHasNone) {
  Harness h;
  crypto::SetConnectionKey("process-key-00000000");
  h.Receive(Challenge());
  const bool written = h.connection->WaitWritten(kHeader);
  // The key is global to the process, so it is put back before the first ASSERT can leave the
  // test; otherwise a failure here would change the answers in the tests that follow.
  crypto::SetConnectionKey(std::string(crypto::kDefaultConnectionKey));
  ASSERT_TRUE(written);
  EXPECT_EQ(h.connection->Written().substr(0, 28),
            gloox::ChallengeAnswerBase64("process-key-00000000", Challenge()));
  // The getter still gives the default: the process's key is used for the answer but is not copied
  // into the client's own setting.
  EXPECT_EQ(h.client.connectionKey(), "quorvane-dev-key-000");
}

}  // namespace
}  // namespace xmpptest
