// The opt-in record of every operation called on an engine, one line per
// call as "Name(arguments)", for tests that compare call sequences.
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ui/Types.h"

namespace engine {

std::string Narrow(const std::wstring& text);

class CallLog {
 public:
  void Enable(bool on) { on_ = on; }

  // Builds the line by folding over the arguments: Add("Name", 3, true) gives "Name(3, 1)". The
  // enabled flag is tested before any text is made, and the lock is held only to append.
  template <class... Args>
  void Add(const char* name, const Args&... args) {
    if (!on_) return;
    std::string line = name;
    line += '(';
    bool first = true;
    ((line += (first ? "" : ", "), line += Text(args), first = false), ...);
    line += ')';
    std::lock_guard<std::mutex> lock(m_);
    lines_.push_back(std::move(line));
  }

  // Hands over the lines and leaves an empty list, so each call returns only what was logged since
  // the one before.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(m_);
    return std::exchange(lines_, {});
  }

 private:
  static std::string Text(int v) { return std::to_string(v); }
  static std::string Text(bool v) { return v ? "1" : "0"; }
  static std::string Text(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", double(v));
    return b;
  }
  static std::string Text(const std::wstring& v) { return '"' + Narrow(v) + '"'; }
  static std::string Text(ui::HWND v) { return v ? "wnd" : "null"; }
  // Pointers are logged only as set or null, which keeps lines equal between runs. A char*
  // argument also lands here and logs as "ptr", not its text.
  template <class T>
  static std::string Text(T* v) {
    return v ? "ptr" : "null";
  }

  std::atomic<bool> on_{false};
  std::mutex m_;
  std::vector<std::string> lines_;
};

}  // namespace engine
