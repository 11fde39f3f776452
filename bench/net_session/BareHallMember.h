// A hall member without session, for benchmarks that set the session
// layer beside the bare cost of the same frames through the hall stand-in:
// a blocking TCP socket that answers the challenge, validates and sends and
// reads frames by hand.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "crypto/ConnectionChallenge.h"
#include "hall/DataHall.h"
#include "network/session/ChatCodec.h"
#include "network/session/PacketFilter.h"
#include "network/session/WhiteBoardCodec.h"
#include "network/session/WireRecords.h"

namespace hallbench {

namespace ns = network::session;
using hall::DataHall;

// Collects decoded records of a bare member's stream.
struct Records : ns::IPacketHandler {
  // Copies the bytes, so a record stays usable after the Feed call that delivered it.
  void OnPacket(const char* data, int len) override { records.emplace_back(data, len); }
  void OnError() override { ++errors; }
  std::vector<std::string> records;
  int errors = 0;
};

class BareMember {
 public:
  // A failed connect is only noted in connected_; Validate then returns false. The content chosen
  // here fixes both the decoder and the framing in Encode, so it has to match the hall's.
  BareMember(uint16_t port, DataHall::Content content) : content_(content) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in hall{};
    hall.sin_family = AF_INET;
    hall.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    hall.sin_port = htons(port);
    // Without TCP_NODELAY small frames could be held back until earlier data is acknowledged, and
    // round trips would measure that delay.
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Each recv gives up after 5 seconds, which Next and ReadExactly report as false, so a silent
    // hall cannot hang a benchmark.
    timeval limit{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&hall), sizeof hall) == 0;
    if (content == DataHall::Content::kChat) {
      decoder_ = std::make_unique<ns::ChatConferProtobufDecoder>();
    } else {
      decoder_ = std::make_unique<ns::WBProtobufDecoder>();
    }
    decoder_->SetSink(&sink_);
  }
  ~BareMember() { ::close(fd_); }

  // Must run once, before any other traffic: the challenge and its answer travel as raw bytes, and
  // framed records start only with the validation packet. True means that the first record back is
  // the hall's pass.
  bool Validate(uint16_t channel) {
    if (!connected_) return false;
    std::string challenge(crypto::kChallengeSize, '\0');
    if (!ReadExactly(challenge.data(), challenge.size())) return false;
    const std::string answer = crypto::ChallengeAnswerRaw(crypto::kDefaultConnectionKey, challenge);
    if (!SendBytes(answer)) return false;
    ns::_ConferValidPacket valid{};
    valid.netType = ns::CONFER_VALID;
    valid.length = sizeof valid;
    valid.sessionID = 7002;
    valid.channel = static_cast<int16_t>(channel);
    // Copies 11 characters without a terminator; fields and bytes not set here stay zero from
    // valid{}.
    std::memcpy(valid.conferPass, "hall-secret", 11);
    if (!SendBytes(Encode(&valid))) return false;
    std::string record;
    return Next(&record) && record.size() >= 4 &&
           ns::wb::Load<int32_t>(record.data(), 0) == ns::CONFER_VALID_PASS;
  }
  std::string Encode(const void* record) { return DataHall::EncodeFrame(content_, record); }
  bool SendBytes(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
      // connection into a false return instead of a SIGPIPE that ends the process.
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  // The next decoded record (its bytes); false on close or time-out.
  bool Next(std::string* record) {
    // One recv can bring several records or just part of one. After three arrive together, the
    // next two calls are served without touching the socket; after a partial one the loop reads
    // on. The list is cleared only once every record has been handed out.
    while (next_ >= sink_.records.size()) {
      sink_.records.clear();
      next_ = 0;
      char buffer[65536];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      decoder_->Feed(buffer, static_cast<int>(n));
    }
    *record = sink_.records[next_++];
    return true;
  }

 private:
  // Asks for no more than the missing bytes, so anything after the challenge stays in the socket
  // for the decoder.
  bool ReadExactly(char* data, size_t size) {
    size_t got = 0;
    while (got < size) {
      const ssize_t n = ::recv(fd_, data + got, size - got, 0);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }

  DataHall::Content content_;
  int fd_ = -1;
  bool connected_ = false;
  std::unique_ptr<ns::IPacketFilter> decoder_;
  Records sink_;
  // Index of the first record in sink_ not yet handed out; it goes back to 0 whenever the list is
  // cleared.
  size_t next_ = 0;
};

}  // namespace hallbench
