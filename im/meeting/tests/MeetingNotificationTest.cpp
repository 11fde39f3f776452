// The manager handlers: registration, queued member notifications, the
// spokesman change and the running meeting's session events.
#include <gtest/gtest.h>

#include "MeetingTestSupport.h"

namespace meeting {
namespace {

using meetingtest::HandlerRecorder;
using meetingtest::LoggedIn;
using meetingtest::StateOnlyMeeting;
using Lines = std::vector<std::string>;

const MID kMid(int64_t{42});
const im::UID kSelf("10001@localhost");
const im::UID kAnna("20002@localhost");

struct Running : LoggedIn {
  Running() {
    // InstallMeeting takes ownership, so the raw pointer is saved before the move. It serves to
    // read state and is good only while the component keeps this meeting.
    auto owned = std::make_unique<StateOnlyMeeting>(kMid, kSelf, &context);
    meeting = owned.get();
    component.InstallMeeting(std::move(owned));
    component.AddHandler(&handler);
  }
  // Members are destroyed before the LoggedIn base, so the recorder has to be unregistered before
  // it goes.
  ~Running() { component.RemoveHandler(&handler); }
  JoinContext context;
  StateOnlyMeeting* meeting;
  HandlerRecorder handler;
};

TEST(MeetingNotifications, HandlerRegistration) {
  LoggedIn l;
  HandlerRecorder handler;
  MeetingManager& manager = l.component;
  EXPECT_EQ(manager.AddHandler(nullptr), MeetingResultInvalidArgument);
  EXPECT_EQ(manager.RemoveHandler(&handler), MeetingResultNotFound);
  EXPECT_EQ(manager.AddHandler(&handler), 0);
  EXPECT_EQ(manager.AddHandler(&handler), MeetingResultAlreadyExists);
  EXPECT_EQ(manager.RemoveHandler(&handler), 0);
  EXPECT_EQ(manager.RemoveHandler(nullptr), MeetingResultInvalidArgument);
}

TEST(MeetingNotifications, MemberChangesArriveInOrderAndUpdateTheMeeting) {
  Running r;
  // An administrator opens the own microphone: slot 24, not slot 6.
  r.component.NotifyAudioChanged(kMid, kSelf, AudioStatusOpened, kAnna);
  // A member announcing its own change: slot 6.
  r.component.NotifyAudioChanged(kMid, kAnna, AudioStatusOpened, im::UID());
  r.component.NotifyAudioChanged(kMid, kAnna, AudioStatusAvailable, im::UID());
  // This call takes the member first and the meeting second, unlike its neighbours.
  r.component.NotifyVideoChanged(kAnna, kMid, VideoStatusOpened, 2);
  r.component.NotifyScrshareAuthChanged(kMid, kAnna, ScrshareApplying);
  // VideoLayout2 is recorded as 1, so the line reads "layout 1 2 1": the layout, then the list in
  // its given order.
  r.component.NotifyVideoLayoutChanged(kMid, VideoLayout2, {2, 1});
  r.component.NotifyVideoExchanged(kMid, 1, 3);
  r.component.NotifyMemberDeclineOpenVideo(kMid, kAnna);
  // Notifications are queued, so the test waits for eight lines before it compares them and reads
  // the meeting's state. Both of Anna's audio changes appear, first 2 and then 1: a later change
  // does not swallow an earlier one.
  EXPECT_EQ(r.handler.WaitLines(8),
            (Lines{"own-audio 2 by 20002", "audio 20002 2", "audio 20002 1", "video 20002 2 2",
                   "screenshare 20002 1", "layout 1 2 1", "exchanged 1 3 null", "declined 20002"}));
  int audio = -1, share = -1;
  r.meeting->GetMemberAudioStatus(kAnna, audio);
  r.meeting->GetMemberScrshareAuth(kAnna, share);
  EXPECT_EQ(audio, AudioStatusAvailable) << "the later change holds";
  EXPECT_EQ(share, ScrshareApplying);
  int own = -1;
  EXPECT_EQ(r.meeting->GetMemberAudioStatus(kSelf, own), MeetingResultNotFound)
      << "the own state is not set by another member's change";
}

TEST(MeetingNotifications, AChangeForAMeetingThatEndedIsDropped) {
  Running r;
  r.component.CleanMeeting();
  r.component.NotifyVideoChanged(kAnna, kMid, VideoStatusOpened, 1);
  // A later notification that does reach the handlers proves the first one ran.
  auto next = std::make_unique<StateOnlyMeeting>(MID(int64_t{43}), kSelf, &r.context);
  // Meeting 43 reuses r.context, but r.meeting still holds the old meeting's address and must not
  // be read from here on.
  r.component.InstallMeeting(std::move(next));
  r.component.NotifyVideoChanged(kAnna, MID(int64_t{43}), VideoStatusAvailable, 4);
  // Had the first change been delivered, "video 20002 2 1" would stand ahead of this line.
  EXPECT_EQ(r.handler.WaitLines(1), (Lines{"video 20002 1 4"}));
}

TEST(MeetingNotifications, SpokesmanAndSessionEventsAreDirect) {
  Running r;
  // Meeting 9 is not the running one: the call returns false and records no line.
  EXPECT_FALSE(r.component.NotifySpokesmanChanged(MID(int64_t{9}), kAnna));
  EXPECT_TRUE(r.component.NotifySpokesmanChanged(kMid, kAnna));
  MeetingEventHandler& events = r.component;
  events.OnGroupChatMessage(kMid, kAnna, "Grüße", 77);
  events.OnSingleChatMessage(kMid, kAnna, "hi", 78);
  // The byte C3 opens a two-byte UTF-8 character, but 28 cannot continue it. This malformed text
  // is dropped, so no line with 79 is expected.
  events.OnGroupChatMessage(kMid, kAnna, "\xC3\x28", 79);
  events.OnChatSessionActive(kMid);
  events.OnSessionConnected(kMid, MeetingServiceAudio);
  events.OnSessionDisconnected(kMid, MeetingServiceVideo);
  events.OnSessionClosed(kMid, MeetingServiceChat);
  // This event is passed on although it names meeting 9.
  events.OnScreenShareResolutionChanged(MID(int64_t{9}), 1280, 720);
  // Now() takes the lines without waiting, because these calls reach the handlers before they
  // return. The numbers 2, 3 and 1 are the audio, video and chat services.
  EXPECT_EQ(r.handler.Now(), (Lines{"spokesman 20002", "chat 42 20002 Grüße 77",
                                    "chat 42 20002 hi 78", "chat-active", "connected 2",
                                    "disconnected 3", "closed 1", "resolution 1280x720"}));
}

TEST(MeetingNotifications, LocalAudioLevelAndTraffic) {
  LoggedIn l;
  int level = 5;
  EXPECT_EQ(l.component.GetLocalAudioLevel(&level), -1);
  // With no meeting the call fails but still overwrites the 5 with 0.
  EXPECT_EQ(level, 0);
  JoinContext context;
  l.component.InstallMeeting(std::make_unique<StateOnlyMeeting>(kMid, kSelf, &context));
  EXPECT_EQ(l.component.GetLocalAudioLevel(&level), 0);
  EXPECT_EQ(level, 7);
  int traffic[12];
  EXPECT_EQ(l.component.GetTraffic(traffic), 0);
  EXPECT_EQ(traffic[0], 0);
  EXPECT_TRUE(l.component.IsCurrentMeeting(kMid));
  // A lost connection also ends the current meeting, with no CleanMeeting call here.
  l.component.OnDisconnect(false, 0);
  EXPECT_FALSE(l.component.IsCurrentMeeting(kMid));
}

}  // namespace
}  // namespace meeting
