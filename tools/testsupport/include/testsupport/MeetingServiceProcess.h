// The operator's meeting service (tools/meetingservice) connected to a test's
// Prosody as the external component of a component domain.
//
//   testsupport::ProsodyServer server({.component_domain = "meeting.localhost"});
//   testsupport::MeetingServiceProcess meetings(server, {.controller = "10009@localhost"});
#pragma once

#include <cstdint>
#include <string>

#include "testsupport/Process.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/TempDir.h"

namespace testsupport {

class MeetingServiceProcess {
 public:
  struct Options {
    std::string domain = {};         // empty: the server's component domain
    std::string protocol_host = {};  // empty: the domain
    std::string controller = {};     // the account allowed to push and inject refusals
    int max_members = 100;
    std::string hall = {};             // "ip:port" of the conference hall the join answers name
    std::string chat_hall = {};        // the chat hall's; empty: `hall`
    std::string video_hall = {};       // the video medium's hall; empty: `hall`
    std::string whiteboard_hall = {};  // the whiteboard hall's; empty: `hall`
    int hall_session = 7001;
    int video_hall_session = 0;    // of the video medium; 0: hall_session
    int data_hall_session = 7002;  // of the chat and whiteboard halls
    // The hall stand-in's control socket: each join first admits the member
    // there with the meeting's pass (0: no hall is told).
    uint16_t hall_control_port = 0;
  };
  // Starts the service and waits until the server has accepted it; throws
  // std::runtime_error when it does not connect.
  MeetingServiceProcess(const ProsodyServer& server, const Options& options);
  void Stop() { process_.Stop(); }

 private:
  TempDir dir_;
  ProcessGuard process_;
};

}  // namespace testsupport
