// Chat and whiteboard sessions against the chat and whiteboard hall
// stand-in, each beside bare TCP members that speak the same frames by hand
// (challenge, validation, records) through the same stand-in in the same
// run:
//  - chat round trip: a room message out and the answer back
//    ("ratio_rtt_vs_bare" = session / bare); beside it, for reading the
//    figure, bare members whose records are read on threads of their own
//    that wake the sending thread, the hand-over a session's poll thread
//    makes ("ratio_rtt_vs_threaded_bare", no goal);
//  - whiteboard records of about 5,000 bytes per second from one member to
//    another, none lost or out of order ("ratio_rate_vs_bare"; "lost" and
//    "reordered" must be 0);
//  - login time from Start to the validation ("ratio_login_vs_bare"; the
//    bare member asks the discovery port once, connects, answers the
//    challenge and validates).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BareHallMember.h"
#include "WireTestSupport.h"
#include "crypto/ConnectionChallenge.h"
#include "hall/DataHall.h"
#include "network/session/AddressCodec.h"
#include "network/session/ChatCodec.h"
#include "network/session/ConferenceSession.h"
#include "network/session/MeetingDataSessions.h"
#include "network/session/SessionEntry.h"
#include "network/session/WhiteBoardCodec.h"
#include "network/session/WireRecords.h"

namespace {

namespace ns = network::session;
using hall::DataHall;
using hallbench::BareMember;
using network::base::SocketAddress;
using Clock = std::chrono::steady_clock;

constexpr int kRoundTrips = 200;
constexpr int kRecords = 1000;
constexpr int kLogins = 20;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A whiteboard record of at most 5,000 bytes carrying `number` in its head.
std::string BoardRecord(int number) {
  static const std::string shape = [] {
    int points = 700;
    std::string record;
    do {
      record = wiretest::MakeRecord(ns::DRAW_PEN, points--, 9).bytes();
    } while (record.size() > 5000);
    return record;
  }();
  std::string record = shape;
  ns::wb::Store<int32_t>(record.data(), 0, ns::E_DRAW_DATA);
  ns::wb::Store<int32_t>(record.data(), 9, number);
  return record;
}

// One address request to the hall's discovery port and its answer, by hand.
bool BareDiscovery(uint16_t port) {
  ns::UDPAddressCodec codec;
  const ns::_UDPRequestPacket request{ns::NetUDP_Request_MeetServer, 1, 2, 3, 4};
  char* frame = nullptr;
  int length = 0;
  if (!ns::EncodeUDPAddressRequest(&codec, &request, &length, &frame)) return false;
  std::unique_ptr<char[]> owned(frame);
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in hall{};
  hall.sin_family = AF_INET;
  hall.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  hall.sin_port = htons(port);
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::sendto(fd, frame, static_cast<size_t>(length), 0, reinterpret_cast<sockaddr*>(&hall),
           sizeof hall);
  char answer[512];
  const bool answered = ::recv(fd, answer, sizeof answer, 0) > 0;
  ::close(fd);
  return answered;
}

// What a session's handlers saw, with a bounded wait.
struct Seen : sigslot::has_slots<> {
  ~Seen() override { disconnect_all(); }
  void OnResult(uint16_t, bool ok) {
    Bump([&] { result = ok ? 1 : -1; });
  }
  void OnChat(ns::_RecvChatPacket&) {
    Bump([&] { ++chats; });
  }
  void OnRecord(const char* data, int32_t len) {
    const int32_t number = len >= 13 ? ns::wb::Load<int32_t>(data, 9) : -1;
    Bump([&] {
      if (number != expected_number) ++out_of_order;
      expected_number = number + 1;
      ++records;
    });
  }
  template <class F>
  void Bump(F change) {
    std::lock_guard lock(mutex);
    change();
    changed.notify_all();
  }
  template <class P>
  bool Wait(P predicate) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), predicate);
  }
  std::mutex mutex;
  std::condition_variable changed;
  int result = 0;
  long chats = 0;
  long records = 0;
  long out_of_order = 0;
  int32_t expected_number = 0;
};

ns::HallServerList ServersOf(DataHall& hall) {
  return {SocketAddress("127.0.0.1", hall.discovery_port(0))};
}

std::unique_ptr<ns::IChatSession> JoinChat(DataHall& hall, Seen& seen, uint16_t channel) {
  std::unique_ptr<ns::IChatSession> session(
      ns::CreateChatSession(ns::ChatSessionManager::GetInstance()));
  session->SignalSessionResult.connect(&seen, &Seen::OnResult);
  session->SignalChatMessage.connect(&seen, &Seen::OnChat);
  session->SetChannelId(channel);
  session->Start(ServersOf(hall), 1, 2, "hall-secret");
  return session;
}

std::unique_ptr<ns::IWBSession> JoinBoard(DataHall& hall, Seen& seen, uint16_t channel) {
  std::unique_ptr<ns::IWBSession> session(ns::CreateWBSession(ns::WBSessionManager::GetInstance()));
  session->SignalSessionResult.connect(&seen, &Seen::OnResult);
  session->SignalWBData.connect(&seen, &Seen::OnRecord);
  session->SetChannelId(channel);
  session->Start(ServersOf(hall), 1, 2, "hall-secret");
  return session;
}

ns::_ChatNetPacket RoomMessage(const char* text) {
  ns::_ChatNetPacket record{};
  record.netType = ns::Chat_Action;
  record.length = static_cast<int32_t>(std::strlen(text)) + ns::kChatRecordHeadLength;
  record.chatType = ns::E_ROOM_MESSAGE;
  record.payload = text;
  return record;
}

void BM_HallChatRoundTripVsBareTcp(benchmark::State& state) {
  DataHall hall({});
  Seen a, b;
  auto first = JoinChat(hall, a, 31);
  auto second = JoinChat(hall, b, 32);
  if (!a.Wait([&] { return a.result != 0; }) || !b.Wait([&] { return b.result != 0; })) {
    state.SkipWithError("no validation");
    return;
  }
  const char text[] = "a meeting chat line of ordinary length";
  const int len = static_cast<int>(sizeof text - 1);
  double session_ms = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < kRoundTrips; ++i) {
      const long a_before = a.chats;
      first->SendMessage(text, len, 0, i);
      b.Wait([&] { return b.chats > i; });
      second->SendMessage(text, len, 0, i);
      a.Wait([&] { return a.chats > a_before; });
    }
    session_ms = Ms(Clock::now() - start) / kRoundTrips;
  }
  first.reset();
  second.reset();

  // Each pair of members leaves before the next joins: the hall passes a
  // room message to every other member.
  double bare_ms = 0;
  {
    BareMember x(hall.tcp_port(0), DataHall::Content::kChat);
    BareMember y(hall.tcp_port(0), DataHall::Content::kChat);
    if (x.Validate(41) && y.Validate(42)) {
      const ns::_ChatNetPacket message = RoomMessage(text);
      const std::string frame = x.Encode(&message);
      std::string record;
      const auto start = Clock::now();
      for (int i = 0; i < kRoundTrips; ++i) {
        x.SendBytes(frame);
        y.Next(&record);
        y.SendBytes(frame);
        x.Next(&record);
      }
      bare_ms = Ms(Clock::now() - start) / kRoundTrips;
    }
  }
  // The same frames with the session's thread hand-over and none of its
  // code: each member's records are read on a thread of its own, which
  // wakes the sender waiting on a condition variable. The plain floor
  // reads on the sending thread: there one way wakes two threads, which the
  // scheduler may keep on one processor; here, as through a session, it
  // wakes three.
  double threaded_ms = 0;
  BareMember u(hall.tcp_port(0), DataHall::Content::kChat);
  BareMember v(hall.tcp_port(0), DataHall::Content::kChat);
  if (u.Validate(43) && v.Validate(44)) {
    const ns::_ChatNetPacket message = RoomMessage(text);
    const std::string frame = u.Encode(&message);
    Seen got;
    auto read_all = [&got](BareMember& member) {
      std::string record;
      for (int i = 0; i < kRoundTrips && member.Next(&record); ++i) {
        got.Bump([&] { ++got.chats; });
      }
    };
    std::thread u_reader([&] { read_all(u); });
    std::thread v_reader([&] { read_all(v); });
    const auto start = Clock::now();
    for (int i = 0; i < kRoundTrips; ++i) {
      u.SendBytes(frame);
      got.Wait([&] { return got.chats > 2 * i; });
      v.SendBytes(frame);
      got.Wait([&] { return got.chats > 2 * i + 1; });
    }
    threaded_ms = Ms(Clock::now() - start) / kRoundTrips;
    u_reader.join();
    v_reader.join();
  }
  state.counters["rtt_ms"] = session_ms;
  state.counters["bare_rtt_ms"] = bare_ms;
  state.counters["ratio_rtt_vs_bare"] = bare_ms > 0 ? session_ms / bare_ms : 0;
  state.counters["threaded_bare_rtt_ms"] = threaded_ms;
  state.counters["ratio_rtt_vs_threaded_bare"] = threaded_ms > 0 ? session_ms / threaded_ms : 0;
  ns::ShutdownSingletons();
}
BENCHMARK(BM_HallChatRoundTripVsBareTcp)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_HallWhiteboardRecordsPerSecondVsBareTcp(benchmark::State& state) {
  DataHall::Options options;
  options.content = DataHall::Content::kWhiteboard;
  DataHall hall(options);
  Seen a, b;
  auto first = JoinBoard(hall, a, 51);
  auto second = JoinBoard(hall, b, 52);
  if (!a.Wait([&] { return a.result != 0; }) || !b.Wait([&] { return b.result != 0; })) {
    state.SkipWithError("no validation");
    return;
  }
  const size_t record_size = BoardRecord(0).size();
  double rate = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < kRecords; ++i) {
      std::string record = BoardRecord(i);
      const int32_t len = static_cast<int32_t>(record.size());
      // A frame the socket takes in part is offered again until it is sent.
      while (first->SendData(reinterpret_cast<ns::_WhiteBoardPacket*>(record.data()), len) != len) {
      }
    }
    b.Wait([&] { return b.records >= kRecords; });
    rate = b.records / std::chrono::duration<double>(Clock::now() - start).count();
  }
  const long lost = kRecords - b.records;
  const long reordered = b.out_of_order;
  first.reset();
  second.reset();

  BareMember x(hall.tcp_port(0), DataHall::Content::kWhiteboard);
  BareMember y(hall.tcp_port(0), DataHall::Content::kWhiteboard);
  double bare_rate = 0;
  if (x.Validate(61) && y.Validate(62)) {
    std::vector<std::string> frames;
    for (int i = 0; i < kRecords; ++i) {
      const std::string record = BoardRecord(i);
      frames.push_back(x.Encode(record.data()));
    }
    const auto start = Clock::now();
    std::thread sender([&] {
      for (const std::string& frame : frames) x.SendBytes(frame);
    });
    std::string record;
    int got = 0;
    while (got < kRecords && y.Next(&record)) ++got;
    sender.join();
    bare_rate = got / std::chrono::duration<double>(Clock::now() - start).count();
  }
  state.counters["records_per_s"] = rate;
  state.counters["bare_records_per_s"] = bare_rate;
  state.counters["ratio_rate_vs_bare"] = bare_rate > 0 ? rate / bare_rate : 0;
  state.counters["record_bytes"] = static_cast<double>(record_size);
  state.counters["lost"] = static_cast<double>(lost);
  state.counters["reordered"] = static_cast<double>(reordered);
  ns::ShutdownSingletons();
}
BENCHMARK(BM_HallWhiteboardRecordsPerSecondVsBareTcp)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_HallChatLoginVsBareTcp(benchmark::State& state) {
  DataHall hall({});
  double login_ms = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < kLogins; ++i) {
      Seen seen;
      auto session = JoinChat(hall, seen, static_cast<uint16_t>(70 + i));
      seen.Wait([&] { return seen.result != 0; });
    }
    login_ms = Ms(Clock::now() - start) / kLogins;
  }
  const auto start = Clock::now();
  for (int i = 0; i < kLogins; ++i) {
    BareDiscovery(hall.discovery_port(0));
    BareMember bare(hall.tcp_port(0), DataHall::Content::kChat);
    bare.Validate(static_cast<uint16_t>(90 + i));
  }
  const double bare_ms = Ms(Clock::now() - start) / kLogins;
  state.counters["login_ms"] = login_ms;
  state.counters["bare_login_ms"] = bare_ms;
  state.counters["ratio_login_vs_bare"] = bare_ms > 0 ? login_ms / bare_ms : 0;
  ns::ShutdownSingletons();
}
BENCHMARK(BM_HallChatLoginVsBareTcp)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
