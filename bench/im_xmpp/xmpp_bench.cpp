// Throughput and latency figures of the XMPP client.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <gloox/parser.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "Median.h"
#include "testsupport/ChallengeGate.h"
#include "testsupport/ProsodyServer.h"
#include "xmpp/IMClient.h"
#include "xmpp/NullConnection.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStanzas = 20000;
constexpr size_t kReadSize = 2048;  // what one socket read hands over

// The stanza stream a server would send: small chat messages.
std::vector<std::string> StanzaChunks() {
  std::string all;
  for (int i = 0; i < kStanzas; ++i) {
    all += "<message type='chat' from='10002@example.org/windows' to='10001@example.org' id='m" +
           std::to_string(i) + "'><body>hello " + std::to_string(i) + "</body></message>";
  }
  std::vector<std::string> chunks;
  for (size_t at = 0; at < all.size(); at += kReadSize) chunks.push_back(all.substr(at, kReadSize));
  return chunks;
}

const std::string kServerHeader =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' id='s1' from='example.org' version='1.0'>";

struct Counter : gloox::MessageHandler {
  void handleMessage(gloox::Tag*, gloox::MessageSession*) override {
    if (++count == target) {
      std::lock_guard<std::mutex> lock(mutex);
      cv.notify_all();
    }
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [&] { return count.load() >= target; });
  }
  std::atomic<int> count{0};
  int target = kStanzas;
  std::mutex mutex;
  std::condition_variable cv;
};

struct CountingTagHandler : gloox::TagHandler {
  void handleTag(gloox::Tag*) override { ++count; }
  int count = 0;
};

// The ceiling: gloox's parser alone on the same bytes.
void BM_ParserAlone(benchmark::State& state) {
  const auto chunks = StanzaChunks();
  for (auto _ : state) {
    CountingTagHandler handler;
    gloox::Parser parser(&handler);
    std::string header = kServerHeader;
    parser.feed(header);
    for (const auto& chunk : chunks) {
      std::string copy = chunk;
      parser.feed(copy);
    }
    benchmark::DoNotOptimize(handler.count);
  }
  state.SetItemsProcessed(state.iterations() * kStanzas);
}
BENCHMARK(BM_ParserAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// CPU seconds of the whole process so far: the receive path's cost spread
// over its threads, which a busy machine disturbs less than wall time.
double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Seconds {
  double wall = 0;
  double cpu = 0;
};

// The parser alone over every chunk once, as BM_ParserAlone runs it.
Seconds SecondsParserAlone(const std::vector<std::string>& chunks) {
  const double cpu = ProcessCpuSeconds();
  const auto start = Clock::now();
  CountingTagHandler handler;
  gloox::Parser parser(&handler);
  std::string header = kServerHeader;
  parser.feed(header);
  for (const auto& chunk : chunks) {
    std::string copy = chunk;
    parser.feed(copy);
  }
  benchmark::DoNotOptimize(handler.count);
  return {std::chrono::duration<double>(Clock::now() - start).count(), ProcessCpuSeconds() - cpu};
}

// Received, queued, parsed on the parse thread and dispatched to a message
// handler through the client base. Each round also runs the parser alone
// right before or after (taking turns), and ratio_time_vs_parser is the
// median round's ratio: the shared machine's load moves both of a round
// alike, where two benchmarks run apart can see different loads.
// ratio_cpu_vs_parser compares the CPU time the process spent on each.
void BM_ReceiveParseDispatch(benchmark::State& state) {
  const auto chunks = StanzaChunks();
  std::string challenge(26, 'c');
  std::vector<double> ratios, cpu_ratios;
  for (auto _ : state) {
    state.PauseTiming();
    const bool parser_first = ratios.size() % 2 == 0;
    const Seconds parser_before = parser_first ? SecondsParserAlone(chunks) : Seconds{};
    im::IMClient client("example.org");
    client.setTls(gloox::TLSDisabled);
    client.setServerHost("127.0.0.1");
    client.setPort(5222);
    auto* connection = new xmpptesting::NullConnection(&client);
    client.setConnectionImpl(connection);
    Counter counter;
    client.registerMessageHandler(&counter);
    client.connect(false);
    client.handleReceivedData(connection, challenge);
    client.handleReceivedData(connection, kServerHeader);
    client.waitForParsingCompleted(0xFFFFFFFFu);
    client.markAuthed(true);  // messages are handled once logged in
    state.ResumeTiming();
    const double cpu = ProcessCpuSeconds();
    const auto start = Clock::now();
    for (const auto& chunk : chunks) client.handleReceivedData(connection, chunk);
    counter.Wait();
    const double path = std::chrono::duration<double>(Clock::now() - start).count();
    const double path_cpu = ProcessCpuSeconds() - cpu;
    state.PauseTiming();
    client.disconnect(gloox::ConnUserDisconnected);
    client.removeMessageHandler(&counter);
    const Seconds parser = parser_first ? parser_before : SecondsParserAlone(chunks);
    ratios.push_back(path / parser.wall);
    cpu_ratios.push_back(path_cpu / parser.cpu);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kStanzas);
  state.counters["ratio_time_vs_parser"] = Median(ratios);
  state.counters["ratio_cpu_vs_parser"] = Median(cpu_ratios);
}
BENCHMARK(BM_ReceiveParseDispatch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);

struct LoginWaiter : im::LoginCallback, gloox::ConnectionListener {
  void OnLoginResult(bool ok) override { Set(&logged_in, ok ? 1 : 2); }
  void onConnect() override { Set(&connected, 1); }
  void onDisconnect(gloox::ConnectionError) override { Set(&connected, 2); }
  bool onCertificateCheck(const gloox::CertInfo&) override { return true; }
  void Set(int* field, int value) {
    std::lock_guard<std::mutex> lock(mutex);
    *field = value;
    cv.notify_all();
  }
  int Wait(int* field) {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return *field != 0; });
    return *field;
  }
  std::mutex mutex;
  std::condition_variable cv;
  int connected = 0;
  int logged_in = 0;
};

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

// Prosody with the gateway in front and one account.
struct GatewayStack {
  static testsupport::ProsodyOptions Options() {
    testsupport::ProsodyOptions options;
    options.extra_modules = {"quorvane_auth"};
    return options;
  }
  GatewayStack() : server(Options()), gate(server.c2s_port()) {
    server.CreateAccount("10001", digest);
  }
  const std::string digest = std::string(64, 'a');
  testsupport::ProsodyServer server;
  testsupport::ChallengeGate gate;
};

// Connects `client` through the gateway (its loop on `connect`), STARTTLS,
// and logs in; an error text, empty when logged in.
std::string LogIn(GatewayStack& stack, im::IMClient& client, LoginWaiter& waiter,
                  std::thread& connect) {
  client.setServerHost("127.0.0.1");
  client.setPort(stack.gate.port());
  client.setTls(gloox::TLSRequired);
  client.setCACerts({stack.server.ca_cert_path().string()});
  client.registerConnectionListener(&waiter);
  client.setLoginCallback(&waiter);
  connect = std::thread([&client] { client.connect(true); });
  if (waiter.Wait(&waiter.connected) != 1) return "connect failed";
  client.setUsername("10001");
  client.setPassword(stack.digest);
  client.setResource("windows");
  client.setLoginRequested(true);
  client.startLogin();
  return waiter.Wait(&waiter.logged_in) == 1 ? "" : "login failed";
}

// Connect through the gateway, STARTTLS, log in: p50 and p99 over 50 logins.
void BM_LoginThroughGateway(benchmark::State& state) {
  GatewayStack stack;
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    im::IMClient client(stack.server.domain());
    LoginWaiter waiter;
    std::thread connect;
    const std::string error = LogIn(stack, client, waiter, connect);
    if (!error.empty()) state.SkipWithError(error.c_str());
    const auto elapsed = Clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    ms.push_back(std::chrono::duration<double, std::milli>(elapsed).count());
    client.disconnect(gloox::ConnUserDisconnected);
    connect.join();
    client.removeConnectionListener(&waiter);
  }
  state.counters["p50_ms"] = Percentile(ms, 0.50);
  state.counters["p99_ms"] = Percentile(ms, 0.99);
}
BENCHMARK(BM_LoginThroughGateway)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

// Answers to the pings of the floor below; an error answer is a round trip
// all the same.
struct PingWaiter : gloox::IqHandler {
  bool handleIq(gloox::Tag*) override { return false; }
  bool handleIqID(gloox::Tag*, int) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++answers;
    cv.notify_all();
    return true;
  }
  bool Wait(int count) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(20), [&] { return answers >= count; });
  }
  std::mutex mutex;
  std::condition_variable cv;
  int answers = 0;
};

// The login's floor: one bare IQ (a ping to the server) and its answer on a
// logged-in connection through the same gateway and Prosody. A login is a
// handful of such round trips plus the TLS handshake.
void BM_IqRoundTripThroughGateway(benchmark::State& state) {
  GatewayStack stack;
  im::IMClient client(stack.server.domain());
  LoginWaiter waiter;
  PingWaiter pings;
  std::thread connect;
  const std::string error = LogIn(stack, client, waiter, connect);
  const bool ready = error.empty();
  if (!ready) state.SkipWithError(error.c_str());
  int sent = 0;
  for (auto _ : state) {
    if (!ready) break;
    const auto start = Clock::now();
    const std::string id = client.getID();
    client.trackID(&pings, id, 0);
    auto* ping = new gloox::Tag("iq");
    ping->addAttribute("type", "get");
    ping->addAttribute("id", id);
    ping->addAttribute("to", stack.server.domain());
    (new gloox::Tag(ping, "ping"))->setXmlns("urn:xmpp:ping");
    client.send(ping);
    if (!pings.Wait(++sent)) {
      state.SkipWithError("no answer to the ping");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  client.removeIDHandler(&pings);
  client.disconnect(gloox::ConnUserDisconnected);
  connect.join();
  client.removeConnectionListener(&waiter);
}
BENCHMARK(BM_IqRoundTripThroughGateway)
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// send() while the peer reads slowly: the caller never waits for the network.
void BM_SendWhilePeerReadsSlowly(benchmark::State& state) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener, 1);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

  im::IMClient client("example.org");
  LoginWaiter waiter;
  client.setTls(gloox::TLSDisabled);
  client.setServerHost("127.0.0.1");
  client.setPort(ntohs(address.sin_port));
  client.registerConnectionListener(&waiter);
  std::thread connect([&] { client.connect(true); });
  const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  const int small = 4096;
  ::setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  ::send(peer, std::string(26, 'c').data(), 26, 0);
  std::string opening;  // the challenge answer and the client's stream header
  while (opening.find("version='1.0'>") == std::string::npos) {
    char buffer[512];
    const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    opening.append(buffer, static_cast<size_t>(n));
  }
  ::send(peer, kServerHeader.data(), kServerHeader.size(), 0);
  const std::string features =
      "<stream:features><auth xmlns='http://jabber.org/features/iq-auth'/></stream:features>";
  ::send(peer, features.data(), features.size(), 0);
  waiter.Wait(&waiter.connected);

  std::atomic<bool> reading{true};
  std::thread slow_reader([&] {
    char buffer[512];
    while (reading.load()) {
      pollfd pfd{peer, POLLIN, 0};
      if (::poll(&pfd, 1, 1) > 0 && ::recv(peer, buffer, sizeof buffer, 0) <= 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the slow peer
    }
  });

  std::vector<double> us;
  for (auto _ : state) {
    gloox::Tag* message = new gloox::Tag("message");
    message->addAttribute("to", "10002@example.org");
    new gloox::Tag(message, "body", std::string(200, 'x'));
    const auto start = Clock::now();
    client.send(message);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  state.counters["p99_us"] = Percentile(us, 0.99);
  state.counters["p50_us"] = Percentile(us, 0.50);
  reading.store(false);
  slow_reader.join();
  ::shutdown(peer, SHUT_RDWR);
  connect.join();
  ::close(peer);
  ::close(listener);
  client.removeConnectionListener(&waiter);
}
BENCHMARK(BM_SendWhilePeerReadsSlowly)->Iterations(20000)->Unit(benchmark::kMicrosecond);

// The send's floor: the same stanza built, serialised and appended to a
// locked buffer, the least a send that never waits for the network costs.
void BM_SerialiseIntoLockedBuffer(benchmark::State& state) {
  std::mutex lock;
  std::string buffer;
  for (auto _ : state) {
    gloox::Tag* message = new gloox::Tag("message");
    message->addAttribute("to", "10002@example.org");
    new gloox::Tag(message, "body", std::string(200, 'x'));
    const std::string xml = message->xml();
    {
      std::lock_guard<std::mutex> guard(lock);
      if (buffer.size() > (1u << 20)) buffer.clear();
      buffer += xml;
    }
    delete message;
  }
  benchmark::DoNotOptimize(buffer.size());
}
BENCHMARK(BM_SerialiseIntoLockedBuffer)->Iterations(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
