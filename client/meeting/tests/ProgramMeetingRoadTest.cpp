// A meeting of three people on one machine: three running Quorvane programs
// (each with its own home, data and runtime folders) on the test's own X
// server, logged in to the development server stack as alice, bob and carol
// (numeric accounts, as the operator's are: the whiteboard makes its members'
// ids from them) through their login windows. Alice arranges a meeting with her friends
// group (its menu's "召开会议", the create dialog's OK); bob and carol enter
// it from their invitation cards ("进入会议"); every meeting window lists
// the three members present; each opens the own camera and every window's
// grid shows the three moving test cards; every program hears the three
// members, and once alice and carol close their microphones only bob;
// alice's grid goes to full screen, where bob's card takes the large place
// as the one who speaks, and back; alice draws on the whiteboard and the others' boards show it;
// bob writes in the meeting chat: alice's main window, behind, asks for
// attention and her chat tab is framed; bob asks to share his screen,
// alice agrees, and starting it is refused (the conference hall carries no
// screen); his viewer shows no picture;
// alice makes bob the spokesman, every window marks him and alice's follows
// him; carol leaves through the meeting's menu and alice ends the
// meeting, which closes hers and tells bob's it has ended.
//
// The programs are driven only from outside, as a user would: X pointer and
// key events (xdotool) and pictures of their windows (ImageMagick's import).
// Places inside a window come from the skin and the main window's layout.
#include "ProgramMeetingRoad.h"

namespace {

using namespace meetingroad;

TEST_F(ProgramMeetingRoad, AliceHoldsAMeetingWithBobAndCarol) {
  const std::string kAlice = "20001", kBob = "20002", kCarol = "20003";
  for (const std::string& user : {kAlice, kBob, kCarol}) ASSERT_NO_FATAL_FAILURE(RegisterAccount(user));
  ASSERT_NO_FATAL_FAILURE(MakeFriendsOf(kAlice, kBob));
  ASSERT_NO_FATAL_FAILURE(MakeFriendsOf(kAlice, kCarol));
  Program alice(dir_.path() / "alice", kAlice, display_->name());
  Program bob(dir_.path() / "bob", kBob, display_->name());
  Program carol(dir_.path() / "carol", kCarol, display_->name());
  for (Program* p : {&alice, &bob, &carol}) p->SetAccount(p->user());  // no e-mail login
  const std::string aliceMain = LogIn(alice, DemoPassword(kAlice), 0);
  ASSERT_FALSE(aliceMain.empty());
  const std::string bobMain = LogIn(bob, DemoPassword(kBob), 980);
  ASSERT_FALSE(bobMain.empty());
  const std::string carolMain = LogIn(carol, DemoPassword(kCarol), 1960);
  ASSERT_FALSE(carolMain.empty());
  Program* programs[] = {&alice, &bob, &carol};
  const std::string* mains[] = {&aliceMain, &bobMain, &carolMain};

  // Alice opens her friends group's menu (once the friends list came) and
  // chooses "召开会议": the create dialog comes with bob and carol invited.
  ASSERT_TRUE(WaitFor([&] {
    auto shot = Capture(aliceMain, dir_.path() / "friends.png");
    return shot && (shot->GetPixel(kGroupArrow.x, kFirstFriend.y) & 0xFF) < 0x90;
  })) << "step: alice's friends group";
  auto before = Shown(alice.pid());
  Tool({"xdotool", "mousemove", "--window", aliceMain, std::to_string(kGroupRow.x),
        std::to_string(kGroupRow.y)});
  Tool({"xdotool", "click", "3"});
  const std::string menu = NewWindow(alice.pid(), before);
  ASSERT_FALSE(menu.empty()) << "step: the friends group's menu\n" << WindowList(alice.pid());
  before = Shown(alice.pid());
  Click(menu, kFirstMenuItem.x, kFirstMenuItem.y);
  const std::string dialog = NewWindow(alice.pid(), before, kDialogHeight);
  ASSERT_FALSE(dialog.empty()) << "step: the create dialog\n" << WindowList(alice.pid());
  ASSERT_TRUE(WaitFor([&] {
    auto shot = Shot(dialog, "program-meeting-alice-create");
    return shot && Near(shot->GetPixel(kDialogOk.x, kDialogOk.y), 0x3C, 0x78, 0xC8, 24);
  })) << "step: the create dialog painted";
  Click(dialog, kDialogOk.x, kDialogOk.y);
  ASSERT_TRUE(WaitFor([&] { return !Shown(alice.pid()).count(dialog); }))
      << "step: the create dialog closes\n" << WindowList(alice.pid()) << alice.Log();
  ASSERT_TRUE(WaitFor([&] { return InMeeting(aliceMain); }))
      << "step: alice's meeting window\n" << alice.Log();

  // Bob's meetings tab lists the meeting (its time masked).
  ASSERT_NO_FATAL_FAILURE(ExpectRegionMatches(bobMain, kMeetingsTab, {kMeetingsTabTime},
                                              "program_meeting_tab.png"));

  // Bob and carol enter from their invitation cards.
  for (int i = 1; i < 3; ++i)
    ASSERT_TRUE(EnterFromCard(*programs[i], *mains[i]))
        << "step: " << programs[i]->user() << " enters from the card\n"
        << WindowList(programs[i]->pid()) << programs[i]->Log();

  // Every meeting window lists the three members present.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(WaitFor([&] { return MembersPresent(*mains[i]) == 3; }))
        << "step: three members in " << programs[i]->user() << "'s window, seen "
        << MembersPresent(*mains[i]);
    Shot(*mains[i], "program-meeting-" + programs[i]->user() + "-three");
  }
  ASSERT_NO_FATAL_FAILURE(ExpectRegionMatches(aliceMain, kMeetingWindow, {kMeetingVideo},
                                              "program_meeting_window.png"));

  // Each member opens the own camera (the own-camera pane's "关视频" in the
  // user panel): every window's grid shows the three members' moving test
  // cards.
  for (int i = 0; i < 3; ++i) Click(*mains[i], kOwnCameraButton.x, kOwnCameraButton.y);
  for (int i = 0; i < 3; ++i) {
    const bool moving = WaitForMovingCells(*mains[i], 3);
    Shot(*mains[i], "program-meeting-" + programs[i]->user() + "-video");
    ASSERT_TRUE(moving) << "step: three moving pictures in " << programs[i]->user() << "'s grid; "
                        << cellNote_ << programs[i]->Log();
  }

  // Each hears the others: every meeting tree shows the three members'
  // voice levels (each program's synthetic microphone plays a tone). Alice
  // and carol close their microphones ("关麦"): every program still hears
  // bob and no longer the one who closed it.
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(WaitFor([&] { return HeardRows(*mains[i]) == 0b111; }))
        << "step: " << programs[i]->user() << " hears everyone; rows heard "
        << HeardRows(*mains[i]);
  for (int i : {0, 2}) Click(*mains[i], kOwnMicrophoneButton.x, kOwnMicrophoneButton.y);
  // (The trees order their rows by the owner, the program's own member,
  // then the others: one row heard is bob's, the closed ones are silent.)
  for (int i = 0; i < 3; ++i) {
    const bool heard = WaitFor([&] {
      const int rows = HeardRows(*mains[i]);
      return rows == 0b001 || rows == 0b010 || rows == 0b100;
    });
    Shot(*mains[i], "program-meeting-" + programs[i]->user() + "-muted");
    ASSERT_TRUE(heard) << "step: " << programs[i]->user() << " hears only bob; rows heard "
                       << HeardRows(*mains[i]);
  }

  // Alice takes the grid to full screen (the strip's "▾"): the speaker
  // layout follows the one who speaks, bob's card takes the large place
  // (the name bar over it, shown while the pointer rests there, names him).
  // She leaves it with the grid tool bar's "退出全屏": the grid is back in
  // her window, moving.
  before = Shown(alice.pid());
  Click(aliceMain, kFullScreenButton.x, kFullScreenButton.y);
  std::string full, toolbar;
  ASSERT_TRUE(WaitFor([&] {
    full = ShownWindowOfSize(alice.pid(), kScreenWidth, kScreenHeight);
    toolbar = ShownWindowOfSize(alice.pid(), kGridToolbarWidth, kGridToolbarHeight);
    return !full.empty() && !toolbar.empty();
  })) << "step: full screen\n" << WindowList(alice.pid());
  // The full-screen frame is looked at on the screen (the root window).
  Shot("root", "program-meeting-alice-full-screen");
  // Full screen opens in the speaker layout ("演讲者" checked). The tool
  // bar's "宫格" gives every member an even cell: the cards' place on the
  // screen (the box around their yellow bars) moves once the layout's
  // animation has settled.
  auto settledBox = [&](const std::function<bool(const gdi::RECT&)>& wanted) {
    std::optional<gdi::RECT> last, now;
    const bool settled = WaitFor([&] {
      auto shot = Capture("root", dir_.path() / "full.png");
      if (!shot) return false;
      now = YellowBox(*shot);
      const bool same = now && last && now->left == last->left && now->top == last->top &&
                        now->right == last->right && now->bottom == last->bottom;
      last = now;
      return same && wanted(*now);
    });
    return settled ? now : std::nullopt;
  };
  const auto speakerBox = settledBox([](const gdi::RECT&) { return true; });
  ASSERT_TRUE(speakerBox.has_value()) << "step: the cards in the full-screen speaker layout";
  std::string spotlit;
  ASSERT_TRUE(WaitFor([&] {
    auto shot = Capture("root", dir_.path() / "full.png");
    const auto inside = shot ? InsideLargestCard(*shot) : std::nullopt;
    if (!inside) return false;
    Tool({"xdotool", "mousemove", std::to_string(inside->x), std::to_string(inside->y)});
    spotlit = NameOnTheNameBar(alice.pid(), {kAlice, kBob, kCarol});
    return spotlit == kBob;
  })) << "step: bob's card in the large place; the name bar names '" << spotlit << "'\n"
      << WindowList(alice.pid()) << (Shot("root", "program-meeting-alice-no-spotlight"), "");
  Shot("root", "program-meeting-alice-spotlight");
  Click(toolbar, kGridView.x, kGridView.y);
  auto moved = [&](const gdi::RECT& r) {
    return std::abs(r.left - speakerBox->left) + std::abs(r.top - speakerBox->top) +
               std::abs(r.right - speakerBox->right) + std::abs(r.bottom - speakerBox->bottom) >
           60;
  };
  const auto gridBox = settledBox(moved);
  Shot("root", "program-meeting-alice-grid-layout");
  ASSERT_TRUE(gridBox.has_value()) << "step: the grid layout in full screen";
  Click(toolbar, kLeaveFullScreen.x, kLeaveFullScreen.y);
  ASSERT_TRUE(WaitFor([&] { return ShownWindowOfSize(alice.pid(), kScreenWidth, kScreenHeight).empty(); }))
      << "step: full screen left\n" << WindowList(alice.pid());
  ASSERT_TRUE(WaitForMovingCells(aliceMain, 3)) << "step: the grid back in alice's window; " << cellNote_;

  // Alice draws on the whiteboard (a new page, the pen, one stroke): bob's
  // and carol's boards show it.
  Click(aliceMain, kBoardNewButton.x, kBoardNewButton.y);
  ASSERT_TRUE(WaitFor([&] {
    auto shot = Capture(aliceMain, dir_.path() / "page.png");
    return shot && Near(shot->GetPixel(kStroke[1].x, kStroke[1].y), 255, 255, 255, 4);
  })) << "step: alice's new whiteboard page";
  Click(aliceMain, kPenTool.x, kPenTool.y);
  Tool({"xdotool", "mousemove", "--window", aliceMain, std::to_string(kStroke[0].x),
        std::to_string(kStroke[0].y), "mousedown", "1"});
  for (int step = 1; step <= 10; ++step)
    Tool({"xdotool", "mousemove", "--window", aliceMain,
          std::to_string(kStroke[0].x + (kStroke[1].x - kStroke[0].x) * step / 10),
          std::to_string(kStroke[0].y + (kStroke[1].y - kStroke[0].y) * step / 10)});
  Tool({"xdotool", "mouseup", "1"});
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(WaitFor([&] { return StrokeShown(*mains[i]); }))
        << "step: the stroke on " << programs[i]->user() << "'s board\n" << programs[i]->Log();
    Shot(*mains[i], "program-meeting-" + programs[i]->user() + "-board");
  }

  // Bob goes to the meeting chat (the pane tabs' "聊天") and sends a line
  // (typed, Enter): alice and carol keep it from him; bob goes back to the
  // whiteboard.
  Click(bobMain, kChatTab.x, kChatTab.y);
  ASSERT_TRUE(WaitFor([&] {
    auto shot = Capture(bobMain, dir_.path() / "chat.png");
    return shot && !Near(shot->GetPixel(kStroke[1].x, kStroke[1].y), 255, 255, 255, 4);
  })) << "step: bob's chat pane instead of the board";
  Shot(bobMain, "program-meeting-bob-chat");
  ClickToFocus(bobMain, kChatInput.x, kChatInput.y);
  EXPECT_FALSE(DemandsAttention(aliceMain)) << "alice's window asks for attention before the chat";
  const std::string line = "hello from bob";
  Type(line);
  Key("Return");
  for (int i : {0, 2})
    ASSERT_TRUE(WaitFor([&] { return KeepsChatLine(*programs[i], kBob + "@", line); }))
        << "step: bob's chat line kept by " << programs[i]->user() << "\n"
        << programs[i]->Log() << bob.Log();
  // Alice's main window, behind bob's, asks for attention.
  EXPECT_TRUE(WaitFor([&] { return DemandsAttention(aliceMain); }))
      << "step: alice's main window flashed for the chat line";
  // Alice, on the whiteboard meanwhile, sees her chat tab framed.
  EXPECT_TRUE(WaitFor([&] {
    auto shot = Capture(aliceMain, dir_.path() / "chat-tab.png");
    int orange = 0;
    for (int x = kChatTab.x - 45; shot && x < kChatTab.x - 28; ++x)
      orange += Near(shot->GetPixel(x, kChatTab.y), 255, 140, 0, 10);
    return orange >= 2;
  })) << "step: alice's chat tab highlighted";
  Shot(aliceMain, "program-meeting-alice-chat-received");
  Click(bobMain, kBoardTab.x, kBoardTab.y);
  ASSERT_TRUE(WaitFor([&] { return StrokeShown(bobMain); })) << "step: bob's board back";

  // Bob asks to share his screen (the meeting group's first item,
  // "申请屏幕共享"): he is told the request went out, alice is asked and
  // agrees, bob is told she did. His "开启屏幕共享" (the second item) is
  // refused: a meeting through the conference hall carries no screen.
  before = Shown(bob.pid());
  auto aliceBefore = Shown(alice.pid());
  ASSERT_TRUE(ChooseMeetingMenuItem(bob, bobMain, 0)) << "step: bob's meeting menu: " << menuFailure_;
  ASSERT_TRUE(DismissTheInformation(bob, before, "share-applied")) << "step: bob told of his request\n"
                                                           << WindowList(bob.pid());
  before = Shown(bob.pid());
  ASSERT_TRUE(ConfirmTheBox(alice, aliceBefore, "share-asked"))
      << "step: alice asked to let bob share\n" << WindowList(alice.pid()) << alice.Log();
  ASSERT_TRUE(DismissTheInformation(bob, before, "share-agreed")) << "step: bob told alice agreed\n"
                                                          << WindowList(bob.pid()) << bob.Log();
  before = Shown(bob.pid());
  ASSERT_TRUE(ChooseMeetingMenuItem(bob, bobMain, 1)) << "step: bob's meeting menu again: " << menuFailure_;
  ASSERT_TRUE(DismissTheInformation(bob, before, "share-refused")) << "step: bob's share refused\n"
                                                           << WindowList(bob.pid());
  // His "查看屏幕共享" (the third item) opens the viewer (640 x 508), whose
  // picture area stays dark grey: no screen comes. Its "×" closes it.
  before = Shown(bob.pid());
  ASSERT_TRUE(ChooseMeetingMenuItem(bob, bobMain, 2)) << "step: bob's meeting menu once more: " << menuFailure_;
  std::string viewer;
  ASSERT_TRUE(WaitFor([&] {
    viewer = ShownWindowOfSize(bob.pid(), 640, 508);
    if (viewer.empty() || before.count(viewer)) return false;
    auto shot = Shot(viewer, "program-meeting-bob-screen-share-viewer");
    return shot && Near(shot->GetPixel(320, 400), 42, 42, 42, 4);
  })) << "step: bob's screen-share viewer\n" << WindowList(bob.pid());
  Click(viewer, 640 - 15, 14);
  ASSERT_TRUE(WaitFor([&] { return !Shown(bob.pid()).count(viewer); })) << "step: the viewer closes";

  // Alice makes bob the spokesman (his row's menu: "设为主讲人", confirmed):
  // every window marks him, alice's window follows him ("停止受控" shows).
  ASSERT_TRUE(RunMemberMenu(alice, aliceMain, 1, 0)) << "step: bob made spokesman: " << menuFailure_ << "\n" << alice.Log();
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(WaitFor([&] { return SpokesmanRow(*mains[i]) >= 0; }))
        << "step: the spokesman marked in " << programs[i]->user() << "'s window";
  EXPECT_EQ(SpokesmanRow(aliceMain), 1) << "bob's row in alice's window";
  ASSERT_TRUE(WaitFor([&] {
    auto shot = Capture(aliceMain, dir_.path() / "controlled.png");
    if (!shot) return false;
    int blue = 0;
    for (int y = kControlledButton.top; y < kControlledButton.bottom; ++y)
      for (int x = kControlledButton.left; x < kControlledButton.right; ++x)
        blue += Blue(shot->GetPixel(x, y)) > 0xA0 && Red(shot->GetPixel(x, y)) < 0x80;
    return blue >= 300;
  })) << "step: alice follows the spokesman";
  Shot(aliceMain, "program-meeting-alice-controlled");

  // Carol leaves through the meeting group's menu ("离开会议", confirmed):
  // her window goes back to the empty host, the others see two members.
  ASSERT_TRUE(RunMeetingMenu(carol, carolMain, kLeaveItem)) << "step: carol leaves: " << menuFailure_ << "\n" << carol.Log();
  ASSERT_TRUE(WaitFor([&] { return !InMeeting(carolMain); })) << "step: carol's window closes";
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(WaitFor([&] { return MembersPresent(*mains[i]) == 2; }))
        << "step: two members in " << programs[i]->user() << "'s window, seen "
        << MembersPresent(*mains[i]);

  // Alice ends the meeting ("结束会议", confirmed): her window closes, bob's
  // tells that it has ended and lists nobody present.
  ASSERT_TRUE(RunMeetingMenu(alice, aliceMain, kEndItem)) << "step: alice ends: " << menuFailure_ << "\n" << alice.Log();
  ASSERT_TRUE(WaitFor([&] { return !InMeeting(aliceMain); })) << "step: alice's window closes";
  ASSERT_TRUE(WaitFor([&] { return MembersPresent(bobMain) == 0; }))
      << "step: nobody present in bob's window";
  for (int i = 0; i < 3; ++i) Shot(*mains[i], "program-meeting-" + programs[i]->user() + "-ended");
  // No program keeps a busy box (the whiteboard history's) after the end.
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(WaitFor([&] { return ShownWindowOfSize(programs[i]->pid(), 200, 100).empty(); }))
        << programs[i]->user() << " keeps a busy box\n" << WindowList(programs[i]->pid());
}

}  // namespace
