// Application properties and user settings against answers fed by the test.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>

#include "AppPropertyManagerImpl.h"
#include "ServiceTestSupport.h"
#include "SettingManagerImpl.h"
#include "im/ResultCodes.h"

namespace {

using servicetest::Answer;
using servicetest::RecordingClient;

// Drives the property and setting managers through a client that records what is sent, and checks
// both the outgoing stanza and the result code that an answer leads to. A call that sends a
// request blocks until its answer or its timeout, so the fixture runs it on a second thread while
// the test thread picks up the request's id and hands a matching answer to the manager's request
// handler. A running count of sent stanzas ties each call to its own request, so a test that sends
// without the helper has to advance the count itself.
constexpr int kLongWait = 30000;

struct FieldFixture : ::testing::Test {
  RecordingClient client;
  im::AppPropertyManagerImpl properties{&client};
  im::SettingManagerImpl settings{&client};
  // Count of requests sent so far, shared by both managers because they share the client. WaitSent
  // takes it as a count and Sent as an index one lower: after the first call it is 1 and the
  // stanza is Sent(0).
  size_t sent = 0;

  // Runs `call` on another thread, answers its request with `type`/`body`
  // through `requests` and returns the call's result; `*stanza` is the
  // request as sent.
  int Answered(const std::function<int()>& call, im::FieldRequests& requests,
               const std::string& type, const std::string& body, std::string* stanza = nullptr) {
    // The call has to run elsewhere, as it returns only once handleIqID below has been given the
    // answer; made on this thread it would run into its timeout.
    auto result = std::async(std::launch::async, call);
    const std::string id = client.WaitSent(++sent);
    if (stanza != nullptr) *stanza = client.Sent(sent - 1);
    // The object returned by Answer is a temporary that lives to the end of this statement, so the
    // raw pointer stays valid while the handler reads it.
    requests.handleIqID(Answer(type, id, body).get(), 0);
    return result.get();
  }
};

TEST_F(FieldFixture, PropertiesGoOutAsOneField) {
  struct Case {
    std::function<int(im::AppPropertyManagerImpl&)> call;
    const char* field;
  } cases[] = {
      {[](auto& m) { return m.SetToken("tok", kLongWait); }, "<field name='token'>tok</field>"},
      {[](auto& m) { return m.SetBadge(12, kLongWait); }, "<field name='badge'>12</field>"},
      {[](auto& m) { return m.SetActivity(false, kLongWait); }, "<field name='activity'>false</field>"},
      {[](auto& m) { return m.SetStatus(0, kLongWait); }, "<field name='status'>background</field>"},
      {[](auto& m) { return m.SetStatus(1, kLongWait); }, "<field name='status'>foreground</field>"},
      {[](auto& m) { return m.SetStatus(2, kLongWait); }, "<field name='status'>unknown</field>"},
      {[](auto& m) { return m.SetAppId("a&b", kLongWait); }, "<field name='appid'>a&amp;b</field>"},
      {[](auto& m) { return m.SetProduction(true, kLongWait); }, "<field name='production'>true</field>"},
  };
  for (const Case& c : cases) {
    std::string stanza;
    EXPECT_EQ(Answered([&] { return c.call(properties); }, properties.Requests(), "result", "",
                       &stanza),
              im::kResultSuccess);
    EXPECT_EQ(stanza, std::string("<iq type='set' id='ID' to='localhost'>"
                                  "<query xmlns='quorvane:iq:appproperty'>") +
                          c.field + "</query></iq>");
  }
  // Made directly on the test thread with no answer fed, so the refusal has to come from the
  // argument alone.
  EXPECT_EQ(properties.SetToken("", kLongWait), im::kResultInvalidArgument);
}

TEST_F(FieldFixture, ErrorAnswersGiveTheConditionsCode) {
  EXPECT_EQ(Answered([&] { return settings.SetUixSound(true, kLongWait); }, settings.Requests(),
                     "error",
                     "<error type='modify'><bad-request xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
                     "</error>"),
            im::kResultStanzaErrorFirst + 1);
}

TEST_F(FieldFixture, GetAllReadsAbsentSwitchesAsOn) {
  im::UserSettings read;
  // Both switches start as off, so finding them on afterwards proves that the read wrote them and
  // did not merely leave them alone.
  read.pushMessage = false;
  read.msgSoundRemind = false;
  std::string stanza;
  EXPECT_EQ(Answered([&] { return settings.GetAllSettings(read, kLongWait); }, settings.Requests(),
                     "result",
                     "<query xmlns='quorvane:iq:usersetting'><field name='uixsound'>false</field>"
                     "</query>",
                     &stanza),
            im::kResultSuccess);
  EXPECT_EQ(stanza,
            "<iq type='get' id='ID' to='localhost'><query xmlns='quorvane:iq:usersetting'/></iq>");
  EXPECT_TRUE(read.pushMessage);
  EXPECT_TRUE(read.msgSoundRemind);
  EXPECT_FALSE(read.uixSound);
}

TEST_F(FieldFixture, GetPushMessageNeedsTheField) {
  bool enabled = true;
  std::string stanza;
  EXPECT_EQ(Answered([&] { return settings.GetPushMessage(enabled, kLongWait); },
                     settings.Requests(), "result",
                     "<query xmlns='quorvane:iq:usersetting'><field name='pushmessage'>false</field>"
                     "</query>",
                     &stanza),
            im::kResultSuccess);
  EXPECT_EQ(stanza, "<iq type='get' id='ID' to='localhost'><query xmlns='quorvane:iq:usersetting'>"
                    "<field name='pushmessage'/></query></iq>");
  EXPECT_FALSE(enabled);
  // This answer has no field. Unlike GetAllSettings, which reads absence as on, the single read
  // reports it with its own code and leaves the false of the first read in place.
  EXPECT_EQ(Answered([&] { return settings.GetPushMessage(enabled, kLongWait); },
                     settings.Requests(), "result", "<query xmlns='quorvane:iq:usersetting'/>"),
            im::kResultSettingAbsent);
  EXPECT_FALSE(enabled);
}

TEST_F(FieldFixture, ALateAnswerFindsNobodyAndChangesNothing) {
  bool enabled = true;
  EXPECT_EQ(settings.GetPushMessage(enabled, 1), im::kResultTimeout);
  const std::string late = client.WaitSent(++sent);
  // The answer says false while the variable holds true, so a request still tied to the caller's
  // variable after the timeout would show in the check below.
  settings.Requests().handleIqID(
      Answer("result", late,
             "<query xmlns='quorvane:iq:usersetting'><field name='pushmessage'>false</field></query>")
          .get(),
      0);
  EXPECT_TRUE(enabled);
}

}  // namespace
