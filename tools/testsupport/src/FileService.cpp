#include "testsupport/FileService.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "testsupport/ChallengeGate.h"
#include "testsupport/Net.h"

namespace testsupport {

FileService::FileService(Options options)
    : options_(std::move(options)), port_(options_.port != 0 ? options_.port : FreeTcpPort()) {
  std::vector<std::string> argv = {ToolPath("fileservice"), "--listen", std::to_string(port_),
                                   "--data-dir", options_.data_dir.string()};
  if (!options_.fault.empty()) argv.insert(argv.end(), {"--fault", options_.fault});
  if (!options_.requests_file.empty()) {
    argv.insert(argv.end(), {"--requests-file", options_.requests_file.string()});
  }
  if (options_.max_file_bytes != 0) {
    argv.insert(argv.end(), {"--max-file-bytes", std::to_string(options_.max_file_bytes)});
  }
  ProcessGuard::Options process_options;
  // The key travels in the environment, not on the command line.
  process_options.extra_env["QUORVANE_CONNECTION_KEY"] =
      options_.key.empty() ? ChallengeGate::DefaultKey() : options_.key;
  process_ = ProcessGuard(argv, process_options);
  if (!WaitForTcpListener(port_, std::chrono::seconds(10))) {
    throw std::runtime_error("fileservice did not start on port " + std::to_string(port_));
  }
}

FileService::~FileService() = default;

std::string FileService::RequestsText() const {
  std::ifstream in(options_.requests_file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace testsupport
