// Video calls between two call objects in one process: their requests go
// through a wire that hands each stanza to the other side on its own
// thread, their media through real peer-to-peer sessions on loopback and
// two media engines on manual clocks; and the video call object's own
// rules on a recording client.
#include <gloox/tag.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CallLoopback.h"
#include "CallTestSupport.h"
#include "P2PVideoImpl.h"
#include "media/EngineHost.h"
#include "media/VideoFrame.h"
#include "net/base/BaseSingletonAllocator.h"
#include "net/transport/TransportContext.h"
#include "network/session/SessionContext.h"
#include "network/session/SessionEntry.h"
#include "testsupport/Monitor.h"

namespace p2p {
namespace {

using calltest::SecondSideChannels;
using calltest::SecondSideVideoChannels;
using calltest::Wire;
using calltest::WiredClient;

// Every event of the video call object as one line.
class Events : public P2PCallback {
 public:
  void OnInvite(bool video, const im::UID& from, bool with_video) override {
    Add(std::string("invite ") + (video ? "video " : "voice ") + from.UserName() +
        (with_video ? " with-video" : ""));
  }
  // The kind of call is left out of this line and several others, so a test on them cannot tell
  // voice from video.
  void OnCancel(bool) override { Add("cancel"); }
  void OnAnsweredElsewhere(bool) override { Add("answered-elsewhere"); }
  void OnAccept(bool, const im::UID& peer) override { Add("accept " + peer.UserName()); }
  void OnRefuse(bool, const im::UID& peer, std::u16string reason) override {
    // Each UTF-16 unit is narrowed to one char, which keeps the text only for plain ASCII reasons.
    Add("refuse " + peer.UserName() + " " + std::string(reason.begin(), reason.end()));
  }
  void OnAddUser(bool, const im::UID&) override {}
  void OnConnectFailed(bool video, const im::UID& user) override {
    Add(std::string("failed ") + (video ? "video " : "voice ") + user.UserName());
  }
  void OnConnectionLost(bool, const im::UID&) override {}
  void OnStatus(bool, const im::UID& from) override { Add("status " + from.UserName()); }
  void OnUserCommand(const im::UID& from, std::string command,
                     const std::map<std::string, std::string>& fields) override {
    std::string line = "command " + from.UserName() + " " + command;
    // The map hands out its fields in key order, so the line does not depend on the order in which
    // they were sent: angle comes before cmd.
    for (const auto& [name, value] : fields) line += " " + name + "=" + value;
    Add(line);
  }
  void QueryRenderWindow(const im::UID&, ui::HWND*, int*, float*, float*, float*, float*) override {
  }
  void OnConnected(const im::UID& peer, bool video, bool writable) override {
    // Only the change to writable is recorded; a connection that stops being writable leaves no
    // line.
    if (writable) Add(std::string("connected ") + (video ? "video " : "voice ") + peer.UserName());
  }

  // Searches everything heard so far, so an event that came before the call is found at once. For
  // the same reason a line that occurs twice cannot be waited for a second time unless the list is
  // cleared.
  bool WaitFor(const std::string& line) {
    return monitor.WaitFor(
        [&] { return std::find(lines.begin(), lines.end(), line) != lines.end(); },
        std::chrono::seconds(60));
  }
  std::vector<std::string> Lines() {
    return monitor.Read([&] { return lines; });
  }

  testsupport::Monitor monitor;
  std::vector<std::string> lines;  // monitor

 private:
  // Callbacks may come on the wire's thread while the test reads, so the list is changed only
  // through the monitor, which also wakes a waiting test.
  void Add(std::string line) {
    monitor.Update([&] { lines.push_back(std::move(line)); });
  }
};

// One user of the call with everything it needs: client, engine, a session manager each for voice
// and video, and the call object that ties them together.
struct Side {
  Side(Wire* wire, const std::string& user, bool second)
      : client(wire, user), engine(engine::CreateEngine(engine::ManualClock(second ? 660 : 440))) {
    // The second side's sessions get their own channel makers, set before the call object exists
    // and so before it can make a session.
    if (second) {
      voice_manager.SetChannelMaker(SecondSideChannels());
      video_manager.SetChannelMaker(SecondSideVideoChannels());
    }
    CallMedia media;
    media.voice_sessions = &voice_handle;
    media.video_sessions = &video_handle;
    media.engine = engine->GetWrapper();
    media.engine_interface = engine->GetInterface();
    call = std::make_unique<P2PVideoImpl>(
        &client, [] { return true; }, media);
    // EXPECT and not ASSERT, because the fatal form returns from the function and cannot be used
    // in a constructor.
    EXPECT_EQ(call->Run(), 0);
    EXPECT_EQ(call->AddCallback(&events), 0);
  }
  // The call object goes first, while the callback, handles, engine and client it points to are
  // still there.
  ~Side() {
    call->RemoveCallback(&events);
    call.reset();
  }
  // The pictures decoded from `peer` so far, and the test card's number in
  // the newest one.
  std::pair<int, std::optional<uint32_t>> Pictures(const im::UID& peer) {
    SessionTransport* transport = call->TransportOf(peer);
    // Before the transport exists there is nothing to count, so a test may poll this from the
    // start of a call.
    if (transport == nullptr) return {0, std::nullopt};
    const int channel = transport->GetChannel();
    std::optional<engine::VideoFrame> last = engine->LastDecodedFrame(channel);
    return {engine->DecodedFrameCount(channel),
            last ? engine::ReadTestCardNumber(*last) : std::nullopt};
  }

  WiredClient client;
  std::unique_ptr<engine::Engine> engine;
  network::session::VoiceSessionManager voice_manager;
  network::session::VideoSessionManager video_manager;
  network::session::SessionManagerHandle voice_handle{&voice_manager};
  network::session::SessionManagerHandle video_handle{&video_manager};
  Events events;
  std::unique_ptr<P2PVideoImpl> call;
};

class VideoCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    network::base::BaseSingletonAllocator::SetAdapterProvider([] {
      return std::optional<std::vector<network::base::AdapterInfo>>(
          {{"qv-test", "127.0.0.1", "", false}});
    });
    ASSERT_TRUE(network::session::InitializeNetwork());
    // UPnP gets an adapter list of its own, with addresses from a block reserved for
    // documentation, so that it does not work on the real network of the machine.
    network::transport::UpnpSettings quiet;
    quiet.adapters = [] {
      return std::optional<std::vector<network::base::AdapterInfo>>(
          {{"wan", "198.51.100.9", "198.51.100.1", false}});
    };
    network::transport::TransportContext::SetUpnpSettings(quiet);
    // The local address is one setting for the process, so both sides run under Alice's. Session
    // keys on Bob's side carry it too.
    network::session::SetLocalJID("10001@localhost/pc");
    alice = std::make_unique<Side>(&wire, "10001", false);
    bob = std::make_unique<Side>(&wire, "20002", true);
    // Crossed on purpose: what one client sends is handed to the other side's call object. Both
    // sides must exist before this.
    alice->client.Connect(bob->call.get());
    bob->client.Connect(alice->call.get());
  }
  void TearDown() override {
    if (HasFailure()) {
      for (const auto& [name, side] : {std::pair{"alice", alice.get()}, {"bob", bob.get()}}) {
        for (const std::string& line : side->events.Lines())
          std::cerr << name << ": " << line << "\n";
      }
      for (const std::string& line : wire.Seen()) std::cerr << "wire: " << line << "\n";
    }
    // First cut the deliveries, then let the wire run empty, and only then destroy the call
    // objects. In another order a stanza still on its way could reach an object that is gone.
    alice->client.Connect(nullptr);
    bob->client.Connect(nullptr);
    wire.Drain();
    alice.reset();
    bob.reset();
    network::session::ShutdownNetwork();
  }

  const im::UID alice_id{"10001@localhost"};
  const im::UID bob_id{"20002@localhost"};
  // Declared before the two sides, whose clients hold a pointer to it, so that it is destroyed
  // after them.
  Wire wire;
  std::unique_ptr<Side> alice, bob;
};

TEST_F(VideoCallTest, EachSideSeesTheOthersTestCardUntilTheCallIsLeft) {
  ASSERT_EQ(alice->call->Invite(bob_id, true, ""), 0);
  ASSERT_TRUE(bob->events.WaitFor("invite video 10001 with-video"));
  // Nothing to render or send to before the call has media.
  EXPECT_EQ(bob->call->VideoSetting2(alice_id, 1), 7);
  EXPECT_EQ(bob->call->GetQuality(), 100);
  ASSERT_EQ(bob->call->Accept(), 0);
  // Asked before the transport exists: applied once it does.
  ASSERT_EQ(bob->call->VideoSetting3(), 0);
  ASSERT_EQ(bob->call->StartSend(alice_id), 0);
  ASSERT_TRUE(alice->events.WaitFor("accept 20002"));
  // A video call has a voice and a video session, and each connects by itself, so both are awaited
  // on both sides.
  for (Side* side : {alice.get(), bob.get()}) {
    const std::string peer = side == alice.get() ? "20002" : "10001";
    ASSERT_TRUE(side->events.WaitFor("connected video " + peer));
    ASSERT_TRUE(side->events.WaitFor("connected voice " + peer));
  }
  // Alice asks only now, with her transport connected, while Bob asked before he had one; both
  // orders must lead to pictures.
  ASSERT_EQ(alice->call->VideoSetting3(), 0);
  ASSERT_EQ(alice->call->StartSend(bob_id), 0);

  // Both engines send their cards; each side decodes the other's.
  const auto start = std::chrono::steady_clock::now();
  // The engines' clocks are manual, so no picture is made unless both are stepped. The yield gives
  // the network threads time to carry the packets between steps.
  while (!alice->Pictures(bob_id).second || !bob->Pictures(alice_id).second) {
    ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    alice->engine->Step();
    bob->engine->Step();
    std::this_thread::yield();
  }
  int sent = 0, received = 0;
  EXPECT_EQ(alice->call->GetTraffic(&sent, &received), 0);
  EXPECT_GT(received, 0);
  EXPECT_GT(sent, 0);

  // Commands travel with their fields.
  ASSERT_EQ(alice->call->SendCommand(bob_id, "cmd_video_off", {{"angle", "90"}}), 0);
  // Only angle was given as a field. The command itself travels as a further field named cmd, and
  // so it shows up twice on the receiving side.
  ASSERT_TRUE(bob->events.WaitFor("command 10001 cmd_video_off angle=90 cmd=cmd_video_off"));

  ASSERT_EQ(bob->call->LeaveVideo(), 0);
  ASSERT_TRUE(alice->events.WaitFor("failed video 20002"));
  ASSERT_TRUE(wire.Drain());
  EXPECT_EQ(alice->call->state(), CallState::kIdle);
  // Leaving twice is told apart by the result: 0 for the call that ended something, -1 when there
  // is no call left.
  EXPECT_EQ(bob->call->LeaveVideo(), -1);
  EXPECT_FALSE(bob->call->HasEntry(alice_id));
  // The peer's transport goes by a task once its session closed.
  const auto closing = std::chrono::steady_clock::now();
  while (alice->call->HasEntry(bob_id)) {
    ASSERT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(60));
    std::this_thread::yield();
  }
  EXPECT_EQ(bob->video_manager.size(), 0u);
  EXPECT_EQ(bob->voice_manager.size(), 0u);
}

// The answering side's session ids: the product of both sides' ids, voice
// on the even and video on the odd one.
TEST_F(VideoCallTest, TheAnsweringSideMultipliesTheSessionIds) {
  // With 3 asked and 5 as the next local id the product is 15: voice takes 14 and video 15. With 7
  // and 2 it is 14, giving 14 and 15. In the last row voice gets 4 and video 5.
  struct Row {
    int asked;
    int local_next;
    uint32_t final_id;
  };
  // Two first ids (1 x 1) would leave voice the id 0, which makes no
  // session: the answering side takes twice its next id instead.
  for (const Row& row : {Row{3, 5, 15}, Row{7, 2, 14}, Row{1, 1, 4}}) {
    SCOPED_TRACE(row.asked);
    network::session::VoiceSessionManager voice_ids;
    network::session::VideoSessionManager video_ids;
    // Uses up the ids below local_next: for 5 the loop runs four times and the next id is 5. Only
    // the voice manager is advanced, so the product shows that the local factor comes from there.
    for (int i = 1; i < row.local_next; ++i) voice_ids.NewSessionId();
    voice_ids.SetChannelMaker(SecondSideChannels());
    video_ids.SetChannelMaker(SecondSideVideoChannels());
    network::session::SessionManagerHandle voice_handle{&voice_ids}, video_handle{&video_ids};
    auto engine = engine::CreateEngine(engine::ManualClock());
    // Has to be on before the call starts, or the deferred send would leave no trace to look for.
    engine->EnableCallLog(true);
    CallMedia media;
    media.voice_sessions = &voice_handle;
    media.video_sessions = &video_handle;
    media.engine = engine->GetWrapper();
    media.engine_interface = engine->GetInterface();
    calltest::RecordingClient client("20002");
    P2PVideoImpl answering(
        &client, [] { return true; }, media);
    ASSERT_EQ(answering.Run(), 0);
    // The argument starts inside the media tag and must close it with '>' itself, since only the
    // end tag is added here.
    auto request = [&](const std::string& media_xml) {
      std::unique_ptr<gloox::Tag> iq = calltest::Parse(
          "<iq type='set' from='10001@localhost/pc' id='r1'><si xmlns='" +
          std::string(kSiNamespace) + "' id='ids' profile='" + kVideoProfile + "'><media xmlns='" +
          kVideoProfile + "' " + media_xml + "</media></si></iq>");
      return answering.handleIq(alice_id, iq->findChild("si"), "r1");
    };
    ASSERT_TRUE(request("action='invite'><usermsg>video</usermsg>"));
    ASSERT_EQ(answering.Accept(), 0);
    ASSERT_EQ(answering.StartSend(alice_id), 0);  // waits for the transport
    // Drops the answer to the invitation, so that the check for silence below sees only what the
    // next request causes.
    client.Take();
    // A voice call's session id is not the video call's.
    EXPECT_TRUE(request("action='sessionid' sid='9' stype='voice'><needreply/>"));
    EXPECT_EQ(answering.TransportOf(alice_id), nullptr);
    EXPECT_TRUE(client.Take().empty());

    ASSERT_TRUE(request("action='sessionid' sid='" + std::to_string(row.asked) +
                        "' stype='voicevideo'><needreply/>"));
    SessionTransport* transport = answering.TransportOf(alice_id);
    ASSERT_NE(transport, nullptr);
    EXPECT_TRUE(transport->is_video());
    std::vector<std::string> answers;
    // Other stanzas, such as candidates, may already be among those sent, so only the session-id
    // answers are counted.
    for (const std::string& stanza : client.Take()) {
      if (stanza.find("action='sessionid'") != std::string::npos) answers.push_back(stanza);
    }
    ASSERT_EQ(answers.size(), 1u);
    // The tag closing right behind stype shows that the answer has no needreply child, so it does
    // not ask for another answer in turn.
    EXPECT_NE(answers[0].find("sid='" + std::to_string(row.final_id) + "' stype='voicevideo'/>"),
              std::string::npos)
        << answers[0];
    // Clearing the lowest bit gives the voice id and setting it gives the video id, so the two
    // differ by one and never clash.
    for (auto [manager, id] :
         {std::pair<network::session::SessionManager*, uint32_t>{&voice_ids, row.final_id & ~1u},
          {&video_ids, row.final_id | 1u}}) {
      network::session::SessionKey key;
      key.name = alice_id.ToString();
      key.local_jid = "10001@localhost/pc";
      key.SetId(static_cast<int>(id));
      EXPECT_NE(manager->Find(key), nullptr) << id;
    }
    // The deferred start reached the video channel.
    const std::string start = "StartVideoSend(" + std::to_string(transport->GetChannel()) + ")";
    const auto waiting = std::chrono::steady_clock::now();
    // The start may reach the engine a little later, so the log is polled. The flag keeps a match
    // from an earlier batch while the rest is read.
    for (bool seen = false; !seen;) {
      ASSERT_LT(std::chrono::steady_clock::now() - waiting, std::chrono::seconds(60)) << start;
      for (const std::string& call : engine->TakeCallLog()) seen = seen || call == start;
    }
    EXPECT_EQ(answering.LeaveVideo(), 0);
    EXPECT_EQ(voice_ids.size(), 0u);
    EXPECT_EQ(video_ids.size(), 0u);
  }
}

// Commands as the peer's requests carry them.
TEST(VideoCallRules, AUserCommandIsTheMediaTextOrElseTheCmdField) {
  struct Row {
    std::string media;
    std::string command;
    std::map<std::string, std::string> fields;
  };
  const std::string form = "<x xmlns='jabber:x:data' type='submit'>";
  // The first row has plain text, which is the command and leaves the fields empty. The second has
  // only a form, so its cmd field gives the command and stays among the fields. In the third, a
  // field without a name and one of another type are skipped, a missing value becomes an empty
  // string, and without cmd the command is empty.
  const Row rows[] = {
      {"<media>cmd_video_on</media>", "cmd_video_on", {}},
      {"<media>" + form +
           "<field type='text-single' var='cmd'><value>cmd_video_off</value></field></x></media>",
       "cmd_video_off",
       {{"cmd", "cmd_video_off"}}},
      {"<media>" + form +
           "<field type='text-single' var=''><value>x</value></field>"
           "<field type='list-single' var='a'><value>y</value></field>"
           "<field type='text-single' var='b'/></x></media>",
       "",
       {{"b", ""}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.media);
    std::unique_ptr<gloox::Tag> media = calltest::Parse(row.media);
    ASSERT_NE(media, nullptr);
    std::map<std::string, std::string> fields;
    EXPECT_EQ(ReadUserCommand(media.get(), &fields), row.command);
    EXPECT_EQ(fields, row.fields);
  }
}

// An invitation the program hands over itself: taken while idle (the
// callbacks hear it), answered busy with its request id otherwise.
TEST(VideoCallRules, AnInjectedInvitationIsTakenOnlyWhileIdle) {
  calltest::RecordingClient client("20002");
  P2PVideoImpl call(&client, [] { return true; });
  Events events;
  ASSERT_EQ(call.AddCallback(&events), 0);
  EXPECT_EQ(call.InjectInvite("q1", "call-1", im::UID("10001@localhost/pc"), true), 0);
  EXPECT_EQ(call.state(), CallState::kInvited);
  // Read without waiting: the callback has run by the time InjectInvite returns.
  EXPECT_EQ(events.Lines(), std::vector<std::string>{"invite video 10001"});
  client.Take();
  EXPECT_EQ(call.InjectInvite("q2", "call-2", im::UID("10003@localhost/pc"), false), -1);
  const std::vector<std::string> sent = client.Take();
  ASSERT_EQ(sent.size(), 1u);
  // The refusal must go to the second caller under the second request's id; the pending invitation
  // from the first caller is not what it answers.
  EXPECT_NE(sent[0].find("id='q2'"), std::string::npos) << sent[0];
  EXPECT_NE(sent[0].find("to='10003@localhost/pc'"), std::string::npos) << sent[0];
  EXPECT_NE(sent[0].find("busy"), std::string::npos) << sent[0];
  EXPECT_EQ(call.GetQuality(), 100);
  // The result is -1 because no call was under way, yet the pending invitation is cleared and the
  // object is idle again.
  EXPECT_EQ(call.LeaveVideo(), -1);
  EXPECT_EQ(call.state(), CallState::kIdle);
  // The callback object was declared after the call object and is destroyed before it, so it has
  // to be taken off the list first.
  call.RemoveCallback(&events);
}

}  // namespace
}  // namespace p2p
