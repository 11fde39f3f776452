// The operator's group service (tools/groupservice) connected to a test's
// Prosody as the external component of its component domain.
//
//   testsupport::ProsodyServer server({.component_domain = "group.localhost"});
//   testsupport::GroupServiceProcess groups(server);   // connected
#pragma once

#include <filesystem>
#include <string>

#include "testsupport/Process.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/TempDir.h"

namespace testsupport {

class GroupServiceProcess {
 public:
  // Starts the service and waits until the server has accepted it; throws
  // std::runtime_error when it does not connect. `data_file`: where the
  // groups are kept (empty: a file in a temporary folder). `domain`: the
  // component domain it serves (empty: the server's component domain).
  explicit GroupServiceProcess(const ProsodyServer& server, std::filesystem::path data_file = {},
                               std::string domain = {});
  void Stop() { process_.Stop(); }
  const std::filesystem::path& data_file() const { return data_file_; }

 private:
  TempDir dir_;
  std::filesystem::path data_file_;
  ProcessGuard process_;
};

}  // namespace testsupport
