/*
 * Runs the groupservice program as a component of a test's Prosody server, and has it connected by
 * the time the constructor returns.
 */
#include "testsupport/GroupServiceProcess.h"

#include <string>

#include "ComponentProcess.h"
#include "testsupport/ChallengeGate.h"

namespace testsupport {

// The default data file lies in dir_, so dir_ must be declared before data_file_ in the class. An
// empty domain falls back to the server's component domain.
GroupServiceProcess::GroupServiceProcess(const ProsodyServer& server,
                                         std::filesystem::path data_file, std::string domain)
    : data_file_(data_file.empty() ? dir_.path() / "groups.db" : std::move(data_file)) {
  const auto ready = dir_.path() / "ready";
  process_ = StartComponentProcess(
      "group service",
      {ToolPath("groupservice"), "--port", std::to_string(server.component_port()), "--name",
       domain.empty() ? server.component_domain() : domain, "--secret", server.component_secret(),
       "--data", data_file_.string(), "--ready-file", ready.string()},
      dir_.path(), ready);
}

}  // namespace testsupport
