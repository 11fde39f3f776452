// The incoming-call pop-up as a window: the caller line with its
// ampersands, the buttons that tell the listener and hide it, where it is
// placed, and Alt+F4.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "CallPaneSupport.h"
#include "callui/VAInviteWnd.h"
#include "gdi/Codec.h"
#include "skin/SkinFile.h"
#include "testsupport/TempDir.h"
#include "ui/Menu.h"
#include "ui/Window.h"

namespace {

using calltest::Pump;

// Puts a real CUIVAInvite on screen beside two bare windows: main_, whose minimized state affects
// the placement, and host_, which the pop-up is centred on. Each test names a caller with
// SetCaller, which does not show anything yet, then calls LayoutText to size, place and show the
// window. Button presses come back through Listener, which turns each call into a line such as
// "accept 30003@localhost video". Tests compare those lines with what they expect.
class Listener : public IVAInvite {
 public:
  void Accept(const std::string& account, bool video) override { Add("accept", account, video); }
  void Refuse(const std::string& account, bool video) override { Add("refuse", account, video); }
  void Ignore(const std::string& account, bool video) override { Add("ignore", account, video); }
  std::vector<std::string> calls;

 private:
  void Add(const char* what, const std::string& account, bool video) {
    calls.push_back(std::string(what) + " " + account + (video ? " video" : " voice"));
  }
};

class IncomingCallWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LibUIDK::CUIMgr::SetUIPath(QV_SKIN_FILE)) << LibUIDK::CUIMgr::LastError();
    // The avatar is encoded and written as a real PNG, because the pop-up is given a path and has
    // to load the picture itself.
    gdi::Bitmap picture(40, 40);
    picture.Fill(0xFF3366CC);
    std::vector<uint8_t> png;
    ASSERT_EQ(gdi::EncodeImage(picture, gdi::ImageFormat::Png, 100, png), gdi::CodecError::None);
    avatar_ = (dir_.path() / "avatar.png").string();
    FILE* out = std::fopen(avatar_.c_str(), "wb");
    std::fwrite(png.data(), 1, png.size(), out);
    std::fclose(out);
    main_ = ui::CreateWindowEx(0, "", "main", ui::WS_POPUP | ui::WS_VISIBLE, 10, 10, 300, 600,
                               nullptr, 0, nullptr, ui::DefWindowProc);
    // Left 400 and width 600, top 200 and height 500: the centre is (700, 450), which the
    // placement test counts on.
    host_ = ui::CreateWindowEx(0, "", "chats", ui::WS_POPUP | ui::WS_VISIBLE, 400, 200, 600, 500,
                               nullptr, 0, nullptr, ui::DefWindowProc);
    callui::CallUiContext context;
    // Three kinds of caller: a name with an ampersand and a picture, a short name without a
    // picture, and for other accounts a name of 60 letters that is wider than the label's minimum.
    context.parties = [this](const std::string& account) {
      if (account == "30003@localhost") return callui::CallParty{"Tom & Jerry", avatar_};
      if (account == "40004@localhost") return callui::CallParty{"李雷", ""};
      return callui::CallParty{std::string(60, 'W'), avatar_};
    };
    context.skin_dir = QV_SKIN_DIR;
    context.main_window = [this] { return main_; };
    popup_ = std::make_unique<CUIVAInvite>(context);
    ASSERT_TRUE(popup_->Create());
    popup_->SetListener(&listener_);
  }
  void TearDown() override {
    // The pop-up goes before the windows it was placed by, and while listener_, to which it holds
    // a pointer, is still alive.
    popup_.reset();
    ui::DestroyWindow(host_);
    ui::DestroyWindow(main_);
    Pump();
  }
  void Press(int id) {
    HWND b = popup_->GetDlgItem(id);
    ASSERT_NE(b, nullptr) << id;
    ui::SendMessage(b, ui::WM_LBUTTONDOWN, 0, ui::MAKELPARAM(3, 3));
    ui::SendMessage(b, ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(3, 3));
    Pump();
  }
  // In screen coordinates, like the pop-up's own rectangle, so the two can be subtracted.
  gdi::RECT Label() {
    gdi::RECT r{};
    ui::GetWindowRect(popup_->GetDlgItem(CUIVAInvite::kText), &r);
    return r;
  }

  testsupport::TempDir dir_{"quorvane-incoming-call"};
  std::string avatar_;
  ui::HWND main_ = nullptr, host_ = nullptr;
  Listener listener_;
  std::unique_ptr<CUIVAInvite> popup_;
};

TEST_F(IncomingCallWindowTest, TheCallersLineShowsAnAmpersandAsItIs) {
  EXPECT_FALSE(popup_->IsWindowVisible());
  popup_->SetCaller("30003@localhost", true);
  EXPECT_EQ(popup_->Text(), "Tom && Jerry 视频呼叫.");
  EXPECT_TRUE(popup_->Avatar().HasPicture());
  popup_->LayoutText(host_);
  EXPECT_TRUE(popup_->IsWindowVisible());
  EXPECT_EQ(ui::GetWindowText(popup_->GetDlgItem(CUIVAInvite::kText)), "Tom && Jerry 视频呼叫.");

  // The same pop-up is used for the next caller, so the picture of the previous one must not
  // remain.
  popup_->SetCaller("40004@localhost", false);
  EXPECT_EQ(popup_->Text(), "李雷 语音呼叫.");
  EXPECT_FALSE(popup_->Avatar().HasPicture());  // no avatar file: nothing drawn
}

TEST_F(IncomingCallWindowTest, EveryButtonTellsTheListenerAndHidesThePopup) {
  struct Row {
    int button;
    const char* call;
  };
  for (const Row& row : {Row{CUIVAInvite::kAccept, "accept 30003@localhost video"},
                         Row{CUIVAInvite::kRefuse, "refuse 30003@localhost video"},
                         Row{CUIVAInvite::kClose, "ignore 30003@localhost video"}}) {
    SCOPED_TRACE(row.call);
    popup_->SetCaller("30003@localhost", true);
    // The press in the previous round hid the pop-up, so each round has to lay it out and show it
    // again.
    popup_->LayoutText(host_);
    ASSERT_TRUE(popup_->IsWindowVisible());
    Press(row.button);
    // Comparing the whole list also catches a second notification from one press; it is cleared
    // below so that the next row starts empty.
    EXPECT_EQ(listener_.calls, std::vector<std::string>{row.call});
    EXPECT_FALSE(popup_->IsWindowVisible());
    listener_.calls.clear();
  }
  // Without a listener the buttons only hide it.
  popup_->SetListener(nullptr);
  for (int button : {CUIVAInvite::kAccept, CUIVAInvite::kRefuse, CUIVAInvite::kClose}) {
    popup_->LayoutText(host_);
    Press(button);
    EXPECT_FALSE(popup_->IsWindowVisible());
  }
  EXPECT_TRUE(listener_.calls.empty());
}

TEST_F(IncomingCallWindowTest, PlacedOverTheChatsOrInTheWorkAreasCorner) {
  const gdi::RECT work = ui::GetWorkArea();
  // A short name: the label 175 wide, the pop-up 275, centred on the chats.
  popup_->SetCaller("40004@localhost", false);
  popup_->LayoutText(host_);
  gdi::RECT r = popup_->GetWindowRect();
  EXPECT_EQ(r.Width(), 275);
  EXPECT_EQ(Label().Width(), 175);
  // The label starts 90 from the left edge and leaves 275 - 175 - 90 = 10 on the right. Together
  // these are the 100 added to a wider label further down.
  EXPECT_EQ(Label().left - r.left, 90);
  // Integer division gives 137, so the left edge is at 563.
  EXPECT_EQ(r.left, 700 - 275 / 2);
  EXPECT_EQ(r.top, 450 - r.Height() / 2);
  EXPECT_NE(ui::GetWindowLongPtr(popup_->m_hWnd, ui::GWL_EXSTYLE) & ui::WS_EX_TOPMOST, 0);

  // A long name widens it; near the work area's edge it stays inside.
  ui::SetWindowPos(host_, nullptr, work.right - 100, work.bottom - 50, 600, 500, ui::SWP_NOZORDER);
  popup_->SetCaller("50005@localhost", true);
  popup_->LayoutText(host_);
  r = popup_->GetWindowRect();
  EXPECT_GT(Label().Width(), 175);
  EXPECT_EQ(r.Width(), Label().Width() + 100);
  EXPECT_LE(r.right, work.right);
  EXPECT_LE(r.bottom, work.bottom);

  // The main window minimized: the work area's bottom-right corner.
  ui::ShowWindow(main_, ui::SW_MINIMIZE);
  ASSERT_TRUE(ui::IsIconic(main_));
  popup_->SetCaller("40004@localhost", false);
  popup_->LayoutText(host_);
  r = popup_->GetWindowRect();
  EXPECT_EQ(r.right, work.right);
  EXPECT_EQ(r.bottom, work.bottom);
  EXPECT_EQ(r.Width(), 275);
}

TEST_F(IncomingCallWindowTest, AltF4DoesNothing) {
  popup_->SetCaller("30003@localhost", true);
  popup_->LayoutText(host_);
  // Posted rather than sent, so that the keys pass through the message loop, where they can be
  // caught before a window gets them. The button is tried as well as the pop-up, since a child
  // window may have the focus when the keys are pressed.
  ui::PostMessage(popup_->m_hWnd, ui::WM_SYSKEYDOWN, ui::VK_F4, 0x20000000);
  ui::PostMessage(popup_->GetDlgItem(CUIVAInvite::kAccept), ui::WM_SYSKEYDOWN, ui::VK_F4,
                  0x20000000);
  Pump();
  EXPECT_TRUE(popup_->IsWindowVisible());
  EXPECT_TRUE(listener_.calls.empty());
  ui::MSG msg{};
  msg.hwnd = popup_->m_hWnd;
  msg.message = ui::WM_SYSKEYDOWN;
  msg.wParam = ui::VK_F4;
  // True means the message was consumed and must not be dispatched further, so it cannot reach
  // default handling that would close the window.
  EXPECT_TRUE(ui::PreTranslateMessage(msg));
}

}  // namespace
