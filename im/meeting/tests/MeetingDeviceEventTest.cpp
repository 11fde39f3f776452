// Device and video events: an administrator's commands and the members'
// announcements, what the running meeting is asked to do, what the service
// is told and what the handlers hear.
#include <gtest/gtest.h>

#include <future>

#include "MeetingTestSupport.h"

namespace meeting {
namespace {

using meetingtest::HandlerRecorder;
using meetingtest::LoggedIn;
using meetingtest::Parse;
using meetingtest::StateOnlyMeeting;
using Lines = std::vector<std::string>;

// 10001 is the local user and 20002 another member. The administrator 20001 appears only as the
// sender of the events.
const MID kMid(int64_t{42});
const im::UID kSelf("10001@localhost");
const im::UID kAnna("20002@localhost");
const std::string kAdmin = "http://proto.localhost/protocol/meeting#admin";
const std::string kUser = "http://proto.localhost/protocol/meeting#user";

// Records the engine calls; the echo of the own camera can be made to fail.
class EngineMeeting : public StateOnlyMeeting {
 public:
  using StateOnlyMeeting::StateOnlyMeeting;
  // The voice and preview calls succeed whatever failEcho says, so a case with a failing echo gets
  // past the preview and breaks at the render.
  int StartLocalVoice() override { return Call("voice on", 0); }
  int StopLocalVoice() override { return Call("voice off", 0); }
  int StartLocalVideo() override { return Call("preview on", 0); }
  int StopLocalVideo() override { return Call("preview off", 0); }
  int StartMemberVideo(const im::UID& member, int id) override {
    return Call("render " + member.UserName() + " " + std::to_string(id), failEcho ? -1 : 0);
  }
  int StopMemberVideo(const im::UID& member) override {
    return Call("stop render " + member.UserName(), 0);
  }
  Lines calls;
  bool failEcho = false;

 private:
  int Call(const std::string& name, int result) {
    calls.push_back(name);
    return result;
  }
};

struct Running : LoggedIn {
  Running() {
    auto owned = std::make_unique<EngineMeeting>(kMid, kSelf, &context);
    // Taken before the move empties the unique_ptr, so that tests can set positions and read calls
    // on a meeting the component owns.
    meeting = owned.get();
    component.InstallMeeting(std::move(owned));
    component.AddHandler(&handler);
    client.Take();
  }
  // The handler dies before the component in the base class, so the component has to let go of it
  // here.
  ~Running() { component.RemoveHandler(&handler); }
  // The cmd text is pasted inside the open tag, so it starts with a space and its attributes and
  // brings the closing bracket itself, as in " uid='20002'><video action='close'/>". The from part
  // becomes the sender's name behind the slash.
  void Presence(const std::string& ns, const std::string& from, const std::string& cmd) {
    component.handlePresence(Parse("<presence from='42@meeting.localhost/" + from + "'><x xmlns='" +
                                   ns + "'><cmd var='meeting#device'" + cmd +
                                   "</cmd></x></presence>")
                                 .get());
  }
  // Everything heard once the event and the notifications it queued have
  // run: a barrier queued behind the event queues a second one behind them.
  Lines Drained() {
    std::promise<void> drained;
    component.Enqueue([&] { component.Enqueue([&] { drained.set_value(); }); });
    drained.get_future().wait_for(std::chrono::seconds(30));
    return handler.Now();
  }
  // The device actions sent to the service, in order.
  Lines Reports() {
    Lines actions;
    for (const std::string& xml : client.Take()) {
      const size_t at = xml.find("<video action='");
      const size_t audio = xml.find("<audio action='");
      const size_t from = at != std::string::npos ? at : audio;
      if (from != std::string::npos)
        actions.push_back(xml.substr(from, xml.find("/>", from) - from));
    }
    return actions;
  }
  JoinContext context;
  EngineMeeting* meeting;
  HandlerRecorder handler;
};

// Administrator commands on the own devices act on the engine, notify the handlers and, where the
// state changed by opening or failed, report to the service. Each case checks all three, since a
// step can fail between them.
TEST(MeetingDeviceEvents, AdministratorCommandsForTheLocalUser) {
  struct Case {
    const char* what;
    std::string cmd;
    bool failEcho;
    // Decides how an opening is taken: with 2 held, an opening at 2 or at 3 does nothing, while
    // with none held it starts the preview and the render.
    int heldBefore;  // the own position before, 0 none
    Lines calls;
    Lines heard;
    Lines reports;
  };
  // In the failing cases the render gives -1 after the preview has started. A plain opening then
  // stops the preview and reports dealloc. An open_exchange leaves the preview on, still carries
  // out the exchange and reports the failure with both positions. Occupying the held position 2
  // closes the camera fully and opens it again there.
  const Case cases[] = {
      {"microphone opened by an administrator (video ignored)",
       " uid='10001'><audio action='open'/><video action='close'/>",
       false,
       0,
       {"voice on"},
       {"audio 10001 2", "own-audio 2 by 20001"},
       {"<audio action='open'"}},
      {"audio without action", " uid='10001'><audio>opened</audio>", false, 0, {}, {}, {}},
      {"camera opened at position 2",
       " uid='10001'><video action='open' vid='2'/>",
       false,
       0,
       {"preview on", "render 10001 2"},
       {"video 10001 2 0", "video 10001 2 2"},
       {"<video action='open' vid='2'"}},
      {"the echo fails",
       " uid='10001'><video action='open' vid='2'/>",
       true,
       0,
       {"preview on", "render 10001 2", "preview off"},
       {"video 10001 2 0", "video 10001 0 0"},
       {"<video action='dealloc'"}},
      {"opened where it already is",
       " uid='10001'><video action='open' vid='2'/>",
       false,
       2,
       {},
       {},
       {}},
      {"opened while held elsewhere",
       " uid='10001'><video action='open' vid='3'/>",
       false,
       2,
       {},
       {},
       {}},
      {"exchange with positions 9 and 0",
       " uid='10001'><video action='exchange' vid='9' vid2='0'/>",
       false,
       0,
       {},
       {"exchanged 9 0 null"},
       {}},
      {"open and exchange, echo failing",
       " uid='10001'><video action='open_exchange' vid='1' vid2='3'/>",
       true,
       0,
       {"preview on", "render 10001 3"},
       {"video 10001 2 0", "exchanged 1 3 null"},
       {"<video action='open_exchange_fail' vid='1' vid2='3'"}},
      {"occupy of the own position",
       " uid='10001'><video action='occupy' vid='2'/>",
       false,
       2,
       {"stop render 10001", "preview off", "preview on", "render 10001 2"},
       {"video 10001 1 2", "video 10001 1 0", "video 10001 2 0", "video 10001 2 2"},
       {"<video action='open' vid='2'"}},
      {"camera closed",
       " uid='10001'><video action='close'/>",
       false,
       2,
       {"preview off", "stop render 10001"},
       {"video 10001 1 0", "video 10001 1 2"},
       {}},
  };
  for (const Case& c : cases) {
    Running r;
    r.meeting->failEcho = c.failEcho;
    if (c.heldBefore != 0) r.meeting->SetVideoId(kSelf, static_cast<unsigned>(c.heldBefore));
    r.Presence(kAdmin, "20001", c.cmd);
    // Has to come first: the drain waits until the event has run, and only then are the recorded
    // calls and the sent reports complete.
    EXPECT_EQ(r.Drained(), c.heard) << c.what;
    EXPECT_EQ(r.meeting->calls, c.calls) << c.what;
    EXPECT_EQ(r.Reports(), c.reports) << c.what;
  }
}

// The commands concern cameras of other members, so only their renders move and nothing is
// reported to the service.
TEST(MeetingDeviceEvents, AdministratorCommandsForAnotherMember) {
  struct Case {
    const char* what;
    std::string cmd;
    Lines calls;
    Lines heard;
    int annaAfter;  // Anna's position afterwards, -1 none
  };
  // Anna starts at position 3 in each case. An opening at 4 stops the old render before starting
  // the new one, and an exchange of 1 and 3 moves her to 1 without touching the render. When 20003
  // occupies 3 her render stops and a close is heard, but her recorded position stays 3.
  const Case cases[] = {
      {"open moves the render",
       " uid='20002'><video action='open' vid='4'/>",
       {"stop render 20002", "render 20002 4"},
       {"video 20002 1 3", "video 20002 2 4"},
       4},
      {"open without vid", " uid='20002'><video action='open'/>", {}, {}, 3},
      {"close",
       " uid='20002'><video action='close'/>",
       {"stop render 20002"},
       {"video 20002 1 3"},
       -1},
      {"exchange",
       " uid='20002'><video action='exchange' vid='1' vid2='3'/>",
       {},
       {"exchanged 1 3 null"},
       1},
      {"occupy stops the holder",
       " uid='20003'><video action='occupy' vid='3'/>",
       {"stop render 20002"},
       {"video 20002 1 3"},
       3},
  };
  for (const Case& c : cases) {
    Running r;
    r.meeting->SetVideoId(kAnna, 3);
    r.Presence(kAdmin, "20001", c.cmd);
    EXPECT_EQ(r.Drained(), c.heard) << c.what;
    EXPECT_EQ(r.meeting->calls, c.calls) << c.what;
    // Starts at -1, the value the table uses for no position.
    int position = -1;
    r.meeting->GetVideoId(kAnna, position);
    EXPECT_EQ(position, c.annaAfter) << c.what;
    EXPECT_TRUE(r.Reports().empty()) << c.what;
  }
}

// Announcements come in the user namespace, from the members themselves. They change what is
// rendered and heard here, but do not switch the local devices.
TEST(MeetingDeviceEvents, MembersAnnouncements) {
  struct Case {
    const char* what;
    std::string from;
    std::string cmd;
    Lines calls;
    Lines heard;
  };
  // The uid and the sender can differ: a close from 20003 that names 20002 stops the render of
  // 20003, and is heard with -1 because no position was held. An occupy starts the render without
  // a notification, and the announcement sent by the local user is dropped.
  const Case cases[] = {
      {"microphone", "20002", " uid='20002'><audio action='open'/>", {}, {"audio 20002 2"}},
      {"own echo ignored", "10001", " uid='10001'><audio action='open'/>", {}, {}},
      {"camera opened",
       "20002",
       " uid='20002'><video action='open' vid='2'/>",
       {"render 20002 2"},
       {"video 20002 2 2"}},
      {"closed by the sender, not by uid",
       "20003",
       " uid='20002'><video action='close'/>",
       {"stop render 20003"},
       {"video 20003 1 -1"}},
      {"exchange_open without vid2",
       "20002",
       " uid='20002'><video action='exchange_open' vid='1'/>",
       {},
       {}},
      {"exchange_open with vid2 5",
       "20002",
       " uid='20002'><video action='exchange_open' vid='1' vid2='5'/>",
       {},
       {}},
      {"occupy notifies nobody",
       "20002",
       " uid='20002'><video action='occupy' vid='1'/>",
       {"render 20002 1"},
       {}},
      {"decline names the sender",
       "20003",
       " uid='20002'><video action='decline'/>",
       {},
       {"declined 20003"}},
  };
  for (const Case& c : cases) {
    Running r;
    r.Presence(kUser, c.from, c.cmd);
    // Drained before the calls are compared, so that an empty list means the event was ignored and
    // not that it had yet to run.
    EXPECT_EQ(r.Drained(), c.heard) << c.what;
    EXPECT_EQ(r.meeting->calls, c.calls) << c.what;
  }
}

}  // namespace
}  // namespace meeting
