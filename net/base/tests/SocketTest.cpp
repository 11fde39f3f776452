#include <apr_pools.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "PacketSocketTestSupport.h"
#include "ScriptedServer.h"
#include "net/base/AsyncPacketSocket.h"
#include "crypto/Encoding.h"
#include "net/base/ConnectionKey.h"
#include "net/base/MessageThreadPool.h"
#include "net/base/PacketSocketFactory.h"
#include "net/base/SocketServer.h"
#include "os/Thread.h"

namespace network::base {
namespace {

using testing::ScriptedServer;

const SocketAddress kAnyLocal("127.0.0.1", 0);

std::string Challenge(size_t size = kChallengeSize) {
  std::string bytes;
  for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(0x30 + i * 7 % 200));
  return bytes;
}

std::string ExpectedAnswer(const std::string& challenge) {
  const auto digest = AnswerChallenge(
      kDefaultConnectionKey, reinterpret_cast<const uint8_t*>(challenge.data()), kChallengeSize);
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

using SocketTest = PacketSocketTest;

TEST(ConnectionKeyTest, HmacSha1KnownAnswer) {
  // RFC 2202, test case 2.
  const std::string data = "what do ya want for nothing?";
  const auto digest =
      AnswerChallenge("Jefe", reinterpret_cast<const uint8_t*>(data.data()), data.size());
  EXPECT_EQ(crypto::HexEncode(std::string_view(reinterpret_cast<const char*>(digest.data()),
                                               digest.size())),
            "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
  EXPECT_EQ(GetConnectionKey(), "quorvane-dev-key-000");
  EXPECT_EQ(kDefaultConnectionKey.size(), 20u);
}

// Buffer sizes read back as the system reports them (at least what was set);
// an option the layer does not know is refused both ways.
TEST(APRSocketTest, OptionsByTheLayersNames) {
  APRSocket socket;
  ASSERT_TRUE(socket.Create(kSocketTcp));
  int value = -1;
  EXPECT_EQ(socket.SetOption(kOptNoDelay, 1), 0);
  ASSERT_EQ(socket.GetOption(kOptNoDelay, &value), 0);
  EXPECT_NE(value, 0);
  for (int option : {kOptRecvBuffer, kOptSendBuffer}) {
    EXPECT_EQ(socket.SetOption(option, 64 * 1024), 0) << option;
    ASSERT_EQ(socket.GetOption(option, &value), 0) << option;
    EXPECT_GE(value, 64 * 1024) << option;
  }
  EXPECT_EQ(socket.SetOption(99, 1), -1);
  EXPECT_EQ(socket.GetOption(99, &value), -1);
  EXPECT_EQ(socket.GetOption(kOptNoDelay, nullptr), -1);
}

TEST(SocketAddressTest, TextForms) {
  struct Case {
    const char* text;
    bool ok;
    const char* ip;
    uint16_t port;
  };
  const Case cases[] = {
      {"10.1.2.3:8080", true, "10.1.2.3", 8080},
      {"10.1.2.3", false, "0.0.0.0", 0},
      {"x:80", true, "0.0.0.0", 80},
      {"1.2.3.4:70000", true, "1.2.3.4", static_cast<uint16_t>(70000)},
      {"255.255.255.255:1", true, "255.255.255.255", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SocketAddress address;
    EXPECT_EQ(address.FromString(c.text), c.ok);
    EXPECT_EQ(address.IPAsString(), c.ip);
    EXPECT_EQ(address.port(), c.port);
  }
  EXPECT_EQ(SocketAddress("10.0.0.1", 5222).ToString(), "10.0.0.1:5222");
  EXPECT_EQ(SocketAddress("not an address", 1).ip(), 0u);
}

TEST(SocketAddressTest, StringToIP) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t ip;
  };
  const Case cases[] = {
      {"255.255.255.255", true, 0xFFFFFFFFu},
      {"256.1.1.1", false, 7},
      {"10.8.3.7", true, 0x0A080307u},
      {"0xffffffff", false, 7},
      {"", false, 7},
      {"1.2.3", true, 0x01020003u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t ip = 7;
    EXPECT_EQ(SocketAddress::StringToIP(c.text, &ip), c.ok);
    EXPECT_EQ(ip, c.ip);
  }
}

// The challenge arrives in pieces of 10, 10 and 6 bytes: answered once,
// after the last piece; stream data follows; sends work only after the proof.
TEST_F(SocketTest, TcpSocketAnswersChallengeInPiecesThenCarriesData) {
  const std::string challenge = Challenge();
  Event go(true, false);
  std::atomic<bool> answer_ok{false};
  std::string from_client;
  ScriptedServer server([&](ScriptedServer&, int client) {
    go.Wait(10000);
    ScriptedServer::SendAll(client, challenge.substr(0, 10));
    ScriptedServer::SendAll(client, challenge.substr(10, 10));
    ScriptedServer::SendAll(client, challenge.substr(20, 6));
    answer_ok =
        ScriptedServer::ReadExactly(client, kChallengeAnswerSize) == ExpectedAnswer(challenge);
    ScriptedServer::SendAll(client, "DATA");
    from_client = ScriptedServer::ReadExactly(client, 4);
    ScriptedServer::WaitForClose(client);
  });

  Events events;
  AsyncPacketSocket* socket =
      factory_->CreateClientTcpSocket(kAnyLocal, SocketAddress("127.0.0.1", server.port()), true);
  ASSERT_NE(socket, nullptr);
  events.Watch(socket);
  EXPECT_EQ(socket->Send("early", 5), -1);
  EXPECT_EQ(socket->GetState(), kPacketClosed);
  go.Set();
  ASSERT_TRUE(events.WaitFor([&] { return events.received == "DATA"; }));
  EXPECT_TRUE(answer_ok);
  EXPECT_EQ(events.connects, 1);
  EXPECT_EQ(events.Snapshot().substr(0, 2), "CR");
  EXPECT_EQ(socket->GetState(), kPacketConnected);
  EXPECT_EQ(events.senders[0], SocketAddress("127.0.0.1", server.port()));
  EXPECT_EQ(socket->Send("PING", 4), 4);
  factory_->DestroySocket(socket);  // emits SignalClose(0) before the socket goes
  EXPECT_EQ(events.closes, 1);
  EXPECT_EQ(events.close_error, 0);
}

// A first read of 30 bytes: 26 are the challenge, the other 4 are data.
TEST_F(SocketTest, TcpSocketFirstReadOfThirtyBytes) {
  const std::string challenge = Challenge();
  std::atomic<bool> answer_ok{false};
  Event answered(true, false);
  ScriptedServer server([&](ScriptedServer&, int client) {
    ScriptedServer::SendAll(client, challenge + "ABCD");
    answer_ok =
        ScriptedServer::ReadExactly(client, kChallengeAnswerSize) == ExpectedAnswer(challenge);
    answered.Set();
    ScriptedServer::WaitForClose(client);
  });
  Events events;
  AsyncPacketSocket* socket =
      factory_->CreateClientTcpSocket(kAnyLocal, SocketAddress("127.0.0.1", server.port()), false);
  ASSERT_NE(socket, nullptr);
  events.Watch(socket);
  socket->Connect(SocketAddress("127.0.0.1", server.port()));
  ASSERT_TRUE(events.WaitFor([&] { return events.received == "ABCD"; }));
  EXPECT_EQ(events.Snapshot(), "CR");
  EXPECT_EQ(events.counts[0], 4);
  ASSERT_TRUE(answered.Wait(10000));
  EXPECT_TRUE(answer_ok);
  factory_->DestroySocket(socket);
}

// The challenge logic fed directly, so the pieces are exactly as listed.
TEST_F(SocketTest, ChallengePiecesTable) {
  struct Case {
    const char* name;
    std::vector<size_t> pieces;       // sizes of the reads
    std::vector<int> connects_after;  // connect events after each read
    std::string data;                 // stream data delivered after the proof
  };
  const std::vector<Case> cases = {
      {"10/10/6", {10, 10, 6}, {0, 0, 1}, ""},
      {"30 at once", {30}, {1}, "XYZW"},
      {"26 then 5", {26, 5}, {1, 1}, "XYZWV"},
      {"1 byte at a time", std::vector<size_t>(26, 1),
       [] {
         std::vector<int> v(26, 0);
         v[25] = 1;
         return v;
       }(),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string challenge = Challenge();
    const std::string stream = challenge + std::string("XYZWV").substr(0, c.data.size());
    std::atomic<bool> answer_ok{false};
    Event answered(true, false);
    std::optional<ScriptedServer> server;
    server.emplace([&](ScriptedServer&, int client) {
      answer_ok =
          ScriptedServer::ReadExactly(client, kChallengeAnswerSize) == ExpectedAnswer(challenge);
      answered.Set();
      ScriptedServer::WaitForClose(client);
    });
    struct Listener : qvsigslot::has_slots<> {
      ~Listener() override { disconnect_all(); }
      void OnConnect() { ++connects; }
      void OnRead(const char* d, int n, int*) { data.append(d, static_cast<size_t>(n)); }
      int connects = 0;
      std::string data;
    } listener;
    auto* dispatcher =
        dynamic_cast<TcpSocketDispatcher*>(factory_->socket_server()->CreateTcpSocket(false));
    ASSERT_NE(dispatcher, nullptr);
    dispatcher->SignalConnectEvent.connect(&listener, &Listener::OnConnect);
    dispatcher->SignalReadEvent.connect(&listener, &Listener::OnRead);
    ASSERT_EQ(dispatcher->Connect(SocketAddress("127.0.0.1", server->port())), 0);
    size_t offset = 0;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      dispatcher->OnRead(stream.data() + offset, static_cast<int>(c.pieces[i]));
      offset += c.pieces[i];
      EXPECT_EQ(listener.connects, c.connects_after[i]) << "after read " << i;
    }
    EXPECT_EQ(listener.data, c.data);
    ASSERT_TRUE(answered.Wait(10000));
    dispatcher->SignalConnectEvent.disconnect(&listener);
    dispatcher->SignalReadEvent.disconnect(&listener);
    dispatcher->Close();
    EXPECT_EQ(dispatcher->Close(), 0);  // once only
    server.reset();                     // its thread ends when it sees the close
    EXPECT_TRUE(answer_ok);
  }
}

// The answer cannot be sent whole: the connection closes and never counts
// as connected.
TEST_F(SocketTest, ShortAnswerClosesTheConnection) {
  class ShortAnswer : public TcpSocketDispatcher {
   public:
    using TcpSocketDispatcher::TcpSocketDispatcher;
    int Send(const void* data, size_t length) override {
      return AsyncTCPAdapter::Send(data, std::min<size_t>(length, 10));
    }
  };
  std::string answer;
  std::atomic<bool> closed{false};
  std::optional<ScriptedServer> server;
  server.emplace([&](ScriptedServer&, int client) {
    ScriptedServer::SendAll(client, Challenge());
    answer = ScriptedServer::ReadExactly(client, kChallengeAnswerSize);
    closed = true;
  });
  struct Listener : qvsigslot::has_slots<> {
    ~Listener() override { disconnect_all(); }
    void OnConnect() { ++connects; }
    void OnClose(int error) {
      close_error = error;
      done.Set();
    }
    int connects = 0, close_error = -1;
    Event done{true, false};
  } listener;
  auto dispatcher = std::make_unique<ShortAnswer>(factory_->socket_server());
  ASSERT_TRUE(dispatcher->Create());
  dispatcher->SignalConnectEvent.connect(&listener, &Listener::OnConnect);
  dispatcher->SignalCloseEvent.connect(&listener, &Listener::OnClose);
  ASSERT_EQ(dispatcher->Connect(SocketAddress("127.0.0.1", server->port())), 0);
  ASSERT_TRUE(listener.done.Wait(10000));
  EXPECT_EQ(listener.connects, 0);
  EXPECT_EQ(listener.close_error, 0);
  EXPECT_EQ(dispatcher->GetState(), kRawClosed);
  server.reset();
  EXPECT_TRUE(closed);
  EXPECT_EQ(answer.size(), 10u);  // the peer saw only the cut answer, then the close
  dispatcher.reset();
}

TEST_F(SocketTest, ChallengeCutShortByThePeer) {
  ScriptedServer server(
      [&](ScriptedServer&, int client) { ScriptedServer::SendAll(client, Challenge(12)); });
  Events events;
  AsyncPacketSocket* socket =
      factory_->CreateClientTcpSocket(kAnyLocal, SocketAddress("127.0.0.1", server.port()), false);
  ASSERT_NE(socket, nullptr);
  events.Watch(socket);
  socket->Connect(SocketAddress("127.0.0.1", server.port()));
  ASSERT_TRUE(events.WaitFor([&] { return events.closes == 1; }));
  EXPECT_EQ(events.connects, 0);
  EXPECT_EQ(socket->GetState(), kPacketClosed);
  EXPECT_EQ(socket->Send("x", 1), -1);
  factory_->DestroySocket(socket);
  EXPECT_EQ(events.closes, 1);  // reported once
}

TEST_F(SocketTest, FailedConnectIsReportedAsClose) {
  // A port that was free a moment ago: nothing listens there.
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(probe);

  Events events;
  AsyncPacketSocket* socket = factory_->CreateClientTcpSocket(
      kAnyLocal, SocketAddress("127.0.0.1", ntohs(addr.sin_port)), false);
  ASSERT_NE(socket, nullptr);
  events.Watch(socket);
  socket->Connect(SocketAddress("127.0.0.1", ntohs(addr.sin_port)));
  ASSERT_TRUE(events.WaitFor([&] { return events.closes == 1; }));
  EXPECT_EQ(events.connects, 0);
  EXPECT_EQ(events.close_error, 0);
  factory_->DestroySocket(socket);
}

TEST_F(SocketTest, TcpCloseTwiceEmitsOnce) {
  ScriptedServer server([&](ScriptedServer&, int client) {
    ScriptedServer::SendAll(client, Challenge());
    ScriptedServer::WaitForClose(client);
  });
  Events events;
  AsyncPacketSocket* socket =
      factory_->CreateClientTcpSocket(kAnyLocal, SocketAddress("127.0.0.1", server.port()), false);
  ASSERT_NE(socket, nullptr);
  events.Watch(socket);
  socket->Connect(SocketAddress("127.0.0.1", server.port()));
  ASSERT_TRUE(events.WaitFor([&] { return events.connects == 1; }));
  socket->Close();
  EXPECT_EQ(socket->Close(), 0);
  EXPECT_EQ(events.closes, 1);
  EXPECT_EQ(socket->GetState(), kPacketClosed);
  EXPECT_EQ(socket->Send("x", 1), -1);
  factory_->DestroySocket(socket);
  EXPECT_EQ(events.closes, 1);
}

// A slot that destroys its socket from inside the socket's own close signal.
TEST_F(SocketTest, DestroySocketFromItsOwnCloseSignal) {
  ScriptedServer server([&](ScriptedServer&, int client) {
    ScriptedServer::SendAll(client, Challenge());
    ScriptedServer::ReadExactly(client, kChallengeAnswerSize);
  });  // then the server closes
  struct Destroyer : qvsigslot::has_slots<> {
    ~Destroyer() override { disconnect_all(); }
    void OnClose(AsyncPacketSocket* socket, int) {
      factory->DestroySocket(socket);
      done.Set();
    }
    PhysicalPacketSocketFactory* factory;
    Event done{true, false};
  } destroyer;
  destroyer.factory = factory_.get();
  AsyncPacketSocket* socket =
      factory_->CreateClientTcpSocket(kAnyLocal, SocketAddress("127.0.0.1", server.port()), false);
  ASSERT_NE(socket, nullptr);
  socket->SignalClose.connect(&destroyer, &Destroyer::OnClose);
  socket->Connect(SocketAddress("127.0.0.1", server.port()));
  ASSERT_TRUE(destroyer.done.Wait(10000));
}

// A batch receive takes what is waiting in one call, each datagram whole
// and in its own slot with its sender, up to the count asked for; what is
// left comes with the next call, and an empty socket answers at once.
TEST(APRSocketTest, BatchReceiveTakesWaitingDatagramsWholeAndInOrder) {
  APRSocket receiver;
  ASSERT_TRUE(receiver.Create(kSocketUdp));
  ASSERT_EQ(receiver.Bind(kAnyLocal), 0);
  ASSERT_EQ(receiver.SetOption(kOptRecvBuffer, 4 << 20), 0);
  const SocketAddress to = receiver.GetLocalAddress();
  const int sender = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(sender, 0);
  sockaddr_in to_addr{};
  to_addr.sin_family = AF_INET;
  to_addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to_addr.sin_port = htons(to.port());
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(sender, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
  // Sizes across the range: empty, small, MTU-sized, the largest datagram.
  std::vector<std::string> sent;
  for (int i = 0; i < 40; ++i) {
    const size_t size = i == 0 ? 0 : i == 39 ? 65507 : static_cast<size_t>(i) * 173;
    std::string bytes(size, '\0');
    for (size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>(i + k * 7);
    ASSERT_EQ(sendto(sender, bytes.data(), bytes.size(), 0,
                     reinterpret_cast<sockaddr*>(&to_addr), sizeof(to_addr)),
              static_cast<ssize_t>(size));
    sent.push_back(bytes);
  }
  sockaddr_in from{};
  socklen_t from_len = sizeof(from);
  ASSERT_EQ(getsockname(sender, reinterpret_cast<sockaddr*>(&from), &from_len), 0);
  const SocketAddress sender_address(ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));

  constexpr size_t kSlot = 65536;
  constexpr int kCount = 32;
  std::vector<char> buffer(kSlot * kCount);
  ReceivedDatagram out[kCount];
  std::vector<std::string> received;
  for (int expected : {32, 8, 0}) {
    const int taken = receiver.RecvBatch(buffer.data(), kSlot, out, kCount);
    ASSERT_EQ(taken, expected);
    for (int i = 0; i < taken; ++i) {
      EXPECT_EQ(out[i].sender, sender_address);
      received.emplace_back(out[i].data, out[i].length);
    }
  }
  EXPECT_EQ(received, sent);
  close(sender);
}

// A UDP pair bound on loopback, the receiver with room for a burst.
void BindUdpPair(APRSocket& receiver, APRSocket& sender) {
  ASSERT_TRUE(receiver.Create(kSocketUdp));
  ASSERT_TRUE(sender.Create(kSocketUdp));
  ASSERT_EQ(receiver.Bind(kAnyLocal), 0);
  ASSERT_EQ(sender.Bind(kAnyLocal), 0);
  ASSERT_EQ(receiver.SetOption(kOptRecvBuffer, 4 << 20), 0);
}

// A batch send puts every datagram on the wire as its own SendTo would, in
// order: runs of equal sizes (which go as one offload send where the kernel
// takes it, cut at 64 datagrams or 65000 bytes), a shorter one closing a
// run, a larger one after it, single and empty datagrams between.
TEST(APRSocketTest, BatchSendDeliversEachDatagramWholeAndInOrder) {
  APRSocket receiver, sender;
  ASSERT_NO_FATAL_FAILURE(BindUdpPair(receiver, sender));
  std::vector<size_t> sizes;
  auto add = [&](int n, size_t size) { sizes.insert(sizes.end(), static_cast<size_t>(n), size); };
  add(10, 1409);
  add(1, 700);
  add(3, 300);
  add(1, 1);
  add(1, 0);
  add(1, 2000);
  add(70, 1000);  // past 64 segments
  add(50, 1400);  // past 65000 bytes
  add(2, 1400);
  add(1, 1401);
  std::vector<std::string> sent;
  std::vector<OutgoingDatagram> batch;
  for (size_t i = 0; i < sizes.size(); ++i) {
    std::string bytes(sizes[i], '\0');
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>(i * 13 + k);
    sent.push_back(std::move(bytes));
  }
  for (const std::string& bytes : sent) batch.push_back({bytes.data(), bytes.size()});
  const SocketAddress to(0x7f000001, receiver.GetLocalAddress().port());
  ASSERT_EQ(sender.SendBatchTo(batch.data(), static_cast<int>(batch.size()), to),
            static_cast<int>(batch.size()));

  constexpr size_t kSlot = 65536;
  constexpr int kCount = 64;
  std::vector<char> buffer(kSlot * kCount);
  ReceivedDatagram out[kCount];
  std::vector<std::string> received;
  const SocketAddress from(0x7f000001, sender.GetLocalAddress().port());
  // Loopback delivers within the send call; an empty socket answers 0.
  for (int taken; (taken = receiver.RecvBatch(buffer.data(), kSlot, out, kCount)) > 0;) {
    for (int i = 0; i < taken; ++i) {
      EXPECT_EQ(out[i].sender, from);
      received.emplace_back(out[i].data, out[i].length);
    }
  }
  ASSERT_EQ(received.size(), sent.size());
  EXPECT_EQ(received, sent);
}

// What a sender puts on the wire for the coalescing tests: runs of equal
// sizes sent as one offload send each (which loopback hands to a coalescing
// receiver whole), a shorter datagram closing a run, larger and empty ones
// between, then the same sizes one send each (nothing to coalesce).
std::vector<std::string> SendCoalescibleMix(APRSocket& sender, const SocketAddress& to) {
  std::vector<size_t> sizes;
  auto add = [&](int n, size_t size) { sizes.insert(sizes.end(), static_cast<size_t>(n), size); };
  add(30, 1400);
  add(1, 900);  // closes the run above
  add(5, 1400);
  add(1, 0);
  add(1, 3000);
  add(64, 500);
  add(46, 1400);  // the largest run one buffer holds
  add(3, 20);
  add(1, 19);
  std::vector<std::string> sent;
  for (size_t i = 0; i < sizes.size() * 2; ++i) {
    std::string bytes(sizes[i % sizes.size()], '\0');
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>(i * 29 + k * 3);
    sent.push_back(std::move(bytes));
  }
  std::vector<OutgoingDatagram> batch;
  for (size_t i = 0; i < sizes.size(); ++i) batch.push_back({sent[i].data(), sent[i].size()});
  EXPECT_EQ(sender.SendBatchTo(batch.data(), static_cast<int>(batch.size()), to),
            static_cast<int>(batch.size()));
  for (size_t i = sizes.size(); i < sent.size(); ++i)
    EXPECT_EQ(sender.SendTo(sent[i].data(), sent[i].size(), to), static_cast<int>(sent[i].size()));
  return sent;
}

// A coalescing receiver gets every datagram back with its own length, in
// order, from buffers the kernel coalesced (several datagrams in one slot)
// and from single datagrams alike; a receiver that did not ask gets the
// same datagrams one per slot.
TEST(APRSocketTest, CoalescedReadsKeepEveryDatagramsBoundariesAndOrder) {
  for (const bool coalescing : {true, false}) {
    SCOPED_TRACE(coalescing ? "coalescing" : "plain");
    APRSocket receiver, sender;
    ASSERT_NO_FATAL_FAILURE(BindUdpPair(receiver, sender));
    if (coalescing) {
      ASSERT_EQ(receiver.SetOption(kOptReceiveCoalescing, 1), 0);
    }
    int asked = -1;
    ASSERT_EQ(receiver.GetOption(kOptReceiveCoalescing, &asked), 0);
    EXPECT_EQ(asked, coalescing ? 1 : 0);
    const std::vector<std::string> sent =
        SendCoalescibleMix(sender, SocketAddress(0x7f000001, receiver.GetLocalAddress().port()));

    constexpr int kSlots = 8;
    constexpr int kCapacity = kSlots * kMaxCoalescedSegments;
    std::vector<char> buffer(kCoalescedSlotSize * kSlots);
    std::vector<ReceivedDatagram> out(kCapacity);
    std::vector<std::string> received;
    size_t sharing_a_slot = 0;  // datagrams that did not start their slot
    const SocketAddress from(0x7f000001, sender.GetLocalAddress().port());
    for (int taken; (taken = receiver.RecvCoalesced(buffer.data(), kCoalescedSlotSize, kSlots,
                                                    out.data(), kCapacity)) > 0;) {
      for (int i = 0; i < taken; ++i) {
        EXPECT_EQ(out[i].sender, from);
        sharing_a_slot += (out[i].data - buffer.data()) % kCoalescedSlotSize != 0;
        received.emplace_back(out[i].data, out[i].length);
      }
    }
    ASSERT_EQ(received.size(), sent.size());
    EXPECT_EQ(received, sent);
    if (coalescing) {
      EXPECT_GT(sharing_a_slot, 100u);  // the offload runs came coalesced
    } else {
      EXPECT_EQ(sharing_a_slot, 0u);
    }
  }
}

// A read that could not hold a whole coalesced buffer (slots under 64 KiB,
// room for fewer datagrams than one buffer may bring) is refused before
// anything is taken off the socket: the datagrams are all still there for
// a read that can.
TEST(APRSocketTest, ACoalescedReadTooSmallForABufferTakesNothing) {
  APRSocket receiver, sender;
  ASSERT_NO_FATAL_FAILURE(BindUdpPair(receiver, sender));
  ASSERT_EQ(receiver.SetOption(kOptReceiveCoalescing, 1), 0);
  const std::vector<std::string> sent =
      SendCoalescibleMix(sender, SocketAddress(0x7f000001, receiver.GetLocalAddress().port()));
  std::vector<char> buffer(kCoalescedSlotSize * 4);
  std::vector<ReceivedDatagram> out(4 * kMaxCoalescedSegments);
  EXPECT_EQ(receiver.RecvCoalesced(buffer.data(), 2048, 4, out.data(), 4 * kMaxCoalescedSegments),
            -1);
  EXPECT_EQ(receiver.RecvCoalesced(buffer.data(), kCoalescedSlotSize - 1, 4, out.data(),
                                   4 * kMaxCoalescedSegments),
            -1);
  EXPECT_EQ(receiver.RecvCoalesced(buffer.data(), kCoalescedSlotSize, 4, out.data(),
                                   kMaxCoalescedSegments - 1),
            -1);
  std::vector<std::string> received;
  for (int taken; (taken = receiver.RecvCoalesced(buffer.data(), kCoalescedSlotSize, 4, out.data(),
                                                  4 * kMaxCoalescedSegments)) > 0;)
    for (int i = 0; i < taken; ++i) received.emplace_back(out[i].data, out[i].length);
  EXPECT_EQ(received, sent);
}

// Records every datagram of a packet socket and where each receive batch
// ended.
struct BatchRecorder : qvsigslot::has_slots<> {
  ~BatchRecorder() override { disconnect_all(); }
  void Watch(AsyncPacketSocket* socket) {
    socket->SignalReadPacket.connect(this, &BatchRecorder::OnRead);
    socket->SignalReadBatchEnd.connect(this, &BatchRecorder::OnBatchEnd);
  }
  void OnRead(AsyncPacketSocket*, const char* data, size_t length, const SocketAddress&, int*) {
    std::lock_guard<std::mutex> hold(lock);
    datagrams.emplace_back(data, length);
    outside_batch += !InReceiveBatch();
  }
  void OnBatchEnd(AsyncPacketSocket*) {
    std::lock_guard<std::mutex> hold(lock);
    batch_ends.push_back(datagrams.size());
    changed.notify_all();
  }
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> datagrams;
  std::vector<size_t> batch_ends;  // datagrams seen when each batch ended
  int outside_batch = 0;
};

// Through the poll thread: a socket that asked for coalescing hands every
// datagram of a coalesced buffer up on its own, inside the receive batch,
// and the batch ends after all of them. A socket that cannot coalesce (or
// never asked) is read datagram by datagram as before.
TEST_F(SocketTest, ACoalescingUdpSocketHandsUpEachDatagramInsideOneBatch) {
  AsyncPacketSocket* receiver = factory_->CreateUdpSocket(kAnyLocal, 0, 0);
  ASSERT_NE(receiver, nullptr);
  ASSERT_EQ(receiver->SetOption(kOptRecvBuffer, 4 << 20), 0);
  ASSERT_EQ(receiver->SetOption(kOptReceiveCoalescing, 1), 0);
  BatchRecorder recorder;
  recorder.Watch(receiver);
  APRSocket sender;
  ASSERT_TRUE(sender.Create(kSocketUdp));
  ASSERT_EQ(sender.Bind(kAnyLocal), 0);
  std::vector<std::string> sent;
  std::vector<OutgoingDatagram> batch;
  for (int i = 0; i < 40; ++i) sent.push_back(std::string(1400, static_cast<char>('a' + i % 26)));
  sent.push_back("tail");
  for (const std::string& bytes : sent) batch.push_back({bytes.data(), bytes.size()});
  ASSERT_EQ(
      sender.SendBatchTo(batch.data(), static_cast<int>(batch.size()), receiver->GetLocalAddress()),
      static_cast<int>(batch.size()));
  std::unique_lock<std::mutex> hold(recorder.lock);
  ASSERT_TRUE(recorder.changed.wait_for(hold, std::chrono::seconds(10), [&] {
    return !recorder.batch_ends.empty() && recorder.batch_ends.back() == sent.size();
  }));
  EXPECT_EQ(recorder.datagrams, sent);
  EXPECT_EQ(recorder.outside_batch, 0);
  // One offload send, one coalesced buffer, one batch.
  EXPECT_EQ(recorder.batch_ends, std::vector<size_t>{sent.size()});
  hold.unlock();
  factory_->DestroySocket(receiver);
}

TEST_F(SocketTest, ListeningTcpSocketIsRefused) {
  EXPECT_EQ(factory_->socket_server()->CreateTcpSocket(true), nullptr);
}

TEST_F(SocketTest, TwoUdpSocketsExchangeDatagrams) {
  AsyncPacketSocket* a = factory_->CreateUdpSocket(kAnyLocal, 0, 0);
  AsyncPacketSocket* b = factory_->CreateUdpSocket(kAnyLocal, 0, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->GetState(), kPacketBound);
  EXPECT_NE(a->GetLocalAddress().port(), 0);
  Events at_a, at_b;
  at_a.Watch(a);
  at_b.Watch(b);
  ASSERT_EQ(a->SendTo("hello", 5, b->GetLocalAddress()), 5);
  ASSERT_TRUE(at_b.WaitFor([&] { return at_b.received == "hello"; }));
  EXPECT_EQ(at_b.senders[0], a->GetLocalAddress());
  ASSERT_EQ(b->SendTo("world!", 6, at_b.senders[0]), 6);
  ASSERT_TRUE(at_a.WaitFor([&] { return at_a.received == "world!"; }));
  EXPECT_EQ(at_a.counts[0], 6);
  EXPECT_EQ(at_a.threads, std::set<std::string>{"APRSocketServer::PollLoop"});
  EXPECT_EQ(a->SendDirect("x", 1), -1);
  factory_->DestroySocket(a);
  factory_->DestroySocket(b);
}

// Finds `count` consecutive UDP ports on 127.0.0.1 that are free now.
uint16_t FindFreePortRun(int count) {
  for (uint16_t base = 20000 + static_cast<uint16_t>(::getpid() % 20000); base < 60000; base += 7) {
    std::vector<int> fds;
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
      int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(static_cast<uint16_t>(base + i));
      ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
      fds.push_back(fd);
    }
    for (int fd : fds) ::close(fd);
    if (ok) return base;
  }
  return 0;
}

int OccupyUdpPort(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  return fd;
}

TEST_F(SocketTest, UdpPortRangeBinds) {
  const uint16_t base = FindFreePortRun(3);
  ASSERT_NE(base, 0);
  struct Case {
    const char* name;
    int taken;       // ports base, base+1, ... occupied first
    int min_offset;  // range relative to base
    int max_offset;
    int expected;  // offset bound, -1 for none
  };
  const Case cases[] = {
      {"first two taken", 2, 0, 2, 2},
      {"all three taken", 3, 0, 2, -1},
      {"none taken", 0, 0, 2, 0},
      {"minimum above maximum", 0, 2, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> taken;
    for (int i = 0; i < c.taken; ++i) taken.push_back(OccupyUdpPort(base + i));
    AsyncPacketSocket* socket =
        factory_->CreateUdpSocket(kAnyLocal, base + c.min_offset, base + c.max_offset);
    if (c.expected < 0) {
      EXPECT_EQ(socket, nullptr);
    } else {
      ASSERT_NE(socket, nullptr);
      EXPECT_EQ(socket->GetLocalAddress(), SocketAddress("127.0.0.1", base + c.expected));
      factory_->DestroySocket(socket);
    }
    for (int fd : taken) ::close(fd);
  }
}

TEST_F(SocketTest, LargestDatagramIsDeliveredWholeAndOversizeIsRefused) {
  AsyncPacketSocket* a = factory_->CreateUdpSocket(kAnyLocal, 0, 0);
  AsyncPacketSocket* b = factory_->CreateUdpSocket(kAnyLocal, 0, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  b->SetOption(kOptRecvBuffer, 1 << 20);
  Events events;
  events.Watch(b);
  // 65536 bytes cannot travel in one IPv4 datagram: refused whole, nothing
  // cut short.
  const std::string oversize(65536, 'o');
  EXPECT_EQ(a->SendTo(oversize.data(), oversize.size(), b->GetLocalAddress()), -1);
  const size_t kLargest = 65507;  // 65535 - 20 (IP) - 8 (UDP)
  std::string largest(kLargest, '\0');
  for (size_t i = 0; i < kLargest; ++i) largest[i] = static_cast<char>(i * 31);
  ASSERT_EQ(a->SendTo(largest.data(), largest.size(), b->GetLocalAddress()),
            static_cast<int>(kLargest));
  ASSERT_TRUE(events.WaitFor([&] { return events.lengths.size() == 1; }));
  EXPECT_EQ(events.lengths[0], kLargest);
  EXPECT_EQ(events.counts[0], static_cast<int>(kLargest));
  EXPECT_EQ(events.received, largest);
  factory_->DestroySocket(a);
  factory_->DestroySocket(b);
}

TEST_F(SocketTest, UdpCloseTwice) {
  AsyncPacketSocket* socket = factory_->CreateUdpSocket(kAnyLocal, 0, 0);
  ASSERT_NE(socket, nullptr);
  const size_t polled = factory_->socket_server()->polled_count();
  EXPECT_NE(socket->Close(), -1);
  EXPECT_EQ(factory_->socket_server()->polled_count(), polled - 1);
  EXPECT_EQ(socket->Close(), -1);
  EXPECT_EQ(socket->SendTo("x", 1, kAnyLocal), -1);
  factory_->DestroySocket(socket);
}

// The poll set holds 256 sockets; all of them are served by the one poll thread.
TEST_F(SocketTest, TwoHundredFiftySixSocketsOnOnePollThread) {
  std::vector<AsyncPacketSocket*> sockets;
  for (int i = 0; i < 300; ++i) {
    AsyncPacketSocket* socket = factory_->CreateUdpSocket(kAnyLocal, 0, 0);
    if (!socket) break;
    sockets.push_back(socket);
  }
  ASSERT_EQ(sockets.size(), static_cast<size_t>(kPollSetCapacity));
  Events events;
  for (AsyncPacketSocket* socket : sockets) events.Watch(socket);
  int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
  for (AsyncPacketSocket* socket : sockets) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(socket->GetLocalAddress().port());
    ASSERT_EQ(::sendto(sender, "p", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 1);
  }
  ::close(sender);
  ASSERT_TRUE(events.WaitFor([&] { return events.lengths.size() == sockets.size(); }));
  EXPECT_EQ(events.threads, std::set<std::string>{"APRSocketServer::PollLoop"});
  // A closed socket frees its place in the poll set.
  factory_->DestroySocket(sockets.back());
  sockets.pop_back();
  AsyncPacketSocket* again = factory_->CreateUdpSocket(kAnyLocal, 0, 0);
  EXPECT_NE(again, nullptr);
  if (again) sockets.push_back(again);
  for (AsyncPacketSocket* socket : sockets) factory_->DestroySocket(socket);
}

TEST_F(SocketTest, ClosedSocketIsDisposedOfAfterTheDelay) {
  APRSocketServer* server = factory_->socket_server();
  server->SetDisposalDelay(20);
  AsyncPacketSocket* a = factory_->CreateUdpSocket(kAnyLocal, 0, 0);
  AsyncPacketSocket* b = factory_->CreateUdpSocket(kAnyLocal, 0, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(server->undisposed_count(), 2u);
  factory_->DestroySocket(a);
  // The closed one goes to the dispose thread after the delay; the open one stays.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (server->undisposed_count() != 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(server->undisposed_count(), 1u);
  factory_->DestroySocket(b);
}

}  // namespace
}  // namespace network::base
