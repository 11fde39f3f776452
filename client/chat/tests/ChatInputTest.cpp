// A chat window with its real input side on the headless window backend:
// the user types and sends from the send box, the own message reaches the
// page and the send path, a peer's picture is fetched through the real
// media file manager (over a recording IM file manager) into the page, and
// the send-key menu switches the setting.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ChatSendTestSupport.h"
#include "FakeFileManager.h"
#include "WidgetTestSupport.h"
#include "chat/ChatInput.h"
#include "chat/ChatWnd.h"
#include "chat/ContactMgr.h"
#include "gdi/Codec.h"
#include "media/EngineHost.h"
#include "richedit/RichEdit.h"
#include "skin/SkinFile.h"
#include "testsupport/TempDir.h"

namespace {

// Runs a chat window with its input side and checks what comes out at the page, the sender, the
// file manager and the send-key setting. SetUp fills services_ with test doubles and hooks, then
// registers a maker that builds the ChatInput, so the maker has to be in place before the window
// is created. Tests act through window messages and direct timer calls, then read the page text,
// sender_, im_ or sendType_. TearDown undoes this in reverse: window, maker, file manager.
constexpr int64_t kNow = 1780315200;
constexpr char kSelf[] = "alice@localhost";
constexpr char kBob[] = "bob@localhost";
constexpr char kKey[] = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";

class ChatInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Moves the per-user data folder into the temporary directory. It is set before the file
    // manager is built and initialised, so that a path derived from it lands there and not in the
    // developer's home.
    setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    ASSERT_TRUE(LibUIDK::CUIMgr::SetUIPath(QV_SKIN_FILE)) << LibUIDK::CUIMgr::LastError();
    ASSERT_TRUE(parent_.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, gdi::RGB(1, 2, 3)), "main",
                                 ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{0, 0, 800, 700}, nullptr, 0));
    // The access function hands out im_, so download requests are recorded for the test to
    // inspect. Messages from the file manager and from services_.showMessage end up in the same
    // messages_ list.
    files_ = std::make_unique<CFileMgr>(FileManagerAccess{[this] { return &im_; }, [] {}},
                                        [this](const std::string& m) { messages_.push_back(m); },
                                        std::chrono::milliseconds(1));
    files_->Init(kSelf);
    services_.files = files_.get();
    services_.sender = &sender_;
    services_.engine = engine_->GetWrapper();
    services_.device = engine_->GetInterface();
    services_.style = &style_;
    services_.skinFolder = "/skin";
    services_.selfAccount = [] { return std::string(kSelf); };
    services_.now = [] { return kNow; };
    services_.sendMessageType = [this] { return sendType_; };
    services_.setSendMessageType = [this](int type) { sendType_ = type; };
    // Stands in for a popup menu: it keeps the offered items for inspection and returns at once. A
    // test therefore sets menuChoice_ before it sends the command that opens the menu.
    services_.trackSendModeMenu = [this](HWND, const std::vector<SendModeItem>& items) {
      menuItems_ = items;
      return menuChoice_;
    };
    services_.showMessage = [this](const std::string& m) { messages_.push_back(m); };
    // The window owns the ChatInput it gets; input_ is just a borrowed pointer for the tests. The
    // lambda captures this fixture, which is why TearDown puts an empty maker in its place.
    SetChatInputMaker([this](IChatWindow& window) -> std::unique_ptr<ChatInputPart> {
      auto input = std::make_unique<ChatInput>(window, services_);
      input_ = input.get();
      return input;
    });
    context_.now = [] { return kNow; };
    context_.selfAccount = [] { return std::string(kSelf); };
    chat_ = std::make_unique<CUIChatWnd>(context_);
    ASSERT_TRUE(chat_->Create(parent_.m_hWnd));
    chat_->SetKind(ChatTargetContact);
    chat_->SetTarget(kBob);
    // The tests dereference input_ without a check, so stop here if the window did not call the
    // maker.
    ASSERT_NE(input_, nullptr);
  }
  void TearDown() override {
    // The window goes first, because its input side was given pointers to files_, sender_ and the
    // engine, and these must outlive it.
    chat_.reset();
    SetChatInputMaker({});
    files_->UnInit();
  }
  std::string PageText() {
    web::HtmlView* view = chat_->View().View();
    // Without a page view the text is empty, so a test fails on its comparison and not on a null
    // pointer.
    return view ? view->Text() : std::string();
  }
  void Type(const std::string& text) {
    // EM_REPLACESEL replaces the selection, or inserts at the caret when nothing is selected, so
    // repeated calls add text as typing does. The 1 makes the edit undoable.
    ui::SendMessage(input_->Box()->Input().GetSafeHwnd(), richedit::EM_REPLACESEL, 1,
                    reinterpret_cast<ui::LPARAM>(text.c_str()));
  }

  testsupport::TempDir dir_{"qv-chat-input"};
  chattest::FakeFileManager im_;
  std::unique_ptr<CFileMgr> files_;
  std::unique_ptr<engine::Engine> engine_ = engine::CreateEngine(engine::ManualClock());
  chattest::RecordingSender sender_;
  ChatFontStyle style_;
  int sendType_ = 0;
  std::vector<SendModeItem> menuItems_;
  int menuChoice_ = 0;
  std::vector<std::string> messages_;
  ChatInputServices services_;
  ChatContext context_;
  CWnd parent_;
  // Not owned: it dangles once chat_ is gone.
  ChatInput* input_ = nullptr;
  std::unique_ptr<CUIChatWnd> chat_;
};

TEST_F(ChatInputTest, TheSendButtonShowsTheMessageAndSendsItStyled) {
  Type("今天下午三点 & <见>");
  chat_->SendMessage(ui::WM_COMMAND, CUIChatWnd::kSendButton, 0);
  // The page text is read straight afterwards, so whatever is still queued for the page has to go
  // out first.
  chat_->FlushQueues();
  EXPECT_NE(PageText().find("今天下午三点 & <见>"), std::string::npos) << PageText();
  ASSERT_TRUE(sender_.WaitForDeliveries(1));
  // Index 0 exists only because the wait above succeeded. The record holds the message twice:
  // plainText as typed, and styledMarkup with the style and escaped text.
  const ChatSendRecord sent = sender_.Delivered()[0];
  EXPECT_EQ(sent.target, kBob);
  EXPECT_EQ(sent.plainText, "今天下午三点 & <见>");
  std::string text, css;
  ParseStyledText(sent.styledMarkup, text, css);
  EXPECT_EQ(text, "今天下午三点 &amp; &lt;见&gt;");  // the markup escapes its text runs
  EXPECT_EQ(css, CUIChatHistoryTools::StyleToCss(style_));
  // The box is empty again.
  EXPECT_EQ(richedit::DocumentOf(input_->Box()->Input().GetSafeHwnd())->Text(), "");
}

TEST_F(ChatInputTest, APeersPictureIsFetchedAndPutIntoThePage) {
  // The tag names the picture by its key, and the sender is the peer, so the file has to be
  // fetched. At this point it is queued and nothing has started.
  chat_->AppendMessage(ChatMessageItem{ChatTargetContact, kBob, kBob,
                                       std::string("看[i:") + kKey + ":png]", "2026-06-01", "12:00:00", {}});
  chat_->FlushQueues();
  ASSERT_NE(input_->Media(), nullptr);
  EXPECT_EQ(input_->Media()->GetCounts().queued, 1u);
  // The timer handlers are called by hand, which keeps the steps in order: this one starts the
  // queued fetch, and OnShowTimer below puts the result into the page.
  input_->Media()->OnStartTimer();
  ASSERT_TRUE(im_.monitor.WaitFor([&] { return !im_.downloads.empty(); }));
  gdi::Bitmap bitmap(4, 4);
  std::vector<uint8_t> png;
  ASSERT_EQ(gdi::EncodeImage(bitmap, gdi::ImageFormat::Png, 90, png), gdi::CodecError::None);
  // Received size equals total size, so this single call completes the file; it counts as finished
  // until a show tick takes it.
  files_->OnFileRecvProgress(kKey, png.size(), png.size(), reinterpret_cast<const char*>(png.data()));
  EXPECT_EQ(input_->Media()->GetCounts().finished, 1u);
  input_->Media()->OnShowTimer();
  EXPECT_EQ(input_->Media()->GetCounts().finished, 0u);
  EXPECT_TRUE(chat_->View().HasElement(kKey));
}

TEST_F(ChatInputTest, TheSendKeyMenuSwitchesTheSetting) {
  // Choice 2 ends up as setting 1, because 0 is kept for a menu closed without a choice.
  menuChoice_ = 2;
  chat_->SendMessage(ui::WM_COMMAND, CUIChatWnd::kSendMode, 0);
  ASSERT_EQ(menuItems_.size(), 2u);
  // The items were recorded while the setting was still 0, so the first one carries the check
  // mark.
  EXPECT_TRUE(menuItems_[0].checked);
  EXPECT_EQ(sendType_, 1);
  menuChoice_ = 0;  // dismissed
  chat_->SendMessage(ui::WM_COMMAND, CUIChatWnd::kSendMode, 0);
  EXPECT_EQ(sendType_, 1);
}

}  // namespace

// Keys typed once a conversation comes into view land in its input box.
TEST_F(ChatInputTest, TheInputBoxHasTheFocusOnceTheWindowShows) {
  const HWND box = input_->Box()->Input().GetSafeHwnd();
  ui::SetForegroundWindow(parent_.m_hWnd);
  // Guards the check below: if the box already had the focus, showing the window would prove
  // nothing.
  ASSERT_NE(ui::GetFocus(), box);
  chat_->ShowWindow(ui::SW_SHOW);
  EXPECT_EQ(ui::GetFocus(), box);

  CWnd other;
  ASSERT_TRUE(other.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, gdi::RGB(1, 2, 3)), "other",
                             ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{900, 0, 1000, 100}, nullptr,
                             0));

  // A conversation that comes into view while another window is in front
  // takes no activation from it.
  chat_->ShowWindow(ui::SW_HIDE);
  // The chat was hidden first, so the next SW_SHOW really brings it into view, this time with the
  // other window in front.
  ui::SetForegroundWindow(other.m_hWnd);
  chat_->ShowWindow(ui::SW_SHOW);
  EXPECT_EQ(ui::GetForegroundWindow(), other.m_hWnd);
}
