/*
 * Runs the hall's servers on one thread: Serve polls a wake pipe and three UDP sockets per server,
 * sends the discovery answers that are due and passes each readable socket to OnDiscovery or
 * OnMedia. Discovery hands a client its session, channel and media ports. A login on a media port
 * then enters the client's address in that medium's member table, which relaying and the scripting
 * calls look up. The tables, counters, records and changeable options are shared with the
 * scripting threads under lock_. The list of servers and their sockets stay fixed while the thread
 * runs.
 */
#include "hall/ConferenceHall.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "HallSockets.h"
#include "network/session/AddressCodec.h"
#include "network/session/WireRecords.h"

namespace hall {
namespace {

constexpr int32_t kAddressRequest = 20001;
constexpr int32_t kMediaAddressAnswer = 20004;
constexpr int32_t kLogin = 40002;
constexpr int32_t kRtpValidated = 30003;
constexpr int32_t kRtcpValidated = 30004;
constexpr int32_t kOwnMedia = 40004;
constexpr int32_t kAddressedMedia = 40005;
constexpr int32_t kLogout = 40009;
constexpr int32_t kPause = 40010;
constexpr int32_t kResume = 40011;
constexpr int32_t kExclusive = 40012;
// The password field fills the login from byte 14 to its end, 143 - 14 = 129 bytes; the session id
// sits before it in bytes 10 to 13.
constexpr int kLoginSize = 143;
constexpr int kPasswordOffset = 14;

// Gives zero when the value doesn't fit wholly inside the record, so callers may load before
// checking the size: a 9-byte record yields channel 0, as bytes 8 and 9 are needed. Copying with
// memcpy keeps unaligned offsets legal.
template <class T>
T Load(const std::string& bytes, size_t offset) {
  T value{};
  if (bytes.size() >= offset + sizeof value)
    std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// Doesn't grow the string or check its size; the caller must have made it at least offset + sizeof
// value long.
template <class T>
void Store(std::string& bytes, size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

}  // namespace

struct ConferenceHall::Server {
  ServerOptions options;
  int discovery_fd = -1;
  int rtp_fd = -1;
  int rtcp_fd = -1;
  uint16_t discovery_port = 0;
  uint16_t rtp_port = 0;
  uint16_t rtcp_port = 0;
  // Includes the requests that were dropped or left unanswered.
  int requests = 0;
  // Touched only by OnDiscovery on the serving thread, which is why decoding can run before lock_
  // is taken.
  network::session::UDPAddressCodec codec;
  // (hall session, channel) → the member's address on each medium
  using Members = std::map<std::pair<uint32_t, uint16_t>, sockaddr_in>;
  // Each medium has its own table, so a member must log in, and log out, on RTP and RTCP
  // separately.
  Members rtp_members;
  Members rtcp_members;
  detail::DelayedAnswers answers;

  int fd(Medium medium) const { return medium == Medium::kRtp ? rtp_fd : rtcp_fd; }
  Members& members(Medium medium) { return medium == Medium::kRtp ? rtp_members : rtcp_members; }
};

namespace {

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

}  // namespace

// The parameter is moved from first, so the remaining initializers read options_, which is
// declared before next_channel_ and thus already set.
ConferenceHall::ConferenceHall(Options options)
    : options_(std::move(options)),
      next_channel_(options_.first_channel),
      admissions_(std::make_unique<detail::Admissions>()) {
  for (const ServerOptions& server_options : options_.servers) {
    auto server = std::make_unique<Server>();
    server->options = server_options;
    server->discovery_fd = detail::BoundSocket(SOCK_DGRAM, &server->discovery_port);
    server->rtp_fd = detail::BoundSocket(SOCK_DGRAM, &server->rtp_port);
    server->rtcp_fd = detail::BoundSocket(SOCK_DGRAM, &server->rtcp_port);
    servers_.push_back(std::move(server));
  }
  // Started last, because Serve walks servers_ without expecting it to grow.
  thread_ = std::thread([this] { Serve(); });
}

// stop_ is set before the wake-up so that the woken thread finds it, and the sockets are closed
// only after the join, when nothing polls them any more.
ConferenceHall::~ConferenceHall() {
  {
    std::lock_guard lock(lock_);
    stop_ = true;
  }
  wake_.Wake();
  thread_.join();
  for (const auto& server : servers_) {
    ::close(server->discovery_fd);
    ::close(server->rtp_fd);
    ::close(server->rtcp_fd);
  }
}

uint16_t ConferenceHall::discovery_port(int server) const {
  return servers_.at(server)->discovery_port;
}
uint16_t ConferenceHall::rtp_port(int server) const { return servers_.at(server)->rtp_port; }
uint16_t ConferenceHall::rtcp_port(int server) const { return servers_.at(server)->rtcp_port; }

std::vector<ConferenceHall::Received> ConferenceHall::received() {
  std::lock_guard lock(lock_);
  return received_;
}

int64_t ConferenceHall::received_count() {
  std::lock_guard lock(lock_);
  return received_count_;
}

int ConferenceHall::requests_received(int server) {
  std::lock_guard lock(lock_);
  return servers_.at(server)->requests;
}

// The table is ordered by session first, so with session 0 a channel present in 7001 and 7002
// gives the port of 7001.
uint16_t ConferenceHall::member_port(int server, uint16_t channel, Medium medium,
                                     uint32_t session) {
  std::lock_guard lock(lock_);
  for (const auto& [key, address] : servers_.at(server)->members(medium)) {
    if (key.second == channel && (session == 0 || key.first == session)) {
      return ntohs(address.sin_port);
    }
  }
  return 0;
}

bool ConferenceHall::SendToMember(int server, uint16_t channel, Medium medium,
                                  const std::string& record, uint32_t session) {
  std::lock_guard lock(lock_);
  Server& hall = *servers_.at(server);
  bool sent = false;
  for (const auto& [key, address] : hall.members(medium)) {
    if (key.second != channel || (session != 0 && key.first != session)) continue;
    sent = ::sendto(hall.fd(medium), record.data(), record.size(), 0,
                    reinterpret_cast<const sockaddr*>(&address),
                    sizeof address) == static_cast<ssize_t>(record.size());
  }
  return sent;
}

bool ConferenceHall::SendToPort(int server, Medium medium, uint16_t port,
                                const std::string& record) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::lock_guard lock(lock_);
  return ::sendto(servers_.at(server)->fd(medium), record.data(), record.size(), 0,
                  reinterpret_cast<const sockaddr*>(&to),
                  sizeof to) == static_cast<ssize_t>(record.size());
}

// Passes are checked only at login, so members already in the tables stay there.
void ConferenceHall::Admit(uint32_t session, uint16_t channel, const std::string& pass) {
  std::lock_guard lock(lock_);
  admissions_->Admit(session, channel, pass);
}

// Needs no lock, since neither session option changes after construction.
bool ConferenceHall::Carries(uint32_t session) const {
  return session == options_.hall_session_id ||
         std::find(options_.more_session_ids.begin(), options_.more_session_ids.end(), session) !=
             options_.more_session_ids.end();
}

void ConferenceHall::SetAnswerRequests(bool answer) {
  std::lock_guard lock(lock_);
  options_.answer_requests = answer;
}

void ConferenceHall::SetValidation(bool rtp, bool rtcp) {
  std::lock_guard lock(lock_);
  options_.validate_rtp = rtp;
  options_.validate_rtcp = rtcp;
}

// `done` runs with lock_ held, so it must not call methods of this hall that take the lock; it
// should use only the vector it is given. On a timeout the result is what `done` returns at that
// moment.
bool ConferenceHall::WaitFor(const std::function<bool(const std::vector<Received>&)>& done,
                             std::chrono::milliseconds limit) {
  std::unique_lock lock(lock_);
  return changed_.wait_for(lock, limit, [&] { return done(received_); });
}

bool ConferenceHall::WaitForRequests(int server, int count, std::chrono::milliseconds limit) {
  std::unique_lock lock(lock_);
  return changed_.wait_for(lock, limit, [&] { return servers_.at(server)->requests >= count; });
}

// Type in bytes 0 to 3, time in 4 to 7 and channel in 8 and 9, all in host byte order, as OnMedia
// loads them.
std::string ConferenceHall::ShortRecord(int32_t type, uint32_t time, uint16_t channel) {
  std::string record(10, '\0');
  Store(record, 0, type);
  Store(record, 4, time);
  Store(record, 8, channel);
  return record;
}

std::string ConferenceHall::MediaRecord(uint16_t from, const std::string& payload) {
  return ShortRecord(kOwnMedia, 0, from) + payload;
}

void ConferenceHall::Serve() {
  for (;;) {
    std::vector<pollfd> fds{{wake_.fd(), POLLIN, 0}};
    // -1 lets poll wait without limit when no answer is pending; the servers' queued answers may
    // lower it.
    int timeout_ms = -1;
    {
      std::lock_guard lock(lock_);
      if (stop_) return;
      for (const auto& server : servers_) {
        fds.push_back({server->discovery_fd, POLLIN, 0});
        fds.push_back({server->rtp_fd, POLLIN, 0});
        fds.push_back({server->rtcp_fd, POLLIN, 0});
        server->answers.LowerTimeout(&timeout_ms);
      }
    }
    ::poll(fds.data(), fds.size(), timeout_ms);
    SendDueAnswers();
    // An undrained byte would make every later poll return at once. stop_ is tested at the top of
    // the next round.
    if (fds[0].revents & POLLIN) wake_.Drain();
    for (size_t i = 0; i < servers_.size(); ++i) {
      const int index = static_cast<int>(i);
      // The indexes follow the push order above: server 0 has entries 1 to 3, server 1 has 4 to 6.
      // Each handler takes one datagram; further ones keep the socket readable for the next round.
      if (fds[1 + i * 3].revents & POLLIN) OnDiscovery(index);
      if (fds[2 + i * 3].revents & POLLIN) OnMedia(index, Medium::kRtp);
      if (fds[3 + i * 3].revents & POLLIN) OnMedia(index, Medium::kRtcp);
    }
  }
}

void ConferenceHall::SendDueAnswers() {
  std::lock_guard lock(lock_);
  for (const auto& server : servers_) server->answers.SendDue(server->discovery_fd);
}

void ConferenceHall::OnDiscovery(int index) {
  Server& server = *servers_[static_cast<size_t>(index)];
  char buffer[2048];
  sockaddr_in from{};
  socklen_t from_length = sizeof from;
  const ssize_t got = ::recvfrom(server.discovery_fd, buffer, sizeof buffer, 0,
                                 reinterpret_cast<sockaddr*>(&from), &from_length);
  if (got <= 0) return;
  char* record = buffer;
  int length = static_cast<int>(got);
  if (!network::session::DecodeUDPAddressResponse(&server.codec, &record, &length)) return;
  // After a successful decode, record no longer points at the stack buffer but at an array this
  // function must free.
  std::unique_ptr<char[]> owned(record);
  if (length < static_cast<int>(sizeof(network::session::_UDPRequestPacket))) return;
  network::session::_UDPRequestPacket request;
  std::memcpy(&request, record, sizeof request);
  if (request.netType != kAddressRequest) return;

  std::lock_guard lock(lock_);
  // Counted and announced before the drop check, so WaitForRequests also sees requests that get no
  // answer. With drop_first_requests = 2, the third request is the first answered.
  ++server.requests;
  changed_.notify_all();
  if (!server.options.answer_discovery || server.requests <= server.options.drop_first_requests) {
    return;
  }
  network::session::_MediaAddressPacket answer{};
  answer.netType = kMediaAddressAnswer;
  // A request for a session the hall carries gets that session.
  answer.sessionID = Carries(request.sessionID) ? request.sessionID : options_.hall_session_id;
  // A client that asks again with channel 0 gets a fresh number, 100 and then 101 by default;
  // dropped requests use none up.
  answer.channel = request.channelID != 0 ? request.channelID : next_channel_++;
  answer.listenIp = INADDR_LOOPBACK;
  answer.port[0] = server.rtp_port;
  answer.port[1] = server.rtcp_port;
  answer.timeStamp = static_cast<uint32_t>(request.timeStamp);
  char* frame = nullptr;
  int frame_length = 0;
  if (!network::session::EncodeUDPAddressRequest(&server.codec, &answer, &frame_length, &frame)) {
    return;
  }
  std::unique_ptr<char[]> owned_frame(frame);
  // This runs on the serving thread, so the next round of Serve takes a pending answer into its
  // timeout and no Wake is needed.
  server.answers.Add(server.discovery_fd, server.options.answer_delay_ms, from,
                     std::string(frame, static_cast<size_t>(frame_length)));
}

void ConferenceHall::OnMedia(int index, Medium medium) {
  Server& server = *servers_[static_cast<size_t>(index)];
  const int fd = server.fd(medium);
  char buffer[4096];
  sockaddr_in from{};
  socklen_t from_length = sizeof from;
  const ssize_t got =
      ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
  if (got <= 0) return;
  const std::string record(buffer, static_cast<size_t>(got));
  const int32_t type = Load<int32_t>(record, 0);
  const uint16_t channel = Load<uint16_t>(record, 8);

  std::lock_guard lock(lock_);
  ++received_count_;
  // Kept before any check, so tests also see malformed records and refused logins.
  if (options_.keep_received) {
    received_.push_back({index, medium, ntohs(from.sin_port), type, record});
    changed_.notify_all();
  }
  if (record.size() < 10) return;
  auto& members = server.members(medium);
  const auto send_to = [&](const sockaddr_in& to, const std::string& bytes) {
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  };
  // The sender's entry: its channel logged in from this address.
  const auto sender = [&] {
    for (auto it = members.begin(); it != members.end(); ++it) {
      if (it->first.second == channel && SameAddress(it->second, from)) return it;
    }
    return members.end();
  };

  switch (type) {
    case kLogin: {
      if (record.size() != kLoginSize) return;
      const uint32_t session = Load<uint32_t>(record, 10);
      if (!Carries(session)) return;
      // strnlen stops at the field's end, since a password filling all 129 bytes has no
      // terminator.
      const std::string given(
          record.c_str() + kPasswordOffset,
          strnlen(record.data() + kPasswordOffset, kLoginSize - kPasswordOffset));
      if (!admissions_->Accepts(session, channel, given, options_.password)) return;
      // A repeated login from another address replaces the old one, and relaying follows it. The
      // member is entered even when validation is switched off and no answer goes out.
      members[{session, channel}] = from;
      const bool validate = medium == Medium::kRtp ? options_.validate_rtp : options_.validate_rtcp;
      if (validate) {
        send_to(from,
                ShortRecord(medium == Medium::kRtp ? kRtpValidated : kRtcpValidated, 0, channel));
      }
      return;
    }
    case kOwnMedia: {
      const auto self = sender();
      if (self == members.end()) return;
      // A record from channel 100 in session 7001 reaches 101 in 7001 but not 101 in 7002.
      for (const auto& [other, address] : members) {
        if (other.first == self->first.first && other.second != channel) send_to(address, record);
      }
      return;
    }
    case kAddressedMedia: {
      const auto self = sender();
      // The addressee's channel is in bytes 10 and 11, beyond the common 10-byte head. It is
      // looked up in the sender's session only, and an unknown addressee gets nothing.
      if (self == members.end() || record.size() < 12) return;
      const auto target = members.find({self->first.first, Load<uint16_t>(record, 10)});
      if (target != members.end()) send_to(target->second, record);
      return;
    }
    case kLogout: {
      const auto self = sender();
      if (self != members.end()) members.erase(self);
      return;
    }
    case kPause:
    case kResume:
    case kExclusive:
      // The echo is the request unchanged, and goes only to a logged-in sender.
      if (sender() != members.end() && options_.answer_requests) send_to(from, record);
      return;
    default:
      return;  // keep-alives and anything else are only recorded
  }
}

}  // namespace hall
