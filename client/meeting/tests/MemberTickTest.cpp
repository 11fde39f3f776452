// MirrorMemberTick over a real member tree: rows of one person follow a
// tick, group nodes stay ticked exactly while one of their rows is, and the
// counts never go below zero, whatever the walk.
#include <gtest/gtest.h>

#include "WidgetTestSupport.h"
#include "meetingui/MemberTick.h"

namespace {

class MemberTickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wtest::LoadSkin();
    ASSERT_TRUE(frame_.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, 0xFFFFFF), "frame",
                                ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{0, 0, 240, 320}, nullptr, 0));
    tree_.m_checkBoxes = true;
    ASSERT_TRUE(tree_.Create(kMemberTreeStyle, gdi::RECT{0, 0, 240, 320}, frame_.m_hWnd, 1113));
    for (const char* group : {"100", "200"}) tree_.InsertMember(nullptr, true, group, group, "", nullptr, 6, "", 0);
    for (const char* row : {"100|bob@localhost", "100|dan@localhost", "200|bob@localhost", "200|eve@localhost"}) {
      const std::string id = row;
      tree_.InsertMemberUnder(id.substr(0, 3), id, id, "", nullptr, 1, "", 24);
    }
  }
  void Tick(const std::string& member, bool ticked, int expectChanged) {
    MemberTickContext tick{member, ticked};
    tree_.EnumItems(&tick, &MirrorMemberTick);
    EXPECT_EQ(tick.changed, expectChanged) << member << ticked;
  }
  MemberTreeItem Row(const std::string& id) {
    MemberTreeItem copy;
    EXPECT_TRUE(tree_.GetMemberCopy(id, &copy)) << id;
    return copy;
  }

  CWnd frame_;
  CMemberTree tree_;
};

TEST_F(MemberTickTest, EveryRowOfThePersonFollowsAndGroupsCountTheirTickedRows) {
  struct Step {
    std::string member;  // as the other tree names it
    bool ticked;
    int changed;
    std::vector<std::string> tickedRows;
    uint32_t count100, count200;
  };
  const Step steps[] = {
      // A contact row's id has no "|"; a member row of another group has one.
      {"bob@localhost", true, 2, {"100|bob@localhost", "200|bob@localhost"}, 1, 1},
      {"300|dan@localhost", true, 1, {"100|bob@localhost", "100|dan@localhost", "200|bob@localhost"}, 2, 1},
      {"bob@localhost", true, 0, {"100|bob@localhost", "100|dan@localhost", "200|bob@localhost"}, 2, 1},
      {"bob@localhost", false, 2, {"100|dan@localhost"}, 1, 0},
      {"bob@localhost", false, 0, {"100|dan@localhost"}, 1, 0},  // never below zero
      {"dan@localhost", false, 1, {}, 0, 0},
      {"carol@localhost", true, 0, {}, 0, 0},  // nobody listed
  };
  const std::vector<std::string> rows = {"100|bob@localhost", "100|dan@localhost", "200|bob@localhost",
                                         "200|eve@localhost"};
  for (const Step& s : steps) {
    Tick(s.member, s.ticked, s.changed);
    std::vector<std::string> ticked;
    for (const std::string& id : rows)
      if (Row(id).checked) ticked.push_back(id);
    EXPECT_EQ(ticked, s.tickedRows) << s.member << s.ticked;
    EXPECT_EQ(Row("100").checkedChildCount, s.count100) << s.member << s.ticked;
    EXPECT_EQ(Row("200").checkedChildCount, s.count200) << s.member << s.ticked;
    EXPECT_EQ(Row("100").checked, s.count100 > 0);
    EXPECT_EQ(Row("200").checked, s.count200 > 0);
  }
}

TEST_F(MemberTickTest, AGroupNodeIsNeverTickedByTheWalkItself) {
  // A node whose id matches the member is left to its rows.
  tree_.InsertMember(nullptr, true, "bob@localhost", "bob", "", nullptr, 6, "", 0);
  Tick("bob@localhost", true, 2);
  EXPECT_FALSE(Row("bob@localhost").checked);
  // One group walked on its own gives the same as the whole tree.
  MemberTickContext tick{"eve@localhost", true};
  tree_.EnumChildItems(tree_.FindItem("200"), &tick, &MirrorMemberTick);
  EXPECT_EQ(tick.changed, 1);
  EXPECT_EQ(Row("200").checkedChildCount, 2u);
}

}  // namespace
