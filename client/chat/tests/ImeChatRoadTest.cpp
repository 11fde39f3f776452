// A conversation as the user has it, on the headless window backend: Chinese
// composed through the input-method messages into the send box of a chat
// window, an emoticon picked in the picker
// that the emoticon button opens, and Enter sends both through the real IM library of this process
// (10001), Prosody, to a second IM library in a client-driver process (10002). The message lies in
// the encrypted history and is there again after the history is opened anew (read with the
// sqlcipher command line too).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>

#include "ChatSessionHost.h"
#include "ImSession.h"
#include "chat/ChatHistoryTools.h"
#include "chat/ChatInput.h"
#include "chat/ChatSendWorker.h"
#include "chat/ChatWnd.h"
#include "chat/ContactMgr.h"
#include "crypto/Encoding.h"
#include "emotion/EmotionDlg.h"
#include "gdi/Codec.h"
#include "media/EngineHost.h"
#include "richedit/RichEdit.h"
#include "shell/Common.h"
#include "skin/SkinFile.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/FileService.h"
#include "testsupport/Process.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/TempDir.h"
#include "ui/Display.h"
#include "ui/Ime.h"

namespace {

const std::string kAliceDigest(64, 'a');
const std::string kBobDigest(64, 'b');
constexpr char kDatabaseKey[] = "ime road key";

// Serves the queue as the program's loop does (pre-translation first, so
// the send box sees Enter) until done() holds; the deadline only bounds a
// hang.
bool PumpUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ui::MSG msg;
    while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) {
      if (ui::PreTranslateMessage(msg)) continue;
      ui::TranslateMessage(&msg);
      ui::DispatchMessage(&msg);
    }
    ui::WaitMessageFor(std::chrono::milliseconds(50));
  }
  return true;
}

std::string WithoutSpaces(std::string s) {
  std::erase(s, ' ');
  std::erase(s, '\'');
  return s;
}

TEST(ImeChatRoad, ChineseFromTheInputMethodAndAnEmoticonReachThePeerAndTheHistory) {
  testsupport::TempDir dir("qv-ime-road");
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

  ASSERT_TRUE(LibUIDK::CUIMgr::SetUIPath(QV_SKIN_FILE)) << LibUIDK::CUIMgr::LastError();
  {
    chattest::SessionHost session(alice, kDatabaseKey);
    CContactMgr history(session);
    ImChatMessageSender sender(history, alice, nullptr);
    CFileMgr files(
        FileManagerAccess{[] { return im::ManagerBase::GetInstance()->GetFileManager(); },
                          [] { im::ManagerBase::GetInstance()->Release(); }},
        nullptr);
    files.Init(alice);
    // The picture the user chooses in the file dialog.
    gdi::Bitmap bitmap(12, 8);
    bitmap.Fill(0xFF3080C0u);
    std::vector<uint8_t> png;
    ASSERT_EQ(gdi::EncodeImage(bitmap, gdi::ImageFormat::Png, 90, png), gdi::CodecError::None);
    const std::filesystem::path chosen = dir.path() / "cat.png";
    std::ofstream(chosen, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), png.size());
    auto engine = engine::CreateEngine(engine::ManualClock());
    CWnd main;
    ASSERT_TRUE(main.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, gdi::RGB(240, 240, 240)),
                              "main", ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{100, 100, 900, 800},
                              nullptr, 0));
    ChatTools tools;
    tools.Init(main.m_hWnd, alice);
    ASSERT_TRUE(tools.emotion);
    ChatFontStyle style;
    ChatInputServices services;
    services.sender = &sender;
    services.files = &files;
    services.choosePicture = [&](HWND, const std::string&) { return chosen.string(); };
    services.tools = &tools;
    services.engine = engine->GetWrapper();
    services.device = engine->GetInterface();
    services.style = &style;
    services.selfAccount = [&] { return alice; };
    services.sendMessageType = [] { return 0; };  // Enter sends
    services.now = [] { return static_cast<int64_t>(std::time(nullptr)); };
    ChatInput* input = nullptr;
    SetChatInputMaker([&](IChatWindow& window) -> std::unique_ptr<ChatInputPart> {
      auto made = std::make_unique<ChatInput>(window, services);
      input = made.get();
      return made;
    });
    ChatContext context;
    context.selfAccount = [&] { return alice; };
    context.contacts = &history;
    context.now = [] { return static_cast<int64_t>(std::time(nullptr)); };
    auto chat = std::make_unique<CUIChatWnd>(context);
    ASSERT_TRUE(chat->Create(main.m_hWnd));
    chat->SetKind(ChatTargetContact);
    chat->SetTarget(bob);
    ASSERT_NE(input, nullptr);
    const ui::HWND box = input->Box()->Input().GetSafeHwnd();
    richedit::TextDocument* doc = richedit::DocumentOf(box);
    // The conversation comes into view in the active main window: typing
    // goes to its input box, and stays there through the opening history
    // load.
    ui::SetForegroundWindow(main.m_hWnd);
    ui::MoveWindow(chat->m_hWnd, 0, 0, 800, 700);
    chat->ShowWindow(ui::SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return ui::GetFocus() == box; }));

    // Pinyin composed, then the chosen characters.
    ui::InjectImeComposition("ni hao", 6);
    ASSERT_TRUE(PumpUntil([&] { return WithoutSpaces(doc->Composition()) == "nihao"; }))
        << doc->Composition();
    EXPECT_EQ(doc->Text(), "");
    ui::InjectImeResult("你好");
    ASSERT_TRUE(PumpUntil([&] { return doc->Text() == "你好" && doc->Composition().empty(); }))
        << "[" << doc->Text() << "] [" << doc->Composition() << "]";

    // The emoticon button opens the picker; a click on its first cell.
    input->Box()->SendMessage(ui::WM_COMMAND, CUIChatSendBox::kEmotionButton, 0);
    const ui::HWND picker = tools.emotion->GetPicker()->Window();
    ASSERT_TRUE(ui::IsWindowVisible(picker));
    const gdi::POINT cell{CEmotionDlg::kMatrixOrigin.x + 6 + 12,
                          CEmotionDlg::kMatrixOrigin.y + 6 + 12};
    ui::SendMessage(picker, ui::WM_LBUTTONDOWN, ui::MK_LBUTTON, ui::MAKELPARAM(cell.x, cell.y));
    ui::SendMessage(picker, ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(cell.x, cell.y));
    ASSERT_TRUE(PumpUntil([&] { return !ui::IsWindowVisible(picker) && ui::GetFocus() == box; }));
    EXPECT_EQ(doc->ObjectCount(), 1);
    // And a picture from the picture button.
    input->Box()->SendMessage(ui::WM_COMMAND, CUIChatSendBox::kPictureButton, 0);
    ASSERT_EQ(doc->ObjectCount(), 2);

    // Enter sends.
    ui::InjectKey(ui::VK_RETURN, true);
    ui::InjectKey(ui::VK_RETURN, false);
    ASSERT_TRUE(PumpUntil([&] { return doc->Text().empty() && doc->ObjectCount() == 0; }))
        << doc->Text();
    const std::string reply = driver.Command("expect-event message " + alice);
    ASSERT_EQ(reply.rfind("ok message " + alice + " ", 0), 0u) << reply << driver.Transcript();
    const std::optional<std::string> markup = crypto::HexDecode(reply.substr(reply.rfind(' ') + 1));
    ASSERT_TRUE(markup.has_value()) << reply;
    std::string text, css;
    ParseStyledText(*markup, text, css);
    const std::size_t open = text.find("[i:");
    ASSERT_NE(open, std::string::npos) << text;
    const std::string key = text.substr(open + 3, text.find(':', open + 3) - open - 3);
    EXPECT_EQ(text, "你好[e:smile:][i:" + key + ":png]");
    // The peer fetches the picture's bytes.
    ASSERT_EQ(driver.Command("file-download 1 " + key), "ok") << driver.Transcript();
    const std::string received = driver.Command("expect-event file-received " + key);
    ASSERT_EQ(received.rfind("ok file-received " + key + " ", 0), 0u)
        << received << driver.Transcript();
    const std::optional<std::string> bytes =
        crypto::HexDecode(received.substr(received.rfind(' ') + 1));
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, std::string(png.begin(), png.end()));
    EXPECT_EQ(css, CUIChatHistoryTools::StyleToCss(style));
    ASSERT_TRUE(
        PumpUntil([&] { return !history.LoadContactHistory(bob, 0, INT64_MAX / 2, 0).empty(); }));

    chat.reset();
    SetChatInputMaker({});
    tools.UnInit();
    files.UnInit();
  }
  {
    // The history opened anew holds the message.
    chattest::SessionHost session(alice, kDatabaseKey);
    CContactMgr history(session);
    const auto page = history.LoadContactHistory(bob, 0, INT64_MAX / 2, 0);
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page.front().sender, alice);
    EXPECT_NE(page.front().content.find("你好[e:smile:]"), std::string::npos)
        << page.front().content;
  }
  const std::string file = CommonUI::CCommon::GetUserDataDir(alice) + "/message.db";
  const auto rows = testsupport::RunProgram(
      {"sqlcipher", file}, std::string("PRAGMA key = '") + kDatabaseKey +
                               "';\nPRAGMA cipher_page_size = 4096;\n"
                               "SELECT count(*) || ' ' || FContact FROM TbContactHistory;\n");
  EXPECT_EQ(rows.output, "1 " + bob + "\n") << rows.output;

  EXPECT_EQ(driver.Command("quit"), "ok");
  driver.Finish();
  root->Release();
  im::ManagerBase::DeleteInstance();
}

}  // namespace
