// A raw client of the hall stand-in's media relay for its tests: one UDP
// socket, the login record, and the relayed records it receives.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace hall::test {

constexpr int32_t kLogin = 40002;
constexpr int32_t kRtpValidated = 30003;
constexpr int32_t kAddressedMedia = 40005;
constexpr int kLoginSize = 143;
constexpr int kPassOffset = 14;

// One client socket talking to the hall's RTP port. Receives wait at most
// 20 s: the bound only ends a hang when an expected record never comes.
class Member {
 public:
  explicit Member(uint16_t hall_port) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    timeval limit{20, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    hall_.sin_family = AF_INET;
    hall_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    hall_.sin_port = htons(hall_port);
  }
  ~Member() { ::close(fd_); }
  Member(const Member&) = delete;
  Member& operator=(const Member&) = delete;

  void Send(const std::string& record) {
    ::sendto(fd_, record.data(), record.size(), 0, reinterpret_cast<const sockaddr*>(&hall_),
             sizeof hall_);
  }
  void Login(uint32_t session, uint16_t channel, const std::string& pass) {
    std::string record(kLoginSize, '\0');
    std::memcpy(record.data(), &kLogin, 4);
    std::memcpy(record.data() + 8, &channel, 2);
    std::memcpy(record.data() + 10, &session, 4);
    std::memcpy(record.data() + kPassOffset, pass.data(), pass.size());
    Send(record);
  }
  // The next record, empty when none came.
  std::string Receive() {
    char buffer[2048];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
  }
  // Logs in and waits for the validation; false when it was refused.
  bool LoginAndWait(uint32_t session, uint16_t channel, const std::string& pass) {
    Login(session, channel, pass);
    return IsValidation(Receive(), channel);
  }
  static bool IsValidation(const std::string& record, uint16_t channel) {
    int32_t type = 0;
    uint16_t of = 0;
    if (record.size() < 10) return false;
    std::memcpy(&type, record.data(), 4);
    std::memcpy(&of, record.data() + 8, 2);
    return type == kRtpValidated && of == channel;
  }

 private:
  int fd_;
  sockaddr_in hall_{};
};

inline std::string Payload(const std::string& record) {
  return record.size() > 10 ? record.substr(10) : "";
}

}  // namespace hall::test
