// Commands on the members and media of the running meeting: what leaves, what
// the running meeting is asked to do, and what the handlers hear.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include "MeetingTestSupport.h"

namespace meeting {
namespace {

using meetingtest::HandlerRecorder;
using meetingtest::LoggedIn;
using meetingtest::StateOnlyMeeting;
using Sent = std::vector<std::string>;
using Lines = std::vector<std::string>;

const MID kMid(int64_t{42});
// The running meeting is built with this id, which makes 10001 the local user. Commands on it work
// on the local devices, while commands on 20002 become requests to the service.
const im::UID kSelf("10001@localhost");
const im::UID kAnna("20002@localhost");
// The namespace tells in which role a request is sent: commands on other members or the whole
// meeting go out under the admin one, reports on the user's own devices under the user one.
const std::string kAdmin = "http://proto.localhost/protocol/meeting#admin";
const std::string kUser = "http://proto.localhost/protocol/meeting#user";

// Records the media calls; each answers 0 unless told otherwise.
class MediaMeeting : public StateOnlyMeeting {
 public:
  using StateOnlyMeeting::StateOnlyMeeting;
  int StartLocalVoice() override { return Call("voice on"); }
  int StopLocalVoice() override { return Call("voice off"); }
  int StartCapture() override { return Call("capture on"); }
  int StopCapture() override { return Call("capture off"); }
  int StartLocalVideo() override { return Call("preview on"); }
  int StopLocalVideo() override { return Call("preview off"); }
  int StartMemberVideo(const im::UID& member, int id) override {
    return Call("render " + member.UserName() + " " + std::to_string(id));
  }
  int StopMemberVideo(const im::UID& member) override {
    return Call("stop render " + member.UserName());
  }
  // Gives 30 for 20002 and 0 for anyone else, so a level read for the local user that is not 0
  // cannot have come from here.
  int GetMemberAudioLevel(const std::string& member, int& level) override {
    level = member == "20002" ? 30 : 0;
    return 0;
  }
  // A fixed amount in the first counter lets a test see how many meetings were added up: one gives
  // 100, two give 200.
  void GetTraffic(MeetingTraffic& traffic) override { traffic.counters[0] = 100; }
  // Kept in call order and compared as a whole, so the tests check the sequence of the media steps
  // as well as their presence.
  std::vector<std::string> calls;

 private:
  // The 0 counts as success, so a command made of several media steps goes on to its next one.
  int Call(const std::string& name) {
    calls.push_back(name);
    return 0;
  }
};

// A logged-in component with a recording meeting already running in it and a handler listening.
// Tests build a new one for each case, so that no state or request carries over.
struct Running : LoggedIn {
  Running() {
    auto owned = std::make_unique<MediaMeeting>(kMid, kSelf, &context);
    // The plain pointer has to be taken before the move below, which leaves the unique_ptr empty.
    // The component owns the meeting from then on, so the pointer is for use only while that
    // meeting is still installed.
    meeting = owned.get();
    component.InstallMeeting(std::move(owned));
    component.AddHandler(&handler);
    // Drops whatever was sent during the set-up, so that a test's first Take shows its own
    // requests alone.
    client.Take();
  }
  // The handler is a member and is destroyed before the component in the base, so it has to be
  // deregistered first.
  ~Running() { component.RemoveHandler(&handler); }
  // Waits for a task queued behind the notifications already waiting, then returns what the
  // handler heard. Reading the handler directly could miss notifications that are still queued.
  Lines Drained() {
    std::promise<void> drained;
    component.Enqueue([&] { drained.set_value(); });
    drained.get_future().wait_for(std::chrono::seconds(30));
    return handler.Now();
  }
  JoinContext context;
  MediaMeeting* meeting;
  HandlerRecorder handler;
};

// With a last argument of 0 these commands return without waiting for an answer, so no thread has
// to play the service. Each case checks the result, the exact stanza and that the local media
// stayed untouched.
TEST(MeetingCommands, RequestsToTheService) {
  struct Case {
    const char* what;
    std::function<int(MeetingComponent&)> call;
    int result;
    // Empty when the command must be refused before anything is sent.
    std::string xml;
  };
  // Two forms of address: the bare meeting for commands on the meeting as a whole, and the meeting
  // with the member's name behind the slash for commands on one member.
  const std::string admin42 =
      "<iq type='set' id='ID' to='42@meeting.localhost'><query xmlns='" + kAdmin + "'>";
  const std::string admin20002 =
      "<iq type='set' id='ID' to='42@meeting.localhost/20002'><query xmlns='" + kAdmin + "'>";
  // Anna is never marked as joined here, and still the spokesman, microphone, kick and
  // camera-close requests leave. The window position is the one that needs the member to be in.
  // Closing all microphones but one goes to the bare meeting, with the spared member in uid.
  const Case cases[] = {
      {"spokesman", [](MeetingComponent& c) { return c.SetSpokesman(kMid, kAnna, 0); }, 0,
       admin42 + "<cmd var='meeting#data'><field var='spokesman'>20002</field></cmd></query></iq>"},
      {"no spokesman", [](MeetingComponent& c) { return c.SetSpokesman(kMid, im::UID(), 0); }, 0,
       admin42 + "<cmd var='meeting#data'><field var='spokesman'/></cmd></query></iq>"},
      {"a member's microphone",
       [](MeetingComponent& c) { return c.EnableAudio(kMid, kAnna, true, 0); }, 0,
       admin20002 +
           "<cmd var='meeting#device' uid='20002'><audio action='open'/></cmd></query></iq>"},
      {"all microphones but one",
       [](MeetingComponent& c) { return c.CloseAudioExcept(kMid, kAnna); }, 0,
       admin42 +
           "<cmd var='meeting#device' uid='20002'><audio>closeexcept</audio></cmd></query></iq>"},
      {"kick", [](MeetingComponent& c) { return c.Kick(kMid, kAnna, 0); }, 0,
       admin20002 + "<cmd var='meeting#member' uid='20002'><kick/></cmd></query></iq>"},
      {"kick in another meeting",
       [](MeetingComponent& c) { return c.Kick(MID(int64_t{43}), kAnna, 0); },
       MeetingResultNotRunning, ""},
      {"a member's camera closed",
       [](MeetingComponent& c) { return c.EnableVideo(kMid, kAnna, false, 0); }, 0,
       admin20002 +
           "<cmd var='meeting#device' uid='20002'><video action='close'/></cmd></query></iq>"},
      {"position of a member who is not in",
       [](MeetingComponent& c) {
         // Nothing is known of Anna's video, so the call ends with -1 before a request is built.
         return c.SetVideoWindowPosition(kMid, VideoLayout1, kAnna, 2, 0);
       },
       -1, ""},
  };
  for (const Case& c : cases) {
    Running r;
    EXPECT_EQ(c.call(r.component), c.result) << c.what;
    EXPECT_EQ(r.client.Take(), c.xml.empty() ? Sent{} : Sent{c.xml}) << c.what;
    EXPECT_TRUE(r.meeting->calls.empty()) << c.what;
  }
}

// A position counts as taken once some member holds it. The request carries its 1-based place in
// the layout list, so the service must know the same list order to find the position itself.
TEST(MeetingCommands, OpeningAMembersCameraTakesTheFirstFreePlace) {
  Running r;
  r.meeting->SetMemberJoined(kAnna, true);
  r.meeting->SetMemberVideoStatus(kAnna, VideoStatusAvailable, -1);
  // Position 3 goes to another member on the next line, so the first free entry is 4. It stands
  // second in the list, hence pos='2' in the request.
  r.meeting->SetVideoLayoutList(VideoLayout1, {3, 4, 1});
  r.meeting->SetVideoId(im::UID("20003@localhost"), 3);
  EXPECT_EQ(r.component.EnableVideo(kMid, kAnna, true, 0), 0);
  EXPECT_EQ(r.client.Take(),
            (Sent{"<iq type='set' id='ID' to='42@meeting.localhost/20002'><query xmlns='" + kAdmin +
                  "'><cmd var='meeting#device'><video action='set' layout='layout1' pos='2'/>"
                  "</cmd></query></iq>"}))
      << "the place in the list, not the entry";
  // Now 3, 4 and 1 are all held by others, so the next opening finds no free place, gives -1 and
  // sends nothing.
  r.meeting->SetVideoId(im::UID("20004@localhost"), 4);
  r.meeting->SetVideoId(im::UID("20005@localhost"), 1);
  EXPECT_EQ(r.component.EnableVideo(kMid, kAnna, true, 0), -1);
  EXPECT_TRUE(r.client.Take().empty());
}

TEST(MeetingCommands, TheOwnMicrophoneAndCamera) {
  Running r;
  // The own member is switched locally and reported in the user namespace.
  EXPECT_EQ(r.component.EnableAudio(kMid, kSelf, false, 0), 0);
  EXPECT_EQ(r.client.Take(),
            (Sent{"<iq type='set' id='ID' to='42@meeting.localhost'><query xmlns='" + kUser +
                  "'><cmd var='meeting#device' uid='10001'><audio action='close'/></cmd></query>"
                  "</iq>"}));
  // The camera: capture, a position from the service, preview and render.
  int result = -2;
  // Opening the own camera blocks until the service has given a position, even with 0 as the last
  // argument. It therefore runs on its own thread while the test thread answers as the service.
  std::thread caller([&] { result = r.component.EnableVideo(kMid, kSelf, true, 0); });
  // Returns once the request has left, and gives the id the answer must carry to be matched to it.
  // The microphone's report was already taken above, so the count starts from nothing.
  const std::string id = r.client.WaitSent(1);
  r.Answer("<iq type='result' id='" + id +
               "' from='42@meeting.localhost'><query><cmd><vid>3</vid>"
               "</cmd></query></iq>",
           MOAllocateVideoId);
  // The join must come before result and the recorded calls are read, since the other thread
  // writes them.
  caller.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(r.meeting->calls,
            (std::vector<std::string>{"voice off", "capture on", "preview on", "render 10001 3"}));
  // The camera is heard twice: first open with position 0, when the preview runs, then open at 3,
  // the vid from the answer.
  EXPECT_EQ(r.Drained(), (Lines{"audio 10001 1", "video 10001 2 0", "video 10001 2 3"}));
  Sent sent = r.client.Take();
  // The first stanza is the request for a position, the second the report of the opened camera.
  // The assert stops the test before sent[1] could be read out of range.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], "<iq type='set' id='ID' to='42@meeting.localhost'><query xmlns='" + kUser +
                         "'><cmd var='meeting#device' uid='10001'><video action='open' vid='3'/>"
                         "</cmd></query></iq>");
  // Opening again while the position is held: refused, the capture stays on.
  r.meeting->SetVideoId(kSelf, 3);
  r.meeting->calls.clear();
  // No thread answers here, so the refusal has to come from the local state. A wait for the
  // service would block the test.
  EXPECT_EQ(r.component.EnableVideo(kMid, kSelf, true, 0), MeetingResultConflict);
  EXPECT_EQ(r.meeting->calls, (std::vector<std::string>{"capture on"}));
  // Closing without a known position still reports the close.
  r.meeting->RemoveVideoId(kSelf);
  r.meeting->calls.clear();
  r.client.Take();
  // With no position known the report has no vid attribute, and the render and the preview are
  // stopped all the same.
  EXPECT_EQ(r.component.EnableVideo(kMid, kSelf, false, 0), 0);
  EXPECT_EQ(r.meeting->calls, (std::vector<std::string>{"stop render 10001", "preview off"}));
  EXPECT_EQ(r.client.Take(),
            (Sent{"<iq type='set' id='ID' to='42@meeting.localhost'><query xmlns='" + kUser +
                  "'><cmd var='meeting#device' uid='10001'><video action='close'/></cmd></query>"
                  "</iq>"}));
}

// The service ends the meeting while the camera's position is awaited: the
// parse thread cleans the meeting at once (no lock is held across the wait)
// and the late answer finds no meeting to open the camera in.
TEST(MeetingCommands, AMeetingEndsWhileTheCameraWaitsForItsPosition) {
  // The test thread takes the part of the parse thread. If cleaning the meeting had to wait for
  // the blocked caller, handlePresence would not return before the long wait of 20000 ran out.
  Running r;
  int result = -2;
  std::thread caller([&] { result = r.component.EnableVideo(kMid, kSelf, true, 20000); });
  const std::string id = r.client.WaitSent(1);
  r.component.handlePresence(meetingtest::Parse("<presence type='unavailable' "
                                                "from='42@meeting.localhost'><x xmlns='" +
                                                kUser + "'><stop/></x></presence>")
                                 .get());
  // Checked before the late answer is delivered, which shows that the stop alone ended the
  // meeting.
  EXPECT_FALSE(r.component.IsCurrentMeeting(kMid));
  r.Answer("<iq type='result' id='" + id +
               "' from='42@meeting.localhost'><query><cmd><vid>3</vid>"
               "</cmd></query></iq>",
           MOAllocateVideoId);
  caller.join();
  EXPECT_EQ(result, MeetingResultNotRunning) << "not the wait's time-out";
}

// The service ends the meeting while a command awaits its answer: the parse
// thread cleans the meeting at once and the command returns its failure
// without an answer (a wait for the answer would end in the time-out code).
TEST(MeetingCommands, AMeetingEndsWhileACommandAwaitsTheService) {
  struct Case {
    const char* name;
    std::function<int(MeetingComponent&)> command;
  };
  // It also must not be 0, because with 0 commands such as the spokesman's return at once and
  // there would be no wait to interrupt.
  constexpr int kWait = 10000;  // bounds the test should the wait not end
  const Case cases[] = {
      {"spokesman", [](MeetingComponent& c) { return c.SetSpokesman(kMid, kAnna, kWait); }},
      {"kick", [](MeetingComponent& c) { return c.Kick(kMid, kAnna, kWait); }},
      {"member audio", [](MeetingComponent& c) { return c.EnableAudio(kMid, kAnna, true, kWait); }},
      {"layout",
       [](MeetingComponent& c) {
         return c.SwitchLayout(kMid, MeetingLayoutFullScreen, MeetingServiceWhiteBoard, kWait);
       }},
      {"video position",
       [](MeetingComponent& c) {
         return c.SetVideoWindowPosition(kMid, VideoLayout1, kSelf, 2, kWait);
       }},
      {"camera", [](MeetingComponent& c) { return c.EnableVideo(kMid, kSelf, true, kWait); }},
      {"declined request",
       [](MeetingComponent& c) { return c.ReplyOpenVideoRequest(kMid, kAnna, false, kWait); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Running r;
    // Without a known video status the position command is refused with -1 before it sends
    // anything, and WaitSent below would wait for a request that never leaves.
    if (std::string(c.name) == "video position") {
      r.meeting->SetMemberVideoStatus(kSelf, VideoStatusAvailable, 0);
    }
    int result = -2;
    std::thread caller([&] { result = c.command(r.component); });
    // The awaited request is the last one to leave (the declined request
    // first gives its position back without waiting).
    r.client.WaitSent(std::string(c.name) == "declined request" ? 2 : 1);
    r.component.handlePresence(meetingtest::Parse("<presence type='unavailable' "
                                                  "from='42@meeting.localhost'><x xmlns='" +
                                                  kUser + "'><stop/></x></presence>")
                                   .get());
    EXPECT_FALSE(r.component.IsCurrentMeeting(kMid));
    // No answer is ever delivered in this test, so a prompt return of the caller can come only
    // from the cleaning of the meeting.
    caller.join();
    if (std::string(c.name) == "declined request") {
      // The reply gives 0 whatever the decline's answer; what counts is
      // that the stop above was not held up behind the decline's wait.
      EXPECT_EQ(result, 0);
    } else {
      EXPECT_EQ(result, MeetingResultNotRunning) << "not the wait's time-out";
    }
  }
}

// The meeting ends in the narrow moment after a command checked it and
// before its request is awaited (the hook runs the service's stop right
// there): the request is not sent and the command returns at once instead
// of waiting out its time-out.
TEST(MeetingCommands, AMeetingThatEndsJustBeforeTheWaitIsNotAwaited) {
  // The hook brings about the race on the calling thread itself, so the test needs no second
  // thread and does not depend on timing.
  struct Case {
    const char* name;
    std::function<int(MeetingComponent&)> command;
    int result;
    size_t sent;  // what leaves before the awaited request
  };
  constexpr int kWait = 3000;  // bounds the test should the wait not end
  const Case cases[] = {
      {"spokesman", [](MeetingComponent& c) { return c.SetSpokesman(kMid, kAnna, kWait); },
       MeetingResultNotRunning, 0},
      {"kick", [](MeetingComponent& c) { return c.Kick(kMid, kAnna, kWait); },
       MeetingResultNotRunning, 0},
      {"member audio", [](MeetingComponent& c) { return c.EnableAudio(kMid, kAnna, true, kWait); },
       MeetingResultNotRunning, 0},
      {"layout",
       [](MeetingComponent& c) {
         return c.SwitchLayout(kMid, MeetingLayoutFullScreen, MeetingServiceWhiteBoard, kWait);
       },
       MeetingResultNotRunning, 0},
      {"video position",
       [](MeetingComponent& c) {
         return c.SetVideoWindowPosition(kMid, VideoLayout1, kSelf, 2, kWait);
       },
       MeetingResultNotRunning, 0},
      {"camera position",
       [](MeetingComponent& c) { return c.EnableVideo(kMid, kSelf, true, kWait); },
       MeetingResultNotRunning, 0},
      {"camera closed",
       [](MeetingComponent& c) { return c.EnableVideo(kMid, kSelf, false, kWait); },
       MeetingResultNotRunning, 0},
      // The position is given back first; the reply gives 0 whatever the
      // decline's answer.
      {"declined request",
       [](MeetingComponent& c) { return c.ReplyOpenVideoRequest(kMid, kAnna, false, kWait); }, 0,
       1},
      // The probe fails, and the replay finds no meeting.
      {"probe", [](MeetingComponent& c) { return c.RefreshStatus(kMid, 0, kWait); }, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Running r;
    if (std::string(c.name) == "video position") {
      r.meeting->SetMemberVideoStatus(kSelf, VideoStatusAvailable, 0);
    }
    // Counts the hook's runs. Only the first one ends the meeting, and the check for exactly 1
    // below also fails if a command starts a second awaited operation.
    int ended = 0;
    r.component.SetPendingHook([&](MeetingOperation) {
      if (ended++ != 0) return;
      r.component.handlePresence(meetingtest::Parse("<presence type='unavailable' "
                                                    "from='42@meeting.localhost'><x xmlns='" +
                                                    kUser + "'><stop/></x></presence>")
                                     .get());
    });
    EXPECT_EQ(c.command(r.component), c.result) << "not the wait's time-out";
    // The hook refers to locals of this loop pass, so it is taken out before they go out of scope.
    r.component.SetPendingHook(nullptr);
    EXPECT_EQ(ended, 1) << "the meeting did not end between the check and the wait";
    EXPECT_FALSE(r.component.IsCurrentMeeting(kMid));
    EXPECT_EQ(r.client.Take().size(), c.sent) << "a request for the ended meeting left";
  }
}

// The kind sets where the replay starts: 0 gives everything from presence on, 3 starts at the
// video and 4 at the spokesman. The order of the remaining lines stays the same.
TEST(MeetingCommands, RefreshReplaysTheMeetingToTheHandlers) {
  struct Case {
    int kind;
    Lines heard;
  };
  const Case cases[] = {
      {0,
       {"presence 42 20002 in android", "terminal 20002 android", "audio 20002 2",
        "video 20002 2 3", "spokesman 20002", "switch 1 3", "layout 0 3 1"}},
      {3, {"video 20002 2 3", "spokesman 20002", "switch 1 3", "layout 0 3 1"}},
      {4, {"spokesman 20002", "switch 1 3", "layout 0 3 1"}},
  };
  for (const Case& c : cases) {
    Running r;
    r.meeting->SetMemberJoined(kAnna, true);
    r.meeting->SetMemberTerminal(kAnna, "android");
    r.meeting->SetMemberAudioStatus(kAnna, AudioStatusOpened);
    // Opened at position 3 is what the handlers hear as "video 20002 2 3".
    r.meeting->SetMemberVideoStatus(kAnna, VideoStatusOpened, 3);
    r.meeting->SetSpokesman(kAnna);
    r.meeting->layout = MeetingLayoutFullScreen;
    r.meeting->layoutContent = MeetingServiceVideo;
    r.meeting->SetVideoLayoutList(VideoLayout1, {3, 1});
    EXPECT_EQ(r.component.RefreshStatus(kMid, c.kind, 0), 0) << c.kind;
    // Read without a barrier, so the replay has to reach the handlers before RefreshStatus
    // returns.
    EXPECT_EQ(r.handler.Now(), c.heard) << c.kind;
  }
}

TEST(MeetingCommands, ReadsAndTheirRefusals) {
  Running r;
  // For a meeting that is not running the refusals differ by method: 0 for the reply, -1 for
  // hiding and the not-running code for showing. A caller cannot test for one common value.
  EXPECT_EQ(r.component.ReplyOpenVideoRequest(MID(int64_t{43}), kAnna, true, 0), 0);
  EXPECT_EQ(r.component.HideMembersVideo(MID(int64_t{43}), 0), -1);
  EXPECT_EQ(r.component.ShowMemberVideo(MID(int64_t{43}), kAnna, 0), MeetingResultNotRunning);
  EXPECT_EQ(r.component.RestartEngine(kMid), MeetingResultFeatureNotImplemented);
  EXPECT_EQ(r.component.Reserved29(kMid, 1, 2, 3), MeetingResultFeatureNotImplemented);
  EXPECT_EQ(r.component.GetNetworkQuality(MID(int64_t{43})), 0);
  int level = -1;
  EXPECT_EQ(r.component.GetMemberAudioLevel(kMid, kAnna, &level), 0);
  EXPECT_EQ(level, 30);
  // The single read above worked without a list entry, but the read of all levels goes by the
  // members in the meeting list, so both are entered first.
  MemberInfo anna(kMid, kAnna);
  r.component.MeetingList().UpdateMember(anna, false);
  r.component.MeetingList().UpdateMember(MemberInfo(kMid, kSelf), false);
  std::map<im::UID, int> levels;
  EXPECT_EQ(r.component.GetMembersAudioLevel(kMid, &levels), 0);
  EXPECT_EQ(levels, (std::map<im::UID, int>{{kAnna, 30}, {kSelf, 7}}));
  // Traffic: the running meeting's on top of the ended meetings'.
  int traffic[12];
  EXPECT_EQ(r.component.GetTraffic(traffic), 0);
  EXPECT_EQ(traffic[0], 100);
  // Cleaning adds the ended meeting's 100 to the kept total. The second meeting brings another
  // 100, so the next read gives 200.
  r.component.CleanMeeting();
  r.component.InstallMeeting(std::make_unique<MediaMeeting>(kMid, kSelf, &r.context));
  EXPECT_EQ(r.component.GetTraffic(traffic), 0);
  EXPECT_EQ(traffic[0], 200);
  EXPECT_TRUE(r.client.Take().empty());
}

}  // namespace
}  // namespace meeting
