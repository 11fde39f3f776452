// The send box on the headless window backend with the program's skin: send
// keys by the user's setting, the split drag, captures and emoticons from the
// shared tools, a chosen picture, and a voice message recorded through the
// buttons on a media engine whose clock the test moves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ChatSendTestSupport.h"
#include "WidgetTestSupport.h"
#include "FakeFileManager.h"
#include "chat/ChatSendBox.h"
#include "emotion/EmotionDlg.h"
#include "gdi/Codec.h"
#include "media/EngineHost.h"
#include "richedit/RichEdit.h"
#include "skin/SkinFile.h"
#include "testsupport/TempDir.h"
#include "ui/Clipboard.h"
#include "ui/Display.h"
#include "ui/Message.h"

namespace {

namespace fs = std::filesystem;

// Serves the thread's queue as the program's loop does: pre-translation
// first, so the send box sees the keys before the input box.
void Drain() {
  ui::MSG msg;
  while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) {
    if (ui::PreTranslateMessage(msg)) continue;
    ui::TranslateMessage(&msg);
    ui::DispatchMessage(&msg);
  }
}

TEST(SendBoxRules, SplitTopStaysBetweenTheMinimumHeights) {
  // view top 100, its minimum 100; send box bottom 500, its minimum 100
  const std::pair<int, int> cases[] = {{0, 200}, {199, 200}, {250, 250}, {400, 400}, {401, 400}, {480, 400}};
  for (const auto& [proposed, top] : cases) EXPECT_EQ(ClampSplitTop(proposed, 100, 500, 100, 100), top) << proposed;
  EXPECT_EQ(ClampSplitTop(300, 100, 250, 100, 100), 200);  // too small for both: the view wins
}

TEST(SendBoxRules, EnterSendsByTheSetting) {
  EXPECT_TRUE(EnterSends(0, false));
  EXPECT_FALSE(EnterSends(0, true));
  EXPECT_FALSE(EnterSends(1, false));
  EXPECT_TRUE(EnterSends(1, true));
  EXPECT_FALSE(EnterSends(-1, false));
  EXPECT_FALSE(EnterSends(-1, true));
}

TEST(SendBoxRules, TheSendKeyMenuChecksAndSwitchesTheSetting) {
  const auto zero = SendModeMenuItems(0);
  ASSERT_EQ(zero.size(), 2u);
  EXPECT_EQ(zero[0].text, "Enter键发送");
  EXPECT_TRUE(zero[0].checked);
  EXPECT_EQ(zero[1].text, "Ctrl + Enter键发送");
  EXPECT_FALSE(zero[1].checked);
  EXPECT_TRUE(SendModeMenuItems(1)[1].checked);
  const std::tuple<int, int, int> choices[] = {{0, 1, 0}, {0, 2, 1}, {1, 1, 0}, {1, 2, 1}, {1, 0, 1}, {0, 7, 0}};
  for (const auto& [type, command, after] : choices) EXPECT_EQ(ApplySendModeChoice(type, command), after);
}

TEST(SendBoxRules, TheStyleBecomesTheInputFormat) {
  ChatFontStyle style;
  style.face = "黑体";
  style.size = 16;
  style.colour = gdi::RGB(10, 20, 30);
  style.bold = true;
  style.underline = true;
  const richedit::CHARFORMAT2A format = CharFormatOfStyle(style);
  EXPECT_EQ(format.yHeight, 240);
  EXPECT_EQ(format.crTextColor, gdi::RGB(10, 20, 30));
  EXPECT_EQ(format.dwEffects, richedit::CFE_BOLD | richedit::CFE_UNDERLINE);
  EXPECT_STREQ(format.szFaceName, "黑体");
  style.face.clear();
  EXPECT_STREQ(CharFormatOfStyle(style).szFaceName, "Arial");
}

class ChatSendBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LibUIDK::CUIMgr::SetUIPath(QV_SKIN_FILE)) << LibUIDK::CUIMgr::LastError();
    setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    files_ = std::make_unique<CFileMgr>(FileManagerAccess{[this] { return &im_; }, [] {}},
                                        [this](const std::string& m) { messages_.push_back(m); });
    files_->Init("alice@localhost");
    chat_ = ui::CreateWindowEx(0, "", "chat", ui::WS_POPUP | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN, 50, 50, 520,
                               500, nullptr, 0, nullptr, [](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) {
                                 return ui::DefWindowProc(h, m, w, l);
                               });
    tools_.Init(chat_, "alice@localhost");

    ChatSendBoxHost host;
    host.send = [this] { ++sends_; };
    host.exitFullScreen = [this] { ++fullScreenExits_; };
    host.sendMessageType = [this] { return sendType_; };
    host.minViewHeight = [] { return 100; };
    host.viewTop = [] { return 100; };
    host.relayout = [this] { ++relayouts_; };
    host.showMessage = [this](const std::string& m) { messages_.push_back(m); };
    host.choosePicture = [this](HWND, const std::string& filter) {
      filter_ = filter;
      return chosen_;
    };
    host.enableMainWindow = [this](bool on) { mainEnabled_.push_back(on); };
    host.showMainWindow = [this](bool on) { mainShown_.push_back(on); };
    host.isPlayingVoice = [] { return false; };
    host.onVoiceRecorded = [this](const std::string& key, const std::string&, int32_t ms) {
      recorded_.emplace_back(key, ms);
    };
    host.postToUi = [this](std::function<void()> task) { ui_.PostToUi(std::move(task)); };
    host.style = &style_;
    box_ = std::make_unique<CUIChatSendBox>(host, &tools_, files_.get(), engine_->GetWrapper(),
                                            (dir_.path() / "audios").string());
    fs::create_directories(dir_.path() / "audios");
    ASSERT_TRUE(box_->Create(chat_, {0, 370, 520, 500}));
    ui::SetForegroundWindow(chat_);
    ui::SetFocus(box_->Input().GetSafeHwnd());
    Drain();
  }
  void TearDown() override {
    box_.reset();
    tools_.UnInit();
    ui::DestroyWindow(chat_);
    files_->UnInit();
  }

  void Key(int vk, bool ctrl, char32_t ch = 0) {
    if (ctrl) ui::InjectKey(ui::VK_CONTROL, true), Drain();
    ui::InjectKey(vk, true, ch);
    Drain();
    ui::InjectKey(vk, false);
    if (ctrl) ui::InjectKey(ui::VK_CONTROL, false);
    Drain();
  }
  std::string Text() { return richedit::DocumentOf(box_->Input().GetSafeHwnd())->Text(); }
  int Objects() { return richedit::DocumentOf(box_->Input().GetSafeHwnd())->ObjectCount(); }
  gdi::RECT BoxInChat() {
    gdi::RECT r = box_->GetWindowRect();
    gdi::POINT p{r.left, r.top};
    ui::ScreenToClient(chat_, &p);
    return {p.x, p.y, p.x + r.Width(), p.y + r.Height()};
  }
  void Command(int id) {
    ui::SendMessage(box_->GetSafeHwnd(), ui::WM_COMMAND, ui::MAKEWPARAM(id, 0), 0);
    Drain();
  }
  bool Shown(int id) { return ui::IsWindowVisible(ui::GetDlgItem(box_->GetSafeHwnd(), id)); }

  testsupport::TempDir dir_{"qv-send-box"};
  chattest::FakeFileManager im_;
  std::unique_ptr<CFileMgr> files_;
  std::unique_ptr<engine::Engine> engine_ = engine::CreateEngine(engine::ManualClock());
  chattest::RecordingHost ui_;
  ChatTools tools_;
  ui::HWND chat_ = nullptr;
  std::unique_ptr<CUIChatSendBox> box_;
  int sends_ = 0;
  int fullScreenExits_ = 0;
  int sendType_ = 0;
  int relayouts_ = 0;
  std::vector<std::string> messages_;
  std::string chosen_;
  std::string filter_;
  std::vector<bool> mainEnabled_;
  std::vector<bool> mainShown_;
  std::vector<std::pair<std::string, int32_t>> recorded_;
  ChatFontStyle style_;
};

TEST_F(ChatSendBoxTest, TheFontBarSitsOnTheBoxChangesTheStyleAndClosesWhenMoved) {
  auto* button = box_->GetSkinControl<LibUIDK::CSkinButton>(CUIChatSendBox::kFontButton);
  ASSERT_NE(button, nullptr);
  ASSERT_NE(box_->FontBar(), nullptr);
  button->SetCheck(1);
  Command(CUIChatSendBox::kFontButton);
  ASSERT_TRUE(box_->FontBarShown());
  const gdi::RECT boxRect = box_->GetWindowRect();
  const gdi::RECT bar = box_->FontBar()->GetWindowRect();
  EXPECT_EQ(bar.left, boxRect.left);
  EXPECT_EQ(bar.bottom, boxRect.top);
  EXPECT_EQ(box_->FontBar()->Face(), style_.face);

  // A choice in the bar reaches the style on the next tick.
  box_->FontBar()->SetFontStyle("黑体", 18, true, false, false, gdi::RGB(200, 0, 0));
  ui::SendMessage(box_->GetSafeHwnd(), ui::WM_TIMER, CUIChatSendBox::kFontBarTimer, 0);
  EXPECT_EQ(style_.face, "黑体");
  EXPECT_EQ(style_.size, 18);
  EXPECT_TRUE(style_.bold);
  EXPECT_EQ(style_.colour, gdi::RGB(200, 0, 0));
  EXPECT_TRUE(box_->FontBarShown());

  // The chat window moved: the bar closes on the next tick and its button
  // is unchecked.
  ui::MoveWindow(chat_, 80, 90, 520, 500);
  ui::SendMessage(box_->GetSafeHwnd(), ui::WM_TIMER, CUIChatSendBox::kFontBarTimer, 0);
  EXPECT_FALSE(box_->FontBarShown());
  EXPECT_EQ(button->GetCheck(), 0);

  // Shown with the button checked the bar stays; any other show or hide closes it.
  button->SetCheck(1);
  Command(CUIChatSendBox::kFontButton);
  box_->SyncFontBar(true);
  EXPECT_TRUE(box_->FontBarShown());
  box_->SyncFontBar(false);
  EXPECT_FALSE(box_->FontBarShown());
}

TEST_F(ChatSendBoxTest, LooksAsDrawnWithTextAnEmoticonAndAPicture) {
  box_->Input().InsertImage("微笑", std::string(QV_EMOTION_DIR) + "/smile.png", true, 0);
  const std::string text = " 你好 Quorvane, 看这张图: ";
  ui::SendMessage(box_->Input().GetSafeHwnd(), richedit::EM_REPLACESEL, 1, reinterpret_cast<ui::LPARAM>(text.c_str()));
  gdi::Bitmap picture(48, 32);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 48; ++x) picture.SetPixel(x, y, 0xFF000000u | (x < 24 ? 0x3c78c8u : 0xe0a040u));
  }
  box_->OnCaptureFinished(std::make_shared<gdi::Bitmap>(std::move(picture)), box_.get());
  Drain();
  ui::UpdateWindow(chat_);
  Drain();
  const std::optional<gdi::Bitmap> shot = ui::CaptureWindowSurface(chat_);
  ASSERT_TRUE(shot.has_value());
  const gdi::Bitmap box = shot->CloneRect(gdi::RECT{0, 370, 520, 500});
  EXPECT_TRUE(wtest::MatchesGolden(box, "send-box.png"));
}

TEST_F(ChatSendBoxTest, TheSendKeysFollowTheSetting) {
  struct Case {
    int type;
    bool ctrl;
    bool sends;
  };
  const Case cases[] = {{0, false, true}, {0, true, false}, {1, false, false}, {1, true, true}, {-1, false, false}};
  for (const Case& c : cases) {
    sendType_ = c.type;
    box_->ClearInput();
    Key('A', false, U'a');
    const int before = sends_;
    Key(ui::VK_RETURN, c.ctrl, U'\r');
    EXPECT_EQ(sends_ - before, c.sends ? 1 : 0) << c.type << " " << c.ctrl;
    // A key that does not send makes a new line in the input box.
    EXPECT_EQ(Text(), c.sends ? "a" : "a\r\n") << c.type << " " << c.ctrl;
  }
}

// Escape in the input asks the main window's full screen to end and goes no
// further: the typed text stays, nothing is sent.
TEST_F(ChatSendBoxTest, EscapeLeavesTheFullScreenAndIsSwallowed) {
  Key('A', false, U'a');
  Key(ui::VK_ESCAPE, false, U'\x1b');
  EXPECT_EQ(fullScreenExits_, 1);
  EXPECT_EQ(sends_, 0);
  EXPECT_EQ(Text(), "a");
}

TEST_F(ChatSendBoxTest, TheSplitStopsAtBothMinimumHeights) {
  // Drag the top edge to the very top of the chat window.
  ui::SendMessage(box_->GetSafeHwnd(), ui::WM_LBUTTONDOWN, 0, ui::MAKELPARAM(10, 2));
  ui::SendMessage(box_->GetSafeHwnd(), ui::WM_MOUSEMOVE, 0, ui::MAKELPARAM(10, -360));
  // The line follows the limited split, as wide as the chat window.
  const gdi::RECT line = box_->DragLineRect();
  EXPECT_EQ(line.top, 50 + 200 - 1);
  EXPECT_EQ(line.Height(), CUIChatSendBox::kDragLineHeight);
  EXPECT_EQ(line.left, 50);
  EXPECT_EQ(line.Width(), 520);
  ui::SendMessage(box_->GetSafeHwnd(), ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(10, -360));
  EXPECT_EQ(box_->DragLineRect().Height(), 0);
  EXPECT_EQ(BoxInChat().top, 200);  // the view keeps 100 below its top at 100
  EXPECT_EQ(BoxInChat().bottom, 500);
  EXPECT_EQ(relayouts_, 1);
  // And far down: the box keeps its own minimum.
  ui::SendMessage(box_->GetSafeHwnd(), ui::WM_LBUTTONDOWN, 0, ui::MAKELPARAM(10, 1));
  ui::SendMessage(box_->GetSafeHwnd(), ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(10, 290));
  EXPECT_EQ(BoxInChat().top, 400);
  EXPECT_EQ(BoxInChat().Height(), CUIChatSendBox::kMinHeight);
  // A press below the handle drags nothing.
  ui::SendMessage(box_->GetSafeHwnd(), ui::WM_LBUTTONDOWN, 0, ui::MAKELPARAM(10, 40));
  ui::SendMessage(box_->GetSafeHwnd(), ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(10, -200));
  EXPECT_EQ(BoxInChat().top, 400);
}

TEST_F(ChatSendBoxTest, ACaptureIsInsertedPutOnTheClipboardAndGivesTheMainWindowBack) {
  auto bitmap = std::make_shared<gdi::Bitmap>(30, 20);
  box_->OnCaptureFinished(bitmap, nullptr);  // another box's capture
  EXPECT_EQ(Objects(), 0);
  box_->OnCaptureFinished(bitmap, box_.get());
  EXPECT_EQ(Objects(), 1);
  EXPECT_EQ(mainEnabled_, std::vector<bool>{true});
  ASSERT_TRUE(ui::OpenClipboard(chat_));
  const auto dib = ui::GetClipboardData(ui::CF_DIB);
  ui::CloseClipboard();
  ASSERT_TRUE(dib.has_value());
  gdi::Bitmap copy;
  ASSERT_EQ(gdi::DecodeDib(*dib, copy), gdi::CodecError::None);
  EXPECT_EQ(copy.Width(), 30);
  EXPECT_EQ(copy.Height(), 20);

  box_->OnCaptureCanceled(box_.get());
  EXPECT_EQ(mainEnabled_, (std::vector<bool>{true, true}));

  // The capture button hides the main window and shows it again at once;
  // the global hot key does the same while the box is visible.
  mainEnabled_.clear();
  Command(CUIChatSendBox::kCaptureButton);
  ASSERT_TRUE(tools_.capture);
  EXPECT_EQ(mainEnabled_, std::vector<bool>{false});
  EXPECT_EQ(mainShown_, (std::vector<bool>{false, true}));
  EXPECT_FALSE(box_->OnHotKey(10002));
  EXPECT_TRUE(box_->OnHotKey(CUIChatSendBox::kCaptureHotKey));
  EXPECT_EQ(mainShown_.size(), 4u);
  ui::ShowWindow(chat_, ui::SW_HIDE);
  EXPECT_FALSE(box_->OnHotKey(CUIChatSendBox::kCaptureHotKey));
}

TEST_F(ChatSendBoxTest, TheEmoticonButtonOpensThePickerAboveItAndAPickLandsInTheInput) {
  ASSERT_TRUE(tools_.emotion);
  CEmotionDlg* picker = tools_.emotion->GetPicker();
  Command(CUIChatSendBox::kEmotionButton);
  ASSERT_TRUE(ui::IsWindowVisible(picker->Window()));
  ui::RECT button{}, shown{};
  ui::GetWindowRect(ui::GetDlgItem(box_->GetSafeHwnd(), CUIChatSendBox::kEmotionButton), &button);
  ui::GetWindowRect(picker->Window(), &shown);
  EXPECT_EQ(shown.left, button.left - CEmotionDlg::kWidth / 2 - 1);
  EXPECT_EQ(shown.bottom, button.top - 1);

  // A click on the second cell of the default group.
  const gdi::POINT cell{CEmotionDlg::kMatrixOrigin.x + 6 + 30 + 12, CEmotionDlg::kMatrixOrigin.y + 6 + 12};
  ui::SendMessage(picker->Window(), ui::WM_LBUTTONDOWN, ui::MK_LBUTTON, ui::MAKELPARAM(cell.x, cell.y));
  ui::SendMessage(picker->Window(), ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(cell.x, cell.y));
  Drain();
  EXPECT_FALSE(ui::IsWindowVisible(picker->Window()));
  EXPECT_EQ(ui::GetFocus(), box_->Input().GetSafeHwnd());
  ChatSendContent content;
  box_->Input().GetContent(content);
  EXPECT_EQ(content.markup, "[e:laugh:]");

  // Escape hides it and the input box has the focus again.
  Command(CUIChatSendBox::kEmotionButton);
  ui::SendMessage(picker->Window(), ui::WM_KEYDOWN, ui::VK_ESCAPE, 0);
  EXPECT_FALSE(ui::IsWindowVisible(picker->Window()));
  EXPECT_EQ(ui::GetFocus(), box_->Input().GetSafeHwnd());
}

TEST_F(ChatSendBoxTest, EmoticonsAndChosenPicturesGoIntoTheInputBox) {
  box_->OnEmotionSelected("默认", "微笑", "/emotions/smile.gif", true, nullptr);
  EXPECT_EQ(Objects(), 0);
  box_->OnEmotionSelected("默认", "微笑", "/emotions/smile.gif", true, box_.get());

  gdi::Bitmap bitmap(8, 8);
  std::vector<uint8_t> png;
  ASSERT_EQ(gdi::EncodeImage(bitmap, gdi::ImageFormat::Png, 90, png), gdi::CodecError::None);
  chosen_ = (dir_.path() / "cat.png").string();
  std::ofstream(chosen_, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  Command(CUIChatSendBox::kPictureButton);
  EXPECT_NE(filter_.find("*.jpg;*.jpeg;*.png;*.bmp;*.gif"), std::string::npos);
  ChatSendContent content;
  box_->Input().GetContent(content);
  ASSERT_EQ(content.pictures.size(), 1u);
  const auto& [key, path] = *content.pictures.begin();
  EXPECT_EQ(content.markup, "[e:微笑:][i:" + key + ":png]");
  EXPECT_EQ(files_->GetFilePath(key), path);
  EXPECT_EQ(ui::GetFocus(), box_->Input().GetSafeHwnd());

  // A file the file manager refuses inserts nothing.
  chosen_ = (dir_.path() / "missing.png").string();
  Command(CUIChatSendBox::kPictureButton);
  EXPECT_EQ(Objects(), 2);
}

// The strip at the start, after 21 s and at the limit, one above the other:
// the skin's two faces, the highlighted one as far as the time has come.
TEST_F(ChatSendBoxTest, TheRecordStripShowsTheElapsedTimeOnTheSkinsPictures) {
  const gdi::RECT strip{0, 0, 162, 20};
  gdi::Bitmap shot(162, 60);
  gdi::DC dc(&shot);
  const int elapsed[] = {0, 21000, 60000};
  for (int i = 0; i < 3; ++i) {
    gdi::Bitmap one(162, 20);
    gdi::DC part(&one);
    box_->Progress().Draw(part, strip, elapsed[i]);
    dc.BitBlt(0, 20 * i, 162, 20, part, 0, 0, gdi::SRCCOPY);
  }
  // Left end: normal at 0, highlighted once time has passed; right end
  // highlighted only at the limit.
  EXPECT_EQ(shot.GetPixel(3, 10), shot.GetPixel(158, 30));
  EXPECT_NE(shot.GetPixel(3, 10), shot.GetPixel(3, 30));
  EXPECT_EQ(shot.GetPixel(3, 30), shot.GetPixel(158, 50));
  EXPECT_TRUE(wtest::MatchesGolden(shot, "record-strip.png"));
}

TEST_F(ChatSendBoxTest, TheRecordButtonsRunAVoiceMessage) {
  EXPECT_FALSE(Shown(CUIChatSendBox::kStopRecordButton));
  EXPECT_FALSE(Shown(CUIChatSendBox::kCancelRecordButton));
  Command(CUIChatSendBox::kRecordButton);
  EXPECT_TRUE(box_->Recorder().IsRecording());
  EXPECT_TRUE(Shown(CUIChatSendBox::kStopRecordButton));
  EXPECT_TRUE(Shown(CUIChatSendBox::kCancelRecordButton));
  EXPECT_TRUE(box_->Progress().Running());
  engine_->Step(40);
  Command(CUIChatSendBox::kStopRecordButton);
  EXPECT_FALSE(Shown(CUIChatSendBox::kStopRecordButton));
  EXPECT_FALSE(box_->Progress().Running());
  engine_->Step();
  ui_.RunTasks();
  ASSERT_EQ(recorded_.size(), 1u);
  EXPECT_EQ(recorded_[0].second, 800);
  EXPECT_TRUE(fs::exists(dir_.path() / "audios" / (recorded_[0].first + ".qva")));

  // Cancelled: nothing written.
  Command(CUIChatSendBox::kRecordButton);
  engine_->Step(40);
  Command(CUIChatSendBox::kCancelRecordButton);
  engine_->Step();
  ui_.RunTasks();
  EXPECT_EQ(recorded_.size(), 1u);
  EXPECT_FALSE(box_->Recorder().IsRecording());
}

}  // namespace
