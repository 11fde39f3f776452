#include <gtest/gtest.h>

#include "GroupTestSupport.h"
#include "GroupTree.h"

namespace {

TEST(GroupTree, MembersOfAnUnknownGroupBringTheGroupFirst) {
  im::GroupTree tree;
  grouptest::Recorder recorder;
  tree.AddListener(&recorder);
  EXPECT_EQ(tree.AddGroup(im::Group()), 1);
  im::GroupMember first(7, im::UID("10002@localhost/pc"));
  im::GroupMember second(7, im::UID("10002@localhost/phone"));
  second.show = im::OnlineStatusAway;
  EXPECT_EQ(tree.SetMember(first), 0);
  EXPECT_EQ(tree.SetMember(second), 0);  // the same user: one entry
  EXPECT_EQ(tree.MemberCount(), 1u);
  EXPECT_EQ(tree.AddGroup(im::Group(7)), 3);
  im::GroupMember found(7, im::UID("10002"));
  EXPECT_EQ(tree.GetMember(found), 0);
  EXPECT_EQ(found.show, im::OnlineStatusAway);
  im::GroupMember missing(8, im::UID("10002"));
  EXPECT_EQ(tree.GetMember(missing), -1);
  EXPECT_EQ(tree.RemoveMember(7, "10002"), 0);
  EXPECT_EQ(tree.RemoveMember(7, "10002"), 4);
  tree.Clear();  // nothing reported
  EXPECT_EQ(tree.RemoveGroup(7), 4);
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{
                                "added 7", "member 7 10002 role -1 show 0 '' ",
                                "member 7 10002 role -1 show 3 '' ", "member-removed 7 10002"}));
}

}  // namespace
