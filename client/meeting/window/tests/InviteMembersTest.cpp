// The invite-members dialog's invitation: who is sent, and what the user
// is told when the meeting service refuses.
#include <gtest/gtest.h>

#include "FakeMeetingArrange.h"
#include "meetingwindow/AddConferenceUser.h"

namespace {

// Puts InviteMeetingMembers through a table of selections and service answers and compares both
// the text for the user and the calls the fake recorded. People already in the members map are
// left out of the call, result 1012 gives the text with the member limit, and another refusal
// gives the general one.
TEST(InviteMembers, OnlyNewMembersAreSentAndRefusalsAreExplained) {
  // The two differ in their number, which shows that being in the map is what counts, not the
  // value.
  const std::map<std::string, int> members = {{"alice@localhost", 1}, {"bob@localhost", 6}};
  const struct {
    const char* name;
    std::vector<std::string> selected;
    int result;
    std::map<std::string, std::string> values;
    // Empty means AddMembers was not called at all; a call with no members would have recorded
    // "42:".
    std::vector<std::string> sent;
    std::string text;
  } kCases[] = {
      {"nothing picked", {}, 0, {}, {}, ""},
      {"everyone already in, present or not", {"alice@localhost", "bob@localhost"}, 0, {}, {}, ""},
      {"a new member", {"bob@localhost", "carol@localhost"}, 0, {}, {"42: carol/2/3"}, ""},
      {"the member limit",
       {"carol@localhost", "dave@localhost"},
       1012,
       {{"current", "4"}, {"max", "5"}, {"new", "2"}},
       {"42: carol/2/3 dave/2/3"},
       "邀请与会人员失败，您的会议最大人数限制为5人，如有需要请进行VIP升级."},
      {"the limit without its number",
       {"carol@localhost"},
       1012,
       {},
       {"42: carol/2/3"},
       "邀请与会人员失败，您的会议最大人数限制为0人，如有需要请进行VIP升级."},
      {"any other refusal", {"carol@localhost"}, 1004, {}, {"42: carol/2/3"}, "邀请与会人员失败."},
  };
  for (const auto& c : kCases) {
    // A new fake for each case, so added holds that case's calls only.
    meetingtest::FakeMeetingArrange arrange;
    arrange.addResult = c.result;
    arrange.addValues = c.values;
    EXPECT_EQ(InviteMeetingMembers("42", c.selected, members, &arrange), c.text) << c.name;
    EXPECT_EQ(arrange.added, c.sent) << c.name;
  }
  EXPECT_EQ(InviteMeetingMembers("42", {"carol@localhost"}, members, nullptr), "邀请与会人员失败.")
      << "no library, no invitation";
}

}  // namespace
