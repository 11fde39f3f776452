// The small pop-up above the tray that lists the senders of unread
// messages, one row per sender with the number of messages waiting.
// Incoming messages that are not shown at once are pushed here from any
// thread; the window applies one per 50 ms tick in push order. Clicking a
// row asks the listeners to open the conversation; opening a chat removes
// the sender's row.
//
// Threads: PushNotice from any thread; everything else, the timers and the
// listeners on the thread that created the window.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "skin/UIWnd.h"

class IMsgTipListener {
 public:
  // A row was clicked; true when the listener opened the conversation.
  virtual bool OnMsgTipClicked(int code, int kind, const std::string& key,
                               const std::string& name, int a, int b) = 0;

 protected:
  ~IMsgTipListener() = default;
};

class CMsgTipWnd : public LibUIDK::CUIWnd {
 public:
  enum : UINT_PTR { kTimerLeave = 11, kTimerApply = 12 };
  static constexpr UINT kApplyTickMs = 50;
  // Pending notices beyond which a sender's notices wait as one.
  static constexpr size_t kMaxPending = 256;
  static constexpr UINT kLeaveCheckMs = 500;
  static constexpr int kWidth = 200;
  static constexpr int kRowHeight = 25;
  static constexpr int kChrome = 35;  // title and margins

  CMsgTipWnd() : CUIWnd(nullptr) {}
  ~CMsgTipWnd() override;
  UINT WindowID() override { return 1383; }

  // Creates the hidden window, owned by parent.
  bool Create(HWND parent);
  void PushNotice(int kind, const std::string& key, const std::string& name, int a, int b);
  void RemoveSender(const std::string& key);
  // The number of rows.
  int GetState() const;
  void AddListener(IMsgTipListener* listener);
  // When it returns the listener is not called again.
  void RemoveListener(IMsgTipListener* listener);
  // SW_SHOW shows the window next to the taskbar (nothing without rows).
  // outsideOnly: a hide while the cursor rests on the window waits until it
  // leaves.
  void ShowTip(int showCommand, bool outsideOnly);
  void OpenFirstRow();

  // The rows, top to bottom: sender key and text shown.
  struct RowInfo {
    std::string key;
    std::string text;
    int count;
    HWND button;
  };
  std::vector<RowInfo> Rows() const;
  size_t PendingNotices() const;

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnTimer(UINT_PTR id) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnDestroy() override;

 private:
  struct Notice {
    int kind = 0;
    std::string key;
    std::string name;
    int a = 0;
    int b = 0;
    int repeats = 1;  // notices of this sender folded into this one
  };
  struct Row {
    Notice notice;
    int count = 0;
    std::unique_ptr<LibUIDK::CSkinButton> button;
  };

  void Apply(const Notice& notice);
  void LayoutRows();
  // The row's text measured in its font on its button (MsgTipRowText).
  std::string RowText(const Row& row) const;
  static gdi::LOGFONT RowFont();
  bool Offer(int code, const Row& row);
  bool CursorInside() const;

  mutable std::mutex noticeLock_;  // guards pending_
  std::deque<Notice> pending_;
  std::vector<Row> rows_;  // UI thread only
  std::vector<IMsgTipListener*> listeners_;
  int nextId_ = 1;
};

// The text of a row whose sender has `count` notices: the name, two spaces,
// as many more spaces as fit into the row's 175 pixels beside the name and
// the count (widths in the row's font from `textWidth`), then the count in
// parentheses. Without a way to measure (`textWidth` empty) the name is
// left-aligned in 35 characters instead. Every "&" is doubled so it shows.
std::string MsgTipRowText(const std::string& name, int count,
                          const std::function<int(const std::string&)>& textWidth = {});
