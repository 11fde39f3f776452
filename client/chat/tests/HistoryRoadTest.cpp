// The road of a chat message into the encrypted history: this process is
// 10001 with the IM library's real contact manager, 10002 a second IM
// library in a client-driver process, both through the gateway to Prosody.
// Received messages are stored as the chat host stores them, on the parse
// thread, and read back in order.
#include <gtest/gtest.h>

#include <filesystem>

#include "ChatSessionHost.h"
#include "ImSession.h"
#include "chat/ChatMarkup.h"
#include "chat/ContactMgr.h"
#include "crypto/Encoding.h"
#include "im/Contacts.h"
#include "im/ManagerBase.h"
#include "imcore/Protocol.h"
#include "managers/Settings.h"
#include "shell/Common.h"
#include "shell/TextConvert.h"
#include "testsupport/ChallengeGate.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/Monitor.h"
#include "testsupport/Process.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/TempDir.h"

namespace {

const std::string kAliceDigest(64, 'a');
const std::string kBobDigest(64, 'b');
constexpr char kDatabaseKey[] = "history road key";

// What the chat host does with a received message: write it to the history
// on the thread that delivers it.
class HistoryWriter : public im::ContactManagerCallback {
 public:
  explicit HistoryWriter(CContactMgr& cache) : cache_(cache) {}
  void OnRosterReceived(im::WideRoster*) override {}
  void OnSubscription(const im::UID&, int&, const std::u16string&) override {}
  void OnContactRemoved(const im::UID&) override {}
  void OnChatMessage(const im::UID& uid, const std::u16string& text, const std::u16string& markup,
                     int64_t time) override {
    const std::string content = WideToAnsi(markup.empty() ? text : markup);
    const bool saved = cache_.SaveContactMessage(uid.ToString(), uid.ToString(), content, time);
    monitor.Update([&] { saved ? ++stored : ++failed; });
  }
  void OnRosterPresence(im::WideRosterItem&, const std::string&, int, const std::u16string&) override {}
  void OnNonRosterPresence(im::UID, const std::string&, int, const std::u16string&) override {}

  testsupport::Monitor monitor;
  int stored = 0;  // guarded by monitor
  int failed = 0;  // guarded by monitor

 private:
  CContactMgr& cache_;
};

TEST(HistoryRoad, ReceivedAndSentMessagesLandInTheEncryptedHistoryInOrder) {
  testsupport::TempDir dir("qv-history-road");
  setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  testsupport::ProsodyOptions options;
  options.require_encryption = true;
  options.extra_modules = {"quorvane_auth", "quorvane_contact", "private"};
  testsupport::ProsodyServer server(options);
  server.CreateAccount("10001", kAliceDigest);
  server.CreateAccount("10002", kBobDigest);
  testsupport::ChallengeGate gate(server.c2s_port());
  const std::string alice = "10001@" + server.domain();
  const std::string bob = "10002@" + server.domain();

  chattest::SessionHost host(alice, kDatabaseKey);
  CContactMgr cache(host);
  HistoryWriter writer(cache);

  im::ManagerBase* root = chattest::StartLibrary(server);
  ASSERT_NE(root, nullptr);
  im::ContactManager* contacts = root->GetContactManager();
  ASSERT_NE(contacts, nullptr);
  ASSERT_EQ(contacts->AddCallback(&writer), 0);
  ASSERT_EQ(chattest::LogIn(root, gate, alice, kAliceDigest), 0);

  testsupport::ClientDriver driver(testsupport::ClientDriver::Options{dir.path() / "bob", {}});
  ASSERT_EQ(driver.Command(chattest::DriverConnect(server, gate)), "ok") << driver.Transcript();
  ASSERT_EQ(driver.Command("login 10002 " + kBobDigest), "ok") << driver.Transcript();

  // Three messages from Bob: an emoticon, a picture and plain Chinese text.
  const std::vector<std::string> markups = {
      "[e:微笑:]早上好",
      "看这个[i:0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9:png]",
      "a&amp;b &lt;c&gt; 你好",
  };
  int64_t time = 1700000100;
  for (const std::string& markup : markups) {
    ASSERT_EQ(driver.Command("send-message " + alice + " " + std::to_string(time++) + " " +
                             crypto::HexEncode("plain") + " " + crypto::HexEncode(markup)),
              "ok")
        << driver.Transcript();
  }
  ASSERT_TRUE(writer.monitor.WaitFor([&] { return writer.stored + writer.failed == 3; }));
  EXPECT_EQ(writer.monitor.Read([&] { return writer.failed; }), 0);

  // Alice answers; the send path stores her own message the same way.
  const std::u16string reply = u"[e:再见:]回头见";
  ASSERT_EQ(contacts->SendMessage(im::UID(bob), u"回头见", reply, time), 0);
  ASSERT_TRUE(cache.SaveContactMessage(bob, alice, WideToAnsi(reply), time));

  const std::list<ContactHistoryItem> page = cache.LoadContactHistory(bob, 0, time, 0);
  ASSERT_EQ(page.size(), 4u);
  std::vector<std::string> contents;
  for (const auto& item : page) contents.push_back(item.content);
  EXPECT_EQ(contents, (std::vector<std::string>{WideToAnsi(reply), markups[2], markups[1], markups[0]}));
  EXPECT_EQ(page.front().sender, alice);
  EXPECT_EQ(page.back().sender, bob);
  EXPECT_EQ(page.back().time, 1700000100);

  const ChatMarkup picture = ChatMarkup::Parse(std::next(page.begin(), 2)->content);
  ASSERT_EQ(picture.Parts().size(), 2u);
  EXPECT_EQ(picture.Parts()[1].tag.kind, MarkupKindImage);
  EXPECT_EQ(picture.Parts()[1].tag.detail, "png");

  // The file is encrypted with the account's key: the command line reads it
  // only with that key.
  const std::string file = CommonUI::CCommon::GetUserDataDir(alice) + "/message.db";
  auto ok = testsupport::RunProgram({"sqlcipher", file}, std::string("PRAGMA key = '") + kDatabaseKey +
                                                             "';\nPRAGMA cipher_page_size = 4096;\n"
                                                             "SELECT count(*) FROM TbContactHistory;\n");
  EXPECT_EQ(ok.output, "4\n") << ok.output;

  EXPECT_EQ(driver.Command("quit"), "ok");
  driver.Finish();
  contacts->RemoveCallback(&writer);
  root->Release();
  root->Release();
  im::ManagerBase::DeleteInstance();
}

}  // namespace
