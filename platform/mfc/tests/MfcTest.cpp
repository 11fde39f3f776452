/*
 * Tests for the thread, application, window and menu classes, driven through small subclasses that
 * record or count the virtual calls they receive. The thread tests run a real second thread and
 * talk to it by posted messages and atomics, while the window tests send messages directly and
 * compare the recorded order. The current application and the string table are shared by the whole
 * process, so the tests that set them leave them unset again.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "mfc/Menu.h"
#include "mfc/WinThread.h"
#include "mfc/Wnd.h"

namespace {

class CountingThread : public CWinThread {
 public:
  // A plain bool read on the new thread, so it must be set before CreateThread.
  bool initResult = true;
  std::atomic<int> idles{0};
  std::atomic<int> pretranslated{0};
  std::atomic<bool> exited{false};
  bool InitInstance() override { return initResult; }
  int ExitInstance() override {
    exited = true;
    return CWinThread::ExitInstance() + 100;
  }
  bool OnIdle(long count) override {
    ++idles;
    // Asks for more idle time at counts 0 and 1 and stops at 2, so one idle round makes three
    // calls, which is the number the test waits for.
    return count < 2;
  }
  bool PreTranslateMessage(MSG* msg) override {
    if (msg->message == ui::WM_USER + 1) {
      ++pretranslated;
      // True marks the message as handled, so it is not dispatched further.
      return true;
    }
    return CWinThread::PreTranslateMessage(msg);
  }
};

TEST(WinThreadTest, RunsInitLoopAndExit) {
  CountingThread t;
  ASSERT_TRUE(t.CreateThread());
  while (t.m_nThreadID == 0 || t.idles < 3) std::this_thread::yield();
  // By now the id is set and idle calls have run, so the message loop exists to receive the post.
  ui::PostThreadMessage(t.m_nThreadID, ui::WM_USER + 1, 0, 0);
  while (t.pretranslated == 0) std::this_thread::yield();
  // Posted only after the first message was seen, so quitting cannot overtake it.
  ui::PostThreadMessage(t.m_nThreadID, ui::WM_QUIT, 7, 0);
  t.Join();
  EXPECT_TRUE(t.exited);
  EXPECT_GE(t.idles, 3);
}

TEST(WinThreadTest, FailedInitGoesStraightToExit) {
  CountingThread t;
  t.initResult = false;
  ASSERT_TRUE(t.CreateThread());
  t.Join();
  EXPECT_TRUE(t.exited);
  // Zero idle calls show that the message loop was never entered.
  EXPECT_EQ(t.idles, 0);
}

class BoxApp : public CWinApp {
 public:
  std::string lastText;
  int DoMessageBox(std::string_view text, UINT type) override {
    lastText = std::string(text);
    // Derives the result from the type, so the caller can tell that both arguments and the return
    // value passed through: MB_YESNO is 4, giving 14.
    return static_cast<int>(type) + 10;
  }
};

TEST(WinAppTest, MessageBoxesGoThroughTheApplication) {
  EXPECT_EQ(AfxMessageBox("no app"), ui::IDCANCEL);
  {
    BoxApp app;
    EXPECT_EQ(AfxGetApp(), &app);
    EXPECT_EQ(AfxGetThread(), &app);  // the thread that made it
    EXPECT_EQ(AfxMessageBox("hello", mfc::MB_YESNO), 14);
    EXPECT_EQ(app.lastText, "hello");
  }
  EXPECT_EQ(AfxGetApp(), nullptr);
}

TEST(WinAppTest, StringsFallBackToTheBuiltInCaptions) {
  EXPECT_EQ(AfxLoadString(57506), "确定");
  EXPECT_EQ(AfxLoadString(1), "");
  AfxSetStringTable([](UINT id, std::string* text) {
    // False makes the lookup fall back to the built-in caption, as 57507 does below.
    if (id != 57506) return false;
    *text = "OK";
    return true;
  });
  EXPECT_EQ(AfxLoadString(57506), "OK");
  EXPECT_EQ(AfxLoadString(57507), "取消");
  AfxSetStringTable({});
}

struct Recorder : CWnd {
  std::vector<std::string> calls;
  int OnCreate(ui::CREATESTRUCT* cs) override {
    calls.push_back("create:" + cs->name);
    return CWnd::OnCreate(cs);
  }
  void OnTimer(UINT_PTR id) override { calls.push_back("timer:" + std::to_string(id)); }
  bool OnCommand(WPARAM w, LPARAM) override {
    calls.push_back("command:" + std::to_string(ui::LOWORD(w)));
    return true;
  }
  void OnDestroy() override {
    calls.push_back("destroy");
    CWnd::OnDestroy();
  }
  void PostNcDestroy() override { calls.push_back("gone"); }
};

TEST(WndTest, HandlersAndLifetime) {
  Recorder r;
  ASSERT_TRUE(r.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, std::nullopt), "rec", ui::WS_POPUP,
                         gdi::RECT{0, 0, 10, 10}, nullptr, 0));
  EXPECT_EQ(CWnd::FromHandle(r.m_hWnd), &r);
  r.SendMessage(ui::WM_COMMAND, 5, 0);
  r.SendMessage(ui::WM_TIMER, 3, 0);
  // Kept because DestroyWindow resets m_hWnd, and the lookup by the old handle is still to be
  // checked.
  HWND h = r.m_hWnd;
  r.DestroyWindow();
  EXPECT_EQ(r.m_hWnd, nullptr);
  EXPECT_EQ(CWnd::FromHandle(h), nullptr);
  EXPECT_EQ(r.calls,
            (std::vector<std::string>{"create:rec", "command:5", "timer:3", "destroy", "gone"}));
}

TEST(WndTest, DestroyedWithItsObject) {
  HWND h;
  {
    CWnd w;
    ASSERT_TRUE(w.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, std::nullopt), "", ui::WS_POPUP,
                           gdi::RECT{0, 0, 10, 10}, nullptr, 0));
    h = w.m_hWnd;
  }
  EXPECT_FALSE(ui::IsWindow(h));
}

TEST(WndTest, CreateFailsWhenOnCreateRefuses) {
  struct Refuser : CWnd {
    // A result of -1 from OnCreate makes CreateEx fail and leaves the object without a handle.
    int OnCreate(ui::CREATESTRUCT*) override { return -1; }
  } r;
  EXPECT_FALSE(r.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, std::nullopt), "", ui::WS_POPUP,
                          gdi::RECT{0, 0, 10, 10}, nullptr, 0));
  EXPECT_EQ(r.m_hWnd, nullptr);
}

TEST(MenuTest, ItemStateChecksAndEnables) {
  CMenu m;
  ASSERT_TRUE(m.CreatePopupMenu());
  EXPECT_EQ(CMenu::FromHandle(m.m_hMenu), &m);
  m.AppendMenu(0, 1, "one");
  m.AppendMenu(mfc::MF_SEPARATOR, 2, "");
  EXPECT_EQ(mfc::GetMenuItemCount(m.m_hMenu), 2);
  // The return value is the previous state, 0 for an unchecked item.
  EXPECT_EQ(mfc::CheckMenuItem(m.m_hMenu, 1, mfc::MF_CHECKED), 0u);
  EXPECT_EQ(m.GetMenuState(1, mfc::MF_BYCOMMAND), static_cast<UINT>(mfc::MF_CHECKED));
  mfc::EnableMenuItem(m.m_hMenu, 1, mfc::MF_GRAYED);
  EXPECT_EQ(m.GetMenuState(1, mfc::MF_BYCOMMAND),
            static_cast<UINT>(mfc::MF_CHECKED | mfc::MF_GRAYED));
  // Positions count from zero, so 1 is the separator here, while command 1 above is the first
  // item.
  EXPECT_EQ(m.GetMenuState(1, mfc::MF_BYPOSITION), static_cast<UINT>(mfc::MF_SEPARATOR));
  // An id that is not in the menu yields all bits set, not a state.
  EXPECT_EQ(m.GetMenuState(9, mfc::MF_BYCOMMAND), 0xFFFFFFFFu);
  mfc::HMENU h = m.m_hMenu;
  m.DestroyMenu();
  EXPECT_FALSE(mfc::IsMenu(h));
}

}  // namespace
