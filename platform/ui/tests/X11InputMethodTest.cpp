// Chinese through a real input-method server: pinyin typed into a window
// under x11 arrives as composition messages and then as Chinese characters.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PrivateDesktop.h"
#include "ui/Ime.h"
#include "ui/Window.h"

namespace {

struct Composed {
  std::vector<std::string> compositions;  // what each WM_IME_COMPOSITION showed
  std::string results;
  std::u32string chars;
  int starts = 0, ends = 0;
  int taken = 0;          // WM_KEYDOWN with VK_PROCESSKEY
  int takenBeforeStart = 0;
  std::vector<ui::WPARAM> typedKeys;  // other WM_KEYDOWNs
};

std::string WithoutSpaces(std::string s) {
  std::erase(s, ' ');
  std::erase(s, '\'');
  return s;
}

}  // namespace

TEST(X11InputMethod, PinyinThroughTheServerArrivesAsChinese) {
  uitest::PrivateDesktop desktop;
  setenv("XMODIFIERS", "@im=fcitx", 1);
  uitest::PinyinServer server(desktop.display());
  Composed got;
  ui::HWND hwnd = ui::CreateWindowEx(
      0, "", "pinyin", ui::WS_POPUP | ui::WS_VISIBLE, 100, 100, 400, 200, nullptr, 0, nullptr,
      [&got](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
        std::string text;
        switch (m) {
          case ui::WM_KEYDOWN:
            if (w == ui::VK_PROCESSKEY) {
              ++got.taken;
              if (got.starts == 0) ++got.takenBeforeStart;
            } else {
              got.typedKeys.push_back(w);
            }
            break;
          case ui::WM_IME_STARTCOMPOSITION:
            ++got.starts;
            break;
          case ui::WM_IME_ENDCOMPOSITION:
            ++got.ends;
            break;
          case ui::WM_IME_COMPOSITION:
            if (l & ui::GCS_COMPSTR) {
              ui::ImmGetCompositionString(ui::ImmGetContext(h), ui::GCS_COMPSTR, &text);
              got.compositions.push_back(text);
            }
            if (l & ui::GCS_RESULTSTR) {
              ui::ImmGetCompositionString(ui::ImmGetContext(h), ui::GCS_RESULTSTR, &text);
              got.results += text;
            }
            break;
          case ui::WM_CHAR:
            got.chars.push_back(static_cast<char32_t>(w));
            break;
        }
        return ui::DefWindowProc(h, m, w, l);
      });
  ui::UpdateWindow(hwnd);
  ASSERT_TRUE(ui::CreateCaret(hwnd, 1, 16));
  ui::SetCaretPos(40, 50);
  ui::ShowCaret(hwnd);
  ASSERT_TRUE(uitest::PumpUntil(
      [&] { return ui::GetBackend().InputMethodReady(hwnd) || !server.running(); }))
      << "the input-method server gave no input context:\n"
      << server.Log();
  ASSERT_TRUE(server.running()) << "the input-method server did not start:\n" << server.Log();
  // Without a window manager the keyboard follows the pointer: keep it off
  // where the candidate window will open.
  ASSERT_EQ(uitest::Tool({"xdotool", "mousemove", "480", "280"}).exit_code, 0);
  ASSERT_EQ(uitest::Tool({"xdotool", "type", "--delay", "20", "nihao"}).exit_code, 0);
  // The server's candidate window opens just below the caret (window
  // 100,100 + caret 40,50 + its height 16).
  int x = -1, y = -1;
  std::string found;
  auto describe = [&] {
    std::string d = "compositions:";
    for (const auto& c : got.compositions) d += " [" + c + "]";
    d += "\ncharacters: " + std::to_string(got.chars.size()) + "\nsearch: " + found + "\n";
    return d + server.Log();
  };
  ASSERT_TRUE(uitest::PumpUntil([&] {
    if (got.compositions.empty() || WithoutSpaces(got.compositions.back()) != "nihao")
      return false;
    auto r = uitest::Tool({"xdotool", "search", "--onlyvisible", "--class", "fcitx",
                           "getwindowgeometry", "%@"});
    found = r.output;
    auto at = r.output.find("Position: ");
    return r.exit_code == 0 && at != std::string::npos &&
           std::sscanf(r.output.c_str() + at, "Position: %d,%d", &x, &y) == 2;
  })) << describe();
  EXPECT_NEAR(x, 140, 2);
  EXPECT_GE(y, 166);
  EXPECT_LE(y, 190);
  ASSERT_EQ(uitest::Tool({"xdotool", "key", "space"}).exit_code, 0);
  ASSERT_TRUE(uitest::PumpUntil([&] { return got.chars.size() >= 2 && got.ends > 0; }))
      << "characters: " << got.chars.size() << "\n"
      << server.Log();
  EXPECT_EQ(got.chars, U"你好");
  EXPECT_EQ(got.results, "你好");
  ASSERT_FALSE(got.compositions.empty());
  EXPECT_EQ(WithoutSpaces(got.compositions.back()), "nihao");
  EXPECT_EQ(WithoutSpaces(got.compositions.front()), "n");
  EXPECT_EQ(got.starts, 1);
  EXPECT_EQ(got.ends, 1);
  // Every key the server took (n i h a o, then the space that chose the
  // characters) came as VK_PROCESSKEY, the first before the composition.
  EXPECT_EQ(got.taken, 6);
  EXPECT_GE(got.takenBeforeStart, 1);
  EXPECT_TRUE(got.typedKeys.empty()) << got.typedKeys.size() << " keys typed as themselves";
  // With nothing composed the server hands a cursor key back: it arrives as
  // itself, and the keys taken before it stay counted once.
  ASSERT_EQ(uitest::Tool({"xdotool", "key", "Left"}).exit_code, 0);
  ASSERT_TRUE(uitest::PumpUntil([&] { return !got.typedKeys.empty(); })) << server.Log();
  EXPECT_EQ(got.typedKeys, std::vector<ui::WPARAM>{ui::VK_LEFT});
  EXPECT_EQ(got.taken, 6);
  ui::DestroyWindow(hwnd);
}

// A server that stops answering (here: stopped where it is) must not take
// the keyboard with it: what it holds is typed as it is after a while, later
// keys too, and once it answers again keys go through it again.
TEST(X11InputMethod, KeysTheServerHoldsArriveAllTheSame) {
  uitest::PrivateDesktop desktop;
  setenv("XMODIFIERS", "@im=fcitx", 1);
  // Pinyin off: keys come back from the server as themselves.
  uitest::PinyinServer server(desktop.display(), false);
  std::string typed;
  ui::HWND hwnd = ui::CreateWindowEx(
      0, "", "held keys", ui::WS_POPUP | ui::WS_VISIBLE, 100, 100, 400, 200, nullptr, 0, nullptr,
      [&typed](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
        if (m == ui::WM_CHAR) typed += static_cast<char>(w);
        return ui::DefWindowProc(h, m, w, l);
      });
  ui::UpdateWindow(hwnd);
  ui::SetForegroundWindow(hwnd);
  ASSERT_TRUE(uitest::PumpUntil([&] {
    return ui::GetBackend().InputMethodReady(hwnd) || !server.running();
  })) << server.Log();
  ASSERT_TRUE(server.running()) << server.Log();
  ASSERT_EQ(uitest::Tool({"xdotool", "mousemove", "200", "150"}).exit_code, 0);
  ASSERT_EQ(uitest::Tool({"xdotool", "type", "--delay", "20", "ab"}).exit_code, 0);
  ASSERT_TRUE(uitest::PumpUntil([&] { return typed == "ab"; })) << typed << "\n" << server.Log();

  ASSERT_TRUE(server.Pause(true));
  ASSERT_EQ(uitest::Tool({"xdotool", "type", "--delay", "20", "cd"}).exit_code, 0);
  const bool held = uitest::PumpUntil([&] { return typed == "abcd"; });
  ASSERT_TRUE(server.Pause(false));
  ASSERT_TRUE(held) << "typed: \"" << typed << "\"";

  // The server answers again: a new connection, and keys through it.
  ASSERT_TRUE(uitest::PumpUntil([&] { return ui::GetBackend().InputMethodReady(hwnd); }))
      << server.Log();
  ASSERT_EQ(uitest::Tool({"xdotool", "type", "--delay", "20", "ef"}).exit_code, 0);
  ASSERT_TRUE(uitest::PumpUntil([&] { return typed == "abcdef"; })) << typed << "\n"
                                                                    << server.Log();
  ui::DestroyWindow(hwnd);
}
