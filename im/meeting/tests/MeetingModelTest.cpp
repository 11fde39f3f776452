/*
 * Checks the state a meeting keeps in memory: its members, their video positions and channels, the
 * layout lists, and the memory pools of the join context. Most tests build a fresh meeting over
 * its own JoinContext, call setters, and read the result back through getters or straight from the
 * context. A meeting built with a null context shows which calls need one.
 */
#include <gtest/gtest.h>

#include "MeetingModel.h"
#include "MeetingTestSupport.h"

namespace meeting {
namespace {

using meetingtest::StateOnlyMeeting;

const im::UID kSelf("10001@localhost");
const im::UID kAnna("20002@localhost");
const im::UID kBert("20003@localhost");

struct Running {
  Running() : meeting(MID(int64_t{42}), kSelf, &context) {}
  // The meeting keeps a pointer to the context, so the context is declared first: it is built
  // before the meeting and destroyed after it.
  JoinContext context;
  StateOnlyMeeting meeting;
};

TEST(MeetingModel, ASetterCreatesAMemberWithDefaults) {
  Running r;
  // Starts as true because a new member's default is false; a getter that wrote the default on
  // failure would show.
  bool joined = true;
  EXPECT_EQ(r.meeting.GetMemberJoined(kAnna, joined), MeetingResultNotFound);
  EXPECT_TRUE(joined) << "an unknown member leaves the output alone";

  EXPECT_EQ(r.meeting.SetMemberAudioStatus(kAnna, AudioStatusOpened), 0);
  std::map<im::UID, MemberState> states;
  r.meeting.GetMemberStatusMap(states);
  ASSERT_EQ(states.size(), 1u);
  // This refers into the local map, which is filled again further down, so the last check looks
  // the member up anew.
  const MemberState& anna = states.at(kAnna);
  EXPECT_EQ(anna.joined, 0);
  EXPECT_EQ(anna.audio, 2);
  EXPECT_EQ(anna.video, 0);
  EXPECT_EQ(anna.videoId, -1);
  EXPECT_EQ(anna.screenShareAuth, 0);
  EXPECT_EQ(anna.terminal, "");

  // Later setters change only their own field; video sets its position too.
  r.meeting.SetMemberVideoStatus(kAnna, VideoStatusOpened, 3);
  r.meeting.SetMemberTerminal(kAnna, "windows");
  r.meeting.SetMemberJoined(kAnna, true);
  r.meeting.SetMemberScrshareAuth(kAnna, ScrshareAuthorized);
  int audio = 0, video = 0, share = 0;
  std::string terminal;
  EXPECT_EQ(r.meeting.GetMemberAudioStatus(kAnna, audio), 0);
  EXPECT_EQ(r.meeting.GetMemberVideoStatus(kAnna, video), 0);
  EXPECT_EQ(r.meeting.GetMemberScrshareAuth(kAnna, share), 0);
  EXPECT_EQ(r.meeting.GetMemberTerminal(kAnna, terminal), 0);
  EXPECT_EQ(r.meeting.GetMemberJoined(kAnna, joined), 0);
  EXPECT_EQ(audio, 2);
  EXPECT_EQ(video, 2);
  EXPECT_EQ(share, 2);
  EXPECT_EQ(terminal, "windows");
  EXPECT_TRUE(joined);
  r.meeting.GetMemberStatusMap(states);
  EXPECT_EQ(states.at(kAnna).videoId, 3);
}

TEST(MeetingModel, VideoPositions) {
  Running r;
  im::UID nobody;
  struct Case {
    im::UID member;
    unsigned id;
    int result;
  };
  // 0 and 5 lie just outside the accepted range, with 4 its upper end. The third row pairs an
  // empty member with 2, a position inside that range.
  const Case cases[] = {
      {kAnna, 5, MeetingResultInvalidArgument},
      {kAnna, 0, MeetingResultInvalidArgument},
      {im::UID(), 2, MeetingResultInvalidArgument},
      {kAnna, 4, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(r.meeting.SetVideoId(c.member, c.id), c.result) << c.member.ToString() << c.id;
  }
  EXPECT_EQ(r.context.videoIds, (std::map<im::UID, int>{{kAnna, 4}}));

  im::UID found;
  EXPECT_EQ(r.meeting.GetMemberByVideoId(found, 1), MeetingResultNoSuchVideo);
  // The answer is a result code, not a truth value: 0 means the position is used, and a free one
  // gives MeetingResultNoSuchVideo.
  EXPECT_EQ(r.meeting.IsVideoIdUsed(1), MeetingResultNoSuchVideo);
  // Two members at one position: the one that sorts first.
  r.meeting.SetVideoId(kBert, 4);
  EXPECT_EQ(r.meeting.GetMemberByVideoId(found, 4), 0);
  EXPECT_EQ(found, kAnna);
  EXPECT_EQ(r.meeting.IsVideoIdUsed(4), 0);
  int id = 0;
  EXPECT_EQ(r.meeting.GetVideoId(kBert, id), 0);
  EXPECT_EQ(id, 4);
  EXPECT_EQ(r.meeting.RemoveVideoId(kBert), 0);
  // Removal erases the entry, so repeating it is reported rather than ignored.
  EXPECT_EQ(r.meeting.RemoveVideoId(kBert), MeetingResultNotFound);

  // Positions live in the join context's videoIds, so without a context even a good pair is
  // refused.
  StateOnlyMeeting bare(MID(int64_t{42}), kSelf, nullptr);
  EXPECT_EQ(bare.SetVideoId(kAnna, 2), MeetingResultNoMedia);
}

TEST(MeetingModel, ChannelsAndLayoutLists) {
  Running r;
  EXPECT_EQ(r.meeting.SetChannelId(kAnna, 0), MeetingResultInvalidArgument);
  EXPECT_EQ(r.meeting.SetChannelId(im::UID(), 3), MeetingResultInvalidArgument);
  EXPECT_EQ(r.meeting.SetChannelId(kAnna, 9), 0);
  uint16_t channel = 0;
  EXPECT_EQ(r.meeting.GetChannelId(kAnna, channel), 0);
  EXPECT_EQ(channel, 9);
  StateOnlyMeeting bare(MID(int64_t{42}), kSelf, nullptr);
  EXPECT_EQ(bare.SetChannelId(kAnna, 0), -1) << "no context is checked before the arguments";

  // Index 3 is the last one accepted; 4 and -1 are refused. The order given is kept: {2, 1} comes
  // back unsorted.
  EXPECT_EQ(r.meeting.SetVideoLayoutList(4, {1}), -1);
  EXPECT_EQ(r.meeting.SetVideoLayoutList(-1, {1}), -1);
  EXPECT_EQ(r.meeting.SetVideoLayoutList(3, {2, 1}), 0);
  EXPECT_EQ(r.meeting.GetVideoLayoutList(3), (std::list<int>{2, 1}));
  EXPECT_TRUE(r.meeting.GetVideoLayoutList(0).empty());

  EXPECT_EQ(r.meeting.RestartEngine(), MeetingResultFeatureNotImplemented);
  // Storing a list for index 3 selects no layout: the current one is still -1.
  EXPECT_EQ(r.meeting.layout.load(), -1);
  EXPECT_EQ(r.meeting.layoutContent.load(), 0);
  r.meeting.SetSpokesman(im::UID("20002@localhost/pc"));
  EXPECT_EQ(r.meeting.GetSpokesman().Resource(), "pc");
  EXPECT_EQ(r.meeting.GetMID(), MID(int64_t{42}));
  EXPECT_EQ(r.meeting.GetJoinContext(), &r.context);
}

TEST(MeetingModel, JoinContextPoolsAreBuiltOnce) {
  JoinContext context;
  EXPECT_EQ(context.shownVideo, -1);
  EXPECT_EQ(context.channelId, 0);
  EXPECT_EQ(context.request.mid, MID());
  EXPECT_EQ(context.request.localRect[2], 1.0f);
  EXPECT_EQ(context.InitPools(), 0);
  // Ends the test here on failure, since the allocation below needs pools that exist.
  ASSERT_NE(context.rootPool, nullptr);
  for (apr_pool_t* pool : context.subPools) EXPECT_NE(pool, nullptr);
  // The pools are usable, and a second build is refused.
  EXPECT_NE(apr_palloc(context.subPools[4], 64), nullptr);
  EXPECT_EQ(context.InitPools(), MeetingResultInvalidArgument);
}

}  // namespace
}  // namespace meeting
