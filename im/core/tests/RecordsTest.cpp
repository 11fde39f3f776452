// Login, registration, account, group, member, discussion-group and vCard records.
#include <gtest/gtest.h>

#include "im/Records.h"
#include "im/Types.h"

namespace {

TEST(RecordsTest, DefaultsOfLoginRegistrationAndAccountRecords) {
  const im::LoginInfo login;
  EXPECT_EQ(login.loginType, 0);
  EXPECT_EQ(login.status, im::OnlineStatusUnknown);
  EXPECT_TRUE(login.userName.empty() && login.password.empty() && login.statusText.empty());
  const im::RegInfo reg;
  // -1 matches neither kind of registration, since 0 stands for phone and 1 for e-mail, so an
  // unfilled record can be told apart.
  EXPECT_EQ(reg.regType, -1);
  const im::AccountInfo account;
  EXPECT_EQ(account.role, 2);
  EXPECT_EQ(account.vipExpire, 0);
  EXPECT_EQ(account.maxMeetingUser, 0);
  EXPECT_EQ(account.maxFreeMeetingUser, 0);
}

// A fill call sets its own identity field and the type, and leaves the other identity fields as
// they were. Old values can therefore remain in the record, and loginType says which identity
// counts: 0 for the user name, 1 for e-mail, 2 for phone.
TEST(RecordsTest, LoginFillsSetOneIdentityAndKeepTheOthers) {
  im::LoginInfo login;
  login.email = "kept@example.org";
  login.FillByUID(im::UID("10001@host/x"), "digest", im::OnlineStatusAway, u"away", "windows");
  EXPECT_EQ(login.loginType, 0);
  // Just the part before the @ is taken from the UID; host and resource are dropped.
  EXPECT_EQ(login.userName, "10001");
  EXPECT_EQ(login.email, "kept@example.org");
  EXPECT_EQ(login.status, im::OnlineStatusAway);
  EXPECT_EQ(login.resource, "windows");
  login.FillByPhone("13800000000", "d2", im::OnlineStatusAvailable, u"", "windows");
  EXPECT_EQ(login.loginType, 2);
  EXPECT_EQ(login.phone, "13800000000");
  EXPECT_EQ(login.userName, "10001");
  login.FillByEmail("a@b.c", "d3", im::OnlineStatusDnd, u"busy", "r");
  EXPECT_EQ(login.loginType, 1);
  EXPECT_EQ(login.email, "a@b.c");
  EXPECT_EQ(login.password, "d3");

  im::RegInfo reg;
  reg.FillByPhone("86", "138", "pw", u"nick");
  // Registration numbers its kinds differently from login: phone is 0 here but 2 there, so the two
  // values must not be mixed.
  EXPECT_EQ(reg.regType, 0);
  reg.FillByEmail("a@b.c", "pw2", u"n2");
  EXPECT_EQ(reg.regType, 1);
  EXPECT_EQ(reg.phone, "138");  // left as it was
}

// Host and resource of the UID play no part, so the same user name on two hosts counts as one
// member. The group does count: the third record has the same name in group 6 and is unequal.
TEST(RecordsTest, GroupMemberEqualityComparesGroupAndUserNameOnly) {
  const im::GID gid(int64_t{5});
  const im::GroupMember a(gid, im::UID("alice@one/r1"));
  const im::GroupMember b(gid, im::UID("alice@two/r2"));
  const im::GroupMember c(im::GID(int64_t{6}), im::UID("alice@one"));
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a != b);
  EXPECT_FALSE(a == c);
}

// A member is true when it has both a group id other than zero and a user name. Truth says nothing
// about the role, which is still unknown in the first record.
TEST(RecordsTest, GroupMemberTruthAndDefaults) {
  im::GroupMember plain(im::GID(int64_t{5}), im::UID("alice@host"));
  EXPECT_TRUE(static_cast<bool>(plain));
  EXPECT_EQ(plain.GetRole(), im::GroupRoleUnknown);
  EXPECT_EQ(plain.GetShow(), im::OnlineStatusUnknown);
  EXPECT_FALSE(static_cast<bool>(im::GroupMember(im::GID(), im::UID("alice@host"))));
  // The text has no @, so it yields no user name and the member is false although its group is
  // valid.
  EXPECT_FALSE(static_cast<bool>(im::GroupMember(im::GID(int64_t{5}), im::UID("host/r"))));
  im::GroupMember admin(im::GID(int64_t{5}), im::UID("bob"), u"Bob", im::GroupRoleAdmin);
  EXPECT_EQ(admin.GetRole(), 1);
  EXPECT_EQ(admin.GetNick(), u"Bob");
}

TEST(RecordsTest, GroupDefaultsAndCopiesKeepTheLevel) {
  const im::Group empty;
  EXPECT_EQ(empty.GetId().GetID(), 0);
  EXPECT_EQ(empty.GetLevel(), 0);
  im::Group group(im::GID(int64_t{9}), u"name", u"summary", u"announcement", u"remark");
  group.SetLevel(3);
  // The level is set after construction, so a copy rebuilt from the constructor's arguments would
  // lose it. Copy construction and assignment are checked separately.
  const im::Group copy = group;
  EXPECT_EQ(copy.GetLevel(), 3);
  EXPECT_EQ(copy.GetAnnouncement(), u"announcement");
  im::Group assigned;
  assigned = group;
  EXPECT_EQ(assigned.level, 3);
}

TEST(RecordsTest, OtherRecordDefaults) {
  // An apply result reads as not accepted until the field is set.
  const im::GroupApplyResult result;
  EXPECT_FALSE(result.accepted);
  const im::GroupSearchResult search;
  EXPECT_TRUE(search.groups.empty());
  EXPECT_EQ(search.record, 0);
  EXPECT_EQ(search.page, 0);
  const im::Category category;
  EXPECT_EQ(category.value, 0);
}

// UserList sets with an argument and reads without one. The getter hands out its own copy, so
// clearing it leaves the group's two users in place; a change to the members has to go through the
// setter.
TEST(RecordsTest, DiscussionGroupGettersReturnCopies) {
  p2p::DGEntity group("guid-1", u"team");
  group.UserList({im::UID("a@h"), im::UID("b@h")});
  auto users = group.UserList();
  users.clear();
  EXPECT_EQ(group.UserList().size(), 2u);
  EXPECT_EQ(group.Guid(), "guid-1");
  EXPECT_EQ(group.Gname(), u"team");
}

TEST(RecordsTest, DefaultVCardAndItsSetters) {
  im::WideVCard card;
  EXPECT_EQ(card.prodid(), u"Quorvane");
  EXPECT_EQ(card.classification(), im::WideVCard::ClassNone);
  EXPECT_TRUE(card.emailAddresses().empty() && card.telephone().empty() &&
              card.addresses().empty() && card.labels().empty());
  EXPECT_FALSE(card.nameSet() || card.photoSet() || card.logoSet());

  // Both coordinates are needed: with an empty latitude the longitude isn't stored either.
  card.setGeo(u"", u"1");
  EXPECT_TRUE(card.geo().longitude.empty());
  // An empty argument leaves the photo flag off, while a type with data turns it on.
  card.setPhoto(u"");
  EXPECT_FALSE(card.photoSet());
  card.setPhoto(u"image/png", "\x89PNG");
  EXPECT_TRUE(card.photoSet());
  // One non-empty field is enough for the address to be kept. Domestic and international exclude
  // each other, and domestic wins when both flags are given.
  card.addAddress(u"", u"", u"street", u"", u"", u"", u"",
                  im::WideVCard::AddrTypeDom | im::WideVCard::AddrTypeIntl);
  ASSERT_EQ(card.addresses().size(), 1u);
  EXPECT_TRUE(card.addresses().front().dom);
  EXPECT_FALSE(card.addresses().front().intl);
  // An e-mail entry without an address is dropped, whatever its type flags.
  card.addEmail(u"", im::WideVCard::AddrTypeHome);
  EXPECT_TRUE(card.emailAddresses().empty());
  card.setSex(u"\u7537");
  // Unlike the setters above, this one accepts an empty text, which replaces the default product
  // name and survives the copy.
  card.setProdid(u"");
  const im::WideVCard copy = card;
  EXPECT_EQ(copy.sex(), u"\u7537");
  EXPECT_TRUE(copy.prodid().empty());
}

}  // namespace
