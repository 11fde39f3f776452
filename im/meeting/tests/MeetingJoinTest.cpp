// Starting, stopping, joining and leaving: the requests as they leave, the
// local refusals, the join and probe answers, and the whole join road with a
// meeting that has no media.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "MeetingTestSupport.h"
#include "os/Md5.h"

namespace meeting {
namespace {

using meetingtest::LoggedIn;
using meetingtest::StateOnlyMeeting;
using Sent = std::vector<std::string>;

// The addresses in the expected stanzas and in the answers below spell out 42, so they must change
// together with this number.
const MID kMid(int64_t{42});
const im::UID kSelf("10001@localhost");
// The namespace goes with the kind of request: start and stop use the owner one, the join, the
// probe and the own device reports the user one, and closing another member's video the admin one.
const std::string kOwnerNs = "http://proto.localhost/protocol/meeting#owner";
const std::string kUserNs = "http://proto.localhost/protocol/meeting#user";
const std::string kAdminNs = "http://proto.localhost/protocol/meeting#admin";

// A media-less meeting that owns its join context, as a forwarding meeting
// does; it records the media calls the join makes.
class JoinedMeeting : public StateOnlyMeeting {
 public:
  // The context goes to the base as a plain pointer and is also taken into owned_, so whoever
  // builds this meeting hands the context over and must not delete it. The list of calls is only
  // borrowed.
  JoinedMeeting(const MeetingRequest& request, const im::UID& self, JoinContext* context,
                std::vector<std::string>* calls)
      : StateOnlyMeeting(request.mid, self, context), owned_(context), calls_(calls) {}
  int Initialize() override { return Call("initialize", 0); }
  // Start is the one step whose result a test can choose, which is how a failed login is staged;
  // the other calls report success.
  int Start(int) override { return Call("start", startResult); }
  int StartLocalVoice() override { return Call("voice", 0); }
  int StartMemberVideo(const im::UID& member, int id) override {
    return Call("video " + member.UserName() + " " + std::to_string(id), 0);
  }
  int startResult = 0;

 private:
  // The name is recorded before the result is returned, so a failing call appears in the list too.
  int Call(const std::string& name, int result) {
    calls_->push_back(name);
    return result;
  }
  std::unique_ptr<JoinContext> owned_;
  std::vector<std::string>* calls_;
};

MeetingRequest Request(const std::string& password = "") {
  MeetingRequest request;
  request.mid = kMid;
  request.password = password;
  request.terminal = "windows";
  // The handles are made-up values that stand for windows. They have to be non-null, since a join
  // request without videoListWnd is refused before anything is sent.
  request.localVideoWnd = reinterpret_cast<ui::HWND>(1);
  request.videoListWnd = reinterpret_cast<ui::HWND>(2);
  return request;
}

// The id must be that of the request being answered, which is why the tests fetch it from the
// client first.
std::string Result(const std::string& id, const std::string& body) {
  return "<iq type='result' id='" + id + "' from='42@meeting.localhost'>" + body + "</iq>";
}

// The join answer's address document as escaped text.
std::string Addresses(bool videoSession = true) {
  // The address document is XML carried as text inside the answer, so its brackets are escaped
  // here and the component has to parse it a second time.
  std::string text = "&lt;resource&gt;";
  for (const char* service : {"audio", "video", "whiteboard", "chat"}) {
    // Passing false removes the sessionID of video alone; the other three services keep theirs, so
    // a failure can be put down to that one gap.
    const bool session = videoSession || std::string(service) != "video";
    text += std::string("&lt;") + service + (session ? " sessionID='7'" : "") +
            "&gt;&lt;listenAddr&gt;&lt;group&gt;&lt;addr ip='127.0.0.1' port='4000'/&gt;"
            "&lt;/group&gt;&lt;addr port='1'/&gt;&lt;/listenAddr&gt;&lt;/" +
            service + "&gt;";
  }
  return text + "&lt;/resource&gt;";
}

// The type 'vip' and channelid 9 are fixed here and turn up again in the expected answer values
// and in the join context.
std::string JoinAnswer(const std::string& mode, const std::string& addresses,
                       const std::string& items) {
  return "<query xmlns='" + kUserNs + "'><join type='vip' mode='" + mode +
         "' channelid='9'><resource>" + addresses + "</resource><meeting>" + items +
         "</meeting></join></query>";
}

TEST(MeetingJoin, PasswordLengthsAndLocalRefusals) {
  struct Case {
    const char* what;
    std::string password;
    int result;
  };
  // Both lengths are refused by start and by join alike. The seven characters of "secret1" and an
  // empty password pass in the tests below.
  const Case lengths[] = {{"5 characters", "12345", 1023},
                          {"17 characters", std::string(17, 'p'), 1023}};
  for (const Case& c : lengths) {
    LoggedIn l;
    MeetingAnswer answer;
    EXPECT_EQ(l.component.StartMeeting(Request(c.password), &answer, 0), c.result) << c.what;
    EXPECT_EQ(l.component.JoinMeeting(Request(c.password), &answer, 0), c.result) << c.what;
    EXPECT_TRUE(l.client.Take().empty()) << c.what;
  }
  // The locally known state of the meeting refuses the join with a reason.
  const std::pair<int, int> states[] = {
      {MeetingStatusReady, 405}, {MeetingStatusFinish, 406}, {MeetingStatusCancel, 407}};
  // The refusal comes from the local list alone: the result is the same for the three states and
  // the detail tells them apart, for example 405 for a meeting that is only ready. Nothing is
  // sent.
  for (const auto& [status, detail] : states) {
    LoggedIn l;
    MeetingInfo info(kMid);
    info.status = status;
    l.component.MeetingList().AddMeeting(info);
    MeetingAnswer answer;
    EXPECT_EQ(l.component.JoinMeeting(Request(), &answer, 0), MeetingResultServiceUnavailable);
    EXPECT_EQ(answer.detail, detail);
    EXPECT_TRUE(l.client.Take().empty());
  }
  LoggedIn l;
  MeetingRequest noWindow = Request();
  noWindow.videoListWnd = nullptr;
  EXPECT_EQ(l.component.JoinMeeting(noWindow, nullptr, 0), MeetingResultInvalidArgument);
  JoinContext context;
  // With meeting 7 running, a join and a start for 42 are both refused, but with different
  // results, and 7 stays the current meeting.
  l.component.InstallMeeting(std::make_unique<StateOnlyMeeting>(MID(int64_t{7}), kSelf, &context));
  EXPECT_EQ(l.component.JoinMeeting(Request(), nullptr, 0), MeetingResultAlreadyRunning);
  EXPECT_EQ(l.component.StartMeeting(Request(), nullptr, 0), MeetingResultConflict);
  EXPECT_TRUE(l.component.IsCurrentMeeting(MID(int64_t{7})));
  EXPECT_TRUE(l.client.Take().empty());
}

TEST(MeetingJoin, StartStopAndJoinRequests) {
  LoggedIn l;
  MeetingRequest start = Request("secret1");
  start.message = u"Let's go";
  // With a time-out of 0 the call returns success once the request is sent, as no answer is ever
  // given here.
  EXPECT_EQ(l.component.StartMeeting(start, nullptr, 0), 0);
  // The start carries the password as it was typed, unlike the join below, and the apostrophe of
  // the message leaves escaped. The client shows the id as the word ID, so the text can be
  // compared whole.
  EXPECT_EQ(
      l.client.Take(),
      (Sent{"<iq type='set' id='ID' to='42@meeting.localhost/10001'><query xmlns='" + kOwnerNs +
            "'><start mid='42'><password>secret1</password><message>Let&apos;s go"
            "</message></start></query></iq>"}));

  // Stop: only a meeting known to run; 0 whatever the service says.
  EXPECT_EQ(l.component.StopMeeting(kMid, 0), MeetingResultNotFound);
  MeetingInfo info(kMid);
  info.status = MeetingStatusReady;
  l.component.MeetingList().AddMeeting(info);
  // Being in the list is not enough: a meeting that is ready but not running gives a conflict, and
  // one not listed is not found.
  EXPECT_EQ(l.component.StopMeeting(kMid, 0), MeetingResultConflict);
  l.component.MeetingList().SetMeetingStatus(kMid, MeetingStatusRunning);
  // Empties the record, so that the next Take shows the stop request alone.
  l.client.Take();
  EXPECT_EQ(l.component.StopMeeting(kMid, 1), 0) << "no answer within the time-out";
  EXPECT_EQ(l.client.Take(),
            (Sent{"<iq type='set' id='ID' to='42@meeting.localhost'><query xmlns='" + kOwnerNs +
                  "'><stop jid='42@meeting.localhost'/></query></iq>"}));

  // The join password travels as its digest; an empty one as an empty element.
  for (const std::string password : {"secret1", ""}) {
    LoggedIn j;
    // A join needs its answer, so running out of time is an error here, while the stop above
    // returns 0 in the same situation.
    EXPECT_EQ(j.component.JoinMeeting(Request(password), nullptr, 1), MeetingResultTimeout);
    const Sent sent = j.client.Take();
    ASSERT_EQ(sent.size(), 1u);
    const std::string digest =
        password.empty() ? "<password/>" : "<password>" + os::Md5Hex(password) + "</password>";
    EXPECT_EQ(sent[0], "<iq type='set' id='ID' to='42@meeting.localhost'><query xmlns='" + kUserNs +
                           "'><join><terminal>windows</terminal>" + digest +
                           "</join></query></iq>");
  }
}

TEST(MeetingJoin, JoinAnswersThatFail) {
  struct Case {
    const char* what;
    std::string answer;
    int result;
    std::map<std::string, std::string> values;
  };
  // These items are acceptable in themselves, so the rows that use them fail for the one thing
  // they change.
  const std::string good = "<item key='wbpage'>5</item><item key='maxmember'>30</item>";
  // The p2p row is read in full, so its values are filled in although no meeting can be made from
  // it. The rows with an invalid format leave the values empty, even where the items were good, so
  // a caller sees no half-read answer.
  const Case cases[] = {
      {"p2p: no meeting object",
       JoinAnswer("p2p", Addresses(), good),
       MeetingResultCreateFailed,
       {{"maxmember", "30"}, {"mode", "p2p"}, {"type", "vip"}, {"wbpage", "5"}}},
      {"no session id for video",
       JoinAnswer("forwarding", Addresses(false), good),
       MeetingResultInvalidFormat,
       {}},
      {"an item without text",
       JoinAnswer("forwarding", Addresses(), "<item key='wbpage'/>"),
       MeetingResultInvalidFormat,
       {}},
      {"no meeting items",
       JoinAnswer("forwarding", Addresses(), ""),
       MeetingResultInvalidFormat,
       {}},
      {"unknown mode", JoinAnswer("largescale", Addresses(), good), MeetingResultInvalidFormat, {}},
      {"no join", "<query xmlns='" + kUserNs + "'/>", MeetingResultInvalidFormat, {}},
      {"refused: not started", "", MeetingResultServiceUnavailable, {}},
  };
  for (const Case& c : cases) {
    LoggedIn l;
    MeetingAnswer answer;
    // JoinMeeting blocks until it is answered, so Waiting takes the call together with a second
    // function, which gets the id of the sent request and feeds in the answer.
    const int result = l.Waiting([&] { return l.component.JoinMeeting(Request(), &answer, 30000); },
                                 [&](const std::string& id) {
                                   // The refused row has no answer text; it gets an error stanza
                                   // instead, whose code 401 must come back as the detail.
                                   if (c.result == MeetingResultServiceUnavailable) {
                                     l.Answer("<iq type='error' id='" + id +
                                                  "' from='42@meeting.localhost'><error code='401'>"
                                                  "<service-unavailable/></error></iq>",
                                              MOJoinMeeting);
                                   } else {
                                     l.Answer(Result(id, c.answer), MOJoinMeeting);
                                   }
                                 });
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(answer.values, c.values) << c.what;
    // Whatever the reason of the failure, the caller gets no join context and no meeting is left
    // as the current one.
    EXPECT_EQ(answer.joinContext, nullptr) << c.what;
    EXPECT_FALSE(l.component.IsCurrentMeeting(kMid)) << c.what;
    if (c.result == MeetingResultServiceUnavailable) {
      EXPECT_EQ(answer.detail, 401);
    }
  }
}

TEST(MeetingJoin, TheWholeJoinRoadAndTheLeave) {
  LoggedIn l;
  std::vector<std::string> calls;
  JoinedMeeting* made = nullptr;
  JoinContext* context = nullptr;
  // The maker replaces the creation of a real meeting. It keeps plain pointers to the meeting and
  // to its context, which the component and the meeting own, so both are good only until the leave
  // of 42 at the end of the test.
  l.component.SetMeetingMaker([&](const MeetingRequest& request, const im::UID& self,
                                  JoinContext* joined) -> std::unique_ptr<Meeting> {
    auto meeting = std::make_unique<JoinedMeeting>(request, self, joined, &calls);
    made = meeting.get();
    context = joined;
    return meeting;
  });
  MeetingAnswer answer;
  const int result = l.Waiting(
      [&] { return l.component.JoinMeeting(Request("secret1"), &answer, 30000); },
      [&](const std::string& id) {
        // Of the three items only wbpage reaches the answer values; color and resource are left
        // out without failing the join.
        l.Answer(Result(id, JoinAnswer("forwarding", Addresses(),
                                       "<item key='wbpage'>5</item><item key='color'>red</item>"
                                       "<item key='resource'>x</item>")),
                 MOJoinMeeting);
      });
  ASSERT_EQ(result, 0);
  EXPECT_EQ(answer.values, (std::map<std::string, std::string>{
                               {"mode", "forwarding"}, {"type", "vip"}, {"wbpage", "5"}}));
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->channelId, 9);
  EXPECT_EQ(context->audio.sessionId, 7);
  ASSERT_EQ(context->chat.addresses.size(), 1u) << "the address without ip is skipped";
  EXPECT_EQ(context->chat.addresses.front().ToString(), "127.0.0.1:4000");
  // The context holds the digest and not the typed password, the same form in which the join
  // request sent it.
  EXPECT_EQ(context->request.password, os::Md5Hex("secret1"));
  uint16_t channel = 0;
  made->GetChannelId(kSelf, channel);
  EXPECT_EQ(channel, 9);
  bool joined = false;
  made->GetMemberJoined(kSelf, joined);
  EXPECT_TRUE(joined);

  // Join request, join presence, then the probe (from the background task)
  // and the member list, in either order.
  l.client.WaitSent(4);
  // The ids are read before Take, which empties the record and shows each id as ID. Both lists
  // have the same order, so a position in one is valid in the other.
  const std::vector<std::string> ids = l.client.SentIds();
  Sent sent = l.client.Take();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[1], "<presence to='42@meeting.localhost/10001'><x xmlns='" + kUserNs +
                         "'><join video='available' audio='available' terminal='windows'/></x>"
                         "</presence>");
  // The first two stanzas have fixed places, but the probe may be third or fourth, so it is
  // searched for.
  const auto probe = std::find(sent.begin(), sent.end(),
                               "<iq type='get' id='ID' to='42@meeting.localhost'><query xmlns='" +
                                   kUserNs + "'><probe type='all'/></query></iq>");
  ASSERT_NE(probe, sent.end());

  // The probe answer fills the members; the services start.
  const std::string answerBody =
      "<query xmlns='" + kUserNs +
      "'><probe><global><data><field var='spokesman'>20002</field>"
      "</data><layout><last layout='fullscreen' content='whiteboard'/></layout><videolayout>"
      "<item layout='layout2' type='t'>2 1</item><last layout='layout2'/></videolayout></global>"
      "<item uid='20002' joined='yes' channelid='5' vid='2' video='opened' audio='opened' "
      "screenshare='applying' terminal='android'/><item uid='10001' joined='yes' audio='opened'/>"
      "<item uid='20003'/></probe></query>";
  // The place of the probe selects its real id: if it was third, the distance is 2 and ids[2] is
  // answered.
  l.Answer(Result(ids[static_cast<size_t>(probe - sent.begin())], answerBody), MOGetMemberStatus);
  l.client.WaitSent(1);
  EXPECT_EQ(l.client.Take(),
            (Sent{"<iq type='set' id='ID' to='42@meeting.localhost'><query xmlns='" + kUserNs +
                  "'><cmd var='meeting#device' uid='10001'><audio>opened</audio></cmd></query>"
                  "</iq>"}));
  // The order matters: the meeting is initialized and logged in during the join, while voice and
  // video start after the probe answer. Only 20002 has an opened video, and its vid 2 is the
  // number at the end of the last call.
  EXPECT_EQ(calls, (std::vector<std::string>{"initialize", "start", "voice", "video 20002 2"}));
  EXPECT_EQ(made->GetSpokesman().UserName(), "20002");
  EXPECT_EQ(made->layout.load(), MeetingLayoutFullScreen);
  EXPECT_EQ(made->layoutContent.load(), MeetingServiceWhiteBoard);
  EXPECT_EQ(made->videoLayout.load(), VideoLayout2);
  // The text "2 1" keeps its order and is not sorted, since the place in the list carries the
  // arrangement.
  EXPECT_EQ(made->GetVideoLayoutList(VideoLayout2), (std::list<int>{2, 1}));
  int own = -1;
  made->GetMemberAudioStatus(kSelf, own);
  EXPECT_EQ(own, AudioStatusOpened) << "set by the voice start, not by the probe";
  std::string terminal;
  made->GetMemberTerminal(im::UID("20002@localhost"), terminal);
  EXPECT_EQ(terminal, "android");

  // Leave names the given meeting and ends the running one only when it is
  // the one named.
  EXPECT_EQ(l.component.LeaveMeeting(MID(int64_t{43}), u""), 0);
  EXPECT_EQ(l.client.Take(),
            (Sent{"<presence type='unavailable' to='43@meeting.localhost/10001'><x xmlns='" +
                  kUserNs + "'/></presence>"}));
  EXPECT_TRUE(l.component.IsCurrentMeeting(kMid));
  EXPECT_EQ(l.component.LeaveMeeting(kMid, u""), 0);
  EXPECT_EQ(l.client.Take(),
            (Sent{"<presence type='unavailable' to='42@meeting.localhost/10001'><x xmlns='" +
                  kUserNs + "'/></presence>"}));
  EXPECT_FALSE(l.component.IsCurrentMeeting(kMid));
}

TEST(MeetingJoin, ALoginFailureCleansTheMeeting) {
  LoggedIn l;
  std::vector<std::string> calls;
  l.component.SetMeetingMaker([&](const MeetingRequest& request, const im::UID& self,
                                  JoinContext* joined) -> std::unique_ptr<Meeting> {
    auto meeting = std::make_unique<JoinedMeeting>(request, self, joined, &calls);
    // Makes the login fail after a join answer that is good in itself, so the result below can
    // only come from Start.
    meeting->startResult = MeetingResultNoMedia;
    return meeting;
  });
  const int result = l.Waiting(
      [&] { return l.component.JoinMeeting(Request(), nullptr, 30000); },
      [&](const std::string& id) {
        l.Answer(Result(id, JoinAnswer("forwarding", Addresses(), "<item key='wbpage'>5</item>")),
                 MOJoinMeeting);
      });
  EXPECT_EQ(result, MeetingResultNoMedia);
  EXPECT_FALSE(l.component.IsCurrentMeeting(kMid));
  // The single stanza is the join request. On the successful road the join presence comes second,
  // so this shows that it waits for the login.
  EXPECT_EQ(l.client.Take().size(), 1u) << "no presence after a failed login";
}

// A meeting whose login waits until the meeting is abandoned (or a bound
// passes): it tells when the wait began and how it ended.
class LoginWaitingMeeting : public JoinedMeeting {
 public:
  using JoinedMeeting::JoinedMeeting;
  // A promise can be set only once, so each meeting needs its own pair, and both pointers must be
  // set before the meeting is handed over, as they are used without a check.
  ~LoginWaitingMeeting() override { destroyed->set_value(); }
  int Start(int) override {
    // Signals before the lock is taken. If the meeting is abandoned in between, the flag is
    // already set when the wait tests it, so the wake-up cannot be lost.
    waiting->set_value();
    std::unique_lock<std::mutex> lock(mutex_);
    const bool ended =
        changed_.wait_for(lock, std::chrono::seconds(10), [this] { return abandoned_; });
    *endedBy = ended ? "abandoned" : "bound";
    // The two results differ, so the value JoinMeeting returns also tells which way the wait
    // ended.
    return ended ? MeetingResultNotRunning : MeetingResultTimeout;
  }
  // Called on the thread that ends the meeting. It sets the flag under the lock and returns at
  // once, without waiting for Start to come back.
  void AbandonStart() override {
    std::lock_guard<std::mutex> lock(mutex_);
    abandoned_ = true;
    changed_.notify_all();
  }
  std::promise<void>* waiting = nullptr;
  std::promise<void>* destroyed = nullptr;
  std::string* endedBy = nullptr;  // read once Start has returned

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool abandoned_ = false;
};

// The service ends the meeting while the join awaits the login: the parse
// thread cleans the meeting without waiting for the login, which ends at
// once; the join disposes of the meeting and gives its failure.
TEST(MeetingJoin, AMeetingEndsWhileTheJoinAwaitsTheLogin) {
  struct Case {
    const char* name;
    std::string notice;
  };
  // One notice ends the meeting for everyone and comes from the meeting itself; the other kicks
  // the own user and comes from a member. Both must break off the login in the same way.
  const Case cases[] = {
      {"stopped", "<presence type='unavailable' from='42@meeting.localhost'><x xmlns='" + kUserNs +
                      "'><stop/></x></presence>"},
      {"kicked", "<presence from='42@meeting.localhost/20001'><x xmlns='" + kAdminNs +
                     "'><cmd var='meeting#member' uid='10001'><kick/></cmd></x></presence>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoggedIn l;
    std::vector<std::string> calls;
    std::promise<void> waiting, destroyed;
    std::string ended;
    l.component.SetMeetingMaker([&](const MeetingRequest& request, const im::UID& self,
                                    JoinContext* joined) -> std::unique_ptr<Meeting> {
      auto meeting = std::make_unique<LoginWaitingMeeting>(request, self, joined, &calls);
      meeting->waiting = &waiting;
      meeting->destroyed = &destroyed;
      meeting->endedBy = &ended;
      return meeting;
    });
    int result = -2;
    // The join blocks in the login, so it gets a thread of its own while this one plays the parse
    // thread.
    std::thread joiner([&] { result = l.component.JoinMeeting(Request(), nullptr, 30000); });
    const std::string id = l.client.WaitSent(1);
    l.Answer(Result(id, JoinAnswer("forwarding", Addresses(), "<item key='wbpage'>5</item>")),
             MOJoinMeeting);
    // The notice may go out only once Start has begun to wait; otherwise the test would cover a
    // meeting that ends before its login.
    const bool loggingIn =
        waiting.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // An expectation and not an assertion, because leaving the test here would destroy a thread
    // that is still joinable, which ends the whole process.
    EXPECT_TRUE(loggingIn);
    l.component.handlePresence(meetingtest::Parse(c.notice).get());
    // Checked before the join has returned: the meeting stops being the current one at once,
    // although its object may still be in use by the login.
    EXPECT_FALSE(l.component.IsCurrentMeeting(kMid));
    // The other thread writes both result and ended, so they may be read only after this.
    joiner.join();
    EXPECT_EQ(ended, "abandoned") << "the login wait ended with the meeting, not by its bound";
    EXPECT_EQ(result, MeetingResultNotRunning);
    // A wait of zero seconds only asks: the meeting must already be destroyed by the time
    // JoinMeeting has returned.
    EXPECT_EQ(destroyed.get_future().wait_for(std::chrono::seconds(0)), std::future_status::ready)
        << "the join disposed of the abandoned meeting";
    EXPECT_EQ(l.client.Take().size(), 1u) << "no join presence for an ended meeting";
  }
}

TEST(MeetingJoin, DeviceReports) {
  struct Case {
    const char* what;
    std::function<int(MeetingComponent&)> call;
    int result;
    std::string xml;
  };
  // The text stops inside the opening of the cmd element, so a row can add a uid or close it right
  // away.
  const std::string user = "<iq type='set' id='ID' to='42@meeting.localhost'><query xmlns='" +
                           kUserNs + "'><cmd var='meeting#device'";
  const im::UID anna("20002@localhost");
  // The reports on the own audio and video name the own uid, while release and exchange carry
  // none. Closing a member's video and declining one go to that member's address instead of the
  // meeting. A closed video leaves out the position, although 3 is passed in.
  const Case cases[] = {
      {"audio", [](MeetingComponent& c) { return c.SendAudioStatus(kMid, kSelf, "opened"); }, 0,
       user + " uid='10001'><audio>opened</audio></cmd></query></iq>"},
      {"video closed",
       [](MeetingComponent& c) { return c.SendVideoStatus(kMid, kSelf, false, 3, 0); }, 0,
       user + " uid='10001'><video action='close'/></cmd></query></iq>"},
      {"video opened",
       [](MeetingComponent& c) { return c.SendVideoStatus(kMid, kSelf, true, 3, 0); }, 0,
       user + " uid='10001'><video action='open' vid='3'/></cmd></query></iq>"},
      {"close a member's video",
       [&](MeetingComponent& c) { return c.CloseMemberVideo(kMid, anna); }, 0,
       "<iq type='set' id='ID' to='42@meeting.localhost/20002'><query xmlns='" + kAdminNs +
           "'><cmd var='meeting#device' uid='20002'><video action='close'/></cmd></query></iq>"},
      {"release", [](MeetingComponent& c) { return c.ReleaseVideoId(kMid); }, 0,
       user + "><video action='dealloc'/></cmd></query></iq>"},
      {"decline", [&](MeetingComponent& c) { return c.DeclineOpenVideo(kMid, anna, 0); }, 0,
       "<iq type='set' id='ID' to='42@meeting.localhost/20002'><query xmlns='" + kUserNs +
           "'><cmd var='meeting#device'><video action='decline'/></cmd></query></iq>"},
      {"exchange", [](MeetingComponent& c) { return c.ConfirmVideoExchange(kMid, 2, 3); }, 0,
       user + "><video action='exchange_open' vid='2' vid2='3'/></cmd></query></iq>"},
      {"exchange failed",
       [](MeetingComponent& c) { return c.ReportVideoExchangeFailed(kMid, 2, 3); }, 0,
       user + "><video action='open_exchange_fail' vid='2' vid2='3'/></cmd></query></iq>"},
      {"exchange of mid 0", [](MeetingComponent& c) { return c.ConfirmVideoExchange(MID(), 2, 3); },
       1023, ""},
  };
  for (const Case& c : cases) {
    LoggedIn l;
    EXPECT_EQ(c.call(l.component), c.result) << c.what;
    // An empty text in the table means that nothing may be sent, as for the meeting number 0,
    // which is refused locally.
    EXPECT_EQ(l.client.Take(), c.xml.empty() ? Sent{} : Sent{c.xml}) << c.what;
  }
  // The argument false gives a client that is not logged in, so the request for a position fails
  // at once.
  LoggedIn out(false);
  // Starts at 5, so the 3 expected at the end can only come from the vid of the answer.
  int position = 5;
  EXPECT_EQ(out.component.AllocateVideoId(kMid, &position), MeetingResultNoConnection);
  LoggedIn l;
  const int allocated =
      l.Waiting([&] { return l.component.AllocateVideoId(kMid, &position); },
                [&](const std::string& id) {
                  l.Answer(Result(id, "<query><cmd><vid>3</vid></cmd></query>"), MOAllocateVideoId);
                });
  EXPECT_EQ(allocated, 0);
  EXPECT_EQ(position, 3);
}

}  // namespace
}  // namespace meeting
