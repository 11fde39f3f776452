#include "testsupport/GroupServiceProcess.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>

#include "testsupport/ChallengeGate.h"

namespace testsupport {
namespace {

constexpr auto kConnectTimeout = std::chrono::seconds(30);  // bounds a hang only

}  // namespace

GroupServiceProcess::GroupServiceProcess(const ProsodyServer& server,
                                         std::filesystem::path data_file, std::string domain)
    : data_file_(data_file.empty() ? dir_.path() / "groups.db" : std::move(data_file)) {
  const auto ready = dir_.path() / "ready";
  ProcessGuard::Options options;
  options.stdout_file = dir_.path() / "groupservice.out";
  options.stderr_file = dir_.path() / "groupservice.out";
  process_ = ProcessGuard(
      {ToolPath("groupservice"), "--port", std::to_string(server.component_port()), "--name",
       domain.empty() ? server.component_domain() : domain, "--secret", server.component_secret(),
       "--data", data_file_.string(), "--ready-file", ready.string()},
      options);
  // The service writes the file once the server accepted the handshake.
  std::mutex mutex;
  std::condition_variable never;
  std::unique_lock<std::mutex> lock(mutex);
  const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
  while (!std::filesystem::exists(ready)) {
    if (!process_.running() || std::chrono::steady_clock::now() >= deadline) {
      throw std::runtime_error("the group service did not connect");
    }
    never.wait_for(lock, std::chrono::milliseconds(20));
  }
}

}  // namespace testsupport
