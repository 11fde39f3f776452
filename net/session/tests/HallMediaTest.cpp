// Voice and video sessions against the conference hall stand-in
// (tools/hall) on loopback: discovery, login, media both ways, the hall's
// control records and the session's refusals.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "hall/ConferenceHall.h"
#include "net/base/BaseSingletonAllocator.h"
#include "network/session/MediaSession.h"
#include "network/session/SessionEntry.h"
#include "testsupport/Monitor.h"

namespace network::session {
namespace {

using ::hall::ConferenceHall;
using network::base::SocketAddress;
using Medium = ConferenceHall::Medium;

// The layer is shut down once, after the last test (it does not start again
// after ShutdownNetwork); LSan then reports anything left behind.
class NetworkEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    ShutdownNetwork();
    network::base::BaseSingletonAllocator::DestroyInstance();
  }
};
[[maybe_unused]] ::testing::Environment* const g_network =
    ::testing::AddGlobalTestEnvironment(new NetworkEnvironment);

constexpr uint32_t kSessionId = 31;
constexpr int64_t kMeetingId = 0x100000002LL;

// What one session reported, with waits that only bound a hang.
struct Member : qvsigslot::has_slots<qvsigslot::multi_threaded_local>, MediaNetWorkChannel {
  struct Media {
    bool rtp;
    uint16_t channel;
    std::string payload;
  };
  ~Member() override { disconnect_all(); }

  template <class Session>
  void Watch(Session* session) {
    session->SignalConnectResult.connect(this, &Member::OnResult);
    session->SignalReconnected.connect(this, &Member::OnReconnected);
    session->SignalRtpData.connect(this, &Member::OnRtp<Session>);
    session->SignalRtcpData.connect(this, &Member::OnRtcp<Session>);
  }
  void OnResult(unsigned short code, bool ok) {
    waiter.Update([&] { results.push_back({code, ok}); });
  }
  void OnReconnected(MediaSession*) {
    waiter.Update([&] { ++reconnects; });
  }
  template <class Session>
  void OnRtp(Session*, char* data, int len, unsigned short channel) {
    Add(true, channel, data, len);
  }
  template <class Session>
  void OnRtcp(Session*, char* data, int len, unsigned short channel) {
    Add(false, channel, data, len);
  }
  void OnRecvRTP(uint16_t channel, char* data, int32_t len) override {
    Add(true, channel, data, len);
  }
  void OnRecvRTCP(uint16_t channel, char* data, int32_t len) override {
    Add(false, channel, data, len);
  }
  void OnMediaChannelClosed(int32_t channel) override {
    waiter.Update([&] { lost.push_back(channel); });
  }
  void Add(bool rtp, uint16_t channel, const char* data, int len) {
    const std::string payload(data, static_cast<size_t>(len));
    waiter.Update([&] { media.push_back({rtp, channel, payload}); });
  }

  bool WaitForResult() {
    return waiter.WaitFor([&] { return !results.empty(); });
  }
  bool WaitForMedia(size_t count) {
    return waiter.WaitFor([&] { return media.size() >= count; });
  }

  ::testsupport::Monitor waiter;
  std::vector<std::pair<unsigned short, bool>> results;
  std::vector<Media> media;
  std::vector<int32_t> lost;
  int reconnects = 0;
};

int CountOf(const std::vector<ConferenceHall::Received>& received, int32_t type, Medium medium,
            uint16_t from_port = 0) {
  int count = 0;
  for (const auto& record : received) {
    if (record.type == type && record.medium == medium &&
        (from_port == 0 || record.from_port == from_port)) {
      ++count;
    }
  }
  return count;
}

class HallMediaTest : public ::testing::Test {
 protected:
  void TearDown() override {
    sessions_.clear();
    ShutdownSingletons();  // runs what is still queued
  }

  template <class Session = VoiceSession>
  Session* Join(ConferenceHall& hall, Member& member, int channel = 0,
                const std::string& password = "hall-secret", std::vector<int> servers = {0}) {
    auto session = std::make_unique<Session>();
    member.Watch(session.get());
    session->SetChannelId(channel);
    std::list<SocketAddress> list;
    for (int server : servers) list.emplace_back("127.0.0.1", hall.discovery_port(server));
    session->Start(list, kSessionId, kMeetingId, password);
    Session* raw = session.get();
    sessions_.push_back(std::move(session));
    return raw;
  }

  std::vector<std::unique_ptr<MediaSession>> sessions_;
};

TEST_F(HallMediaTest, TwoMembersExchangeRtpAndRtcpBothWaysThroughTheHall) {
  ConferenceHall hall({});
  Member a, b;
  VoiceSession* first = Join(hall, a, 11);
  VoiceSession* second = Join(hall, b, 12);
  ASSERT_TRUE(a.WaitForResult());
  ASSERT_TRUE(b.WaitForResult());
  EXPECT_EQ(a.results, (std::vector<std::pair<unsigned short, bool>>{{1, true}}));
  EXPECT_EQ(b.results, (std::vector<std::pair<unsigned short, bool>>{{1, true}}));
  EXPECT_EQ(first->hall_session_id(), 7001u);
  EXPECT_EQ(first->rtp_hall_address(), SocketAddress("127.0.0.1", hall.rtp_port(0)));
  EXPECT_EQ(first->rtcp_hall_address(), SocketAddress("127.0.0.1", hall.rtcp_port(0)));

  EXPECT_EQ(first->SendRtp(11, "rtp from a", 10), 10);     // own channel: to everyone
  EXPECT_EQ(second->SendRtcp(12, "rtcp from b", 11), 11);  // likewise back
  EXPECT_EQ(first->SendRtp(12, "to b only", 9), 9);        // addressed to b's channel
  ASSERT_TRUE(b.WaitForMedia(2));
  ASSERT_TRUE(a.WaitForMedia(1));
  EXPECT_TRUE(b.media[0].rtp);
  EXPECT_EQ(b.media[0].channel, 11);  // the sender's channel
  EXPECT_EQ(b.media[0].payload, "rtp from a");
  EXPECT_EQ(b.media[1].channel, 12);  // an addressed record reports the addressee's own channel
  EXPECT_EQ(b.media[1].payload, "to b only");
  EXPECT_FALSE(a.media[0].rtp);
  EXPECT_EQ(a.media[0].channel, 12);
  EXPECT_EQ(a.media[0].payload, "rtcp from b");
  EXPECT_EQ(first->GetSentBytes(), (10 + 10) + (12 + 9));
  EXPECT_GT(second->GetRecvBytes(), 0);
}

TEST_F(HallMediaTest, VideoSessionsLogInAndRelayToo) {
  ConferenceHall hall({});
  Member a, b;
  VideoSession* first = Join<VideoSession>(hall, a, 21);
  Join<VideoSession>(hall, b, 22);
  ASSERT_TRUE(a.WaitForResult());
  ASSERT_TRUE(b.WaitForResult());
  EXPECT_FALSE(first->audio());
  EXPECT_EQ(first->SendRtp(21, "frame", 5), 5);
  ASSERT_TRUE(b.WaitForMedia(1));
  EXPECT_EQ(b.media[0].payload, "frame");
}

TEST_F(HallMediaTest, RecordsLeaveInTheirLayouts) {
  ConferenceHall hall({});
  Member a, b;
  VoiceSession* session = Join(hall, a, 0, "hall-secret");  // channel from the answer
  Join(hall, b, 77);
  ASSERT_TRUE(a.WaitForResult());
  ASSERT_TRUE(b.WaitForResult());
  EXPECT_EQ(session->channel_id(), 100);

  ASSERT_EQ(session->SendRtp(100, "x", 1), 1);
  ASSERT_EQ(session->SendRtp(77, "y", 1), 1);
  ASSERT_TRUE(hall.WaitFor([](const auto& received) {
    return CountOf(received, 40005, Medium::kRtp) >= 1 &&
           CountOf(received, 40006, Medium::kRtcp) >= 2;  // keep-alives on both sockets
  }));
  for (const auto& record : hall.received()) {
    int16_t channel;
    std::memcpy(&channel, record.bytes.data() + 8, 2);
    if (record.type == 40002) {
      ASSERT_EQ(record.bytes.size(), 143u);
      uint32_t hall_session;
      std::memcpy(&hall_session, record.bytes.data() + 10, 4);
      EXPECT_EQ(hall_session, 7001u);
      EXPECT_EQ(std::string(record.bytes.data() + 14), "hall-secret");
    } else if (record.type == 40004 && record.bytes.back() == 'x') {
      EXPECT_EQ(record.bytes.size(), 11u);
    } else if (record.type == 40005) {
      ASSERT_EQ(record.bytes.size(), 13u);
      uint16_t to;
      std::memcpy(&to, record.bytes.data() + 10, 2);
      EXPECT_EQ(to, 77);
    } else if (record.type == 40006) {
      EXPECT_EQ(record.bytes.size(), 10u);
    }
    if (record.from_port == hall.member_port(0, 100, record.medium)) {
      EXPECT_EQ(channel, 100);
    }
  }
}

TEST_F(HallMediaTest, PayloadsUpTo1496BytesGoOutAndLongerOnesAreRefused) {
  // A session whose hall never answers is never logged in: it sends nothing.
  ConferenceHall silent({.servers = {ConferenceHall::ServerOptions{.answer_discovery = false}}});
  Member waiting;
  EXPECT_EQ(Join(silent, waiting, 5)->SendRtp(5, "early", 5), 0);

  ConferenceHall hall({});
  Member a;
  VoiceSession* session = Join(hall, a, 5);
  ASSERT_TRUE(a.WaitForResult());
  const std::string largest(1496, 'L');
  const std::string too_long(1497, 'T');
  struct Case {
    uint16_t channel;
    const std::string& payload;
    int result;
  } cases[] = {{5, largest, 1496}, {6, largest, 1496}, {5, too_long, 0}, {6, too_long, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(session->SendRtp(c.channel, c.payload.data(), static_cast<int>(c.payload.size())),
              c.result);
    EXPECT_EQ(session->SendRtcp(c.channel, c.payload.data(), static_cast<int>(c.payload.size())),
              c.result);
  }
  ASSERT_TRUE(hall.WaitFor([](const auto& received) {
    return CountOf(received, 40004, Medium::kRtcp) >= 1 &&
           CountOf(received, 40005, Medium::kRtcp) >= 1;
  }));
  for (const auto& record : hall.received()) {
    if (record.type == 40004) {
      EXPECT_EQ(record.bytes.size(), 1506u);
    }
    if (record.type == 40005) {
      EXPECT_EQ(record.bytes.size(), 1508u);
    }
  }
}

TEST_F(HallMediaTest, PauseHoldsRtcpBackUntilResume) {
  ConferenceHall hall({});
  Member a;
  VoiceSession* session = Join(hall, a, 5);
  ASSERT_TRUE(a.WaitForResult());
  session->RequestPause();
  EXPECT_TRUE(session->rtcp_paused());
  EXPECT_EQ(session->SendRtcp(5, "held", 4), 0);
  EXPECT_EQ(session->SendRtp(5, "rtp", 3), 3);  // RTP is not paused
  ASSERT_TRUE(hall.WaitFor([](const auto& r) { return CountOf(r, 40010, Medium::kRtcp) >= 1; }));
  session->RequestResume();
  EXPECT_FALSE(session->rtcp_paused());
  EXPECT_EQ(session->SendRtcp(5, "again", 5), 5);
  ASSERT_TRUE(hall.WaitFor([](const auto& r) { return CountOf(r, 40011, Medium::kRtp) >= 1; }));
}

TEST_F(HallMediaTest, ExclusiveRequestIsAnsweredOrRepeatedUntilItIs) {
  ConferenceHall hall({});
  Member a;
  VoiceSession* session = Join(hall, a, 5);
  ASSERT_TRUE(a.WaitForResult());
  EXPECT_EQ(session->RequestExclusive(9, 20000), 0);

  hall.SetAnswerRequests(false);
  const int before = CountOf(hall.received(), 40012, Medium::kRtp);
  EXPECT_EQ(session->RequestExclusive(8, 200), -1);
  // Still repeated after the caller gave up waiting.
  ASSERT_TRUE(
      hall.WaitFor([&](const auto& r) { return CountOf(r, 40012, Medium::kRtp) >= before + 4; }));
  std::string last;
  for (const auto& record : hall.received()) {
    if (record.type == 40012) last = record.bytes;
  }
  ASSERT_EQ(last.size(), 12u);
  uint16_t member;
  std::memcpy(&member, last.data() + 10, 2);
  EXPECT_EQ(member, 8);
  hall.SetAnswerRequests(true);
  EXPECT_EQ(session->RequestExclusive(0, 20000), 0);
}

TEST_F(HallMediaTest, MediaFromAnyOtherSenderThanTheHallIsDropped) {
  ConferenceHall hall({});
  Member a;
  Join(hall, a, 5);
  ASSERT_TRUE(a.WaitForResult());
  const uint16_t member_port = hall.member_port(0, 5, Medium::kRtp);
  ASSERT_NE(member_port, 0);

  const int stranger = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(stranger, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(member_port);
  const std::string forged = ConferenceHall::MediaRecord(9, "forged");
  ASSERT_EQ(::sendto(stranger, forged.data(), forged.size(), 0, reinterpret_cast<sockaddr*>(&to),
                     sizeof to),
            static_cast<ssize_t>(forged.size()));
  ::close(stranger);
  // A 40005 for another channel and a short record are dropped as well.
  std::string elsewhere = ConferenceHall::ShortRecord(40005, 0, 9) + "..misdirected";
  const uint16_t other = 6;
  std::memcpy(elsewhere.data() + 10, &other, 2);
  ASSERT_TRUE(hall.SendToMember(0, 5, Medium::kRtp, elsewhere));
  ASSERT_TRUE(hall.SendToMember(0, 5, Medium::kRtp, std::string("\x44\x9c\0\0", 4)));
  ASSERT_TRUE(hall.SendToMember(0, 5, Medium::kRtp, ConferenceHall::MediaRecord(9, "genuine")));
  ASSERT_TRUE(a.WaitForMedia(1));
  EXPECT_EQ(a.media.size(), 1u);
  EXPECT_EQ(a.media[0].payload, "genuine");
  EXPECT_EQ(a.media[0].channel, 9);
}

TEST_F(HallMediaTest, MediaBeforeTheValidationsLogsTheSessionIn) {
  ConferenceHall::Options options;
  options.validate_rtp = options.validate_rtcp = false;
  ConferenceHall hall(options);
  Member a;
  Join(hall, a, 5);
  ASSERT_TRUE(hall.WaitFor([](const auto& r) { return CountOf(r, 40002, Medium::kRtcp) >= 1; }));
  ASSERT_TRUE(hall.SendToMember(0, 5, Medium::kRtp, ConferenceHall::MediaRecord(4, "first")));
  ASSERT_TRUE(a.WaitForResult());
  ASSERT_TRUE(a.WaitForMedia(1));
  EXPECT_EQ(a.results[0], (std::pair<unsigned short, bool>{1, true}));
  EXPECT_EQ(a.media[0].payload, "first");
}

TEST_F(HallMediaTest, OnlyTheUnvalidatedSocketKeepsLoggingIn) {
  ConferenceHall::Options options;
  options.validate_rtcp = false;
  ConferenceHall hall(options);
  Member a;
  VoiceSession* session = Join(hall, a, 5);
  ASSERT_TRUE(hall.WaitFor([](const auto& r) { return CountOf(r, 40002, Medium::kRtcp) >= 8; }));
  EXPECT_FALSE(session->validated());
  EXPECT_EQ(CountOf(hall.received(), 40002, Medium::kRtp), 2);  // one round's two copies
  hall.SetValidation(true, true);
  ASSERT_TRUE(a.WaitForResult());
  EXPECT_EQ(a.results[0], (std::pair<unsigned short, bool>{1, true}));
}

TEST_F(HallMediaTest, LoginAgainRequestReconnectsWithoutASecondResult) {
  ConferenceHall hall({});
  Member a;
  VoiceSession* session = Join(hall, a, 5);
  ASSERT_TRUE(a.WaitForResult());
  const int logins = CountOf(hall.received(), 40002, Medium::kRtp);
  // A stale request (before the login) changes nothing; a current one does.
  const uint32_t now = ::network::session::hall::HallTimeNow();
  ASSERT_TRUE(hall.SendToMember(
      0, 5, Medium::kRtp, ConferenceHall::ShortRecord(40008, (now - 6000000) & 0x7FFFFFFF, 5)));
  ASSERT_TRUE(hall.SendToMember(
      0, 5, Medium::kRtp,
      ConferenceHall::ShortRecord(40008, ::network::session::hall::HallTimeNow(), 5)));
  ASSERT_TRUE(a.waiter.WaitFor([&] { return a.reconnects == 1; }));
  EXPECT_TRUE(session->validated());
  EXPECT_EQ(a.results.size(), 1u);
  EXPECT_GT(CountOf(hall.received(), 40002, Medium::kRtp), logins);
}

TEST_F(HallMediaTest, SessionEndTellsTheSinkOnceAndClosesTheSockets) {
  ConferenceHall hall({});
  Member a;
  VoiceSession* session = Join(hall, a, 5);
  session->SetMediaChannel(&a);
  ASSERT_TRUE(a.WaitForResult());
  ASSERT_TRUE(hall.SendToMember(0, 5, Medium::kRtp, ConferenceHall::MediaRecord(3, "to sink")));
  ASSERT_TRUE(a.WaitForMedia(1));
  EXPECT_EQ(a.media[0].payload, "to sink");
  ASSERT_TRUE(hall.SendToMember(0, 5, Medium::kRtp, ConferenceHall::ShortRecord(30005, 0, 5)));
  ASSERT_TRUE(a.waiter.WaitFor([&] { return !a.lost.empty(); }));
  EXPECT_EQ(a.lost, std::vector<int32_t>{5});
  // Logged out three times on each socket.
  ASSERT_TRUE(hall.WaitFor([](const auto& r) { return CountOf(r, 40009, Medium::kRtcp) == 3; }));
  EXPECT_EQ(CountOf(hall.received(), 40009, Medium::kRtp), 3);
  EXPECT_FALSE(session->validated());
  EXPECT_EQ(session->SendRtp(5, "late", 4), 0);
  // A later login makes new sockets on the same hall.
  EXPECT_TRUE(session->Login());
  session->SetMediaChannel(nullptr);
}

TEST_F(HallMediaTest, TheFasterOfTwoServersIsChosenAfterThreeAnswersEach) {
  ConferenceHall::Options options;
  options.servers.resize(2);
  options.servers[0].answer_delay_ms = 60;
  ConferenceHall hall(options);
  Member a;
  VoiceSession* session = Join(hall, a, 5, "hall-secret", {0, 1});
  ASSERT_TRUE(a.WaitForResult());
  EXPECT_EQ(a.results[0], (std::pair<unsigned short, bool>{1, true}));
  EXPECT_EQ(session->rtp_hall_address(), SocketAddress("127.0.0.1", hall.rtp_port(1)));
  EXPECT_EQ(session->rtcp_hall_address(), SocketAddress("127.0.0.1", hall.rtcp_port(1)));
  // Three answers from each server were needed.
  EXPECT_GE(hall.requests_received(0), 3);
  EXPECT_GE(hall.requests_received(1), 3);
  for (const auto& record : hall.received()) {
    EXPECT_EQ(record.server, 1);  // nothing to the slower server
  }
}

TEST_F(HallMediaTest, EmptyServerListFailsAtOnce) {
  Member a;
  auto session = std::make_unique<VoiceSession>();
  a.Watch(session.get());
  session->Start({}, kSessionId, kMeetingId, "x");
  sessions_.push_back(std::move(session));
  ASSERT_EQ(a.results.size(), 1u);  // on the caller's thread
  EXPECT_EQ(a.results[0], (std::pair<unsigned short, bool>{1, false}));
}

TEST_F(HallMediaTest, DiscoveryAndLoginEachGiveUpAfterOneHundredRounds) {
  struct Case {
    const char* name;
    bool answer_discovery;
    std::string password;
    int32_t counted_type;
    int expected;  // datagrams of that type the hall received
  } cases[] = {
      {"no answer", false, "hall-secret", 0, 300},             // 100 rounds × 3 copies
      {"wrong password", true, "not the secret", 40002, 200},  // 100 rounds × 2 copies per socket
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConferenceHall::Options options;
    options.servers[0].answer_discovery = c.answer_discovery;
    ConferenceHall hall(options);
    Member a;
    Join(hall, a, 5, c.password);
    ASSERT_TRUE(a.waiter.WaitFor([&] { return !a.results.empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(a.results[0], (std::pair<unsigned short, bool>{0, false}));
    if (c.counted_type == 0) {
      ASSERT_TRUE(hall.WaitForRequests(0, c.expected));
      EXPECT_EQ(hall.requests_received(0), c.expected);
    } else {
      ASSERT_TRUE(hall.WaitFor([&](const auto& r) {
        return CountOf(r, c.counted_type, Medium::kRtcp) >= c.expected &&
               CountOf(r, c.counted_type, Medium::kRtp) >= c.expected;
      }));
      EXPECT_EQ(CountOf(hall.received(), c.counted_type, Medium::kRtp), c.expected);
      EXPECT_EQ(CountOf(hall.received(), c.counted_type, Medium::kRtcp), c.expected);
    }
    sessions_.clear();
    EXPECT_EQ(a.results.size(), 1u);  // reported once
  }
}

// A close of the probe socket can be taken off the queue before a Close and
// run only after the next Start made a new probe socket; that socket must
// stay open for the rest of its discovery.
TEST_F(HallMediaTest, AProbeSocketCloseLeftFromAnEarlierDiscoveryLeavesTheNextOneOpen) {
  // The first hall answers one copy only: an answer to the earlier discovery
  // still on its way to the kept probe socket would be taken by the next one
  // (and end its rounds) before the later rounds could show anything.
  ConferenceHall::Options once;
  once.servers[0].drop_first_requests = 2;
  ConferenceHall first_hall(once);
  ConferenceHall::Options late;
  late.servers[0].drop_first_requests = 3;  // the first round's three copies
  ConferenceHall second_hall(late);
  network::base::MessageQueue queue;  // pumped by this test alone
  Member a;
  VoiceSession session(&queue, nullptr, SocketMaker::FromBaseSingletons());
  a.Watch(&session);
  session.SetChannelId(5);
  session.Start({SocketAddress("127.0.0.1", first_hall.discovery_port(0))}, kSessionId,
                kMeetingId, "hall-secret");
  ASSERT_TRUE(a.WaitForResult());
  ASSERT_EQ(a.results[0], (std::pair<unsigned short, bool>{1, true}));

  // What the session queued for itself, taken as a worker would take it.
  std::vector<network::base::Message> taken;
  for (network::base::Message msg; queue.Get(&msg, 0);) taken.push_back(msg);
  ASSERT_TRUE(std::any_of(taken.begin(), taken.end(), [](const network::base::Message& m) {
    return m.message_id == AddressSession::kMessageCloseAddressSocket;
  }));
  session.Close();
  a.waiter.Update([&] { a.results.clear(); });
  session.Start({SocketAddress("127.0.0.1", second_hall.discovery_port(0))}, kSessionId,
                kMeetingId, "hall-secret");
  ASSERT_TRUE(second_hall.WaitForRequests(0, 3));  // the first round, dropped
  for (network::base::Message& msg : taken) queue.Dispatch(&msg);

  // The later rounds go out through the new probe socket and are answered.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (a.waiter.Read([&] { return a.results.empty(); }) &&
         std::chrono::steady_clock::now() < until) {
    network::base::Message msg;
    if (queue.Get(&msg, 50)) queue.Dispatch(&msg);
  }
  ASSERT_TRUE(a.WaitForResult());
  EXPECT_EQ(a.results[0], (std::pair<unsigned short, bool>{1, true}));
  EXPECT_GT(second_hall.requests_received(0), 3);
  session.Close();
  queue.Clear(nullptr);
}

// A record of a login still on its way while the session closes (the
// hall's second copy of a validation, media just relayed) reaches a socket
// that Close has taken but not yet let go of. It belongs to the closed login:
// it neither reports nor delivers anything, and it leaves nothing behind that
// would keep the next Start's login from reporting.
TEST_F(HallMediaTest, ARecordArrivingWhileTheSessionClosesLeavesTheNextLoginToReport) {
  ConferenceHall hall({});
  // The sockets the session makes, in order: the probe socket, then RTP and
  // RTCP; and the media the RTCP socket read while Close let go of the RTP
  // one (poll thread).
  struct Sockets : qvsigslot::has_slots<qvsigslot::multi_threaded_local> {
    void OnRead(network::base::AsyncPacketSocket*, const char* data, size_t len,
                const SocketAddress&, int*) {
      int32_t type = 0;
      if (len >= sizeof type) std::memcpy(&type, data, sizeof type);
      if (type == 40004) waiter.Update([&] { ++late_reads; });
    }
    ::testsupport::Monitor waiter;
    std::vector<network::base::AsyncPacketSocket*> made;  // waiter
    int late_reads = 0;                                   // waiter
  } sockets;
  std::atomic<bool> armed{false};
  uint16_t rtcp_port = 0;
  bool late_sent = false;
  bool late_read = false;
  const SocketMaker base = SocketMaker::FromBaseSingletons();
  SocketMaker maker = base;
  maker.create_udp = [&] {
    network::base::AsyncPacketSocket* socket = base.create_udp();
    sockets.waiter.Update([&] { sockets.made.push_back(socket); });
    return socket;
  };
  // Runs inside Close (test thread) for the RTP socket, before the RTCP one
  // is closed: the hall's record reaches the RTCP socket then. The slot
  // joins after the session's adapter, so it counts a record the adapter
  // has been given.
  maker.destroy = [&](network::base::AsyncPacketSocket* socket) {
    network::base::AsyncPacketSocket* rtp = nullptr;
    network::base::AsyncPacketSocket* rtcp = nullptr;
    sockets.waiter.Read([&] {
      if (sockets.made.size() >= 3) {
        rtp = sockets.made[1];
        rtcp = sockets.made[2];
      }
    });
    if (socket == rtp && armed.exchange(false)) {
      rtcp->SignalReadPacket.connect(&sockets, &Sockets::OnRead);
      late_sent =
          hall.SendToPort(0, Medium::kRtcp, rtcp_port, ConferenceHall::MediaRecord(7, "late"));
      late_read = sockets.waiter.WaitFor([&] { return sockets.late_reads > 0; });
      rtcp->SignalReadPacket.disconnect(&sockets);
    }
    base.destroy(socket);
  };
  Member a;
  VoiceSession session(nullptr, nullptr, maker);
  a.Watch(&session);
  session.SetChannelId(5);
  const std::list<SocketAddress> servers{SocketAddress("127.0.0.1", hall.discovery_port(0))};
  session.Start(servers, kSessionId, kMeetingId, "hall-secret");
  ASSERT_TRUE(a.WaitForResult());
  ASSERT_EQ(a.results[0], (std::pair<unsigned short, bool>{1, true}));
  rtcp_port = hall.member_port(0, 5, Medium::kRtcp);
  ASSERT_NE(rtcp_port, 0);

  armed = true;
  session.Close();
  ASSERT_FALSE(armed.load());  // Close let go of the RTP socket
  EXPECT_TRUE(late_sent);
  ASSERT_TRUE(late_read);
  a.waiter.Read([&] {
    EXPECT_EQ(a.results.size(), 1u);  // the closed login reported once, before
    EXPECT_TRUE(a.media.empty());
  });

  a.waiter.Update([&] { a.results.clear(); });
  session.Start(servers, kSessionId, kMeetingId, "hall-secret");
  ASSERT_TRUE(a.WaitForResult());
  EXPECT_EQ(a.results[0], (std::pair<unsigned short, bool>{1, true}));
  session.Close();
}

TEST(HallRetryTable, RoundsFollowTheBackOffTable) {
  EXPECT_EQ(AddressSession::RetryDelayMs(1), 30);
  EXPECT_EQ(AddressSession::RetryDelayMs(2), 60);
  EXPECT_EQ(AddressSession::RetryDelayMs(19), 100);
  EXPECT_EQ(AddressSession::RetryDelayMs(20), 100);
  EXPECT_EQ(AddressSession::RetryDelayMs(500), 100);
  int total = 0;
  for (int attempts = 1; attempts < 100; ++attempts)
    total += AddressSession::RetryDelayMs(attempts);
  EXPECT_EQ(total, 9460);  // the last round goes out this long after the first
}

TEST(HallTime, ComparisonsHoldAcrossTheWrap) {
  using ::network::session::hall::HallTimeNotBefore;
  struct Case {
    uint32_t a, b;
    bool not_before;
  } cases[] = {
      {5, 5, true}, {6, 5, true}, {5, 6, false}, {3, 0x7FFFFFF0u, true}, {0x7FFFFFF0u, 3, false}};
  for (const Case& c : cases)
    EXPECT_EQ(HallTimeNotBefore(c.a, c.b), c.not_before) << c.a << " " << c.b;
}

}  // namespace
}  // namespace network::session

namespace network::session {
namespace {

TEST(HallMediaRecord, PayloadIsFoundOnlyInsideWellFormedRecords) {
  const auto record = [](int32_t type, uint16_t from, const std::string& rest) {
    return ConferenceHall::ShortRecord(type, 0, from) + rest;
  };
  const std::string to5("\x05\x00", 2);
  const std::string to6("\x06\x00", 2);
  struct Case {
    const char* name;
    std::string bytes;
    bool deliver;
    uint16_t channel;
    int offset;
  } cases[] = {
      {"own media", record(40004, 9, "abc"), true, 9, 10},
      {"header only", record(40004, 9, ""), false, 9, 10},
      {"addressed to us", record(40005, 9, to5 + "abc"), true, 5, 12},
      {"addressed elsewhere", record(40005, 9, to6 + "abc"), false, 9, 10},
      {"addressed, empty", record(40005, 9, to5), false, 5, 12},
      {"addressed, no addressee", record(40005, 9, "a"), false, 9, 10},
      {"shorter than a header", std::string("\x44\x9c\0\0\0", 5), false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const hall::MediaPayload found =
        hall::LocateMediaPayload(c.bytes.data(), static_cast<int>(c.bytes.size()), 5);
    EXPECT_EQ(found.deliver, c.deliver);
    if (c.deliver) {
      EXPECT_EQ(found.channel, c.channel);
      EXPECT_EQ(found.offset, c.offset);
      EXPECT_EQ(found.offset + found.length, static_cast<int>(c.bytes.size()));
    }
  }
}

}  // namespace
}  // namespace network::session
