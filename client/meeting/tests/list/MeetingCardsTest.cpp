// The meeting notice cards: the exact frame, each card's body, and escaping
// of every text that comes from a peer or the skin folder.
#include <gtest/gtest.h>

#include "meetinglist/MeetingCards.h"

namespace meetinglist {
namespace {

// Writes the markup out as a literal instead of asking MeetingCards for it, so a change of even
// one space in the produced HTML fails the comparison. Icon and body go in as given, so callers
// pass text that needs no escaping.
std::string Frame(const std::string& icon, const std::string& body) {
  return "<div style='height:86px; width:80px; float:left'><img style='margin-top:11' src='" +
         icon +
         "' /></div><div style='height:86px; width:180px; float:left;'><table border='0' "
         "cellspacing='0' "
         "cellpadding='0' style='width:100%; height:100%'><tr><td >" +
         body + "</td></tr></table></div>";
}

TEST(MeetingCardsTest, EveryCardInItsFrame) {
  // Forward and backward slashes are mixed on purpose: the expected icon holds the same
  // characters, so the path has to come through unnormalised.
  const MeetingCards cards("/skin/tool\\conf_icon.png");
  const std::string icon = "/skin/tool\\conf_icon.png";
  const std::string r = "<span style='color:red'>", e = "</span>";
  const std::pair<std::string, std::string> table[] = {
      {cards.Started("周会"), "会议" + r + "周会" + e + "正在进行"},
      {cards.Finished("周会"), "会议" + r + "周会" + e + "已结束"},
      {cards.Entered("Bob"), r + "Bob" + e + "已进入会议"},
      {cards.Left("Bob"), r + "Bob" + e + "已离开会议"},
      {cards.PutOut("您", "周会"), r + "您" + e + "已被管理员请出会议" + r + "周会" + e},
      {cards.Invited("Bob", "周会", true),
       r + "Bob" + e + "邀请您加入会议" + r + "周会" + e + "，会议正在进行"},
      {cards.Invited("Bob", "周会", false), r + "Bob" + e + "邀请您加入会议" + r + "周会" + e},
      {cards.Deleted("周会"), "会议" + r + "周会" + e + "已被管理员删除"},
  };
  for (const auto& [html, body] : table) EXPECT_EQ(html, Frame(icon, body));
}

TEST(MeetingCardsTest, PeerTextsAndTheIconPathAreEscaped) {
  // The apostrophe would end the single-quoted src attribute of the frame early, which is why the
  // path needs escaping as much as the peer's texts.
  const MeetingCards cards("/skins/o'neil/tool\\conf_icon.png");
  const std::string html = cards.Invited("<script>x</script>", "a&b 'q'", true);
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;x&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(html.find("a&amp;b"), std::string::npos);
  EXPECT_EQ(html.find("o'neil"), std::string::npos);
  // 3000000000 does not fit a signed 32-bit integer, so a key built through a narrower type would
  // show other digits.
  EXPECT_EQ(NoticeKey(3000000000LL), "3000000000");
}

}  // namespace
}  // namespace meetinglist
