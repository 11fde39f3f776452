// The road of a chat message into the encrypted history: this process is
// 10001 with the IM library's real contact manager, 10002 a second IM
// library in a client-driver process, both through the gateway to Prosody.
// Received messages are stored as the chat host stores them, on the parse
// thread, and read back in order.
#include <gtest/gtest.h>

#include <filesystem>

#include "ChatSessionHost.h"
#include "ImSession.h"
#include "chat/ChatContainerWnd.h"
#include "chat/ChatMarkup.h"
#include "chat/ChatWnd.h"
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
#include "skin/SkinFile.h"
#include "ui/Message.h"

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

// Pumps the calling thread's queue until cond holds; false after a deadline
// that only bounds a hang.
bool PumpUntil(const std::function<bool()>& cond) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(chattest::kSessionWaitMs);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    ui::MSG m;
    while (ui::PeekMessage(&m)) {
      ui::TranslateMessage(&m);
      ui::DispatchMessage(&m);
    }
    ui::WaitMessageFor(std::chrono::milliseconds(5));
  }
  return true;
}

std::string PageText(CUIChatWnd* chat) {
  web::HtmlView* view = chat ? chat->View().View() : nullptr;
  return view ? view->Text() : std::string();
}

// Bob's messages reach Alice's chat host from the real IM library: the one
// for an open conversation is shown by the window's timers, the others wait
// until the conversation opens; all of them are in the encrypted history,
// which a new login shows again when the conversation is opened.
TEST(HistoryRoad, ReceivedMessagesReachTheChatWindowAndSurviveANewLogin) {
  testsupport::TempDir dir("qv-chat-road");
  setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  ASSERT_TRUE(LibUIDK::CUIMgr::SetUIPath(QV_SKIN_FILE)) << LibUIDK::CUIMgr::LastError();
  testsupport::ProsodyOptions options;
  options.require_encryption = true;
  options.extra_modules = {"quorvane_auth", "quorvane_contact", "private"};
  testsupport::ProsodyServer server(options);
  server.CreateAccount("10001", kAliceDigest);
  server.CreateAccount("10002", kBobDigest);
  server.CreateAccount("10003", kBobDigest);
  testsupport::ChallengeGate gate(server.c2s_port());
  const std::string alice = "10001@" + server.domain();
  const std::string bob = "10002@" + server.domain();
  const std::string carol = "10003@" + server.domain();

  CWnd main;
  ASSERT_TRUE(main.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, gdi::RGB(1, 2, 3)), "main",
                            ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{0, 0, 800, 700}, nullptr, 0));
  std::vector<std::string> shownText;
  {
    chattest::SessionHost session(alice, kDatabaseKey);
    CContactMgr cache(session);
    ChatContext context;
    context.contacts = &cache;
    context.selfAccount = [&] { return alice; };
    CUIChatContainerWnd host(context);
    ASSERT_TRUE(host.Create(main.m_hWnd, gdi::RECT{0, 0, 700, 600}));
    host.ShowWindow(ui::SW_SHOW);
    CUIChatWnd* bobChat = host.CreateChat(ChatTargetContact, bob, "Bob");
    ASSERT_NE(bobChat, nullptr);
    host.ShowChat(bob, true);

    im::ManagerBase* root = chattest::StartLibrary(server);
    ASSERT_NE(root, nullptr);
    im::ContactManager* contacts = root->GetContactManager();
    ASSERT_NE(contacts, nullptr);
    ASSERT_EQ(contacts->AddCallback(&host), 0);
    ASSERT_EQ(chattest::LogIn(root, gate, alice, kAliceDigest), 0);

    auto sender = [&](const char* who, const std::string& digest) {
      auto driver = std::make_unique<testsupport::ClientDriver>(
          testsupport::ClientDriver::Options{dir.path() / who, {}});
      EXPECT_EQ(driver->Command(chattest::DriverConnect(server, gate)), "ok") << driver->Transcript();
      EXPECT_EQ(driver->Command(std::string("login ") + (who == std::string("bob") ? "10002 " : "10003 ") +
                                digest),
                "ok")
          << driver->Transcript();
      return driver;
    };
    auto bobDriver = sender("bob", kBobDigest);
    auto carolDriver = sender("carol", kBobDigest);
    const std::vector<std::string> bobSays = {"你好，<b>Alice</b> & {Content}", "第二条 [e:微笑:]"};
    int64_t time = 1700000100;
    for (const std::string& markup : bobSays)
      ASSERT_EQ(bobDriver->Command("send-message " + alice + " " + std::to_string(time++) + " " +
                                   crypto::HexEncode("plain") + " " + crypto::HexEncode(markup)),
                "ok")
          << bobDriver->Transcript();
    ASSERT_EQ(carolDriver->Command("send-message " + alice + " " + std::to_string(time++) + " " +
                                   crypto::HexEncode("plain") + " " + crypto::HexEncode("卡罗尔在此")),
              "ok")
        << carolDriver->Transcript();

    // Bob's conversation is open: its timers show his messages in order.
    ASSERT_TRUE(PumpUntil([&] { return PageText(bobChat).find("第二条") != std::string::npos; }))
        << PageText(bobChat);
    const std::string text = PageText(bobChat);
    EXPECT_NE(text.find("你好，<b>Alice</b> & {Content}"), std::string::npos) << text;
    EXPECT_LT(text.find("你好"), text.find("第二条"));
    // Carol's waits until her conversation opens.
    ASSERT_TRUE(PumpUntil([&] { return host.PendingCount(carol) == 1; }));
    CUIChatWnd* carolChat = host.CreateChat(ChatTargetContact, carol, "Carol");
    ASSERT_TRUE(PumpUntil([&] { return PageText(carolChat).find("卡罗尔在此") != std::string::npos; }));

    EXPECT_EQ(bobDriver->Command("quit"), "ok");
    EXPECT_EQ(carolDriver->Command("quit"), "ok");
    contacts->RemoveCallback(&host);
    root->Release();
    root->Release();
    im::ManagerBase::DeleteInstance();
  }

  // The rows as the command line reads them with the account's key.
  const std::string file = CommonUI::CCommon::GetUserDataDir(alice) + "/message.db";
  auto rows = testsupport::RunProgram(
      {"sqlcipher", file}, std::string("PRAGMA key = '") + kDatabaseKey +
                               "';\nPRAGMA cipher_page_size = 4096;\n"
                               "SELECT FContact || '|' || FContent FROM TbContactHistory ORDER BY FDateTime;\n");
  EXPECT_EQ(rows.output, bob + "|你好，<b>Alice</b> & {Content}\n" + bob + "|第二条 [e:微笑:]\n" + carol +
                             "|卡罗尔在此\n")
      << rows.output;

  // A new login opens Bob's conversation: the recent history is shown.
  chattest::SessionHost session(alice, kDatabaseKey);
  CContactMgr cache(session);
  ChatContext context;
  context.contacts = &cache;
  context.now = [] { return int64_t{1700000200}; };
  CUIChatContainerWnd host(context);
  ASSERT_TRUE(host.Create(main.m_hWnd, gdi::RECT{0, 0, 700, 600}));
  CUIChatWnd* chat = host.CreateChat(ChatTargetContact, bob, "Bob");
  ASSERT_TRUE(PumpUntil([&] { return chat->LastHistoryTitles().size() == 2; }));
  const std::string again = PageText(chat);
  EXPECT_LT(again.find("你好，<b>Alice</b>"), again.find("第二条")) << again;
}

}  // namespace
