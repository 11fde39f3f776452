// Keys typed into a window after a modal dialog it owned has closed, with a
// real input-method server (fcitx5) between the keyboard and the program:
// every one reaches the window, dialog after dialog.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>

#include "LoopThread.h"
#include "PrivateDesktop.h"
#include "ui/Modal.h"
#include "ui/Window.h"

namespace {

// What the windows of the loop thread saw; the test thread waits on it.
class Seen {
 public:
  void Change(const std::function<void()>& fn) {
    {
      std::lock_guard<std::mutex> lock(m_);
      fn();
    }
    changed_.notify_all();
  }
  // Waits until done() holds (read under the lock) or the deadline passes;
  // looked at on every change, and often for what other threads change
  // (the input method's contexts).
  bool WaitFor(const std::function<bool()>& done,
               std::chrono::seconds within = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    std::unique_lock<std::mutex> lock(m_);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
  }
  std::string ownerText;   // WM_CHAR of the owner
  std::string dialogText;  // WM_CHAR of the dialog now open
  ui::HWND dialog = nullptr;
  bool dialogOpen = false;

 private:
  std::mutex m_;
  std::condition_variable changed_;
};

std::string XIdOf(const std::string& title) {
  auto r = uitest::Tool({"xdotool", "search", "--name", "^" + title + "$"});
  return r.exit_code == 0 ? r.output.substr(0, r.output.find('\n')) : std::string();
}

bool ImeReady(ui::HWND h) { return ui::GetBackend().InputMethodReady(h); }

}  // namespace

TEST(X11ModalInputMethod, KeysReachTheOwnerAfterEveryModalDialogCloses) {
  uitest::PrivateDesktop desktop;
  setenv("XMODIFIERS", "@im=fcitx", 1);
  // Pinyin off: the server hands every key back to be typed as itself.
  uitest::PinyinServer server(desktop.display(), false);
  ASSERT_TRUE(server.running()) << server.Log();
  Seen seen;
  uitest::LoopThread loop;
  ui::HWND owner = loop.Run([&] {
    ui::HWND h = ui::CreateWindowEx(
        0, "", "owner", ui::WS_POPUP | ui::WS_VISIBLE, 100, 100, 400, 300, nullptr, 0, nullptr,
        [&seen](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
          if (m == ui::WM_CHAR) seen.Change([&] { seen.ownerText += static_cast<char>(w); });
          return ui::DefWindowProc(h, m, w, l);
        });
    ui::UpdateWindow(h);
    ui::SetForegroundWindow(h);
    return h;
  });
  ASSERT_TRUE(seen.WaitFor([&] { return ImeReady(owner); })) << "no input context for the owner:\n"
                                                             << server.Log();
  // Without a window manager the keyboard follows the pointer once the
  // focused window goes: it rests on the owner, away from the dialogs.
  ASSERT_EQ(uitest::Tool({"xdotool", "mousemove", "250", "250"}).exit_code, 0);
  const std::string ownerId = XIdOf("owner");
  ASSERT_FALSE(ownerId.empty());
  ASSERT_EQ(uitest::Tool({"xdotool", "windowfocus", "--sync", ownerId}).exit_code, 0);

  std::string expected;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("dialog " + std::to_string(round));
    const std::string title = "dialog " + std::to_string(round);
    // The owner's thread runs the dialog's modal loop, as a program's file
    // dialog does: Enter in the dialog ends it.
    ui::PostToThread(loop.Id(), [&seen, owner, title] {
      ui::ModalLoop modal(owner);
      ui::HWND d = ui::CreateWindowEx(
          ui::WS_EX_TOOLWINDOW, "", title, ui::WS_POPUP, 700, 100, 300, 200, owner, 0, nullptr,
          [&seen, &modal](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
            if (m == ui::WM_KEYDOWN && w == ui::VK_RETURN) modal.End(ui::IDOK);
            if (m == ui::WM_CHAR && w != '\r')
              seen.Change([&] { seen.dialogText += static_cast<char>(w); });
            return ui::DefWindowProc(h, m, w, l);
          });
      seen.Change([&] {
        seen.dialog = d;
        seen.dialogText.clear();
        seen.dialogOpen = true;
      });
      ui::ShowWindow(d, ui::SW_SHOW);
      ui::UpdateWindow(d);
      ui::SetForegroundWindow(d);
      ui::SetFocus(d);
      modal.Run();
      ui::ShowWindow(d, ui::SW_HIDE);
      ui::DestroyWindow(d);
      seen.Change([&] { seen.dialogOpen = false; });
    });
    ui::HWND dialog = nullptr;
    ASSERT_TRUE(seen.WaitFor([&] {
      dialog = seen.dialog;
      return seen.dialogOpen && ImeReady(dialog);
    })) << server.Log();
    ui::GetBackend().Flush();
    const std::string dialogId = XIdOf(title);
    ASSERT_FALSE(dialogId.empty());
    // As a user (or a test) puts the keyboard on the dialog and types.
    ASSERT_EQ(uitest::Tool({"xdotool", "windowfocus", "--sync", dialogId}).exit_code, 0);
    ASSERT_EQ(uitest::Tool({"xdotool", "type", "--delay", "20", "xy"}).exit_code, 0);
    ASSERT_TRUE(seen.WaitFor([&] { return seen.dialogText == "xy"; }))
        << "the dialog got \"" << seen.dialogText << "\"\n"
        << server.Log();
    ASSERT_EQ(uitest::Tool({"xdotool", "key", "Return"}).exit_code, 0);
    ASSERT_TRUE(seen.WaitFor([&] { return !seen.dialogOpen; })) << server.Log();
    // Typed into the owner at once, as a user does when the dialog goes.
    const std::string word = std::string("abc").substr(0, 1 + round % 3) + "q";
    expected += word;
    ASSERT_EQ(uitest::Tool({"xdotool", "type", "--delay", "20", word}).exit_code, 0);
    ASSERT_TRUE(seen.WaitFor([&] { return seen.ownerText == expected; }))
        << "the owner got \"" << seen.ownerText << "\", not \"" << expected << "\"\n"
        << server.Log();
  }
  loop.Run([&] { ui::DestroyWindow(owner); });
}
