// The chat host's calls on a scripted view and a scripted video call
// object: the library's events are posted and run when the test drains the
// queue, the library requests run in place, the ring timers tick when the
// test says.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <set>

#include "FakeCallObjects.h"
#include "chat/ChatCalls.h"

namespace {

// Both names start in FakeView::chats, so calls to either find their conversation there. A test
// that needs a missing conversation uses another name or clears the set.
const std::string kBob = "bob@localhost";
const std::string kCarol = "carol@localhost";

// Turns each interesting view call into one text line in `log`, in call order, so a test can
// compare a whole sequence, including what must not happen. Rings are counted and timers kept as a
// set instead, so neither shows up in those exact comparisons and both need their own checks.
class FakeView : public IChatCallView {
 public:
  bool HasChat(const std::string& key) override { return chats.count(key) != 0; }
  // The attempt is logged before the outcome is decided, so a failed open also leaves its "open"
  // line. A successful one adds the key, and HasChat then answers true for the rest of the test
  // unless the set is cleared.
  bool OpenCallChat(const std::string& key) override {
    Log("open " + key);
    if (!openSucceeds) return false;
    chats.insert(key);
    return true;
  }
  void EnterCallMode(const std::string& key, bool video) override {
    Log("enter " + key + (video ? " video" : " voice"));
  }
  void ExitCallMode(const std::string& key) override { Log("exit " + key); }
  void AddNotice(const std::string& key, const std::string& text) override {
    Log("notice " + key + " " + text);
  }
  void SetCallStatus(const std::string& key, const std::string& text) override {
    Log("status " + key + " " + text);
  }
  void ShowCallConnected(const std::string& key) override { Log("connected " + key); }
  void ShowVideoMode(const std::string& key, bool video) override {
    Log("videomode " + key + (video ? " on" : " off"));
  }
  void SetVideoToggle(const std::string& key, bool enabled, bool checked) override {
    Log("toggle " + key + (enabled ? " enabled" : " disabled") + (checked ? " checked" : " unchecked"));
  }
  void RefreshRemoteVideo(const std::string& key) override { Log("refresh " + key); }
  void SetPartnerPortrait(const std::string& key, bool portrait) override {
    Log("portrait " + key + (portrait ? " yes" : " no"));
  }
  void OnPeerRotate(const std::string& key, const std::string& word) override {
    Log("rotate " + key + " " + word);
  }
  void OnPeerInactive(const std::string& key, const std::string& word) override {
    Log("active " + key + " " + word);
  }
  void ShowInvitation(const std::string& caller, bool video) override {
    Log("popup " + caller + (video ? " video" : " voice"));
  }
  void HideInvitation() override { Log("hide popup"); }
  bool IsInMeeting() override { return inMeeting; }
  bool IsLoggedIn() override { return loggedIn; }
  void BringMainWindowForCall() override { Log("front"); }
  void FlashMainWindowIfBackground() override { Log("flash"); }
  void StopVoiceMessages(bool cancel) override { Log(cancel ? "stop voice, cancel recording" : "stop voice"); }
  void Inform(const std::string& text) override { Log("inform " + text); }
  // `duringQuestion` runs between the question and its answer, the way other events can arrive
  // while a modal box is up. ChatCalls can thus be called again from inside its own question, and
  // must not assume the call it asked about still exists when the answer returns.
  bool AskYesNo(const std::string& text) override {
    Log("ask " + text);
    if (duringQuestion) duringQuestion();
    return yes;
  }
  void PlayOutgoingRing() override { ++outgoingRings; }
  void PlayIncomingRing() override { ++incomingRings; }
  // Only remembers which timers are running; nothing fires by itself. Starting a running timer or
  // stopping a stopped one changes nothing, since this is a set.
  void SetRingTimer(unsigned id, bool run) override {
    if (run)
      timers.insert(id);
    else
      timers.erase(id);
  }

  // Hands over the lines and leaves the log empty, so the next check sees just what came after.
  // Calling it without using the result is how the tests drop the lines of their setup steps.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(log);
    return out;
  }
  // Matches a whole line exactly and does not clear the log. A line from an earlier round of a
  // loop would still be found, so loops that use this empty the log with Take at the end of each
  // round.
  bool Saw(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

  std::set<std::string> chats{kBob, kCarol};
  bool openSucceeds = true;
  bool inMeeting = false;
  bool loggedIn = true;
  bool yes = true;
  std::function<void()> duringQuestion;
  int outgoingRings = 0, incomingRings = 0;
  std::set<unsigned> timers;
  std::vector<std::string> log;

 private:
  void Log(const std::string& line) { log.push_back(line); }
};

// Wires a ChatCalls to the fakes. Events reported through the On... library callbacks are queued
// and need Drain; ring ticks go in directly. A fresh fixture is built for each test, but loops
// inside one test share it, so every round has to end its call and undo its settings.
class CallsTest : public ::testing::Test {
 protected:
  CallsTest() {
    ChatCallServices services;
    // Hands out the same object each time and counts the requests. Comparing the count with
    // `released_` shows whether each acquire was matched by a release once the call is over.
    services.acquireVideo = [this] {
      ++acquired_;
      return &video_;
    };
    services.releaseVideo = [this] { ++released_; };
    services.postToUi = [this](std::function<void()> fn) { posted_.push_back(std::move(fn)); };
    // The clock stands still until a test moves `nowMs_`, so call lengths come out exact however
    // long the test takes to run.
    services.nowMs = [this] { return nowMs_; };
    // Jobs run inside the call that starts them, so a request to the library is already recorded
    // when StartCall or Accept returns. What the job posts back still waits for Drain, which is
    // why most tests drain right after placing a call.
    services.runJob = [](std::function<void()> fn) { fn(); };
    calls_ = std::make_unique<ChatCalls>(view_, std::move(services));
  }

  // Runs what the library's threads and the jobs posted, in order.
  void Drain() {
    // The function is moved out and popped before it runs, because it may post more and so change
    // the deque under a reference to its front. The loop runs until the queue is empty, so such
    // follow-ups are handled in the same drain.
    while (!posted_.empty()) {
      auto fn = std::move(posted_.front());
      posted_.pop_front();
      fn();
    }
  }
  // Calls the handler directly, without the queue and without asking whether the timer is in
  // `view_.timers`. A test that cares whether the timer still runs must check the set itself.
  void Tick(unsigned id, int n = 1) {
    for (int i = 0; i < n; ++i) calls_->OnRingTimer(id);
  }
  // An outgoing call to bob, answered and connected (voice session; and
  // video session for a video call).
  void ConnectedCallWithBob(bool video) {
    // A failed ASSERT in a helper returns from the helper only; the test goes on without a
    // connected call, and its later checks fail as well.
    ASSERT_TRUE(calls_->StartCall(kBob, video));
    calls_->OnAccept(true, im::UID(kBob));
    calls_->OnConnected(im::UID(kBob), false, true);
    if (video) calls_->OnConnected(im::UID(kBob), true, true);
    Drain();
  }
  // An invitation from `from` ringing here.
  void RingingFrom(const std::string& from, bool video) {
    // Also used for invitations that should be turned away. Despite its name, it does not check
    // that anything rings.
    calls_->OnInvite(true, im::UID(from), video);
    Drain();
  }

  FakeView view_;
  calltest::FakeVideo video_;
  std::deque<std::function<void()>> posted_;
  int64_t nowMs_ = 1000;
  int acquired_ = 0, released_ = 0;
  // Declared last so that it is destroyed first: its services hold lambdas that use the view, the
  // video object, the queue and the counters above, which must outlive it.
  std::unique_ptr<ChatCalls> calls_;
};

using Lines = std::vector<std::string>;

// ---- rings ---------------------------------------------------------------------------------

using CallRings = CallsTest;

// CallRings is an alias of CallsTest: the same fixture, reported under its own suite name.
TEST_F(CallRings, NobodyAnswersTheCallRingsForAMinuteThenItIsWithdrawn) {
  ASSERT_TRUE(calls_->StartCall(kBob, false));
  Drain();
  EXPECT_EQ(video_.Take(), Lines{"Invite bob@localhost voice"});
  EXPECT_EQ(view_.outgoingRings, 1);  // at the start
  EXPECT_TRUE(view_.timers.count(ChatCalls::kOutgoingRingTimer));
  // The tests see three values here: 2 while a call rings, in either direction, 1 in a meeting
  // without a call, and 0 when neither is going on.
  EXPECT_EQ(calls_->MediaState(), 2);
  // One ring at the start plus ticks 1 to 19 make 20 rings. Tick 20 falls at 20 × 3000 = 60000 ms
  // and ends the call instead of ringing, so the counter stays at 20 below.
  Tick(ChatCalls::kOutgoingRingTimer, 19);
  EXPECT_EQ(view_.outgoingRings, 20);  // and on ticks 1 to 19
  EXPECT_TRUE(calls_->IsInCall());
  view_.Take();
  Tick(ChatCalls::kOutgoingRingTimer);  // 20 × 3000 ms
  EXPECT_EQ(view_.outgoingRings, 20);
  EXPECT_FALSE(view_.timers.count(ChatCalls::kOutgoingRingTimer));
  // The call pane closes before the notice is added here. When a call is refused, fails or is hung
  // up after connecting, the notice comes first; the exact comparisons hold both orders.
  EXPECT_EQ(view_.Take(), (Lines{"exit bob@localhost", "notice bob@localhost 呼叫无人接听."}));
  EXPECT_EQ(video_.Take(), Lines{"Cancel bob@localhost"});
  EXPECT_FALSE(calls_->IsInCall());
  EXPECT_EQ(calls_->MediaState(), 0);
  EXPECT_EQ(acquired_, released_);

  // A call placed right after rings for its full minute again.
  ASSERT_TRUE(calls_->StartCall(kBob, true));
  Drain();
  EXPECT_EQ(calls_->OutgoingTicks(), 0);
  Tick(ChatCalls::kOutgoingRingTimer, 19);
  EXPECT_TRUE(calls_->IsInCall());
  // The counter runs on from the first call: 20, plus one at the start, plus 19 ticks. A tick
  // count carried over from the first call would end this one early.
  EXPECT_EQ(view_.outgoingRings, 40);
  Tick(ChatCalls::kOutgoingRingTimer);
  EXPECT_FALSE(calls_->IsInCall());
}

// A nonzero result from the cancel makes the call fall back to leaving, so the library does not
// keep a call that the pane no longer shows.
TEST_F(CallRings, AWithdrawnCallThatTheLibraryCannotCancelIsLeft) {
  video_.cancelResult = 4;
  ASSERT_TRUE(calls_->StartCall(kBob, false));
  Drain();
  video_.Take();
  Tick(ChatCalls::kOutgoingRingTimer, 20);
  EXPECT_EQ(video_.Take(), (Lines{"Cancel bob@localhost", "LeaveVideo"}));
}

// Incoming calls use their own timer with the same count: one ring on arrival, 19 on ticks, and
// the end on tick 20. No "exit" line is expected, because a ringing invitation has only its pop-up
// and has not put the conversation into call mode.
TEST_F(CallRings, AnInvitationNobodyAnswersIsIgnoredAfterAMinute) {
  RingingFrom(kBob, true);
  EXPECT_EQ(view_.Take(), (Lines{"stop voice, cancel recording", "popup bob@localhost video", "flash"}));
  EXPECT_EQ(view_.incomingRings, 1);
  EXPECT_TRUE(view_.timers.count(ChatCalls::kIncomingRingTimer));
  EXPECT_EQ(calls_->MediaState(), 2);
  Tick(ChatCalls::kIncomingRingTimer, 19);
  EXPECT_EQ(view_.incomingRings, 20);
  EXPECT_TRUE(calls_->IsInCall());
  Tick(ChatCalls::kIncomingRingTimer);
  EXPECT_EQ(view_.Take(), Lines{"hide popup"});
  EXPECT_FALSE(view_.timers.count(ChatCalls::kIncomingRingTimer));
  // Nothing goes to the caller: its own minute ends the call there.
  EXPECT_EQ(video_.Take(), Lines{});
  EXPECT_FALSE(calls_->IsInCall());
  EXPECT_EQ(calls_->MediaState(), 0);
}

TEST_F(CallRings, TheAnswerStopsTheRing) {
  ASSERT_TRUE(calls_->StartCall(kBob, false));
  Drain();
  Tick(ChatCalls::kOutgoingRingTimer, 5);
  calls_->OnAccept(true, im::UID(kBob));
  Drain();
  EXPECT_TRUE(view_.timers.empty());
  // One ring at the start plus five ticks; the answer adds none.
  EXPECT_EQ(view_.outgoingRings, 6);
}

TEST_F(CallRings, AnAnswerBeforeTheInvitesResultLeavesTheRingOff) {
  // The partner's answer overtakes the invite's own result.
  video_.duringInvite = [&] { calls_->OnAccept(true, im::UID(kBob)); };
  ASSERT_TRUE(calls_->StartCall(kBob, false));
  Drain();
  EXPECT_TRUE(view_.timers.empty());
  EXPECT_EQ(view_.outgoingRings, 0);
  EXPECT_TRUE(calls_->IsInCall());
}

TEST_F(CallRings, InviteResultsDecideWhetherTheCallRings) {
  struct Case {
    int result;
    // Results 0 and 5 both count as a placed call; 4 and -1 end it with the failure notice.
    bool rings;
  } cases[] = {{0, true}, {5, true}, {4, false}, {-1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    video_.inviteResult = c.result;
    ASSERT_TRUE(calls_->StartCall(kBob, true));
    Drain();
    EXPECT_EQ(view_.timers.count(ChatCalls::kOutgoingRingTimer) != 0, c.rings);
    EXPECT_EQ(calls_->IsInCall(), c.rings);
    if (!c.rings) {
      EXPECT_TRUE(view_.Saw("notice bob@localhost 视频通话呼叫失败."));
      EXPECT_TRUE(view_.Saw("exit bob@localhost"));
      EXPECT_EQ(calls_->MediaState(), 0);
    }
    // Needed between cases: it stops the ring of a case that rang, or the next StartCall would be
    // refused as a second call and the timer check for result 4 would see the timer of result 5.
    // After a failed case there is no call left to end.
    calls_->EndCall();
    view_.Take();
    video_.Take();
  }
}

// ---- placing and busy --------------------------------------------------------------------

TEST_F(CallsTest, ASecondCallOrACallInAMeetingIsRefusedHere) {
  ASSERT_TRUE(calls_->StartCall(kBob, false));
  Drain();
  view_.Take();
  EXPECT_FALSE(calls_->StartCall(kCarol, true));
  // Voice messages are stopped before the busy check, so even a refused attempt silences a playing
  // one.
  EXPECT_EQ(view_.Take(), (Lines{"stop voice", "inform 请停止当前正在进行的语音或视频。"}));
  calls_->EndCall();
  view_.inMeeting = true;
  view_.Take();
  EXPECT_FALSE(calls_->StartCall(kCarol, true));
  EXPECT_EQ(view_.Take(), (Lines{"stop voice", "inform 正在会议，无法进行该操作。"}));
  // No call is left at this point; the meeting alone makes the state 1.
  EXPECT_EQ(calls_->MediaState(), 1);
}

TEST_F(CallsTest, ACallWithoutItsConversationIsNotPlacedAndLeavesNothingBehind) {
  // This name is not in FakeView::chats. The log shows no "open" line either: placing a call does
  // not open a missing conversation, unlike answering one.
  EXPECT_FALSE(calls_->StartCall("dave@localhost", false));
  EXPECT_EQ(view_.Take(), (Lines{"stop voice", "inform 语音通话呼叫失败."}));
  EXPECT_EQ(video_.Take(), Lines{});
  EXPECT_FALSE(calls_->IsInCall());
  EXPECT_EQ(calls_->MediaState(), 0);
  // Shows that the failed attempt did not leave the host marked as busy, which would refuse every
  // later call.
  EXPECT_TRUE(calls_->StartCall(kBob, false));
}

// Each case sets up one reason to be busy, then a second invitation arrives. The library gets the
// busy refusal, while the user sees and hears nothing and the current partner, if there is one,
// stays.
TEST_F(CallsTest, InvitationsWhileBusyAreRefusedBusyAndTheCallStays) {
  struct Case {
    const char* name;
    std::function<void()> make;
    bool inCall;
  } cases[] = {
      {"during a call", [&] { ConnectedCallWithBob(false); }, true},
      {"while ringing", [&] { RingingFrom(kBob, false); }, true},
      {"in a meeting", [&] { view_.inMeeting = true; }, false},
      {"logged out", [&] { view_.loggedIn = false; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    view_.Take();
    video_.Take();
    // Taken after the setup, because the "while ringing" case has already rung once for bob and
    // the counter is not reset between cases.
    const int rings = view_.incomingRings;
    RingingFrom(kCarol, true);
    EXPECT_EQ(video_.Take(), Lines{"Refuse busy"});
    EXPECT_EQ(view_.Take(), Lines{});
    EXPECT_EQ(view_.incomingRings, rings);
    EXPECT_EQ(calls_->CallPartner(), c.inCall ? kBob : "");
    calls_->EndCall();
    view_.inMeeting = false;
    view_.loggedIn = true;
  }
}

// The reason must equal "busy" exactly, in case and in length. Anything else, including no reason
// at all, gives the plain refusal text.
TEST_F(CallsTest, TheRefusalsTextIsBusyOnlyForTheReasonBusy) {
  struct Case {
    std::u16string reason;
    const char* text;
  } cases[] = {{u"busy", "对方正忙，无法接听您的呼叫，请稍后重试."},
               {u"", "对方拒绝了您的呼叫."},
               {u"Busy", "对方拒绝了您的呼叫."},
               {u"busy now", "对方拒绝了您的呼叫."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    ASSERT_TRUE(calls_->StartCall(kBob, false));
    Drain();
    view_.Take();
    video_.Take();
    calls_->OnRefuse(true, im::UID(kBob), c.reason);
    Drain();
    EXPECT_EQ(view_.Take(), (Lines{"notice bob@localhost " + std::string(c.text), "exit bob@localhost"}));
    EXPECT_EQ(video_.Take(), (Lines{"LeaveVideo", "StopRender ", "StopRender bob@localhost"}));
    EXPECT_TRUE(view_.timers.empty());
    EXPECT_FALSE(calls_->IsInCall());
    EXPECT_EQ(calls_->MediaState(), 0);
  }
}

TEST_F(CallsTest, EventsOfAnotherCallerLeaveTheCallAlone) {
  ASSERT_TRUE(calls_->StartCall(kBob, false));
  Drain();
  view_.Take();
  // Carol has an open conversation too, so these events are dropped because she is not the current
  // partner and not for want of a place to show them. Without that check a late event from an
  // earlier call could end or connect the present one.
  calls_->OnRefuse(true, im::UID(kCarol), u"busy");
  calls_->OnAccept(true, im::UID(kCarol));
  calls_->OnConnected(im::UID(kCarol), false, true);
  calls_->OnConnectFailed(true, im::UID(kCarol));
  Drain();
  EXPECT_EQ(view_.Take(), Lines{});
  EXPECT_EQ(calls_->CallPartner(), kBob);
  EXPECT_TRUE(view_.timers.count(ChatCalls::kOutgoingRingTimer));
}

// ---- connecting ---------------------------------------------------------------------------

TEST_F(CallsTest, AVideoCallConnectsWhenBothSessionsAreUpAVoiceCallWithItsVoice) {
  // A voice call counts as connected as soon as its voice session is up. A video call with just
  // the voice session still waits, and the video session completes it.
  for (bool video : {true, false}) {
    SCOPED_TRACE(video);
    ASSERT_TRUE(calls_->StartCall(kBob, video));
    calls_->OnAccept(true, im::UID(kBob));
    calls_->OnConnected(im::UID(kBob), false, false);  // not connected: nothing
    calls_->OnConnected(im::UID(kBob), false, true);
    Drain();
    EXPECT_EQ(view_.Saw("connected bob@localhost"), !video);
    if (video) {
      calls_->OnConnected(im::UID(kBob), true, true);
      Drain();
      EXPECT_TRUE(view_.Saw("connected bob@localhost"));
    }
    calls_->EndCall();
    view_.Take();
  }
}

TEST_F(CallsTest, HangingUpAConnectedCallTellsItsLength) {
  ConnectedCallWithBob(false);
  view_.Take();
  video_.Take();
  // 3723400 ms after connecting. The odd 400 ms are dropped, and 3723 s give 01:02:03. The length
  // runs from the moment the call connected, not from when it was placed.
  nowMs_ += (3600 + 2 * 60 + 3) * 1000 + 400;
  EXPECT_TRUE(calls_->EndCall());
  EXPECT_EQ(view_.Take(), (Lines{"notice bob@localhost 通话结束，持续时间01:02:03", "exit bob@localhost"}));
  EXPECT_EQ(video_.Take(), (Lines{"LeaveVideo", "StopRender ", "StopRender bob@localhost"}));
  EXPECT_FALSE(calls_->IsInCall());
  EXPECT_EQ(calls_->MediaState(), 0);
}

TEST_F(CallsTest, AFailedConnectionEndsTheCallWithItsNotice) {
  // Answered, the media not up yet.
  ASSERT_TRUE(calls_->StartCall(kBob, true));
  calls_->OnAccept(true, im::UID(kBob));
  Drain();
  view_.Take();
  video_.Take();
  // The same event has two outcomes. Before the media is up it gives the failure text; once
  // connected it gives the call's length, here 61 s as 00:01:01.
  calls_->OnConnectFailed(true, im::UID(kBob));
  Drain();
  EXPECT_EQ(view_.Take(), (Lines{"notice bob@localhost 视频连接失败.", "exit bob@localhost"}));
  EXPECT_EQ(video_.Take(), Lines{});  // no request
  EXPECT_FALSE(calls_->IsInCall());
  EXPECT_EQ(calls_->MediaState(), 0);
  // Connected, then lost: the length.
  ConnectedCallWithBob(false);
  view_.Take();
  nowMs_ += 61 * 1000;
  calls_->OnConnectFailed(true, im::UID(kBob));
  Drain();
  EXPECT_EQ(view_.Take(), (Lines{"notice bob@localhost 通话结束，持续时间00:01:01", "exit bob@localhost"}));
}

// Both OnConnectionLost and OnSessionEnd act at once, with no Drain before the checks. A lost
// connection ends a call that is still ringing but spares one whose media already runs; the end of
// the session ends that one too.
TEST_F(CallsTest, LosingTheConnectionEndsARingingCallAndKeepsAConnectedOne) {
  RingingFrom(kBob, false);
  view_.Take();
  calls_->OnConnectionLost();
  EXPECT_TRUE(view_.Saw("hide popup"));
  EXPECT_TRUE(view_.timers.empty());
  EXPECT_FALSE(calls_->IsInCall());
  ConnectedCallWithBob(false);
  calls_->OnConnectionLost();
  EXPECT_TRUE(calls_->IsInCall());
  calls_->OnSessionEnd();
  EXPECT_FALSE(calls_->IsInCall());
}

// ---- answering -------------------------------------------------------------------------------

TEST_F(CallsTest, AnsweringAVideoCallSaysSoAVoiceCallSendsNothing) {
  for (bool video : {true, false}) {
    SCOPED_TRACE(video);
    // Repeated in each round, since the first answer's successful open puts bob back into the set.
    view_.chats.clear();  // the answer makes the conversation
    RingingFrom(kBob, video);
    view_.Take();
    video_.Take();
    calls_->Accept(kBob, video);
    Drain();
    Lines expected{"stop voice", "open bob@localhost", std::string("enter bob@localhost") + (video ? " video" : " voice"),
                   "status bob@localhost 正在连接", "front"};
    EXPECT_EQ(view_.Take(), expected);
    EXPECT_TRUE(view_.timers.empty());
    if (video)
      EXPECT_EQ(video_.Take(), (Lines{"Accept", "SendCommand bob@localhost cmd_video_call_accept_video"}));
    else
      EXPECT_EQ(video_.Take(), Lines{"Accept"});
    EXPECT_EQ(calls_->CallPartner(), kBob);
    // The media comes up: with video answered, the own camera starts.
    calls_->OnConnected(im::UID(kBob), false, true);
    if (video) calls_->OnConnected(im::UID(kBob), true, true);
    Drain();
    // The camera starts once the sessions are up, not at the moment of answering. The partner is
    // told that video is on before sending begins. An answered voice call makes no request here.
    const Lines camera{"StartCamera", "SendCommand bob@localhost cmd_video_on", "StartSend bob@localhost"};
    EXPECT_EQ(video_.Take(), video ? camera : Lines{});
    calls_->EndCall();
  }
}

// Two failures at different stages. If the library rejects the answer, the conversation is already
// in call mode, so it gets a notice and an exit. If the conversation cannot be opened, there is
// nowhere to put a notice: the text goes to a message box and the caller is refused.
TEST_F(CallsTest, AnAnswerThatFailsLeavesNoCallBehind) {
  video_.acceptResult = 4;
  RingingFrom(kBob, false);
  view_.Take();
  calls_->Accept(kBob, false);
  Drain();
  EXPECT_TRUE(view_.Saw("notice bob@localhost 接受语音通话失败."));
  EXPECT_TRUE(view_.Saw("exit bob@localhost"));
  EXPECT_FALSE(calls_->IsInCall());
  EXPECT_EQ(calls_->MediaState(), 0);

  // Put back to success so that the second half fails through the conversation alone.
  video_.acceptResult = 0;
  view_.openSucceeds = false;
  view_.chats.clear();
  RingingFrom(kBob, true);
  view_.Take();
  video_.Take();
  calls_->Accept(kBob, true);
  EXPECT_TRUE(view_.Saw("inform 接听视频呼叫失败."));
  EXPECT_EQ(video_.Take(), Lines{"Refuse "});
  EXPECT_FALSE(calls_->IsInCall());
  EXPECT_EQ(calls_->MediaState(), 0);
}

TEST_F(CallsTest, AnswerRefuseAndCloseActOnTheRingingCallOnly) {
  RingingFrom(kBob, false);
  // Set after the ringing has begun, because an invitation that arrives during a meeting is
  // refused as busy and would never ring.
  view_.inMeeting = true;  // a meeting began meanwhile
  view_.Take();
  calls_->Accept(kBob, false);
  EXPECT_EQ(view_.Take(), (Lines{"stop voice", "inform 正在会议，无法进行该操作。"}));
  view_.inMeeting = false;
  calls_->Refuse(kCarol, false);  // a stale pop-up
  // Still bob after both steps: the answer blocked by the meeting left the invitation ringing, and
  // the refusal naming carol did not touch it.
  EXPECT_EQ(calls_->CallPartner(), kBob);
  video_.Take();
  calls_->Refuse(kBob, false);
  EXPECT_EQ(video_.Take(), (Lines{"Refuse ", "StopRender ", "StopRender bob@localhost"}));
  EXPECT_FALSE(calls_->IsInCall());
  EXPECT_EQ(calls_->MediaState(), 0);
}

TEST_F(CallsTest, TheCallersCancelHidesThePopupWithItsText) {
  for (bool video : {true, false}) {
    RingingFrom(kBob, video);
    view_.Take();
    // The event carries no caller, so it applies to whatever is ringing here. The text follows the
    // kind of the invitation and not anything in the event.
    calls_->OnCancel(true);
    Drain();
    EXPECT_EQ(view_.Take(), (Lines{"hide popup", std::string("notice bob@localhost ") +
                                                     (video ? "对方取消了视频通话." : "对方取消了语音通话.")}));
    EXPECT_TRUE(view_.timers.empty());
    EXPECT_FALSE(calls_->IsInCall());
    EXPECT_EQ(calls_->MediaState(), 0);
  }
}

// The pop-up closes as it does when the caller cancels, but with one text for voice and video, as
// the call goes on at the other login.
TEST_F(CallsTest, ACallAnsweredOnAnotherLoginStopsRingingHereAndSaysSo) {
  for (bool video : {true, false}) {
    RingingFrom(kBob, video);
    view_.Take();
    calls_->OnAnsweredElsewhere(true);
    Drain();
    EXPECT_EQ(view_.Take(), (Lines{"hide popup", "notice bob@localhost 通话已在别处接听."}));
    EXPECT_TRUE(view_.timers.empty());
    EXPECT_FALSE(calls_->IsInCall());
    EXPECT_EQ(calls_->MediaState(), 0);
  }
}

// ---- command words --------------------------------------------------------------------------

TEST_F(CallsTest, APartnersVideoRequestIsAskedAndAnswered) {
  // Agreeing sends the accepting word first, then starts the camera, announces the video and
  // begins sending. Declining sends one word and leaves the camera off.
  for (bool yes : {true, false}) {
    SCOPED_TRACE(yes);
    ConnectedCallWithBob(false);
    view_.yes = yes;
    view_.Take();
    video_.Take();
    calls_->OnUserCommand(im::UID(kBob), "cmd_video_on_ask", {});
    Drain();
    EXPECT_TRUE(view_.Saw("ask 对方请求进入视频模式，是否同意？"));
    if (yes) {
      EXPECT_EQ(video_.Take(), (Lines{"SendCommand bob@localhost cmd_video_on_accept", "StartCamera",
                                      "SendCommand bob@localhost cmd_video_on", "StartSend bob@localhost"}));
      EXPECT_TRUE(view_.Saw("videomode bob@localhost on"));
      // Unchecked once the own camera is sending. When the camera fails to start, or when only the
      // partner's video changes, the tests expect the toggle checked.
      EXPECT_TRUE(view_.Saw("toggle bob@localhost enabled unchecked"));
    } else {
      EXPECT_EQ(video_.Take(), Lines{"SendCommand bob@localhost cmd_video_on_refuse"});
    }
    calls_->EndCall();
  }
}

TEST_F(CallsTest, AQuestionAnsweredAfterTheCallEndedSendsNothing) {
  ConnectedCallWithBob(false);
  // `yes` keeps its default of true, so the user agrees to a call that ended while the box was
  // open. The host has to look at the call again after the question, or it would send the
  // accepting word and start the camera without a call.
  view_.duringQuestion = [&] { calls_->EndCall(); };
  calls_->OnUserCommand(im::UID(kBob), "cmd_video_on_ask", {});
  video_.Take();
  Drain();
  // The hang-up only: no answer word.
  EXPECT_EQ(video_.Take(), (Lines{"LeaveVideo", "StopRender ", "StopRender bob@localhost"}));
}

TEST_F(CallsTest, WithoutACameraTheVideoLayoutShowsAndNothingIsSent) {
  // Any request after StartCamera would show in the exact comparison below: a camera that fails
  // must not be announced to the partner or followed by sending. The layout still changes, as the
  // partner's picture can be shown without an own camera.
  video_.cameraResult = 5;
  ConnectedCallWithBob(false);
  video_.Take();
  // The question has to go out first. The partner's accepting word is ignored when this side has
  // not asked, as the next test shows.
  calls_->AskForVideo();
  EXPECT_EQ(video_.Take(), Lines{"SendCommand bob@localhost cmd_video_on_ask"});
  view_.Take();
  calls_->OnUserCommand(im::UID(kBob), "cmd_video_on_accept", {});
  Drain();
  EXPECT_EQ(video_.Take(), Lines{"StartCamera"});
  EXPECT_EQ(view_.Take(), (Lines{"notice bob@localhost 已进入视频模式", "toggle bob@localhost enabled checked",
                                 "refresh bob@localhost", "videomode bob@localhost on"}));
}

TEST_F(CallsTest, OnlyThePartnerSpeaksAndNoWordStartsTheCameraUnasked) {
  ConnectedCallWithBob(false);
  view_.Take();
  video_.Take();
  // Words from someone else, in the middle of the call.
  for (const char* word : {"cmd_video_on_accept", "cmd_video_call_accept_video", "cmd_video_on",
                           "cmd_video_on_ask", "cmd_video_inactive"})
    calls_->OnUserCommand(im::UID(kCarol), word, {});
  // The partner, without having been asked: neither word starts the camera
  // (a voice call this side placed).
  calls_->OnUserCommand(im::UID(kBob), "cmd_video_on_accept", {});
  calls_->OnUserCommand(im::UID(kBob), "cmd_video_call_accept_video", {});
  Drain();
  EXPECT_EQ(view_.Take(), Lines{});
  EXPECT_EQ(video_.Take(), Lines{});
  // Neither the stranger's words nor the partner's unasked ones may switch the own video on;
  // otherwise the other side could turn on this user's camera.
  EXPECT_FALSE(calls_->VideoOn());
}

TEST_F(CallsTest, ThePartnersWordsReachTheCallPane) {
  ConnectedCallWithBob(false);
  view_.Take();
  video_.Take();
  // All words are queued first and drained once, so the expected lines also fix their order. The
  // rotate and active words are passed to the view as received, and the unknown last word leaves
  // no line.
  for (const char* word :
       {"cmd_video_on", "cmd_video_off", "cmd_video_on_refuse", "cmd_video_call_accept_audio",
        "cmd_video_orientation_landscape", "cmd_video_orientation_portrait", "cmd_video_rotate_angle_90",
        "cmd_video_active", "cmd_something_else"})
    calls_->OnUserCommand(im::UID(kBob), word, {});
  Drain();
  EXPECT_EQ(view_.Take(), (Lines{"videomode bob@localhost on", "toggle bob@localhost enabled checked",
                                 "refresh bob@localhost", "videomode bob@localhost off",
                                 "toggle bob@localhost enabled checked",
                                 "notice bob@localhost 对方拒绝进入视频模式", "notice bob@localhost 对方使用语音接听",
                                 "portrait bob@localhost no", "portrait bob@localhost yes",
                                 "rotate bob@localhost cmd_video_rotate_angle_90",
                                 "active bob@localhost cmd_video_active"}));
  EXPECT_EQ(video_.Take(), Lines{"StopRender bob@localhost"});
}

TEST_F(CallsTest, TheAnswerToAPlacedVideoCallTurnsVideoOnOnceItsSessionIsUp) {
  ASSERT_TRUE(calls_->StartCall(kBob, true));
  calls_->OnAccept(true, im::UID(kBob));
  // The word arrives before the video session is up. It is remembered, so VideoOn is already true
  // below, but the camera waits for the session. It counts without a question asked during the
  // call because the call was placed as a video call.
  calls_->OnUserCommand(im::UID(kBob), "cmd_video_call_accept_video", {});
  calls_->OnConnected(im::UID(kBob), false, true);
  Drain();
  // Drops the requests made so far, so the check at the end covers just what the video session
  // triggers.
  video_.Take();
  EXPECT_TRUE(calls_->VideoOn());
  calls_->OnConnected(im::UID(kBob), true, true);
  Drain();
  EXPECT_EQ(video_.Take(), (Lines{"StartCamera", "SendCommand bob@localhost cmd_video_on", "StartSend bob@localhost"}));
}

// Two digits are the minimum for the hours, not a limit: 360000 s print as 100:00:00 and do not
// wrap at a day. A negative length is shown as zero.
TEST(CallEndedText, HoursMinutesSeconds) {
  EXPECT_EQ(chatcall::CallEndedText(0), "通话结束，持续时间00:00:00");
  EXPECT_EQ(chatcall::CallEndedText(3 * 3600 + 4 * 60 + 5), "通话结束，持续时间03:04:05");
  EXPECT_EQ(chatcall::CallEndedText(100 * 3600), "通话结束，持续时间100:00:00");
  EXPECT_EQ(chatcall::CallEndedText(-5), "通话结束，持续时间00:00:00");
}

}  // namespace
