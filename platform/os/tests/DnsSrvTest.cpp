/*
 * Tests the SRV lookup against a small DNS server run inside the test. Responder answers one query
 * from its own thread, with BuildReply encoding the records, and keeps the name it was asked for.
 * The parser is also given bytes directly, so truncated replies need no socket.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "os/DnsSrv.h"

namespace {

struct Answer {
  uint16_t priority, weight, port;
  std::string target;
};

// High byte first, as DNS wants it: 5222 is 0x1466 and goes out as 0x14, 0x66.
void Put16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

// Writes each label as a length byte and its text, then a zero: "a.bc" becomes 1 a 2 b c 0. An
// empty name skips the loop and leaves only the zero, which is the DNS root.
void PutName(std::vector<uint8_t>& out, const std::string& name) {
  std::size_t start = 0;
  while (start < name.size()) {
    std::size_t dot = name.find('.', start);
    if (dot == std::string::npos) dot = name.size();
    out.push_back(static_cast<uint8_t>(dot - start));
    out.insert(out.end(), name.begin() + static_cast<std::ptrdiff_t>(start),
               name.begin() + static_cast<std::ptrdiff_t>(dot));
    start = dot + 1;
  }
  out.push_back(0);
}

// A reply to `query` (its id and question copied) carrying the answers.
std::vector<uint8_t> BuildReply(const std::vector<uint8_t>& query,
                                const std::vector<Answer>& answers) {
  std::vector<uint8_t> reply(query.begin(), query.begin() + 2);  // id
  Put16(reply, 0x8180);                                          // response, RD, RA
  Put16(reply, 1);
  Put16(reply, static_cast<uint16_t>(answers.size()));
  Put16(reply, 0);
  Put16(reply, 0);
  // The question starts after the 12-byte header. The walk hops from one length byte to the next
  // until it meets the zero label, so the query must hold at least a full header.
  std::size_t end = 12;
  while (end < query.size() && query[end] != 0) end += query[end] + 1u;
  end += 5;  // zero label, type, class
  reply.insert(reply.end(), query.begin() + 12, query.begin() + static_cast<std::ptrdiff_t>(end));
  for (const auto& answer : answers) {
    // The two top bits mark a pointer and the rest is the offset, 12, where the copied question
    // begins.
    Put16(reply, 0xC00C);  // pointer to the question's name
    Put16(reply, 33);      // SRV
    Put16(reply, 1);       // IN
    Put16(reply, 0);
    Put16(reply, 300);  // TTL
    // Built separately because its length has to be written ahead of it.
    std::vector<uint8_t> rdata;
    Put16(rdata, answer.priority);
    Put16(rdata, answer.weight);
    Put16(rdata, answer.port);
    PutName(rdata, answer.target);
    Put16(reply, static_cast<uint16_t>(rdata.size()));
    reply.insert(reply.end(), rdata.begin(), rdata.end());
  }
  return reply;
}

// A one-shot DNS responder on a free loopback UDP port.
class Responder {
 public:
  explicit Responder(std::vector<Answer> answers) : answers_(std::move(answers)) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0, so the system picks a free one and getsockname reads it back. The
    // socket is bound before the constructor returns, so a query sent at once is queued even if
    // the thread is not yet in poll.
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~Responder() {
    // The thread has to end before the descriptor it uses is closed.
    Finish();
    close(fd_);
  }
  uint16_t port() const { return port_; }
  // The name the query asked for, once the responder has answered.
  std::string Asked() {
    // The join orders the thread's writes to asked_ before the read below.
    Finish();
    return asked_;
  }

 private:
  void Serve() {
    pollfd waiting{fd_, POLLIN, 0};
    // Limits the wait to ten seconds, so that without a query the thread still ends and Finish can
    // return.
    if (poll(&waiting, 1, 10000) != 1) return;
    std::vector<uint8_t> query(512);
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    ssize_t got = recvfrom(fd_, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&peer),
                           &peerLength);
    // Anything shorter than a header is dropped, since BuildReply copies from byte 12 onwards.
    if (got < 12) return;
    query.resize(static_cast<std::size_t>(got));
    // Puts a dot after every label, the last included, hence the trailing dot in the name the test
    // expects.
    for (std::size_t i = 12; i < query.size() && query[i] != 0; i += query[i] + 1u) {
      asked_ += std::string(query.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                            query.begin() + static_cast<std::ptrdiff_t>(i) + 1 + query[i]) +
                ".";
    }
    auto reply = BuildReply(query, answers_);
    sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&peer), peerLength);
  }

  void Finish() {
    // After the first join the thread is no longer joinable, so Asked and the destructor can both
    // call this.
    if (thread_.joinable()) thread_.join();
  }

  std::vector<Answer> answers_;
  std::string asked_;  // written by the serving thread until Finish
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

TEST(DnsSrv, QueriesTheServiceNameAndSortsTheAnswers) {
  std::vector<os::SrvRecord> records;
  std::string asked;
  {
    Responder responder({{20, 0, 5223, "backup.example.test"},
                         {10, 5, 5222, "light.example.test"},
                         {10, 60, 5222, "heavy.example.test"}});
    records = os::QuerySrvAt("127.0.0.1", responder.port(), "xmpp-client", "tcp", "example.test");
    asked = responder.Asked();
  }
  EXPECT_EQ(asked, "_xmpp-client._tcp.example.test.");
  ASSERT_EQ(records.size(), 3u);
  // Lower priority comes first, then higher weight: 10/60, 10/5, 20/0, though the reply listed
  // them as 20/0, 10/5, 10/60.
  EXPECT_EQ(records[0].target, "heavy.example.test");
  EXPECT_EQ(records[0].port, 5222);
  EXPECT_EQ(records[0].weight, 60);
  EXPECT_EQ(records[1].target, "light.example.test");
  EXPECT_EQ(records[2].target, "backup.example.test");
  EXPECT_EQ(records[2].priority, 20);
  EXPECT_EQ(records[2].port, 5223);
}

TEST(DnsSrv, NoAnswerGivesAnEmptyList) {
  // A reply still arrives, with an answer count of 0, so this is not the timeout case.
  Responder responder({});
  EXPECT_TRUE(
      os::QuerySrvAt("127.0.0.1", responder.port(), "xmpp-client", "tcp", "example.test").empty());
}

TEST(DnsSrv, ParserRefusesMalformedReplies) {
  std::vector<uint8_t> query = {0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
  PutName(query, "_x._tcp.example.test");
  Put16(query, 33);
  Put16(query, 1);
  auto reply = BuildReply(query, {{1, 1, 80, "host.example.test"}, {0, 0, 0, ""}});
  // The root target means "no service here" and is dropped.
  auto records = os::ParseSrvAnswer(reply.data(), reply.size());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].target, "host.example.test");
  // Every truncation of the reply is refused or parsed without reading past its end.
  for (std::size_t cut = 0; cut < reply.size(); ++cut) {
    auto partial = os::ParseSrvAnswer(reply.data(), cut);
    // The whole reply yields one record, so no shorter piece of it may yield more.
    EXPECT_LE(partial.size(), 1u);
  }
  EXPECT_TRUE(os::ParseSrvAnswer(nullptr, 0).empty());
}

}  // namespace
