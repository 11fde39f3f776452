// The meeting's whiteboard pane: the user id made from the account, the
// refusal rules, keys and the capture hot key, the board's timers, the tab
// highlight, and the window placed in a meeting window's slot.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "BoardRecords.h"
#include "FakeBoard.h"
#include "mfc/WinThread.h"
#include "os/Guid.h"
#include "os/Log.h"
#include "skin/SkinFile.h"
#include "testsupport/TempDir.h"
#include "ui/Message.h"
#include "ui/Window.h"
#include "wbhost/EBoardWnd.h"
#include "whiteboard/pane/PaneCanvas.h"
#include "whiteboard/pane/PaneTexts.h"
#include "widgets/TreatMentDlg.h"

namespace {

using wbhost::CUIConferenceEBoardWnd;
using wbhost::CUIEBoardWnd;
using wbhost::MeetingBoardOwner;
using Guid = whiteboard::Guid;

// Stands in for the meeting window. Tests set its public fields to describe the meeting and read
// back the calls it recorded; the defaults describe a running meeting with the board's tab in
// front.
class FakeOwner : public MeetingBoardOwner {
 public:
  bool HasMainWindow() const override { return mainWindow; }
  std::string MainUserId() const override { return self; }
  void OnFullScreen(int mode) override { fullScreen.push_back(mode); }
  void ShowWhiteboard() override { shown.push_back("board"); }
  void ShowChat() override { shown.push_back("chat"); }
  bool IsReconnecting() const override { return reconnecting; }
  bool IsMeetingRunning() const override { return running; }
  std::string Spokesman() const override { return spokesman; }
  std::map<std::string, int> MeetingMembers() const override { return members; }
  bool IsWhiteboardTabChecked() const override { return tabChecked; }
  void HighlightWhiteboardTab() override { ++highlights; }
  bool IsFullScreenFrameShown() const override { return fullScreenFrame; }
  void ShowMainWindow(bool show) override { mainShown.push_back(show); }
  // Knows one account only, so a name of "Ann" proves that the id was turned back into exactly
  // "1234567".
  std::string DisplayName(const std::string& account) const override {
    return account == "1234567" ? "Ann" : "";
  }
  std::string UserDataDir() const override { return configDir; }
  void ShowWaitText(const std::string& text) override { waits.push_back(text); }
  // Goes into the same list as the shown texts, so a test can check the order of showing and
  // hiding.
  void HideWaitText() override { waits.push_back("(hidden)"); }
  // The map holds the timers running now. Nothing fires by itself: tests call OnTimer to make a
  // tick.
  void SetBoardTimer(int id, unsigned period) override { timers[id] = period; }
  void KillBoardTimer(int id) override { timers.erase(id); }

  bool mainWindow = true;
  std::string configDir = "/nonexistent-config";
  std::string self = "1234567";
  bool reconnecting = false;
  bool running = true;
  std::string spokesman;
  std::map<std::string, int> members;
  bool tabChecked = true;
  int highlights = 0;
  bool fullScreenFrame = false;
  std::vector<int> fullScreen;
  std::vector<std::string> shown;
  std::vector<bool> mainShown;
  std::map<int, unsigned> timers;
  std::vector<std::string> waits;
};

// The board's boxes: what it told and asked (every question answered No).
class FakeDialogs : public wbhost::BoardDialogs {
 public:
  void Tell(const std::string& text) override { messages.push_back(text); }
  // A No to the question at the meeting's end means not waiting, so a close with unsent records
  // finishes without an acknowledgement.
  Answer Ask(const std::string& text, Buttons) override {
    questions.push_back(text);
    return Answer::kNo;
  }
  std::filesystem::path ChooseFolder(const std::string&) override { return {}; }
  bool OpenPrintPreview(CWhiteBoardPane&) override { return false; }
  void CloseAll() override { ++closed; }

  std::vector<std::string> messages;
  std::vector<std::string> questions;
  int closed = 0;
};

// Builds a board without a real window: a fake link, owner and dialogs around the real pane and
// host, with the history kept in a temporary folder.
class EBoardWndTest : public ::testing::Test {
 protected:
  EBoardWndTest()
      : history([this] {
          return std::optional<wbhost::BoardAccount>(wbhost::BoardAccount{dir.path(), "key"});
        }) {}
  static wbhost::BoardHostOptions Options() {
    wbhost::BoardHostOptions options;
    // The clock stands still at 1000 and pauses return at once, so results do not depend on real
    // time.
    options.tick_count = [] { return 1000u; };
    options.pause = [](std::chrono::milliseconds) {};
    options.account = "1234567";
    options.run_range_worker = false;
    return options;
  }
  // An empty mode leads to SyncMode 1 and "p2p" to 0. The host id equals the fake owner's own id,
  // so the local user is the host.
  void Start(const std::string& mode) {
    wbhost::MeetingBoardData data;
    data.meetingId = "12";
    data.hostId = "1234567";
    data.mode = mode;
    board.StartMeeting(data);
  }

  testsupport::TempDir dir;
  wbhost::CEBoardMgr history;
  wbhost_test::FakeLink link;
  FakeOwner owner;
  FakeDialogs dialogs;
  // Declared last because it refers to the members above; it is built after them and destroyed
  // before them.
  CUIConferenceEBoardWnd board{&owner, dialogs, link, history, Options()};
};

TEST_F(EBoardWndTest, TheUserIdComesFromTheAccount) {
  struct Case {
    std::string account;
    std::optional<std::string> id;  // nullopt: refused
  };
  // The cases cover the cut at "@", the zero padding, a text that fills all 32 digits, and the
  // refusals. Letters are given in lower case and expected in upper case, as GuidToString writes
  // them.
  const Case cases[] = {
      {"1234567@server", "{00000000-0000-0000-0000-000001234567}"},
      {"1234567", "{00000000-0000-0000-0000-000001234567}"},
      {"abcdef0123456789abcdef0123456789", "{ABCDEF01-2345-6789-ABCD-EF0123456789}"},
      {"abcdef0123456789abcdef01234567890", std::nullopt},  // 33 characters
      {"", std::nullopt},
      {"12g4", std::nullopt},   // not hexadecimal
      {"@1234", std::nullopt},  // "@" first: not cut, and not a digit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.account);
    // A new id before each case makes it visible that a refused account leaves the user id
    // untouched.
    const Guid before = os::NewGuid();
    board.SetUserID(before);
    EXPECT_EQ(board.SetUserGuid(c.account), c.id.has_value());
    if (c.id) {
      EXPECT_EQ(os::GuidToString(board.GetUserID()), *c.id);
      EXPECT_EQ(board.Account(), c.account);
    } else {
      EXPECT_EQ(board.GetUserID(), before);
    }
  }
  ASSERT_TRUE(board.SetUserGuid("1234567@server"));
  // The way back from the id yields the part before "@", without the padding zeros.
  EXPECT_EQ(board.GetUserIDByString(), "1234567");
  EXPECT_EQ(board.GetUserNameByID(board.GetUserID()), "Ann");
  // The all-zero id consists of padding only, so no account is left.
  EXPECT_EQ(CUIEBoardWnd::GuidToUserId(Guid{}), "");
}

// Global because the log handler is passed as a plain function and cannot carry state of its own.
std::string gLogged;
void KeepLogLine(std::string_view source, std::string_view text) {
  gLogged += std::string(source) + ": " + std::string(text) + "\n";
}

TEST_F(EBoardWndTest, AnAccountWithoutAnIdIsLoggedAndOwnsNoDocument) {
  gLogged.clear();
  os::SetLogHandler(&KeepLogLine);
  ::testing::internal::CaptureStderr();
  // Cut at the "@" this leaves "alice", whose "l" and "i" are not hexadecimal digits.
  EXPECT_FALSE(board.SetUserGuid("alice@example.org"));
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Taken back before the checks, so later tests do not log into gLogged.
  os::SetLogHandler(nullptr);
  EXPECT_NE(err.find("alice@example.org"), std::string::npos) << err;
  // The program's log has it too.
  EXPECT_NE(
      gLogged.find("whiteboard: no user id can be made from the account \"alice@example.org\""),
      std::string::npos)
      << gLogged;
  // Without an id the user's canvas is the one without an owner id: it
  // belongs to nobody, so no page can be added to it.
  board.SetUserID(Guid{});
  whiteboard::pane::PaneCanvas own(&board, "alice", Guid{}, false);
  EXPECT_FALSE(own.NewPage());
}

TEST_F(EBoardWndTest, WhoMayChangeTheBoard) {
  const Guid canvas = os::NewGuid();
  // Each row changes one thing in a fresh FakeOwner and names the meeting mode, the expected
  // answer and the text a general request should raise.
  struct Case {
    const char* name;
    std::function<void(FakeOwner&)> set;
    std::string mode;
    bool allowed;
    std::string message;  // for the pane's general request
  };
  // The missing main window is refused without any text, because CanOperate returns before it
  // reaches the refusals that speak. The rows with an empty mode need no other member; the two
  // "p2p" rows differ only in the state of member "99".
  const Case cases[] = {
      {"no main window", [](FakeOwner& o) { o.mainWindow = false; }, "", false, ""},
      {"reconnecting", [](FakeOwner& o) { o.reconnecting = true; }, "", false,
       "白板网络断开重连中..."},
      {"ended", [](FakeOwner& o) { o.running = false; }, "", false, "会议已经结束."},
      {"service keeps the history", [](FakeOwner&) {}, "", true, ""},
      {"alone in a peer meeting",
       [](FakeOwner& o) {
         o.members = {{"1234567", 1}, {"99", 0}};
       },
       "p2p", false, "其他成员不在会议中，无法操作电子白板"},
      {"another member present",
       [](FakeOwner& o) {
         o.members = {{"1234567", 1}, {"99", 1}};
       },
       "p2p", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigned in place, so the pointer the board holds stays valid while the state returns to the
    // defaults.
    owner = FakeOwner();
    dialogs.messages.clear();
    c.set(owner);
    Start(c.mode);
    EXPECT_EQ(board.CanOperate(canvas, 0), c.allowed);
    EXPECT_TRUE(dialogs.messages.empty()) << "a canvas's own request is refused silently";
    // The all-zero id marks a general request of the pane, and only this one may explain the
    // refusal. That is why exactly one message is expected after both calls.
    EXPECT_EQ(board.CanOperate(Guid{}, 0), c.allowed);
    EXPECT_EQ(dialogs.messages,
              c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
  }
}

TEST_F(EBoardWndTest, MeetingDataSetsThePageRulesAndTheHost) {
  // Type, mode and page count are left out here, which gives the limit of 3 pages and SyncMode 1.
  wbhost::MeetingBoardData data;
  data.meetingId = "12";
  data.hostId = "1234567";
  data.title = "Weekly";
  board.StartMeeting(data);
  EXPECT_TRUE(board.IsDocPageLimited());
  EXPECT_EQ(board.GetMaxPagesNum(), 3);
  EXPECT_EQ(board.SyncMode(), 1);
  EXPECT_TRUE(board.IsHost());
  EXPECT_EQ(board.GetID(), "12");
  EXPECT_EQ(board.GetTitle(), "Weekly");
  EXPECT_FALSE(board.GetDataPath().empty());
  data.type = "vip";
  data.mode = "p2p";
  // The host id stays "1234567", so a different local user is no longer the host.
  owner.self = "99";
  board.StartMeeting(data);
  EXPECT_FALSE(board.IsDocPageLimited());
  EXPECT_EQ(board.SyncMode(), 0);
  EXPECT_FALSE(board.IsHost());
  data.type.clear();
  // A given count replaces the default of 3, and the cleared type brings the limit back.
  data.wbpage = 7;
  board.StartMeeting(data);
  EXPECT_EQ(board.GetMaxPagesNum(), 7);
  // A spokesman alone pages for everyone.
  owner.spokesman = "42";
  // The local user is still "99" while "42" speaks, so even the own canvas may not be paged for
  // others. Once the local user is "42", a foreign canvas is allowed too.
  EXPECT_FALSE(board.CanSendSelectViewData(true));
  owner.self = "42";
  EXPECT_TRUE(board.CanSendSelectViewData(false));
}

TEST_F(EBoardWndTest, KeysHotKeyAndCapture) {
  EXPECT_FALSE(board.PreTranslateKey(0x0100, 0x1B, false));  // Escape goes on
  // The recorded 0 shows that Escape left full screen, although the key was not swallowed.
  EXPECT_EQ(owner.fullScreen, std::vector<int>{0});
  EXPECT_TRUE(board.PreTranslateKey(0x0104, 0x73, true));  // Alt+F4 swallowed
  // The same key without Alt is not held back.
  EXPECT_FALSE(board.PreTranslateKey(0x0104, 0x73, false));
  // The board is visible here, so the refusal comes from the id alone; the next check uses the
  // capture id with the board hidden.
  EXPECT_FALSE(board.OnHotKey(10002));
  board.SetVisible(false);
  EXPECT_FALSE(board.OnHotKey(10001));
  EXPECT_TRUE(owner.mainShown.empty()) << "no capture started";
  board.SetVisible(true);
  owner.fullScreenFrame = true;
  // Refused before the main window is touched, so mainShown stays empty and only the notice is
  // left.
  EXPECT_FALSE(board.BeginGrabmoor());
  EXPECT_EQ(dialogs.messages, std::vector<std::string>{"全屏模式不能截图"});
  owner.fullScreenFrame = false;
  EXPECT_TRUE(board.BeginGrabmoor());
  board.EndGrabmoor();
  // Hidden for the capture, then shown again. The refused attempt before it added nothing.
  EXPECT_EQ(owner.mainShown, (std::vector<bool>{false, true}));
  board.OnSelectChat();
  board.OnSelectEboard();
  EXPECT_EQ(owner.shown, (std::vector<std::string>{"chat", "board"}));
}

// The whiteboard's own texts stay; the captions its table lacks (those of
// its text box) are the program's.
TEST_F(EBoardWndTest, TextsTheBoardLacksComeFromTheProgram) {
  EXPECT_EQ(board.GetString(57506), "确定");
  EXPECT_EQ(board.GetString(57507), "取消");
  EXPECT_EQ(board.GetString(57568), whiteboard::pane::PaneText(57568));
  // Neither the program nor the board has a text for this id, so the board's placeholder comes
  // back.
  EXPECT_EQ(board.GetString(1), whiteboard::pane::kMissingText);
  // The pages' own texts (their menu, the picture filter) are the board's.
  EXPECT_EQ(board.GetString(whiteboard::kTextMenuCut), "Cut\tCtrl+X");
  EXPECT_EQ(board.GetString(whiteboard::kTextPictureFilter),
            whiteboard::LibraryText(whiteboard::kTextPictureFilter));
  // The program's language texts come before the board's own; a "\n" in
  // the bundle is a line break.
  AfxSetStringTable([](UINT id, std::string* text) {
    // The doubled backslash puts a backslash and an "n" into the text, just as the bundle stores
    // it; GetString turns the pair into one line break.
    if (id == 1386) *text = "新建白板页\\n新建";
    if (id == 57429) *text = "您没有权限关闭其他成员创建的文档。";
    // The result says whether the table has the id. For other ids GetString falls back to the
    // board's own text, as the check of 57568 shows.
    return id == 1386 || id == 57429;
  });
  EXPECT_EQ(board.GetString(1386), "新建白板页\n新建");
  EXPECT_EQ(board.GetString(57429), "您没有权限关闭其他成员创建的文档。");
  EXPECT_EQ(board.GetString(57568), whiteboard::pane::PaneText(57568));
  // The table is shared by the whole program, so it is emptied again for the tests that follow.
  AfxSetStringTable({});
}

TEST_F(EBoardWndTest, TimersFollowReplayAndSynchronisation) {
  Start("");
  ASSERT_TRUE(board.StartHistoryReplay());
  EXPECT_EQ(owner.timers.count(wbhost::kReplayTimer), 1u);
  // Bounded at ten ticks, so a replay that does not end fails the next check instead of hanging
  // the test.
  for (int tick = 0; tick < 10 && board.Host().Replaying(); ++tick)
    board.OnTimer(wbhost::kReplayTimer);
  // The board stopped the timer itself on the tick that ended the replay.
  EXPECT_EQ(owner.timers.count(wbhost::kReplayTimer), 0u);
  // The service keeps the history: the synchronisation's watchdog runs.
  ASSERT_TRUE(board.Host().SyncInProgress());
  EXPECT_EQ(owner.timers.at(wbhost::kWatchdogTimer), wbhost::kWatchdogPeriodMs);
  board.CloseMeetingBoard(true);
  // Closing removes the watchdog's timer even though synchronisation had not ended.
  EXPECT_TRUE(owner.timers.empty());
  EXPECT_EQ(board.GetID(), "");
}

TEST_F(EBoardWndTest, TheMeetingsEndAsksAboutUnsentRecordsUnlessSilent) {
  // Both rounds use the same board, so the second one also shows that a closed board can start a
  // meeting again.
  for (const bool silent : {true, false}) {
    SCOPED_TRACE(silent ? "silent" : "asked");
    dialogs.questions.clear();
    Start("");
    ASSERT_TRUE(board.SetUserGuid("1234567"));
    ASSERT_TRUE(board.StartHistoryReplay());
    while (board.Host().Replaying()) board.OnTimer(wbhost::kReplayTimer);
    // Nobody acknowledges: the page's announcement stays queued.
    board.OnBtnNew();
    // Without a queued record the host would have nothing to ask about, and the second round would
    // prove nothing.
    ASSERT_GT(board.Host().QueuedRecords(), 0);
    // Texts raised during the replay are dropped, so the list below holds only those of the
    // closing.
    owner.waits.clear();
    board.CloseMeetingBoard(silent);
    EXPECT_EQ(dialogs.questions,
              silent ? std::vector<std::string>{}
                     : std::vector<std::string>{"部分白板数据尚未发送完毕，强行退出别人将无法看到剩"
                                                "余的部分，是否要等待数据发送完毕？"});
    // In both rounds the unsent records are discarded: the silent close does not ask, and the
    // asked one is answered No.
    EXPECT_EQ(board.Host().QueuedRecords(), 0);
    EXPECT_EQ(board.GetCanvasCount(), 0);
    // The pictures were saved under the wait pop-up; the drop of the
    // unsent records left it hidden.
    EXPECT_EQ(owner.waits, (std::vector<std::string>{"正在保存白板数据...", "(hidden)"}));
    // A drain tick passes on any wait text still pending. An unchanged count proves that none was
    // left behind.
    board.OnTimer(wbhost::kDrainTimer);
    EXPECT_EQ(owner.waits.size(), 2u) << "nothing stale shows afterwards";
  }
}

TEST_F(EBoardWndTest, ARecordWhileAnotherTabIsShownHighlightsTheBoardTab) {
  Start("p2p");
  ASSERT_TRUE(board.StartHistoryReplay());
  while (board.Host().Replaying()) board.OnTimer(wbhost::kReplayTimer);
  // First with the board's tab in front, where no highlight is expected, then with another tab in
  // front, where one is.
  for (bool checked : {true, false}) {
    owner.tabChecked = checked;
    // Each round uses a different packet id, so the two records are distinct.
    const auto record =
        wbhost_test::Record(network::session::DRAW_LINE, 120).PacketGuid(checked ? 1 : 2).Object(3);
    board.Host().OnWBData("12", wbhost_test::Incoming(record.bytes(), checked ? 5 : 6).data(),
                          static_cast<int>(15 + record.size()));
    // OnWBData only hands the record to the host; it reaches the pane, and with it RecordApplied,
    // on drain ticks.
    for (int tick = 0; tick < 3; ++tick) board.OnTimer(wbhost::kDrainTimer);
    EXPECT_EQ(owner.highlights, checked ? 0 : 1);
  }
}

TEST(MeetingBoardWindowTest, PlacedInTheMeetingWindowsSlot) {
  // The window and its pop-up are built from the skin, so it must be found before Create.
  ASSERT_TRUE(LibUIDK::CUIMgr::SetUIPath(QV_SKIN_FILE)) << LibUIDK::CUIMgr::LastError();
  testsupport::TempDir dir;
  wbhost::CEBoardMgr history([&] {
    return std::optional<wbhost::BoardAccount>(wbhost::BoardAccount{dir.path(), "key"});
  });
  wbhost_test::FakeLink link;
  FakeOwner owner;
  // A bare visible window plays the meeting window's slot; it passes its messages on to the
  // default handling.
  ui::HWND slot =
      ui::CreateWindowEx(0, "", "meeting", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 900, 700, nullptr,
                         0, nullptr, [](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) {
                           return ui::DefWindowProc(h, m, w, l);
                         });
  ASSERT_NE(slot, nullptr);
  {
    // The inner scope ends before the slot is destroyed, so here the board's window goes ahead of
    // its parent.
    wbhost::MeetingBoardWindow window(owner, link, history);
    ASSERT_TRUE(window.Create(slot, {0, 0, 800, 600}));
    EXPECT_EQ(ui::GetParent(window.Window().m_hWnd), slot);
    wbhost::MeetingBoardData data;
    data.meetingId = "12";
    window.Board().StartMeeting(data);
    ASSERT_TRUE(window.Board().SetUserGuid("1234567"));
    window.Board().OnBtnNew();
    EXPECT_EQ(window.Board().GetCanvasCount(), 1);

    // The wait pop-up shows over the board and goes again.
    ASSERT_NE(window.WaitPopup(), nullptr);
    // Called on the UI thread, so the text is shown at once and no timer tick is needed before the
    // check.
    window.Board().ShowWaitText("正在保存白板数据...");
    EXPECT_TRUE(ui::IsWindowVisible(window.WaitPopup()->m_hWnd));
    window.Board().HideWaitText();
    EXPECT_FALSE(ui::IsWindowVisible(window.WaitPopup()->m_hWnd));
    // Hiding the board hides its pop-up too.
    window.Board().ShowWaitText("正在同步历史记录...");
    // Hiding runs the window's onShown callback, which hides the pop-up along with the board. The
    // wait text itself stays set until HideWaitText below.
    window.Window().ShowWindow(ui::SW_HIDE);
    EXPECT_FALSE(ui::IsWindowVisible(window.WaitPopup()->m_hWnd));
    window.Window().ShowWindow(ui::SW_SHOW);
    window.Board().HideWaitText();

    // The capture hot key opens the overlay; the region confirmed lands on
    // the shown page and goes to the meeting.
    EXPECT_FALSE(window.OnHotKey(10002));
    ASSERT_TRUE(window.OnHotKey(10001));
    // The main window is already back when OnHotKey returns, before a region has been chosen on
    // the overlay.
    EXPECT_EQ(owner.mainShown, (std::vector<bool>{false, true}));
    const ui::HWND overlay = window.Board().CaptureWindow();
    ASSERT_TRUE(overlay && ui::IsWindowVisible(overlay));
    // The drag from (50, 60) to (250, 160) marks a region 200 wide and 100 high, and the key press
    // 13, Enter, confirms it.
    ui::SendMessage(overlay, ui::WM_LBUTTONDOWN, ui::MK_LBUTTON, ui::MAKELPARAM(50, 60));
    ui::SendMessage(overlay, ui::WM_MOUSEMOVE, ui::MK_LBUTTON, ui::MAKELPARAM(250, 160));
    ui::SendMessage(overlay, ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(250, 160));
    ui::SendMessage(overlay, ui::WM_KEYDOWN, 13, 0);
    // The user's own canvas is the one found under the user's id; OnBtnNew above created it.
    auto* own = dynamic_cast<whiteboard::pane::PaneCanvas*>(
        window.Board().FindCanvas(window.Board().GetUserID()));
    ASSERT_NE(own, nullptr);
    // Exactly one object is expected on the first page, and it must be a picture.
    ASSERT_EQ(own->Content(0).Objects().GetCount(), 1u);
    EXPECT_EQ(own->Content(0).Objects().GetAt(0)->GetType(), network::session::TOOL_PICTURE);
    // Hidden, the board leaves the hot key to others.
    window.Window().ShowWindow(ui::SW_HIDE);
    EXPECT_FALSE(window.OnHotKey(10001));
    window.Board().CloseMeetingBoard(true);
  }
  ui::DestroyWindow(slot);
}

// Handles what is queued and returns once the queue is empty. A message that opens a modal box
// runs that box's loop inside DispatchMessage, so this call returns only after the box has been
// closed.
void HandleWaitingMessages() {
  ui::MSG m;
  while (ui::PeekMessage(&m)) {
    ui::TranslateMessage(&m);
    ui::DispatchMessage(&m);
  }
}

// Records from other members raise the board's messages faster than anyone
// answers them: one box of a kind shows at a time, and the meeting's end
// closes what is still open.
TEST(MeetingBoardWindowTest, AFloodOfMessagesShowsOneBoxOfAKindAndTheMeetingsEndClosesThem) {
  ASSERT_TRUE(LibUIDK::CUIMgr::SetUIPath(QV_SKIN_FILE)) << LibUIDK::CUIMgr::LastError();
  testsupport::TempDir dir;
  wbhost::CEBoardMgr history([&] {
    return std::optional<wbhost::BoardAccount>(wbhost::BoardAccount{dir.path(), "key"});
  });
  wbhost_test::FakeLink link;
  FakeOwner owner;
  ui::HWND slot =
      ui::CreateWindowEx(0, "", "meeting", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 900, 700, nullptr,
                         0, nullptr, [](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) {
                           return ui::DefWindowProc(h, m, w, l);
                         });
  ASSERT_NE(slot, nullptr);
  {
    wbhost::MeetingBoardWindow window(owner, link, history);
    ASSERT_TRUE(window.Create(slot, {0, 0, 800, 600}));
    wbhost::MeetingBoardData data;
    data.meetingId = "12";
    window.Board().StartMeeting(data);
    CWhiteBoardPane& board = window.Board();
    // Sixty calls leave two posted notices, since Tell drops a text that is already in waiting_.
    for (int i = 0; i < 30; ++i) {
      board.MessageBox("您的白板页数不能超过300页.", whiteboard::pane::Buttons::kOk);
      board.MessageBox("这不是您建立的文档,您不能清空!!!", whiteboard::pane::Buttons::kOk);
    }
    std::vector<std::vector<std::string>> seen;
    bool closed = false;
    // Runs inside the second box's loop, with both boxes up.
    ui::PostToThread(ui::GetCurrentThreadId(), [&] {
      seen.push_back(window.Dialogs().OpenTexts());
      // The texts are no longer waiting but on screen, so this time Tell drops them because it
      // finds them among the open boxes.
      for (int i = 0; i < 30; ++i)
        board.MessageBox("您的白板页数不能超过300页.", whiteboard::pane::Buttons::kOk);
      HandleWaitingMessages();
      seen.push_back(window.Dialogs().OpenTexts());
      // Ends both boxes from inside their own loops. Their entries disappear once the loops
      // unwind, which is why the list is checked as empty only after the outer call returns.
      window.Board().CloseMeetingBoard(true);
      closed = true;
    });
    HandleWaitingMessages();
    // Guards the checks below: without the posted call having run, nothing would have closed the
    // boxes.
    EXPECT_TRUE(closed);
    ASSERT_EQ(seen.size(), 2u);
    const std::vector<std::string> both{"您的白板页数不能超过300页.",
                                        "这不是您建立的文档,您不能清空!!!"};
    EXPECT_EQ(seen[0], both);
    EXPECT_EQ(seen[1], both) << "no second box of a kind";
    EXPECT_TRUE(window.Dialogs().OpenTexts().empty());
    // What was still waiting when the meeting ended shows no more.
    HandleWaitingMessages();
    EXPECT_TRUE(window.Dialogs().OpenTexts().empty());
  }
  ui::DestroyWindow(slot);
}

// The user's style defaults are kept when the meeting ends, and when the
// meeting window goes with the board's window inside it.
TEST(MeetingBoardWindowTest, StyleDefaultsAreKeptWhenTheMeetingEndsAndWhenTheWindowGoes) {
  ASSERT_TRUE(LibUIDK::CUIMgr::SetUIPath(QV_SKIN_FILE)) << LibUIDK::CUIMgr::LastError();
  testsupport::TempDir dir;
  wbhost::CEBoardMgr history([&] {
    return std::optional<wbhost::BoardAccount>(wbhost::BoardAccount{dir.path(), "key"});
  });
  wbhost_test::FakeLink link;
  FakeOwner owner;
  // The board asks the owner for its settings folder, so this leads the style file into the
  // temporary folder where ini looks for it.
  owner.configDir = dir.path().string();
  const std::filesystem::path ini = dir.path() / "WhiteBoard.ini";
  // One round ends the meeting and the other destroys the window without ending it; each path has
  // to save the styles by itself.
  for (const bool endMeeting : {true, false}) {
    SCOPED_TRACE(endMeeting ? "meeting ended" : "window gone");
    // Without this the second round could pass on the file that the first one wrote.
    std::filesystem::remove(ini);
    ui::HWND slot =
        ui::CreateWindowEx(0, "", "meeting", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 900, 700, nullptr,
                           0, nullptr, [](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) {
                             return ui::DefWindowProc(h, m, w, l);
                           });
    ASSERT_NE(slot, nullptr);
    wbhost::MeetingBoardWindow window(owner, link, history);
    ASSERT_TRUE(window.Create(slot, {0, 0, 800, 600}));
    CGraphicsStyleSelector& fill = window.Board().ToolBox().ColorPanel();
    window.Board().ToolBox().ColorPanel().SetKind(whiteboard::pane::kFillColor);
    window.Board().ToolBox().ColorPanel().SetColor(0xFFFF0000);
    window.Board().SetGraphicsStyle(&fill, 0, 0);
    // Confirms that the colour reached the board's styles, so a failure further down points at the
    // saving.
    ASSERT_EQ(window.Board().Styles().fill, 0xFFFF0000u);
    if (endMeeting) {
      window.Board().CloseMeetingBoard(true);
    } else {
      // Destroying the parent takes the board's child window with it, while the MeetingBoardWindow
      // object still exists.
      ui::DestroyWindow(slot);  // the meeting window goes first
    }
    // Read while window is still in scope, so its destructor cannot be what saved the styles.
    EXPECT_EQ(whiteboard::pane::ReadStyles(ini).fill, 0xFFFF0000u);
    // The slot is gone in both rounds before window leaves scope, so its destructor also runs with
    // the parent already destroyed.
    if (endMeeting) ui::DestroyWindow(slot);
  }
}

}  // namespace
