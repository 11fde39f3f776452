// The road of the user's own messages out of a chat window, through the
// real IM library of this process (10001), Prosody and the file-service
// stand-in, to a second IM library in a client-driver process (10002): a
// picture message waits for its upload while a text overtakes it, both reach
// the peer in the styled form, the peer fetches the picture's bytes, and
// both lie in the encrypted history (read back with the sqlcipher command
// line).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ChatSendTestSupport.h"
#include "ChatSessionHost.h"
#include "ImSession.h"
#include "chat/ChatMarkup.h"
#include "chat/ChatSendPath.h"
#include "chat/ContactMgr.h"
#include "chat/RichEditEx.h"
#include "crypto/Encoding.h"
#include "gdi/Codec.h"
#include "im/ManagerBase.h"
#include "shell/Common.h"
#include "testsupport/ChallengeGate.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/FileService.h"
#include "testsupport/Process.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/TempDir.h"

namespace {

namespace fs = std::filesystem;

const std::string kAliceDigest(64, 'a');
const std::string kBobDigest(64, 'b');
constexpr char kDatabaseKey[] = "send road key";

std::string Unhex(const std::string& hex) {
  if (hex == "-") return {};
  const std::optional<std::string> bytes = crypto::HexDecode(hex);
  EXPECT_TRUE(bytes.has_value()) << hex;
  return bytes.value_or("");
}

// "ok message FROM TIME HEX HEX" → the markup.
std::string MarkupOf(const std::string& reply) {
  const size_t last = reply.rfind(' ');
  return last == std::string::npos ? std::string() : Unhex(reply.substr(last + 1));
}

TEST(SendRoad, PictureAndTextGoOutInTheirTurnAndLandInTheHistory) {
  testsupport::TempDir dir("qv-send-road");
  setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  testsupport::FileService::Options fileOptions;
  fileOptions.data_dir = dir.path() / "files";
  testsupport::FileService fileService(fileOptions);
  testsupport::ProsodyServer server(chattest::FileRoadOptions(fileService.port()));
  server.CreateAccount("10001", kAliceDigest);
  server.CreateAccount("10002", kBobDigest);
  testsupport::ChallengeGate gate(server.c2s_port());
  const std::string alice = "10001@" + server.domain();
  const std::string bob = "10002@" + server.domain();

  im::ManagerBase* root = chattest::StartLibrary(server);
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(chattest::LogIn(root, gate, alice, kAliceDigest), 0);

  testsupport::ClientDriver driver(testsupport::ClientDriver::Options{dir.path() / "bob", {}});
  ASSERT_EQ(driver.Command(chattest::DriverConnect(server, gate)), "ok") << driver.Transcript();
  ASSERT_EQ(driver.Command("login 10002 " + kBobDigest), "ok") << driver.Transcript();

  {
    chattest::SessionHost session(alice, kDatabaseKey);
    CContactMgr history(session);
    CFileMgr files(FileManagerAccess{[] { return im::ManagerBase::GetInstance()->GetFileManager(); },
                                     [] { im::ManagerBase::GetInstance()->Release(); }},
                   nullptr);
    files.Init(alice);
    ImChatMessageSender sender(history, alice, nullptr);
    chattest::RecordingHost window;
    ChatSendPath path(ChatTargetContact, bob, window, &files, sender);
    ASSERT_TRUE(path.Start());

    // A picture the user chose, stored by the file manager under a new key.
    gdi::Bitmap bitmap(12, 8);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 12; ++x) bitmap.SetPixel(x, y, 0xFF000000u | uint32_t(x * 20) << 8 | uint32_t(y * 30));
    }
    std::vector<uint8_t> png;
    ASSERT_EQ(gdi::EncodeImage(bitmap, gdi::ImageFormat::Png, 90, png), gdi::CodecError::None);
    const fs::path source = dir.path() / "cat.png";
    std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    const std::string stored = files.PreparePicture(source.string());
    ASSERT_FALSE(stored.empty());
    const std::string key = GetPathTitle(stored);

    ChatSendContent picture;
    picture.markup = "看[i:" + key + ":png]";
    picture.pictures[key] = stored;
    ChatSendContent text;
    text.markup = "你好 & <再见>";
    window.now = 1700000200;
    ASSERT_EQ(path.OnSend(picture, 100000), ChatSendPath::SendResult::Posted);
    window.now = 1700000201;
    ASSERT_EQ(path.OnSend(text, 101000), ChatSendPath::SendResult::Posted);

    // Both arrive; which comes first depends only on when the upload ends,
    // and the picture never comes before its file is on the service.
    std::vector<std::string> arrived;
    for (int i = 0; i < 2; ++i) {
      const std::string reply = driver.Command("expect-event message " + alice);
      ASSERT_EQ(reply.rfind("ok message " + alice + " ", 0), 0u) << reply << driver.Transcript();
      arrived.push_back(MarkupOf(reply));
    }
    const std::string css = window.CurrentStyleCss();
    std::sort(arrived.begin(), arrived.end());
    EXPECT_EQ(arrived, (std::vector<std::string>{window.WrapStyledText(css, text.markup),
                                                 window.WrapStyledText(css, picture.markup)}));

    ASSERT_EQ(driver.Command("file-download 1 " + key), "ok") << driver.Transcript();
    const std::string received = driver.Command("expect-event file-received " + key);
    ASSERT_EQ(received.rfind("ok file-received " + key + " ", 0), 0u) << received << driver.Transcript();
    std::ifstream in(stored, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Unhex(received.substr(received.rfind(' ') + 1)), bytes);

    const std::list<ContactHistoryItem> page = history.LoadContactHistory(bob, 0, 1700000300, 0);
    ASSERT_EQ(page.size(), 2u);
    for (const ContactHistoryItem& item : page) EXPECT_EQ(item.sender, alice);
    EXPECT_TRUE(window.notices.empty());
    files.UnInit();
  }

  const std::string file = CommonUI::CCommon::GetUserDataDir(alice) + "/message.db";
  auto rows = testsupport::RunProgram(
      {"sqlcipher", file}, std::string("PRAGMA key = '") + kDatabaseKey +
                               "';\nPRAGMA cipher_page_size = 4096;\n"
                               "SELECT FDateTime || ' ' || FContact FROM TbContactHistory ORDER BY FDateTime;\n");
  EXPECT_EQ(rows.output, "1700000200 " + bob + "\n1700000201 " + bob + "\n") << rows.output;

  EXPECT_EQ(driver.Command("quit"), "ok");
  driver.Finish();
  root->Release();
  im::ManagerBase::DeleteInstance();
}

}  // namespace
