// The control as a window on the headless screen: keys and characters,
// the messages the program sends, the input method's composition, the
// clipboard and dropped files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>

#include "Golden.h"
#include "Pump.h"
#include "richedit/RichEdit.h"
#include "ui/Clipboard.h"
#include "ui/Display.h"
#include "ui/Ime.h"
#include "ui/Message.h"

namespace richedit {
namespace {

using uitest::Drain;

// Runs each test on a fresh popup holding one multi-line control, 280 by 100 pixels at (10, 10).
// Input either goes through the injected queue, which has to be drained before a result is
// checked, or arrives by SendMessage, which has taken effect on return. The tests read the outcome
// back through window messages and through the document behind the control.
class RichEditWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RegisterRichEditClass());
    top = ui::CreateWindowEx(0, "", "box", ui::WS_POPUP | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN, 100,
                             100, 300, 120, nullptr, 0, nullptr,
                             [](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) {
                               return ui::DefWindowProc(h, m, w, l);
                             });
    edit = ui::CreateWindowEx(0, kRichEditClass, "",
                              ui::WS_CHILD | ui::WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN, 10, 10,
                              280, 100, top, 1419, nullptr);
    ASSERT_TRUE(edit);
    doc = DocumentOf(edit);
    ASSERT_NE(doc, nullptr);
    ui::SetForegroundWindow(top);
    ui::SetFocus(edit);
    Drain();
  }
  void TearDown() override { ui::DestroyWindow(top); }

  // Lower-case letters carry the key code of their capital ('h' goes as 'H') and a carriage return
  // that of Enter. Everything else, such as a space or a Chinese character, has key code 0 and is
  // known by its character alone. The release carries no character, so each one is typed once.
  void Type(const std::u32string& text) {
    for (char32_t c : text) {
      int vk = c >= 'a' && c <= 'z' ? int(c - 'a' + 'A') : (c == U'\r' ? int(ui::VK_RETURN) : 0);
      ui::InjectKey(vk, true, c);
      ui::InjectKey(vk, false);
      Drain();
    }
  }
  // Sends a bare key without a character, for editing keys and shortcuts. Ctrl is pressed and
  // drained first, so it is already down when the key itself is handled, and it is released only
  // after the key.
  void Key(int vk, bool ctrl = false) {
    if (ctrl) ui::InjectKey(ui::VK_CONTROL, true), Drain();
    ui::InjectKey(vk, true);
    Drain();
    ui::InjectKey(vk, false);
    if (ctrl) ui::InjectKey(ui::VK_CONTROL, false);
    Drain();
  }
  std::string WindowText() {
    char buffer[4096];
    auto n =
        ui::SendMessage(edit, ui::WM_GETTEXT, sizeof buffer, reinterpret_cast<ui::LPARAM>(buffer));
    // The buffer is not cleared beforehand, so the returned count alone decides how much of it is
    // text. It counts bytes: a Chinese character takes three.
    return std::string(buffer, static_cast<size_t>(n));
  }

  ui::HWND top = nullptr;
  ui::HWND edit = nullptr;
  // Borrowed from the control: the fixture never deletes it, and no test uses it after TearDown.
  TextDocument* doc = nullptr;
};

TEST_F(RichEditWindowTest, TypesEditsAndUndoes) {
  Type(U"hello\rworld");
  EXPECT_EQ(WindowText(), "hello\r\nworld");
  // 5 + 2 + 5: the window's length counts a paragraph end as the two characters \r\n, whereas the
  // document's own Length counts it as one position.
  EXPECT_EQ(ui::SendMessage(edit, ui::WM_GETTEXTLENGTH, 0, 0), 12);
  // Backspace takes the "d", Left steps back over the "l" and Delete removes it, so "world"
  // becomes "worl" and then "wor".
  Key(ui::VK_BACK);
  Key(ui::VK_LEFT);
  Key(ui::VK_DELETE);
  EXPECT_EQ(WindowText(), "hello\r\nwor");
  ui::SendMessage(edit, EM_SETSEL, 0, 5);
  CHARRANGE range{};
  ui::SendMessage(edit, EM_EXGETSEL, 0, reinterpret_cast<ui::LPARAM>(&range));
  EXPECT_EQ(range.cpMin, 0);
  EXPECT_EQ(range.cpMax, 5);
  // The 1 in wParam asks for a replacement that can be undone; the Ctrl+Z below depends on it to
  // bring "hello" back.
  ui::SendMessage(edit, EM_REPLACESEL, 1, reinterpret_cast<ui::LPARAM>("bye"));
  EXPECT_EQ(WindowText(), "bye\r\nwor");
  EXPECT_TRUE(ui::SendMessage(edit, EM_CANUNDO, 0, 0));
  Key('Z', true);
  EXPECT_EQ(WindowText(), "hello\r\nwor");
  // Ctrl with a letter types nothing.
  Key('Q', true);
  EXPECT_EQ(WindowText(), "hello\r\nwor");
}

TEST_F(RichEditWindowTest, MouseSelectsAndTheCaretStaysInView) {
  Type(U"first words here");
  // Press at the text's start and drag past its end.
  ui::SendMessage(edit, ui::WM_LBUTTONDOWN, 0, ui::MAKELPARAM(1, 8));
  // x = 270 is still inside the 280 pixel wide control but beyond the last letter, so the
  // selection has to stop at the end of the text.
  ui::SendMessage(edit, ui::WM_MOUSEMOVE, 0, ui::MAKELPARAM(270, 8));
  ui::SendMessage(edit, ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(270, 8));
  EXPECT_EQ(doc->SelectedText(), "first words here");
  // A press and release without a move in between drops the selection and leaves the caret at the
  // start.
  ui::SendMessage(edit, ui::WM_LBUTTONDOWN, 0, ui::MAKELPARAM(1, 8));
  ui::SendMessage(edit, ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(1, 8));
  EXPECT_EQ(doc->Caret(), 0);
  EXPECT_EQ(doc->SelectedText(), "");
  // Twenty lines do not fit in 100 pixels: the caret stays inside the box.
  ui::SendMessage(edit, EM_SETSEL, -1, -1);
  for (int i = 0; i < 20; ++i) Type(U"\rline");
  ui::UpdateWindow(top);
  Drain();
  ui::POINT caret{};
  ASSERT_TRUE(ui::GetCaretPos(&caret));
  // Caret positions are relative to the control, which is 100 pixels high. Between 50 and 100
  // means the view scrolled just far enough to keep the last line in its lower half; unscrolled,
  // the caret would lie below the box.
  EXPECT_GT(caret.y, 50);
  EXPECT_LT(caret.y, 100);
}

TEST_F(RichEditWindowTest, RefusesTheCharacterPastTheLimit) {
  ui::SendMessage(edit, EM_EXLIMITTEXT, 0, 1000);
  EXPECT_EQ(ui::SendMessage(edit, EM_GETLIMITTEXT, 0, 0), 1000);
  ui::SendMessage(edit, EM_REPLACESEL, 0,
                  reinterpret_cast<ui::LPARAM>(std::string(997, 'a').c_str()));
  // The emoticon takes position 998, then the Chinese character 999 and "b" 1000. The limit counts
  // positions and not bytes, or the three-byte character would not fit.
  ASSERT_TRUE(InsertObject(edit, {"smile", "/e/smile.gif", true, 0}));
  Type(U"中b");
  EXPECT_EQ(doc->Length(), 1000);
  Type(U"c");
  EXPECT_EQ(doc->Length(), 1000);
  // A full document refuses an object just as it refuses a typed character.
  EXPECT_FALSE(InsertObject(edit, {"pic", "/p.png", false, 5}));
  // The emoticon fills a position but adds nothing to the window's text.
  EXPECT_EQ(WindowText(), std::string(997, 'a') + "中b");
}

TEST_F(RichEditWindowTest, CompositionShowsAtTheCaretAndCommitsAsOneStep) {
  Type(U"ab");
  ui::SendMessage(edit, EM_SETSEL, 1, 1);
  ui::InjectImeComposition("ni'hao", 6);
  Drain();
  EXPECT_EQ(doc->Composition(), "ni'hao");
  // A running composition is kept beside the content, so the window's text does not change until
  // the result arrives.
  EXPECT_EQ(WindowText(), "ab");
  ui::InjectImeResult("你好");
  Drain();
  EXPECT_EQ(doc->Composition(), "");
  EXPECT_EQ(WindowText(), "a你好b");
  // One undo removes both committed characters and leaves the typed "ab" alone.
  ui::SendMessage(edit, EM_UNDO, 0, 0);
  EXPECT_EQ(WindowText(), "ab");
}

TEST_F(RichEditWindowTest, ClipboardTextAndDroppedFiles) {
  std::vector<std::string> dropped;
  // The handler writes to a local variable by reference, so the drop has to be handled before this
  // test returns; the Drain after the injection sees to that.
  HostOf(edit)->onDropFiles = [&](const std::vector<std::string>& paths) { dropped = paths; };
  ui::DragAcceptFiles(edit, 1);
  Type(U"copy me");
  ui::SendMessage(edit, EM_SETSEL, 0, 4);
  Key('C', true);
  ui::SendMessage(edit, EM_SETSEL, 7, 7);
  Key('V', true);
  EXPECT_EQ(WindowText(), "copy mecopy");
  // A long paste keeps what fits under the limit.
  ui::SendMessage(edit, EM_EXLIMITTEXT, 0, 13);
  // The text is 11 long and the limit 13, so only "co" of the copied "copy" goes in.
  ui::SendMessage(edit, WM_PASTE, 0, 0);
  EXPECT_EQ(WindowText(), "copy mecopyco");
  ui::RECT r;
  ui::GetWindowRect(edit, &r);
  // The drop point is in screen coordinates, hence the offset from the window rectangle: 20 pixels
  // inside the control.
  ui::InjectDropFiles(ui::POINT{r.left + 20, r.top + 20}, {"/tmp/a.png", "/tmp/b.txt"});
  Drain();
  EXPECT_EQ(dropped, (std::vector<std::string>{"/tmp/a.png", "/tmp/b.txt"}));
}

TEST_F(RichEditWindowTest, DrawsTextObjectsAndComposition) {
  CHARFORMAT2A format{};
  format.cbSize = sizeof format;
  format.dwMask = CFM_FACE | CFM_SIZE | CFM_COLOR | CFM_BOLD;
  std::strcpy(format.szFaceName, "Arial");
  // The height is in twips, 15 to a pixel at 96 dpi: 12 pixels give the 180 read back below.
  format.yHeight = 12 * 15;
  format.crTextColor = gdi::RGB(0, 0, 160);
  format.dwEffects = CFE_BOLD;
  ui::SendMessage(edit, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<ui::LPARAM>(&format));
  CHARFORMAT2A back{};
  ui::SendMessage(edit, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<ui::LPARAM>(&back));
  EXPECT_EQ(back.yHeight, 180);
  EXPECT_EQ(back.dwEffects & CFE_BOLD, CFE_BOLD);
  Type(U"Hello ");
  // A picture that loads, then one that does not.
  gdi::Bitmap smile(24, 24);
  smile.Fill(0xFFF0B020);
  std::vector<uint8_t> png;
  ASSERT_EQ(gdi::EncodeImage(smile, gdi::ImageFormat::Png, 100, png), gdi::CodecError::None);
  auto smilePath = std::filesystem::path(::testing::TempDir()) / "richedit-smile.png";
  gditest::WriteFile(smilePath, png);
  InsertObject(edit, {"smile", smilePath.string(), true, 0});
  // The file does not exist, yet the object still takes its place in the document; the golden
  // picture pins down how it is drawn.
  InsertObject(edit, {"gone", "/nonexistent/gone.png", false, 7});
  Type(U" there");
  // The composition is left open on purpose, so that the captured picture shows it behind the
  // committed text.
  ui::InjectImeComposition("zhong", 5);
  Drain();
  ui::UpdateWindow(top);
  Drain();
  auto shot = ui::CaptureWindowSurface(top);
  ASSERT_TRUE(shot);
  gditest::ExpectMatchesGolden(*shot,
                               std::filesystem::path(QUORVANE_GOLDEN_DIR) / "richedit-box.png");
  // The windowless form measures and draws the same document.
  EXPECT_GT(MeasureDocument(*doc, 280), 15);
}

}  // namespace
}  // namespace richedit
