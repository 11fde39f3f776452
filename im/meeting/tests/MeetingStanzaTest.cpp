// The requests of arranged meetings as they leave, and the local refusals
// that send nothing.
#include <gtest/gtest.h>

#include <functional>

#include "MeetingTestSupport.h"

namespace meeting {
namespace {

using meetingtest::LoggedIn;
using Sent = std::vector<std::string>;

const std::string kOwnerNs = "http://proto.localhost/protocol/meeting#owner";
const std::string kAdminNs = "http://proto.localhost/protocol/meeting#admin";
const std::string kUserNs = "http://proto.localhost/protocol/meeting#user";

MeetingInfo Info() {
  MeetingInfo info(MID(int64_t{42}));
  info.subject = u"Plan ü";
  info.summary = u"sum";
  info.agenda = u"ag";
  info.beginTime = 1700000000;
  info.endTime = 1700003600;
  return info;
}

MemberInfo Member(const std::string& jid, int permission, int role) {
  MemberInfo member(MID(int64_t{42}), im::UID(jid));
  member.permission = permission;
  member.role = role;
  return member;
}

struct Golden {
  const char* what;
  std::function<int(MeetingComponent&)> call;
  int result;
  std::string xml;
};

TEST(MeetingStanzas, RequestsWithoutWaiting) {
  const std::string items = "http://jabber.org/protocol/disco#items";
  const std::string info = "http://jabber.org/protocol/disco#info";
  const Golden cases[] = {
      {"list page, any status",
       [](MeetingComponent& c) { return c.QueryMeetingList(nullptr, 1, 20, 0); }, 0,
       "<iq type='get' id='ID' to='meeting.localhost'><query xmlns='" + items +
           "'><x xmlns='meeting:x:data'><page><index>1</index><size>20</size></page></x>"
           "</query></iq>"},
      {"list page, finished",
       [](MeetingComponent& c) { return c.QueryMeetingListByStatus(nullptr, 2, 3, 5, 0); }, 0,
       "<iq type='get' id='ID' to='meeting.localhost'><query xmlns='" + items +
           "'><x xmlns='meeting:x:data'><status>finish</status><page><index>3</index>"
           "<size>5</size></page></x></query></iq>"},
      {"refresh list (size, index)",
       [](MeetingComponent& c) { return c.RefreshMeetingList(20, 1); }, 0,
       "<iq type='get' id='ID' to='meeting.localhost'><query xmlns='" + items +
           "'><x xmlns='meeting:x:data'><page><index>1</index><size>20</size></page></x>"
           "</query></iq>"},
      {"list by time",
       [](MeetingComponent& c) { return c.QueryMeetingListByTime(nullptr, 100, 200, 0); }, 0,
       "<iq type='get' id='ID' to='meeting.localhost'><query xmlns='" + items +
           "'><x xmlns='meeting:x:data'><time><begintime>100</begintime><endtime>200</endtime>"
           "</time></x></query></iq>"},
      {"member list",
       [](MeetingComponent& c) { return c.RefreshMemberList(MID(int64_t{42}), false); }, 0,
       "<iq type='get' id='ID' to='42@meeting.localhost'><query xmlns='" + items + "'/></iq>"},
      {"details", [](MeetingComponent& c) { return c.RefreshMeeting(MID(int64_t{42})); }, 0,
       "<iq type='get' id='ID' to='42@meeting.localhost'><query xmlns='" + info + "'/></iq>"},
      {"member details",
       [](MeetingComponent& c) { return c.RefreshMember(MID(int64_t{42}), "20002"); }, 0,
       "<iq type='get' id='ID' to='42@meeting.localhost'><query xmlns='" + info + "'/></iq>"},
      {"create",
       [](MeetingComponent& c) {
         MeetingInfo i = Info();
         return c.CreateMeeting(i, 0);
       },
       0,
       "<iq type='set' id='ID' to='meeting.localhost'><query xmlns='" + kOwnerNs +
           "'><x xmlns='meeting:x:data' type='submit'><field var='subject'>Plan ü</field>"
           "<field var='summary'>sum</field><field var='agenda'>ag</field>"
           "<field var='begintime'>1700000000</field><field var='endtime'>1700003600</field>"
           "</x></query></iq>"},
      {"create with password and members",
       [](MeetingComponent& c) {
         MeetingInfo i = Info();
         i.password = "secret";
         return c.CreateMeetingWithMembers(
             i,
             {Member("20002@localhost", 2, 2), Member("", 2, 1), Member("20003@localhost", 1, 7)},
             0);
       },
       0,
       "<iq type='set' id='ID' to='meeting.localhost'><query xmlns='" + kOwnerNs +
           "'><x xmlns='meeting:x:data' type='submit'><field var='subject'>Plan ü</field>"
           "<field var='summary'>sum</field><field var='agenda'>ag</field>"
           "<field var='password'>5ebe2294ecd0e0f08eab7690d2a6ee69</field>"
           "<field var='begintime'>1700000000</field><field var='endtime'>1700003600</field>"
           "<field var='members'><item uid='20002' role='spokesman'/>"
           "<item uid='20003' role='participant'/></field></x></query></iq>"},
      {"update", [](MeetingComponent& c) { return c.ModifyMeeting(Info(), 0); }, 0,
       "<iq type='set' id='ID' to='42@meeting.localhost'><query xmlns='" + kOwnerNs +
           "'><x xmlns='meeting:x:data' type='submit'><field var='subject'>Plan ü</field>"
           "<field var='summary'>sum</field><field var='agenda'>ag</field>"
           "<field var='begintime'>1700000000</field><field var='endtime'>1700003600</field>"
           "</x></query></iq>"},
      {"quit", [](MeetingComponent& c) { return c.QuitMeeting(MID(int64_t{42}), 0); }, 0,
       "<iq type='set' id='ID' to='42@meeting.localhost'><query xmlns='" + kUserNs +
           "'><quit/></query></iq>"},
      {"add members",
       [](MeetingComponent& c) {
         return c.AddMembers(MID(int64_t{42}),
                             {Member("20002@localhost", 1, 1), Member("20003@localhost", 2, 0)},
                             nullptr, 0);
       },
       0,
       "<iq type='set' id='ID' to='42@meeting.localhost'><query xmlns='" + kAdminNs +
           "'><members><item uid='20002' permission='admin' role='host'/>"
           "<item uid='20003' permission='member' role='none'/></members></query></iq>"},
      {"remove members",
       [](MeetingComponent& c) {
         return c.RemoveMembers(MID(int64_t{42}), {Member("20002@localhost", 1, 1)}, 0);
       },
       0,
       "<iq type='set' id='ID' to='42@meeting.localhost'><query xmlns='" + kAdminNs +
           "'><members><item uid='20002' permission='none'/></members></query></iq>"},
  };
  for (const Golden& c : cases) {
    LoggedIn l;
    EXPECT_EQ(c.call(l.component), c.result) << c.what;
    EXPECT_EQ(l.client.Take(), (Sent{c.xml})) << c.what;
  }
}

TEST(MeetingStanzas, DestroyNeedsAKnownMeetingThatIsNotRunningOrCancelled) {
  struct Case {
    int status;  // -2: not in the local list
    std::u16string reason;
    int result;
    Sent sent;
  };
  const std::string head =
      "<iq type='set' id='ID' to='42@meeting.localhost'><query xmlns='" + kOwnerNs + "'>";
  const Case cases[] = {
      {-2, u"", -1, {}},
      {MeetingStatusRunning, u"", -1, {}},
      {MeetingStatusCancel, u"", -1, {}},
      {MeetingStatusFinish, u"", 0, {head + "<destroy mid='42'/></query></iq>"}},
      {MeetingStatusReady,
       u"bye",
       0,
       {head + "<destroy mid='42'><reason>bye</reason></destroy></query></iq>"}},
  };
  for (const Case& c : cases) {
    LoggedIn l;
    if (c.status != -2) {
      MeetingInfo info(MID(int64_t{42}));
      info.status = c.status;
      l.component.MeetingList().AddMeeting(info);
    }
    EXPECT_EQ(l.component.DestroyMeeting(MID(int64_t{42}), c.reason, 0), c.result) << c.status;
    EXPECT_EQ(l.client.Take(), c.sent) << c.status;
  }
}

TEST(MeetingStanzas, LocalRefusalsSendNothing) {
  const MID none;
  const MID mid(int64_t{42});
  MeetingInfo longSubject = Info();
  longSubject.subject = std::u16string(51, u'x');
  MeetingInfo longPassword = Info();
  longPassword.password = std::string(17, 'p');
  MeetingInfo backwards = Info();
  backwards.endTime = backwards.beginTime - 1;
  MeetingInfo longAgenda = Info();
  longAgenda.agenda = std::u16string(501, u'a');
  struct Case {
    const char* what;
    std::function<int(MeetingComponent&)> call;
    int result;
  };
  const Case cases[] = {
      {"index 0", [](MeetingComponent& c) { return c.QueryMeetingList(nullptr, 0, 20, 0); }, 1023},
      {"size 0", [](MeetingComponent& c) { return c.RefreshMeetingList(0, 1); }, 1023},
      {"status page 0",
       [](MeetingComponent& c) { return c.QueryMeetingListByStatus(nullptr, 1, 0, 1, 0); }, 1023},
      {"member list of mid 0",
       [&](MeetingComponent& c) { return c.QueryMemberList(none, nullptr, 0, 0); }, 1023},
      {"member without name", [&](MeetingComponent& c) { return c.RefreshMember(mid, ""); }, 1023},
      {"51-character subject", [&](MeetingComponent& c) { return c.CreateMeeting(longSubject, 0); },
       1023},
      {"17-byte password", [&](MeetingComponent& c) { return c.CreateMeeting(longPassword, 0); },
       1023},
      {"end before begin", [&](MeetingComponent& c) { return c.ModifyMeeting(backwards, 0); },
       1023},
      {"long agenda", [&](MeetingComponent& c) { return c.ModifyMeeting(longAgenda, 0); }, 1023},
      {"update of mid 0", [&](MeetingComponent& c) { return c.ModifyMeeting(MeetingInfo(), 0); },
       1023},
      {"add a member without name",
       [&](MeetingComponent& c) {
         return c.AddMembers(mid, {Member("20002@localhost", 2, 0), Member("", 2, 0)}, nullptr, 0);
       },
       -1},
      {"count from the service",
       [&](MeetingComponent& c) {
         int count = 0;
         return c.GetMemberCount(mid, &count, false);
       },
       -1},
      {"unsupported slot", [](MeetingComponent& c) { return c.Reserved9(); }, 1023},
  };
  for (const Case& c : cases) {
    LoggedIn l;
    EXPECT_EQ(c.call(l.component), c.result) << c.what;
    EXPECT_TRUE(l.client.Take().empty()) << c.what;
  }
}

TEST(MeetingStanzas, NothingLeavesWhileLoggedOut) {
  LoggedIn l(false);
  MeetingInfo info = Info();
  EXPECT_EQ(l.component.QueryMeetingList(nullptr, 1, 20, 0), MeetingResultNoConnection);
  EXPECT_EQ(l.component.CreateMeeting(info, 0), MeetingResultNoConnection);
  EXPECT_EQ(l.component.RefreshMemberList(MID(int64_t{1}), true), MeetingResultNoConnection);
  EXPECT_EQ(l.component.Reserved9(), MeetingResultNoConnection);
  EXPECT_EQ(l.component.JoinMeeting(MeetingRequest(), nullptr, 0), MeetingResultNoConnection);
  // Handler registration needs no login.
  meetingtest::ListRecorder recorder;
  EXPECT_EQ(l.component.AddListHandler(&recorder), 0);
  EXPECT_TRUE(l.client.Take().empty());
}

TEST(MeetingStanzas, InitOnceAndDestroyBeforeInit) {
  meetingtest::RecordingClient client;
  MeetingComponent component(&client, MeetingSettings{meetingtest::kDomain, ""});
  EXPECT_EQ(component.Destroy(), MeetingResultNotRunning);
  EXPECT_EQ(component.Init(), 0);
  EXPECT_EQ(component.Init(), MeetingResultAlreadyInitialized);
  // Without a protocol host the namespaces name the service domain.
  EXPECT_EQ(component.Namespaces().owner, "http://meeting.localhost/protocol/meeting#owner");
}

}  // namespace
}  // namespace meeting
