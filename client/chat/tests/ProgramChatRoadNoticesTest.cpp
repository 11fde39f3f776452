// What a person whose program is behind another window learns of what
// arrives: alice's running program on the test's own X server, with a
// system tray (trayer) and another program's window (xmessage) in front,
// logged in through its login window; bob and carol are client drivers on
// the same development server stack. A message from bob, a friend request
// and a group invitation from carol and a call from bob each make alice's
// main window demand attention (its _NET_WM_STATE, read with xprop) and set
// the tray icon flashing; the message also blinks bob's row. Handling the
// last notice from the message pop-up over the tray hides the pop-up and
// stops the flashing.
//
// The program is driven only from outside, as a user would: X pointer and
// key events (xdotool), pictures of its windows (ImageMagick's import) and
// its windows' properties.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChatRoad.h"
#include "Golden.h"
#include "XdndSource.h"
#include "gdi/Codec.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/Process.h"
#include "testsupport/ProgramRoad.h"

namespace {

using namespace testsupport::road;
using testsupport::ClientDriver;
using testsupport::ProcessGuard;
using namespace chatroad;

// The chat window's input box (the send box at (259, 578) of the main
// window) and the area it shows.
constexpr gdi::POINT kSendBox{259, 578};
constexpr gdi::POINT kInput{kSendBox.x + 230, kSendBox.y + 80};
constexpr gdi::RECT kInputArea{kSendBox.x, kSendBox.y + 32, kSendBox.x + 460, kSendBox.y + 130};
// The whole send box at the main window's size (up to the send button), its
// tool row, the record button and the voice bar's cancel button, the
// recording strip.
constexpr gdi::RECT kSendBoxArea{kSendBox.x, kSendBox.y, 887 - 10, kSendBox.y + 135};
constexpr gdi::RECT kToolRow{kSendBox.x, kSendBox.y, kSendBox.x + 480, kSendBox.y + 32};
constexpr gdi::POINT kRecordButton{kSendBox.x + 336, kSendBox.y + 16};
constexpr gdi::POINT kCancelRecordButton{kSendBox.x + 445, kSendBox.y + 16};
constexpr gdi::RECT kRecordStrip{144, 4, 308, 28};  // in kToolRow, with its edges
// The chat window under the chat host's tab strip (26 pixels high); its
// header's meeting, voice and video buttons.
constexpr gdi::POINT kChatWindow{kChatHost.left, kChatHost.top + 26};
constexpr gdi::POINT kHeaderButtons[] = {{kChatWindow.x + 125, kChatWindow.y + 68},
                                         {kChatWindow.x + 170, kChatWindow.y + 68},
                                         {kChatWindow.x + 225, kChatWindow.y + 68}};
// The message view between the history bar and the send box.
constexpr gdi::RECT kMessageView{kChatWindow.x, kChatWindow.y + 135, kChatHost.right, kSendBox.y};
// The avatar of the friends group's first row.
constexpr gdi::RECT kFirstFriendAvatar{kFirstFriend.x - 66, kFirstFriend.y - 18,
                                       kFirstFriend.x - 20, kFirstFriend.y + 18};

class ProgramChatRoadNotices : public ChatRoadTest {
 protected:
  ProgramChatRoadNotices() : ChatRoadTest("qv-program-notices") {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ChatRoadTest::SetUp());
    ProcessGuard::Options options;
    options.extra_env = display_->Environment();
    options.stdout_file = dir_.path() / "xmessage.txt";
    options.stderr_file = dir_.path() / "xmessage.txt";
    other_ = ProcessGuard({"xmessage", "-geometry", "+1200+400", "another program"}, options);
    ASSERT_TRUE(WaitFor([&] {
      const auto found =
          Lines(Tool({"xdotool", "search", "--onlyvisible", "--class", "xmessage"}).output);
      if (!found.empty()) otherWindow_ = found[0];
      return !otherWindow_.empty();
    }));
  }

  std::unique_ptr<ClientDriver> Driver(const std::string& user) {
    return LoggedInDriver(user, "driver-" + user);
  }

  // The window (or part) shows something else from one look to another:
  // it blinks.
  bool Changes(const std::string& window, const std::optional<gdi::RECT>& part = std::nullopt) {
    const std::optional<gdi::Bitmap> first = Look(window, part);
    if (!first) return false;
    return WaitFor(
        [&] {
          auto now = Look(window, part);
          return now && gditest::DifferingFraction(*now, *first, 0) > 0;
        },
        std::chrono::seconds(10));
  }

  // The window (or part) stays the same for two seconds, longer than any
  // blink's period.
  bool Steady(const std::string& window, const std::optional<gdi::RECT>& part = std::nullopt) {
    std::optional<gdi::Bitmap> last;
    auto since = Clock::now();
    return WaitFor([&] {
      auto now = Look(window, part);
      if (!now) return false;
      if (!last || gditest::DifferingFraction(*now, *last, 0) > 0) {
        last = std::move(now);
        since = Clock::now();
        return false;
      }
      return Clock::now() - since > std::chrono::seconds(2);
    });
  }

  // The tray icon blinks. The tray may give the icon a slot too narrow to
  // show its picture (a column of background): nothing can be seen then.
  bool TrayFlashes(const std::string& icon) {
    constexpr int kNarrowestVisibleIcon = 8;
    if (WindowGeometry(icon).width < kNarrowestVisibleIcon) {
      std::fprintf(stderr, "the tray shows the icon %d px wide: its flashing is not seen\n",
                   WindowGeometry(icon).width);
      return true;
    }
    return Changes(icon);
  }

  // Another program's window takes the keyboard: alice's is behind it.
  void PutBehind(const std::string& main) {
    ClickToFocus(main, kMainQuietSpot.x, kMainQuietSpot.y);
    // The other program's text, away from its button.
    ClickToFocus(otherWindow_, 8, 8);
    ASSERT_FALSE(DemandsAttention(main));
  }

  // Handles the only notice from the pop-up: it goes, and the tray stops
  // flashing.
  void HandleFromThePopUp(Program& program, const std::string& icon) {
    const std::string tip = ShowMsgTip(program, icon);
    ASSERT_FALSE(tip.empty()) << WindowList(program.pid()) << program.Log();
    Click(tip, kMsgTipFirstRow.x, kMsgTipFirstRow.y);
    Tool({"xdotool", "mousemove", "600", "600"});
    EXPECT_TRUE(WaitFor([&] {
      const auto shown = ShownWindows(program.pid());
      return std::find(shown.begin(), shown.end(), tip) == shown.end();
    })) << WindowList(program.pid());
    EXPECT_TRUE(Steady(icon)) << "the tray icon still flashes";
    EXPECT_TRUE(WaitFor([&] { return !DemandsAttention(main_); }))
        << "the main window still flashes";
  }

  std::string main_;  // alice's main window
  ProcessGuard other_;
  std::string otherWindow_;
};

TEST_F(ProgramChatRoadNotices, WhatArrivesBehindOtherWindowsIsNoticedAndHandlingItEndsTheNotice) {
  ASSERT_NO_FATAL_FAILURE(MakeFriends());
  Program alice(dir_.path() / "alice", "alice", display_->name());
  main_ = LogIn(alice, "alice123", 0, 1);
  const std::string main = main_;
  ASSERT_FALSE(main.empty());
  const std::string icon = TrayIcon();
  ASSERT_FALSE(icon.empty()) << Tool({"xdotool", "search", "--name", "Quorvane"}).output;
  // The friends group opened (by its arrow), showing bob's row.
  ASSERT_TRUE(OpenFriendsGroup(main));
  ASSERT_TRUE(Steady(icon));

  // A message from bob.
  ASSERT_NO_FATAL_FAILURE(PutBehind(main));
  auto bob = Driver("bob");
  ASSERT_EQ(bob->Command("send-chat " + Jid("alice") + " hello"), "ok") << bob->Transcript();
  EXPECT_TRUE(WaitFor([&] { return DemandsAttention(main); })) << alice.Log();
  EXPECT_TRUE(Changes(main, kFirstFriendAvatar)) << "bob's row does not blink";
  EXPECT_TRUE(TrayFlashes(icon)) << "the tray icon does not flash";
  ASSERT_NO_FATAL_FAILURE(HandleFromThePopUp(alice, icon));
  // Bob's chat opened: his row no longer blinks.
  EXPECT_TRUE(Steady(main, kFirstFriendAvatar)) << "bob's row still blinks";

  // A friend request from carol.
  ASSERT_NO_FATAL_FAILURE(PutBehind(main));
  auto carol = Driver("carol");
  ASSERT_EQ(carol->Command("subscribe " + Jid("alice")), "ok") << carol->Transcript();
  EXPECT_TRUE(WaitFor([&] { return DemandsAttention(main); })) << alice.Log();
  EXPECT_TRUE(TrayFlashes(icon)) << "the tray icon does not flash";
  ASSERT_NO_FATAL_FAILURE(HandleFromThePopUp(alice, icon));

  // A group invitation from carol.
  ASSERT_NO_FATAL_FAILURE(PutBehind(main));
  const std::string created = carol->Command("group-create 周末");
  ASSERT_EQ(created.rfind("ok ", 0), 0u) << carol->Transcript();
  const std::string gid = created.substr(3);
  ASSERT_EQ(carol->Command("group-invite " + gid + " " + Jid("alice")), "ok")
      << carol->Transcript();
  EXPECT_TRUE(WaitFor([&] { return DemandsAttention(main); })) << alice.Log();
  EXPECT_TRUE(TrayFlashes(icon)) << "the tray icon does not flash";
  ASSERT_NO_FATAL_FAILURE(HandleFromThePopUp(alice, icon));

  // A call from bob.
  ASSERT_NO_FATAL_FAILURE(PutBehind(main));
  ASSERT_EQ(bob->Command("video-invite " + Jid("alice") + " voice"), "ok") << bob->Transcript();
  EXPECT_TRUE(WaitFor([&] { return DemandsAttention(main); })) << alice.Log();
  bob->Command("video-cancel " + Jid("alice"));

  EXPECT_EQ(bob->Finish(), 0);
  EXPECT_EQ(carol->Finish(), 0);
}

// A picture dragged from another program (as a file manager drags files)
// and dropped on the chat input goes into it, and Enter sends it to bob.
TEST_F(ProgramChatRoadNotices, APictureDroppedFromAnotherProgramArrivesInBobsChat) {
  ASSERT_NO_FATAL_FAILURE(MakeFriends());
  gdi::Bitmap picture(48, 32);
  picture.Fill(0xFF3080C0u);
  std::vector<uint8_t> png;
  ASSERT_EQ(gdi::EncodeImage(picture, gdi::ImageFormat::Png, 90, png), gdi::CodecError::None);
  const fs::path file = dir_.path() / "dropped picture.png";
  gditest::WriteFile(file, png);

  Program alice(dir_.path() / "alice", "alice", display_->name());
  main_ = LogIn(alice, "alice123", 0, 1);
  ASSERT_FALSE(main_.empty());
  auto bob = Driver("bob");
  ASSERT_TRUE(OpenFirstFriend(main_)) << alice.Log();
  const std::optional<gdi::Bitmap> empty = Look(main_, kInputArea);
  ASSERT_TRUE(empty.has_value());

  roadtest::XdndSource source("file://" + file.string() + "\r\n");
  const Geometry at = WindowGeometry(main_);
  EXPECT_TRUE(
      source.DropOn(static_cast<xcb_window_t>(std::stoul(main_)), at.x + kInput.x, at.y + kInput.y))
      << "the drop was refused";
  // The picture shows in the input.
  ASSERT_TRUE(WaitFor([&] {
    auto now = Look(main_, kInputArea);
    return now && gditest::DifferingFraction(*now, *empty, 40) > 0.01;
  })) << alice.Log();
  ClickToFocus(main_, kInput.x, kInput.y);
  Key("Return");
  const std::string got = bob->Command("expect-event chat " + Jid("alice"));
  EXPECT_EQ(got.rfind("ok chat " + Jid("alice") + " ", 0), 0u) << got << bob->Transcript();
  EXPECT_NE(got.find("[i:"), std::string::npos) << got;
  EXPECT_EQ(bob->Finish(), 0);
}

// Writes a picture of one colour as a PNG file.
void WritePicture(const fs::path& file, int width, int height, uint32_t colour) {
  gdi::Bitmap picture(width, height);
  picture.Fill(colour);
  std::vector<uint8_t> png;
  ASSERT_EQ(gdi::EncodeImage(picture, gdi::ImageFormat::Png, 90, png), gdi::CodecError::None);
  gditest::WriteFile(file, png);
}

// The tooltip a pointer resting on the place shows: its window, or "".
std::string ToolTipAt(Program& program, const std::string& window, gdi::POINT at) {
  std::string tip;
  WaitFor([&] {
    for (int dy : {-1, 1})
      Tool({"xdotool", "mousemove", "--window", window, std::to_string(at.x),
            std::to_string(at.y + dy)});
    for (const std::string& w : ShownWindows(program.pid()))
      if (Lines(Tool({"xdotool", "getwindowname", w}).output) ==
          std::vector<std::string>{"TooltipWnd"})
        tip = w;
    return !tip.empty();
  });
  return tip;
}

// The chat window as the main window shows it: the input box starts at the
// window's margin, the voice bar's buttons are whole and its cancel button
// ends the recording, the header's call buttons say what they do, and a
// tall picture sent stays in the message view above the send box.
TEST_F(ProgramChatRoadNotices, TheChatWindowsInputVoiceBarHeaderAndPicturesKeepTheirPlaces) {
  ASSERT_NO_FATAL_FAILURE(MakeFriends());
  Program alice(dir_.path() / "alice", "alice", display_->name());
  main_ = LogIn(alice, "alice123", 0, 1);
  ASSERT_FALSE(main_.empty());
  auto bob = Driver("bob");
  ASSERT_TRUE(OpenFirstFriend(main_)) << alice.Log();

  // The input box (white) starts within the margin of the chat host's left
  // edge and reaches nearly to the send button.
  {
    auto shot = Capture(main_, dir_.path() / "input.png");
    ASSERT_TRUE(shot.has_value());
    SaveShot(*shot, dir_.path(), "chat-window");
    const int row = kInputArea.top + 60;
    int left = -1, right = -1;
    for (int x = kChatHost.left; x < kChatHost.right; ++x) {
      const uint32_t p = shot->GetPixel(x, row);
      if (Red(p) > 0xF8 && Green(p) > 0xF8 && Blue(p) > 0xF8) {
        if (left < 0) left = x;
        right = x;
      }
    }
    EXPECT_GE(left, kChatHost.left);
    EXPECT_LE(left, kChatHost.left + 12)
        << "the input starts " << left - kChatHost.left << " px in";
    EXPECT_GE(right, kSendBoxArea.right - 12) << "the input ends at " << right;
  }

  // The voice bar: record, and its send and cancel buttons show whole.
  const std::optional<gdi::Bitmap> idleRow = Look(main_, kToolRow);
  ASSERT_TRUE(idleRow.has_value());
  Click(main_, kRecordButton.x, kRecordButton.y);
  ASSERT_NO_FATAL_FAILURE(ExpectRegionMatchesGolden(main_, kToolRow, {kRecordStrip},
                                                    fs::path(QV_GOLDEN_DIR) / "voice-bar.png",
                                                    dir_.path() / "voice-bar-shot.png", 5));
  Click(main_, kCancelRecordButton.x, kCancelRecordButton.y);
  // The strip and the voice bar's buttons go at once (a recording ends by
  // itself only after a minute).
  constexpr gdi::RECT kVoiceBar{145, 0, 480, 32};  // in kToolRow
  EXPECT_TRUE(WaitFor(
      [&] {
        auto now = Look(main_, kToolRow);
        return now && gditest::DifferingFraction(now->CloneRect(kVoiceBar),
                                                 idleRow->CloneRect(kVoiceBar), 0) == 0;
      },
      std::chrono::seconds(10)))
      << "the cancel button did not end the recording";

  // Each of the header's buttons names what it does; the meeting's name is
  // the shortest ("召开会议" beside "开启语音聊天" and "开启视频聊天").
  std::vector<int> widths;
  for (gdi::POINT button : kHeaderButtons) {
    const std::string tip = ToolTipAt(alice, main_, button);
    ASSERT_FALSE(tip.empty()) << "no tooltip at " << button.x << "," << button.y << "\n"
                              << WindowList(alice.pid());
    widths.push_back(WindowGeometry(tip).width);
    Tool({"xdotool", "mousemove", "--window", main_, "600", "400"});
    EXPECT_TRUE(WaitFor([&] {
      const auto shown = ShownWindows(alice.pid());
      return std::find(shown.begin(), shown.end(), tip) == shown.end();
    })) << "the tooltip stays after the pointer left";
  }
  ASSERT_EQ(widths.size(), 3u);
  EXPECT_LT(widths[0], widths[1]);
  EXPECT_EQ(widths[1], widths[2]);

  // A picture taller than the view, sent: it shows in the view, and the send
  // box looks as before it was dropped in.
  const fs::path tall = dir_.path() / "tall.png";
  ASSERT_NO_FATAL_FAILURE(WritePicture(tall, 200, 900, 0xFF20A040u));
  const std::optional<gdi::Bitmap> box = Look(main_, kSendBoxArea);
  const std::optional<gdi::Bitmap> view = Look(main_, kMessageView);
  ASSERT_TRUE(box && view);
  roadtest::XdndSource source("file://" + tall.string() + "\r\n");
  const Geometry at = WindowGeometry(main_);
  ASSERT_TRUE(source.DropOn(static_cast<xcb_window_t>(std::stoul(main_)), at.x + kInput.x,
                            at.y + kInput.y));
  ASSERT_TRUE(WaitFor([&] {
    auto now = Look(main_, kInputArea);
    return now && gditest::DifferingFraction(*now, box->CloneRect({0, 32, 460, 130}), 40) > 0.01;
  })) << alice.Log();
  ClickToFocus(main_, kInput.x, kInput.y);
  Key("Return");
  const std::string got = bob->Command("expect-event chat " + Jid("alice"));
  EXPECT_NE(got.find("[i:"), std::string::npos) << got << bob->Transcript();
  // The green picture fills part of the view.
  EXPECT_TRUE(WaitFor([&] {
    auto now = Look(main_, kMessageView);
    if (!now) return false;
    int green = 0;
    for (int y = 0; y < now->Height(); y += 4)
      for (int x = 0; x < now->Width(); x += 4) {
        const uint32_t p = now->GetPixel(x, y);
        if (Green(p) > 0x90 && Red(p) < 0x40 && Blue(p) < 0x60) ++green;
      }
    return green > 200;
  })) << "the picture is not in the view";
  // The send box is empty again and nothing is drawn over it (a caret may
  // blink in it).
  auto shot = Capture(main_, dir_.path() / "after.png");
  ASSERT_TRUE(shot.has_value());
  SaveShot(*shot, dir_.path(), "after-picture");
  EXPECT_LT(gditest::DifferingFraction(shot->CloneRect(kSendBoxArea), *box, 40), 0.002)
      << "the send box changed after the picture was sent";
  EXPECT_EQ(bob->Finish(), 0);
}

// A picture copied in another program (an X client holding the clipboard
// with an image/png) pastes into alice's input with Ctrl+V, and bob
// receives it.
TEST_F(ProgramChatRoadNotices, APictureCopiedInAnotherProgramPastesIntoAlicesChatAndBobReceivesIt) {
  ASSERT_NO_FATAL_FAILURE(MakeFriends());
  const fs::path file = dir_.path() / "copied.png";
  ASSERT_NO_FATAL_FAILURE(WritePicture(file, 64, 40, 0xFFC04080u));
  Program alice(dir_.path() / "alice", "alice", display_->name());
  main_ = LogIn(alice, "alice123", 0, 1);
  ASSERT_FALSE(main_.empty());
  auto bob = Driver("bob");
  ASSERT_TRUE(OpenFirstFriend(main_)) << alice.Log();
  const std::optional<gdi::Bitmap> empty = Look(main_, kInputArea);
  ASSERT_TRUE(empty.has_value());

  ProcessGuard::Options options;
  options.extra_env = display_->Environment();
  ProcessGuard holder(
      {"xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", file.string()},
      options);
  ASSERT_TRUE(WaitFor([&] {
    return Tool({"xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"})
               .output.find("image/png") != std::string::npos;
  })) << "xclip does not hold the clipboard";

  // One Ctrl+V: the program does not wait for the clipboard's owner (another
  // process) but pastes once its answer is in, however late.
  ClickToFocus(main_, kInput.x, kInput.y);
  Key("ctrl+v");
  ASSERT_TRUE(WaitFor([&] {
    auto now = Look(main_, kInputArea);
    return now && gditest::DifferingFraction(*now, *empty, 40) > 0.01;
  })) << "nothing was pasted\n"
      << alice.Log();
  Key("Return");
  const std::string got = bob->Command("expect-event chat " + Jid("alice"));
  EXPECT_EQ(got.rfind("ok chat " + Jid("alice") + " ", 0), 0u) << got << bob->Transcript();
  // The picture, pasted once.
  const size_t picture = got.find("[i:");
  EXPECT_NE(picture, std::string::npos) << got;
  EXPECT_EQ(got.find("[i:", picture + 1), std::string::npos) << got;
  EXPECT_EQ(bob->Finish(), 0);
}

// The create-group dialog, opened from the groups tab's menu: one run of X
// input per field clicks it and types at once, and each of the three fields
// takes its own text; the group made shows in the groups tab.
TEST_F(ProgramChatRoadNotices, TheCreateGroupDialogsFieldsEachTakeWhatIsTypedRightAfterTheirClick) {
  constexpr gdi::POINT kGroupsTab{117, 271};
  constexpr gdi::POINT kEmptyTree{120, 600};
  constexpr int kDialogWidth = 360, kDialogHeight = 300;
  constexpr gdi::POINT kFields[] = {
      {200, 79}, {200, 130}, {200, 210}};  // name, summary, announcement
  constexpr gdi::POINT kConfirm{210, 275};
  constexpr gdi::RECT kTree{8, 315, 240, 690};
  Program alice(dir_.path() / "alice", "alice", display_->name());
  main_ = LogIn(alice, "alice123", 0, 1);
  ASSERT_FALSE(main_.empty());
  ClickToFocus(main_, kMainQuietSpot.x, kMainQuietSpot.y);
  std::optional<gdi::Bitmap> noGroups;
  // The tree's menu on its empty part: "创建群组", its only entry.
  std::string dialog;
  ASSERT_TRUE(WaitFor([&] {
    dialog = ShownWindowOfSize(alice.pid(), kDialogWidth, kDialogHeight);
    if (!dialog.empty()) return true;
    // The groups tab (the pane takes clicks once the login's roster is in).
    Click(main_, kGroupsTab.x, kGroupsTab.y);
    noGroups = Look(main_, kTree);
    Tool({"xdotool", "mousemove", "--window", main_, std::to_string(kEmptyTree.x),
          std::to_string(kEmptyTree.y), "click", "3"});
    // The menu opens at the pointer (the main window stands at 0, 0).
    WaitFor(
        [&] {
          for (const std::string& w : ShownWindows(alice.pid())) {
            const Geometry g = WindowGeometry(w);
            if (w != main_ && g.x == kEmptyTree.x && g.y == kEmptyTree.y) {
              Click(w, 40, g.height / 2);
              return true;
            }
          }
          return false;
        },
        std::chrono::seconds(5));
    return false;
  })) << WindowList(alice.pid());
  ASSERT_TRUE(noGroups.has_value());
  // The dialog stands centred on the main window, not on the narrow pane
  // it was opened from.
  {
    const Geometry m = WindowGeometry(main_), d = WindowGeometry(dialog);
    EXPECT_NEAR(d.x + d.width / 2, m.x + m.width / 2, 2) << WindowList(alice.pid());
    EXPECT_NEAR(d.y + d.height / 2, m.y + m.height / 2, 2) << WindowList(alice.pid());
  }
  ClickToFocus(dialog, kFields[0].x, kFields[0].y);
  const char* texts[] = {"weekend", "hiking trip", "meet at eight"};
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(Tool({"xdotool", "mousemove", "--window", dialog, std::to_string(kFields[i].x),
                    std::to_string(kFields[i].y), "click", "1", "type", "--delay", "1", texts[i]})
                  .exit_code,
              0);
  ASSERT_NO_FATAL_FAILURE(
      ExpectRegionMatchesGolden(dialog, {0, 0, kDialogWidth, kDialogHeight}, {},
                                fs::path(QV_GOLDEN_DIR) / "create-group-typed.png",
                                dir_.path() / "create-group-shot.png", 5));
  Click(dialog, kConfirm.x, kConfirm.y);
  EXPECT_TRUE(WaitFor([&] {
    return ShownWindowOfSize(alice.pid(), kDialogWidth, kDialogHeight).empty();
  })) << WindowList(alice.pid())
      << alice.Log();
  EXPECT_TRUE(WaitFor([&] {
    auto now = Look(main_, kTree);
    return now && gditest::DifferingFraction(*now, *noGroups, 40) > 0.002;
  })) << "the new group does not show";
}

// The emoticon picker alice opens from her chat: its page is full of faces
// (the last of its 16 x 9 cells too), and her catalogue lies in her own
// account's folder, not the shared one.
TEST_F(ProgramChatRoadNotices, TheEmoticonPickerShowsAFullPageFromAlicesOwnCatalogue) {
  constexpr gdi::POINT kEmotionButton{kSendBox.x + 23, kSendBox.y + 16};
  constexpr int kPickerWidth = 497, kPickerHeight = 338;
  ASSERT_NO_FATAL_FAILURE(MakeFriends());
  Program alice(dir_.path() / "alice", "alice", display_->name());
  main_ = LogIn(alice, "alice123", 0, 1);
  ASSERT_FALSE(main_.empty());
  ASSERT_TRUE(OpenFirstFriend(main_)) << alice.Log();
  std::string picker;
  ASSERT_TRUE(WaitFor([&] {
    picker = ShownWindowOfSize(alice.pid(), kPickerWidth, kPickerHeight);
    if (picker.empty()) Click(main_, kEmotionButton.x, kEmotionButton.y);
    return !picker.empty();
  })) << WindowList(alice.pid());
  auto shot = Capture(picker, dir_.path() / "picker.png");
  ASSERT_TRUE(shot.has_value());
  SaveShot(*shot, dir_.path(), "picker");
  // Every cell holds a face: its middle is not the page's background.
  int empty = 0;
  for (int row = 0; row < 9; ++row)
    for (int column = 0; column < 16; ++column) {
      const uint32_t p = shot->GetPixel(5 + 6 + 30 * column + 12, 35 + 6 + 30 * row + 12);
      if (Red(p) == 245 && Green(p) == 245 && Blue(p) == 245) ++empty;
    }
  EXPECT_EQ(empty, 0) << "empty cells in the picker";
  // The catalogue is alice's own.
  bool own = false;
  for (auto it = fs::recursive_directory_iterator(alice.root() / "data");
       it != fs::recursive_directory_iterator(); ++it)
    if (it->path().filename() == "EmotionConfig.xml" &&
        it->path().parent_path().parent_path().filename().string().rfind("alice@", 0) == 0)
      own = true;
  EXPECT_TRUE(own) << "no catalogue in alice's folder";
}

// Keys typed right after a click land in the field the click chose: the
// login window's account field has the keyboard, and one run of X input
// clicks the password field and types the password at once.
TEST_F(ProgramChatRoadNotices, TypingRightAfterAClickLandsInTheClickedField) {
  constexpr gdi::POINT kAccountField{1 + 130, 140 + 44};
  Program alice(dir_.path() / "alice", "alice", display_->name());
  alice.Start(gatePort_, ca_, 1);
  const std::string login = LoginWindowOf(alice);
  ASSERT_FALSE(login.empty());
  ClickToFocus(login, kAccountField.x, kAccountField.y);
  ASSERT_EQ(
      Tool({"xdotool", "mousemove", "--window", login, std::to_string(kPasswordField.x),
            std::to_string(kPasswordField.y), "click", "1", "type", "--delay", "1", "alice123"})
          .exit_code,
      0);
  Click(login, kLoginButton.x, kLoginButton.y);
  // The account stayed as it was and the password is right: the main window.
  const std::string main = MainWindowOf(alice);
  EXPECT_FALSE(main.empty())
      << Tool({"xdotool", "search", "--pid", std::to_string(alice.pid())}).output;
}

// The main window's minimise button in its caption.
constexpr gdi::POINT kMinimiseButton{913, 16};

// A message into the chat that is open in a minimised main window: nothing
// of the window shows, so it is noticed as for a closed chat (the tray icon
// blinks and the pop-up lists bob); a click on the tray icon opens it,
// which brings the main window back restored.
TEST_F(ProgramChatRoadNotices,
       AMessageIntoTheOpenChatOfAMinimisedWindowBlinksTheTrayAndItsNoticeRestoresIt) {
  ASSERT_NO_FATAL_FAILURE(MakeFriends());
  Program alice(dir_.path() / "alice", "alice", display_->name());
  main_ = LogIn(alice, "alice123", 0, 1);
  ASSERT_FALSE(main_.empty());
  const std::string icon = TrayIcon();
  ASSERT_FALSE(icon.empty());
  ASSERT_TRUE(OpenFirstFriend(main_)) << alice.Log();
  ASSERT_TRUE(Steady(icon));
  // Minimised by its caption button, as a person does.
  auto shown = [&] {
    const auto windows = ShownWindows(alice.pid());
    return std::find(windows.begin(), windows.end(), main_) != windows.end();
  };
  ASSERT_TRUE(WaitFor([&] {
    Click(main_, kMinimiseButton.x, kMinimiseButton.y);
    return WaitFor([&] { return !shown(); }, std::chrono::seconds(3));
  })) << WindowList(alice.pid());

  auto bob = Driver("bob");
  ASSERT_EQ(bob->Command("send-chat " + Jid("alice") + " are you there"), "ok")
      << bob->Transcript();
  EXPECT_TRUE(TrayFlashes(icon)) << "the tray icon does not blink";
  const std::string tip = ShowMsgTip(alice, icon);
  ASSERT_FALSE(tip.empty()) << "no pop-up lists bob\n" << WindowList(alice.pid()) << alice.Log();

  // The click on the icon opens the notice: the main window comes back,
  // restored, and the tray is steady again.
  Click(icon, WindowGeometry(icon).width / 2, WindowGeometry(icon).height / 2);
  EXPECT_TRUE(WaitFor(shown)) << "the main window stays minimised\n" << WindowList(alice.pid());
  EXPECT_TRUE(Steady(icon)) << "the tray icon still blinks";
  EXPECT_EQ(ActiveWindow(), main_) << "the main window is not the active one";
  EXPECT_EQ(bob->Finish(), 0);
}

// A desktop whose tray reserves nothing: the work area is the whole screen,
// and the tray lies inside it along the bottom.
class ProgramChatRoadTray : public ChatRoadTest {
 protected:
  ProgramChatRoadTray() : ChatRoadTest("qv-program-tray", testsupport::DesktopTray::Loose) {}
};

// The gap between two rectangles (0 when they touch or overlap).
int Gap(const Geometry& a, const Geometry& b) {
  const int dx = std::max({0, b.x - (a.x + a.width), a.x - (b.x + b.width)});
  const int dy = std::max({0, b.y - (a.y + a.height), a.y - (b.y + b.height)});
  return std::max(dx, dy);
}

// The message pop-up opens next to the tray icon inside the work area, and
// stays while the pointer rests on the icon, travels from it up to the
// pop-up and rests there; its row then opens bob's chat.
TEST_F(ProgramChatRoadTray, ThePopUpOpensAtTheIconAndStaysWhileThePointerRestsOrGoesToIt) {
  ASSERT_NO_FATAL_FAILURE(MakeFriends());
  Program alice(dir_.path() / "alice", "alice", display_->name());
  const std::string main = LogIn(alice, "alice123", 0, 1);
  ASSERT_FALSE(main.empty());
  const std::string icon = TrayIcon();
  ASSERT_FALSE(icon.empty());
  ASSERT_TRUE(OpenFriendsGroup(main));
  const Geometry area = WorkArea();
  ASSERT_EQ(area.height, 1000) << "the tray reserves a strip";

  // The screen before the pop-up.
  Tool({"xdotool", "mousemove", "600", "600"});
  const std::optional<gdi::Bitmap> before = Capture("root", dir_.path() / "before.png");
  ASSERT_TRUE(before.has_value());
  auto bob = LoggedInDriver("bob", "driver-bob");
  ASSERT_EQ(bob->Command("send-chat " + Jid("alice") + " hello"), "ok") << bob->Transcript();
  const std::string tip = ShowMsgTip(alice, icon);
  ASSERT_FALSE(tip.empty()) << "the icon at " << WindowGeometry(icon).x << ","
                            << WindowGeometry(icon).y << "\n"
                            << WindowList(alice.pid()) << alice.Log();
  const Geometry i = WindowGeometry(icon), t = WindowGeometry(tip);
  EXPECT_LE(Gap(i, t), 50) << "the pop-up at " << t.x << "," << t.y << ", the icon at " << i.x
                           << "," << i.y;
  EXPECT_GE(t.x, area.x);
  EXPECT_GE(t.y, area.y);
  EXPECT_LE(t.x + t.width, area.x + area.width);
  EXPECT_LE(t.y + t.height, area.y + area.height);

  // The screen shows the pop-up at its place: there it differs from the
  // screen before the pop-up opened (alice's desktop, the tray).
  auto onScreen = [&] {
    const auto shownNow = ShownWindows(alice.pid());
    if (std::find(shownNow.begin(), shownNow.end(), tip) == shownNow.end()) return false;
    auto screen = Capture("root", dir_.path() / "screen.png");
    if (!screen) return false;
    const gdi::RECT place{t.x, t.y, t.x + t.width, t.y + t.height};
    return gditest::DifferingFraction(screen->CloneRect(place), before->CloneRect(place), 8) > 0.5;
  };
  ASSERT_TRUE(WaitFor(onScreen)) << "the pop-up does not show its row";
  // The pointer rests on the icon: the pop-up stays.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_TRUE(onScreen()) << "the pop-up went while the pointer rested on the icon";
  // From the icon's middle up to the first row, as a hand moves it.
  const int fromX = i.x + i.width / 2, fromY = i.y + i.height / 2;
  const int toX = t.x + kMsgTipFirstRow.x, toY = t.y + kMsgTipFirstRow.y;
  for (int step = 1; step <= 12; ++step) {
    Tool({"xdotool", "mousemove", std::to_string(fromX + (toX - fromX) * step / 12),
          std::to_string(fromY + (toY - fromY) * step / 12)});
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_TRUE(onScreen()) << "the pop-up went while the pointer went to it";
  // Its row opens bob's chat; the pop-up goes.
  Tool({"xdotool", "click", "1"});
  EXPECT_TRUE(WaitFor([&] {
    const auto shownNow = ShownWindows(alice.pid());
    return std::find(shownNow.begin(), shownNow.end(), tip) == shownNow.end();
  })) << WindowList(alice.pid());
  EXPECT_TRUE(WaitFor([&] {
    auto shot = Capture(main, dir_.path() / "open.png");
    return shot && (shot->GetPixel(kChatHost.left + 300, kChatHost.top + 400) & 0xFF) > 0xC0;
  })) << "bob's chat did not open";
  EXPECT_EQ(bob->Finish(), 0);
}

}  // namespace
