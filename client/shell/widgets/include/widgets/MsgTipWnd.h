// The small pop-up beside the tray icon that lists the senders of unread
// messages, one row per sender with the number of messages waiting. It
// opens next to the icon and stays while the pointer is on the icon, on the
// pop-up or on its way from one to the other.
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
#include <optional>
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
  // Where the tray shows its icon on the screen (nullopt: no tray tells),
  // for the next SW_SHOW.
  void SetIconRect(const std::optional<gdi::RECT>& icon);
  // SW_SHOW shows the window without activating it next to the tray icon
  // (without its place, next to the pointer), inside the work area; nothing
  // without rows. outsideOnly: a hide waits while the pointer is on the
  // window, on the icon or between the two (looked at every
  // kLeaveCheckMs), and comes once it is elsewhere.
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
  // Whether the pointer is on the window, on the icon it opened next to or
  // in the stretch between them.
  bool PointerNear() const;
  void Place();

  mutable std::mutex noticeLock_;  // guards pending_
  std::deque<Notice> pending_;
  std::vector<Row> rows_;  // UI thread only
  std::vector<IMsgTipListener*> listeners_;
  int nextId_ = 1;
  // What the window opens next to, on the screen: the icon, or the pointer
  // (a one-pixel rectangle); before the first showing the work area's
  // corner at the bottom right.
  std::optional<gdi::RECT> anchor_;
  std::optional<gdi::RECT> icon_;  // as the tray last told
};

// Where a pop-up of that size opens next to `anchor` (a tray icon): on the
// side of the icon away from the screen edge the icon is nearest, centred
// on it, inside the work area.
gdi::RECT MsgTipPlace(const gdi::RECT& anchor, int width, int height, const gdi::RECT& work,
                      const gdi::SIZE& screen);

// The text of a row whose sender has `count` notices: the name, two spaces,
// as many more spaces as fit into the row's 175 pixels beside the name and
// the count (widths in the row's font from `textWidth`), then the count in
// parentheses. Without a way to measure (`textWidth` empty) the name is
// left-aligned in 35 characters instead. Every "&" is doubled so it shows.
std::string MsgTipRowText(const std::string& name, int count,
                          const std::function<int(const std::string&)>& textWidth = {});
