// Events the meeting service pushes, read on the parse thread: each case is
// one stanza given to a component whose running meeting is 42, with member
// 20002 known to the local list; what the handlers hear and what changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "MeetingTestSupport.h"
#include "RandomEvents.h"

namespace meeting {
namespace {

using meetingtest::ArrangementRecorder;
using meetingtest::HandlerRecorder;
using meetingtest::LoggedIn;
using meetingtest::Parse;
using meetingtest::StateOnlyMeeting;
using Lines = std::vector<std::string>;

// From puts 42 in its stanzas by default, so this number and that default must stay equal. A
// stanza meant for another meeting passes its own number, such as 43 or 50.
const MID kMid(int64_t{42});
// A stanza whose sender resource is 10001 counts as the own one: a start of sharing from it is not
// announced, and a quit from it drops the meeting instead of a member.
const im::UID kSelf("10001@localhost");
const im::UID kAnna("20002@localhost");
const std::string kAdmin = "http://proto.localhost/protocol/meeting#admin";
const std::string kUser = "http://proto.localhost/protocol/meeting#user";
const std::string kSpokesman = "http://proto.localhost/protocol/meeting#spokesman";

// The base part brings the component, the client and the local list; this part adds a running
// meeting, two recorders and one known member. A test feeds a stanza through Presence or Message,
// which call the component directly, then compares what the recorders, the list and the meeting
// state show. Each table case builds a fresh one, so no spokesman, layout or member state carries
// over from the case before.
struct Running : LoggedIn {
  Running() {
    context.mode = MeetingModeForwarding;
    auto owned = std::make_unique<StateOnlyMeeting>(kMid, kSelf, &context);
    // The raw pointer is taken before the move, since the component owns the meeting afterwards.
    // It is good only while the component keeps that meeting, so a test whose stanza ends the
    // meeting must not read state through it.
    meeting = owned.get();
    component.InstallMeeting(std::move(owned));
    component.AddHandler(&handler);
    component.AddHandler(&arrangements);
    MemberInfo anna(kMid, kAnna);
    anna.permission = MeetingPermissionMember;
    component.MeetingList().UpdateMember(anna, false);
    // Position 3 gives the member a video that can be lost. It is the 3 in the line "video 20002 1
    // 3", heard when the member leaves or the meeting is cleaned.
    meeting->SetVideoId(kAnna, 3);
    // Whatever the setup wrote to the list is dropped, so a test compares only the changes its own
    // stanzas make.
    list.lines.clear();
  }
  // The recorder belongs to this derived part and is destroyed before the base part that holds the
  // component, so it has to be taken out first or the component would keep a pointer to a dead
  // object.
  ~Running() { component.RemoveHandler(&handler); }

  // The parsed stanza is a temporary that lives until the call returns; the component gets a plain
  // pointer and no ownership.
  void Presence(const std::string& xml) { component.handlePresence(Parse(xml).get()); }
  void Message(const std::string& xml) { component.handleMessage(Parse(xml).get(), nullptr); }
  // Everything heard once the queued notifications have run, sorted
  // (direct calls come on this thread, queued ones on another).
  Lines HeardAll() {
    // The promise is fulfilled by a task put behind the notifications already queued, so once it
    // is ready they have run. The wait has a bound, and a stalled queue shows up as a failed
    // expectation instead of a hanging test.
    std::promise<void> drained;
    component.Enqueue([&] { drained.set_value(); });
    EXPECT_EQ(drained.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    Lines lines = handler.Now();
    // Two threads add lines, so their order is not fixed. Sorting makes the result comparable, and
    // it obliges a test that compares with a literal list to write that list in sorted order.
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  JoinContext context;
  StateOnlyMeeting* meeting;
  HandlerRecorder handler;
  ArrangementRecorder arrangements;
};

std::string From(const std::string& resource, const std::string& mid = "42") {
  return "from='" + mid + "@meeting.localhost" + (resource.empty() ? "" : "/" + resource) + "'";
}

// The type attribute is written only when a type is given, as an empty one would be a different
// stanza. The inner text goes in unescaped, so callers pass well-formed XML.
std::string X(const std::string& ns, const std::string& inner, const std::string& from,
              const std::string& type = "") {
  return "<presence " + from + (type.empty() ? "" : " type='" + type + "'") + "><x xmlns='" + ns +
         "'>" + inner + "</x></presence>";
}

TEST(MeetingEvents, MeetingWideCommands) {
  struct Case {
    const char* what;
    std::string presence;
    Lines heard;
  };
  // The layout rows show the reading rules: layout1 and layout2 come out as 0 and 1, and the text
  // "1, x,3" gives 1 0 3, because a part that is no number counts as 0, while ", ," gives no
  // entries at all. Values are compared with their case, so 'Yes' and 'VIDEO' are ignored. A
  // foreign x element in front hides the valid one behind it, and a sender outside the meeting
  // domain is not heard.
  const Case cases[] = {
      {"spokesman",
       X(kAdmin,
         "<cmd var='meeting#data'><field var='spokesman'>20002</field>"
         "<field var='other'>x</field></cmd>",
         From("20001")),
       {"spokesman 20002"}},
      {"spokesman cleared",
       X(kAdmin, "<cmd var='meeting#data'><field var='spokesman'/></cmd>", From("20001")),
       {"spokesman "}},
      {"spokesman of another meeting",
       X(kAdmin, "<cmd var='meeting#data'><field var='spokesman'>20002</field></cmd>",
         From("20001", "43")),
       {}},
      {"video layout",
       X(kAdmin,
         "<cmd var='meeting#layout'><video layout='layout2'>"
         "<layoutstring>1, x,3</layoutstring></video></cmd>",
         From("20001")),
       {"layout 1 1 0 3"}},
      {"layout of separators only",
       X(kAdmin,
         "<cmd var='meeting#layout'><video layout='layout1'><layoutstring>, ,"
         "</layoutstring></video></cmd>",
         From("20001")),
       {"layout 0"}},
      {"unknown video layout",
       X(kAdmin,
         "<cmd var='meeting#layout'><video layout='layout5'><layoutstring>1"
         "</layoutstring></video></cmd>",
         From("20001")),
       {}},
      {"spokesman's switch",
       X(kSpokesman,
         "<cmd var='meeting#layout'><switch layout='fullscreen' content='whiteboard'/>"
         "</cmd>",
         From("20002")),
       {"switch 1 6"}},
      {"switch in capitals",
       X(kSpokesman, "<cmd var='meeting#layout'><switch layout='default' content='VIDEO'/></cmd>",
         From("20002")),
       {}},
      {"screen share allowed",
       X(kAdmin, "<cmd var='meeting#screenshare'><authorize to='20002' allow='yes'/></cmd>",
         From("20001")),
       {"screenshare 20002 2"}},
      {"screen share allow in capitals",
       X(kAdmin, "<cmd var='meeting#screenshare'><authorize to='20002' allow='Yes'/></cmd>",
         From("20001")),
       {}},
      {"screen share approved",
       X(kAdmin, "<cmd var='meeting#screenshare'><approve agree='yes'/></cmd>", From("20001")),
       {"authorized 20001 yes", "screenshare 10001 2"}},
      {"screen share refused",
       X(kAdmin, "<cmd var='meeting#screenshare'><approve agree='no'/></cmd>", From("20001")),
       {"authorized 20001 no"}},
      {"member starts sharing",
       X(kUser, "<cmd var='meeting#screenshare'><start/></cmd>", From("20002")),
       {"screenshare 20002 3"}},
      {"own start changes nothing",
       X(kUser, "<cmd var='meeting#screenshare'><start/></cmd>", From("10001")),
       {}},
      {"member applies",
       X(kUser, "<cmd var='meeting#screenshare'><apply/></cmd>", From("20002")),
       {"apply 20002 2"}},
      {"ui command with an empty option",
       X(kUser, "<cmd var='meeting#ui'><action>raise</action><option/></cmd>", From("20002@x")),
       {"ui 20002@x raise ''"}},
      {"ui command without action text",
       X(kUser, "<cmd var='meeting#ui'><action/><option>o</option></cmd>", From("20002")),
       {}},
      {"owner namespace",
       X("http://proto.localhost/protocol/meeting#owner",
         "<cmd var='meeting#data'><field var='spokesman'>1</field></cmd>", From("20001")),
       {}},
      {"another x first",
       "<presence " + From("20001") + "><x xmlns='vcard-temp:x:update'/><x xmlns='" + kAdmin +
           "'><cmd var='meeting#data'><field var='spokesman'>20002</field></cmd></x></presence>",
       {}},
      {"from another domain",
       "<presence from='42@evil.example/20001'><x xmlns='" + kAdmin +
           "'><cmd var='meeting#data'><field var='spokesman'>20002</field></cmd></x></presence>",
       {}},
  };
  for (const Case& c : cases) {
    Running r;
    r.Presence(c.presence);
    // The table is const, so a copy is sorted to match the order HeardAll returns; the rows may
    // then list their lines in any order.
    Lines expected = c.heard;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(r.HeardAll(), expected) << c.what;
  }
}

TEST(MeetingEvents, AJoinSetsTheMembersStateAndAnnouncesIt) {
  Running r;
  // Member 20003 is not in the setup, so all the state read below must come from this one stanza.
  r.Presence(X(kUser,
               "<join permission='admin' channelid='7' vid='2' audio='opened' "
               "video='opened' terminal='android' newjoined='yes'/>",
               From("20003")));
  // One join gives four notices. The value 'opened' reads as 2 for audio and for video, and the
  // last number of the video line is the position from vid.
  EXPECT_EQ(r.HeardAll(), (Lines{"audio 20003 2", "presence 42 20003 in android",
                                 "terminal 20003 android", "video 20003 2 2"}));
  const im::UID bert("20003@localhost");
  // The start values differ from the expected ones, so a getter that finds nothing and leaves its
  // argument alone makes the test fail.
  bool joined = false;
  std::string terminal;
  uint16_t channel = 0;
  int position = 0;
  r.meeting->GetMemberJoined(bert, joined);
  r.meeting->GetMemberTerminal(bert, terminal);
  r.meeting->GetChannelId(bert, channel);
  r.meeting->GetVideoId(bert, position);
  EXPECT_TRUE(joined);
  EXPECT_EQ(terminal, "android");
  EXPECT_EQ(channel, 7);
  EXPECT_EQ(position, 2);
  EXPECT_EQ(r.list.lines, (Lines{"member 42 20003 1"}));
}

TEST(MeetingEvents, MalformedJoins) {
  struct Case {
    const char* what;
    std::string join;
    Lines heard;
    bool joined;
    int video;  // -9: the member has no state
  };
  // The rows differ in how far a bad join gets. A refused permission or a missing channelid leaves
  // no state at all. With channelid 0 the video status is stored as 1, but the member does not
  // count as joined. With vid 7 the member is joined and the video status is 2, yet no video
  // notice goes out.
  const Case cases[] = {
      {"permission none", "<join permission='none' channelid='7'/>", {}, false, -9},
      {"unknown permission", "<join permission='boss' channelid='7'/>", {}, false, -9},
      {"no channel",
       "<join permission='member' vid='2' audio='opened' video='opened'/>",
       {},
       false,
       -9},
      {"channel 0", "<join permission='member' channelid='0' video='available'/>", {}, false, 1},
      {"position 7",
       "<join permission='member' channelid='5' vid='7' video='opened'/>",
       {},
       true,
       2},
  };
  for (const Case& c : cases) {
    Running r;
    r.Presence(X(kUser, c.join, From("20003")));
    EXPECT_EQ(r.HeardAll(), c.heard) << c.what;
    bool joined = false;
    // The value -9 is no status that a row expects from a stored member. It survives only when the
    // getter finds nothing to write, which is how the first three rows prove that no state was
    // made.
    int video = -9;
    r.meeting->GetMemberJoined(im::UID("20003@localhost"), joined);
    r.meeting->GetMemberVideoStatus(im::UID("20003@localhost"), video);
    EXPECT_EQ(joined, c.joined) << c.what;
    EXPECT_EQ(video, c.video) << c.what;
  }
  // The presence notice does not depend on a running meeting: the join for 43 is announced while
  // 42 runs, but without a terminal notice, since there is no meeting state to change.
  Running r;
  r.Presence(X(kUser, "<join permission='member' channelid='7' newjoined='yes' terminal='pc'/>",
               From("20003", "43")));
  EXPECT_EQ(r.HeardAll(), (Lines{"presence 43 20003 in pc"})) << "a meeting that is not running";
}

TEST(MeetingEvents, ALeaveDropsTheMembersVideo) {
  Running r;
  r.Presence("<presence type='unavailable' " + From("20002") + "/>");
  EXPECT_EQ(r.HeardAll(), (Lines{"audio 20002 0", "member-presence 20002 2 out",
                                 "presence 42 20002 out ", "video 20002 1 3"}));
  int position = 0;
  EXPECT_EQ(r.meeting->GetVideoId(kAnna, position), MeetingResultNotFound);
  // Again: no video change any more.
  r.handler.Clear();
  r.Presence("<presence type='unavailable' " + From("20002") + "/>");
  EXPECT_EQ(r.HeardAll(),
            (Lines{"audio 20002 0", "member-presence 20002 2 out", "presence 42 20002 out "}));
  // The own leave only clears the own joined flag.
  r.handler.Clear();
  // The flag is raised first, so the own leave has something to clear.
  r.meeting->SetMemberJoined(kSelf, true);
  r.Presence("<presence type='unavailable' " + From("10001") + "/>");
  EXPECT_EQ(r.HeardAll(), Lines{});
  // Starts as true, so the false below has to come from the getter.
  bool joined = true;
  r.meeting->GetMemberJoined(kSelf, joined);
  EXPECT_FALSE(joined);
}

TEST(MeetingEvents, KicksRemovalsAndTheEndOfTheMeeting) {
  struct Case {
    const char* what;
    std::string presence;
    Lines heard;
    Lines arranged;
    bool stillRunning;
  };
  // The same removal is told differently by namespace: for another member the administrator form
  // is silent, while the user form gives a member-list line. Naming 10001 ends the meeting here in
  // either administrator form, by kick or by permission none. A stop and an unavailable server end
  // it too, whereas a destroy is passed on and leaves it running.
  const Case cases[] = {
      {"another member kicked",
       X(kAdmin, "<cmd var='meeting#member' uid='20002'><kick/></cmd>", From("20001")),
       {"member-list 42 20002 2"},
       {},
       true},
      {"kicked myself",
       X(kAdmin, "<cmd var='meeting#member' uid='10001'><kick/></cmd>", From("20001")),
       {"member-list 42 10001 -1"},
       {},
       false},
      {"removed by an administrator",
       X(kAdmin, "<members><item uid='10001' permission='none'/></members>", From("20001")),
       {"member-list 42 10001 -1"},
       {},
       false},
      {"another member removed by an administrator: nobody told",
       X(kAdmin, "<members><item uid='20002' permission='none'/></members>", From("20001")),
       {},
       {},
       true},
      {"the same in the user list",
       X(kUser, "<members><item uid='20002' permission='none'/></members>", From("20001")),
       {"member-list 42 20002 2"},
       {},
       true},
      // The member's video change is queued while the meeting is cleaned:
      // whether it still finds the meeting is a race, so it is not compared.
      {"stopped by the server",
       X(kUser, "<stop/>", From(""), "unavailable"),
       {},
       {"stopped 42 status 2"},
       false},
      {"a server is unavailable",
       X(kUser, "<notice var='meeting#service'><item type='audio'/><item type='video'/></notice>",
         From(""), "unavailable"),
       {"unavailable 42 2"},
       {},
       false},
      {"destroyed: the meeting runs on",
       X(kUser, "<destroy><reason>bye</reason></destroy>", From("20001"), "unavailable"),
       {},
       {"destroyed 42 bye"},
       true},
  };
  for (const Case& c : cases) {
    Running r;
    r.Presence(c.presence);
    Lines heard = r.HeardAll();
    // The line dropped is the exact one that position 3 of the setup produces. Where the meeting
    // runs on it is not dropped, so an unexpected video change still fails there.
    if (!c.stillRunning) {
      heard.erase(std::remove(heard.begin(), heard.end(), "video 20002 1 3"), heard.end());
    }
    EXPECT_EQ(heard, c.heard) << c.what;
    EXPECT_EQ(r.arrangements.lines, c.arranged) << c.what;
    EXPECT_EQ(r.component.IsCurrentMeeting(kMid), c.stillRunning) << c.what;
  }
}

TEST(MeetingEvents, ArrangedMeetingNotices) {
  Running r;
  // The invitation makes meeting 50 known with status 0, and the start after it moves it to 1, so
  // these two stanzas must keep this order.
  r.Presence(X(kUser,
               "<invite><fields><field var='subject'>Plan</field>"
               "<field var='state'>ready</field></fields><reason>come</reason></invite>",
               From("20005", "50")));
  r.Presence(X(kUser, "<start><message>hi</message></start>", From("20005", "50")));
  // Meeting 51 was never announced here, so its start is neither reported nor listed. The update
  // for the equally unknown 52 does make an entry, with status -1.
  r.Presence(X(kUser, "<start/>", From("20005", "51")));
  r.Presence(X(kUser, "<update><field var='subject'>New</field></update>", From("20005", "52")));
  EXPECT_EQ(r.arrangements.lines, (Lines{"invited 50 by 20005 come", "started 50 hi"}));
  EXPECT_EQ(r.list.lines, (Lines{"meeting 50 'Plan' status 0", "meeting 50 'Plan' status 1",
                                 "meeting 52 'New' status -1"}));
  // Quits: another member leaves the list, the own quit drops the meeting.
  r.list.lines.clear();
  r.Presence(X(kUser, "<quit/>", From("20002")));
  r.Presence(X(kUser, "<quit/>", From("10001", "50")));
  // A quit without a sender resource names no member and changes nothing, hence only two lines
  // below.
  r.Presence(X(kUser, "<quit/>", From("")));
  EXPECT_EQ(r.list.lines, (Lines{"member-deleted 42 20002 2", "deleted 50"}));
}

TEST(MeetingEvents, Messages) {
  Running r;
  // A private message is delivered although it comes from meeting 43 and 42 is the running one.
  r.Message("<message type='chat' " + From("20002", "43") + "><body>psst</body></message>");
  r.Message("<message type='chat' " + From("") + "><body>no sender</body></message>");
  r.Message("<message type='groupchat' " + From("20002") + "><body/></message>");
  r.Message("<message type='error' " + From("20002") + "><body>x</body></message>");
  // Byte C3 opens a two-byte UTF-8 sequence and 28 cannot continue it, so the body is not valid
  // text and the message is dropped.
  r.Message("<message type='chat' " + From("20002") + "><body>\xC3\x28</body></message>");
  // The element name 'inivte' is the spelling the component reads. The next message, spelled
  // 'invite', gives no invitation, and neither does the last one, which lacks tomid, so 77 alone
  // is reported.
  r.Message("<message " + From("20002") + "><x xmlns='" + kUser +
            "'><inivte tomid='77'>join us</inivte></x></message>");
  r.Message("<message " + From("20002") + "><x xmlns='" + kUser +
            "'><invite tomid='78'>join us</invite></x></message>");
  r.Message("<message " + From("20002") + "><x xmlns='" + kUser +
            "'><inivte>x</inivte></x></message>");
  EXPECT_EQ(r.handler.Now(), (Lines{"private 43 20002 psst"}));
  EXPECT_EQ(r.arrangements.lines, (Lines{"invited 77 by 20002 join us"}));
  r.Message("<message type='groupchat' " + From("20002") + "><body>all</body></message>");
  ASSERT_EQ(r.handler.Now().size(), 2u);
  // rfind with start 0 can match only at the beginning, so this checks a prefix; what follows the
  // text in the line is left open.
  EXPECT_EQ(r.handler.Now()[1].rfind("chat 42 20002 all ", 0), 0u);

  // Without a meeting handler nothing is delivered, invitations included.
  r.component.RemoveHandler(&r.handler);
  r.Message("<message " + From("20002") + "><x xmlns='" + kUser +
            "'><inivte tomid='79'>again</inivte></x></message>");
  EXPECT_EQ(r.arrangements.lines.size(), 1u);
  // Registered again so that the destructor of Running finds the state it expects.
  r.component.AddHandler(&r.handler);
}

TEST(MeetingEvents, TenThousandRandomStanzasAreReadSafely) {
  Running r;
  // A fixed seed makes the same stanzas come in each run, so a failure can be repeated; the
  // failing text is printed as well.
  meetingtest::RandomEvents events(20261218);
  for (int i = 0; i < 10000; ++i) {
    const std::string text = events.Next();
    auto stanza = Parse(text);
    ASSERT_TRUE(stanza) << text;
    if (stanza->name() == "presence") {
      r.component.handlePresence(stanza.get());
    } else if (stanza->name() == "message") {
      r.component.handleMessage(stanza.get(), nullptr);
    } else {
      // The operation is drawn at random too, so an answer can meet a reader made for another kind
      // of request. The draw uses the same generator and thus stays repeatable.
      r.component.handleIqID(stanza.get(), static_cast<int>(events.Below(30)));
    }
    // An event that ended the meeting: it runs again, so every path stays
    // reachable.
    if (!r.component.IsCurrentMeeting(kMid)) {
      // The pointer r.meeting is not renewed here, so nothing in the loop may use it.
      r.component.InstallMeeting(std::make_unique<StateOnlyMeeting>(kMid, kSelf, &r.context));
    }
    // Runs at i = 999, 1999 and so on: waiting for the queue now and then keeps it from piling up
    // without slowing down each pass.
    if (i % 1000 == 999) r.HeardAll();
    r.handler.Clear();
  }
  // Still answering: a request goes out and its answer is read.
  r.client.Take();
  EXPECT_EQ(r.component.RefreshMeeting(kMid), 0);
  EXPECT_EQ(r.client.Take().size(), 1u);
}

}  // namespace
}  // namespace meeting
