// Voice and video sessions straight between two peers: two in-process
// peers over real transport channels on loopback, and the channel
// replacement rules over channels the test drives.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "WireTestSupport.h"
#include "net/base/BaseSingletonAllocator.h"
#include "net/transport/TransportContext.h"
#include "network/session/MediaSession.h"
#include "network/session/SessionContext.h"
#include "network/session/SessionEntry.h"
#include "testsupport/Monitor.h"

namespace network::session {
namespace {

using network::base::SocketAddress;
using network::transport::Candidate;
using network::transport::TransportContext;

constexpr char kLocalJid[] = "10001@localhost/quorvane";

class PeerSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    network::base::BaseSingletonAllocator::SetAdapterProvider([] {
      return std::optional<std::vector<network::base::AdapterInfo>>(
          {{"qv-test", "127.0.0.1", "", false}});
    });
    ASSERT_TRUE(InitializeNetwork());
    network::transport::UpnpSettings quiet;
    quiet.adapters = [] {
      return std::optional<std::vector<network::base::AdapterInfo>>(
          {{"wan", "198.51.100.9", "198.51.100.1", false}});
    };
    TransportContext::SetUpnpSettings(quiet);
    SetLocalJID(kLocalJid);
  }
  void TearDown() override { ShutdownNetwork(); }
};

// What one P2P session reported.
struct Watch : sigslot::has_slots<> {
  ~Watch() override { disconnect_all(); }
  void Attach(IP2PMediaSession* session) {
    session->SignalCandidateReady.connect(this, &Watch::OnCandidate);
    session->SignalWritableStatus.connect(this, &Watch::OnWritable);
    session->SignalRecvRTP.connect(this, &Watch::OnRtp);
    session->SignalRecvRTCP.connect(this, &Watch::OnRtcp);
    session->SignalChannelClosed.connect(this, &Watch::OnClosed);
    session->SignalSessionDisconnected.connect(this, &Watch::OnDisconnected);
  }
  void OnCandidate(std::string name, const Candidate& candidate, int32_t* result) {
    IP2PMediaSession* to = nullptr;
    monitor.Update([&] {
      names.push_back(name);
      to = peer;
    });
    // Handed to the other peer as the P2P layer would after the XMPP round.
    if (to == nullptr) {
      *result = 1;
    } else if (name.ends_with("rtp")) {
      to->ConnectRtpPeer(candidate);
    } else {
      to->ConnectRtcpPeer(candidate);
    }
  }
  void OnWritable(bool now) {
    monitor.Update([&] { writable.push_back(now); });
  }
  void OnRtp(char* data, int32_t len) {
    monitor.Update([&] { rtp.emplace_back(data, static_cast<size_t>(len)); });
  }
  void OnRtcp(char* data, int32_t len) {
    monitor.Update([&] { rtcp.emplace_back(data, static_cast<size_t>(len)); });
  }
  void OnClosed(int32_t channel) {
    monitor.Update([&] { closed.push_back(channel); });
  }
  void OnDisconnected() {
    monitor.Update([&] { ++disconnects; });
  }

  testsupport::Monitor monitor;
  IP2PMediaSession* peer = nullptr;  // monitor
  std::vector<std::string> names;    // monitor
  std::vector<bool> writable;        // monitor
  std::vector<std::string> rtp, rtcp;
  std::vector<int32_t> closed;
  int disconnects = 0;
};

// The second peer of the process takes its channels from allocators of
// its own (the first peer's media kinds would share its ports).
PeerChannelMaker SecondPeerChannels() {
  PeerChannelMaker maker;
  maker.make_pair = [](bool, int flags) -> PeerChannelPair {
    TransportContext* context = SessionContext::Instance()->GetTransportContext();
    network::base::MessageQueue* dispose = TransportContext::GetMessageThreadPool();
    auto make = [&](int kind) {
      return std::make_unique<TransportChannelLink>(
          std::make_unique<network::transport::VoiceChannel>(context->GetPortAllocator(kind),
                                                             context->scheduler(), flags),
          dispose);
    };
    return {make(network::transport::kMediaScreen), make(network::transport::kMediaPicture)};
  };
  maker.stop_ports = [](bool, bool) {};
  return maker;
}

struct MediumCase {
  const char* name;
  bool audio;
};

class TwoPeers : public PeerSessionTest, public ::testing::WithParamInterface<MediumCase> {};

TEST_P(TwoPeers, PassRtpAndRtcpBothWaysOverTransportChannels) {
  const bool audio = GetParam().audio;
  VoiceSessionManager voices_a, voices_b;
  VideoSessionManager videos_a, videos_b;
  voices_b.SetChannelMaker(SecondPeerChannels());
  videos_b.SetChannelMaker(SecondPeerChannels());
  SessionManagerHandle handle_a{audio ? static_cast<SessionManager*>(&voices_a) : &videos_a};
  SessionManagerHandle handle_b{audio ? static_cast<SessionManager*>(&voices_b) : &videos_b};
  auto create = [&](SessionManagerHandle* handle, const std::string& peer) {
    bool existed = true;
    IP2PMediaSession* made =
        audio ? static_cast<IP2PMediaSession*>(CreateP2PVoiceSession(handle, peer, &existed, 7, 0))
              : CreateP2PVideoSession(handle, peer, &existed, 7, 0);
    EXPECT_FALSE(existed);
    return std::unique_ptr<IP2PMediaSession>(made);
  };
  std::unique_ptr<IP2PMediaSession> alice = create(&handle_a, "bob@localhost");
  std::unique_ptr<IP2PMediaSession> bob = create(&handle_b, "alice@localhost");
  ASSERT_TRUE(alice && bob);
  // A second session for the same peer and id is refused, and says why.
  bool existed = false;
  EXPECT_EQ(audio ? static_cast<IP2PMediaSession*>(
                        CreateP2PVoiceSession(&handle_a, "bob@localhost", &existed, 7, 0))
                  : CreateP2PVideoSession(&handle_a, "bob@localhost", &existed, 7, 0),
            nullptr);
  EXPECT_TRUE(existed);

  Watch a, b;
  a.peer = bob.get();
  b.peer = alice.get();
  a.Attach(alice.get());
  b.Attach(bob.get());
  alice->SetChannelId(21);
  bob->SetChannelId(22);
  alice->StartChannel();
  bob->StartChannel();
  ASSERT_TRUE(a.monitor.WaitFor([&] { return !a.writable.empty(); }, std::chrono::seconds(60)));
  ASSERT_TRUE(b.monitor.WaitFor([&] { return !b.writable.empty(); }, std::chrono::seconds(60)));
  a.monitor.Read([&] {
    EXPECT_EQ(a.writable, std::vector<bool>{true});
    for (const char* name : audio ? std::vector<const char*>{"voicertp", "voicertcp"}
                                  : std::vector<const char*>{"videortp", "videortcp"}) {
      EXPECT_NE(std::find(a.names.begin(), a.names.end(), name), a.names.end()) << name;
    }
  });

  // Payloads go as they are, without a hall header; a 1,500-byte packet
  // and one that starts like a channel ping arrive whole.
  const std::vector<std::string> to_bob = {"\x80\x60rtp-1", std::string(1500, 'v'),
                                           std::string("\xAB\x01", 2) + "rtp-3"};
  for (const std::string& packet : to_bob) {
    EXPECT_EQ(alice->SendRTP(packet.data(), static_cast<int32_t>(packet.size())),
              static_cast<int32_t>(packet.size()));
  }
  ASSERT_EQ(alice->SendRTCP("\x81\xC8sr", 4), 4);
  ASSERT_EQ(bob->SendRTP("\x80\x60"
                         "back",
                         6),
            6);
  ASSERT_EQ(bob->SendRTCP("\x81\xC9rr", 4), 4);
  ASSERT_TRUE(b.monitor.WaitFor([&] { return b.rtp.size() == 3 && b.rtcp.size() == 1; }));
  ASSERT_TRUE(a.monitor.WaitFor([&] { return a.rtp.size() == 1 && a.rtcp.size() == 1; }));
  b.monitor.Read([&] {
    EXPECT_EQ(b.rtp, to_bob);
    EXPECT_EQ(b.rtcp, std::vector<std::string>{"\x81\xC8sr"});
  });
  a.monitor.Read([&] {
    EXPECT_EQ(a.rtp, std::vector<std::string>{"\x80\x60"
                                              "back"});
    EXPECT_EQ(a.rtcp, std::vector<std::string>{"\x81\xC9rr"});
  });
  EXPECT_EQ(alice->GetSentBytes(), 7 + 1500 + 7 + 4);
  EXPECT_EQ(bob->GetRecvBytes(), 7 + 1500 + 7 + 4);
  bob->ResetRecvBytes();
  alice->ResetSentBytes();
  EXPECT_EQ(bob->GetRecvBytes(), 0);
  EXPECT_EQ(alice->GetSentBytes(), 0);

  // Closing ends the sending; deleting hands the inner session back.
  EXPECT_FALSE(alice->Close());
  EXPECT_EQ(alice->SendRTP("x", 1), 0);
  EXPECT_EQ((audio ? static_cast<SessionManager&>(voices_a) : videos_a).size(), 1u);
  a.monitor.Update([&] { a.peer = nullptr; });
  b.monitor.Update([&] { b.peer = nullptr; });
  alice.reset();
  bob.reset();
  EXPECT_EQ((audio ? static_cast<SessionManager&>(voices_a) : videos_a).size(), 0u);
  EXPECT_EQ((audio ? static_cast<SessionManager&>(voices_b) : videos_b).size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Media, TwoPeers,
                         ::testing::Values(MediumCase{"Voice", true}, MediumCase{"Video", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// What one P2P whiteboard session reported.
struct BoardWatch : sigslot::has_slots<> {
  ~BoardWatch() override { disconnect_all(); }
  void Attach(IP2PWBSession* session) {
    session->SignalCandidateReady.connect(this, &BoardWatch::OnCandidate);
    session->SignalWritableStatus.connect(this, &BoardWatch::OnWritable);
    session->SignalWBData.connect(this, &BoardWatch::OnData);
    session->SignalSessionClose.connect(this, &BoardWatch::OnClose);
  }
  void OnCandidate(IP2PWBSession* from, std::string name, const Candidate& candidate) {
    IP2PWBSession* to = nullptr;
    monitor.Update([&] {
      names.push_back(name);
      senders.push_back(from);
      to = peer;
    });
    if (to != nullptr) to->ConnectPeer(candidate);
  }
  void OnWritable(IP2PWBSession*, bool now) {
    monitor.Update([&] { writable.push_back(now); });
  }
  void OnData(IP2PWBSession*, const char* data, int32_t len) {
    monitor.Update([&] { records.emplace_back(data, static_cast<size_t>(len)); });
  }
  void OnClose(IP2PWBSession*, int32_t) {
    monitor.Update([&] { ++closes; });
  }

  testsupport::Monitor monitor;
  IP2PWBSession* peer = nullptr;        // monitor
  std::vector<std::string> names;       // monitor
  std::vector<IP2PWBSession*> senders;  // monitor
  std::vector<bool> writable;           // monitor
  std::vector<std::string> records;     // monitor
  int closes = 0;                       // monitor
};

// Two peers' whiteboards over reliable transport channels on loopback:
// candidates go out under the name "wb", the peer's come in, and records
// of every size up to the limit arrive whole and in order both ways.
// The bytes of a whiteboard record as the session takes them.
_WhiteBoardPacket* AsRecord(std::string& bytes) {
  return reinterpret_cast<_WhiteBoardPacket*>(bytes.data());
}

TEST_F(PeerSessionTest, WhiteboardRecordsGoBothWaysOverReliableChannels) {
  WBSessionManager boards_a, boards_b;
  PeerChannelMaker second;
  // The second peer takes its channel from an allocator of its own.
  second.make_whiteboard = [](int flags) -> std::unique_ptr<ChannelTransport> {
    TransportContext* context = SessionContext::Instance()->GetTransportContext();
    return std::make_unique<TransportChannelLink>(
        std::make_unique<network::transport::WBChannel>(
            context->GetPortAllocator(network::transport::kMediaChat), context->scheduler(), flags),
        TransportContext::GetMessageThreadPool());
  };
  boards_b.SetChannelMaker(second);
  SessionManagerHandle handle_a{&boards_a}, handle_b{&boards_b};
  bool existed = true;
  std::unique_ptr<IP2PWBSession> alice(
      CreateP2PWBSession(&handle_a, "bob@localhost", &existed, 9, 0));
  EXPECT_FALSE(existed);
  std::unique_ptr<IP2PWBSession> bob(
      CreateP2PWBSession(&handle_b, "alice@localhost", &existed, 9, 0));
  ASSERT_TRUE(alice && bob);
  EXPECT_EQ(CreateP2PWBSession(&handle_a, "bob@localhost", &existed, 9, 0), nullptr);
  EXPECT_TRUE(existed);
  EXPECT_EQ(CreateP2PWBSession(&handle_a, "bob@localhost", &existed, 0, 0), nullptr);
  EXPECT_FALSE(alice->IsWritable());

  BoardWatch a, b;
  a.peer = bob.get();
  b.peer = alice.get();
  a.Attach(alice.get());
  b.Attach(bob.get());
  alice->StartChannel();
  bob->StartChannel();
  ASSERT_TRUE(a.monitor.WaitFor([&] { return !a.writable.empty(); }, std::chrono::seconds(60)));
  ASSERT_TRUE(b.monitor.WaitFor([&] { return !b.writable.empty(); }, std::chrono::seconds(60)));
  a.monitor.Read([&] {
    EXPECT_EQ(a.writable, std::vector<bool>{true});
    ASSERT_FALSE(a.names.empty());
    for (const std::string& name : a.names) EXPECT_EQ(name, "wb");
    for (IP2PWBSession* sender : a.senders) EXPECT_EQ(sender, alice.get());
  });
  EXPECT_TRUE(alice->IsWritable());
  EXPECT_GE(alice->GetRtt(), 0);

  std::vector<std::string> to_bob;
  for (int points : {1, 300, 600})
    to_bob.push_back(wiretest::MakeRecord(DRAW_PEN, points, 8).bytes());
  ASSERT_LE(to_bob.back().size(), 5000u);
  for (std::string& record : to_bob) {
    EXPECT_EQ(alice->SendData(AsRecord(record), static_cast<int32_t>(record.size())),
              static_cast<int32_t>(record.size()));
  }
  std::string reply = wiretest::MakeRecord(DRAW_LINE, 2, 9).bytes();
  EXPECT_EQ(bob->SendData(AsRecord(reply), static_cast<int32_t>(reply.size())),
            static_cast<int32_t>(reply.size()));
  std::string too_long(5001, 'x');
  EXPECT_EQ(bob->SendData(AsRecord(too_long), 5001), -1);
  ASSERT_TRUE(b.monitor.WaitFor([&] { return b.records.size() == to_bob.size(); }));
  ASSERT_TRUE(a.monitor.WaitFor([&] { return a.records.size() == 1; }));
  b.monitor.Read([&] { EXPECT_EQ(b.records, to_bob); });
  a.monitor.Read([&] { EXPECT_EQ(a.records, std::vector<std::string>{reply}); });

  // Closing ends the sending; deleting hands the inner session back.
  EXPECT_FALSE(alice->Close());
  EXPECT_FALSE(alice->IsWritable());
  EXPECT_EQ(alice->GetRtt(), -1);
  EXPECT_EQ(alice->SendData(AsRecord(reply), static_cast<int32_t>(reply.size())), -1);
  a.monitor.Update([&] { a.peer = nullptr; });
  b.monitor.Update([&] { b.peer = nullptr; });
  EXPECT_EQ(boards_a.size(), 1u);
  alice.reset();
  bob.reset();
  EXPECT_EQ(boards_a.size(), 0u);
  EXPECT_EQ(boards_b.size(), 0u);
}

// ---- channels the test drives -----------------------------------------------

// What the test knows of one scripted channel; it outlives the channel.
struct Script {
  int connects = 0;
  int32_t channel_id = 0;
  std::string session_id, session_key;
  std::vector<Candidate> remote;
  std::vector<std::string> sent;
  bool gone = false;
  // Reports itself writable from within Connect, as a transport thread
  // may before the connecting thread goes on.
  bool writable_on_connect = false;
  ChannelTransport* channel = nullptr;
};

// A channel may be deleted after the test on the dispose thread (with the
// session its manager hands there): it shares the monitor.
class ScriptedChannel : public ChannelTransport {
 public:
  ScriptedChannel(std::shared_ptr<testsupport::Monitor> monitor, std::shared_ptr<Script> script)
      : monitor_(std::move(monitor)), script_(std::move(script)) {
    script_->channel = this;
  }
  ~ScriptedChannel() override {
    monitor_->Update([&] { script_->gone = true; });
  }
  void Connect() override {
    bool writable = false;
    monitor_->Update([&] {
      ++script_->connects;
      writable = script_->writable_on_connect;
    });
    if (writable) SignalWritableState.emit(this, true);
  }
  int SendPacket(const char* data, int len) override {
    monitor_->Update([&] { script_->sent.emplace_back(data, static_cast<size_t>(len)); });
    return len;
  }
  void OnRemoteCandidate(const ChannelCandidate& candidate) override {
    monitor_->Update([&] { script_->remote.push_back(candidate); });
  }
  int GetRtt() override { return 5; }
  int WaitAllAcked(int) override { return 0; }
  void Dispose() override { delete this; }
  void Identify(int32_t channel_id, const std::string& session_id,
                const std::string& session_key) override {
    monitor_->Update([&] {
      script_->channel_id = channel_id;
      script_->session_id = session_id;
      script_->session_key = session_key;
    });
  }

 private:
  std::shared_ptr<testsupport::Monitor> monitor_;
  std::shared_ptr<Script> script_;
};

// Every pair the session was given, and the allocators it stopped.
struct ScriptedMaker {
  PeerChannelMaker Make() {
    PeerChannelMaker maker;
    maker.make_pair = [this](bool, int flags) -> PeerChannelPair {
      PeerChannelPair pair;
      monitor.Update([&] {
        flag_values.push_back(flags);
        if (refuse) return;
        rtp.push_back(std::make_shared<Script>());
        rtcp.push_back(std::make_shared<Script>());
        rtp.back()->writable_on_connect = rtcp.back()->writable_on_connect = writable_on_connect;
        pair.first = std::make_unique<ScriptedChannel>(shared_monitor, rtp.back());
        pair.second = std::make_unique<ScriptedChannel>(shared_monitor, rtcp.back());
      });
      return pair;
    };
    maker.stop_ports = [this](bool, bool rtp_half) {
      monitor.Update([&] { stopped.push_back(rtp_half); });
    };
    return maker;
  }
  // The current channel of a half: the last one made and not gone.
  std::shared_ptr<Script> Current(bool rtp_half) {
    return monitor.Read([&] {
      auto& list = rtp_half ? rtp : rtcp;
      for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (!(*it)->gone) return *it;
      }
      return std::shared_ptr<Script>();
    });
  }
  // Whether `old` has gone and the RTP half's channel number `count` is
  // connected in its place (waits for it).
  bool RtpReplaced(const std::shared_ptr<Script>& old, size_t count) {
    return Replaced(true, old, count);
  }
  bool Replaced(bool rtp_half, const std::shared_ptr<Script>& old, size_t count) {
    return monitor.WaitFor([&] {
      auto& list = rtp_half ? rtp : rtcp;
      return list.size() == count && list.back()->connects == 1 && old->gone;
    });
  }
  void Emit(const std::shared_ptr<Script>& script, bool closed, bool writable = false) {
    ChannelTransport* channel = script->channel;
    if (closed) {
      channel->SignalChannelClosed.emit(channel, network::transport::kChannelEventLost);
    } else {
      channel->SignalWritableState.emit(channel, writable);
    }
  }

  std::shared_ptr<testsupport::Monitor> shared_monitor = std::make_shared<testsupport::Monitor>();
  testsupport::Monitor& monitor = *shared_monitor;
  std::vector<std::shared_ptr<Script>> rtp, rtcp;
  std::vector<int> flag_values;
  std::vector<bool> stopped;
  bool refuse = false;
  bool writable_on_connect = false;  // for the channels made from now on
};

std::unique_ptr<IP2PMediaSession> MakeScripted(bool audio, SessionManagerHandle* handle,
                                               int options = 0) {
  bool existed = false;
  IP2PMediaSession* made =
      audio ? static_cast<IP2PMediaSession*>(
                  CreateP2PVoiceSession(handle, "bob@localhost", &existed, 40, options))
            : CreateP2PVideoSession(handle, "bob@localhost", &existed, 40, options);
  return std::unique_ptr<IP2PMediaSession>(made);
}

struct LimitCase {
  const char* name;
  bool audio;
  bool rtp_half;
  int replacements;
};

class ChannelReplacement : public PeerSessionTest,
                           public ::testing::WithParamInterface<LimitCase> {};

// A closed channel is replaced up to its limit, each replacement named
// like the first and given every candidate the peer sent; one more close
// gives the medium up and the sink hears it once.
TEST_P(ChannelReplacement, StopsAtTheLimitAndTellsTheSinkOnce) {
  const LimitCase& row = GetParam();
  ScriptedMaker scripted;
  VoiceSessionManager voices;
  VideoSessionManager videos;
  voices.SetChannelMaker(scripted.Make());
  videos.SetChannelMaker(scripted.Make());
  SessionManagerHandle handle{row.audio ? static_cast<SessionManager*>(&voices) : &videos};
  std::unique_ptr<IP2PMediaSession> session = MakeScripted(row.audio, &handle);
  ASSERT_TRUE(session);
  Watch watch;
  watch.Attach(session.get());
  session->SetChannelId(33);
  session->StartChannel();
  session->StartChannel();  // once only
  // Two candidates of one port kind: the later replaces the earlier.
  const Candidate host1{SocketAddress("127.0.0.1", 4000), 1, network::transport::kPortUdp};
  const Candidate host2{SocketAddress("127.0.0.1", 4002), 1, network::transport::kPortUdp};
  const Candidate relay{SocketAddress("127.0.0.2", 5000), 1, network::transport::kPortRelay};
  for (const Candidate& c : {host1, relay, host2}) {
    if (row.rtp_half) {
      session->ConnectRtpPeer(c);
    } else {
      session->ConnectRtcpPeer(c);
    }
  }
  {
    std::shared_ptr<Script> first = scripted.Current(row.rtp_half);
    scripted.monitor.Read([&] {
      EXPECT_EQ(first->connects, 1);
      EXPECT_EQ(first->remote.size(), 3u);
      EXPECT_EQ(first->channel_id, row.rtp_half ? 40 : 42);
    });
  }

  for (int round = 1; round <= row.replacements; ++round) {
    std::shared_ptr<Script> old = scripted.Current(row.rtp_half);
    scripted.Emit(old, true);
    ASSERT_TRUE(scripted.monitor.WaitFor([&] {
      auto& list = row.rtp_half ? scripted.rtp : scripted.rtcp;
      return list.size() == static_cast<size_t>(round + 1) && list.back()->connects == 1 &&
             list.back()->remote.size() == 2 && old->gone;
    })) << "replacement "
        << round;
  }
  std::shared_ptr<Script> last = scripted.Current(row.rtp_half);
  scripted.monitor.Read([&] {
    EXPECT_EQ(last->channel_id, row.rtp_half ? 40 : 42);
    EXPECT_EQ(last->session_id, "bob@localhost");
    EXPECT_EQ(last->session_key, std::string(kLocalJid) + ":bob@localhost:40");
    // Stored candidates, one per port kind, in kind order.
    ASSERT_EQ(last->remote.size(), 2u);
    EXPECT_EQ(last->remote[0], host2);
    EXPECT_EQ(last->remote[1], relay);
    EXPECT_EQ(scripted.stopped,
              std::vector<bool>(static_cast<size_t>(row.replacements), row.rtp_half));
    // The first pair asks for ordinary ports, the replacements too.
    EXPECT_EQ(scripted.flag_values,
              std::vector<int>(static_cast<size_t>(row.replacements + 1), 0x01));
  });

  scripted.Emit(last, true);
  ASSERT_TRUE(watch.monitor.WaitFor([&] { return !watch.closed.empty(); }));
  scripted.Emit(last, true);
  watch.monitor.Read([&] { EXPECT_EQ(watch.closed, std::vector<int32_t>{33}); });
  scripted.monitor.Read([&] {
    EXPECT_EQ((row.rtp_half ? scripted.rtp : scripted.rtcp).size(),
              static_cast<size_t>(row.replacements + 1));
  });
}

INSTANTIATE_TEST_SUITE_P(Limits, ChannelReplacement,
                         ::testing::Values(LimitCase{"VoiceRtp", true, true, 1},
                                           LimitCase{"VoiceRtcp", true, false, 20},
                                           LimitCase{"VideoRtp", false, true, 1},
                                           LimitCase{"VideoRtcp", false, false, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PeerSessionTest, WritableComesWithTheSecondChannelAndALostRtpChannelIsReplacedAtOnce) {
  ScriptedMaker scripted;
  VoiceSessionManager voices;
  voices.SetChannelMaker(scripted.Make());
  SessionManagerHandle handle{&voices};
  std::unique_ptr<IP2PMediaSession> session = MakeScripted(true, &handle, 1);
  ASSERT_TRUE(session);
  Watch watch;
  watch.Attach(session.get());
  session->StartChannel();
  std::shared_ptr<Script> rtp = scripted.Current(true);
  std::shared_ptr<Script> rtcp = scripted.Current(false);
  // Not writable yet: nothing is sent.
  EXPECT_EQ(session->SendRTP("abc", 3), -1);

  scripted.Emit(rtp, false, true);
  watch.monitor.Read([&] { EXPECT_TRUE(watch.writable.empty()); });
  scripted.Emit(rtcp, false, true);
  watch.monitor.Read([&] { EXPECT_EQ(watch.writable, std::vector<bool>{true}); });
  EXPECT_EQ(session->SendRTP("\x80rtp", 4), 4);
  EXPECT_EQ(session->SendRTCP("\x81rtcp", 5), 5);
  scripted.monitor.Read([&] {
    EXPECT_EQ(rtp->sent, std::vector<std::string>{"\x80rtp"});
    EXPECT_EQ(rtcp->sent, std::vector<std::string>{"\x81rtcp"});
    // Option bit 0: channels that refuse relay ports.
    EXPECT_EQ(scripted.flag_values, std::vector<int>{0x41});
  });

  // The RTP channel stops being writable: disconnected, replaced at once
  // (without using up the one replacement a close has).
  scripted.Emit(rtp, false, false);
  watch.monitor.Read([&] { EXPECT_EQ(watch.disconnects, 1); });
  ASSERT_TRUE(scripted.RtpReplaced(rtp, 2));
  std::shared_ptr<Script> second = scripted.Current(true);
  // Writable again resets the count of replacements after a close.
  scripted.Emit(second, true);
  ASSERT_TRUE(scripted.RtpReplaced(second, 3));
  std::shared_ptr<Script> third = scripted.Current(true);
  scripted.Emit(third, false, true);
  scripted.Emit(third, true);
  ASSERT_TRUE(scripted.RtpReplaced(third, 4));
  watch.monitor.Read([&] { EXPECT_TRUE(watch.closed.empty()); });

  // No channel to be had: the medium is given up at once.
  scripted.monitor.Update([&] { scripted.refuse = true; });
  std::shared_ptr<Script> fourth = scripted.Current(true);
  scripted.Emit(fourth, false, true);
  scripted.Emit(fourth, false, false);
  ASSERT_TRUE(watch.monitor.WaitFor([&] { return watch.closed.size() == 1; }));
}

// A replacement that is writable before the replacing thread has finished
// keeps that state: the session reports it, and the next loss of that
// channel is a disconnect that replaces it again.
TEST_F(PeerSessionTest, AReplacementWritableAtOnceStaysWritable) {
  ScriptedMaker scripted;
  VoiceSessionManager voices;
  voices.SetChannelMaker(scripted.Make());
  SessionManagerHandle handle{&voices};
  std::unique_ptr<IP2PMediaSession> session = MakeScripted(true, &handle);
  ASSERT_TRUE(session);
  Watch watch;
  watch.Attach(session.get());
  session->StartChannel();
  std::shared_ptr<Script> rtp = scripted.Current(true);
  scripted.Emit(rtp, false, true);
  scripted.Emit(scripted.Current(false), false, true);
  watch.monitor.Read([&] { EXPECT_EQ(watch.writable, std::vector<bool>{true}); });

  scripted.monitor.Update([&] { scripted.writable_on_connect = true; });
  scripted.Emit(rtp, false, false);
  ASSERT_TRUE(scripted.RtpReplaced(rtp, 2));
  ASSERT_TRUE(watch.monitor.WaitFor([&] { return watch.writable.size() == 2; }));
  watch.monitor.Read([&] {
    EXPECT_EQ(watch.writable, (std::vector<bool>{true, true}));
    EXPECT_EQ(watch.disconnects, 1);
  });

  scripted.monitor.Update([&] { scripted.writable_on_connect = false; });
  std::shared_ptr<Script> second = scripted.Current(true);
  scripted.Emit(second, false, false);
  watch.monitor.Read([&] { EXPECT_EQ(watch.disconnects, 2); });
  ASSERT_TRUE(scripted.RtpReplaced(second, 3));
}

// An RTCP channel replaced (closed before it was ever writable, or no longer
// writable after the pair was) completes the pair again once its
// replacement is writable: the call connects, or reconnects.
TEST_F(PeerSessionTest, AReplacedRtcpChannelCompletesThePairOnceWritable) {
  struct Case {
    const char* name;
    bool rtcp_writable_first;  // the first RTCP channel was writable before it went
    std::vector<bool> expected;
  };
  const Case cases[] = {
      {"closed before it was writable", false, {true}},
      {"no longer writable", true, {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedMaker scripted;
    VoiceSessionManager voices;
    voices.SetChannelMaker(scripted.Make());
    SessionManagerHandle handle{&voices};
    std::unique_ptr<IP2PMediaSession> session = MakeScripted(true, &handle);
    ASSERT_TRUE(session);
    Watch watch;
    watch.Attach(session.get());
    session->StartChannel();
    scripted.Emit(scripted.Current(true), false, true);
    std::shared_ptr<Script> rtcp = scripted.Current(false);
    if (c.rtcp_writable_first) {
      scripted.Emit(rtcp, false, true);
      scripted.Emit(rtcp, false, false);
    } else {
      scripted.Emit(rtcp, true);
    }
    ASSERT_TRUE(scripted.Replaced(false, rtcp, 2));
    scripted.Emit(scripted.Current(false), false, true);
    ASSERT_TRUE(watch.monitor.WaitFor([&] { return watch.writable.size() == c.expected.size(); }));
    watch.monitor.Read([&] { EXPECT_EQ(watch.writable, c.expected); });
  }
}

TEST_F(PeerSessionTest, ALocalCandidateNobodyTakesIsOfferedAgain) {
  ScriptedMaker scripted;
  VideoSessionManager videos;
  videos.SetChannelMaker(scripted.Make());
  SessionManagerHandle handle{&videos};
  std::unique_ptr<IP2PMediaSession> session = MakeScripted(false, &handle);
  ASSERT_TRUE(session);
  Watch watch;  // no peer yet: the candidate is refused
  watch.Attach(session.get());
  const Candidate local{SocketAddress("127.0.0.1", 6000), 1, network::transport::kPortUdp};
  std::shared_ptr<Script> rtcp = scripted.Current(false);
  rtcp->channel->SignalCandidateReady.emit(rtcp->channel, local);
  ASSERT_TRUE(watch.monitor.WaitFor([&] { return watch.names.size() >= 2; }));
  watch.monitor.Read([&] {
    EXPECT_EQ(watch.names[0], "videortcp");
    EXPECT_EQ(watch.names[1], "videortcp");
  });
  // Closing cancels the pending offer with the channels.
  session->Close();
  EXPECT_EQ(session->SendRTCP("x", 1), 0);
}

TEST_F(PeerSessionTest, NoSessionWithoutAnIdOrWithoutBothChannels) {
  ScriptedMaker scripted;
  VoiceSessionManager voices;
  voices.SetChannelMaker(scripted.Make());
  SessionManagerHandle handle{&voices};
  bool existed = true;
  EXPECT_EQ(CreateP2PVoiceSession(&handle, "bob@localhost", &existed, 0, 0), nullptr);
  EXPECT_FALSE(existed);
  scripted.monitor.Update([&] { scripted.refuse = true; });
  EXPECT_EQ(CreateP2PVoiceSession(&handle, "bob@localhost", &existed, 5, 0), nullptr);
  EXPECT_EQ(voices.size(), 0u);
  EXPECT_EQ(CreateP2PVoiceSession(nullptr, "bob@localhost", &existed, 5, 0), nullptr);
  // A video manager's handle does not make voice sessions.
  VideoSessionManager videos;
  SessionManagerHandle video_handle{&videos};
  EXPECT_EQ(CreateP2PVoiceSession(&video_handle, "bob@localhost", &existed, 5, 0), nullptr);
}

}  // namespace
}  // namespace network::session
