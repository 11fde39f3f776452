// Two people chatting on one machine: two running Quorvane programs (each
// with its own home, data and runtime folders) on the test's own X server,
// with a real input-method server (fcitx5 with pinyin), logged in to the
// development server stack (devserver: Prosody behind the connection gateway,
// the file service) as alice and bob through their login windows. Alice
// opens bob from her contacts pane, types Chinese through the input method,
// sends an emoticon with a picture and then a voice message; bob opens alice
// from his contacts pane and his window shows all of it. Both programs are
// stopped and started again: the encrypted history (read with the sqlcipher
// command line) and the reopened windows still hold the conversation.
//
// The programs are driven only from outside, as a user would: X pointer and
// key events (xdotool) and pictures of their windows (ImageMagick's import).
// Places inside a window come from the skin ("Resource/Skins/Black/the.ui")
// and the chat window's layout at the main window's size.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Golden.h"
#include "PrivateDesktop.h"
#include "gdi/Codec.h"
#include "properties/DatabaseKeys.h"
#include "testsupport/ProgramRoad.h"
#include "testsupport/TempDir.h"

namespace {

using namespace testsupport::road;

// One running Quorvane of the chat road, with an input method, and what it
// keeps of the conversations.
class ChatProgram : public Program {
 public:
  ChatProgram(const fs::path& root, std::string user, const std::string& display)
      : Program(root, std::move(user), display, {{"XMODIFIERS", "@im=fcitx"}}) {}

  // The encrypted history of the user's conversations ("" before it exists).
  fs::path HistoryFile() const {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root() / "data", ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (it->path().filename() == "message.db" &&
          it->path().parent_path().filename().string().find(user()) != std::string::npos)
        return it->path();
    }
    return {};
  }

  // Rows of the conversation with `peer` as "sender|content", oldest first,
  // read with the sqlcipher command line; nothing while the file is missing
  // or cannot be read (the program may be writing it).
  std::optional<std::vector<std::string>> HistoryRows(const std::string& peer) const {
    const fs::path file = HistoryFile();
    if (file.empty()) return std::nullopt;
    const std::string sql = "PRAGMA key = '" + GetAccountDatabaseKey(user()) +
                            "';\nPRAGMA cipher_page_size = 4096;\n.timeout 5000\n.bail on\n"
                            ".mode list\nSELECT FSender, FContent FROM TbContactHistory "
                            "WHERE FContact LIKE '" + peer + "@%' ORDER BY PKID;\n";
    testsupport::RunResult result = testsupport::RunProgram({"sqlcipher", file.string()}, sql);
    if (result.exit_code != 0) return std::nullopt;
    std::vector<std::string> rows;
    for (const std::string& line : Lines(result.output))
      if (line != "ok") rows.push_back(line);
    return rows;
  }

  // Waits until the conversation with `peer` has at least `count` rows.
  std::vector<std::string> WaitForRows(const std::string& peer, size_t count) const {
    std::vector<std::string> rows;
    WaitFor([&] {
      auto now = HistoryRows(peer);
      if (now) rows = *now;
      return rows.size() >= count;
    });
    return rows;
  }
};

// Places in the main window, in window coordinates (the login window and
// the contacts pane come with the fixture).
// The chat window's send box (skin 1415) sits at (259, 578) of the main
// window: its buttons, the recording strip and the input.
constexpr gdi::POINT kSendBox{259, 578};
constexpr gdi::POINT kEmotionButton{kSendBox.x + 23, kSendBox.y + 16};
constexpr gdi::POINT kPictureButton{kSendBox.x + 59, kSendBox.y + 16};
constexpr gdi::POINT kRecordButton{kSendBox.x + 336, kSendBox.y + 16};
constexpr gdi::POINT kStopRecordButton{kSendBox.x + 391, kSendBox.y + 16};
constexpr gdi::RECT kRecordStrip{kSendBox.x + 145, kSendBox.y + 6, kSendBox.x + 307, kSendBox.y + 26};
constexpr gdi::POINT kInput{kSendBox.x + 230, kSendBox.y + 80};
constexpr gdi::RECT kInputArea{kSendBox.x, kSendBox.y + 32, kSendBox.x + 460, kSendBox.y + 130};
// The chat window above its send box: tab, header, history bar and the
// message view. Places below are relative to it.
constexpr gdi::RECT kChatView{kChatHost.left, kChatHost.top, kChatHost.right, kChatHost.top + 530};
// The day, the clock times of the three messages and the voice message's
// length change from run to run.
const std::vector<gdi::RECT> kChangingParts = {{300, 164, 420, 182}, {136, 192, 200, 212},
                                               {186, 246, 250, 266}, {216, 292, 280, 312},
                                               {170, 300, 205, 322}};
// The voice message, with its length in seconds (recorded for about a
// second, as long as the user held it).
constexpr gdi::RECT kVoiceMessage{kChatHost.left + 108, kChatHost.top + 294, kChatHost.left + 214,
                                  kChatHost.top + 328};
const std::vector<gdi::RECT> kVoiceSeconds = {{62, 6, 97, 28}};

class ProgramChatRoad : public ProgramRoadTest {
 protected:
  ProgramChatRoad() : ProgramRoadTest("qv-program-road") {}

  void SetUp() override {
    StartDisplay(2000, 1000);
    // Typed text stays plain until the user switches pinyin on.
    ime_.emplace(*display_, false);
    ASSERT_TRUE(ime_->running()) << ime_->Log();
    ASSERT_NO_FATAL_FAILURE(StartStack());
  }

  // Waits until the region of the window matches its golden picture (masks
  // painted over); writes the golden instead when asked to, once the picture
  // has stayed the same for a while.
  void ExpectRegionMatches(const std::string& window, const gdi::RECT& region,
                           const std::vector<gdi::RECT>& masks, const std::string& golden) {
    ExpectRegionMatchesGolden(window, region, masks, fs::path(QV_GOLDEN_DIR) / golden,
                              dir_.path() / ("shot-" + golden), 20);
  }

  // After the keyboard focus moved to the main window, keys may reach the
  // input method before the window's input context has it, and such keys
  // are lost: a key is typed into the chat input (pinyin off) until it
  // shows, then taken back.
  bool InputTakesKeys(const std::string& main) {
    auto input = [&]() -> std::optional<gdi::Bitmap> {
      auto shot = Capture(main, dir_.path() / "probe.png");
      if (!shot) return std::nullopt;
      return shot->CloneRect(kInputArea);
    };
    const std::optional<gdi::Bitmap> before = input();
    if (!before) return false;
    auto differs = [&] {
      auto now = input();
      return now && gditest::DifferingFraction(*now, *before, 40) > 0.002;
    };
    const bool typed = WaitFor([&] {
      Type("xxxx");
      return WaitFor(differs, std::chrono::seconds(3));
    });
    if (!typed) return false;
    // Back to what it held; probes that arrived late are taken back too.
    return WaitFor([&] {
      Tool({"xdotool", "key", "--delay", "40", "BackSpace", "BackSpace", "BackSpace", "BackSpace"});
      return WaitFor([&] { return !differs(); }, std::chrono::seconds(3));
    });
  }

  // A picture of the window kept for a failure message.
  std::string Evidence(const std::string& window, const std::string& name) {
    const fs::path file = fs::path(::testing::TempDir()) / ("program-road-" + name + ".png");
    return Capture(window, file) ? "; the window is in " + file.string() : std::string();
  }

  std::optional<uitest::PinyinServer> ime_;
};

TEST_F(ProgramChatRoad, AliceAndBobChatThroughTheirWindowsAndTheHistoryStays) {
  ASSERT_NO_FATAL_FAILURE(MakeFriends());
  ChatProgram alice(dir_.path() / "alice", "alice", display_->name());
  ChatProgram bob(dir_.path() / "bob", "bob", display_->name());

  // The picture alice will send.
  gdi::Bitmap picture(48, 32);
  picture.Fill(0xFF3080C0u);
  for (int y = 8; y < 24; ++y)
    for (int x = 12; x < 36; ++x) picture.SetPixel(x, y, 0xFFF0C020u);
  std::vector<uint8_t> png;
  ASSERT_EQ(gdi::EncodeImage(picture, gdi::ImageFormat::Png, 90, png), gdi::CodecError::None);
  const fs::path picturePath = dir_.path() / "cat.png";
  gditest::WriteFile(picturePath, png);

  std::string aliceMain = LogIn(alice, "alice123", 0, 1);
  ASSERT_FALSE(aliceMain.empty());
  std::string bobMain = LogIn(bob, "bob12345", 1000, 1);
  ASSERT_FALSE(bobMain.empty());

  ASSERT_TRUE(OpenFirstFriend(aliceMain)) << alice.Log();

  // Pinyin switched on, "nihao", the first candidate, pinyin off again;
  // Enter sends.
  ClickToFocus(aliceMain, kInput.x, kInput.y);
  ASSERT_TRUE(InputTakesKeys(aliceMain)) << Evidence(aliceMain, "alice-keys");
  Key("ctrl+space");
  Type("nihao");
  Key("space");
  Key("ctrl+space");
  Key("Return");
  std::vector<std::string> rows = alice.WaitForRows("bob", 1);
  ASSERT_EQ(rows.size(), 1u) << alice.Log() << Evidence(aliceMain, "alice-sending");
  EXPECT_NE(rows[0].find("你好"), std::string::npos) << rows[0];

  // An emoticon from the picker the emoticon button opens, a picture from
  // the file dialog the picture button opens, and Enter.
  std::set<std::string> before;
  for (const std::string& w : ShownWindows(alice.pid())) before.insert(w);
  Click(aliceMain, kEmotionButton.x, kEmotionButton.y);
  std::string picker;
  ASSERT_TRUE(WaitFor([&] {
    for (const std::string& w : ShownWindows(alice.pid()))
      if (!before.count(w)) picker = w;
    return !picker.empty();
  }));
  Click(picker, 5 + 6 + 12, 35 + 6 + 12);
  ASSERT_TRUE(WaitFor([&] {
    const auto shown = ShownWindows(alice.pid());
    return std::find(shown.begin(), shown.end(), picker) == shown.end();
  }));
  auto inputOf = [&]() -> std::optional<gdi::Bitmap> {
    auto shot = Capture(aliceMain, dir_.path() / "input.png");
    if (!shot) return std::nullopt;
    return shot->CloneRect(kInputArea);
  };
  const std::optional<gdi::Bitmap> withEmoticon = inputOf();
  ASSERT_TRUE(withEmoticon.has_value());
  Click(aliceMain, kPictureButton.x, kPictureButton.y);
  std::string dialog;
  ASSERT_TRUE(WaitFor([&] {
    for (const std::string& w : ShownWindows(alice.pid()))
      if (!before.count(w)) dialog = w;
    return !dialog.empty();
  }));
  ClickToFocus(dialog, kFileDialogQuietSpot.x, kFileDialogQuietSpot.y);
  Type(picturePath.string());
  Key("Return");
  ASSERT_TRUE(WaitFor([&] {
    const auto shown = ShownWindows(alice.pid());
    return std::find(shown.begin(), shown.end(), dialog) == shown.end();
  }));
  // The picture lands in the input once the dialog's loop has ended (the
  // window takes keys again).
  ASSERT_TRUE(WaitFor([&] {
    auto now = inputOf();
    return now && gditest::DifferingFraction(*now, *withEmoticon, 40) > 0.01;
  }));
  // Enter sends this one too, with no click: the main window activated
  // again once the dialog has gone gives the keyboard back to the input,
  // through the input method.
  Key("Return");
  rows = alice.WaitForRows("bob", 2);
  ASSERT_EQ(rows.size(), 2u) << alice.Log() << Evidence(aliceMain, "alice-sending");
  EXPECT_NE(rows[1].find("[e:"), std::string::npos) << rows[1];
  EXPECT_NE(rows[1].find("[i:"), std::string::npos) << rows[1];

  // A voice message: the record button, the strip counting past its first
  // second, the send button beside it.
  auto stripOf = [&]() -> std::optional<gdi::Bitmap> {
    auto shot = Capture(aliceMain, dir_.path() / "strip.png");
    if (!shot) return std::nullopt;
    return shot->CloneRect(kRecordStrip);
  };
  std::optional<gdi::Bitmap> strip = stripOf();
  ASSERT_TRUE(strip.has_value());
  Click(aliceMain, kRecordButton.x, kRecordButton.y);
  // The strip comes (at 0″), then moves on.
  for (int change = 0; change < 2; ++change) {
    ASSERT_TRUE(WaitFor([&] {
      auto now = stripOf();
      if (!now || gditest::DifferingFraction(*now, *strip, 40) <= 0.02) return false;
      strip = std::move(now);
      return true;
    }));
  }
  Click(aliceMain, kStopRecordButton.x, kStopRecordButton.y);
  rows = alice.WaitForRows("bob", 3);
  ASSERT_EQ(rows.size(), 3u) << alice.Log() << Evidence(aliceMain, "alice-sending");
  EXPECT_NE(rows[2].find("[a:"), std::string::npos) << rows[2];

  // Bob's program stored all three on arrival; his window shows them.
  std::vector<std::string> bobRows = bob.WaitForRows("alice", 3);
  ASSERT_EQ(bobRows.size(), 3u) << bob.Log();
  ASSERT_TRUE(OpenFirstFriend(bobMain)) << bob.Log();
  for (size_t i = 0; i < 3; ++i) {
    // The same conversation on both sides, sent by alice.
    EXPECT_EQ(bobRows[i], rows[i]);
    EXPECT_EQ(rows[i].rfind(Jid("alice") + "|", 0), 0u) << rows[i];
  }

  // Both windows as their users see them; bob's once the picture has been
  // fetched from the file service.
  ExpectRegionMatches(aliceMain, kChatView, kChangingParts, "program-chat-alice.png");
  ExpectRegionMatches(bobMain, kChatView, kChangingParts, "program-chat-bob.png");
  ExpectRegionMatches(bobMain, kVoiceMessage, kVoiceSeconds, "program-voice-message.png");

  // Both programs end and start again: the history holds the conversation,
  // and the reopened windows load it.
  alice.Stop();
  bob.Stop();
  aliceMain = LogIn(alice, "alice123", 0, 2);
  ASSERT_FALSE(aliceMain.empty());
  bobMain = LogIn(bob, "bob12345", 1000, 2);
  ASSERT_FALSE(bobMain.empty());
  ASSERT_TRUE(OpenFirstFriend(aliceMain)) << alice.Log();
  ASSERT_TRUE(OpenFirstFriend(bobMain)) << bob.Log();
  ExpectRegionMatches(aliceMain, kChatView, kChangingParts, "program-chat-alice-reopened.png");
  ExpectRegionMatches(bobMain, kChatView, kChangingParts, "program-chat-bob-reopened.png");
  EXPECT_EQ(alice.HistoryRows("bob"), std::optional(rows));
  EXPECT_EQ(bob.HistoryRows("alice"), std::optional(bobRows));
}

}  // namespace
