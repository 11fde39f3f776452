// The group manager's stanzas on the wire, the error walk, and what it makes
// of the group service's presences and messages.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "GroupProtocol.h"
#include "GroupTestSupport.h"

namespace {

using grouptest::LoggedIn;

// One row of the table: a name printed on failure, an operation to run on a logged-in manager, and
// the complete text it must send, with the id already replaced by RecordingClient.
struct Golden {
  const char* what;
  std::function<int(im::GroupManagerImpl&)> call;
  const char* stanza;
};

// Each operation sends exactly this (forms and attributes in this order).
TEST(GroupStanzas, OperationsSendTheseStanzas) {
  // Stanzas are compared as text, so a change in the order of attributes or fields fails a row
  // even where the XML means the same. Empty values matter too: the update row sends <value/> for
  // the fields it leaves empty.
  const Golden table[] = {
      {"create",
       [](im::GroupManagerImpl& m) {
         // Needed as an argument only. With a last argument of 0 the call returns without an
         // answer, so no second thread has to play the service.
         std::map<std::string, std::string> out;
         return m.CreateGroup(im::Group(0, u"Tea", u"S", u"A", u"R"), out, 0);
       },
       "<iq type='set' id='ID' to='group.localhost'><query "
       "xmlns='http://jabber.org/protocol/group#owner'><x xmlns='group:x:data' "
       "type='submit'><field var='FORM_TYPE' type='hidden'><value "
       "type='hidden'>http://jabber.org/protocol/group#groupconfig</value></field><field "
       "var='group#groupconfig_name'><value>Tea</value></field><field "
       "var='group#groupconfig_summary'><value>S</value></field><field "
       "var='group#groupconfig_announcement'><value>A</value></field><field "
       "var='group#groupconfig_remark'><value>R</value></field></x></query></iq>"},
      {"update",
       [](im::GroupManagerImpl& m) { return m.UpdateGroup(im::Group(42, u"T", u"", u"", u""), 0); },
       "<iq type='set' id='ID' to='42@group.localhost'><query "
       "xmlns='http://jabber.org/protocol/group#admin'><x xmlns='group:x:data' "
       "type='submit'><field var='FORM_TYPE' "
       "type='hidden'><value>http://jabber.org/protocol/group#groupconfig</value></field><field "
       "var='group#groupconfig_name'><value>T</value></field><field "
       "var='group#groupconfig_summary'><value/></field><field "
       "var='group#groupconfig_announcement'><value/></field><field "
       "var='group#groupconfig_remark'><value/></field></x></query></iq>"},
      {"group list", [](im::GroupManagerImpl& m) { return m.RefreshGroupList(); },
       "<iq type='get' id='ID' to='group.localhost'><query "
       "xmlns='http://jabber.org/protocol/disco#items' node='member'/></iq>"},
      {"group information", [](im::GroupManagerImpl& m) { return m.RefreshGroup(42); },
       "<iq type='get' id='ID' to='42@group.localhost'><query "
       "xmlns='http://jabber.org/protocol/disco#info'/></iq>"},
      {"member information",
       [](im::GroupManagerImpl& m) { return m.RefreshMemberInfo(42, "10002"); },
       "<iq type='get' id='ID' to='42@group.localhost/10002'><query "
       "xmlns='http://jabber.org/protocol/disco#info'/></iq>"},
      {"leave", [](im::GroupManagerImpl& m) { return m.LeaveGroup(42, u"bye", 0); },
       "<iq type='set' id='ID' to='42@group.localhost'><query "
       "xmlns='http://jabber.org/protocol/group#user'><item affiliation='none' "
       "jid='10001@localhost'><reason>bye</reason></item></query></iq>"},
      {"invite",
       [](im::GroupManagerImpl& m) {
         // The inviter is left unset and the expected stanza names none; it carries just the
         // invitee and the reason.
         im::GroupInviteData invitation;
         invitation.gid = 42;
         invitation.invitee = im::UID("10002@localhost");
         invitation.reason = u"join us";
         return m.Invite(invitation);
       },
       "<message to='42@group.localhost' type='normal'><x "
       "xmlns='http://jabber.org/protocol/group#admin'><invite "
       "to='10002@localhost'><reason>join us</reason></invite></x></message>"},
      {"accept with no nickname: the own user name",
       [](im::GroupManagerImpl& m) {
         im::GroupInviteResult answer;
         answer.gid = 42;
         // For an invitation the first user is the one who invited, and ends up in the "to" of the
         // accept element.
         answer.firstUser = im::UID("10002@localhost");
         answer.accepted = true;
         return m.ReplyInvitation(answer);
       },
       "<message to='42@group.localhost' type='normal'><x "
       "xmlns='http://jabber.org/protocol/group#user'><accept to='10002@localhost' "
       "nickname='10001'/></x></message>"},
      {"apply",
       [](im::GroupManagerImpl& m) {
         im::GroupApplyData application;
         application.gid = 42;
         // No nickname is given here either, so the own user name 10001 fills the nickname field,
         // while the answer goes into the field group#register_faqentry.
         application.applicant = im::UID("10001@localhost");
         application.answer = u"tea";
         return m.ApplyToJoin(application);
       },
       "<iq type='set' id='ID' to='42@group.localhost'><query xmlns='group:iq:register'><x "
       "xmlns='group:x:data' type='submit'><field var='FORM_TYPE' "
       "type='hidden'><value>http://jabber.org/protocol/group#register</value></field><field "
       "var='group#register_nickname'><value>10001</value></field><field "
       "var='group#register_faqentry'><value>tea</value></field></x></query></iq>"},
      {"approve with no nickname: the applicant's user name",
       [](im::GroupManagerImpl& m) {
         im::GroupApplyResult answer;
         answer.gid = 42;
         // In an answer to an application the second user is the applicant: the expected item
         // carries this address, and its user name 10003 stands in for the nickname.
         answer.secondUser = im::UID("10003@localhost");
         answer.accepted = true;
         return m.ReplyApplication(answer);
       },
       "<message to='42@group.localhost' type='normal'><x xmlns='group:x:data' "
       "type='form'><field var='FORM_TYPE' "
       "type='submit'><value>http://jabber.org/protocol/group#register</value></field><field "
       "var='group#register_allow'><value>1</value></field><item jid='10003@localhost' "
       "nickname='10003'/></x></message>"},
      {"refuse: a reason field and no nickname",
       [](im::GroupManagerImpl& m) {
         im::GroupApplyResult answer;
         answer.gid = 42;
         // The accepted flag is not set, and the expected allow value is 0, so an answer left at
         // its defaults is a refusal.
         answer.secondUser = im::UID("10003@localhost");
         answer.reason = u"full";
         return m.ReplyApplication(answer);
       },
       "<message to='42@group.localhost' type='normal'><x xmlns='group:x:data' "
       "type='form'><field var='FORM_TYPE' "
       "type='submit'><value>http://jabber.org/protocol/group#register</value></field><field "
       "var='group#register_allow'><value>0</value></field><field "
       "var='group#register_reason'><value>full</value></field><item "
       "jid='10003@localhost'/></x></message>"},
      {"group message without plain text",
       [](im::GroupManagerImpl& m) { return m.SendGroupMessage(42, u"hi", u"", 7); },
       "<message to='42@group.localhost' type='groupchat'><body "
       "timestamp='7'>hi</body></message>"},
      {"temporary message with plain text",
       [](im::GroupManagerImpl& m) { return m.SendTempMessage(42, "10002", u"hi", u"hi!", 7); },
       "<message to='42@group.localhost/10002' type='chat'><body timestamp='7'>hi</body><body-text "
       "timestamp='7'>hi!</body-text></message>"},
      {"own presence",
       [](im::GroupManagerImpl& m) { return m.SendGroupPresence(42, 3, u"out", "pc"); },
       "<presence to='42@group.localhost/10001'><show>away</show><status>out</status><res>pc</"
       "res></presence>"},
      {"offline messages", [](im::GroupManagerImpl& m) { return m.FetchOfflineMessages(42); },
       "<iq type='get' id='ID' to='42@group.localhost'><offline "
       "xmlns='http://jabber.org/protocol/offline'><fetch/></offline></iq>"},
      {"pending applications",
       [](im::GroupManagerImpl& m) { return m.RequestPendingApplications(42); },
       "<iq type='get' id='ID' to='42@group.localhost'><query "
       "xmlns='http://jabber.org/protocol/group#admin'><request type='apply'/></query></iq>"},
      {"search by name",
       [](im::GroupManagerImpl& m) {
         im::GroupSearchResult result;
         // The values are kind, text, page index and page size. The stanza writes the size before
         // the index, so 2 and 10 appear there in the opposite order.
         im::GroupSearchCriteria criteria{1, u"tea", 2, 10};
         return m.SearchGroup(result, criteria, 0);
       },
       "<iq type='get' id='ID' to='group.localhost'><query "
       "xmlns='http://jabber.org/protocol/disco#items'><item key='name' value='tea'/><item "
       "key='pagesize' value='10'/><item key='pageindex' value='2'/></query></iq>"},
  };
  for (const Golden& golden : table) {
    // A new login for each row, so no row sees the cache or the stanzas of the one before.
    LoggedIn fixture;
    EXPECT_EQ(golden.call(fixture.manager), 0) << golden.what;
    const std::vector<std::string> sent = fixture.client.Take();
    // Stops here when nothing was sent, since front() on an empty list is undefined.
    ASSERT_FALSE(sent.empty()) << golden.what;
    // Only the first stanza is compared; one sent after it would go unnoticed.
    EXPECT_EQ(sent.front(), golden.stanza) << golden.what;
  }
}

// The role checks pick the namespace, or refuse before anything is sent.
TEST(GroupStanzas, MemberChangesFollowTheOwnRole) {
  struct Case {
    const char* what;
    // The first two are put into the cache as the roles of user 10001 and user 10002; the third is
    // the role the change asks for.
    im::GroupRole own, theirs, wanted;
    int result;
    const char* ns;  // null: nothing sent
  };
  // An owner's change goes out under group#owner and an admin's under group#admin. An own role
  // that does not outrank the other's gives 0x1000A: admin on admin and member on member are both
  // refused.
  const Case cases[] = {
      {"owner promotes a member", im::GroupRoleOwner, im::GroupRoleMember, im::GroupRoleAdmin, 0,
       "group#owner"},
      {"owner demotes an admin", im::GroupRoleOwner, im::GroupRoleAdmin, im::GroupRoleMember, 0,
       "group#owner"},
      {"admin renames a member", im::GroupRoleAdmin, im::GroupRoleMember, im::GroupRoleMember, 0,
       "group#admin"},
      {"admin on an admin", im::GroupRoleAdmin, im::GroupRoleAdmin, im::GroupRoleMember, 0x1000A,
       nullptr},
      {"member on a member", im::GroupRoleMember, im::GroupRoleMember, im::GroupRoleAdmin, 0x1000A,
       nullptr},
  };
  for (const Case& c : cases) {
    LoggedIn fixture;
    // The manager's own user is cached like any other member, because the role check reads both
    // roles from the tree.
    fixture.Cache("10001", c.own);
    fixture.Cache("10002", c.theirs);
    im::GroupMember change(42, im::UID("10002@localhost"), u"Bo", c.wanted);
    EXPECT_EQ(fixture.manager.ModifyMember(change, 0), c.result) << c.what;
    const auto sent = fixture.client.Take();
    // For a refusal, silence on the wire is part of the expected result, and there is no stanza
    // left to examine.
    if (c.ns == nullptr) {
      EXPECT_TRUE(sent.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(sent.size(), 1u) << c.what;
    // The closing quote belongs to the search text, so the namespace has to match to its end and
    // not just as a prefix.
    EXPECT_NE(sent[0].find(std::string("xmlns='http://jabber.org/protocol/") + c.ns + "'"),
              std::string::npos)
        << c.what << ": " << sent[0];
    // Nickname, affiliation and address are searched as one run, which fixes their order as well.
    // Renaming a member still sends the affiliation, here "member".
    EXPECT_NE(sent[0].find("nickname='Bo' affiliation='" +
                           std::string(c.wanted == im::GroupRoleAdmin ? "admin" : "member") +
                           "' jid='10002@localhost'"),
              std::string::npos)
        << c.what << ": " << sent[0];
  }
  // Oneself: the user namespace, no affiliation even when a role is given.
  LoggedIn fixture;
  // Nothing is cached in this fixture, so changing oneself must work without a known role of one's
  // own.
  EXPECT_EQ(fixture.manager.ModifyMember(
                im::GroupMember(42, im::UID("10001@localhost"), u"Me", im::GroupRoleOwner), 0),
            0);
  // at() throws when the list is empty, so a missing stanza fails the test instead of reading past
  // the end.
  EXPECT_EQ(fixture.client.Take().at(0),
            "<iq type='set' id='ID' to='42@group.localhost'><query "
            "xmlns='http://jabber.org/protocol/group#user'><item nickname='Me'/></query></iq>");
  // Local refusals of the other member operations.
  fixture.Cache("10001", im::GroupRoleAdmin);
  // Both users are admins now, which makes the rank check the deciding one for the kick below.
  fixture.Cache("10002", im::GroupRoleAdmin);
  EXPECT_EQ(fixture.manager.Kick(42, im::UID("10002@localhost"), 0), 0x1000A);
  // User 10009 is not in the cache, so the result is 4, before ranks can be compared.
  EXPECT_EQ(fixture.manager.Kick(42, im::UID("10009@localhost"), 0), 4);
  // Asking for the owner role has its own code, 0x10001, although the two admins would also fail
  // the rank check with 0x1000A.
  EXPECT_EQ(fixture.manager.SetAffiliation(42, im::UID("10002@localhost"), im::GroupRoleOwner, 0),
            0x10001);
  // Changing one's own affiliation is told apart by a third code, 0x10002.
  EXPECT_EQ(fixture.manager.SetAffiliation(42, im::UID("10001@localhost"), im::GroupRoleMember, 0),
            0x10002);
  // An admin may not destroy the group, so this gives the rank code again.
  EXPECT_EQ(fixture.manager.DestroyGroup(42, u"", 0), 0x1000A);
  EXPECT_TRUE(fixture.client.Take().empty());
}

// This manager is initialised but never logged in, so it shows which check answers first when
// several would refuse. The codes belong to the methods and are not one common scale: 4, for
// instance, means an unknown handler here.
TEST(GroupStanzas, RefusalsBeforeLoginAndBadArguments) {
  grouptest::RecordingClient client;
  im::GroupManagerImpl manager(&client, grouptest::kHost);
  ASSERT_EQ(manager.Initialize(), 0);
  // A second Initialize is refused and leaves the manager usable for the calls below.
  EXPECT_EQ(manager.Initialize(), 0x10002);
  std::map<std::string, std::string> out;
  EXPECT_EQ(manager.CreateGroup(im::Group(), out, 0), 6);
  EXPECT_EQ(manager.UpdateGroup(im::Group(), 0), 6);
  // There is no login here either, yet the empty answer gives 7 and not the 6 of the calls above.
  EXPECT_EQ(manager.ReplyInvitation(im::GroupInviteResult()), 7);
  // The empty text is noticed before the missing login: this gives 1, while the same call with a
  // text gives 6 on the next line.
  EXPECT_EQ(manager.SendGroupMessage(42, u"", u"", 0), 1);
  EXPECT_EQ(manager.SendGroupMessage(42, u"hi", u"", 0), 6);
  EXPECT_EQ(manager.SendGroupPresence(42, 0, u"", "pc"), -1);
  grouptest::Recorder recorder;
  EXPECT_EQ(manager.AddHandler(&recorder), 0);
  EXPECT_EQ(manager.AddHandler(&recorder), 3);
  EXPECT_EQ(manager.RemoveHandler(nullptr), 1);
  // A null list handler gives -1, where a null handler gives 1; callers cannot test for one common
  // value.
  EXPECT_EQ(manager.RemoveGroupListHandler(nullptr), -1);
  // The recorder was registered as a handler only. The two kinds are kept in separate lists, so
  // here it is unknown.
  EXPECT_EQ(manager.RemoveGroupListHandler(&recorder), 4);
  EXPECT_EQ(manager.RemoveHandler(&recorder), 0);
  EXPECT_EQ(manager.RemoveHandler(&recorder), 4);
  EXPECT_TRUE(client.Take().empty());
  manager.Stop();
}

// The first known condition of the error element decides.
TEST(GroupAnswers, ErrorWalk) {
  // Conditions are tried in document order: forbidden before conflict gives 0x10004, and elements
  // that are no known condition, such as whatever or text, are passed over. Without any condition,
  // or without an error element, the general code 0x10000 remains.
  const std::pair<const char*, int> table[] = {
      {"<iq type='error'><error><forbidden/><conflict/></error></iq>", 0x10004},
      {"<iq type='error'><error><whatever/><bad-request/></error></iq>", 0x10001},
      {"<iq type='error'><error><text>x</text><unexpected-request/></error></iq>", 0x10016},
      {"<iq type='error'><error/></iq>", 0x10000},
      {"<iq type='error'/>", 0x10000},
  };
  for (const auto& [xml, code] : table) {
    // ErrorCode is called on the class, so the table needs neither a manager nor a login.
    EXPECT_EQ(im::GroupManagerImpl::ErrorCode(grouptest::Parse(xml).get()), code) << xml;
  }
}

// A waiting create refused with the group limit hands the limit back; a
// limit that is not a positive number leaves the map alone.
TEST(GroupAnswers, CreateRefusedWithTheGroupLimit) {
  for (const auto& [max, expected] :
       std::vector<std::pair<std::string, std::string>>{{"5", "5"}, {"0", ""}, {"many", ""}}) {
    LoggedIn fixture;
    std::map<std::string, std::string> out;
    // Not a result any of these calls should give, so a call that never stored its result shows up
    // in the check.
    int result = -2;
    // CreateGroup blocks until its answer arrives, so it runs on a second thread while this one
    // plays the service. The thread writes to the locals by reference, so it must be joined before
    // they are read or go out of scope.
    std::thread caller([&] {
      result = fixture.manager.CreateGroup(im::Group(0, u"T", u"", u"", u""), out, 30000);
    });
    // LoggedIn has already dropped the login's stanzas, so the first one counted here is the
    // create request. Waiting for it also makes sure the request exists before it is answered.
    const std::string id = fixture.client.WaitSent(1);
    // The answer repeats the request's real id, by which the manager can pair it with the waiting
    // call. The limit sits in a max element inside the error's text.
    fixture.Answer("<iq type='error' id='" + id +
                       "' from='group.localhost'><error><forbidden/><text><max>" + max +
                       "</max></text></error></iq>",
                   im::kCtxCreate);
    caller.join();
    EXPECT_EQ(result, 0x10004);
    // For "0" and "many" the key must be absent. Counting first keeps operator[] from adding the
    // key that is being checked for.
    EXPECT_EQ(out.count("max") ? out["max"] : "", expected) << max;
  }
}

// A waiting create that succeeds hands the new group's id back, so that its
// caller can go on to name itself in the group.
TEST(GroupAnswers, CreatedGroupsIdIsHandedBack) {
  LoggedIn fixture;
  std::map<std::string, std::string> out;
  int result = -2;
  // Same arrangement as in the refusal test: the caller waits on its own thread and this one
  // answers.
  std::thread caller([&] {
    result = fixture.manager.CreateGroup(im::Group(0, u"T", u"", u"", u""), out, 30000);
  });
  const std::string id = fixture.client.WaitSent(1);
  // The new id comes as the groupid attribute of an item in the owner query, not as an address.
  fixture.Answer("<iq type='result' id='" + id +
                     "' from='group.localhost'><query "
                     "xmlns='http://jabber.org/protocol/group#owner'><item "
                     "groupid='10007'/></query></iq>",
                 im::kCtxCreate);
  caller.join();
  EXPECT_EQ(result, 0);
  // The whole map is compared, so a success may hand back the group id and nothing else.
  EXPECT_EQ(out, (std::map<std::string, std::string>{{"groupid", "10007"}}));
}

// A request whose answer never came is no longer registered with the
// client once its wait has given up: a long session does not collect them.
TEST(GroupAnswers, TimedOutRequestsAreUnregistered) {
  LoggedIn fixture;
  // Taken after the login, whose own requests may still be registered; the test is about growth,
  // not about reaching zero.
  const size_t before = fixture.client.TrackedRequestCount();
  for (int i = 0; i < 3; ++i) {
    // Three different groups, 42 to 44, so that each round is a request of its own.
    im::Group group(im::GID(int64_t{42 + i}), u"", u"", u"", u"");
    // Nobody answers, so the wait of 1 runs out on this thread and the call returns by itself.
    EXPECT_EQ(fixture.manager.GetGroupInfo(group, 1), im::groupproto::kTimeout);
  }
  EXPECT_EQ(fixture.client.TrackedRequestCount(), before);
}

// A search by name hands the service's counts and groups to the waiting
// caller; an answer without its result element fails the search.
TEST(GroupAnswers, SearchAnswersFillTheResult) {
  struct Case {
    const char* what;
    const char* query;
    // The expected outcome: result code, total record count, page number and the group ids in the
    // order of the answer.
    int result;
    int32_t record, page;
    std::vector<std::string> groups;
  } cases[] = {
      {"counts and groups",
       "<result record='12' page='2'/><item jid='100001@group.localhost'/>"
       "<item jid='group.localhost'/><item jid='100002@group.localhost'/>",
       im::groupproto::kOk, 12, 2, {"100001", "100002"}},
      {"counts that are not numbers", "<result record='many'/><item jid='100003@group.localhost'/>",
       im::groupproto::kOk, 0, 0, {"100003"}},
      {"no result element", "<item jid='100004@group.localhost'/>", im::groupproto::kFailed, -7, -7, {}},
      {"no items", "<result record='0' page='0'/>", im::groupproto::kFailed, -7, -7, {}},
  };
  // In the first row the middle item's address has no user part and so names no group, which
  // leaves two groups from three items. Counts that are missing or not numbers become 0 without
  // failing the search. The last two rows lack either the result element or the items, and both
  // fail.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoggedIn fixture;
    im::GroupSearchResult found;
    // A start value no answer contains. It separates "set to 0", as in the second row, from "not
    // touched", as in the failing rows.
    found.record = found.page = -7;
    im::GroupSearchCriteria criteria;
    // Kind 1 is the search by name, as in the stanza table above.
    criteria.kind = 1;
    criteria.text = u"周末";
    criteria.pageSize = 9;
    int result = -2;
    // The search fills the caller's object from the other thread, so its fields are read only
    // after the join.
    std::thread caller([&] { result = fixture.manager.SearchGroup(found, criteria, 30000); });
    const std::string id = fixture.client.WaitSent(1);
    // The row supplies just the inside of the query; id, sender and namespace are the same for all
    // rows.
    fixture.Answer("<iq type='result' id='" + id +
                       "' from='group.localhost'><query xmlns='http://jabber.org/protocol/disco#items'>" +
                       c.query + "</query></iq>",
                   im::kCtxSearch);
    caller.join();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(found.record, c.record);
    EXPECT_EQ(found.page, c.page);
    std::vector<std::string> groups;
    // Turned into text so that a mismatch prints readable ids.
    for (const im::GID& gid : found.groups) groups.push_back(gid.ToString());
    EXPECT_EQ(groups, c.groups);
  }
}

// Membership presences change the cache and raise the matching event.
TEST(GroupIncoming, MembershipPresenceActions) {
  struct Case {
    const char* presence;
    std::vector<std::string> lines;
  };
  // The resource, 10005, is the member who acted; the item inside names the member acted upon.
  const std::string from = "<presence from='42@group.localhost/10005'>";
  const std::string x = "<x xmlns='http://jabber.org/protocol/group#user'>";
  // Both actions store the new role first and then raise their own event, so the member line
  // stands before it. Only the approval names who acted, 10005.
  const Case cases[] = {
      {"accept", {"member 42 10002 role 2 show 0 '' ", "joined 42 10002 2"}},
      {"approval", {"member 42 10002 role 2 show 0 '' ", "approved 42 10005 10002"}},
  };
  for (const Case& c : cases) {
    LoggedIn fixture;
    // Puts the group and the member in place beforehand, so the presence does not add an "added
    // 42" line. The unknown role lets the change to role 2 show.
    fixture.Cache("10002", im::GroupRoleUnknown);
    fixture.Presence(from + x + "<item jid='10002@localhost' affiliation='member' action='" +
                     c.presence + "'/></x></presence>");
    EXPECT_EQ(fixture.recorder.lines, c.lines) << c.presence;
  }
  // From here one fixture takes a series of presences, and the lines at the end are checked in
  // that order.
  LoggedIn fixture;
  fixture.Cache("10001", im::GroupRoleMember);
  fixture.Cache("10002", im::GroupRoleMember);
  // No action: a role change of the sender.
  fixture.Presence("<presence from='42@group.localhost/10002'>" + x +
                   "<item jid='10002@localhost' affiliation='admin'/></x></presence>");
  // The member leaves the cache before the kick is reported, so a handler that looks the member up
  // during OnMemberKicked no longer finds it.
  fixture.Presence(from + x + "<item jid='10002@localhost' affiliation='none' action='kick'/>" +
                   "</x></presence>");
  // An action that does not fit its role changes nothing.
  fixture.Presence(from + x + "<item jid='10003@localhost' affiliation='none' action='accept'/>" +
                   "</x></presence>");
  // When the user who leaves is the logged-in one, the whole group goes from the cache: "removed
  // 42" takes the place of a member-removed line.
  fixture.Presence(from + x + "<item jid='10001@localhost' affiliation='none' action='leave'/>" +
                   "</x></presence>");
  // The role change without an action yields a member line and no event, and the accept with
  // affiliation none yields no line.
  EXPECT_EQ(
      fixture.recorder.lines,
      (std::vector<std::string>{"member 42 10002 role 1 show 0 '' ", "member-removed 42 10002",
                                "kicked 42 10005 10002", "removed 42", "left 42 10001"}));
}

TEST(GroupIncoming, DestroyNotice) {
  // The resource names who destroyed the group. The x element has no namespace here, and the
  // notice must still be understood.
  const std::string notice =
      "<presence type='unavailable' from='42@group.localhost/10005'><x><destroy/></x></presence>";
  LoggedIn fixture;
  fixture.Presence(notice);  // not cached: nothing
  // The group is new to the cache, so it is added and reported even though false is passed; that
  // line is cleared next.
  fixture.manager.Tree().UpdateGroup(im::Group(42, u"Tea", u"", u"", u""), false);
  fixture.recorder.lines.clear();
  // Without a resource the notice does not say who acted, and it is ignored: the group is still
  // there for the next one to remove.
  fixture.Presence(
      "<presence type='unavailable' from='42@group.localhost'><x><destroy/></x></presence>");
  fixture.Presence(notice);
  // The group is gone from the cache when "destroyed" is raised, yet the event still carries its
  // name. The record has to be copied before it is removed.
  EXPECT_EQ(fixture.recorder.lines,
            (std::vector<std::string>{"removed 42", "destroyed 42 Tea by 10005"}));
}

// Member presences end in the cache with these show values.
TEST(GroupIncoming, MemberPresenceShowTable) {
  // This fixture caches nothing first, so the first member presence also brings in the group, and
  // "added 42" leads the list.
  LoggedIn fixture;
  fixture.Presence(
      "<presence from='42@group.localhost/10002'><show>away</show><status>out</status>"
      "<res>pc</res></presence>");
  // No show element: the member counts as show 1, with the status text taken over.
  fixture.Presence("<presence from='42@group.localhost/10003'><status>here</status></presence>");
  // The type alone decides here: unavailable gives show 6, and the status text is kept.
  fixture.Presence(
      "<presence type='unavailable' from='42@group.localhost/10004'><status>gone</status>"
      "</presence>");
  // Stanzas from anywhere but the group service are not the service's.
  fixture.Presence("<presence from='42@evil.localhost/10006'><show>dnd</show></presence>");
  // The first @ ends the user name, so what follows is not the group service's domain, although
  // the text ends with it.
  fixture.Presence(
      "<presence from='42@evil.localhost@group.localhost/10006'><show>dnd</show></presence>");
  // An address written differently is still the service's once prepared.
  fixture.Presence("<presence from='42@Group.LocalHost/10007'><show>xa</show></presence>");
  // The show values are 3 for away, 5 for xa, 1 for none given and 6 for unavailable. The role
  // stays -1 throughout, as a plain presence says nothing about it. User 10006 does not appear.
  EXPECT_EQ(fixture.recorder.lines,
            (std::vector<std::string>{"added 42", "member 42 10002 role -1 show 3 'out' pc",
                                      "member 42 10003 role -1 show 1 'here' ",
                                      "member 42 10003 role -1 show 1 '' ",
                                      "member 42 10004 role -1 show 6 'gone' ",
                                      "member 42 10007 role -1 show 5 '' "}));
}

TEST(GroupIncoming, MessagesInvitationsAndForms) {
  // One login for the whole series; a stanza that must be ignored shows itself by having no line
  // in the list at the end.
  LoggedIn fixture;
  const std::string group = "from='42@group.localhost'";
  // The sender is the resource of the group address, and the time comes from the body's own
  // attribute, so the line ends in 99.
  fixture.Message(
      "<message type='groupchat' from='42@group.localhost/10002'>"
      "<body timestamp='99'>hello</body></message>");
  // Without a resource there is no sender, and the message is dropped.
  fixture.Message(
      "<message type='groupchat' from='42@group.localhost'><body>no sender</body>"
      "</message>");
  // From the same kind of address, the type chat makes this a temporary message and not a group
  // message.
  fixture.Message(
      "<message type='chat' from='42@group.localhost/10002'><body>psst</body>"
      "</message>");
  fixture.Message("<message " + group +
                  "><x xmlns='http://jabber.org/protocol/group#user'><invite "
                  "from='10003@localhost'><reason>come</reason></invite></x></message>");
  // An invitation without an inviter raises no callback.
  fixture.Message("<message " + group +
                  "><x xmlns='http://jabber.org/protocol/group#user'><invite/></x></message>");
  // A decline arrives through the same callback as an accepted invitation, with accepted false and
  // the reason as its text.
  fixture.Message("<message " + group +
                  "><x xmlns='http://jabber.org/protocol/group#user'><decline "
                  "from='10003@localhost'><reason>busy</reason></decline></x></message>");
  // An application whose nickname is empty: the applicant's user name.
  fixture.Message("<message " + group +
                  "><x xmlns='group:x:data' type='form'><field "
                  "var='group#register_nickname'><value/></field><field "
                  "var='group#register_faqentry'><value>tea</value></field><item "
                  "jid='10004@localhost'/></x></message>");
  // An answer with an allow value that means nothing: no callback.
  fixture.Message(
      "<message from='42@group.localhost/10005'><x xmlns='group:x:data' "
      "type='form'><field var='group#register_allow'><value>2</value></field><item "
      "jid='10001@localhost'/></x></message>");
  // Empties the list of sent stanzas, so that the next Take shows what the approval alone causes.
  fixture.client.Take();
  // Approved: the group's information is asked for before the callback.
  fixture.Message(
      "<message from='42@group.localhost/10005'><x xmlns='group:x:data' "
      "type='result'><field var='FORM_TYPE'><value>x</value></field><field "
      "var='group#register_allow'><value>1</value></field></x></message>");
  // The approval makes the manager fetch the group's information, because the user has just become
  // a member of it.
  EXPECT_EQ(fixture.client.Take(),
            (std::vector<std::string>{"<iq type='get' id='ID' to='42@group.localhost'><query "
                                      "xmlns='http://jabber.org/protocol/disco#info'/></iq>"}));
  EXPECT_EQ(fixture.recorder.lines,
            (std::vector<std::string>{"message 42 10002 hello 99", "temp 42 10002 psst",
                                      "invite 42 10003 come", "invite-result 42 10003 no busy",
                                      "apply 42 10004 10004 tea", "apply-result 42 10005 yes "}));
}

// Each login starts from an empty cache, so its group list adds every group
// again.
TEST(GroupAnswers, LoginAfterLogoutAddsTheGroupsAgain) {
  LoggedIn fixture;
  // Carries no id, which is enough here: the context passed to Answer says what kind of answer it
  // is.
  const std::string info =
      "<iq type='result' from='42@group.localhost'><query "
      "xmlns='http://jabber.org/protocol/disco#info'><x xmlns='group:x:data'><field "
      "var='group#groupinfo_name'><value>Tea</value></field></x></query></iq>";
  // Two equal rounds on one manager. A cache that outlived the logout would find group 42 present
  // in the second round, and "added 42" would be missing there.
  for (int round = 0; round < 2; ++round) {
    fixture.Answer(
        "<iq type='result' from='group.localhost'><query "
        "xmlns='http://jabber.org/protocol/disco#items'><item "
        "jid='42@group.localhost'/></query></iq>",
        im::kCtxGroupListOnce);
    // Comes after the list, so the group already exists and its name arrives as an update,
    // "updated 42 Tea".
    fixture.Answer(info, im::kCtxGroupRefresh);
    fixture.manager.OnLogout();
    // Logs in for the next round; after the second round this login stays unanswered and adds no
    // line.
    fixture.manager.OnLogin(im::UID("10001@localhost"), "", "", "");
  }
  // The group list also enters the user's own presence in each group: member 10001 with show 1 and
  // resource pc, the one RecordingClient sets.
  EXPECT_EQ(fixture.recorder.lines,
            (std::vector<std::string>{"added 42", "member 42 10001 role -1 show 1 '' pc",
                                      "updated 42 Tea", "added 42",
                                      "member 42 10001 role -1 show 1 '' pc", "updated 42 Tea"}));
}

}  // namespace
