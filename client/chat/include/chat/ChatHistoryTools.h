// The history bar of a chat window: one line "显示来自 今天 · 昨天 · 7天 ·
// 30天 的消息" whose four ranges are links; choosing one tells the listener
// (the chat window), which loads that stretch of the history. The class also
// carries the conversions between a text style and its CSS text, and the
// styled-text wrapper that joins a style and a message text.
//
// Threads: the bar is used on the UI thread only. The static conversions and
// the styled-text functions keep no state and may be used on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "chat/ChatTypes.h"
#include "mfc/Wnd.h"

struct ChatHistoryItem {
  std::string text;
  gdi::RECT place{};  // empty until the first paint
  ChatHistoryPeriod period = 0;  // 0: plain text, never reacts to the mouse
};

class IChatHistoryListener {
 public:
  // UI thread: the user chose a range of the bar.
  virtual void OnHistoryPeriod(ChatHistoryItem item) = 0;

 protected:
  ~IChatHistoryListener() = default;
};

class CUIChatHistoryTools : public CWnd {
 public:
  CUIChatHistoryTools();
  ~CUIChatHistoryTools() override;

  // "font-family:F; font-size:N; color:#rrggbb; " and "font-weight:bold; ",
  // "font-style:italic; ", "text-decoration:underline; " when set. A face
  // that is not a plain font name (letters, digits, blanks, hyphens, CJK; at
  // most 32 bytes) is written as the default face.
  static std::string StyleToCss(const ChatFontStyle& style);
  // Updates `style` from a CSS text (read in lower case; a property counts
  // only when a ";" follows it; bold, italic and underline are only ever
  // switched on; a size is clamped to 8..72).
  static void CssToStyle(std::string_view css, ChatFontStyle& style);

  bool Create(HWND parent, const gdi::RECT& rect);
  void SetListener(IChatHistoryListener* listener) { listener_ = listener; }
  // Forgets the hovered, pressed and selected ranges and repaints.
  void ClearSelection();

  const std::vector<ChatHistoryItem>& Items() const { return items_; }
  // The item under a client point, or -1; places are computed for the
  // current client width first.
  int HitTest(gdi::POINT pt);
  int Selected() const { return selected_; }
  int Hovered() const { return hovered_; }

 protected:
  void OnPaint() override;
  bool OnEraseBkgnd(ui::HDC) override { return true; }
  void OnMouseMove(UINT flags, gdi::POINT pt) override;
  void OnMouseLeave() override;
  void OnLButtonDown(UINT flags, gdi::POINT pt) override;
  void OnLButtonUp(UINT flags, gdi::POINT pt) override;

 private:
  void Place();
  void SetHovered(int item);

  std::vector<ChatHistoryItem> items_;
  int totalWidth_ = 0;
  int hovered_ = -1;
  int pressed_ = -1;
  int selected_ = -1;
  bool tracking_ = false;
  IChatHistoryListener* listener_ = nullptr;
};

// "<p style='CSS' >TEXT</p>".
std::string WrapStyledText(std::string_view css, std::string_view text);
// The text and CSS of a styled text. Input not beginning with "<p style='"
// is all text and leaves `css` as it was.
void ParseStyledText(std::string_view styled, std::string& text, std::string& css);
