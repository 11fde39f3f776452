/*
 * Runs the fileservice program as a child process and translates the options into its command line
 * and environment. The port and the process guard come back from StartServer and are kept for the
 * life of the object. What the service records about its requests is read back from the file named
 * in the options.
 */
#include "testsupport/FileService.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "testsupport/ChallengeGate.h"
#include "testsupport/ServerStart.h"

namespace testsupport {

FileService::FileService(Options options) : options_(std::move(options)) {
  ProcessGuard::Options process_options;
  // The key travels in the environment, not on the command line.
  process_options.extra_env["QUORVANE_CONNECTION_KEY"] =
      options_.key.empty() ? ChallengeGate::DefaultKey() : options_.key;
  StartedServer service =
      StartServer({.name = "fileservice", .port = options_.port}, [&](uint16_t port) {
        std::vector<std::string> argv = {ToolPath("fileservice"), "--listen",
                                         std::to_string(port), "--data-dir",
                                         options_.data_dir.string()};
        // A flag is left out when its option is empty or zero, which leaves the service to its own
        // default.
        if (!options_.fault.empty()) argv.insert(argv.end(), {"--fault", options_.fault});
        if (!options_.requests_file.empty()) {
          argv.insert(argv.end(), {"--requests-file", options_.requests_file.string()});
        }
        if (options_.max_file_bytes != 0) {
          argv.insert(argv.end(), {"--max-file-bytes", std::to_string(options_.max_file_bytes)});
        }
        return ProcessGuard(argv, process_options);
      });
  port_ = service.port;
  process_ = std::move(service.process);
}

FileService::~FileService() = default;

// Reads the whole file as it is at the moment of the call. The result is empty when no requests
// file was configured or it cannot be opened.
std::string FileService::RequestsText() const {
  std::ifstream in(options_.requests_file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace testsupport
