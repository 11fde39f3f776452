/*
 * Runs the meetingservice program as a component of a test's Prosody server. The constructor turns
 * the options into arguments and hands them to StartComponentProcess, which returns once the ready
 * file has appeared or throws.
 */
#include "testsupport/MeetingServiceProcess.h"

#include <string>

#include "ComponentProcess.h"
#include "testsupport/ChallengeGate.h"

namespace testsupport {

MeetingServiceProcess::MeetingServiceProcess(const ProsodyServer& server, const Options& options) {
  const auto ready = dir_.path() / "ready";
  std::vector<std::string> args = {
      ToolPath("meetingservice"),
      "--port",
      std::to_string(server.component_port()),
      "--name",
      options.domain.empty() ? server.component_domain() : options.domain,
      "--secret",
      server.component_secret(),
      "--max-members",
      std::to_string(options.max_members),
      "--ready-file",
      ready.string()};
  // From here on a flag is added just when its option is set; an empty text or a zero number
  // leaves it out.
  if (!options.protocol_host.empty()) {
    args.insert(args.end(), {"--protocol-host", options.protocol_host});
  }
  if (!options.controller.empty()) args.insert(args.end(), {"--controller", options.controller});
  // The two session numbers depend on the hall: they are passed together with it, even when they
  // are zero, and dropped when no hall is named.
  if (!options.hall.empty()) {
    args.insert(args.end(),
                {"--hall", options.hall, "--hall-session", std::to_string(options.hall_session),
                 "--data-hall-session", std::to_string(options.data_hall_session)});
  }
  if (!options.chat_hall.empty()) args.insert(args.end(), {"--chat-hall", options.chat_hall});
  if (!options.video_hall.empty()) args.insert(args.end(), {"--video-hall", options.video_hall});
  if (!options.whiteboard_hall.empty()) {
    args.insert(args.end(), {"--whiteboard-hall", options.whiteboard_hall});
  }
  // Unlike the sessions above, this number is judged by itself, so it is passed whether or not a
  // video hall is named.
  if (options.video_hall_session != 0) {
    args.insert(args.end(), {"--video-hall-session", std::to_string(options.video_hall_session)});
  }
  if (options.hall_control_port != 0) {
    args.insert(args.end(), {"--hall-control", std::to_string(options.hall_control_port)});
  }
  process_ = StartComponentProcess("meeting service", std::move(args), dir_.path(), ready);
}

}  // namespace testsupport
