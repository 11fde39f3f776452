// The contact cache over a scripted session host, with real avatar files,
// avatar.db and history databases under a private data folder.
#include <gtest/gtest.h>

#include <functional>

#include <filesystem>
#include <set>
#include <thread>

#include "chat/ContactMgr.h"
#include "os/Md5.h"
#include "shell/Common.h"
#include "testsupport/Monitor.h"
#include "testsupport/TempDir.h"

namespace {

namespace fs = std::filesystem;
using CommonUI::CCommon;

// 2026-06-01 12:00 UTC: ages are counted from 2026.
constexpr int64_t kNow = 1780315200;

class FakeHost : public ContactCacheHost {
 public:
  bool IsSessionAlive() override { return alive; }
  std::string GetSelfAccount() override { return self; }
  std::string GetUserDatabaseKey() override { return "user key"; }
  std::string GetSkinFolder() override { return "/skin"; }
  int64_t GetCorrectedTime() override { return kNow; }
  bool RequestVCard(const std::string& account) override {
    monitor.Update([&] { vCardRequests.push_back(account); });
    return acceptRequests;
  }
  bool DownloadAvatar(const std::string& account) override {
    monitor.Update([&] { downloads.push_back(account); });
    return acceptRequests;
  }
  int GetVCard(const im::UID& uid, im::WideVCard* vcard, int) override {
    monitor.Update([&] { syncVCards.push_back(uid.ToString()); });
    if (duringVCardWait) duringVCardWait(uid.ToString());
    const auto it = vCards.find(uid.ToString());
    if (it == vCards.end()) return 4;
    *vcard = it->second;
    return 0;
  }
  int QueryAvatarInfo(const std::list<std::string>& uids, std::map<im::UID, int64_t>* stamps, int) override {
    monitor.Update([&] { stampQueries.push_back(uids.front()); });
    for (const std::string& uid : uids) {
      if (const auto it = serverStamps.find(uid); it != serverStamps.end()) (*stamps)[im::UID(uid)] = it->second;
    }
    return stampResult;
  }
  int GetGroupInfo(im::Group& group, int) override {
    const auto it = serverGroups.find(group.GetId().GetID());
    if (it == serverGroups.end()) return 4;
    group.SetName(it->second);
    return 0;
  }

  std::atomic<bool> alive{true};
  std::atomic<bool> acceptRequests{true};
  std::atomic<int> stampResult{0};  // what the avatar service answers
  std::string self = "alice@localhost";
  std::map<std::string, im::WideVCard> vCards;
  std::map<std::string, int64_t> serverStamps;
  std::map<int64_t, std::u16string> serverGroups;
  // What other threads do while a synchronous vCard request waits.
  std::function<void(const std::string&)> duringVCardWait;

  testsupport::Monitor monitor;
  std::vector<std::string> vCardRequests, downloads, syncVCards, stampQueries;  // guarded by monitor
};

class Listener : public IContactMgr {
 public:
  void OnContactInfoChanged(ContactInfo* record) override {
    monitor.Update([&] { changed.push_back(*record); });
  }
  testsupport::Monitor monitor;
  std::vector<ContactInfo> changed;  // guarded by monitor
};

im::WideVCard VCard(std::u16string nickname, std::u16string sex = u"", std::u16string birthday = u"") {
  im::WideVCard v;
  v.setNickname(nickname);
  v.setSex(sex);
  v.setBday(birthday);
  return v;
}

class ContactMgrTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("XDG_DATA_HOME", data_.path().c_str(), 1); }
  std::string AvatarFile(const std::string& account) {
    return CCommon::GetUserSubDir(host_.self, "Avatars") + "/" + os::Md5Hex(account);
  }

  testsupport::TempDir data_{"qv-contacts"};
  FakeHost host_;
  CContactMgr cache_{host_, std::chrono::milliseconds(1)};
};

TEST_F(ContactMgrTest, BasicRecordsComeFromLocalDataOnly) {
  const ContactInfo bob = cache_.GetContactOrAdd("bob@localhost");
  EXPECT_EQ(bob.key, "bob@localhost");
  EXPECT_EQ(bob.userId, "bob");
  EXPECT_EQ(bob.nickname, "bob");
  EXPECT_EQ(bob.presence, 6);
  EXPECT_EQ(bob.avatarPath, "/skin/maleorfemale.png");
  EXPECT_TRUE(bob.noVCard);
  EXPECT_EQ(cache_.GetContactOrAdd("carol").userId, "carol");
  EXPECT_EQ(host_.syncVCards.size(), 0u);
  EXPECT_EQ(cache_.GetAllContacts().size(), 2u);

  const ContactInfo empty = cache_.GetContact("");
  EXPECT_EQ(empty.presence, 6);
  EXPECT_EQ(cache_.GetAllContacts().size(), 2u);
}

TEST_F(ContactMgrTest, GetContactAsksForTheVCardOnceUnlessTheAccountHasNoUserId) {
  host_.vCards["dave@localhost"] = VCard(u"大卫", u"male", u"1990-05-06");
  const ContactInfo dave = cache_.GetContact("dave@localhost");
  EXPECT_EQ(dave.nickname, "大卫");
  EXPECT_EQ(dave.nicknameInitials, "DW");
  EXPECT_EQ(dave.sex, "男");
  EXPECT_EQ(dave.age, "36");
  EXPECT_EQ(dave.avatarPath, "/skin/male.png");
  EXPECT_FALSE(dave.vCardApplied);  // the worker still asks once
  cache_.GetContact("dave@localhost");
  EXPECT_EQ(host_.syncVCards, std::vector<std::string>{"dave@localhost"});

  // No user id: never counted as cached.
  cache_.GetContact("@localhost");
  cache_.GetContact("@localhost");
  EXPECT_EQ(host_.syncVCards.size(), 3u);
}

// A record made from local data only (a group member's, a requester's)
// learns its nickname the first time a caller asks for the contact; what
// it held stays.
TEST_F(ContactMgrTest, ALocalOnlyRecordAsksForItsProfileOnce) {
  cache_.SetContactGroupNick("gina@localhost", "42", "");
  cache_.SetContactStatus("gina@localhost", 1, "pc");
  host_.vCards["gina@localhost"] = VCard(u"吉娜");
  EXPECT_EQ(GetContactDisplayName(cache_.GetContact("gina@localhost"), "42"), "吉娜");
  EXPECT_EQ(cache_.GetContact("gina@localhost").presence, 1);
  EXPECT_EQ(host_.syncVCards, std::vector<std::string>{"gina@localhost"});
  // Without a profile on the server it is asked once all the same.
  cache_.GetContactOrAdd("hank@localhost");
  EXPECT_EQ(cache_.GetContact("hank@localhost").nickname, "hank");
  cache_.GetContact("hank@localhost");
  EXPECT_EQ(host_.syncVCards, (std::vector<std::string>{"gina@localhost", "hank@localhost"}));
}

// What another thread stored while the synchronous vCard request waited
// stays: the fetched record fills in only what the cache did not have.
TEST_F(ContactMgrTest, WhatIsStoredDuringTheVCardWaitIsKept) {
  host_.vCards["erin@localhost"] = VCard(u"艾琳", u"female");
  host_.duringVCardWait = [&](const std::string& account) {
    cache_.SetContactName(account, "老同学");
    cache_.SetContactStatus(account, 1, "iphone");
    cache_.SetContactGroupNick(account, "42", "小艾");
  };
  const ContactInfo erin = cache_.GetContact("erin@localhost");
  EXPECT_EQ(erin.remark, "老同学");
  EXPECT_EQ(erin.presence, 1);
  EXPECT_EQ(erin.resource, "iphone");
  EXPECT_EQ(erin.groupNicks.at("42"), "小艾");
  EXPECT_EQ(erin.nickname, "艾琳");  // the fetched profile fills in the rest
  EXPECT_EQ(erin.sex, "女");
  const ContactInfo stored = cache_.GetContactOrAdd("erin@localhost");
  EXPECT_EQ(stored.remark, "老同学");
  EXPECT_EQ(stored.groupNicks.at("42"), "小艾");
  EXPECT_EQ(stored.nickname, "艾琳");

  // A profile that arrived meanwhile is newer than the one fetched.
  host_.vCards["finn@localhost"] = VCard(u"旧名字");
  host_.duringVCardWait = [&](const std::string& account) { cache_.SetContact(account, VCard(u"新名字")); };
  EXPECT_EQ(cache_.GetContact("finn@localhost").nickname, "新名字");
  EXPECT_TRUE(cache_.GetContactOrAdd("finn@localhost").vCardApplied);
}

TEST_F(ContactMgrTest, VCardFieldsFollowTheirRules) {
  struct Case {
    const char* account;
    std::u16string sex, birthday;
    std::string wantSex, wantAge, wantAvatar;
  };
  const Case cases[] = {
      {"f@localhost", u"female", u"2000-01-02", "女", "26", "/skin/female.png"},
      {"m@localhost", u"Male", u"1980", "", "", "/skin/maleorfemale.png"},  // capitals are no sex; no "-": no age
      {"o@localhost", u"other", u"abc-01-01", "", "2026", "/skin/maleorfemale.png"},  // not a number: this year
  };
  for (const Case& c : cases) {
    im::WideVCard v = VCard(u"", c.sex, c.birthday);
    im::WideVCard::Address address;
    address.ctry = u"中国";
    address.locality = u"北京";
    v.addresses().push_back(address);
    im::WideVCard::Email mail;
    mail.userid = u"x@example.com";
    v.emailAddresses().push_back(mail);
    cache_.SetContact(c.account, v);
    const ContactInfo r = cache_.GetContactOrAdd(c.account);
    EXPECT_EQ(r.sex, c.wantSex) << c.account;
    EXPECT_EQ(r.age, c.wantAge) << c.account;
    EXPECT_EQ(r.avatarPath, c.wantAvatar) << c.account;
    EXPECT_EQ(r.nickname, r.userId) << c.account;  // an empty nickname falls back to the user id
    EXPECT_EQ(r.country, "中国");
    EXPECT_EQ(r.email, "x@example.com");
    EXPECT_TRUE(r.vCardApplied);
    EXPECT_FALSE(r.noVCard);
  }
  EXPECT_EQ(FormatContactTip(cache_.GetContactOrAdd("f@localhost")), "账号：f\n昵称：f\n性别：女\n位置：中国 北京");

  // A custom avatar is kept whatever the sex says.
  const uint8_t picture[] = {1};
  cache_.SaveAvatar("f@localhost", picture, 1, 5);
  cache_.SetContact("f@localhost", VCard(u"芳", u"female"));
  EXPECT_EQ(cache_.GetContactOrAdd("f@localhost").avatarPath, AvatarFile("f@localhost"));
}

TEST_F(ContactMgrTest, AnOnlineUpdateWithoutResourceKeepsTheResource) {
  cache_.SetContactStatus("bob@localhost", 1, "windows");
  cache_.SetContactStatus("bob@localhost", 3, "");
  EXPECT_EQ(cache_.GetContactResource("bob@localhost"), "windows");
  cache_.SetContactStatus("bob@localhost", 6, "");
  EXPECT_EQ(cache_.GetContactResource("bob@localhost"), "");
  cache_.SetContactStatus("bob@localhost", 1, "linux");
  cache_.SetContactStatus("bob@localhost", 0, "");
  EXPECT_EQ(cache_.GetContactResource("bob@localhost"), "");
  EXPECT_EQ(cache_.GetContactResource("nobody@localhost"), "");
}

TEST_F(ContactMgrTest, DisplayNamesAndTips) {
  ContactInfo r;
  r.userId = "u";
  EXPECT_EQ(GetContactDisplayName(r, ""), "u");
  r.nickname = "nick";
  EXPECT_EQ(GetContactDisplayName(r, "7"), "nick");
  r.groupNicks["7"] = "group nick";
  EXPECT_EQ(GetContactDisplayName(r, "7"), "group nick");
  EXPECT_EQ(GetContactDisplayName(r, ""), "nick");
  r.remark = "remark";
  EXPECT_EQ(GetContactDisplayName(r, "7"), "remark");

  r.locality = "上海";
  EXPECT_EQ(FormatContactTip(r), "账号：u\n昵称：nick\n位置：上海");
  GroupInfo g;
  g.id = "42";
  EXPECT_EQ(FormatGroupTip(g), "号码：42");
  g.name = "开发";
  g.announcement = "周五发布";
  EXPECT_EQ(FormatGroupTip(g), "号码：42\n名称：开发\n公告：周五发布");
}

TEST_F(ContactMgrTest, TheWorkerCompletesOneContactPerPassAndDownloadsNewerAvatars) {
  host_.serverStamps["bob@localhost"] = 500;
  cache_.GetContactOrAdd("bob@localhost");
  cache_.GetContactOrAdd("carol@localhost");  // the avatar service has no stamp for carol
  cache_.StartRefresh();
  ASSERT_TRUE(host_.monitor.WaitFor([&] {
    return host_.vCardRequests.size() == 2 && host_.stampQueries.size() == 2 && host_.downloads.size() == 1;
  }));
  cache_.StopRefresh();
  EXPECT_EQ(host_.downloads, std::vector<std::string>{"bob@localhost"});
  EXPECT_EQ(cache_.GetContactOrAdd("carol@localhost").serverAvatarStamp, -1);
  EXPECT_TRUE(cache_.GetContactOrAdd("bob@localhost").avatarDownloadPending);

  // The download arrives: file, stamp row and one notice.
  Listener listener;
  cache_.AddListener(&listener);
  const uint8_t picture[] = {0x89, 'P', 'N', 'G'};
  cache_.OnAvatarDownloaded("bob@localhost", picture, sizeof picture);
  ASSERT_EQ(listener.changed.size(), 1u);
  EXPECT_EQ(listener.changed[0].avatarPath, AvatarFile("bob@localhost"));
  EXPECT_EQ(listener.changed[0].avatarStamp, 500);
  EXPECT_EQ(cache_.GetAvatarStamp("bob@localhost"), 500);
  EXPECT_EQ(cache_.GetAvatarPath("bob@localhost"), AvatarFile("bob@localhost"));
  cache_.RemoveListener(&listener);

  // A refused request only clears its mark: a later pass asks again.
  host_.acceptRequests = false;
  cache_.GetContactOrAdd("dave@localhost");
  cache_.StartRefresh();
  ASSERT_TRUE(host_.monitor.WaitFor([&] {
    return std::count(host_.vCardRequests.begin(), host_.vCardRequests.end(), "dave@localhost") >= 2;
  }));
  cache_.StopRefresh();
}

// An avatar service that fails is asked again after a wait, not on every
// pass of the worker (a pass comes every millisecond here).
TEST_F(ContactMgrTest, AFailedStampQueryIsAskedAgainAfterAWait) {
  host_.stampResult = 4;
  host_.serverStamps["bob@localhost"] = 700;  // read only once the service answers
  cache_.GetContactOrAdd("bob@localhost");
  cache_.StartRefresh();
  ASSERT_TRUE(host_.monitor.WaitFor([&] { return host_.stampQueries.size() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(host_.monitor.Read([&] { return host_.stampQueries.size(); }), 1u);
  host_.stampResult = 0;
  ASSERT_TRUE(host_.monitor.WaitFor([&] { return host_.downloads.size() == 1; }));
  cache_.StopRefresh();
  EXPECT_EQ(cache_.GetContactOrAdd("bob@localhost").serverAvatarStamp, 700);
  EXPECT_EQ(host_.stampQueries.size(), 2u);
}

// A vCard asked for whose answer never comes (the server answered with an
// error, or the card arrived while nobody could take it) is asked for again
// a few times, so that the contact's nickname still comes; an answered one
// is not asked for again.
TEST(ContactMgrVCardAsks, AnUnansweredVCardIsAskedAgainAFewTimes) {
  testsupport::TempDir data("qv-contacts");
  setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  FakeHost host;
  CContactMgr cache(host, std::chrono::milliseconds(1), std::chrono::milliseconds(200));
  cache.GetContactOrAdd("bob@localhost");
  cache.GetContactOrAdd("carol@localhost");
  cache.StartRefresh();
  const auto asks = [&](const std::string& account) {
    return std::count(host.vCardRequests.begin(), host.vCardRequests.end(), account);
  };
  // carol's card comes after the first ask.
  ASSERT_TRUE(host.monitor.WaitFor([&] { return asks("carol@localhost") >= 1; }));
  cache.SetContact("carol@localhost", VCard(u"Carol"));
  ASSERT_TRUE(
      host.monitor.WaitFor([&] { return asks("bob@localhost") == CContactMgr::kVCardAsks; }));
  // bob's last ask has had its wait too by the time a new contact is done.
  cache.GetContactOrAdd("dave@localhost");
  ASSERT_TRUE(
      host.monitor.WaitFor([&] { return asks("dave@localhost") == CContactMgr::kVCardAsks; }));
  cache.StopRefresh();
  EXPECT_EQ(asks("bob@localhost"), CContactMgr::kVCardAsks);
  EXPECT_LE(asks("carol@localhost"), 2);  // one more only if the card came after the wait
  EXPECT_EQ(cache.GetContactOrAdd("carol@localhost").nickname, "Carol");
}

TEST_F(ContactMgrTest, NoWorkWithoutASession) {
  host_.alive = false;
  cache_.GetContactOrAdd("bob@localhost");
  cache_.StartRefresh();
  cache_.StopRefresh();
  EXPECT_TRUE(host_.vCardRequests.empty());
  EXPECT_TRUE(cache_.LoadContactHistory("bob@localhost", 0, 100, 0).empty());
  EXPECT_FALSE(cache_.SaveContactMessage("bob@localhost", "bob", "hi", 1));
}

TEST_F(ContactMgrTest, AvatarFilesAndStampsFollowTheirRules) {
  const uint8_t bytes[] = {1, 2, 3};
  // Accounts differing in case get different files.
  EXPECT_NE(cache_.WriteAvatarFile("Bob@localhost", bytes, 3), cache_.WriteAvatarFile("bob@localhost", bytes, 3));

  // A result for an account that is not cached: the file, but no stamp and no notice.
  Listener listener;
  cache_.AddListener(&listener);
  cache_.OnAvatarDownloaded("zed@localhost", bytes, 3);
  EXPECT_TRUE(fs::exists(AvatarFile("zed@localhost")));
  EXPECT_EQ(cache_.GetAvatarStamp("zed@localhost"), 0);

  // A saved picture with stamp 0 changes neither record nor avatar.db.
  cache_.GetContactOrAdd("fay@localhost");
  cache_.SaveAvatar("fay@localhost", bytes, 3, 0);
  EXPECT_TRUE(fs::exists(AvatarFile("fay@localhost")));
  EXPECT_EQ(cache_.GetContactOrAdd("fay@localhost").avatarStamp, 0);
  cache_.SaveAvatar("fay@localhost", bytes, 3, 77);
  EXPECT_EQ(cache_.GetAvatarStamp("fay@localhost"), 77);
  ASSERT_EQ(listener.changed.size(), 1u);
  EXPECT_EQ(listener.changed[0].serverAvatarStamp, 77);

  // A failed download only clears the mark.
  cache_.OnAvatarDownloaded("fay@localhost", nullptr, 0);
  EXPECT_EQ(listener.changed.size(), 1u);
  cache_.RemoveListener(&listener);

  // A new record takes its stamp from avatar.db when its file exists.
  CContactMgr next(host_);
  EXPECT_EQ(next.GetContactOrAdd("fay@localhost").avatarStamp, 77);
  fs::remove(AvatarFile("fay@localhost"));
  CContactMgr afterDelete(host_);
  const ContactInfo fay = afterDelete.GetContactOrAdd("fay@localhost");
  EXPECT_EQ(fay.avatarStamp, 0);
  EXPECT_EQ(fay.avatarPath, "/skin/maleorfemale.png");
}

TEST_F(ContactMgrTest, ABatchFindsAvatarFilesAsALookAtTheDiskWould) {
  const uint8_t bytes[] = {1, 2, 3};
  cache_.SaveAvatar("ann@localhost", bytes, 3, 5);
  fs::create_directories(AvatarFile("dir@localhost"));  // not a file: no avatar
  {
    const CContactMgr::AvatarStampBatch batch(cache_);
    EXPECT_EQ(cache_.GetAvatarPath("ann@localhost"), AvatarFile("ann@localhost"));
    EXPECT_EQ(cache_.GetAvatarPath("dir@localhost"), "");
    EXPECT_EQ(cache_.GetAvatarPath("bob@localhost"), "");
    // Written while the batch is held: found from then on.
    cache_.WriteAvatarFile("bob@localhost", bytes, 3);
    EXPECT_EQ(cache_.GetAvatarPath("bob@localhost"), AvatarFile("bob@localhost"));
    const ContactInfo ann = cache_.GetContactOrAdd("ann@localhost");
    EXPECT_EQ(ann.avatarPath, AvatarFile("ann@localhost"));
    EXPECT_EQ(ann.avatarStamp, 5);
  }
  // Without a batch the disk is asked again.
  fs::remove(AvatarFile("bob@localhost"));
  EXPECT_EQ(cache_.GetAvatarPath("bob@localhost"), "");
}

TEST_F(ContactMgrTest, GroupAndRosterGroupTables) {
  host_.serverGroups[7] = u"";
  EXPECT_EQ(cache_.GetGroup("99").name, "99");  // unknown to the service: the id stands in
  std::map<std::string, GroupInfo> groups;
  cache_.GetGroups(groups);
  EXPECT_EQ(groups["99"].name, "");
  EXPECT_FALSE(groups["99"].fromServer);
  const GroupInfo seven = cache_.GetGroup("7");
  EXPECT_EQ(seven.name, "群组(7)");
  EXPECT_TRUE(seven.fromServer);

  cache_.SetGroupOwner("8", "bob");
  cache_.SetGroupMemberNick("8", "bob", "b");
  groups.clear();
  cache_.GetGroups(groups);
  EXPECT_EQ(groups.count("8"), 0u);
  cache_.SetGroup("8", im::Group(im::GID(8), u"小组", u"", u"", u""));
  cache_.SetGroupOwner("8", "bob");
  cache_.SetGroupMemberNick("8", "bob", "b");
  const GroupInfo eight = cache_.GetGroup("8");
  EXPECT_EQ(eight.name, "小组");
  EXPECT_EQ(eight.owner, "bob");
  EXPECT_EQ(eight.memberNicks.at("bob"), "b");

  cache_.SetRosterGroupName("2", "同事");
  cache_.SetRosterGroupName("10", "同事");
  cache_.SetRosterGroupName("1", "朋友");
  std::map<std::string, std::string> roster;
  cache_.GetRosterGroups(roster);
  EXPECT_EQ(roster.begin()->first, "1");
  EXPECT_EQ(std::next(roster.begin())->first, "10");
  cache_.RemoveRosterGroup("同事");  // the smaller key text goes
  EXPECT_EQ(cache_.GetRosterGroupName("10"), "");
  EXPECT_EQ(cache_.GetRosterGroupName("2"), "同事");
  cache_.RemoveRosterGroup("nobody");
}

TEST_F(ContactMgrTest, HistoryGoesThroughTheAccountsDatabases) {
  EXPECT_FALSE(cache_.SaveContactMessage("bob@localhost", "bob", "", 1));
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(cache_.SaveContactMessage("bob@localhost", "bob", "第" + std::to_string(i) + "条", 100 + i));
  }
  const auto all = cache_.LoadContactHistory("bob@localhost", 0, 1000, 0);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all.front().content, "第3条");
  EXPECT_EQ(cache_.LoadContactHistory("bob@localhost", 0, 1000, 2).size(), 2u);
  EXPECT_TRUE(fs::exists(CCommon::GetUserDataDir(host_.self) + "/message.db"));

  ASSERT_TRUE(cache_.SaveGroupMessage("0042", "bob", "hello group", 5));
  const auto group = cache_.LoadGroupHistory("42", 0, 10, 0);
  ASSERT_EQ(group.size(), 1u);
  EXPECT_EQ(group.front().id, "42");

  ASSERT_TRUE(cache_.SaveMeetingMessage(9, "bob", "hello meeting", 5));
  EXPECT_EQ(cache_.LoadMeetingMessages("9", 0, 10, 0).front().content, "hello meeting");
  EXPECT_FALSE(cache_.SaveMeetingMessage(0, "bob", "x", 5));
  cache_.SaveMeetingInfo("9", "GUID-9");
  EXPECT_EQ(cache_.GetMeetingSessionGuid("9"), "GUID-9");
  EXPECT_EQ(cache_.GetMeetingSessionGuid("10"), "");
}

}  // namespace
