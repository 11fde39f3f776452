// The chat box on the headless window backend: its content as chat markup
// with the files of its pictures, the limits on objects and files, paste
// and drop through the real media file manager, and its context menu.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "FakeFileManager.h"
#include "chat/RichEditEx.h"
#include "com/Com.h"
#include "pictolay/Pictolay.h"
#include "gdi/Codec.h"
#include "richedit/RichEdit.h"
#include "testsupport/TempDir.h"
#include "ui/Clipboard.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace {

namespace fs = std::filesystem;

// Checks how the chat box turns text and inserted images into markup, and what it refuses. The
// fixture builds a file manager over a fake IM library, a plain parent window and the box; manager
// and box report into one list, messages_. Tests type through an edit control message, insert
// through the box's own methods, then compare the markup from GetContent or look straight into the
// control's document.
TEST(PathTitle, FileNameWithoutFolderAndExtension) {
  // The title lies between the last slash of either kind and the last dot after it, so b.c.png
  // gives b.c. A dot straight after the slash starts no extension, a path without a slash gives an
  // empty title, and a name without a dot is kept whole.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\a\\b.c.png", "b.c"}, {"C:\\a\\.png", ".png"}, {"name.png", ""},
      {"/home/a/AB12.png", "AB12"}, {"/home/a/", ""},     {"C:\\a/b\\x", "x"},
  };
  for (const auto& [path, title] : cases) EXPECT_EQ(GetPathTitle(path), title) << path;
}

class RichEditExTest : public ::testing::Test {
 protected:
  // The variable is replaced before the file manager exists, so paths resolved from it lie in this
  // test's temporary folder. If Create fails, googletest skips the test body but still runs
  // TearDown.
  void SetUp() override {
    setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    // The release function does nothing because im_ is a fixture member, destroyed after files_.
    files_ = std::make_unique<CFileMgr>(FileManagerAccess{[this] { return &im_; }, [] {}},
                                        [this](const std::string& m) { messages_.push_back(m); });
    files_->Init("alice@localhost");
    parent_ = ui::CreateWindowEx(0, "", "send box", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 400, 200, nullptr, 0,
                                 nullptr, [](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) {
                                   return ui::DefWindowProc(h, m, w, l);
                                 });
    box_ = std::make_unique<CRichEditEx>(files_.get(), [this](const std::string& m) { messages_.push_back(m); });
    ASSERT_TRUE(box_->Create(parent_, 1419, {20, 20, 220, 220}));
  }
  // The box goes first, while its parent window and the file manager it holds a bare pointer to
  // still exist; the manager is shut down last.
  void TearDown() override {
    box_.reset();
    ui::DestroyWindow(parent_);
    files_->UnInit();
  }
  // Replaces the selection, or inserts at the caret when nothing is selected. SendMessage returns
  // after the text is handled, so the string need not live longer.
  void Type(const std::string& text) {
    ui::SendMessage(box_->GetSafeHwnd(), richedit::EM_REPLACESEL, 1, reinterpret_cast<ui::LPARAM>(text.c_str()));
  }
  // Starts from an empty content, so a refused read shows up as empty markup and an empty id.
  ChatSendContent Content() {
    ChatSendContent content;
    box_->GetContent(content);
    return content;
  }
  // Writes a blank PNG and returns its path. EXPECT is used because googletest's ASSERT macros
  // need a function returning void. The stream is a temporary, closed at the end of its statement,
  // so the bytes are written out before a caller opens the file.
  std::string PictureFile(const std::string& name) {
    gdi::Bitmap bitmap(6, 6);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(gdi::EncodeImage(bitmap, gdi::ImageFormat::Png, 90, bytes), gdi::CodecError::None);
    const fs::path path = dir_.path() / "sources" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path.string();
  }
  // Counts in the document itself, which also works when GetContent refuses.
  int Objects() { return richedit::DocumentOf(box_->GetSafeHwnd())->ObjectCount(); }

  testsupport::TempDir dir_{"qv-chat-box"};
  chattest::FakeFileManager im_;
  std::vector<std::string> messages_;
  std::unique_ptr<CFileMgr> files_;
  ui::HWND parent_ = nullptr;
  std::unique_ptr<CRichEditEx> box_;
};

TEST_F(RichEditExTest, TextAndEmoticonsBecomeMarkup) {
  Type("Hi");
  ASSERT_TRUE(box_->InsertImage("微笑", "/emotions/smile.gif", true, 0));
  Type("there");
  const ChatSendContent content = Content();
  EXPECT_EQ(content.markup, "Hi[e:微笑:]there");
  EXPECT_TRUE(content.pictures.empty());
  EXPECT_EQ(content.id.size(), 36u);
  EXPECT_EQ(Content().markup, content.markup);  // the box is left unchanged
}

TEST_F(RichEditExTest, EveryObjectIsAnImageControlAndNoneGoesInWithoutTheClass) {
  ASSERT_TRUE(com::UnregisterClassObject(pictolay::CLSID_Pictolay));
  // These checks are EXPECT, not ASSERT, so that a failure still reaches the registration below;
  // otherwise the class would stay unregistered for later tests in this process.
  EXPECT_FALSE(box_->InsertImage("微笑", "/emotions/smile.gif", true, 0));
  EXPECT_EQ(messages_, std::vector<std::string>{"没有注册类"});
  EXPECT_EQ(Objects(), 0);
  ASSERT_TRUE(pictolay::RegisterPictolay());
  // A picture that does not load goes in all the same, with what the control keeps.
  ASSERT_TRUE(box_->InsertImage("微笑", "/emotions/missing.gif", true, 0));
  ASSERT_TRUE(box_->InsertImage("", PictureFile("a.png"), false, 0));
  EXPECT_EQ(Objects(), 2);
  // The emoticon tag carries the name passed in, so the failed load leaves no trace; the picture
  // tag takes title and extension from the path.
  EXPECT_EQ(Content().markup, "[e:微笑:][i:a:png]");
}

TEST_F(RichEditExTest, PicturesAndOtherGroupsEmoticonsBecomePictureTagsWithTheirFiles) {
  // This picture has no name, so its key has to come from the path: AB12.png gives the key AB12
  // and the extension png. The same key leads to the full path in pictures.
  ASSERT_TRUE(box_->InsertImage("", "/x/Images/0A/AB12.png", false, 0));
  ASSERT_TRUE(box_->InsertImage("ab12cd", "/e/g/ab12cd.gif", false, 0));
  const ChatSendContent content = Content();
  EXPECT_EQ(content.markup, "[i:AB12:png][i:ab12cd:gif]");
  EXPECT_EQ(content.pictures, (std::map<std::string, std::string>{{"AB12", "/x/Images/0A/AB12.png"},
                                                                   {"ab12cd", "/e/g/ab12cd.gif"}}));
}

TEST_F(RichEditExTest, ALineEndIsOneLineFeedInTheRunBeforeAnObject) {
  Type("first\r\n");
  ASSERT_TRUE(box_->InsertImage("微笑", "/emotions/smile.gif", true, 0));
  Type("second");
  EXPECT_EQ(Content().markup, "first\n[e:微笑:]second");
}

TEST_F(RichEditExTest, MoreThanThreeObjectsAreRefusedWhenSending) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(box_->InsertImage("微笑", "/emotions/smile.gif", true, 0));
  EXPECT_EQ(Content().markup, "[e:微笑:][e:微笑:][e:微笑:]");
  EXPECT_TRUE(messages_.empty());
  // The fourth insertion succeeds, because the limit of three applies when the content is read for
  // sending, not when an object goes in.
  ASSERT_TRUE(box_->InsertImage("微笑", "/emotions/smile.gif", true, 0));
  const ChatSendContent content = Content();
  EXPECT_EQ(content.markup, "");
  EXPECT_EQ(content.id, "");
  EXPECT_EQ(messages_, std::vector<std::string>{CRichEditEx::kTooManyPictures});
  EXPECT_EQ(Objects(), 4);  // the box keeps its content
}

TEST_F(RichEditExTest, TheControlTakesAtMost1000CharactersAnd500Objects) {
  Type(std::string(1001, 'x'));
  EXPECT_EQ(ui::SendMessage(box_->GetSafeHwnd(), ui::WM_GETTEXTLENGTH, 0, 0), 1000);
  // Emptied so that the object limit is met with no text in the way.
  ui::SendMessage(box_->GetSafeHwnd(), ui::WM_SETTEXT, 0, reinterpret_cast<ui::LPARAM>(""));
  for (int i = 0; i < CRichEditEx::kMaxObjects; ++i) ASSERT_TRUE(box_->InsertImage("", "/p/x.png", false, 0)) << i;
  EXPECT_FALSE(box_->InsertImage("", "/p/x.png", false, 0));
  EXPECT_EQ(Objects(), CRichEditEx::kMaxObjects);
}

TEST_F(RichEditExTest, DroppedFilesAreStoredAndInsertedFiveAtMost) {
  std::vector<std::string> five;
  for (int i = 0; i < 5; ++i) five.push_back(PictureFile("p" + std::to_string(i) + ".png"));
  std::vector<std::string> six = five;
  six.push_back(PictureFile("p5.png"));

  // Six files are refused as a whole rather than cut to five, hence no object at all.
  box_->OnDropFiles(six);
  EXPECT_EQ(messages_, std::vector<std::string>{CRichEditEx::kTooManyDropped});
  EXPECT_EQ(Objects(), 0);

  box_->OnDropFiles(five);
  EXPECT_EQ(Objects(), 5);
  EXPECT_EQ(ui::GetFocus(), box_->GetSafeHwnd());
  // Each object holds the file manager's stored copy under a new key.
  for (const auto& run : richedit::DocumentOf(box_->GetSafeHwnd())->Content()) {
    if (!run.object) continue;
    EXPECT_FALSE(run.object->emoticon);
    // The title of a stored path is its key, so looking that key up has to lead back to the same
    // path.
    EXPECT_EQ(files_->GetFilePath(GetPathTitle(run.object->path)), run.object->path);
  }
}

TEST_F(RichEditExTest, PasteTakesFilesPicturesOrPlainTextInThatOrder) {
  std::vector<std::string> six;
  for (int i = 0; i < 6; ++i) six.push_back(PictureFile("q" + std::to_string(i) + ".png"));
  ASSERT_TRUE(ui::OpenClipboard(box_->GetSafeHwnd()));
  ui::EmptyClipboard();
  ui::SetClipboardData(ui::CF_HDROP, CRichEditEx::EncodeFileList(six));
  ui::CloseClipboard();
  box_->Paste();
  EXPECT_EQ(messages_, std::vector<std::string>{CRichEditEx::kTooManyPasted});
  EXPECT_EQ(Objects(), 0);

  ASSERT_TRUE(ui::OpenClipboard(box_->GetSafeHwnd()));
  ui::EmptyClipboard();
  ui::SetClipboardData(ui::CF_HDROP, CRichEditEx::EncodeFileList({six[0], six[1]}));
  ui::CloseClipboard();
  box_->OnMenuCommand(CRichEditEx::kPaste);  // the menu's paste is the same paste
  EXPECT_EQ(Objects(), 2);

  // Text from a web page arrives as plain text.
  const std::u16string wide = u"网页<b>文字</b>";
  std::vector<uint8_t> utf16;
  // Low byte first, as CF_UNICODETEXT is UTF-16 little-endian: 网 is U+7F51 and becomes 51 7F.
  for (char16_t c : wide) {
    utf16.push_back(static_cast<uint8_t>(c & 0xFF));
    utf16.push_back(static_cast<uint8_t>(c >> 8));
  }
  ASSERT_TRUE(ui::OpenClipboard(box_->GetSafeHwnd()));
  // A file list left from the round before would be taken ahead of the text, so it has to go
  // first.
  ui::EmptyClipboard();
  ui::SetClipboardData(ui::CF_UNICODETEXT, utf16);
  ui::CloseClipboard();
  box_->Paste();
  // The tags stay literal characters, and the two pictures pasted before do not show in Text().
  EXPECT_EQ(richedit::DocumentOf(box_->GetSafeHwnd())->Text(), "网页<b>文字</b>");
}

TEST_F(RichEditExTest, TheContextMenuOffersWhatTheSelectionAllows) {
  // The map sorts by command and loses the menu's order, which the next lambda keeps.
  auto enabled = [&] {
    std::map<int, bool> states;
    for (const auto& item : box_->ContextMenuItems()) states[item.command] = item.enabled;
    return states;
  };
  const std::vector<int> order = [&] {
    std::vector<int> commands;
    for (const auto& item : box_->ContextMenuItems()) commands.push_back(item.command);
    return commands;
  }();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 5, 4, 6}));
  Type("hello");
  // With text but no selection, 1, 2 and 4 are off: these commands need a selection.
  EXPECT_EQ(enabled(), (std::map<int, bool>{{1, false}, {2, false}, {3, true}, {4, false}, {5, true}, {6, true}}));

  // The tracker stands in for the popup menu and answers as if the user had picked select all, so
  // the right click below selects "hello" and turns all six entries on.
  box_->SetMenuTracker([](const std::vector<CRichEditEx::MenuItem>&) { return int(CRichEditEx::kSelectAll); });
  ui::MSG rightUp{box_->GetSafeHwnd(), ui::WM_RBUTTONUP, 0, 0};
  EXPECT_TRUE(box_->PreTranslateMessage(rightUp));
  EXPECT_EQ(enabled(), (std::map<int, bool>{{1, true}, {2, true}, {3, true}, {4, true}, {5, true}, {6, true}}));
  box_->OnMenuCommand(CRichEditEx::kDeleteSelection);
  EXPECT_EQ(ui::SendMessage(box_->GetSafeHwnd(), ui::WM_GETTEXTLENGTH, 0, 0), 0);
  Type("again");
  box_->OnMenuCommand(CRichEditEx::kClearAll);
  EXPECT_EQ(Content().markup, "");

  // False means the box does not consume Escape, so the message goes on to normal dispatch.
  ui::MSG escape{box_->GetSafeHwnd(), ui::WM_KEYDOWN, ui::VK_ESCAPE, 0};
  EXPECT_FALSE(box_->PreTranslateMessage(escape));
}

}  // namespace
