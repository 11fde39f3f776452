// Characters the keymap lacks, typed fast by a tool that binds a spare
// keycode to each one around its key press and takes it back right after
// (xdotool, auto-type, some input tools), reach the rich edit whole and in
// order, mixed with ordinary keys, with and without an input-method server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "PrivateDesktop.h"
#include "richedit/RichEdit.h"
#include "ui/Display.h"
#include "ui/Window.h"

namespace {

// Chinese, Chinese punctuation and ASCII (letters, digits, shifted keys)
// mixed: the keymap changes before and after each Chinese character.
const std::string kMixedText =
    "你好world，今天天气很好！Let's meet 在3号会议室 at 10:30，带上笔记本和文件。谢谢Bob!";

struct SendBox {
  ui::HWND top = nullptr;
  ui::HWND edit = nullptr;
  richedit::TextDocument* doc = nullptr;
};

SendBox OpenSendBox() {
  SendBox box;
  EXPECT_TRUE(richedit::RegisterRichEditClass());
  box.top = ui::CreateWindowEx(
      0, "", "send box", ui::WS_POPUP | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN, 100, 100, 600, 200,
      nullptr, 0, nullptr, [](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) {
        return ui::DefWindowProc(h, m, w, l);
      });
  box.edit = ui::CreateWindowEx(0, richedit::kRichEditClass, "",
                                ui::WS_CHILD | ui::WS_VISIBLE | richedit::ES_MULTILINE, 0, 0, 600,
                                200, box.top, 1419, nullptr);
  EXPECT_TRUE(box.edit);
  box.doc = richedit::DocumentOf(box.edit);
  ui::SetForegroundWindow(box.top);
  ui::SetFocus(box.edit);
  ui::UpdateWindow(box.top);
  ui::GetBackend().Flush();
  // Without a window manager the keyboard follows the pointer.
  EXPECT_EQ(uitest::Tool({"xdotool", "mousemove", "400", "200"}).exit_code, 0);
  return box;
}

// Types the text at the road tests' pace (25 keys a second): the tool binds
// a keycode to each Chinese character, presses it and takes the binding
// back 20 ms later, while the window may still be handling earlier keys.
// Waits until the control holds as many bytes (a lost key never comes: the
// deadline).
void TypeFast(const SendBox& box, const std::string& text) {
  ASSERT_EQ(uitest::Tool({"xdotool", "type", "--delay", "40", text}).exit_code, 0);
  // The tool's last key is in the server's queue once it exited; a lost
  // key never arrives, so the wait ends at the deadline.
  uitest::PumpUntil([&] { return box.doc->Text().size() >= text.size(); });
}

TEST(RichEditTyping, RemappedCharactersTypedFastArriveWholeAndInOrder) {
  uitest::PrivateDesktop desktop;
  unsetenv("XMODIFIERS");
  SendBox box = OpenSendBox();
  ASSERT_NO_FATAL_FAILURE(TypeFast(box, kMixedText));
  EXPECT_EQ(box.doc->Text(), kMixedText);
  // Ordinary keys still type after the keymap came back.
  ASSERT_EQ(uitest::Tool({"xdotool", "type", "--delay", "40", " ok"}).exit_code, 0);
  const size_t before = box.doc->Text().size();
  ASSERT_TRUE(uitest::PumpUntil([&] { return box.doc->Text().size() >= before + 3; }));
  EXPECT_EQ(box.doc->Text().substr(before), " ok");
  ui::DestroyWindow(box.top);
}

// With an input-method server (not composing) every key goes to it first
// and comes back later, after the keymap it was typed under is gone.
TEST(RichEditTyping, RemappedCharactersArriveThroughAnIdleInputMethod) {
  uitest::PrivateDesktop desktop;
  setenv("XMODIFIERS", "@im=fcitx", 1);
  uitest::PinyinServer server(desktop.display(), /*activeByDefault=*/false);
  SendBox box = OpenSendBox();
  ASSERT_TRUE(uitest::PumpUntil([&] {
    return ui::GetBackend().InputMethodReady(box.top) || !server.running();
  })) << server.Log();
  ASSERT_TRUE(server.running()) << server.Log();
  ASSERT_NO_FATAL_FAILURE(TypeFast(box, kMixedText));
  EXPECT_EQ(box.doc->Text(), kMixedText) << server.Log();
  ui::DestroyWindow(box.top);
}

}  // namespace
