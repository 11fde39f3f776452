/*
 * Checks the HTML blocks a ChatPage returns for messages and notices. One page is fed in sequence,
 * because the blocks for a message depend on the sender, date and notice before it. The other
 * tests look into the HTML itself: where the fields land, and which of them are escaped.
 */
#include <gtest/gtest.h>

#include "web/ChatPage.h"

namespace web {
namespace {

// The counter runs on across calls, so messages of one sender still get different ids, such as
// "1_1" and "1_2".
ChatMessage Message(std::string sender, std::string when, std::string content = "hi") {
  static int row = 0;
  return {sender + "_" + std::to_string(++row),
          sender,
          "Name of " + sender,
          content,
          when,
          "a.png",
          ""};
}

std::vector<ChatBlockKind> Kinds(const std::vector<ChatBlock>& blocks) {
  std::vector<ChatBlockKind> out;
  for (const auto& b : blocks) out.push_back(b.kind);
  return out;
}

using K = ChatBlockKind;

TEST(ChatPageTest, GroupsBySenderAndDate) {
  ChatPage page;
  EXPECT_EQ(Kinds(page.Chat(Message("1", "2026-01-02 10:00"))), (std::vector{K::Date, K::Item}));
  EXPECT_EQ(Kinds(page.Chat(Message("1", "2026-01-02 10:01"))), (std::vector{K::Row}));
  EXPECT_EQ(Kinds(page.Chat(Message("2", "2026-01-02 10:02"))),
            (std::vector{K::Separator, K::Item}));
  EXPECT_EQ(Kinds(page.Chat(Message("2", "2026-01-03 09:00"))), (std::vector{K::Date, K::Item}));
  EXPECT_EQ(Kinds(page.Notify("n.png", "joined", "2026-01-03 09:01")), (std::vector{K::Notice}));
  // After a notice a new item needs no separator.
  EXPECT_EQ(Kinds(page.Chat(Message("2", "2026-01-03 09:02"))), (std::vector{K::Item}));
  // The number is not simply the count of Item blocks: four have come out so far, yet it reads
  // five.
  EXPECT_EQ(page.group(), 5);
  auto row = page.Chat(Message("2", "2026-01-03 09:03"));
  // A further message of the same sender and date joins the current group instead of opening one.
  EXPECT_EQ(row[0].group, 5);
  page.Clear();
  EXPECT_EQ(Kinds(page.Chat(Message("2", "2026-01-03 09:04"))), (std::vector{K::Date, K::Item}));
  EXPECT_EQ(page.group(), 1);
}

TEST(ChatPageTest, ItemCarriesItsIdsAndTime) {
  ChatPage page;
  auto blocks =
      page.Chat({"77_5", "77", "Ann", "<b>hello</b>", "2026-01-02 10:15:00", "/a/b.png", ""});
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_NE(blocks[0].html.find(">2026-01-02<"), std::string::npos);
  const auto& item = blocks[1].html;
  EXPECT_NE(item.find("id='1'"), std::string::npos);
  EXPECT_NE(item.find("<tr id='77_5'>"), std::string::npos);
  EXPECT_NE(item.find("src='/a/b.png'"), std::string::npos);
  // Content passes through as markup, unlike the sender's name, which the next test expects
  // escaped.
  EXPECT_NE(item.find("<b>hello</b>"), std::string::npos);
  EXPECT_NE(item.find(">10:15:00<"), std::string::npos);
}

TEST(ChatPageTest, PlaceholdersAndMarkupInTextsStayText) {
  ChatPage page;
  auto blocks = page.Chat(
      {"r' onclick='x", "9", "{Content}<img src=x>", "{NickName}", "d {Time}", "p'q", ""});
  const auto& item = blocks.back().html;
  // Filled in one pass: a placeholder inside a value is not filled again.
  EXPECT_NE(item.find("{Content}&lt;img&nbsp;src=x&gt;"), std::string::npos) << item;
  EXPECT_NE(item.find(">{NickName}<"), std::string::npos) << item;
  // The stamp is split at its space, so "{Time}" is the time part here.
  EXPECT_NE(item.find(">{Time}<"), std::string::npos) << item;
  EXPECT_NE(item.find("id='r&#39; onclick=&#39;x'"), std::string::npos) << item;
  EXPECT_NE(item.find("src='p&#39;q'"), std::string::npos) << item;
  // {A} yields "{B}", which stays as it is; the template's own {B} yields "b", and {C}, having no
  // value, is left standing.
  EXPECT_EQ(FillTemplate("{A}{B}{C}", {{"A", "{B}"}, {"B", "b"}}), "{B}b{C}");
}

}  // namespace
}  // namespace web
