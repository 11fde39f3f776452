/*
 * Takes text commands over a loopback TCP socket and turns them into calls on the media, chat and
 * whiteboard halls. The constructor binds and listens, then starts one thread that runs Serve
 * until the destructor wakes it. Serve gathers bytes per client until a line is complete, hands
 * the line to Execute and sends back a one-line answer that starts with ok or error. Commands from
 * different clients therefore run one after another. The halls are not deleted here, and a null
 * pointer means that hall is not offered.
 */
#include "hall/ControlServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace hall {
namespace {

// A command line longer than this is refused and the connection closed.
constexpr size_t kMaxLineLength = 4096;

constexpr char kHelp[] =
    "ok commands: ports | connections chat|wb | received chat|wb <type> | "
    "refuse chat|wb <type>|pass|silent | pings chat|wb on|off | close chat|wb <index>|all | "
    "send-raw chat|wb <index> <hex> | inject <channel> rtp|rtcp relogin|end|validate | "
    "validation both|rtp|none | requests on|off | admit <session> <channel> [pass]";

// Records a hall injects into a member's media stream.
constexpr int32_t kLoginAgain = 40008;
constexpr int32_t kSessionEnded = 30005;
constexpr int32_t kValidateAgain = 9;

// The hall's clock: wall-clock microseconds / 10, 31 bits.
uint32_t HallTimeNow() {
  // The count is divided by 10 before the mask, so one unit is 10 microseconds and the value
  // starts again at 0 after 2^31 units, just under six hours.
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return static_cast<uint32_t>(us / 10) & 0x7FFFFFFFu;
}

// The whole text must be a decimal number: from_chars stops at the first character it cannot use,
// so 12x leaves ptr before end and fails. A minus sign is accepted, so callers that need a lower
// limit check it themselves.
bool ParseInt(const std::string& text, long long* value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(text.data(), end, *value);
  return error == std::errc() && ptr == end;
}

// Two digits make one byte: 0a1f appends 0x0a and 0x1f, while abc is refused for its odd length.
// After a failure the output can still hold the pairs before the bad one.
bool ParseHex(const std::string& text, std::string* bytes) {
  if (text.size() % 2 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    const auto [ptr, error] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
    if (error != std::errc() || ptr != text.data() + i + 2) return false;
    bytes->push_back(static_cast<char>(value));
  }
  return true;
}

}  // namespace

ControlServer::ControlServer(ConferenceHall* media, DataHall* chat, DataHall* whiteboard)
    : media_(media), chat_(chat), whiteboard_(whiteboard) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from elsewhere
  socklen_t length = sizeof address;
  // The zeroed address asks for port 0, so the system picks a free port, and getsockname writes
  // the chosen one back into address for port_ below.
  if (listen_fd_ < 0 ||
      ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::listen(listen_fd_, 8) != 0) {
    // The destructor does not run when a constructor throws, so the descriptor has to be closed
    // here.
    if (listen_fd_ >= 0) ::close(listen_fd_);
    throw std::runtime_error("hall: no control socket");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

ControlServer::~ControlServer() {
  // Serve polls without a timeout, so it has to be woken before the join. The listener is closed
  // after the join because the thread polls it until then.
  wake_.Wake();
  thread_.join();
  ::close(listen_fd_);
}

void ControlServer::Serve() {
  std::map<int, std::string> clients;  // descriptor → bytes of an unfinished line
  for (;;) {
    // Rebuilt each round: entry 0 is the wake descriptor, entry 1 the listener, and clients follow
    // from entry 2. A client accepted in this round is polled from the next one on.
    std::vector<pollfd> fds{{wake_.fd(), POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    for (const auto& [fd, pending] : clients) fds.push_back({fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), -1);
    if (fds[0].revents & POLLIN) break;
    if (fds[1].revents & POLLIN) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) clients[fd];
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const int fd = fds[i].fd;
      char buffer[1024];
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      std::string& pending = clients[fd];
      if (got > 0) pending.append(buffer, static_cast<size_t>(got));
      bool keep = got > 0;
      // One receive can carry several commands or part of one. With ports, a newline and hel in
      // the buffer, ports is answered and hel waits for more bytes.
      for (size_t end; keep && (end = pending.find('\n')) != std::string::npos;) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string answer = Execute(line) + "\n";
        // A failed or partial send ends the loop and closes the client below. MSG_NOSIGNAL turns a
        // vanished peer into an error instead of a SIGPIPE.
        keep = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(answer.size());
      }
      // Runs after the loop has taken out complete lines, so it bounds the unfinished rest: 4096
      // bytes may still wait for their newline, 4097 are refused.
      if (pending.size() > kMaxLineLength) {
        const std::string refusal = "error line too long\n";
        (void)!::send(fd, refusal.data(), refusal.size(), MSG_NOSIGNAL);
        keep = false;
      }
      if (!keep) {
        ::close(fd);
        clients.erase(fd);
      }
    }
  }
  for (const auto& [fd, pending] : clients) ::close(fd);
}

std::string ControlServer::Execute(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  if (words.empty()) return "error empty command";
  const std::string& command = words[0];
  const auto data_hall = [&](const std::string& name) -> DataHall* {
    if (name == "chat") return chat_;
    if (name == "wb") return whiteboard_;
    return nullptr;
  };
  if (command == "help") return kHelp;
  if (command == "ports") {
    std::ostringstream out;
    out << "ok";
    if (media_ != nullptr) {
      out << " discovery=" << media_->discovery_port(0) << " rtp=" << media_->rtp_port(0)
          << " rtcp=" << media_->rtcp_port(0);
    }
    if (chat_ != nullptr) {
      out << " chat-discovery=" << chat_->discovery_port(0) << " chat=" << chat_->tcp_port(0);
    }
    if (whiteboard_ != nullptr) {
      out << " wb-discovery=" << whiteboard_->discovery_port(0)
          << " wb=" << whiteboard_->tcp_port(0);
    }
    return out.str();
  }
  if (command == "connections" || command == "received" || command == "refuse" ||
      command == "pings" || command == "close" || command == "send-raw") {
    DataHall* hall = words.size() >= 2 ? data_hall(words[1]) : nullptr;
    if (hall == nullptr) return "error name chat or wb";
    if (command == "connections") {
      // Open connections come first, then all accepted so far, closed ones included.
      return "ok " + std::to_string(hall->open_connections()) + " " +
             std::to_string(hall->connections());
    }
    if (words.size() < 3) return "error missing argument";
    const std::string& argument = words[2];
    long long number = 0;
    if (command == "received") {
      if (!ParseInt(argument, &number)) return "error type must be a number";
      int count = 0;
      // Counts the kept records, so the answer stays 0 when the hall runs with keep_received off.
      for (const auto& record : hall->received()) count += record.type == number ? 1 : 0;
      return "ok " + std::to_string(count);
    }
    if (command == "refuse") {
      if (argument == "pass") {
        // A refusal of 0 brings back the hall's own checks of session and admission; it does not
        // let everybody in.
        hall->SetRefusal(0);
      } else if (argument == "silent") {
        hall->SetRefusal(DataHall::kNoAnswer);
      } else if (ParseInt(argument, &number) && number >= 30005 && number <= 30008) {
        hall->SetRefusal(static_cast<int32_t>(number));
      } else {
        return "error refusal must be 30005..30008, pass or silent";
      }
      return "ok";
    }
    if (command == "pings") {
      if (argument != "on" && argument != "off") return "error on or off";
      hall->SetAnswerPings(argument == "on");
      return "ok";
    }
    if (command == "close") {
      if (argument == "all") {
        // -1 stands for all connections, which is why the numeric form below refuses negative
        // numbers. Its upper limit keeps the cast to int in range.
        hall->CloseConnection(-1);
      } else if (ParseInt(argument, &number) && number >= 0 && number < 1000000) {
        hall->CloseConnection(static_cast<int>(number));
      } else {
        return "error index or all";
      }
      return "ok";
    }
    // send-raw
    std::string bytes;
    // The bytes go out without the hall's framing, so a script can send broken or partial frames.
    if (!ParseInt(argument, &number) || number < 0 || number >= 1000000) return "error index";
    if (words.size() < 4 || !ParseHex(words[3], &bytes)) return "error hex bytes";
    return hall->SendRaw(static_cast<int>(number), bytes) ? "ok" : "error no such connection";
  }
  if (command == "admit") {
    long long session = 0;
    long long channel = 0;
    // Both numbers are checked before the casts below: a session must fit 32 bits and a channel
    // 16, and 0 is refused for both.
    if (words.size() < 3 || words.size() > 4 || !ParseInt(words[1], &session) || session < 1 ||
        session > 0xFFFFFFFFLL || !ParseInt(words[2], &channel) || channel < 1 || channel > 65535) {
      return "error admit <session> <channel> [pass]";
    }
    const std::string pass = words.size() == 4 ? words[3] : std::string();
    const auto id = static_cast<uint32_t>(session);
    const auto member = static_cast<uint16_t>(channel);
    if (media_ != nullptr) media_->Admit(id, member, pass);
    for (DataHall* hall : {chat_, whiteboard_}) {
      if (hall != nullptr) hall->Admit(id, member, pass);
    }
    return "ok";
  }
  // Stands before the three media commands so that their branches can use media_ without a null
  // test.
  if (media_ == nullptr &&
      (command == "inject" || command == "validation" || command == "requests")) {
    return "error no media hall";
  }
  if (command == "inject") {
    static const std::map<std::string, int32_t> kinds = {
        {"relogin", kLoginAgain}, {"end", kSessionEnded}, {"validate", kValidateAgain}};
    long long channel = 0;
    if (words.size() < 4 || !ParseInt(words[1], &channel) || channel < 1 || channel > 65535 ||
        (words[2] != "rtp" && words[2] != "rtcp") || kinds.count(words[3]) == 0) {
      return "error inject <channel> rtp|rtcp relogin|end|validate";
    }
    const auto medium =
        words[2] == "rtp" ? ConferenceHall::Medium::kRtp : ConferenceHall::Medium::kRtcp;
    const auto record = ConferenceHall::ShortRecord(kinds.at(words[3]), HallTimeNow(),
                                                    static_cast<uint16_t>(channel));
    return media_->SendToMember(0, static_cast<uint16_t>(channel), medium, record)
               ? "ok"
               : "error no such member";
  }
  if (command == "validation") {
    if (words.size() < 2) return "error both, rtp or none";
    if (words[1] == "both") {
      media_->SetValidation(true, true);
    } else if (words[1] == "rtp") {
      media_->SetValidation(true, false);
    } else if (words[1] == "none") {
      media_->SetValidation(false, false);
    } else {
      return "error both, rtp or none";
    }
    return "ok";
  }
  if (command == "requests") {
    if (words.size() < 2 || (words[1] != "on" && words[1] != "off")) return "error on or off";
    media_->SetAnswerRequests(words[1] == "on");
    return "ok";
  }
  return "error unknown command (help lists them)";
}

}  // namespace hall
