// Chinese typed through a real input-method server (fcitx5 with pinyin on
// the test's own X server) reaches the rich edit: the preedit is shown in
// the control while composing, and the chosen characters become its text.
#include <gtest/gtest.h>

#include <cstdlib>

#include "PrivateDesktop.h"
#include "richedit/RichEdit.h"
#include "richedit/Windowless.h"
#include "ui/Display.h"
#include "ui/Window.h"

namespace {

// Sends real key presses through a pinyin server and follows them into the document, first as a
// composition and then as text. One test uses the windowed control, the other the windowless
// editor. Both depend on the same order: environment and server first, then the window, focus, a
// wait until the input method is ready, and only then the keys. This helper drops the separators a
// preedit may carry, so "ni hao" and "ni'hao" both compare equal to "nihao".
std::string WithoutSpaces(std::string s) {
  std::erase(s, ' ');
  std::erase(s, '\'');
  return s;
}

TEST(RichEditInputMethod, PinyinArrivesAsTextWithItsPreeditShown) {
  uitest::PrivateDesktop desktop;
  // X input method clients find their server by this name, so it is set before any window exists;
  // the 1 replaces an inherited value.
  setenv("XMODIFIERS", "@im=fcitx", 1);
  uitest::PinyinServer server(desktop.display());
  ASSERT_TRUE(richedit::RegisterRichEditClass());
  ui::HWND top = ui::CreateWindowEx(
      0, "", "send box", ui::WS_POPUP | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN, 100, 100, 400, 200,
      nullptr, 0, nullptr, [](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) {
        return ui::DefWindowProc(h, m, w, l);
      });
  ui::HWND edit = ui::CreateWindowEx(0, richedit::kRichEditClass, "",
                                     ui::WS_CHILD | ui::WS_VISIBLE | richedit::ES_MULTILINE, 0, 0,
                                     400, 200, top, 1419, nullptr);
  ASSERT_TRUE(edit);
  richedit::TextDocument* doc = richedit::DocumentOf(edit);
  ui::SetForegroundWindow(top);
  ui::SetFocus(edit);
  ui::UpdateWindow(top);
  // The wait also ends when the server stops, so a dead server is reported without waiting
  // further; the next assertion tells the two outcomes apart.
  ASSERT_TRUE(uitest::PumpUntil([&] {
    return ui::GetBackend().InputMethodReady(top) || !server.running();
  })) << server.Log();
  ASSERT_TRUE(server.running()) << server.Log();
  ASSERT_EQ(uitest::Tool({"xdotool", "mousemove", "480", "280"}).exit_code, 0);
  ASSERT_EQ(uitest::Tool({"xdotool", "type", "--delay", "20", "nihao"}).exit_code, 0);
  std::string shown;
  // The last preedit seen is kept outside the lambda so that a failure can print it.
  ASSERT_TRUE(uitest::PumpUntil([&] {
    shown = doc->Composition();
    return WithoutSpaces(shown) == "nihao";
  })) << "preedit: ["
      << shown << "]\n"
      << server.Log();
  EXPECT_EQ(doc->Text(), "");  // not text until chosen
  ASSERT_EQ(uitest::Tool({"xdotool", "key", "space"}).exit_code, 0);
  // Both conditions are awaited together, so a moment when the text has arrived but the preedit is
  // not yet cleared doesn't count.
  ASSERT_TRUE(uitest::PumpUntil([&] {
    return doc->Text() == "你好" && doc->Composition().empty();
  })) << "text: ["
      << doc->Text() << "] preedit: [" << doc->Composition() << "]\n"
      << server.Log();
  // Chosen text is one undo step.
  ASSERT_TRUE(doc->Undo());
  // A commit recorded character by character would leave "你" after a single undo.
  EXPECT_EQ(doc->Text(), "");
  ui::DestroyWindow(top);
}

// The same through the windowless editor (the whiteboard's in-place
// editor): the preedit shows in its text while composing.
TEST(RichEditInputMethod, PinyinReachesTheWindowlessEditor) {
  uitest::PrivateDesktop desktop;
  setenv("XMODIFIERS", "@im=fcitx", 1);
  uitest::PinyinServer server(desktop.display());
  ui::HWND top = ui::CreateWindowEx(
      0, "", "page", ui::WS_POPUP | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN, 100, 100, 400, 200,
      nullptr, 0, nullptr, [](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) {
        return ui::DefWindowProc(h, m, w, l);
      });
  richedit::CSizedRichEdit editor(5);
  ASSERT_TRUE(editor.Create(top, "", ui::WS_CHILD | ui::WS_VISIBLE, 0, {20, 20, 260, 60}));
  richedit::TextDocument* doc = editor.Text().Document();
  ASSERT_NE(doc, nullptr);
  ui::SetForegroundWindow(top);
  ui::SetFocus(editor.GetHWND());
  ui::UpdateWindow(top);
  ASSERT_TRUE(uitest::PumpUntil([&] {
    return ui::GetBackend().InputMethodReady(top) || !server.running();
  })) << server.Log();
  ASSERT_TRUE(server.running()) << server.Log();
  // The point is (380, 180) within the window, outside the editor's rectangle, so the keys depend
  // on the focus set above.
  ASSERT_EQ(uitest::Tool({"xdotool", "mousemove", "480", "280"}).exit_code, 0);
  ASSERT_EQ(uitest::Tool({"xdotool", "type", "--delay", "20", "nihao"}).exit_code, 0);
  std::string shown;
  ASSERT_TRUE(uitest::PumpUntil([&] {
    shown = doc->Composition();
    return WithoutSpaces(shown) == "nihao";
  })) << "preedit: [" << shown << "]\n"
      << server.Log();
  // The composition already holds the letters here, yet the text read back must stay empty until a
  // choice is made.
  EXPECT_EQ(editor.Text().ReadText(), "");
  ASSERT_EQ(uitest::Tool({"xdotool", "key", "space"}).exit_code, 0);
  ASSERT_TRUE(uitest::PumpUntil([&] {
    return editor.Text().ReadText() == "你好" && doc->Composition().empty();
  })) << "text: [" << editor.Text().ReadText() << "]\n"
      << server.Log();
  ui::DestroyWindow(top);
}

}  // namespace
