/*
 * Builds the small HTML cards that announce meeting events, each with the icon on the left and one
 * sentence on the right. The public methods compose the sentence and Card wraps it in the shared
 * layout. Names and subjects are escaped in Red, so callers pass them as plain text.
 */
#include "meetinglist/MeetingCards.h"

#include "web/HtmlEscape.h"

namespace meetinglist {
namespace {

const char* const kRed = "<span style='color:red'>";
const char* const kEnd = "</span>";

// Escapes before adding the markup, so a subject "a<b" is shown literally and cannot open a tag.
std::string Red(const std::string& text) { return kRed + web::HtmlEscape(text) + kEnd; }

}  // namespace

// The body is inserted as it stands, so it must already be valid HTML; the icon path is escaped
// for use inside the attribute.
std::string MeetingCards::Card(const std::string& body) const {
  return "<div style='height:86px; width:80px; float:left'><img style='margin-top:11' src='" +
         web::HtmlEscapeAttribute(icon_) +
         "' /></div><div style='height:86px; width:180px; float:left;'><table border='0' "
         "cellspacing='0' cellpadding='0' style='width:100%; height:100%'><tr><td >" +
         body + "</td></tr></table></div>";
}

std::string MeetingCards::Started(const std::string& subject) const {
  return Card("会议" + Red(subject) + "正在进行");
}

std::string MeetingCards::Finished(const std::string& subject) const {
  return Card("会议" + Red(subject) + "已结束");
}

std::string MeetingCards::Entered(const std::string& name) const {
  return Card(Red(name) + "已进入会议");
}

std::string MeetingCards::Left(const std::string& name) const {
  return Card(Red(name) + "已离开会议");
}

std::string MeetingCards::PutOut(const std::string& name, const std::string& subject) const {
  return Card(Red(name) + "已被管理员请出会议" + Red(subject));
}

std::string MeetingCards::Invited(const std::string& inviter, const std::string& subject,
                                  bool running) const {
  return Card(Red(inviter) + "邀请您加入会议" + Red(subject) + (running ? "，会议正在进行" : ""));
}

std::string MeetingCards::Deleted(const std::string& subject) const {
  return Card("会议" + Red(subject) + "已被管理员删除");
}

// Plain decimal, which MeetingIdFromText turns back into the same id: 42 gives "42".
std::string NoticeKey(int64_t mid) { return std::to_string(mid); }

}  // namespace meetinglist
