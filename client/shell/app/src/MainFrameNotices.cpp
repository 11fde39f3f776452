// The service notices: the server's system notices and paid-service notices
// become cards, queued on the parse thread and shown one every two seconds
// as pop-ups; and the notice texts other windows post to the main window.
#include <cstdio>
#include <ctime>

#include "app/MainFrame.h"
#include "app/MainUser.h"
#include "web/HtmlEscape.h"
#include "widgets/MsgBox.h"
#include "widgets/SystemMessage.h"

namespace {

constexpr const char* kSystemTitle = "系统通知";
constexpr const char* kPaidTitle = "付费服务通知";

bool IsPaidRole(int role) { return role >= 3 && role <= 7; }

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n\f\v";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// Only web addresses are kept: a link from the server never names a file
// or a program.
std::string WebLinkOnly(const std::string& link) {
  std::string lower;
  for (char c : link.substr(0, 8)) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0) return link;
  return {};
}

// Server text as UTF-8; an unpaired surrogate becomes U+FFFD rather than
// losing the notice.
std::string ToUtf8(const std::u16string& wide) {
  std::u16string clean;
  clean.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    const char16_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDFFF) {
      clean += c;
      clean += wide[++i];
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      clean += u'\uFFFD';
    } else {
      clean += c;
    }
  }
  return WideToUtf8(clean);
}

// The expiry as a local date, "%Y年%m月%d日".
std::string ExpiryDate(int64_t expiry) {
  const std::time_t seconds = static_cast<std::time_t>(static_cast<uint32_t>(expiry));
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[256];
  if (std::strftime(text, sizeof text, "%Y年%m月%d日", &local) == 0) return {};
  return text;
}

}  // namespace

std::string CUIMainFrame::NoticeName(bool) const {
  std::lock_guard<std::mutex> lock(m_lock);
  const std::string name =
      m_strDisplayName.empty() ? "用户(" + m_strAccount + ")" : m_strDisplayName;
  // Escaped in every card: the name is the user's own text and the page is
  // HTML.
  return web::HtmlEscape(name);
}

void CUIMainFrame::QueueNotice(NoticeCard card) {
  std::lock_guard<std::mutex> lock(m_noticeLock);
  m_notices.push_back(std::move(card));
}

size_t CUIMainFrame::QueuedNotices() const {
  std::lock_guard<std::mutex> lock(m_noticeLock);
  return m_notices.size();
}

void CUIMainFrame::OnSystemMessage(const std::u16string& text, const std::u16string& link) {
  ui::ScopedNoWindowWaits parseThread;  // never waits for the UI thread
  NoticeCard card;
  card.title = kSystemTitle;
  // The server's text is shown as text, never as markup.
  card.content = "尊敬的" + NoticeName(false) + "：<p>" + web::HtmlEscape(ToUtf8(text)) + "</p>";
  card.link = WebLinkOnly(Trim(ToUtf8(link)));
  card.button = card.link.empty() ? "关 闭" : "查  看";
  QueueNotice(std::move(card));
}

void CUIMainFrame::OnPaidServiceNotice(int role, int expiry, int maxMeetingUser) {
  ui::ScopedNoWindowWaits parseThread;  // never waits for the UI thread
  m_nExpiry = static_cast<int64_t>(static_cast<uint32_t>(expiry));
  const int oldRole = m_nRole.load();
  const std::string name = NoticeName(true);
  const std::string date = ExpiryDate(m_nExpiry.load());
  NoticeCard card;
  card.title = kPaidTitle;
  if (oldRole == 2 && IsPaidRole(role)) {
    card.content = "尊敬的" + name +
                   "：<p>您的账号已经成功升级为<span style='color:red'>VIP</span>，服务将于<span "
                   "style='color:red'>" +
                   date + "</span>到期，您可以创建最多<span style='color:red'>" +
                   std::to_string(maxMeetingUser) + "</span>人的会议，祝您使用愉快！</p>";
    card.button = "我知道了";
  } else if (IsPaidRole(oldRole) && role == 2) {
    card.content = "尊敬的" + name +
                   "：<p>您的<span style='color:red'>VIP</span>服务已<span "
                   "style='color:red'>到期</span>，如有需要欢迎重新购买。</p>";
    card.link = WebLinkOnly(m_pHost->PurchasePage());
    card.button = "立刻购买";
  } else if (IsPaidRole(oldRole) && IsPaidRole(role)) {
    card.content = "尊敬的" + name +
                   "：<p>您的<span style='color:red'>VIP</span>服务已变更，最大会议人数为<span "
                   "style='color:red'>" +
                   std::to_string(maxMeetingUser) + "</span>人，于<span style='color:red'>" +
                   date + "</span>到期，祝您使用愉快！</p>";
    card.button = "我知道了";
  }
  if (!card.content.empty()) QueueNotice(std::move(card));
  m_nRole = role;
  m_nLargestMeeting = maxMeetingUser;
  // The panel's badge is refreshed on the UI thread.
  PostUIMessage(m_hWnd, kMsgRefreshAccount, 0, 0);
}

void CUIMainFrame::OnPaidServiceExpiring(int expiry) {
  ui::ScopedNoWindowWaits parseThread;  // never waits for the UI thread
  m_nExpiry = static_cast<int64_t>(static_cast<uint32_t>(expiry));
  NoticeCard card;
  card.title = kPaidTitle;
  card.content = "尊敬的" + NoticeName(true) +
                 "：<p>您的VIP服务将于<span style='color:red'>" + ExpiryDate(m_nExpiry.load()) +
                 "</span>到期，为了不影响您正常使用，请及时续费。</p>";
  card.link = WebLinkOnly(m_pHost->PurchasePage());
  card.button = "立刻续费";
  QueueNotice(std::move(card));
}

void CUIMainFrame::OnNoticeTimer() {
  NoticeCard card;
  {
    std::lock_guard<std::mutex> lock(m_noticeLock);
    if (m_notices.empty()) return;
    card = std::move(m_notices.front());
    m_notices.pop_front();
  }
  auto popup = std::make_unique<CUISystemMessage>(card.content, card.link);
  if (!popup->CreateEx(ui::WS_EX_TOOLWINDOW, LibUIDK::kUIWndClass, "", ui::WS_POPUP,
                       gdi::RECT{100, 100, 500, 500}, nullptr, 0)) {
    return;  // a card that cannot be shown is dropped
  }
  popup->SetTitle(card.title);
  popup->SetButtonText(card.button);
  popup->ShowPopup(0, 0);
  m_shownNotices.push_back(std::move(popup));
}

void CUIMainFrame::ShowNoticeBox(WPARAM wParam, LPARAM lParam) {
  std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(lParam));
  if (!text) return;
  if (wParam == 1 && m_bNoticeBoxOpen) return;  // one such box at a time
  const bool setMark = wParam == 1;
  if (setMark) m_bNoticeBoxOpen = true;
  CMsgBox box(*text, 0, m_hWnd);
  text.reset();
  box.DoModal();
  if (setMark) m_bNoticeBoxOpen = false;
}
