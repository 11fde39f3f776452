/*
 * Turns messages and notices into HTML blocks by picking a template and filling its placeholders.
 * The choice rests on state kept between calls: the last sender and date decide whether a message
 * opens a new item or adds a row, and whether a date line or separator precedes it. New items and
 * notices share one group counter, whose value becomes their table id. Names, ids, paths and times
 * are escaped here, while content goes in as given and must already be finished HTML. Calls must
 * come in page order.
 */
#include "web/ChatPage.h"

#include "web/HtmlEscape.h"

namespace web {
namespace {

// Notify stores this as the last sender. A sender id that differs from it makes the next message
// open a new item, and Chat then leaves out the separator.
constexpr char kNoticeSender[] = "*notify*";

const char kDateTemplate[] = "<div class='chat_date'>{ChatDate}</div>";
const char kSeparatorTemplate[] = "<div class='chat_hr'></div>";
// The first row of a message item carries the avatar and the nickname; the
// further rows of the same item leave that column empty, so every row is a
// block of its own and appending never lays out the rows before it.
const char kItemTemplate[] =
    "<table class='chat_item' width='100%' cellspacing='0' cellpadding='0'><tr>"
    "<td class='chat_user' width='60' valign='top'>"
    "<img class='chat_avatar' src='{UserImg}' width='32' height='32'/>"
    "<div class='chat_nick'>{NickName}</div></td>"
    "<td valign='top'><table id='{TableID}' class='chat_msg' cellspacing='5'>"
    "<tr id='{ChatID}'><td width='1'></td><td class='chat_content'>{Content}</td>"
    "<td class='chat_time' width='45' align='right' valign='top'>{Time}</td></tr>"
    "</table></td></tr></table>";
const char kRowTemplate[] =
    "<table class='chat_item' width='100%' cellspacing='0' cellpadding='0'><tr>"
    "<td class='chat_user' width='60'></td>"
    "<td valign='top'><table class='chat_msg' cellspacing='5'>"
    "<tr id='{ChatID}'><td width='1'></td><td class='chat_content'>{Content}</td>"
    "<td class='chat_time' width='45' align='right' valign='top'>{Time}</td></tr>"
    "</table></td></tr></table>";
const char kNoticeTemplate[] =
    "<table id='{TableID}' class='notify' width='100%'><tr>"
    "<td width='30' align='center'><img src='{NotifyImg}' width='15' height='15'/></td>"
    "<td class='notify_content'>{Content}</td>"
    "<td width='50' align='right'>{Time}</td></tr></table>";

// Splits at the first blank: "2024-05-01 10:20" gives "2024-05-01" and "10:20". Without a blank
// the whole text is the date and the time is empty.
void SplitDateTime(const std::string& dateTime, std::string& date, std::string& time) {
  auto blank = dateTime.find(' ');
  date = dateTime.substr(0, blank);
  time = blank == std::string::npos ? std::string() : dateTime.substr(blank + 1);
}

}  // namespace

// Copies the text between placeholders and appends values straight to the output, so braces inside
// a value stay as text: "{A}{B}" with A = "{B}" and B = "x" gives "{B}x". An unknown name is
// copied with its braces, and an unclosed brace ends the search with the rest copied as it is.
std::string FillTemplate(const std::string& templ,
                         const std::vector<std::pair<std::string, std::string>>& values) {
  std::string out;
  out.reserve(templ.size() + 256);
  size_t pos = 0;
  while (pos < templ.size()) {
    auto open = templ.find('{', pos);
    if (open == std::string::npos) break;
    auto close = templ.find('}', open);
    if (close == std::string::npos) break;
    out.append(templ, pos, open - pos);
    std::string_view key(templ.data() + open + 1, close - open - 1);
    bool found = false;
    for (const auto& [name, value] : values)
      if (name == key) {
        out += value;
        found = true;
        break;
      }
    if (!found) out.append(templ, open, close - open + 1);
    pos = close + 1;
  }
  out.append(templ, pos);
  return out;
}

void ChatPage::AddDate(const std::string& date, std::vector<ChatBlock>& out) {
  out.push_back(
      {ChatBlockKind::Date, FillTemplate(kDateTemplate, {{"ChatDate", HtmlEscape(date)}}), 0});
  lastDate_ = date;
}

std::vector<ChatBlock> ChatPage::Chat(const ChatMessage& m) {
  std::vector<ChatBlock> out;
  std::string date, time;
  SplitDateTime(m.dateTime, date, time);
  if (m.senderId != lastSender_ || date != lastDate_) {
    // A date line takes the separator's place. On one day, A, A, B, a notice, then B give: date
    // and item (group 1), row (group 1), separator and item (group 2), notice (group 3), item
    // without separator (group 4).
    if (date != lastDate_)
      AddDate(date, out);
    else if (lastSender_ != kNoticeSender)
      out.push_back({ChatBlockKind::Separator, kSeparatorTemplate, 0});
    ++group_;
    out.push_back({ChatBlockKind::Item,
                   FillTemplate(kItemTemplate, {{"UserImg", HtmlEscapeAttribute(m.avatarPath)},
                                                {"NickName", HtmlEscape(m.name)},
                                                {"TableID", std::to_string(group_)},
                                                {"ChatID", HtmlEscapeAttribute(m.rowId)},
                                                {"Content", m.contentHtml},
                                                {"Time", HtmlEscape(time)}}),
                   group_});
  } else {
    out.push_back({ChatBlockKind::Row,
                   FillTemplate(kRowTemplate, {{"ChatID", HtmlEscapeAttribute(m.rowId)},
                                               {"Content", m.contentHtml},
                                               {"Time", HtmlEscape(time)}}),
                   group_});
  }
  // Updated only after the choice above, which compares against the previous sender.
  lastSender_ = m.senderId;
  return out;
}

std::vector<ChatBlock> ChatPage::Notify(const std::string& iconPath, const std::string& contentHtml,
                                        const std::string& dateTime) {
  std::vector<ChatBlock> out;
  std::string date, time;
  SplitDateTime(dateTime, date, time);
  if (date != lastDate_) AddDate(date, out);
  lastSender_ = kNoticeSender;
  ++group_;
  out.push_back({ChatBlockKind::Notice,
                 FillTemplate(kNoticeTemplate, {{"TableID", std::to_string(group_)},
                                                {"NotifyImg", HtmlEscapeAttribute(iconPath)},
                                                {"Content", contentHtml},
                                                {"Time", HtmlEscape(time)}}),
                 group_});
  return out;
}

// Forgetting the date makes the next dated message or notice start with a date line again, and
// table ids restart at 1.
void ChatPage::Clear() {
  group_ = 0;
  lastSender_.clear();
  lastDate_.clear();
}

}  // namespace web
