// How answers and errors of the meeting service become results, records and
// list changes.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "MeetingTestSupport.h"

namespace meeting {
namespace {

using meetingtest::LoggedIn;
using meetingtest::Parse;
using Lines = std::vector<std::string>;

// Builds a success answer. The id has to be that of the sent request when a caller is waiting,
// because it is what pairs the two; an answer to a refresh can carry any id.
std::string Result(const std::string& id, const std::string& from, const std::string& body) {
  return "<iq type='result' id='" + id + "' from='" + from + "'>" + body + "</iq>";
}

// The sender is fixed to meeting 42, so the tests that use this make their requests for that
// meeting.
std::string Error(const std::string& id, const std::string& error) {
  return "<iq type='error' id='" + id + "' from='42@meeting.localhost'>" + error + "</iq>";
}

// The children of the error element are tried in document order and unknown names are skipped, so
// odd followed by forbidden gives 1004. Swapping forbidden and bad-request changes the result from
// 1004 to 1001. If there are children but none is known the result is 1000; with no children, or
// no error element, it is -1.
TEST(MeetingAnswers, TheFirstKnownConditionWins) {
  struct Case {
    const char* error;
    int result;
  };
  const Case cases[] = {
      {"<error type='cancel'><odd/><forbidden/></error>", 1004},
      {"<error type='cancel'><forbidden/><bad-request/></error>", 1004},
      {"<error type='cancel'><bad-request/><forbidden/></error>", 1001},
      {"<error type='cancel'><odd/><strange/></error>", 1000},
      {"<error type='cancel'/>", -1},
      {"", -1},
      {"<error><item-not-found/></error>", 1007},
      {"<error><unexpected-request/></error>", 1022},
  };
  for (const Case& c : cases) {
    // A new login for each case keeps requests and list entries of one case out of the next.
    LoggedIn l;
    const int result =
        l.Waiting([&] { return l.component.QuitMeeting(MID(int64_t{42}), 30000); },
                  [&](const std::string& id) { l.Answer(Error(id, c.error), MOQuitMeeting); });
    EXPECT_EQ(result, c.result) << c.error;
  }
}

// The result is payment required in each case, but the numbers in the text are copied only for
// code 400. With code 406 the max of 6 is present and values still stays empty. A number that is
// absent from the answer gets no key, so callers have to allow for a missing max.
TEST(MeetingAnswers, PaymentRefusalsFillTheAnswer) {
  struct Case {
    const char* what;
    std::string error;
    std::map<std::string, std::string> values;
    int detail;
  };
  const Case cases[] = {
      {"invitation over the limit",
       "<error code='400'><payment-required/><text><current>5</current><max>6</max>"
       "<new>2</new></text></error>",
       {{"current", "5"}, {"max", "6"}, {"new", "2"}},
       0},
      {"no max given",
       "<error code='400'><payment-required/><text><current>5</current><new>2</new></text>"
       "</error>",
       {{"current", "5"}, {"new", "2"}},
       0},
      {"another code",
       "<error code='406'><payment-required/><text><max>6</max></text></error>",
       {},
       0},
  };
  for (const Case& c : cases) {
    LoggedIn l;
    MeetingAnswer answer;
    const int result = l.Waiting(
        [&] {
          MemberInfo member(MID(int64_t{42}), im::UID("20002@localhost"));
          return l.component.AddMembers(MID(int64_t{42}), {member}, &answer, 30000);
        },
        [&](const std::string& id) { l.Answer(Error(id, c.error), MOAddMember); });
    EXPECT_EQ(result, MeetingResultPaymentRequired) << c.what;
    EXPECT_EQ(answer.values, c.values) << c.what;
    EXPECT_EQ(answer.detail, c.detail) << c.what;
  }
}

TEST(MeetingAnswers, ARequestWithoutWaitLeavesNothingPending) {
  LoggedIn l;
  std::list<MID> meetings;
  // Time-out 0 sends and returns at once, like no wait.
  EXPECT_EQ(l.component.QueryMeetingList(&meetings, 1, 20, 0), 0);
  const std::string id = l.client.WaitSent(1);
  // The answer is well formed and names meeting 5, yet the caller's list stays empty. Once the
  // call has returned, its output pointer must not be written to, since the list it points to may
  // be gone.
  l.Answer(Result(id, "meeting.localhost",
                  "<query xmlns='http://jabber.org/protocol/disco#items'><item mid='5'/></query>"),
           MOGetMeetingList);
  EXPECT_TRUE(meetings.empty());
}

TEST(MeetingAnswers, ALateAnswerReachesNoLaterRequest) {
  LoggedIn l;
  // The first request times out (1 ms; the answer is only given afterwards).
  std::list<MID> first;
  EXPECT_EQ(l.component.QueryMeetingList(&first, 1, 20, 1), MeetingResultTimeout);
  const std::string lateId = l.client.WaitSent(1);
  l.client.Take();
  std::list<MID> second;
  const int result = l.Waiting(
      [&] { return l.component.QueryMeetingList(&second, 1, 20, 30000); },
      [&](const std::string& id) {
        // The late answer comes first, while the second call is waiting. If answers were matched
        // by operation instead of id, it would end that wait with meeting 1.
        l.Answer(Result(lateId, "meeting.localhost",
                        "<query xmlns='http://jabber.org/protocol/disco#items'><item mid='1'/>"
                        "</query>"),
                 MOGetMeetingList);
        // Of the items 7, 0, x and 8 only 7 and 8 are kept: a mid that is zero or not a number is
        // dropped without failing the whole answer.
        l.Answer(Result(id, "meeting.localhost",
                        "<query xmlns='http://jabber.org/protocol/disco#items'><item mid='7'/>"
                        "<item mid='0'/><item mid='x'/><item mid='8'/></query>"),
                 MOGetMeetingList);
      });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(second, (std::list<MID>{MID(int64_t{7}), MID(int64_t{8})}));
}

// Success needs a mid element with a nonzero number inside the form; a result answer without one
// ends the call with -1 and leaves info.mid at 0.
TEST(MeetingAnswers, CreateAnswers) {
  struct Case {
    const char* body;
    int result;
    int64_t mid;
  };
  const Case cases[] = {
      {"<query xmlns='o'><x xmlns='meeting:x:data'><mid>77</mid></x></query>", 0, 77},
      {"<query xmlns='o'><x xmlns='meeting:x:data'/></query>", -1, 0},
      {"<query xmlns='o'><x xmlns='meeting:x:data'><mid>0</mid></x></query>", -1, 0},
      {"<query xmlns='o'/>", -1, 0},
  };
  for (const Case& c : cases) {
    LoggedIn l;
    MeetingInfo info;
    info.subject = u"New";
    const int result =
        l.Waiting([&] { return l.component.CreateMeeting(info, 30000); },
                  [&](const std::string& id) {
                    l.Answer(Result(id, "meeting.localhost", c.body), MOCreateMeeting);
                  });
    EXPECT_EQ(result, c.result) << c.body;
    EXPECT_EQ(info.mid.GetID(), c.mid) << c.body;
    // The answer carries only the id. The owner comes from the logged-in account and the status is
    // set to ready, and the record is in the local list when the call returns.
    if (c.result == 0) {
      EXPECT_EQ(info.owner.UserName(), "10001");
      EXPECT_EQ(info.status, MeetingStatusReady);
      MeetingInfo stored(MID(c.mid));
      EXPECT_EQ(l.component.MeetingList().GetMeeting(stored), 0);
      EXPECT_EQ(stored.subject, u"New");
    }
  }
}

// Fields are applied in the order they arrive, so the protected field after the password has the
// last word. Numbers are read up to the first character that is not a digit, which makes 12x into
// 12, and the unknown field named other is passed over.
TEST(MeetingAnswers, DetailsFillTheRecordInFieldOrder) {
  LoggedIn l;
  MeetingInfo info;
  const std::string form =
      "<query xmlns='http://jabber.org/protocol/disco#info'><x xmlns='meeting:x:data'>"
      "<field var='subject'>Weekly</field><field var='state'>running</field>"
      "<field var='password'>pw</field><field var='protected'>no</field>"
      "<field var='begintime'>12x</field><field var='endtime'>99</field>"
      "<field var='owner'>20002</field><field var='other'>?</field></x></query>";
  const int result =
      l.Waiting([&] { return l.component.QueryMeeting(MID(int64_t{42}), &info, 30000); },
                [&](const std::string& id) {
                  l.Answer(Result(id, "42@meeting.localhost", form), MOGetMeeting);
                });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(info.mid.GetID(), 42);
  EXPECT_EQ(info.subject, u"Weekly");
  EXPECT_EQ(info.status, MeetingStatusRunning);
  EXPECT_EQ(info.password, "pw");
  EXPECT_FALSE(info.isProtected) << "a later protected field decides";
  EXPECT_EQ(info.beginTime, 12);
  EXPECT_EQ(info.endTime, 99);
  EXPECT_EQ(info.owner.UserName(), "20002");

  // Stored, announced, and the announcement asks for the member list.
  EXPECT_EQ(l.list.lines, (Lines{"meeting 42 'Weekly' status 1"}));
  // The first entry is the details request itself; the second is the member-list request that
  // follows from the announcement.
  const auto sent = l.client.Take();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[1].find("to='42@meeting.localhost'><query xmlns='http://jabber.org/protocol/"
                         "disco#items'/>"),
            std::string::npos)
      << sent[1];
}

TEST(MeetingAnswers, TheCallerHasTheDetailsBeforeTheMemberListIsAskedFor) {
  LoggedIn l;
  std::mutex mutex;
  std::condition_variable changed;
  bool returned = false;
  bool returnedBeforeFollowUp = false;
  // The follow-up leaves on the answering thread; the caller, woken before,
  // returns meanwhile. Had the answer kept the request lock or the caller
  // asleep while sending, this wait would run out.
  l.client.SetSendHook([&](const std::string& xml) {
    // The details request also passes through this hook, on the caller's thread. It has to go
    // through at once, because blocking there would hold up the very caller the hook waits for.
    if (xml.find("disco#items") == std::string::npos) return;
    std::unique_lock<std::mutex> lock(mutex);
    returnedBeforeFollowUp =
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return returned; });
  });
  const std::string form =
      "<query xmlns='http://jabber.org/protocol/disco#info'><x xmlns='meeting:x:data'>"
      "<field var='subject'>Weekly</field><field var='owner'>10001</field></x></query>";
  MeetingInfo info;
  MeetingInfo stored(MID(int64_t{42}));
  // A start value of -2 is none of the results expected here, so an assignment that never happened
  // shows up.
  int result = -2;
  int storedResult = -2;
  std::thread caller([&] {
    result = l.component.QueryMeeting(MID(int64_t{42}), &info, 30000);
    // The local list holds the answer by the time the caller has it.
    storedResult = l.component.MeetingList().GetMeeting(stored);
    {
      // The flag is set under the mutex the hook waits with, so the change cannot slip in between
      // the hook's check and its sleep.
      std::lock_guard<std::mutex> lock(mutex);
      returned = true;
    }
    changed.notify_all();
  });
  const std::string id = l.client.WaitSent(1);
  // Answering runs the hook on this thread, so this line comes back only after the caller has
  // returned or the ten seconds are over.
  l.Answer(Result(id, "42@meeting.localhost", form), MOGetMeeting);
  // The results are written by the caller thread without a lock, so they may be read only after
  // the join.
  caller.join();
  // The hook refers to locals declared after l, which are destroyed before it, so it is taken out
  // while they still exist.
  l.client.SetSendHook(nullptr);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(info.subject, u"Weekly");
  EXPECT_EQ(storedResult, 0);
  EXPECT_EQ(stored.subject, u"Weekly");
  EXPECT_TRUE(returnedBeforeFollowUp);

  // The member-list request still follows the details, and its answer keeps
  // the local list up to date.
  const auto sent = l.client.Take();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[1].find("to='42@meeting.localhost'><query xmlns='http://jabber.org/protocol/"
                         "disco#items'/>"),
            std::string::npos)
      << sent[1];
  // No call waits for this answer and m1 is a made-up id: a refresh answer is handled by its
  // operation alone and goes straight into the local list.
  l.Answer(Result("m1", "42@meeting.localhost",
                  "<query xmlns='http://jabber.org/protocol/disco#items'>"
                  "<item uid='10001@localhost' permission='owner'/>"
                  "<item uid='20002@localhost' permission='member'/></query>"),
           MORefreshMemberList);
  std::list<MemberInfo> members;
  ASSERT_EQ(l.component.GetMembers(MID(int64_t{42}), members), 0);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members.back().member.UserName(), "20002");
  // The status is -1 because the form had no state field. The permission words arrive as numbers,
  // owner as 0 and member as 2.
  EXPECT_EQ(l.list.lines, (Lines{"meeting 42 'Weekly' status -1", "member 42 10001 0",
                                 "member 42 20002 2"}));
}

// An answer of type result can still be a failure. The wait must end at once with -1 instead of
// running to its time-out, and no half-filled record may be stored or announced.
TEST(MeetingAnswers, DetailsWithoutFieldsEndTheWaitAsAFailure) {
  LoggedIn l;
  MeetingInfo info;
  const int result =
      l.Waiting([&] { return l.component.QueryMeeting(MID(int64_t{42}), &info, 30000); },
                [&](const std::string& id) {
                  l.Answer(Result(id, "42@meeting.localhost", "<query xmlns='d'/>"), MOGetMeeting);
                });
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(l.list.lines.empty());
}

// The refresh brings only ids. Meeting 5 keeps its subject, meeting 6 is added with an empty one,
// and the item without a jid is skipped while the rest are still read.
TEST(MeetingAnswers, RefreshedListKeepsKnownDetailsAndAsksForMembers) {
  LoggedIn l;
  MeetingInfo known(MID(int64_t{5}));
  known.subject = u"Known";
  l.component.MeetingList().AddMeeting(known);
  l.Answer(Result("r1", "meeting.localhost",
                  "<query xmlns='http://jabber.org/protocol/disco#items'>"
                  "<item jid='5@meeting.localhost'/><item/><item jid='6@meeting.localhost'/>"
                  "</query>"),
           MORefreshMeetingList);
  EXPECT_EQ(l.list.lines, (Lines{"meeting 5 'Known' status -1", "meeting 6 '' status -1"}));
  // The answer is fed in without a request before it, so both entries are follow-ups, unlike in
  // the details test where the first one is the query.
  const auto sent = l.client.Take();
  ASSERT_EQ(sent.size(), 2u) << "one member-list request per meeting";
  EXPECT_NE(sent[0].find("to='5@meeting.localhost'"), std::string::npos);
  EXPECT_NE(sent[1].find("to='6@meeting.localhost'"), std::string::npos);
}

// The third item has no permission and ends the reading. The two members before it stay stored and
// announced, and 20005 after it is not reached although it is well formed.
TEST(MeetingAnswers, MemberListRefreshStopsAtAMalformedItem) {
  LoggedIn l;
  l.Answer(Result("r1", "42@meeting.localhost",
                  "<query xmlns='http://jabber.org/protocol/disco#items'>"
                  "<item uid='20002@localhost' permission='owner'/>"
                  "<item uid='20003@localhost' permission='member'/>"
                  "<item uid='20004@localhost'/>"
                  "<item uid='20005@localhost' permission='member'/></query>"),
           MORefreshMemberList);
  EXPECT_EQ(l.list.lines, (Lines{"member 42 20002 0", "member 42 20003 2"}));
  int count = 0;
  l.component.MeetingList().GetMemberCount(MID(int64_t{42}), count);
  EXPECT_EQ(count, 2);
}

// An unknown permission word is not the same as a missing one: bogus becomes -1 and the member is
// kept. The caller gets the list directly, so the listeners are not told, but the local list is
// filled all the same.
TEST(MeetingAnswers, MemberListForAWaitingCaller) {
  LoggedIn l;
  std::list<MemberInfo> members;
  const int result =
      l.Waiting([&] { return l.component.QueryMemberList(MID(int64_t{42}), &members, 0, 30000); },
                [&](const std::string& id) {
                  l.Answer(Result(id, "42@meeting.localhost",
                                  "<query xmlns='http://jabber.org/protocol/disco#items'>"
                                  "<item uid='20002@localhost' permission='admin'/>"
                                  "<item uid='20003@localhost' permission='bogus'/></query>"),
                           MOGetMemberList);
                });
  EXPECT_EQ(result, 0);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members.front().permission, MeetingPermissionAdmin);
  EXPECT_EQ(members.back().permission, -1);
  EXPECT_TRUE(l.list.lines.empty()) << "stored without notification";
  std::list<MemberInfo> stored;
  EXPECT_EQ(l.component.GetMembers(MID(int64_t{42}), stored), 0);
  EXPECT_EQ(stored.size(), 2u);
}

// The answer has an empty body, so the members to delete come from the remembered request. The
// local entry goes only when the service has confirmed, and the listeners hear of it with a 1 as
// the last number.
TEST(MeetingAnswers, RemovedMembersLeaveTheLocalList) {
  LoggedIn l;
  MemberInfo anna(MID(int64_t{42}), im::UID("20002@localhost"));
  l.component.MeetingList().UpdateMember(anna, false);
  l.list.lines.clear();
  const int result =
      l.Waiting([&] { return l.component.RemoveMembers(MID(int64_t{42}), {anna}, 30000); },
                [&](const std::string& id) {
                  l.Answer(Result(id, "42@meeting.localhost", ""), MODelMember);
                });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(l.list.lines, (Lines{"member-deleted 42 20002 1"}));
}

// The member is named by the username attribute here, not by uid as in the lists. The second
// answer has no form and must add no line.
TEST(MeetingAnswers, MemberDetailsAnswer) {
  LoggedIn l;
  l.Answer(Result("r", "42@meeting.localhost",
                  "<query xmlns='d'><x xmlns='meeting:x:data'>"
                  "<field username='20002@localhost' permission='admin'/></x></query>"),
           MORefreshMember);
  l.Answer(Result("r", "42@meeting.localhost", "<query xmlns='d'/>"), MORefreshMember);
  EXPECT_EQ(l.list.lines, (Lines{"member 42 20002 1"}));
}

// Only the empty text is refused, and it leaves the old content alone. Any other text replaces the
// list: commas, spaces, tabs and newlines separate, empty pieces are skipped, and a piece that is
// no number counts as 0.
TEST(MeetingAnswers, FormAndNumberListReaders) {
  std::list<int> values{9};
  EXPECT_EQ(proto::ParseIntList("", values), MeetingResultInvalidArgument);
  EXPECT_EQ(values, (std::list<int>{9}));
  EXPECT_EQ(proto::ParseIntList("1, 2,,3", values), 0);
  EXPECT_EQ(values, (std::list<int>{1, 2, 3}));
  EXPECT_EQ(proto::ParseIntList("a", values), 0);
  EXPECT_EQ(values, (std::list<int>{0}));
  EXPECT_EQ(proto::ParseIntList("4\t5\n", values), 0);
  EXPECT_EQ(values, (std::list<int>{4, 5}));

  // One bad field does not stop the form. The unknown state gives -1 and the unreadable subject is
  // ignored, but the protected field after them is still applied and the result is 0.
  auto form = Parse(
      "<x><field var='state'>paused</field><field var='subject'>\xC3\x28</field>"
      "<field var='protected'>yes</field></x>");
  MeetingInfo info;
  info.subject = u"kept";
  EXPECT_EQ(proto::ParseMeetingForm(form->findTagList("/x/field"), info), 0);
  EXPECT_EQ(info.status, -1);
  EXPECT_EQ(info.subject, u"kept") << "text that is not UTF-8 changes nothing";
  EXPECT_TRUE(info.isProtected);
}

// Logging out empties the local list. The meeting is then added again by hand to give the
// disconnection something it could wrongly remove while nobody is logged in.
TEST(MeetingAnswers, LogoutAndDisconnectEmptyTheList) {
  LoggedIn l;
  l.component.MeetingList().AddMeeting(MeetingInfo(MID(int64_t{5})));
  l.component.OnLogout();
  EXPECT_FALSE(l.component.LoggedIn());
  MeetingInfo info(MID(int64_t{5}));
  EXPECT_EQ(l.component.MeetingList().GetMeeting(info), -1);
  // A disconnection while logged out does nothing.
  l.component.MeetingList().AddMeeting(MeetingInfo(MID(int64_t{5})));
  l.component.OnDisconnect(false, 0);
  EXPECT_EQ(l.component.MeetingList().GetMeeting(info), 0);
}

}  // namespace
}  // namespace meeting
