// The main window of the meeting window's tests: its queue keeps the
// records until the test delivers them, so a test sees what the window's
// event handlers queued before the window applies it.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "NullMainFrame.h"
#include "meetingwindow/ConferenceContainerWnd.h"

namespace meetingtest {

// The main window's queue: records are kept until the test delivers them.
class QueueFrame : public NullMainFrame {
 public:
  void PostUIMessage(const ui::MSG& msg) override {
    std::lock_guard<std::mutex> hold(lock);
    queue.push_back(msg);
  }
  void PostUIMessage(ui::HWND hwnd, ui::UINT message, ui::WPARAM w, ui::LPARAM l) override {
    ui::MSG msg{};
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = w;
    msg.lParam = l;
    PostUIMessage(msg);
  }
  void AddUserMessageListener(ui::HWND hwnd, IUserMessage* l) override { listeners[hwnd] = l; }
  void RemoveUserMessageListener(ui::HWND hwnd) override { listeners.erase(hwnd); }
  std::string GetSelfAccount() const override {
    std::lock_guard<std::mutex> hold(lock);
    return self;
  }
  void SetMeetingState(bool in) override { meetingState.push_back(in); }

  std::vector<ui::MSG> Take() {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<ui::MSG> out(queue.begin(), queue.end());
    queue.clear();
    return out;
  }
  // Delivers every record now queued, in order.
  void Deliver() {
    for (const ui::MSG& m : Take())
      if (auto it = listeners.find(m.hwnd); it != listeners.end()) it->second->OnUserMessage(m);
  }
  void SetSelf(const std::string& account) {
    std::lock_guard<std::mutex> hold(lock);
    self = account;
  }

  mutable std::mutex lock;
  std::deque<ui::MSG> queue;
  std::string self = "bob@localhost";
  std::map<ui::HWND, IUserMessage*> listeners;
  std::vector<bool> meetingState;
};

// A visible top-level window of its own class.
inline bool MakeTopWindow(CWnd& wnd, const char* name, const gdi::RECT& rect) {
  return wnd.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, gdi::RGB(1, 2, 3)), name,
                      ui::WS_POPUP | ui::WS_VISIBLE, rect, nullptr, 0);
}

// The text form of a record, freeing its payload as the window would.
inline std::string Describe(const ui::MSG& m) {
  const int code = static_cast<int>(m.message - ui::WM_USER);
  std::string text = "+" + std::to_string(code) + " " + std::to_string(m.wParam);
  switch (m.message) {
    case CUIConferenceContainerWnd::kSpokesmanRecord:
    case CUIConferenceContainerWnd::kMemberAudioRecord:
    case CUIConferenceContainerWnd::kSubjectRecord: {
      std::unique_ptr<std::string> s(reinterpret_cast<std::string*>(m.lParam));
      return text + " '" + *s + "'";
    }
    case CUIConferenceContainerWnd::kMemberVideoRecord: {
      std::unique_ptr<std::string[]> s(reinterpret_cast<std::string*>(m.lParam));
      return text + " '" + s[0] + "' '" + s[1] + "'";
    }
    case CUIConferenceContainerWnd::kUICommandRecord: {
      std::unique_ptr<std::string[]> s(reinterpret_cast<std::string*>(m.lParam));
      return text + " '" + s[0] + "' '" + s[1] + "' '" + s[2] + "'";
    }
    case CUIConferenceContainerWnd::kVideoLayoutRecord: {
      std::unique_ptr<std::list<int>> order(reinterpret_cast<std::list<int>*>(m.lParam));
      for (int v : *order) text += " " + std::to_string(v);
      return text;
    }
    default:
      return text + " " + std::to_string(m.lParam);
  }
}

}  // namespace meetingtest
