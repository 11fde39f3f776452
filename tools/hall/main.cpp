// Runs the conference hall stand-in until stdin closes: the media hall, the
// chat hall and the whiteboard hall, and the control socket that scripts
// them. Prints its ports, one per line: "hall-discovery-port N",
// "hall-rtp-port N", "hall-rtcp-port N", "hall-chat-discovery-port N",
// "hall-chat-port N", "hall-wb-discovery-port N", "hall-wb-port N",
// "hall-control-port N".
//
//   hall [--password TEXT] [--hall-session N] [--video-hall-session N]
//        [--keep-whiteboard-history]
//
// --video-hall-session: a second hall session the media hall carries (a
// meeting's video beside its voice on the one server).
// --keep-whiteboard-history: the whiteboard hall is a meeting service that
// keeps the board's history: it numbers and acknowledges every drawing
// record and answers history requests (the meetings' default way).
#include <iostream>
#include <string>

#include "hall/ConferenceHall.h"
#include "hall/ControlServer.h"
#include "hall/DataHall.h"

int main(int argc, char** argv) {
  hall::ConferenceHall::Options options;
  hall::DataHall::Options chat_options;
  bool keep_board_history = false;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--keep-whiteboard-history") {
      keep_board_history = true;
      continue;
    }
    if (i + 1 >= argc) break;
    const std::string value = argv[++i];
    if (flag == "--password") options.password = value;
    if (flag == "--hall-session") options.hall_session_id = static_cast<uint32_t>(std::stoul(value));
    if (flag == "--video-hall-session")
      options.more_session_ids.push_back(static_cast<uint32_t>(std::stoul(value)));
  }
  chat_options.password = options.password;
  chat_options.hall_session_id = options.hall_session_id;
  hall::DataHall::Options board_options = chat_options;
  board_options.content = hall::DataHall::Content::kWhiteboard;
  board_options.keep_whiteboard_history = keep_board_history;
  hall::ConferenceHall conference_hall(options);
  hall::DataHall chat_hall(chat_options);
  hall::DataHall board_hall(board_options);
  hall::ControlServer control(&conference_hall, &chat_hall, &board_hall);
  std::cout << "hall-discovery-port " << conference_hall.discovery_port(0) << "\n"
            << "hall-rtp-port " << conference_hall.rtp_port(0) << "\n"
            << "hall-rtcp-port " << conference_hall.rtcp_port(0) << "\n"
            << "hall-chat-discovery-port " << chat_hall.discovery_port(0) << "\n"
            << "hall-chat-port " << chat_hall.tcp_port(0) << "\n"
            << "hall-wb-discovery-port " << board_hall.discovery_port(0) << "\n"
            << "hall-wb-port " << board_hall.tcp_port(0) << "\n"
            << "hall-control-port " << control.port() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
