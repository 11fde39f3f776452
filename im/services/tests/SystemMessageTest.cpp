// System messages and user information against stanzas fed by the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ServiceTestSupport.h"
#include "SystemMessageManagerImpl.h"
#include "im/ResultCodes.h"
#include "os/CodePage.h"
#include "testsupport/TempDir.h"

namespace {

using servicetest::Answer;
using servicetest::Parse;
using servicetest::RecordingClient;

// Callbacks run on the thread that feeds the notice, so lines need no lock.
class Recorder : public im::SystemMessageCallback {
 public:
  // In the order the callbacks ran. Tests compare the whole list, so a missing, extra or reordered
  // callback shows up.
  std::vector<std::string> lines;
  void OnSystemMessage(const std::u16string& text, const std::u16string& link) override {
    // The fixed " | " keeps empty arguments visible: an empty text and link give "message  | ".
    lines.push_back("message " + os::Utf16ToUtf8(text) + " | " + os::Utf16ToUtf8(link));
  }
  void OnPaidServiceNotice(int role, int expiry, int maxMeetingUser) override {
    lines.push_back("paid " + std::to_string(role) + " " + std::to_string(expiry) + " " +
                    std::to_string(maxMeetingUser));
  }
  void OnPaidServiceExpiring(int expiry) override {
    lines.push_back("expiring " + std::to_string(expiry));
  }
};

// googletest builds a fresh fixture for each test, so the recorded stanzas, the manager's state
// and the count start anew. `client` is declared before `manager` because the manager is given its
// address, and it is destroyed after it.
struct SystemMessages : ::testing::Test {
  RecordingClient client;
  im::SystemMessageManagerImpl manager{&client, nullptr, "system.localhost"};
  // Requests made so far by this test. WaitSent counts from 1, so the count is raised before each
  // wait; a request left uncounted would make the next wait return an older id.
  size_t sent = 0;

  // Requests the user information and feeds `type`/`body` as its answer.
  int Answered(const std::string& type, const std::string& body, im::AccountInfo& info) {
    // The request's id is known only from the recorded stanza, so the order is request, wait for
    // the stanza, then answer with that id. The final wait is 0 because handleIqID has already run
    // on this thread.
    manager.RequestUserInfo();
    const std::string id = client.WaitSent(++sent);
    manager.handleIqID(Answer(type, id, body).get(), 0);
    return manager.WaitUserInfo(info, 0);
  }
  // `from` is the sender the manager judges, `inner` the message's children. The parsed tag lives
  // until the end of the statement, thus through the whole handleMessage call.
  void Notice(const std::string& from, const std::string& inner) {
    manager.handleMessage(
        Parse("<message type='headline' from='" + from + "'>" + inner + "</message>").get(),
        nullptr);
  }
};

TEST_F(SystemMessages, WaitBeforeAnyRequestGivesTheDefaults) {
  im::AccountInfo info;
  // Values other than the defaults, so the checks below prove that WaitUserInfo overwrites them
  // even when it times out.
  info.role = 5;
  info.vipExpire = 9;
  EXPECT_EQ(manager.WaitUserInfo(info, 50), im::kResultTimeout);
  EXPECT_EQ(info.role, 2);
  EXPECT_EQ(info.vipExpire, 0);
}

TEST_F(SystemMessages, TheRequestIsTheUserInformationQueryToTheDomain) {
  manager.RequestUserInfo();
  // Called for the wait alone: Sent(0) answers an empty string until the stanza is recorded.
  client.WaitSent(1);
  // The client replaces the id with "ID" when recording, so the text compares equal whatever id
  // was generated.
  EXPECT_EQ(client.Sent(0),
            "<iq type='get' id='ID' to='localhost'><query xmlns='quorvane:iq:userinfo'/></iq>");
  im::AccountInfo info;
  EXPECT_EQ(manager.WaitUserInfo(info, 1), 1);  // still waiting
}

TEST_F(SystemMessages, TheSessionsEndReleasesAWaiterAndALateAnswerIsIgnored) {
  struct Case {
    const char* what;
    std::function<void(im::SystemMessageManagerImpl&)> end;
  };
  const Case cases[] = {
      {"logout begins", [](im::SystemMessageManagerImpl& m) { m.OnPreLogout(); }},
      {"logout ended", [](im::SystemMessageManagerImpl& m) { m.OnLogout(); }},
      {"link lost", [](im::SystemMessageManagerImpl& m) { m.OnDisconnect(false, 1); }},
  };
  // The cases share one manager, so the second and third also show that a new request can be
  // waited for after a session has ended.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    manager.RequestUserInfo();
    const std::string id = client.WaitSent(++sent);
    im::AccountInfo info;
    int state = -2;
    // Waits far longer than any test runs: only the session's end returns it.
    std::thread waiter([&] { state = manager.WaitUserInfo(info, 600000); });
    // May run before the waiter has entered WaitUserInfo. Either order gives kSessionEnded, since
    // a wait begun after the end returns it too, as the last wait below shows.
    c.end(manager);
    // The waiter writes `state` and `info` by reference, so they may be read only after the join.
    waiter.join();
    EXPECT_EQ(state, im::SystemMessageManagerImpl::kSessionEnded);
    EXPECT_EQ(info.role, 2);
    // The late answer carries the id of the request just ended. Its vip1 would give role 4, so a
    // role of 2 afterwards shows that it was dropped.
    manager.handleIqID(
        Answer("result", id, "<query xmlns='quorvane:iq:userinfo'><role>vip1</role></query>").get(),
        0);
    EXPECT_EQ(manager.WaitUserInfo(info, 0), im::SystemMessageManagerImpl::kSessionEnded);
    EXPECT_EQ(info.role, 2);
  }
}

TEST_F(SystemMessages, AnswersFillTheAccountInformation) {
  struct Case {
    const char* type;
    const char* children;
    // Expected results. The expiry is kept for vip1 to vip4 (roles 4 to 7) but reads as 0 for
    // admin and guest even when the answer holds one. "9x" gives 0, not 9, and so does a number
    // too large for an int.
    int state, role, expiry, maxMeeting, maxFree;
  } cases[] = {
      {"result", "<role>vip2</role><vip_expire>1700000000</vip_expire>"
                 "<max_meeting_user>50</max_meeting_user><max_free_meeting_user>5</max_free_meeting_user>",
       0, 5, 1700000000, 50, 5},
      {"result", "<role>admin</role><vip_expire>1700000000</vip_expire>", 0, 1, 0, 0, 0},
      {"result", "<role>sysadmin</role>", 0, 0, 0, 0, 0},
      {"result", "<role>vipx</role>", 0, 3, 0, 0, 0},
      {"result", "<role>vip1</role><vip_expire>7</vip_expire>", 0, 4, 7, 0, 0},
      {"result", "<role>vip3</role><vip_expire>8</vip_expire>", 0, 6, 8, 0, 0},
      {"result", "<role>vip4</role><vip_expire>9</vip_expire>", 0, 7, 9, 0, 0},
      {"result", "<role>guest</role><vip_expire>9</vip_expire>", 0, 2, 0, 0, 0},
      // text that is not a number reads as 0
      {"result", "<role>vip1</role><vip_expire>soon</vip_expire>"
                 "<max_meeting_user>many</max_meeting_user><max_free_meeting_user>9x</max_free_meeting_user>",
       0, 4, 0, 0, 0},
      {"result", "<role>vip1</role><vip_expire>99999999999999</vip_expire>", 0, 4, 0, 0, 0},
  };
  // `info` is new for each row but the manager is not. The first row stores 50 and 5 for the
  // meeting limits and the admin row expects 0 for both, so an answer with a role clears the
  // values it leaves out.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.children);
    im::AccountInfo info;
    EXPECT_EQ(Answered(c.type, std::string("<query xmlns='quorvane:iq:userinfo'>") + c.children +
                                   "</query>",
                       info),
              c.state);
    EXPECT_EQ(info.role, c.role);
    EXPECT_EQ(info.vipExpire, c.expiry);
    EXPECT_EQ(info.maxMeetingUser, c.maxMeeting);
    EXPECT_EQ(info.maxFreeMeetingUser, c.maxFree);
  }
}

// The answer's "ip" is looked up in the carrier ranges (the files in the
// program's folder, here the test's own) off the parse thread; the answer
// counts as complete once its carrier is known.
TEST_F(SystemMessages, TheAnswersAddressGivesTheCarrier) {
  testsupport::TempDir folder("qv-carriers");
  {
    std::ofstream unicom(folder.path() / "ChinaUnicom.ips");
    unicom << "58.16.0.0/13\r\n";
    std::ofstream telecom(folder.path() / "ChinaTelecom.ips");
    telecom << "1.80.0.0/13\r\n";
  }
  // Has to precede the first request, whose answer starts the lookup in this folder.
  setenv("QUORVANE_PROGRAM_DIR", folder.path().c_str(), 1);
  struct Case {
    const char* children;
    // 1 is Unicom, 0 Telecom and 255 no match, which includes text that is no address. The last
    // row has no "ip" and follows a 255, so its 0 shows that the carrier is reset and not carried
    // over.
    int carrier;
  } cases[] = {
      {"<role>vip1</role><ip>58.17.1.2</ip>", 1},
      {"<role>vip1</role><ip>1.81.0.9</ip>", 0},
      {"<role>vip1</role><ip>8.8.8.8</ip>", 255},
      {"<role>vip1</role><ip>not an address</ip>", 255},
      {"<role>vip1</role>", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.children);
    manager.RequestUserInfo();
    const std::string id = client.WaitSent(++sent);
    manager.handleIqID(
        Answer("result", id, std::string("<query xmlns='quorvane:iq:userinfo'>") + c.children + "</query>").get(),
        0);
    im::AccountInfo info;
    // Unlike in Answered, a wait of 0 could return too early here, because the lookup finishes on
    // another thread. Carrier() is read only after this wait.
    EXPECT_EQ(manager.WaitUserInfo(info, 60000), 0);
    EXPECT_EQ(info.role, 4);
    EXPECT_EQ(manager.Carrier(), c.carrier);
  }
  // The environment belongs to the whole process, so later tests would otherwise still see this
  // folder. The checks above are EXPECTs, which do not leave the test early, so this line is
  // reached after a failed one too.
  unsetenv("QUORVANE_PROGRAM_DIR");
}

TEST_F(SystemMessages, AnAnswerWithoutRoleKeepsTheRoleAndAFailureResetsIt) {
  im::AccountInfo info;
  Answered("result", "<query xmlns='quorvane:iq:userinfo'><role>vip2</role><vip_expire>5</vip_expire></query>",
           info);
  // Without a role the stored role and expiry stay at 5 and 5, and only the meeting limit changes.
  EXPECT_EQ(Answered("result", "<query xmlns='quorvane:iq:userinfo'><max_meeting_user>3</max_meeting_user></query>",
                     info),
            0);
  EXPECT_EQ(info.role, 5);
  EXPECT_EQ(info.vipExpire, 5);
  EXPECT_EQ(info.maxMeetingUser, 3);
  // A "result" without a query in the expected namespace counts as a failure, just like the
  // "error" answer below.
  for (const char* failed : {"", "<query xmlns='other'/>"}) {
    EXPECT_EQ(Answered("result", failed, info), im::kResultUserInfoFailed);
    EXPECT_EQ(info.role, 2);
    EXPECT_EQ(info.vipExpire, 0);
  }
  EXPECT_EQ(Answered("error", "<error type='cancel'/>", info), im::kResultUserInfoFailed);
}

TEST_F(SystemMessages, NoticesReachTheCallbacksByType) {
  Recorder recorder;
  ASSERT_EQ(manager.AddCallback(&recorder), im::kResultSuccess);
  // The same pointer is refused a second time, so each notice adds one line at most.
  EXPECT_EQ(manager.AddCallback(&recorder), im::kResultCallbackRegistration);
  const std::string service = "system.localhost";
  Notice(service, "<notice type='normal'><text>维护通知</text><url>http://example.org/n</url></notice>");
  // A normal notice without children is still delivered, with empty text and link.
  Notice(service, "<notice type='normal'/>");
  Notice(service, "<notice type='vip'><change><role>vip3</role><vip_expire>42</vip_expire>"
                  "<max_meeting_user>100</max_meeting_user></change></notice>");
  // The admin role drops the expiry of 42, and the missing limit reads as 0, hence "paid 1 0 0".
  Notice(service, "<notice type='vip'><change><role>admin</role><vip_expire>42</vip_expire></change></notice>");
  // A reminder without an expiry calls nothing; nor do the last three notices, so nine notices
  // give five lines.
  Notice(service, "<notice type='vip'><remind/></notice>");
  Notice(service, "<notice type='vip'><remind><vip_expire>77</vip_expire></remind></notice>");
  Notice(service, "<notice type='vip'/>");
  Notice(service, "<notice type='other'><text>x</text></notice>");
  Notice(service, "<body>no notice</body>");
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{
                                "message 维护通知 | http://example.org/n",
                                "message  | ",
                                "paid 6 42 100",
                                "paid 1 0 0",
                                "expiring 77",
                            }));
  im::AccountInfo info;
  manager.RequestUserInfo();  // so that WaitUserInfo reads the stored values
  // The state is 1 because the request is unanswered, yet `info` is filled from what the notices
  // stored: role 1 from the admin change and 77 from the later reminder.
  EXPECT_EQ(manager.WaitUserInfo(info, 0), 1);
  EXPECT_EQ(info.role, 1);
  EXPECT_EQ(info.vipExpire, 77);
  // The recorder is local to the test body and is destroyed before the fixture's manager, so it
  // must be unregistered first.
  EXPECT_EQ(manager.RemoveCallback(&recorder), im::kResultSuccess);
  EXPECT_EQ(manager.RemoveCallback(&recorder), im::kResultCallbackRegistration);
}

TEST_F(SystemMessages, NoticesFromAnyoneButTheServiceChangeNothing) {
  Recorder recorder;
  manager.AddCallback(&recorder);
  const std::string change =
      "<notice type='vip'><change><role>sysadmin</role><max_meeting_user>9999</max_meeting_user>"
      "</change></notice>";
  // Each sender resembles the service's address: a user on either domain, the service with a
  // resource, a longer domain that starts with its name, and the parent domain. Matching a prefix
  // or the domain part alone would let some of them through.
  for (const char* from : {"eve@localhost/pc", "eve@system.localhost", "system.localhost/pc",
                           "system.localhost.evil", "localhost"}) {
    Notice(from, change);
    Notice(from, "<notice type='normal'><text>phish</text></notice>");
  }
  EXPECT_TRUE(recorder.lines.empty());
  manager.RemoveCallback(&recorder);
}

TEST(SystemMessageRoles, RoleTable) {
  // Names match by exact case: "VIP1" gets 2, the same default as an empty or unknown role.
  const std::pair<const char*, int> cases[] = {{"sysadmin", 0}, {"admin", 1}, {"vipx", 3},
                                               {"vip1", 4},     {"vip2", 5},  {"vip3", 6},
                                               {"vip4", 7},     {"", 2},      {"VIP1", 2}};
  for (const auto& [text, role] : cases) {
    EXPECT_EQ(im::SystemMessageManagerImpl::RoleOf(text), role) << text;
  }
}

}  // namespace
