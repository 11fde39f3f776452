// The running meeting on its own: its four sessions against halls in this
// process and a manually clocked media engine per meeting. The login wait
// and its refusals, chat and whiteboard relays between two meetings of one
// hall, the media commands' refusals, and the order of the engine calls of
// the engine set-up and tear-down.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "ForwardingMeeting.h"
#include "hall/ConferenceHall.h"
#include "hall/DataHall.h"
#include "media/EngineHost.h"
#include "network/session/SessionEntry.h"
#include "network/session/WhiteBoardRecord.h"

namespace meeting {
namespace {

using Lines = std::vector<std::string>;
const MID kMid(int64_t{42});
const im::UID kAlice("10001@localhost"), kBob("10002@localhost"), kEve("10003@localhost");

// What the meeting reports, as lines, with a wait for the next ones.
class Reports : public MeetingEventHandler, public WBDataHandler {
 public:
  void OnMemberVideoChanged(const MID&, const im::UID&, VideoStatus, int) override {}
  void OnScreenShareResolutionChanged(const MID&, uint16_t, uint16_t) override {}
  void OnGroupChatMessage(const MID&, const im::UID& sender, const std::string& text,
                          int64_t time) override {
    Add("room " + sender.UserName() + " " + text + " " + std::to_string(time));
  }
  void OnSingleChatMessage(const MID&, const im::UID& sender, const std::string& text,
                           int64_t time) override {
    Add("private " + sender.UserName() + " " + text + " " + std::to_string(time));
  }
  void OnChatSessionActive(const MID&) override { Add("history"); }
  void OnSessionConnected(const MID&, MeetingServiceType s) override {
    Add("connected " + std::to_string(s));
  }
  void OnSessionDisconnected(const MID&, MeetingServiceType s) override {
    Add("disconnected " + std::to_string(s));
  }
  void OnSessionClosed(const MID&, MeetingServiceType s) override {
    Add("closed " + std::to_string(s));
  }
  void OnWBData(const MID&, const im::UID& sender, const char* data, int32_t length) override {
    Add("board [" + sender.UserName() + "] " + std::string(data, static_cast<size_t>(length)));
  }

  // Waits (bounded against a hang) until a line holds `wanted`; whether one
  // came.
  bool WaitFor(const std::function<bool(const std::string&)>& wanted) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(30), [&] {
      return std::find_if(lines_.begin(), lines_.end(), wanted) != lines_.end();
    });
  }
  bool WaitFor(const std::string& line) {
    return WaitFor([&](const std::string& got) { return got == line; });
  }
  Lines Take() {
    std::lock_guard<std::mutex> hold(lock_);
    return std::exchange(lines_, {});
  }

 private:
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.push_back(line);
    changed_.notify_all();
  }
  std::mutex lock_;
  std::condition_variable changed_;
  Lines lines_;
};

hall::ConferenceHall::Options OpenHall() {
  hall::ConferenceHall::Options options;
  options.password = "";
  return options;
}

hall::DataHall::Options OpenData(hall::DataHall::Content content, int32_t refusal = 0) {
  hall::DataHall::Options options;
  options.password = "";
  options.content = content;
  options.refusal = refusal;
  return options;
}

class ForwardingMeetingTest : public testing::Test {
 protected:
  ForwardingMeetingTest()
      : voice_(OpenHall()),
        video_(OpenHall()),
        chat_(OpenData(hall::DataHall::Content::kChat)),
        board_(OpenData(hall::DataHall::Content::kWhiteboard)) {
    EXPECT_TRUE(network::session::InitializeNetwork());
    network::session::SetLocalJID("10001@localhost/pc");
  }
  ~ForwardingMeetingTest() override {
    meetings_.clear();
    network::session::ShutdownSingletons();
    network::session::ShutdownNetwork();
  }

  // A member's meeting over the halls (the chat hall's port may be another
  // hall's), with its own engine; Alice has channel 5, Bob 6.
  ForwardingMeeting& Join(const im::UID& self, uint16_t chatPort = 0) {
    auto* context = new JoinContext;
    context->request.mid = kMid;
    context->request.wbDataHandler = &reports_[meetings_.size()];
    context->request.localVideoWnd = reinterpret_cast<ui::HWND>(1);
    context->request.videoListWnd = reinterpret_cast<ui::HWND>(2);
    for (int position = 1; position <= 4; ++position) {
      const float left = 0.25f * static_cast<float>(position - 1);
      context->request.videoRegions[position] = VideoRegion{0, left, 0.0f, left + 0.25f, 1.0f};
    }
    auto hall = [](ServerAddressList& list, uint16_t port, int32_t session) {
      list.addresses.emplace_back("127.0.0.1", port);
      list.sessionId = session;
    };
    hall(context->audio, voice_.discovery_port(0), 7001);
    hall(context->video, video_.discovery_port(0), 7001);
    hall(context->chat, chatPort != 0 ? chatPort : chat_.discovery_port(0), 7002);
    hall(context->whiteboard, board_.discovery_port(0), 7002);
    context->channelId = self == kAlice ? 5 : 6;
    context->channelIds = {{kAlice, 5}, {kBob, 6}};
    engines_.push_back(engine::CreateEngine(engine::ManualClock()));
    engine::Engine* engine = engines_.back().get();
    meetings_.push_back(std::make_unique<ForwardingMeeting>(
        kMid, self, context, MeetingEngine{engine->GetInterface(), engine->GetWrapper()}));
    meetings_.back()->SetEventHandler(&reports_[meetings_.size() - 1]);
    return *meetings_.back();
  }
  engine::Engine& EngineOf(size_t meeting) { return *engines_[meeting]; }

  hall::ConferenceHall voice_;
  hall::ConferenceHall video_;
  hall::DataHall chat_;
  hall::DataHall board_;
  Reports reports_[2];
  std::vector<std::unique_ptr<engine::Engine>> engines_;
  std::vector<std::unique_ptr<ForwardingMeeting>> meetings_;
};

TEST_F(ForwardingMeetingTest, AMeetingStartsOnceAndIsGoneAfterItsStop) {
  ForwardingMeeting& meeting = Join(kAlice);
  EXPECT_EQ(meeting.SendGroupMessage("early", 1), MeetingResultNoConnection);
  ASSERT_EQ(meeting.Start(20000), 0);
  EXPECT_TRUE(meeting.IsRunning());
  EXPECT_EQ(meeting.Start(20000), MeetingResultAlreadyRunning);
  EXPECT_EQ(meeting.Initialize(), MeetingResultAlreadyRunning);
  EXPECT_EQ(meeting.RestartMediaSession("chat", *meeting.GetJoinContext()), 0);
  meeting.Stop();
  EXPECT_FALSE(meeting.IsRunning());
  EXPECT_EQ(meeting.GetJoinContext(), nullptr);
  EXPECT_EQ(meeting.Initialize(), MeetingResultNotRunning) << "the join context is gone";
  EXPECT_EQ(meeting.Destroy(), 0);
  EXPECT_EQ(meeting.Destroy(), 0);
}

TEST_F(ForwardingMeetingTest, TheLoginWaitEndsWithItsTimeOutOrTheFirstRefusal) {
  {
    ForwardingMeeting& meeting = Join(kAlice);
    EXPECT_EQ(meeting.Start(0), MeetingResultTimeout);
    EXPECT_FALSE(meeting.IsRunning());
    EXPECT_EQ(meeting.SendGroupMessage("after", 1), MeetingResultNoConnection)
        << "the sessions are gone";
  }
  // A chat hall that refuses every validation: the first refusal ends the
  // wait although the others may still log in.
  hall::DataHall refusing(OpenData(hall::DataHall::Content::kChat, 30006));
  ForwardingMeeting& meeting = Join(kBob, refusing.discovery_port(0));
  EXPECT_EQ(meeting.Start(60000), MeetingResultBadRequest);
  EXPECT_FALSE(meeting.IsRunning());
}

// A meeting that ended before or during its login wait: the wait ends at
// once with "not running" (not with the halls' answer, nor its time-out),
// and the sessions it started are gone.
TEST_F(ForwardingMeetingTest, AnAbandonedLoginWaitEndsAtOnce) {
  ForwardingMeeting& meeting = Join(kAlice);
  meeting.AbandonStart();
  EXPECT_EQ(meeting.Start(60000), MeetingResultNotRunning);
  EXPECT_FALSE(meeting.IsRunning());
  EXPECT_EQ(meeting.SendGroupMessage("after", 1), MeetingResultNoConnection)
      << "the sessions are gone";
}

TEST_F(ForwardingMeetingTest, ChatAndWhiteboardTravelBetweenTwoMeetingsOfOneHall) {
  ForwardingMeeting& alice = Join(kAlice);
  ForwardingMeeting& bob = Join(kBob);
  ASSERT_EQ(alice.Start(20000), 0);
  ASSERT_EQ(bob.Start(20000), 0);
  ASSERT_TRUE(chat_.WaitForConnections(2));

  // The room and a private message, each to the handler slot of its kind.
  ASSERT_EQ(bob.SendGroupMessage("to the room", 11), 0);
  EXPECT_TRUE(reports_[0].WaitFor("room 10002 to the room 11"));
  ASSERT_EQ(bob.SendSingleMessage("to alice", kAlice, 12), 0);
  EXPECT_TRUE(reports_[0].WaitFor("private 10002 to alice 12"));
  // Nobody without a channel; nothing too long for the session.
  EXPECT_EQ(bob.SendSingleMessage("to eve", kEve, 13), MeetingResultNotFound);
  EXPECT_EQ(bob.SendGroupMessage(std::string(5001, 'x'), 14), MeetingResultBadRequest);
  EXPECT_EQ(bob.RequestChatHistory(std::string(17, 'g')), -1) << "16 bytes at most";

  // A whiteboard record reaches the other meeting's data handler with no
  // sender named.
  std::string record(sizeof(network::session::_WhiteBoardPacket), '\0');
  record += "strokes";
  auto* head = reinterpret_cast<network::session::_WhiteBoardPacket*>(record.data());
  head->length = static_cast<int32_t>(record.size());
  head->type = 1;
  ASSERT_EQ(bob.SendWBData(head, static_cast<int>(record.size())),
            static_cast<int>(record.size()));
  EXPECT_TRUE(reports_[0].WaitFor([](const std::string& line) {
    // The frame pads short records with zeros.
    return line.rfind("board [] ", 0) == 0 && line.find("strokes") != std::string::npos;
  })) << testing::PrintToString(reports_[0].Take());
  EXPECT_EQ(alice.SendWBData2(kBob, head, 1), -1);
  EXPECT_EQ(alice.SyncWBHistory(kBob, head, 1), -1);
}

TEST_F(ForwardingMeetingTest, MediaCommandsRefuseWhatTheyCannotDo) {
  ForwardingMeeting& meeting = Join(kAlice);
  // Before the start.
  EXPECT_EQ(meeting.StartMemberVideo(kAlice, 1), MeetingResultNotRunning);
  EXPECT_EQ(meeting.SetAudioRecvStatus(true), MeetingResultNoMedia);
  EXPECT_EQ(meeting.SetVideoRecvStatus(true), -1);
  EXPECT_EQ(meeting.StopMemberVideo(kBob), MeetingResultNotRunning);
  ASSERT_EQ(meeting.Start(20000), 0);

  struct Case {
    const char* what;
    std::function<int()> call;
    int result;
  };
  const Case cases[] = {
      {"position 0", [&] { return meeting.StartMemberVideo(kAlice, 0); }, MeetingResultInvalidArgument},
      {"position 5", [&] { return meeting.StartMemberVideo(kAlice, 5); }, MeetingResultInvalidArgument},
      {"no user name", [&] { return meeting.StartMemberVideo(im::UID(), 1); },
       MeetingResultInvalidArgument},
      {"own video in the large view", [&] { return meeting.ShowMemberVideo(kAlice); },
       MeetingResultBadRequest},
      {"large view of a member without position", [&] { return meeting.ShowMemberVideo(kBob); },
       MeetingResultNotFound},
      {"only position 5", [&] { return meeting.SetVideoRecvExclusive(5); },
       MeetingResultInvalidArgument},
      {"only an empty position", [&] { return meeting.SetVideoRecvExclusive(2); }, -1},
      {"only a member without channel", [&] { return meeting.SetVideoRecvExclusive("10003"); },
       -1},
      {"video option of a member without channel",
       [&] { return meeting.SetMemberVideoOption(kEve, 1); }, MeetingResultNotFound},
      {"rectangle of a position without channel",
       [&] { return meeting.SetVideoWindowRect(9, VideoRegion{}); }, -1},
      {"nobody shown", [&] { return meeting.HideMembersVideo(); }, 0},
      {"own channel 0 packet", [&] { return meeting.OnEnginePacket(false, 0, "x", 1); }, 0},
      {"own channel 0 RTCP", [&] { return meeting.OnEngineRtcpPacket(true, 0, "x", 1); }, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.result) << c.what;

  // A capture that is off stops without an engine call.
  engine::Engine& engine = EngineOf(0);
  engine.EnableCallLog(true);
  engine.TakeCallLog();
  EXPECT_EQ(meeting.StopCapture(), 0);
  EXPECT_EQ(engine.TakeCallLog(), Lines{});
  // Showing a member at a position, then in the large view: twice is refused.
  ASSERT_EQ(meeting.StartMemberVideo(kBob, 2), 0);
  EXPECT_EQ(meeting.ShowMemberVideo(kBob), 0);
  EXPECT_EQ(meeting.ShowMemberVideo(kBob), MeetingResultAlreadyExists);
  EXPECT_EQ(meeting.HideMembersVideo(), 0);
  engine.EnableCallLog(false);
}

TEST_F(ForwardingMeetingTest, TheEngineIsSetUpAndTakenApartInItsOrder) {
  ForwardingMeeting& meeting = Join(kAlice);
  engine::Engine& engine = EngineOf(0);
  engine.EnableCallLog(true);
  ASSERT_EQ(meeting.Initialize(), 0);
  // The interface object, the port's start-up, the own voice and video
  // channels, then a rendered channel for each of the four positions.
  Lines expected = {"Initialize()",
                    "Activate()",
                    "Init(0)",
                    "CreateVoiceChannel(1)",
                    "RegisterVoiceTransport(0, ptr)",
                    "CreateVideoChannel(1)",
                    "RegisterVideoTransport(1, ptr)",
                    "StartVideoReceive(1)"};
  for (int position = 1; position <= 4; ++position) {
    const std::string ch = std::to_string(position + 1);
    const std::string left = position == 1 ? "0" : position == 2 ? "0.25" : position == 3 ? "0.5"
                                                                                          : "0.75";
    const std::string right = position == 1 ? "0.25" : position == 2 ? "0.5"
                                                     : position == 3 ? "0.75"
                                                                     : "1";
    expected.push_back("CreateVideoChannel()");
    expected.push_back("AddRenderer(wnd, " + ch + ", 0, " + left + ", 0, " + right + ", 1)");
    expected.push_back("StartRender(" + ch + ")");
  }
  EXPECT_EQ(engine.TakeCallLog(), expected);

  // The preview, the own sending and the capture stop; each position's
  // channel is released; the own video channel and the own voice channel
  // are taken apart. Engine channel numbers only: the hall's channel id
  // (5) never reaches the engine.
  meeting.Destroy();
  expected = {"StopRender(-1)", "RemoveRenderer(-1)", "StopVideoSend(1)", "StopCapture()"};
  for (int ch = 2; ch <= 5; ++ch) {
    for (const char* step : {"StopVideoSend", "StopVideoReceive", "StopRender",
                             "DeregisterVideoTransport", "DeleteVideoChannel"}) {
      expected.push_back(std::string(step) + "(" + std::to_string(ch) + ")");
    }
  }
  for (const char* call : {"StopVideoSend(1)", "StopVideoReceive(1)", "DeregisterVideoTransport(1)",
                           "DeleteVideoChannel(1)", "StopVoiceSend(0)", "StopVoicePlayout(0)",
                           "StopVoiceReceive(0)", "StopVoiceSend(0)", "StopVoicePlayout(0)",
                           "DeregisterVoiceTransport(0)", "DeleteVoiceChannel(0)"}) {
    expected.push_back(call);
  }
  EXPECT_EQ(engine.TakeCallLog(), expected);
  EXPECT_EQ(engine.VideoChannels(), std::vector<int>{}) << "no channel is left behind";
  EXPECT_EQ(meeting.Destroy(), 0);
  EXPECT_EQ(engine.TakeCallLog(), Lines{}) << "nothing more without an engine port";
}

TEST_F(ForwardingMeetingTest, RestartingTheEngineRebuildsItWhileTheSessionsStay) {
  ForwardingMeeting& meeting = Join(kAlice);
  ASSERT_EQ(meeting.Start(20000), 0);
  engine::Engine& engine = EngineOf(0);
  const EnginePort* before = meeting.Port();
  ASSERT_NE(before, nullptr);
  engine.EnableCallLog(true);
  ASSERT_EQ(meeting.RestartEngine(), 0);
  const Lines calls = engine.TakeCallLog();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().rfind("StartRender(", 0), 0u) << "set up again to the last position";
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Initialize()"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "CreateVideoChannel()"), 4);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "DeleteVideoChannel(2)"), 1)
      << "the old positions' channels went first";
  EXPECT_NE(meeting.Port(), nullptr);
  // The media switches follow the sessions' last results: still sending.
  EXPECT_TRUE(meeting.IsRunning());
  EXPECT_EQ(meeting.SendGroupMessage("still here", 1), 0);
  engine.EnableCallLog(false);
}

}  // namespace
}  // namespace meeting
