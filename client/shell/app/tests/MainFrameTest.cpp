// The main window on the headless display: its parts and where they sit,
// the two layouts, the hosted panes, the UI queue's timer and the accessors
// the windows of a login use.
#include <algorithm>
#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "MainFrameTestSupport.h"
#include "os/Log.h"
#include "app/ContainerWnd.h"
#include "app/MainUser.h"
#include "ui/Display.h"
#include "ui/HotKey.h"
#include "widgets/UserNameDisplay.h"

namespace {

using apptest::MainFrameFixture;
using apptest::PumpAll;
using apptest::PumpUntil;

// Drives a real CUIMainFrame, opened by the fixture's Open, through direct calls, sent messages
// and injected input, then compares window rectangles, control state and what a pane, a listener
// or the config recorded. The test's thread is the UI thread: sent messages are handled before the
// call returns, but posted records and input wait until PumpAll or PumpUntil runs the queue.
// Layout checks subtract the frame's corner to get offsets inside the window, while placement
// checks compare screen coordinates with the work area. The sizes expected throughout are 980 by
// 730 for the normal layout and a width of 249 for the simple one.
class MainFrameTest : public MainFrameFixture {};

TEST_F(MainFrameTest, CreationBuildsThePanelThePanesAndTheTabHostInTheNormalLayout) {
  Open();
  EXPECT_FALSE(frame->IsWindowVisible());  // created hidden
  EXPECT_EQ(frame->GetWindowText(), "Quorvane");
  // The client area is expected to have the full window size, so the offsets below, taken from
  // window rectangles, are client offsets as well.
  const gdi::RECT client = frame->GetClientRect();
  EXPECT_EQ(client.right, CUIMainFrame::kNormalWidth);
  EXPECT_EQ(client.bottom, CUIMainFrame::kHeight);

  // The own-user panel at (8, 58), 233 × 200; the contacts pane below it
  // down to 8 pixels above the bottom.
  HWND panel = frame->GetDlgItem(CUIMainFrame::kUserPanelId);
  ASSERT_NE(panel, nullptr);
  const gdi::RECT origin = Rect(frame->m_hWnd);
  gdi::RECT p = Rect(panel);
  EXPECT_EQ(p.left - origin.left, 8);
  EXPECT_EQ(p.top - origin.top, 58);
  EXPECT_EQ(p.right - p.left, 233);
  EXPECT_EQ(p.bottom - p.top, 200);
  ASSERT_NE(contacts, nullptr);
  EXPECT_EQ(contacts->childId, CUIMainFrame::kContactsPaneId);
  EXPECT_EQ(frame->Pane(MainPaneKind::kContacts), contacts);
  gdi::RECT c = Rect(contacts->PaneWindow());
  // The pane starts where the panel ends: 58 + 200 = 258. If the panel's top or height changes,
  // this number has to change with it.
  EXPECT_EQ(c.top - origin.top, 258);
  EXPECT_EQ(c.bottom - origin.top, CUIMainFrame::kHeight - 8);

  // The tab host fills the chat placeholder less one pixel of height and
  // holds an empty chat host while no chat library is linked.
  ASSERT_NE(frame->Container(), nullptr);
  gdi::RECT t = Rect(frame->Container()->m_hWnd);
  EXPECT_EQ(t.left - origin.left, 249);
  EXPECT_EQ(t.top - origin.top, 36);
  // The bottom margin is the same 8 pixels as under the contacts pane: 730 - 8 = 722.
  EXPECT_EQ(t.bottom - origin.top, 722);
  EXPECT_NE(frame->Container()->ChatHost(), nullptr);
  EXPECT_EQ(frame->Pane(MainPaneKind::kChatHost), nullptr);

  for (int id : {CUIMainFrame::kMaximize, CUIMainFrame::kMinimize, CUIMainFrame::kClose,
                 CUIMainFrame::kEnterSimple}) {
    // The style bit is read instead of asking whether the window is visible: the frame is still
    // hidden here, and a child of a hidden parent counts as not visible whatever its own style
    // says.
    EXPECT_TRUE(ui::GetWindowLongPtr(frame->GetDlgItem(id), ui::GWL_STYLE) & ui::WS_VISIBLE) << id;
  }
  for (int id : {CUIMainFrame::kMinimizeSimple, CUIMainFrame::kCloseSimple,
                 CUIMainFrame::kLeaveSimple}) {
    EXPECT_FALSE(ui::GetWindowLongPtr(frame->GetDlgItem(id), ui::GWL_STYLE) & ui::WS_VISIBLE) << id;
  }
  EXPECT_EQ(GetThreadMainFrame(), frame.get());
}

TEST_F(MainFrameTest, TheSimpleLayoutStaysInsideTheWorkAreaAndTheNormalOneComesBack) {
  Open();
  const gdi::RECT work = ui::GetWorkArea();
  struct Case {
    int left, top;
    int expectLeft, expectTop;
  };
  const int workWidth = work.right - work.left;
  const int workHeight = work.bottom - work.top;
  // The left edge is kept when the narrow window fits and pulled in when it does not: from 1800 it
  // would reach to 2049, so it ends 249 before the right edge. A corner at 0,0 moves to 1,1. A top
  // 100 above the bottom edge rises to 730 above it, as the height stays the same.
  for (const Case& k : {Case{1800, 100, workWidth - 249, 100}, Case{0, 0, 1, 1},
                        Case{300, workHeight - 100, 300, workHeight - 730}}) {
    frame->MoveWindow(gdi::RECT{k.left, k.top, k.left + 980, k.top + 730}, true);
    frame->EnterSimpleMode();
    const gdi::RECT r = frame->GetWindowRect();
    EXPECT_EQ(r.left, k.expectLeft) << k.left;
    EXPECT_EQ(r.top, k.expectTop) << k.top;
    EXPECT_EQ(r.right - r.left, CUIMainFrame::kSimpleWidth);
    EXPECT_TRUE(frame->IsSimpleMode());
    // The check box has to follow the mode even when the mode was set by a call and not by a click
    // on the box.
    EXPECT_EQ(frame->GetSkinControl<LibUIDK::CSkinButton>(CUIMainFrame::kSimpleCheck)->GetCheck(),
              1);
    // Going back to the normal layout also prepares the next round, whose MoveWindow gives the
    // window its normal width of 980 again.
    frame->LeaveSimpleMode();
    EXPECT_EQ(frame->GetWindowRect().right - frame->GetWindowRect().left,
              CUIMainFrame::kNormalWidth);
    EXPECT_FALSE(frame->IsSimpleMode());
  }
}

TEST_F(MainFrameTest, AMeetingLeavesTheSimpleLayoutAndMovesTheContactsPaneDown) {
  Open();
  frame->EnterSimpleMode();
  // The offset from the frame's own top is compared, not the screen position, so a move of the
  // whole window during the change of layout does not disturb the result.
  const int before = Rect(contacts->PaneWindow()).top - Rect(frame->m_hWnd).top;
  frame->SetMeetingState(true);
  EXPECT_FALSE(frame->IsSimpleMode());
  EXPECT_EQ(Rect(contacts->PaneWindow()).top - Rect(frame->m_hWnd).top, before + 22);
  frame->SetMeetingState(false);
  EXPECT_EQ(Rect(contacts->PaneWindow()).top - Rect(frame->m_hWnd).top, before);
}

// During a meeting the own-user panel is 22 pixels higher: the meeting list
// reaches down to its new bottom, and the panel shows its meeting picture
// (the normal one again afterwards).
TEST_F(MainFrameTest, AMeetingGrowsThePanelsMeetingListAndSwitchesItsPicture) {
  apptest::FakePane* meetings = nullptr;
  // The maker has to be registered before Open, because the panes are made while the window is
  // created. It hands the pane over to its caller and keeps only a plain pointer for the checks.
  RegisterMainPaneMaker(MainPaneKind::kMeetingList, [&meetings](IMainFrame&) {
    auto pane = std::make_unique<apptest::FakePane>();
    meetings = pane.get();
    return pane;
  });
  Open();
  // The maker holds a reference to a local variable of this test, and the registration would
  // outlast it, so it is replaced by an empty one as soon as the window has its pane.
  RegisterMainPaneMaker(MainPaneKind::kMeetingList, {});
  ASSERT_NE(meetings, nullptr);
  auto* panel = dynamic_cast<CUIMainUser*>(CWnd::FromHandle(frame->GetDlgItem(CUIMainFrame::kUserPanelId)));
  ASSERT_NE(panel, nullptr);
  // The left, top and right of the list come from the skin's place for it. The bottom is not taken
  // from there: it is the panel's height, 200 normally and 200 + 22 = 222 in a meeting.
  const gdi::RECT place = panel->Layout().FindControl(CUIMainUser::kMeetingPlace)->rect;
  // Turns the list's screen rectangle into panel coordinates. Both windows are measured anew on
  // each call, as the panel itself moves when a meeting starts.
  auto listPlace = [&] {
    gdi::RECT r = Rect(meetings->PaneWindow());
    const gdi::RECT p = Rect(panel->m_hWnd);
    return gdi::RECT{r.left - p.left, r.top - p.top, r.right - p.left, r.bottom - p.top};
  };
  // The panel's colour a little below its top edge, as drawn.
  auto panelColour = [&] {
    // Pending messages run first, then the frame and its children are painted, so the captured
    // surface shows the current state and not an older drawing.
    PumpAll();
    ui::UpdateWindow(frame->m_hWnd);
    for (HWND c : ui::GetChildren(frame->m_hWnd)) ui::UpdateWindow(c);
    auto shot = ui::CaptureWindowSurface(frame->m_hWnd);
    // The panel's corner is at 8,58, so the pixel read is at 10,59. The mask drops the top byte
    // and keeps the three colours. A failed capture gives 0, and two of those would fail the later
    // check that the colours differ.
    return shot ? shot->GetPixel(8 + 2, 58 + 1) & 0xFFFFFF : 0u;
  };
  ui::ShowWindow(frame->m_hWnd, ui::SW_SHOW);
  PumpAll();
  const uint32_t normal = panelColour();
  EXPECT_EQ(listPlace(), (gdi::RECT{place.left, place.top, place.right, 200}));
  EXPECT_FALSE(panel->ShowsMeetingBackground());

  frame->SetMeetingState(true);
  PumpAll();
  EXPECT_EQ(listPlace(), (gdi::RECT{place.left, place.top, place.right, 222}));
  EXPECT_TRUE(panel->ShowsMeetingBackground());
  const uint32_t meeting = panelColour();
  EXPECT_NE(meeting, normal);
  // In the masked value the lowest byte is blue and the byte at bit 16 is red, so this asks for
  // more blue than red without fixing an exact colour.
  EXPECT_GT(meeting & 0xFF, (meeting >> 16) & 0xFF);  // the meeting picture's blue

  frame->SetMeetingState(false);
  PumpAll();
  EXPECT_EQ(listPlace(), (gdi::RECT{place.left, place.top, place.right, 200}));
  EXPECT_EQ(panelColour(), normal);
}

// Records the number of each message it is given, in the order of arrival. The vector has no lock,
// so the listener must be called on the thread that reads it.
class CountingListener : public IUserMessage {
 public:
  bool OnUserMessage(MSG msg) override {
    messages.push_back(msg.message);
    return true;
  }
  std::vector<UINT> messages;
};

TEST_F(MainFrameTest, RecordsPostedFromAnotherThreadReachTheirListenerOnTheUIThread) {
  Open();
  CountingListener listener;
  HWND key = contacts->PaneWindow();
  IMainFrame* main = frame.get();
  main->AddUserMessageListener(key, &listener);
  std::thread producer([&] {
    // The numbers run from WM_USER + 1 to WM_USER + 50, so a lost, doubled or reordered record
    // shows up in the comparison below.
    for (UINT i = 1; i <= 50; ++i) main->PostUIMessage(key, ui::WM_USER + i, 0, 0);
  });
  // The producer is finished before the first pump. All fifty records therefore wait in the queue,
  // and the listener's vector is touched by the test's thread alone.
  producer.join();
  ASSERT_TRUE(PumpUntil([&] { return listener.messages.size() == 50; }));
  for (UINT i = 0; i < 50; ++i) EXPECT_EQ(listener.messages[i], ui::WM_USER + 1 + i);
  // The frame lives until TearDown while the listener is a local of this test, so it has to be
  // taken out before the test returns.
  main->RemoveUserMessageListener(key);
}

TEST_F(MainFrameTest, AccessorsGiveTheBareAccountAndTheDisplayNameShowsEverywhere) {
  Open();
  frame->SetLoginRequest(1, "alice", "digest");
  frame->OnLogin(im::UID("alice@example.org/windows"), "", "", "");
  EXPECT_EQ(frame->GetSelfAccount(), "alice@example.org");
  EXPECT_FALSE(frame->GetUserDatabaseKey().empty());
  frame->SetAccountName("");  // ignored
  EXPECT_EQ(frame->DisplayName(), "");
  // The ampersand must come back unchanged in the title, the panel and the tip, neither doubled
  // nor swallowed as the mark of a shortcut letter.
  frame->SetAccountName("Alice & Co");
  EXPECT_EQ(frame->GetWindowText(), "Alice & Co(alice)");
  EXPECT_EQ(frame->UserPanel()->ShownName(), "Alice & Co");
  EXPECT_EQ(frame->TrayIcon().Tip(), "Quorvane\nAlice & Co(alice) [在线]");
}

TEST_F(MainFrameTest, LibraryCallbacksFromAnotherThreadNeverWaitForTheUIThread) {
  Open();
  frame->SetLoginRequest(1, "alice", "digest");
  frame->ShowMainWindow(ui::SW_SHOW);
  // This thread does not pump while the callbacks run: a callback that waited
  // for the window's thread would hang here, and the layer's guard stops
  // one that tries.
  std::thread library([&] {
    frame->OnLogin(im::UID("alice@example.org/windows"), "", "", "");
    frame->OnSystemMessage(u"text", u"https://a.example/");
    frame->OnPaidServiceNotice(4, 2000030400, 16);
    frame->OnPaidServiceExpiring(2000030400);
    frame->OnDisconnect(false, 1);
    frame->OnDisconnect(true, 1);
    frame->OnLogout();
  });
  library.join();
  // Counted before the pump, while what the seven callbacks queued is still untouched: three of
  // them leave a notice.
  EXPECT_EQ(frame->QueuedNotices(), 3u);
  PumpAll();
}

TEST_F(MainFrameTest, TheLoginSetsTheAccountUpOnTheUIThreadAndTheSoundsFollowThePresence) {
  // alice's own settings, as an earlier login stored them.
  std::filesystem::create_directories(host.dir.path() / "alice");
  host.config.m_account = "alice";
  host.config.m_notifySoundMute = true;
  host.config.m_sendMsgType = 1;
  host.config.m_fontStyle = "SimSun|12|0|0|0|0";
  ASSERT_TRUE(host.config.SaveUser());
  // The values in memory are put back after saving, so the ones checked after the login can only
  // have come from the stored settings.
  host.config.m_account.clear();
  host.config.m_notifySoundMute = false;
  host.config.m_sendMsgType = 0;
  host.config.m_fontStyle.clear();

  Open();
  frame->SetLoginRequest(1, "alice@example.org", "digest");
  // The library's thread waits while the UI thread runs the set-up.
  std::thread library([&] { frame->OnLogin(im::UID("alice@example.org/windows"), "", "", ""); });
  // The set-up runs inside this pump. The result is kept and asserted only after the join, because
  // leaving the test with a joinable std::thread would end the whole process.
  const bool done = PumpUntil([&] { return frame->IsSetupDone(); });
  library.join();
  ASSERT_TRUE(done);
  EXPECT_EQ(host.config.m_account, "alice");
  EXPECT_EQ(host.config.m_lastActiveUser, "alice");
  EXPECT_EQ(host.config.m_sendMsgType, 1);
  EXPECT_TRUE(host.config.m_notifySoundMute);
  EXPECT_TRUE(frame->Sounds().IsMuted());
  // The panes set up their per-account parts with the stored chat font.
  ASSERT_NE(contacts, nullptr);
  EXPECT_EQ(contacts->setUps, std::vector<std::string>{"alice|SimSun|12|0|0|0|0"});

  // Away and busy mute the sounds; online unmutes them unless the user
  // muted them in the settings.
  struct Case {
    bool mutedSetting;
    int state;
    bool muted;
  };
  // The rounds share one frame, so their order matters: they also cover the way back from busy (3)
  // to online (1), once with the setting muted, where the sounds stay off, and once without, where
  // they come on.
  const Case cases[] = {
      {true, 1, true}, {false, 1, false}, {false, 2, true},
      {false, 3, true}, {true, 1, true}, {false, 1, false},
  };
  for (const Case& c : cases) {
    // The setting is written before the presence call, whose result has to combine the two: muted
    // if either the setting or the state asks for it.
    host.config.m_notifySoundMute = c.mutedSetting;
    frame->SetPresenceDisplay(c.state);
    EXPECT_EQ(frame->Sounds().IsMuted(), c.muted) << c.mutedSetting << " " << c.state;
  }
}

TEST_F(MainFrameTest, CtrlAltXGoesToTheHotKeyListenersInTurnUntilOneTakesIt) {
  // Writes its number into the shared list when asked, so the list shows who was asked and in
  // which order. The value returned by OnHotKey decides whether the next listener gets a turn.
  struct Listener : IHotKey {
    Listener(bool t, std::vector<int>* a, int n) : takes(t), asked(a), name(n) {}
    bool takes;
    std::vector<int>* asked;
    int name;
    bool OnHotKey(int id) override {
      EXPECT_EQ(id, 10001);
      asked->push_back(name);
      return takes;
    }
  };
  std::vector<int> asked;
  Listener declines(false, &asked, 1), takes(true, &asked, 2), last(true, &asked, 3);
  Open();
  ASSERT_TRUE(frame->HasCaptureHotKey());
  frame->AddHotKeyListener(&declines);
  frame->AddHotKeyListener(&takes);
  frame->AddHotKeyListener(&last);
  ASSERT_TRUE(ui::InjectHotKey(ui::MOD_CONTROL | ui::MOD_ALT, 'X'));
  ASSERT_TRUE(PumpUntil([&] { return asked.size() >= 2; }));
  // The wait ends at two entries; pumping the rest gives a wrongly asked third listener the chance
  // to appear before the list is compared.
  PumpAll();
  EXPECT_EQ(asked, (std::vector<int>{1, 2}));

  // A listener that went is not asked; the key goes with the window.
  frame->RemoveHotKeyListener(&takes);
  // The list is emptied so that the wait for two entries counts only the second press.
  asked.clear();
  ASSERT_TRUE(ui::InjectHotKey(ui::MOD_CONTROL | ui::MOD_ALT, 'X'));
  ASSERT_TRUE(PumpUntil([&] { return asked.size() >= 2; }));
  EXPECT_EQ(asked, (std::vector<int>{1, 3}));
  frame->RemoveHotKeyListener(&declines);
  frame->RemoveHotKeyListener(&last);
  // The frame still exists as an object here; destroying its window alone has to release the key,
  // after which the injected press finds nobody registered.
  frame->DestroyWindow();
  EXPECT_FALSE(ui::InjectHotKey(ui::MOD_CONTROL | ui::MOD_ALT, 'X'));
}

TEST_F(MainFrameTest, APressAnywhereOnTheThreadReachesTheContactsPaneThroughTheQueue) {
  Open();
  frame->ShowWindow(ui::SW_SHOW);
  // The press lands on the tab host, not on the contacts pane, so the pane can learn of it only
  // through the main window.
  HWND target = frame->Container()->m_hWnd;
  const gdi::RECT r = Rect(target);
  const gdi::POINT at{r.left + 10, r.top + 20};
  ui::InjectMouseMove(at);
  ui::InjectMouseButton(ui::MouseButton::Left, true, at);
  ui::InjectMouseButton(ui::MouseButton::Left, false, at);
  ASSERT_TRUE(PumpUntil([&] { return !contacts->clicks.empty(); }));
  // The pane gets screen coordinates, not ones relative to the window that was pressed.
  EXPECT_EQ(contacts->clicks[0].x, at.x);
  EXPECT_EQ(contacts->clicks[0].y, at.y);
}

TEST_F(MainFrameTest, TheMoveOfTheWindowIsRelayedToEveryListenerAtOnce) {
  Open();
  CountingListener listener;
  // The key is the contacts pane's window although the message sought belongs to the frame: a
  // relayed message reaches listeners whatever window they registered under.
  frame->AddUserMessageListener(contacts->PaneWindow(), &listener);
  frame->MoveWindow(gdi::RECT{50, 60, 50 + 980, 60 + 730}, true);
  PumpAll();
  // Looks for WM_MOVE anywhere in the list, since the change of place may bring other messages
  // along with it.
  EXPECT_NE(std::find(listener.messages.begin(), listener.messages.end(),
                      static_cast<UINT>(ui::WM_MOVE)),
            listener.messages.end());
  frame->RemoveUserMessageListener(contacts->PaneWindow());
}

TEST_F(MainFrameTest, ARecreatedTaskbarGetsTheIconAgainAfterTheLogin) {
  Open();
  frame->SetLoginRequest(1, "alice", "digest");
  frame->OnLogin(im::UID("alice@example.org/windows"), "", "", "");
  frame->ShowMainWindow(ui::SW_SHOW);
  ASSERT_TRUE(frame->TrayIcon().IsInTray());
  frame->TrayIcon().DeleteIcon();  // the tray went away with the task bar
  ASSERT_FALSE(frame->TrayIcon().IsInTray());
  // Windows broadcasts this registered message when the task bar is created anew. It is sent, not
  // posted, so the handler has finished before the next check.
  frame->SendMessage(ui::RegisterWindowMessage("TaskbarCreated"), 0, 0);
  EXPECT_TRUE(frame->TrayIcon().IsInTray());
  // No display name was set here, so the part before the bracket stays empty: (alice) instead of a
  // name followed by (alice).
  EXPECT_EQ(frame->TrayIcon().Tip(), "Quorvane\n(alice) [在线]");
}

#ifndef NDEBUG
using MainFrameDeathTest = MainFrameTest;

TEST_F(MainFrameDeathTest, ABlockingWindowCallUnderTheLibraryGuardStopsTheProcess) {
  // In this style the child process starts the test program afresh and runs this test up to the
  // statement, which suits a test that starts threads better than a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Open();
  HWND main = frame->m_hWnd;
  EXPECT_DEATH(
      {
        std::thread library([main] {
          // The guard is made on the library thread itself, as it is that thread, not the owner of
          // the window, that must not wait.
          ui::ScopedNoWindowWaits guard;
          ui::ShowWindow(main, ui::SW_SHOW);  // carried to the owner: waits
        });
        library.join();
      },
      "must not wait for a window's thread");
}
#else
// What the user's (optimised) build does with the same fault: the call goes
// through once the owner serves it, and the first one is reported in the log.
std::vector<std::string> g_logged;
// Copies both views into strings of its own, since the list is read long after the call. It is a
// plain function with a global list because the log takes a function pointer.
void KeepLogLine(std::string_view source, std::string_view text) {
  g_logged.push_back(std::string(source) + ": " + std::string(text));
}

TEST_F(MainFrameTest, ABlockingWindowCallUnderTheLibraryGuardGoesThroughAndIsLoggedOnce) {
  // Set before Open, so a line logged while the window is created would also count and break the
  // check for exactly one.
  os::SetLogHandler(&KeepLogLine);
  Open();
  HWND main = frame->m_hWnd;
  std::atomic<bool> done{false};
  std::thread library([main, &done] {
    ui::ScopedNoWindowWaits guard;
    ui::ShowWindow(main, ui::SW_SHOW);  // carried to the owner: waits
    ui::ShowWindow(main, ui::SW_HIDE);
    ui::ShowWindow(main, ui::SW_SHOW);
    done = true;
  });
  // Pumping is what lets the carried calls finish: this thread owns the window, and joining first
  // would leave both threads waiting for each other.
  const bool through = PumpUntil([&] { return done.load(); });
  if (!through) library.detach();  // stuck in the window call: leave it to the process's end
  ASSERT_TRUE(through);
  library.join();
  // Taken out only after the join, when no further call of the library thread can log. Three calls
  // were made, yet one line is expected.
  os::SetLogHandler(nullptr);
  EXPECT_TRUE(ui::IsWindowVisible(main));
  ASSERT_EQ(g_logged.size(), 1u);
  EXPECT_NE(g_logged[0].find("window layer: a thread that must not wait for a window's thread"),
            std::string::npos)
      << g_logged[0];
}
#endif

}  // namespace

namespace {

using apptest::MainFrameFixture;
using apptest::PumpAll;

class OwnUserPanelTest : public MainFrameFixture {};

TEST_F(OwnUserPanelTest, TheBadgeFollowsTheRoleAndAnEmptyNameShowsTheKeptOne) {
  Open();
  CUIMainUser* panel = frame->UserPanel();
  panel->SetUserName("");
  EXPECT_EQ(panel->ShownName(), "");  // nothing kept yet: an empty name, no badge
  EXPECT_EQ(panel->Badge(), "");
  panel->SetUserName("Alice");
  struct Case {
    int role;
    std::string badge;
  };
  // From 4 to 7 the badge's number is the role less 3: 4 gives VIP1 and 7 gives VIP4. Role 3 has a
  // badge of its own, and roles below 3 or above 7 have none. Role 8 comes right after 7, so an
  // old badge must also be cleared.
  for (const Case& k : {Case{0, ""}, Case{1, ""}, Case{2, ""}, Case{3, "VIPX"}, Case{4, "VIP1"},
                        Case{7, "VIP4"}, Case{8, ""}, Case{-1, ""}}) {
    frame->OnPaidServiceNotice(k.role, 0, 8);
    // An empty name makes the panel show the kept one again, now with the badge of the role just
    // given.
    panel->SetUserName("");
    EXPECT_EQ(panel->Badge(), k.badge) << k.role;
    EXPECT_EQ(panel->NameDisplay().BadgeText(), k.badge) << k.role;
    EXPECT_EQ(panel->ShownName(), "Alice");
  }
}

TEST(OwnUserPanelTipTest, TheAccountTypeTipNamesTheTypeTheEndAndTheMeetingSize) {
  EXPECT_EQ(CUIUserNameDisplay::AccountTypeTip("", 0, 4), "账号类型: 免费\n会议人数: 4");
  // A paid account without an end date gets the type line alone; the 16 is not shown.
  EXPECT_EQ(CUIUserNameDisplay::AccountTypeTip("VIP1", 0, 16), "账号类型: 付费");
  // 2033-05-18 12:00 UTC: that day in every time zone from UTC-11 to UTC+11.
  const std::string tip = CUIUserNameDisplay::AccountTypeTip("VIP2", 2000030400, 50);
  // Searching backwards from position 0 can match only at the start, so this is a test for the
  // beginning of the text. It stops after the month; the next check looks at the end.
  EXPECT_EQ(tip.rfind("账号类型: 付费\n到期时间: 2033年05月", 0), 0u) << tip;
  EXPECT_EQ(tip.substr(tip.size() - std::string("\n会议人数: 50").size()), "\n会议人数: 50");
}

TEST_F(OwnUserPanelTest, TheStateIgnoresValuesAboveTheStatesAndChoosingTheCurrentOneDoesNothing) {
  Open();
  CUIMainUser* panel = frame->UserPanel();
  panel->SetState(3);
  EXPECT_EQ(panel->GetState(), 3);
  // The states run from 0 to 3. A 4 is dropped and the earlier 3 stays, instead of being clamped
  // or reset to 0.
  panel->SetState(4);
  EXPECT_EQ(panel->GetState(), 3);
  panel->ChooseState(3);  // the current one: no request at all
  EXPECT_EQ(panel->GetState(), 3);
  panel->SetState(0);
  EXPECT_EQ(panel->StateButton().GetState(), 0);  // nothing drawn
  // The name display shows the name and the account type the panel holds.
  panel->SetUserName("Alice");
  EXPECT_EQ(panel->NameDisplay().Text(), "Alice");
  EXPECT_EQ(panel->NameDisplay().GetDlgCtrlID(), CUIMainUser::kNameText);
}

class MainFramePlacementTest : public MainFrameFixture {};

TEST_F(MainFramePlacementTest, SavedPlacementIsFittedIntoTheWorkAreaUnlessMaximised) {
  const gdi::RECT work = ui::GetWorkArea();
  struct Case {
    WindowRect saved;
    bool maximised;
    int expectLeft, expectTop;  // -1: the centred default
  };
  // The saved rectangles are all 980 by 730, so fitting one only moves it. The first would end at
  // 1330 and is raised until its bottom meets the work area's; the second would end at 2480 and is
  // moved left in the same way.
  const Case cases[] = {
      {{100, 600, 1080, 1330}, false, 100, static_cast<int>(work.bottom) - 730},  // below: up
      {{1500, 50, 2480, 780}, false, static_cast<int>(work.right) - 980, 50},     // right: left
      {{100, 100, 1080, 830}, true, -1, -1},                                      // maximised
  };
  for (const Case& k : cases) {
    PackWindowRect(k.saved, &host.config);
    host.config.m_mainWndMaximize = k.maximised;
    Open();
    // Read between Open and ShowMainWindow: the saved placement is applied when the window is
    // shown, so this is still the centred default that the maximised case must keep.
    const gdi::RECT centred = frame->GetWindowRect();
    frame->ShowMainWindow(ui::SW_SHOW);
    const gdi::RECT r = frame->GetWindowRect();
    if (k.expectLeft < 0) {
      EXPECT_EQ(r.left, centred.left);
      EXPECT_EQ(r.top, centred.top);
      EXPECT_FALSE(frame->IsSimpleMode());
    } else {
      EXPECT_EQ(r.left, k.expectLeft);
      EXPECT_EQ(r.top, k.expectTop);
    }
    // The old window goes, and its last messages with it, before the next round stores another
    // placement and opens a new one.
    frame.reset();
    PumpAll();
  }
}

TEST_F(MainFramePlacementTest,
       MaximisingFillsTheWorkAreaOrTheFullScreenHoldAndKeepsTheSimpleWidth) {
  Open();
  frame->ShowWindow(ui::SW_SHOW);
  const gdi::RECT work = ui::GetWorkArea();
  HWND holder = ui::CreateWindowEx(
      0, "", "shared screen", ui::WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr,
      [](HWND h, UINT m, WPARAM w, LPARAM l) { return ui::DefWindowProc(h, m, w, l); });
  struct Case {
    const char* what;
    bool simple;
    HWND hold;
    gdi::RECT holdRect;
    gdi::RECT expect;
  };
  const gdi::RECT held{100, 50, 1380, 850};
  // The simple case has to stay last. The loop enters the simple layout without leaving it, and
  // the checks of the smallest size after the loop start from there.
  const Case cases[] = {
      {"normal", false, nullptr, {}, work},
      {"held", false, holder, held, held},
      {"simple", true, nullptr, {}, {work.left, work.top, work.left + 249, work.bottom}},
  };
  for (const Case& k : cases) {
    if (k.simple) frame->EnterSimpleMode();
    frame->SetFullScreenHold(k.hold, k.holdRect);
    frame->ShowWindow(ui::SW_SHOWMAXIMIZED);
    EXPECT_EQ(frame->GetWindowRect(), k.expect) << k.what;
    frame->ShowWindow(ui::SW_RESTORE);
    // The hold is lifted after each round; otherwise the simple case would be measured against the
    // held rectangle instead of the work area.
    frame->SetFullScreenHold(nullptr, gdi::RECT{});
  }
  ui::MINMAXINFO info{};
  frame->SendMessage(ui::WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize, (gdi::POINT{249, 730}));
  // The smallest size is worked out for the current layout on each request, so the same message
  // now answers 980 instead of 249.
  frame->LeaveSimpleModeIfSet();
  frame->SendMessage(ui::WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize, (gdi::POINT{980, 730}));
  ui::DestroyWindow(holder);
}

TEST_F(MainFramePlacementTest, ASimpleWindowAtTheTopEdgeCollapsesWhenTheMouseLeavesAndGrowsBack) {
  Open();
  frame->ShowWindow(ui::SW_SHOW);
  frame->EnterSimpleMode();
  const gdi::RECT before = frame->GetWindowRect();
  // Keeps the width and height and changes only the top to 0, the edge at which the window may
  // collapse.
  frame->MoveWindow(gdi::RECT{before.left, 0, before.right, before.bottom - before.top}, true);
  ui::InjectMouseMove(gdi::POINT{before.left - 50, 500});  // outside the window
  PumpAll();
  frame->SendMessage(ui::WM_MOUSELEAVE, 0, 0);
  EXPECT_TRUE(frame->IsCollapsed());
  // Two pixels stay on the screen, so the mouse still has something to touch that brings the
  // window back to its full height.
  EXPECT_EQ(frame->GetWindowRect().bottom - frame->GetWindowRect().top, 2);
  frame->SendMessage(ui::WM_MOUSEMOVE, 0, 0);
  EXPECT_FALSE(frame->IsCollapsed());
  EXPECT_EQ(frame->GetWindowRect().bottom - frame->GetWindowRect().top, CUIMainFrame::kHeight);
  // Not at the top edge: nothing collapses.
  frame->MoveWindow(gdi::RECT{before.left, 100, before.right, 100 + CUIMainFrame::kHeight}, true);
  frame->SendMessage(ui::WM_MOUSELEAVE, 0, 0);
  EXPECT_FALSE(frame->IsCollapsed());
}

}  // namespace
