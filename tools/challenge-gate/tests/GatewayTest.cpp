// The gateway's relay, and the gateway under exhaustion: thousands of idle
// connections, no descriptor left, no thread to be had. A client that answers
// must still get through.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/ChallengeGate.h"
#include "testsupport/Process.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/RawXmpp.h"
#include "testsupport/ServerStart.h"

namespace {

using namespace std::chrono_literals;

constexpr char kUser[] = "alice";
constexpr char kPassword[] = "secret-1";

// Open connections that never answer the challenge, each from one of
// `addresses` loopback addresses from `first` on in turn (by default
// 127.0.0.2 to 127.0.0.9).
class IdleConnections {
 public:
  IdleConnections(uint16_t port, size_t count, uint32_t first = INADDR_LOOPBACK + 2,
                  uint32_t addresses = 8) {
    Add(port, count, first, addresses);
  }
  void Add(uint16_t port, size_t count, uint32_t first, uint32_t addresses) {
    for (size_t i = 0; i < count; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd < 0) {
        ADD_FAILURE() << "socket: " << std::strerror(errno);
        return;
      }
      fds_.push_back(fd);
      // The port is picked at connect time, per destination: thousands of
      // connections from one address do not run out of ports.
      int one = 1;
      setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
      sockaddr_in from{};
      from.sin_family = AF_INET;
      from.sin_addr.s_addr = htonl(first + static_cast<uint32_t>(i % addresses));
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      to.sin_port = htons(port);
      if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
          (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
        ADD_FAILURE() << "idle connection " << i << ": " << std::strerror(errno);
        return;
      }
    }
  }
  ~IdleConnections() {
    for (int fd : fds_) close(fd);
  }
  // Waits until every connection has been taken by the gateway's side (set
  // up, or set up and closed again); false when some are still waiting at
  // the deadline, which only bounds a hang.
  bool WaitAllTaken(std::chrono::seconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::vector<pollfd> waiting;
    for (int fd : fds_) waiting.push_back({fd, POLLOUT, 0});
    while (!waiting.empty()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (poll(waiting.data(), waiting.size(), static_cast<int>(left.count())) < 0 &&
          errno != EINTR)
        return false;
      std::erase_if(waiting, [](const pollfd& p) { return p.revents != 0; });
      for (pollfd& p : waiting) p.revents = 0;
    }
    return true;
  }

 private:
  std::vector<int> fds_;
};

// Raises this process's descriptor limit to what it may have.
void UseAllDescriptors() {
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  files.rlim_cur = files.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
}

std::string StreamHeader(const std::string& domain) {
  return "<?xml version='1.0'?><stream:stream to='" + domain +
         "' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>";
}

// A legacy login from 127.0.0.1 through the gateway; the server's answer.
std::string LogIn(uint16_t gate_port, const std::string& key, const std::string& domain) {
  testsupport::RawConnection conn(gate_port);
  const std::string challenge = conn.ReadExactly(26, 30s);
  if (challenge.size() != 26) return "no challenge";
  conn.Send(testsupport::AnswerChallenge(challenge, key) + StreamHeader(domain));
  if (conn.ReadUntil("<stream:stream", 30s).empty()) return "no stream";
  conn.Send(std::string("<iq type='set' id='auth1'><query xmlns='jabber:iq:auth'><username>") +
            kUser + "</username><password>" + kPassword +
            "</password><resource>load</resource></query></iq>");
  return conn.ReadUntil("auth1", 30s);
}

bool LoggedIn(const std::string& reply) { return reply.find("type='result'") != std::string::npos; }

// The gateway in front of `target_port` with at most `descriptors` open files
// and, with `no_threads`, no second thread or process for its user (root is
// exempt from that limit, so the gateway then runs as a spare user id).
// `address_space` (bytes, 0: no limit) bounds the memory it may map.
testsupport::StartedServer StartLimitedGate(uint16_t target_port, int descriptors,
                                            bool no_threads,
                                            std::chrono::milliseconds answer_timeout,
                                            size_t address_space = 0) {
  std::vector<std::string> argv = {"prlimit", "--nofile=" + std::to_string(descriptors)};
  if (address_space != 0) argv.push_back("--as=" + std::to_string(address_space));
  if (no_threads) {
    argv.push_back("--nproc=1");
    if (geteuid() == 0) {
      // The process limit counts every process of the user id, so each test
      // process takes an id of its own: runs side by side must not share it.
      const std::string id = std::to_string(200000 + getpid() % 800000);
      argv.insert(argv.end(),
                  {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"});
    }
  }
  testsupport::ProcessGuard::Options options;
  options.extra_env["QUORVANE_CONNECTION_KEY"] = testsupport::ChallengeGate::DefaultKey();
  // prlimit and setpriv execute the gateway in their own process.
  return testsupport::StartServer({.name = "challenge-gate"}, [&](uint16_t port) {
    std::vector<std::string> command = argv;
    command.insert(command.end(),
                   {testsupport::ToolPath("challenge-gate"), "--listen", std::to_string(port),
                    "--target", "127.0.0.1:" + std::to_string(target_port),
                    "--answer-timeout-ms", std::to_string(answer_timeout.count())});
    return testsupport::ProcessGuard(command, options);
  });
}

// Prosody with one account, and a free port for the gateway in front of it.
class GatewayLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    UseAllDescriptors();
    server_.CreateAccount(kUser, kPassword);
  }
  testsupport::ProsodyServer server_;
};

TEST_F(GatewayLoad, IdleConnectionsFromOtherAddressesDoNotKeepALoginOut) {
  // The usual per-process limit, and idle connections that are not timed out
  // while the test runs: the login must get through beside them.
  auto gate = StartLimitedGate(server_.c2s_port(), 1024, false, 600s);
  IdleConnections idle(gate.port, 4000);
  ASSERT_TRUE(idle.WaitAllTaken(60s)) << "the gateway stopped taking connections";
  const std::string reply =
      LogIn(gate.port, testsupport::ChallengeGate::DefaultKey(), server_.domain());
  EXPECT_TRUE(LoggedIn(reply)) << reply;
  EXPECT_TRUE(gate.process.running());
}

// 10,000 connections that never answer, from thousands of addresses and
// from the client's own (many users behind one NAT), opened while clients
// log in: the gateway closes the oldest unanswered ones to make room, so
// every login gets through, long before the answer time-out.
TEST_F(GatewayLoad, LoginsKeepSucceedingWithTenThousandIdleConnectionsOpen) {
  auto gate = StartLimitedGate(server_.c2s_port(), 20000, false, 600s);
  const std::string key = testsupport::ChallengeGate::DefaultKey();
  IdleConnections idle(gate.port, 0);
  constexpr int kRounds = 10;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("after " + std::to_string((round + 1) * 1000) + " idle connections");
    // 800 from distinct addresses 127.1.x.y, 200 from 127.0.0.1 itself.
    idle.Add(gate.port, 800, (127u << 24) | (1u << 16) | (static_cast<uint32_t>(round) << 10),
             800);
    idle.Add(gate.port, 200, INADDR_LOOPBACK, 1);
    ASSERT_TRUE(idle.WaitAllTaken(60s)) << "the gateway stopped taking connections";
    const std::string reply = LogIn(gate.port, key, server_.domain());
    EXPECT_TRUE(LoggedIn(reply)) << reply;
  }
  EXPECT_TRUE(gate.process.running());
}

TEST_F(GatewayLoad, KeepsServingWithoutDescriptorsOrThreadsToSpare) {
  // Idle connections give their descriptors back after 2 s.
  auto gate = StartLimitedGate(server_.c2s_port(), 64, true, 2s);
  const std::string key = testsupport::ChallengeGate::DefaultKey();

  std::string reply = LogIn(gate.port, key, server_.domain());
  EXPECT_TRUE(LoggedIn(reply)) << "before the flood: " << reply;
  {
    // More connections than the gateway has descriptors.
    IdleConnections idle(gate.port, 200);
    reply = LogIn(gate.port, key, server_.domain());
    (void)reply;  // refused or served: either way the gateway must survive it
  }
  ASSERT_TRUE(gate.process.running());
  // Once the idle connections are gone the gateway serves again.
  bool served = false;
  for (int attempt = 0; attempt < 50 && !served; ++attempt) {
    reply = LogIn(gate.port, key, server_.domain());
    served = LoggedIn(reply);
  }
  EXPECT_TRUE(served) << reply;
  EXPECT_TRUE(gate.process.running());
}

// The sanitizers' runtime maps terabytes of shadow memory: a gateway built
// with one cannot start under an address-space limit, so the test is only
// in the builds without (the optimised build users run).
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// 10,000 connections in a process that may map only 12 MB: those it has no
// memory for are refused, the gateway stays up, and serves a login once the
// connections are gone.
TEST_F(GatewayLoad, RefusesWhatItHasNoMemoryForAndKeepsServing) {
  auto gate = StartLimitedGate(server_.c2s_port(), 20000, false, 600s, 12u * 1000u * 1000u);
  const std::string key = testsupport::ChallengeGate::DefaultKey();
  std::string reply = LogIn(gate.port, key, server_.domain());
  EXPECT_TRUE(LoggedIn(reply)) << "before the flood: " << reply;
  {
    IdleConnections idle(gate.port, 10000, (127u << 24) | (2u << 16), 5000);
    idle.WaitAllTaken(60s);  // taken or refused: either way the gateway must survive it
    ASSERT_TRUE(gate.process.running()) << "the gateway ended under the flood";
  }
  bool served = false;
  for (int attempt = 0; attempt < 50 && !served; ++attempt) {
    reply = LogIn(gate.port, key, server_.domain());
    served = LoggedIn(reply);
  }
  EXPECT_TRUE(served) << reply;
  EXPECT_TRUE(gate.process.running());
}
#endif

// A target that reads until the client's half is closed, answers with the
// byte count and the bytes' sum, then closes its own half.
class CountingTarget {
 public:
  CountingTarget() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("target listener");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      size_t count = 0;
      uint64_t sum = 0;
      unsigned char buffer[65536];
      for (ssize_t n; (n = recv(client, buffer, sizeof buffer, 0)) > 0;) {
        count += static_cast<size_t>(n);
        for (ssize_t i = 0; i < n; ++i) sum += buffer[i];
      }
      const std::string reply = std::to_string(count) + " " + std::to_string(sum);
      send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
      shutdown(client, SHUT_WR);
      char rest;
      while (recv(client, &rest, 1, 0) > 0) {
      }
      close(client);
    });
  }
  ~CountingTarget() {
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

TEST(GatewayRelay, PassesBulkDataAndEachSidesEndInRawMode) {
  CountingTarget target;
  testsupport::ChallengeGate gate(target.port(), testsupport::ChallengeGate::DefaultKey(), "raw");
  testsupport::RawConnection conn(gate.port());
  const std::string challenge = conn.ReadExactly(26);
  ASSERT_EQ(challenge.size(), 26u);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const std::string key = gate.key();
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), digest, &length);
  // The answer and the first data in one write; 4 MiB that the target takes
  // more slowly than it arrives.
  std::string payload(4 << 20, '\0');
  uint64_t sum = 0;
  for (size_t i = 0; i < payload.size(); ++i) {
    payload[i] = static_cast<char>(i * 31 + 7);
    sum += static_cast<unsigned char>(payload[i]);
  }
  conn.Send(std::string(reinterpret_cast<char*>(digest), length) + payload);
  conn.ShutdownSending();
  const std::string expected = std::to_string(payload.size()) + " " + std::to_string(sum);
  EXPECT_EQ(conn.ReadExactly(expected.size(), 60s), expected);
  EXPECT_TRUE(conn.WaitClosed(60s)) << "the target's end was not passed on";
}

}  // namespace
