// The main window on the headless display: its parts and where they sit,
// the two layouts, the hosted panes, the UI queue's timer and the accessors
// the windows of a login use.
#include "MainFrameTestSupport.h"
#include "app/ContainerWnd.h"
#include "app/MainUser.h"

namespace {

using apptest::MainFrameFixture;
using apptest::PumpAll;
using apptest::PumpUntil;

class MainFrameTest : public MainFrameFixture {};

TEST_F(MainFrameTest, CreationBuildsThePanelThePanesAndTheTabHostInTheNormalLayout) {
  Open();
  EXPECT_FALSE(frame->IsWindowVisible());  // created hidden
  EXPECT_EQ(frame->GetWindowText(), "Quorvane");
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
  EXPECT_EQ(c.top - origin.top, 258);
  EXPECT_EQ(c.bottom - origin.top, CUIMainFrame::kHeight - 8);

  // The tab host fills the chat placeholder less one pixel of height and
  // holds an empty chat host while no chat library is linked.
  ASSERT_NE(frame->Container(), nullptr);
  gdi::RECT t = Rect(frame->Container()->m_hWnd);
  EXPECT_EQ(t.left - origin.left, 249);
  EXPECT_EQ(t.top - origin.top, 36);
  EXPECT_EQ(t.bottom - origin.top, 722);
  EXPECT_NE(frame->Container()->ChatHost(), nullptr);
  EXPECT_EQ(frame->Pane(MainPaneKind::kChatHost), nullptr);

  for (int id : {CUIMainFrame::kMaximize, CUIMainFrame::kMinimize, CUIMainFrame::kClose,
                 CUIMainFrame::kEnterSimple}) {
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
  for (const Case& k : {Case{1800, 100, workWidth - 249, 100}, Case{0, 0, 1, 1},
                        Case{300, workHeight - 100, 300, workHeight - 730}}) {
    frame->MoveWindow(gdi::RECT{k.left, k.top, k.left + 980, k.top + 730}, true);
    frame->EnterSimpleMode();
    const gdi::RECT r = frame->GetWindowRect();
    EXPECT_EQ(r.left, k.expectLeft) << k.left;
    EXPECT_EQ(r.top, k.expectTop) << k.top;
    EXPECT_EQ(r.right - r.left, CUIMainFrame::kSimpleWidth);
    EXPECT_TRUE(frame->IsSimpleMode());
    EXPECT_EQ(frame->GetSkinControl<LibUIDK::CSkinButton>(CUIMainFrame::kSimpleCheck)->GetCheck(),
              1);
    frame->LeaveSimpleMode();
    EXPECT_EQ(frame->GetWindowRect().right - frame->GetWindowRect().left,
              CUIMainFrame::kNormalWidth);
    EXPECT_FALSE(frame->IsSimpleMode());
  }
}

TEST_F(MainFrameTest, AMeetingLeavesTheSimpleLayoutAndMovesTheContactsPaneDown) {
  Open();
  frame->EnterSimpleMode();
  const int before = Rect(contacts->PaneWindow()).top - Rect(frame->m_hWnd).top;
  frame->SetMeetingState(true);
  EXPECT_FALSE(frame->IsSimpleMode());
  EXPECT_EQ(Rect(contacts->PaneWindow()).top - Rect(frame->m_hWnd).top, before + 22);
  frame->SetMeetingState(false);
  EXPECT_EQ(Rect(contacts->PaneWindow()).top - Rect(frame->m_hWnd).top, before);
}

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
    for (UINT i = 1; i <= 50; ++i) main->PostUIMessage(key, ui::WM_USER + i, 0, 0);
  });
  producer.join();
  ASSERT_TRUE(PumpUntil([&] { return listener.messages.size() == 50; }));
  for (UINT i = 0; i < 50; ++i) EXPECT_EQ(listener.messages[i], ui::WM_USER + 1 + i);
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
    frame->OnPaidServiceNotice(4, 2000000000, 16);
    frame->OnPaidServiceExpiring(2000000000);
    frame->OnDisconnect(false, 1);
    frame->OnDisconnect(true, 1);
    frame->OnLogout();
  });
  library.join();
  EXPECT_EQ(frame->QueuedNotices(), 3u);
  PumpAll();
}

using MainFrameDeathTest = MainFrameTest;

TEST_F(MainFrameDeathTest, ABlockingWindowCallUnderTheLibraryGuardStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Open();
  HWND main = frame->m_hWnd;
  EXPECT_DEATH(
      {
        std::thread library([main] {
          ui::ScopedNoWindowWaits guard;
          ui::ShowWindow(main, ui::SW_SHOW);  // carried to the owner: waits
        });
        library.join();
      },
      "must not wait for a window's thread");
}

}  // namespace
