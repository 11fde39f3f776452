// The meeting lists' context menus by state, role and the current meeting,
// and the refresh command's 5-second guard.
#include <gtest/gtest.h>

#include "meetinglist/MeetingMenus.h"

namespace meetinglist {
namespace {

// Checks the two context menus by turning each into a short string and comparing it with a table,
// so one comparison covers entries, order, separators and enabled flags. Row makes meeting 5 in a
// given state, the menu functions get it with the user's id and the current meeting, and Describe
// renders the result. The last test steps one RefreshGuard through a series of times.
ConferenceListRow Row(int32_t state, const std::string& owner) {
  meeting::MeetingInfo info{meeting::MID(5)};
  info.owner = im::UID(owner);
  info.status = state;
  return MakeListRow(info, nullptr);
}

// "id+" enabled, "id-" disabled, "|" a separator.
std::string Describe(const std::vector<MenuEntry>& menu) {
  std::string text;
  for (const MenuEntry& entry : menu) {
    if (!text.empty()) text += " ";
    text += entry.id == 0 ? "|" : std::to_string(entry.id) + (entry.enabled ? "+" : "-");
  }
  return text;
}

TEST(MeetingMenusTest, TabMenuByStateOwnerAndCurrentMeeting) {
  const std::string me = "alice@localhost", other = "bob@localhost";
  struct Case {
    int32_t state;
    std::string owner;
    int64_t current;
    std::string menu;
  };
  // Row always makes meeting 5, so 77 is some other meeting and 5 is the row's own. Both give 1275
  // where -1, no current meeting, gives 1266.
  const Case cases[] = {
      {0, me, -1, "1271+ | 1266+ | 1267+ 1268+ | 1270+"},
      {0, other, -1, "1271+ | 1266- | 1267+ 1268- | 1270- 1273+"},
      {1, me, -1, "1271+ | 1266+ 1269+ | 1267+ 1268+"},
      {1, me, 77, "1271+ | 1275+ 1269+ | 1267+ 1268+"},
      {1, other, 5, "1271+ | 1275+ 1269- | 1267+ 1268- 1273+"},
      {2, me, -1, "1271+ | 1267+ 1268- | 1270+"},
      {2, other, -1, "1271+ | 1267+ 1268- | 1270- 1273+"},
      {3, me, -1, "1271+ | 1267+ 1268+ | 1270+"},
  };
  for (const Case& c : cases) {
    const ConferenceListRow row = Row(c.state, c.owner);
    EXPECT_EQ(Describe(TabListMenu(&row, me, c.current)), c.menu)
        << c.state << " " << c.owner << " " << c.current;
  }
  EXPECT_EQ(Describe(TabListMenu(nullptr, me, -1)), "1271+");
  // A default row has no record and gets the same menu as no row at all: the refresh entry alone.
  ConferenceListRow bare;
  EXPECT_EQ(Describe(TabListMenu(&bare, me, -1)), "1271+");
  const std::vector<MenuEntry> menu = TabListMenu(nullptr, me, -1);
  EXPECT_EQ(menu[0].text, "刷新会议列表");
  EXPECT_EQ(menu[0].icon, "tool\\menu_refresh.png");
}

TEST(MeetingMenusTest, DialogMenuByStateAndOwner) {
  const std::string me = "alice@localhost", other = "bob@localhost";
  const std::tuple<int32_t, std::string, int64_t, std::string> cases[] = {
      {0, me, -1, "1266+ | 1267+ 1268+ | 1270+"}, {0, other, -1, "1266- | 1267+ 1268- | 1270-"},
      {1, me, -1, "1266+ 1269+ | 1267+ 1268+"},   {1, other, 3, "1275+ 1269- | 1267+ 1268-"},
      {2, me, -1, "1267+ 1268- | 1270+"},
  };
  for (const auto& [state, owner, current, text] : cases) {
    const ConferenceListRow row = Row(state, owner);
    EXPECT_EQ(Describe(DialogListMenu(&row, me, current)), text) << state << " " << owner;
  }
  EXPECT_EQ(Describe(DialogListMenu(nullptr, me, -1)), "");
}

TEST(MeetingMenusTest, RefreshAtMostOncePerFiveSecondsAndNotAfterTheClockWentBack) {
  RefreshGuard guard;
  // The steps share one guard, so their order matters. 1011 is exactly 5 after the refresh at 1006
  // and is still refused; 1012 passes. The refused 900 must not become the new base: 1017 would
  // then pass, but it is measured from 1012.
  const std::pair<int64_t, bool> steps[] = {
      {1000, true}, {1003, false}, {1006, true},  {1011, false},
      {1012, true}, {900, false},  {1017, false}, {1018, true},
  };
  for (const auto& [now, allowed] : steps) EXPECT_EQ(guard.TryRefresh(now), allowed) << now;
}

}  // namespace
}  // namespace meetinglist
