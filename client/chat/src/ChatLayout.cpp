// Where the parts of a chat window go, the start of a history period and
// the history load's progress title.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "chat/ChatWnd.h"

ChatLayout ComputeChatLayout(const ChatLayoutInput& in) {
  ChatLayout out;
  const int W = in.width, H = in.height;
  gdi::RECT s{0, H - 10, W, H - 10};  // without a send box the view reaches the bottom margin
  // The send buttons sit in the bottom right corner inside the window's
  // margin; the send box spans the rest of the width from the left margin
  // (its height is the user's, from the split), so the input starts at the
  // window's edge and the voice bar's buttons have room at any width the
  // buttons leave.
  constexpr int kMargin = 10;
  int buttonsLeft = W - kMargin;
  if (in.hasSendButton) {
    const int modeWidth = in.hasSendMode ? in.sendMode.cx - 1 : 0;  // the two share one pixel
    const int x = W - kMargin - modeWidth - in.sendButton.cx, y = H - in.sendButton.cy - kMargin;
    out.sendButton = gdi::RECT{x, y, x + in.sendButton.cx, y + in.sendButton.cy};
    if (in.hasSendMode) {
      int mx = out.sendButton.right - 1, my = out.sendButton.top;
      out.sendMode = gdi::RECT{mx, my, mx + in.sendMode.cx, my + in.sendMode.cy};
    }
    buttonsLeft = x - kMargin;
  }
  if (in.hasSendBox) {
    const int y = H - in.sendBox.cy - kMargin;
    s = gdi::RECT{kMargin, y, std::max(buttonsLeft, kMargin), y + in.sendBox.cy};
  }
  gdi::RECT top{};
  if (in.hasHeader) {
    out.header = gdi::RECT{0, 0, W, 95};
    top = out.header;
  }
  if (in.callLayout) {
    int h = in.callPaneHeight;
    const int sh = in.hasSendBox ? in.sendBox.cy : 0;
    if (in.inputHidden) {
      h = H;
    } else if (in.minViewHeight + in.historyBarHeight + sh + h + 30 > H) {
      h = H - 30 - in.minViewHeight - in.historyBarHeight - sh;
    }
    out.callPane = gdi::RECT{0, 0, W, h};
    top = out.callPane;
  }
  out.historyBar = gdi::RECT{0, top.bottom + 10, W, top.bottom + 10 + in.historyBarHeight};
  out.historyBandHeight = in.historyBarHeight + 20;
  const int viewTop = out.historyBar.bottom + 10;
  const int viewHeight = std::max(s.top - out.historyBar.bottom - 10, in.minViewHeight);
  out.view = gdi::RECT{0, viewTop, W, viewTop + viewHeight};
  if (in.hasSendBox && out.view.bottom > s.top) s.top = out.view.bottom;
  if (in.hasSendBox) out.sendBox = s;
  return out;
}

int64_t ChatHistoryStart(ChatHistoryPeriod period, int64_t now) {
  if (period == ChatHistoryAll) return 0;
  std::time_t t = static_cast<std::time_t>(now);
  std::tm local{};
  localtime_r(&t, &local);
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  local.tm_isdst = -1;
  const int64_t midnight = static_cast<int64_t>(std::mktime(&local));
  constexpr int64_t kDay = 86400;
  switch (period) {
    case ChatHistoryYesterday:
      return midnight - kDay;
    case ChatHistoryWeek:
      return midnight - 7 * kDay;
    case ChatHistoryMonth:
      return midnight - 30 * kDay;
    case ChatHistoryHundredDays:
      return midnight - 100 * kDay;
    default:
      return midnight;
  }
}

std::string HistoryProgressTitle(size_t done, size_t total) {
  char buf[64];
  const double share = total ? static_cast<double>(done) * 100.0 / static_cast<double>(total) : 0.0;
  std::snprintf(buf, sizeof buf, "%.0f", share);
  return std::string("正在读取聊天记录 ") + buf + "%";
}
