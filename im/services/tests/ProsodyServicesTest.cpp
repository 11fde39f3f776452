// The services against a real Prosody with the operator's service module,
// the file service stand-in, and the file and system services as external
// components that push their notices.
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/wait.h>

#include <regex>
#include <sstream>

#include "im/ManagerBase.h"
#include "im/ResultCodes.h"
#include "im/Services.h"
#include "imcore/Protocol.h"
#include "managers/Settings.h"
#include "os/CodePage.h"
#include "os/Guid.h"
#include "testsupport/ChallengeGate.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/FileService.h"
#include "testsupport/Monitor.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/RawXmpp.h"
#include "testsupport/TempDir.h"

namespace {

// Runs the client library against a live server and checks files, notices, settings and properties
// from end to end. The fixture starts the file service, the server and a gate in front of it, then
// logs one user in through the gate. A test plays the operator's services by connecting as an
// external component and pushing headlines, which come back as callbacks that a recorder turns
// into lines to wait for. Managers taken from the root are given back with one Release each, and
// handlers local to a test are removed before it ends.
const std::string kDigest(64, 'a');
constexpr const char* kUser = "10001";

// A service of the operator's as an external component of the server.
class ServiceComponent {
 public:
  // Opens a component stream and proves knowledge of the secret. It returns only after the server
  // has accepted the handshake, so Headline can be used at once.
  ServiceComponent(uint16_t port, const std::string& domain, const std::string& secret)
      : connection_(port), domain_(domain) {
    connection_.Send("<?xml version='1.0'?><stream:stream xmlns='jabber:component:accept' "
                     "xmlns:stream='http://etherx.jabber.org/streams' to='" + domain + "'>");
    // Read in two steps because an XML declaration in front of the stream tag also ends in ">".
    // The first step gets past it, the second takes in the tag's attributes, the id among them.
    std::string header = connection_.ReadUntil("<stream:stream");
    header += connection_.ReadUntil(">");
    std::smatch id;
    if (!std::regex_search(header, id, std::regex("id=['\"]([^'\"]+)['\"]"))) {
      throw std::runtime_error("no stream id from the server: " + header);
    }
    // The component protocol asks for the SHA-1 of the stream id followed by the secret, in that
    // order and in lower-case hex. A byte 0xa7 is written as "a7": 0xa7 >> 4 is 10 and 0xa7 & 15
    // is 7.
    const std::string text = id[1].str() + secret;
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    std::ostringstream hex;
    for (unsigned char byte : digest) hex << "0123456789abcdef"[byte >> 4] << "0123456789abcdef"[byte & 15];
    connection_.Send("<handshake>" + hex.str() + "</handshake>");
    // The tag is matched without its end, so both an empty element and one with a separate closing
    // tag count as acceptance.
    connection_.ReadUntil("<handshake");
  }
  // The inner text goes into the stanza as it is, so it must be well-formed XML already. The
  // sender is the component's bare domain, the form the file manager expects of its service.
  void Headline(const std::string& to, const std::string& inner) {
    connection_.Send("<message type='headline' from='" + domain_ + "' to='" + to + "'>" + inner +
                     "</message>");
  }

 private:
  testsupport::RawConnection connection_;
  std::string domain_;
};

// Turns each callback into one line of text, so that a test can wait for an event and compare its
// values in a single string.
class Events : public im::FileManagerHandler, public im::SystemMessageCallback {
 public:
  void OnFileSendProgress(const std::string& id, uint32_t total, uint32_t sent) override {
    // Progress in between is ignored; a line appears when the whole size has been sent.
    if (sent == total) Add("sent " + id);
  }
  void OnFileRecvProgress(const std::string& id, uint32_t total, uint32_t received,
                          const char* bytes) override {
    // The content is copied with its length, so zero bytes do not cut it short.
    if (received == total) Add("received " + id + " " + std::string(bytes, total));
  }
  void OnFileSendFailed(const std::string& id) override { Add("send failed " + id); }
  void OnFileRecvFailed(const std::string& id) override { Add("receive failed " + id); }
  void OnFileReady(const std::string& id) override { Add("ready " + id); }
  void OnSystemMessage(const std::u16string& text, const std::u16string& link) override {
    Add("message " + os::Utf16ToUtf8(text) + " " + os::Utf16ToUtf8(link));
  }
  void OnPaidServiceNotice(int role, int expiry, int maxMeetingUser) override {
    Add("paid " + std::to_string(role) + " " + std::to_string(expiry) + " " +
        std::to_string(maxMeetingUser));
  }
  void OnPaidServiceExpiring(int expiry) override { Add("expiring " + std::to_string(expiry)); }

  // Looks for the exact line anywhere in the list, so an event that came before the call counts as
  // well. The order of events has to be checked through Lines.
  bool WaitFor(const std::string& line) {
    return monitor_.WaitFor([&] {
      for (const auto& l : lines_) {
        if (l == line) return true;
      }
      return false;
    });
  }
  std::vector<std::string> Lines() {
    return monitor_.Read([&] { return lines_; });
  }

 private:
  void Add(std::string line) {
    // Reading, waiting and adding all go through the monitor, because callbacks and the test may
    // be on different threads.
    monitor_.Update([&] { lines_.push_back(std::move(line)); });
  }
  testsupport::Monitor monitor_;
  std::vector<std::string> lines_;
};

class ProsodyServices : public ::testing::Test {
 protected:
  // The order follows from what each part needs: the file service's port goes into the server's
  // configuration, the gate needs the server's port, and the domain and client settings are in
  // place before the root is obtained. A failed assertion ends the setup early, which TearDown has
  // to cope with.
  void SetUp() override {
    testsupport::FileService::Options fileOptions;
    fileOptions.data_dir = dir.path();
    files = std::make_unique<testsupport::FileService>(fileOptions);
    testsupport::ProsodyOptions options;
    options.component_domain = "system.localhost";
    options.extra_component_domains = {"file.localhost"};
    options.extra_modules = {"quorvane_auth", "quorvane_register", "quorvane_account",
                             "quorvane_services"};
    // Tells the server where the file service listens and what it knows about the user. The values
    // for 10001 are the ones the account test reads back.
    options.extra_config = {
        "quorvane_file_service_ip = \"127.0.0.1\"",
        "quorvane_file_service_port = " + std::to_string(files->port()),
        "quorvane_user_info = { [\"10001\"] = { role = \"vip2\", vip_expire = 1800000000, "
        "max_meeting_user = 50, max_free_meeting_user = 5 } }",
    };
    server = std::make_unique<testsupport::ProsodyServer>(options);
    server->CreateAccount(kUser, kDigest);
    gate = std::make_unique<testsupport::ChallengeGate>(server->c2s_port());
    im::protocol::SetImDomain(server->domain());
    im::ClientSettings settings;
    settings.caCerts = {server->ca_cert_path().string()};
    settings.connectionKey = testsupport::ChallengeGate::DefaultKey();
    im::SetClientSettings(settings);
    root = im::ManagerBase::GetInstance();
    ASSERT_EQ(root->Run(), 0);
    account = root->GetAccountManager();
    // The client connects to the gate's port and not to the server's own.
    ASSERT_EQ(root->Connect("127.0.0.1", gate->port(), 20000), 0);
    im::LoginInfo login;
    login.FillByUID(im::UID(std::string(kUser) + "@" + server->domain()), kDigest,
                    im::OnlineStatusAvailable, u"", "windows");
    ASSERT_EQ(account->Login(login, 20000), 0);
  }
  void TearDown() override {
    // The account manager stays null if setup stopped before fetching it; only a fetched one is
    // given back.
    if (account) root->Release();
    // The client goes first, while the gate and the server it talks to are still there; the gate,
    // the server and the file service follow in the reverse order of their start.
    im::ManagerBase::DeleteInstance();
    gate.reset();
    server.reset();
    files.reset();
  }
  // The resource is the last argument of the login in SetUp; headlines sent here reach that very
  // session.
  std::string FullJid() const { return std::string(kUser) + "@" + server->domain() + "/windows"; }

  testsupport::TempDir dir;
  std::unique_ptr<testsupport::FileService> files;
  std::unique_ptr<testsupport::ProsodyServer> server;
  std::unique_ptr<testsupport::ChallengeGate> gate;
  im::ManagerBase* root = nullptr;
  im::AccountManager* account = nullptr;
};

TEST_F(ProsodyServices, AFileGoesUpIsAnnouncedAndComesDown) {
  Events events;
  im::FileManager* manager = root->GetFileManager();
  ASSERT_NE(manager, nullptr);
  ASSERT_EQ(manager->AddHandler(&events), 0);
  std::string fileId = os::GuidToString(os::NewGuid());
  // Drops the leading character and keeps 36, the length of a GUID written without braces.
  fileId = fileId.substr(1, 36);
  const std::string data = "picture bytes \x01\x02\x03";
  ASSERT_EQ(manager->SendFile("10002", 1, 2, fileId, data.data(), static_cast<int>(data.size())), 0);
  // Announcing and downloading make sense only once the upload is complete, so the test waits for
  // it here.
  ASSERT_TRUE(events.WaitFor("sent " + fileId));

  // The notice comes from this component and not from the file service itself, so the test decides
  // when the receiver hears of the file.
  ServiceComponent fileService(server->component_port(), "file.localhost",
                               server->component_secret());
  fileService.Headline(FullJid(), "<file type='chatpic' id='1' fileid='" + fileId + "'/>");
  ASSERT_TRUE(events.WaitFor("ready " + fileId));
  ASSERT_EQ(manager->DownloadFile(1, fileId), 0);
  // The line includes the content, so this checks the bytes and not only that the download ended.
  EXPECT_TRUE(events.WaitFor("received " + fileId + " " + data));
  EXPECT_EQ(manager->RemoveHandler(&events), 0);
  root->Release();

  // The traffic statistics count the transfer's bytes beside the XMPP
  // stream's, and the totals add them up.
  im::ConnectionManager* connection = root->GetConnectionManager();
  ASSERT_NE(connection, nullptr);
  im::ConnectionStatistics statistics;
  EXPECT_EQ(connection->GetStatistics(statistics), 0);
  root->Release();
  using Word = im::ConnectionStatistics;
  const int32_t* w = statistics.words;
  // Lower bounds only: the 17 bytes of content must be counted in each direction, but the test
  // does not fix how much more a transfer takes.
  EXPECT_GE(w[Word::kFileSent], static_cast<int32_t>(data.size()));
  EXPECT_GE(w[Word::kFileReceived], static_cast<int32_t>(data.size()));
  EXPECT_GT(w[Word::kXmppSent], 0);
  // The meeting words are a pair, the first added to the sent total and the one after it to the
  // received total.
  EXPECT_EQ(w[Word::kTotalSent], w[Word::kXmppSent] + w[Word::kFileSent] + w[Word::kP2PVideoSent] +
                                      w[Word::kMeetingFirst]);
  EXPECT_EQ(w[Word::kTotalReceived], w[Word::kXmppReceived] + w[Word::kFileReceived] +
                                          w[Word::kP2PVideoReceived] + w[Word::kMeetingFirst + 1]);
}

// Two clients, each a library in its own driver process: the sender uploads,
// the file service announces the file to the receiver, who fetches it.
TEST_F(ProsodyServices, OneClientSendsAFileToAnotherThroughTheFileService) {
  // The fixture's own client stays logged in as 10001 and takes no part in this transfer.
  server->CreateAccount("10002", kDigest);
  server->CreateAccount("10003", kDigest);
  const std::string connect = "connect 127.0.0.1 " + std::to_string(gate->port()) + " " +
                              server->domain() + " " + server->ca_cert_path().string();
  testsupport::ClientDriver sender({dir.path() / "sender", {}});
  testsupport::ClientDriver receiver({dir.path() / "receiver", {}});
  ASSERT_EQ(sender.Command(connect), "ok") << sender.Transcript();
  ASSERT_EQ(receiver.Command(connect), "ok") << receiver.Transcript();
  ASSERT_EQ(sender.Command("login 10002 " + kDigest), "ok") << sender.Transcript();
  ASSERT_EQ(receiver.Command("login 10003 " + kDigest), "ok") << receiver.Transcript();

  // The receiver announces file sharing to another client; the server does not.
  EXPECT_EQ(sender.Command("file-share-feature 10003@" + server->domain() + "/driver"), "ok yes")
      << sender.Transcript();
  EXPECT_EQ(sender.Command("file-share-feature " + server->domain()), "ok no")
      << sender.Transcript();

  const std::string fileId = os::GuidToString(os::NewGuid()).substr(1, 36);
  // Every byte value, so nothing is lost to text handling on the way.
  std::string hex;
  // Two digits for each byte from 00 to ff, so 512 digits for 256 bytes.
  for (int byte = 0; byte < 256; ++byte) {
    hex += "0123456789abcdef"[byte >> 4];
    hex += "0123456789abcdef"[byte & 15];
  }
  ASSERT_EQ(sender.Command("file-send 10003 1 2 " + fileId + " " + hex), "ok")
      << sender.Transcript();
  ASSERT_EQ(sender.Command("expect-event file-sent " + fileId), "ok file-sent " + fileId)
      << sender.Transcript();
  // A word where a number belongs must be answered with an error. rfind with position 0 can only
  // match at the start, so 0 means the reply begins with "error".
  EXPECT_EQ(sender.Command("file-send 10003 x 2 " + fileId + " 00").rfind("error", 0), 0u);

  ServiceComponent fileService(server->component_port(), "file.localhost",
                               server->component_secret());
  // Addressed to the driver's resource, so that the notice goes to the receiver's session.
  fileService.Headline("10003@" + server->domain() + "/driver",
                       "<file type='chatpic' id='1' fileid='" + fileId + "'/>");
  ASSERT_EQ(receiver.Command("expect-event file-ready " + fileId), "ok file-ready " + fileId)
      << receiver.Transcript();
  ASSERT_EQ(receiver.Command("file-download 1 " + fileId), "ok") << receiver.Transcript();
  // The driver reports the content in hex, which makes it directly comparable with what the sender
  // was given.
  EXPECT_EQ(receiver.Command("expect-event file-received " + fileId),
            "ok file-received " + fileId + " " + hex)
      << receiver.Transcript();

  for (testsupport::ClientDriver* driver : {&sender, &receiver}) {
    EXPECT_EQ(driver->Command("quit"), "ok");
    // The exit status is checked in two parts, since a process ended by a signal has no exit code
    // to compare with 0.
    const int status = driver->Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << driver->Transcript();
  }
}

TEST_F(ProsodyServices, TheSystemServicePushesNoticesAndTheServerTellsTheRole) {
  im::AccountInfo info;
  EXPECT_EQ(account->GetAccountInfo(info, 20000), 0);
  // The server is configured with the role "vip2", which the client reports as the number 5; the
  // other three values arrive unchanged.
  EXPECT_EQ(info.role, 5);
  EXPECT_EQ(info.vipExpire, 1800000000);
  EXPECT_EQ(info.maxMeetingUser, 50);
  EXPECT_EQ(info.maxFreeMeetingUser, 5);

  Events events;
  im::SystemMessageManager* messages = root->GetSystemMessageManager();
  ASSERT_NE(messages, nullptr);
  ASSERT_EQ(messages->AddCallback(&events), 0);
  ServiceComponent system(server->component_port(), "system.localhost",
                          server->component_secret());
  // A remind without an expiry must cause no callback. It is sent first, so that a wrong event
  // from it would already be in the list when the later ones have arrived.
  system.Headline(FullJid(), "<notice type='vip'><remind/></notice>");
  system.Headline(FullJid(), "<notice type='normal'><text>今晚维护</text><url>https://example.org/m</url></notice>");
  ASSERT_TRUE(events.WaitFor("message 今晚维护 https://example.org/m"));
  system.Headline(FullJid(), "<notice type='vip'><remind><vip_expire>1900000000</vip_expire></remind></notice>");
  ASSERT_TRUE(events.WaitFor("expiring 1900000000"));
  // Notices arrive in order: the remind without expiry before them reached nobody.
  EXPECT_EQ(events.Lines(), (std::vector<std::string>{"message 今晚维护 https://example.org/m",
                                                      "expiring 1900000000"}));
  // The recorder is local and the message manager is not, so it is removed before the test
  // returns.
  EXPECT_EQ(messages->RemoveCallback(&events), 0);
  root->Release();
}

TEST_F(ProsodyServices, SettingsAndPropertiesRoundTrip) {
  im::SettingManager* settings = root->GetSettingManager();
  im::AppPropertyManager* properties = root->GetAppPropertyManager();
  ASSERT_NE(settings, nullptr);
  ASSERT_NE(properties, nullptr);
  bool push = true;
  // Nothing has been stored for the account yet, so the single read has no value to give.
  EXPECT_EQ(settings->GetPushMessage(push, 20000), im::kResultSettingAbsent);
  im::UserSettings all;
  // Turned off beforehand to show that reading everything writes the default of on for a setting
  // the server does not hold.
  all.uixSound = false;
  EXPECT_EQ(settings->GetAllSettings(all, 20000), 0);
  EXPECT_TRUE(all.pushMessage && all.msgSoundRemind && all.uixSound);

  // Two switches are stored as off and one as on, so the reads below can tell stored values from
  // the defaults seen above.
  EXPECT_EQ(settings->SetPushMessage(false, 20000), 0);
  EXPECT_EQ(settings->SetUixSound(false, 20000), 0);
  EXPECT_EQ(settings->SetMsgSoundRemind(true, 20000), 0);
  EXPECT_EQ(settings->GetPushMessage(push, 20000), 0);
  EXPECT_FALSE(push);
  EXPECT_EQ(settings->GetAllSettings(all, 20000), 0);
  EXPECT_FALSE(all.pushMessage);
  EXPECT_TRUE(all.msgSoundRemind);
  EXPECT_FALSE(all.uixSound);

  // Properties are only written here, so the test can check no more than that the server accepts
  // each of them.
  EXPECT_EQ(properties->SetToken("push-token", 20000), 0);
  EXPECT_EQ(properties->SetBadge(3, 20000), 0);
  EXPECT_EQ(properties->SetActivity(true, 20000), 0);
  EXPECT_EQ(properties->SetStatus(2, 20000), 0);
  EXPECT_EQ(properties->SetAppId("org.example.app", 20000), 0);
  EXPECT_EQ(properties->SetProduction(false, 20000), 0);
  // Two managers were fetched from the root, hence two releases; the account manager's own follows
  // in TearDown.
  root->Release();
  root->Release();
}

}  // namespace
