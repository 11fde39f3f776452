/*
 * Exercises GroupTree by itself, without a manager or a client. One test follows a single user
 * through adding, replacing and removing, with a Recorder listening so that the order of callbacks
 * is checked as well. The other fills three groups with the same user names and checks that a
 * change to one group does not reach the others.
 */
#include <gtest/gtest.h>

#include "GroupTestSupport.h"
#include "GroupTree.h"

namespace {

TEST(GroupTree, MembersOfAnUnknownGroupBringTheGroupFirst) {
  im::GroupTree tree;
  grouptest::Recorder recorder;
  tree.AddListener(&recorder);
  // A default group has a zero id, so it is refused and leaves no line in the recorder.
  EXPECT_EQ(tree.AddGroup(im::Group()), 1);
  im::GroupMember first(7, im::UID("10002@localhost/pc"));
  im::GroupMember second(7, im::UID("10002@localhost/phone"));
  second.show = im::OnlineStatusAway;
  EXPECT_EQ(tree.SetMember(first), 0);
  EXPECT_EQ(tree.SetMember(second), 0);  // the same user: one entry
  EXPECT_EQ(tree.MemberCount(), 1u);
  // SetMember has already created group 7, so adding it now finds it present.
  EXPECT_EQ(tree.AddGroup(im::Group(7)), 3);
  // A user id without domain or resource is enough, as the look-up uses the user name alone.
  im::GroupMember found(7, im::UID("10002"));
  EXPECT_EQ(tree.GetMember(found), 0);
  EXPECT_EQ(found.show, im::OnlineStatusAway);
  im::GroupMember missing(8, im::UID("10002"));
  EXPECT_EQ(tree.GetMember(missing), -1);
  EXPECT_EQ(tree.RemoveMember(7, "10002"), 0);
  EXPECT_EQ(tree.RemoveMember(7, "10002"), 4);
  tree.Clear();  // nothing reported
  EXPECT_EQ(tree.RemoveGroup(7), 4);
  // No "removed 7" at the end: Clear reports nothing, and RemoveGroup then finds no group.
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{
                                "added 7", "member 7 10002 role -1 show 0 '' ",
                                "member 7 10002 role -1 show 3 '' ", "member-removed 7 10002"}));
}

// Members of several groups with the same user names stay apart: each
// presence changes its own group's member only, and removing a member or a
// group leaves the others as they were.
TEST(GroupTree, SameUserNamesInSeveralGroupsStayApart) {
  im::GroupTree tree;
  for (int g = 1; g <= 3; ++g) {
    for (int m = 1; m <= 50; ++m) {
      ASSERT_EQ(tree.SetMember(im::GroupMember(g, im::UID(std::to_string(m) + "@localhost"),
                                               u"n" + Utf8ToWide(std::to_string(g)),
                                               im::GroupRoleMember)),
                0);
    }
  }
  EXPECT_EQ(tree.MemberCount(), 150u);
  EXPECT_EQ(tree.SetMemberPresence(im::UID("7"), 2, im::OnlineStatusDnd, u"out", "phone"), 0);
  struct Case {
    int group;
    std::string user;
    int result;
    im::OnlineStatus show;
    std::u16string nick;
  };
  // The members run from 1 to 50 and the groups from 1 to 3, so user 51 and group 4 are unknown. A
  // failed look-up must leave the probe's show and nickname at their defaults.
  const Case cases[] = {{2, "7", 0, im::OnlineStatusDnd, u"n2"},
                        {1, "7", 0, im::OnlineStatusUnknown, u"n1"},
                        {3, "7", 0, im::OnlineStatusUnknown, u"n3"},
                        {2, "51", -1, im::OnlineStatusUnknown, u""},
                        {4, "7", -1, im::OnlineStatusUnknown, u""}};
  for (const Case& c : cases) {
    im::GroupMember found(c.group, im::UID(c.user));
    EXPECT_EQ(tree.GetMember(found), c.result) << c.group << " " << c.user;
    EXPECT_EQ(found.show, c.show) << c.group << " " << c.user;
    EXPECT_EQ(found.nick, c.nick) << c.group << " " << c.user;
  }
  im::GroupMember changed(2, im::UID("7"));
  ASSERT_EQ(tree.GetMember(changed), 0);
  EXPECT_EQ(changed.status, u"out");
  EXPECT_EQ(changed.resource, "phone");
  EXPECT_EQ(changed.role, im::GroupRoleMember);  // the presence left the rest

  EXPECT_EQ(tree.RemoveMember(1, "7"), 0);
  im::GroupMember removed(1, im::UID("7"));
  EXPECT_EQ(tree.GetMember(removed), -1);
  im::GroupMember kept(3, im::UID("7"));
  EXPECT_EQ(tree.GetMember(kept), 0);
  EXPECT_EQ(tree.RemoveGroup(3), 0);
  // Of 150 members, one left group 1 and 50 went with group 3, which leaves 99.
  EXPECT_EQ(tree.MemberCount(), 99u);
  // The copy read earlier still holds its ids, so it serves as the key for this second look-up.
  EXPECT_EQ(tree.GetMember(kept), -1);
  EXPECT_EQ(tree.RemoveMember(3, "8"), 4);
}

}  // namespace
