// The dialog base: dialogs enter their main window's registry while they
// exist, close by ending their modal loop or by WM_CLOSE, and the main
// window's close-all meets a dialog that removes itself while closing.
#include <algorithm>

#include "WidgetTestSupport.h"
#include "shell/SoundPlayer.h"
#include "widgets/ModalBaseWnd.h"

namespace {

// The least of a main window: its dialog registry.
class RegistryFrame : public IMainFrame {
 public:
  HWND MainWindow() const override { return nullptr; }
  void PostUIMessage(const MSG&) override {}
  void PostUIMessage(HWND, UINT, WPARAM, LPARAM) override {}
  void AddUserMessageListener(HWND, IUserMessage*) override {}
  void RemoveUserMessageListener(HWND) override {}
  void RegisterChildPane(IConnect*) override {}
  void UnregisterChildPane(IConnect*) override {}
  void AddHotKeyListener(IHotKey*) override {}
  void RemoveHotKeyListener(IHotKey*) override {}
  void AddDialog(IModalDialog* d) override { dialogs.push_back(d); }
  void RemoveDialog(IModalDialog* d) override { std::erase(dialogs, d); }
  void CloseAllDialogs() override {
    std::vector<IModalDialog*> copy;
    copy.swap(dialogs);
    for (IModalDialog* d : copy) d->CloseDialog();
  }
  std::string GetSelfAccount() const override { return {}; }
  std::string GetUserDatabaseKey() const override { return {}; }
  CSoundPlayer& Sounds() override { return sounds; }
  int64_t CorrectedTime() const override { return 0; }
  CSoundPlayer sounds;
  void SetAccountName(const std::string&) override {}
  void DockIfEnabled() override {}
  void DockToWorkArea() override {}
  int BringToFront() override { return ++fronts; }
  void LeaveSimpleModeIfSet() override {}
  void SetMeetingState(bool) override {}
  IMainFramePane* Pane(MainPaneKind) const override { return nullptr; }

  std::vector<IModalDialog*> dialogs;
  int fronts = 0;
};

class InputDialog : public CUIModalBaseWnd {
 public:
  InputDialog() : CUIModalBaseWnd(nullptr) {}
  UINT WindowID() override { return 1502; }
};

class ModalBaseWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wtest::LoadSkin();
    SetThreadMainFrame(&frame);
  }
  void TearDown() override { SetThreadMainFrame(nullptr); }
  RegistryFrame frame;
};

TEST_F(ModalBaseWndTest, AModalDialogEndsWithCancelAndAModelessOneByClose) {
  auto modeless = std::make_unique<InputDialog>();
  modeless->m_bModal = false;
  ASSERT_TRUE(modeless->CreateEx(0, LibUIDK::kUIWndClass, "", ui::WS_POPUP, gdi::RECT{}, nullptr, 0));
  EXPECT_EQ(frame.dialogs.size(), 1u);

  InputDialog modal;
  EXPECT_EQ(frame.dialogs.size(), 2u);
  int result = 0;
  wtest::InsideLoop([&] { frame.CloseAllDialogs(); });
  result = modal.DoModal();
  EXPECT_EQ(result, ui::IDCANCEL);
  EXPECT_FALSE(ui::IsWindow(modeless->m_hWnd));  // WM_CLOSE destroyed it
  EXPECT_TRUE(frame.dialogs.empty());

  const int fronts = frame.fronts;
  modeless.reset();
  EXPECT_EQ(frame.fronts, fronts + 1);  // leaving brings the main window forward
}

TEST_F(ModalBaseWndTest, ClosingAllWhileOneIsGoneNeverTouchesIt) {
  auto first = std::make_unique<InputDialog>();
  auto second = std::make_unique<InputDialog>();
  EXPECT_EQ(frame.dialogs.size(), 2u);
  first.reset();  // removed itself before the close-all
  EXPECT_EQ(frame.dialogs.size(), 1u);
  frame.CloseAllDialogs();  // the second has no window: nothing happens
  EXPECT_TRUE(frame.dialogs.empty());
  second.reset();
}

TEST_F(ModalBaseWndTest, ADialogOfAThreadWithoutMainWindowRegistersNowhere) {
  SetThreadMainFrame(nullptr);
  InputDialog dialog;
  EXPECT_TRUE(frame.dialogs.empty());
}

}  // namespace
