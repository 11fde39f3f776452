// A stand-in for the operator's conference hall, on 127.0.0.1 and free
// ports: per hall server one UDP discovery responder (answer delay and lost
// requests settable) and a UDP media relay with an RTP and an RTCP port
// (login against the hall session id and password, relaying 40004 to every
// other member of the sender's hall session and 40005 to its addressee,
// echoing the pause, resume and exclusive requests). A server may carry
// several hall sessions (a meeting's voice and its video): a member is one
// channel in one session, so the voice and the video of one member are two
// members that never hear each other. Tests script it in process: they inject records to a
// member (40008, 30005, 9, media of virtual members), switch answers off,
// and read what each server received.
//
// Threads: one thread of its own serves every socket; the scripting calls
// may come from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hall/WakePipe.h"

namespace hall {
namespace detail {
class Admissions;
}

class ConferenceHall {
 public:
  struct ServerOptions {
    // Time from a request to its answer.
    int answer_delay_ms = 0;
    // Requests dropped before the first answer.
    int drop_first_requests = 0;
    // false: requests get no answer at all.
    bool answer_discovery = true;
  };
  struct Options {
    std::vector<ServerOptions> servers{ServerOptions{}};
    uint32_t hall_session_id = 7001;
    // Further hall sessions every server carries beside hall_session_id.
    std::vector<uint32_t> more_session_ids = {};
    // The pass of members the meeting service did not admit (Admit).
    std::string password = "hall-secret";
    // The channel the answer gives a member that asks with channel 0.
    uint16_t first_channel = 100;
    // Which validations a login gets: both sockets, only RTP, or none.
    bool validate_rtp = true;
    bool validate_rtcp = true;
    // false: 40010, 40011 and 40012 go unanswered.
    bool answer_requests = true;
    // false: what the media ports receive is relayed and counted
    // (received_count) but not kept, so received() stays empty and WaitFor
    // sees nothing; for long runs, whose hall would otherwise grow with
    // every packet.
    bool keep_received = true;
  };
  enum class Medium { kRtp, kRtcp };
  struct Received {
    int server;
    Medium medium;
    uint16_t from_port;
    int32_t type;
    std::string bytes;
  };

  explicit ConferenceHall(Options options);
  ~ConferenceHall();
  ConferenceHall(const ConferenceHall&) = delete;
  ConferenceHall& operator=(const ConferenceHall&) = delete;

  uint16_t discovery_port(int server) const;
  uint16_t rtp_port(int server) const;
  uint16_t rtcp_port(int server) const;

  // Everything the media ports received, in order; and the address
  // requests each responder received.
  std::vector<Received> received();
  // How many records the media ports received, kept or not.
  int64_t received_count();
  int requests_received(int server);
  // The member's address on a medium (port 0 when it never logged in);
  // session 0: the channel's member in any session.
  uint16_t member_port(int server, uint16_t channel, Medium medium, uint32_t session = 0);
  // Sends `record` from the server's medium port to the member (session 0:
  // the channel's member in every session).
  bool SendToMember(int server, uint16_t channel, Medium medium, const std::string& record,
                    uint32_t session = 0);
  // Sends `record` from the server's medium port to 127.0.0.1:`port`,
  // whether a member is there or not: a record that was still on its way
  // when its member logged out.
  bool SendToPort(int server, Medium medium, uint16_t port, const std::string& record);
  // The meeting service admits a member: its logins to `session` with
  // `channel` must carry `pass` (the meeting's, empty for an open meeting)
  // instead of the hall's password.
  void Admit(uint32_t session, uint16_t channel, const std::string& pass);
  void SetAnswerRequests(bool answer);
  void SetValidation(bool rtp, bool rtcp);

  // Waits until `done` holds for what was received (bounds a hang only).
  bool WaitFor(const std::function<bool(const std::vector<Received>&)>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(30));

  bool WaitForRequests(int server, int count,
                       std::chrono::milliseconds limit = std::chrono::seconds(30));

  // Record builders.
  static std::string ShortRecord(int32_t type, uint32_t time, uint16_t channel);
  static std::string MediaRecord(uint16_t from, const std::string& payload);

 private:
  struct Server;
  void Serve();
  void OnDiscovery(int index);
  void OnMedia(int index, Medium medium);
  void SendDueAnswers();
  bool Carries(uint32_t session) const;

  Options options_;
  std::vector<std::unique_ptr<Server>> servers_;
  WakePipe wake_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Received> received_;  // lock
  int64_t received_count_ = 0;      // lock
  bool stop_ = false;               // lock
  uint16_t next_channel_;           // lock
  // What the meeting service admitted (lock).
  std::unique_ptr<detail::Admissions> admissions_;
  std::thread thread_;
};

}  // namespace hall
