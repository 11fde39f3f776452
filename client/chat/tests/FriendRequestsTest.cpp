// The texts, group lists and checks of the friend-request and contact-search
// dialogs; the calls into the contact manager are followed against the real
// server in the contacts pane's road test.
#include <gtest/gtest.h>

#include "chat/FriendRequests.h"

namespace {

// The nickname stands in the name line while there is no remark. An ampersand is doubled because a
// control's text would otherwise take a single one as a mnemonic mark.
TEST(FriendRequests, InformationTextUsesTheCachesNameRuleAndDoublesAmpersands) {
  ContactInfo record;
  record.key = "10002@localhost";
  record.userId = "10002";
  record.nickname = "Tom & Jerry";
  record.sex = "男";
  record.age = "30";
  record.locality = "上海";
  EXPECT_EQ(FriendInfoText(record),
            "昵称：Tom && Jerry\r\n性别：男\r\n年龄：30\r\n所在地：上海\r\n");

  record.remark = "老王";
  // 17 is the length of the first line in UTF-8 bytes: nine for the label and its colon, six for
  // the two characters of the remark and two for the line break. The remark wins over both the
  // nickname and the fallback.
  EXPECT_EQ(FriendInfoText(record, "fallback").substr(0, 17), "昵称：老王\r\n");

  ContactInfo unknown;  // nothing cached yet: the opener's name stands in
  // Lines without a value keep their label, so the text has four lines for every contact.
  EXPECT_EQ(FriendInfoText(unknown, "a&b@localhost"),
            "昵称：a&&b@localhost\r\n性别：\r\n年龄：\r\n所在地：\r\n");
}

TEST(FriendRequests, GroupChoicesFollowKeyOrderWithoutStrangers) {
  struct Case {
    std::map<std::string, std::string> groups;
    std::vector<std::string> choices;
  };
  // An empty cache still offers the default group, but a cache that holds only the strangers group
  // offers none. The order comes from the map's keys and not from the names.
  const Case cases[] = {
      {{}, {"我的好友"}},
      {{{"2", "同事"}, {"1", "我的好友"}, {"3", "陌生人"}}, {"我的好友", "同事"}},
      // Keys are compared as text: "10" comes before "2".
      {{{"2", "B"}, {"10", "A"}}, {"A", "B"}},
      {{{"1", "陌生人"}}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(FriendGroupChoices(c.groups), c.choices);
}

TEST(FriendRequests, NewGroupNamesThatCannotBeUsed) {
  // The refusal is by whole name: "新分组..." is refused but "新分组.." passes. "我的好友" passes too, so a
  // name that may already exist is not refused by this check.
  const std::pair<std::string, std::string> cases[] = {
      {"", "分组名称不能为空."},
      {"陌生人", "不能使用该分组名称."},
      {"新建分组...", "不能使用该分组名称."},
      {"新建分组", "不能使用该分组名称."},
      {"新分组", "不能使用该分组名称."},
      {"新分组...", "不能使用该分组名称."},
      {"新分组..", ""},
      {"同学", ""},
      {"我的好友", ""},
  };
  for (const auto& [name, text] : cases) EXPECT_EQ(CheckDialogGroupName(name), text) << name;
}

TEST(FriendRequests, ResultTextsOfASentRequest) {
  // Only some codes have a text of their own. Any other, such as 3 or the -1 that
  // SendFriendRequest gives when it cannot ask, ends in the general failure text.
  const std::pair<int, std::string> cases[] = {
      {0, "添加联系人成功，请等待对方确认."},
      {4, "添加联系人失败:连接超时."},
      {9, "添加联系人失败：管理器尚未运行."},
      {10, "添加联系人失败：尚未连接到服务器."},
      {17, "添加联系人失败：请尚未登录."},
      {-1, "添加好友失败."},
      {3, "添加好友失败."},
  };
  for (const auto& [result, text] : cases)
    EXPECT_EQ(FriendRequestResultText(result), text) << result;
}

TEST(FriendRequests, NothingIsAskedWithoutAnAccountOrALibrary) {
  EXPECT_EQ(SendFriendRequest(nullptr, FriendRequest{}), -1);
  // A complete account does not help without a library: the answer is still -1, not a crash on the
  // null pointer.
  EXPECT_EQ(SendFriendRequest(nullptr, FriendRequest{"10002@localhost", "", "", ""}), -1);
  EXPECT_EQ(AcceptFriendRequest(nullptr, FriendRequest{}, true), -1);
  EXPECT_EQ(RefuseFriendRequest(nullptr, ""), -1);
}

TEST(ContactSearch, SearchTextsAreClassifiedOrRefused) {
  const std::string kContactText = "请输入正确的邮箱/手机号/5-10位数字账号.";
  const std::string kGroupText = "请输入6-10位的群组数字号码.";
  struct Case {
    std::string text;
    bool groups;
    bool byNumber;
    bool valid;
    SearchBy by;
  };
  // A number must not start with 0 and must keep to its length: 5 to 10 digits for an account, 6
  // to 10 for a group; the 11 digits of the phone case are a phone number. Full-width digits do
  // not count as digits. A mail address may have two dots after the @ but not three, and its last
  // part needs more than one letter. Names are taken as they are, even empty.
  const Case cases[] = {
      {"12345", false, true, true, SearchBy::kAccount},
      {"1234567890", false, true, true, SearchBy::kAccount},
      {"01234", false, true, false, SearchBy::kAccount},
      {"1234", false, true, false, SearchBy::kAccount},
      {"13800138000", false, true, true, SearchBy::kPhone},
      {"123456789012", false, true, false, SearchBy::kAccount},
      {"bob.li@mail.example.com", false, true, true, SearchBy::kEmail},
      {"bob@example.org", false, true, true, SearchBy::kEmail},
      {"bob@a.b.c.org", false, true, false, SearchBy::kAccount},
      {"bob@example.c", false, true, false, SearchBy::kAccount},
      {"张三@example.com", false, true, false, SearchBy::kAccount},
      {"１２３４５", false, true, false, SearchBy::kAccount},
      {"张三", false, false, true, SearchBy::kNickname},
      {"", false, false, true, SearchBy::kNickname},
      {"123456", true, true, true, SearchBy::kGroupNumber},
      {"1234567890", true, true, true, SearchBy::kGroupNumber},
      {"12345", true, true, false, SearchBy::kGroupNumber},
      {"12345678901", true, true, false, SearchBy::kGroupNumber},
      {"0123456", true, true, false, SearchBy::kGroupNumber},
      {"Tea room & co", true, false, true, SearchBy::kGroupName},
  };
  for (const Case& c : cases) {
    const SearchQuery q = ClassifySearchText(c.text, c.groups, c.byNumber);
    EXPECT_EQ(q.valid, c.valid) << c.text;
    // For a refused text only the message counts. The kind given in those rows is a filler and is
    // not compared.
    if (!q.valid) {
      EXPECT_EQ(q.message, c.groups ? kGroupText : kContactText) << c.text;
    } else {
      EXPECT_EQ(q.by, c.by) << c.text;
      EXPECT_EQ(q.message, "") << c.text;
    }
  }
}

TEST(ContactSearch, PageCounts) {
  // Pages are rounded up: 18 entries at 9 a page fill 2, and 19 need a third. No entries still
  // make one empty page, while a page size of 0 or less gives 0, with no division by it.
  const std::tuple<int, int, int> cases[] = {
      {0, 9, 1}, {1, 9, 1}, {9, 9, 1}, {10, 9, 2}, {18, 9, 2}, {19, 9, 3}, {5, 0, 0}, {5, -1, 0},
  };
  for (const auto& [total, size, pages] : cases)
    EXPECT_EQ(SearchPageCount(total, size), pages) << total;
}

}  // namespace
