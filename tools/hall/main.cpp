// Runs one conference hall stand-in until stdin closes, printing its ports
// ("hall-discovery-port N", "hall-rtp-port N", "hall-rtcp-port N").
#include <iostream>
#include <string>

#include "hall/ConferenceHall.h"

int main(int argc, char** argv) {
  hall::ConferenceHall::Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--password") options.password = argv[i + 1];
    if (flag == "--hall-session")
      options.hall_session_id = static_cast<uint32_t>(std::stoul(argv[i + 1]));
  }
  hall::ConferenceHall conference_hall(options);
  std::cout << "hall-discovery-port " << conference_hall.discovery_port(0) << "\n"
            << "hall-rtp-port " << conference_hall.rtp_port(0) << "\n"
            << "hall-rtcp-port " << conference_hall.rtcp_port(0) << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
