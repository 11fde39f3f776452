/*
 * Runs a client-driver process that logs one account in and stays connected for the object's life.
 * The constructor sends three commands down a pipe at once, while a reader thread collects the
 * three answers and hands them back through a promise. Afterwards the thread goes on reading and
 * drops what arrives. Shutdown ends it all, both from the destructor and after a failed login.
 */
#include "OnlinePeer.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <vector>

#include "testsupport/ChallengeGate.h"

namespace devserver {
namespace {

// Bounds a hang of the login only.
constexpr auto kLoginDeadline = std::chrono::seconds(60);
// connect, login, priority.
constexpr size_t kCommands = 3;

}  // namespace

OnlinePeer::OnlinePeer(const Login& login) {
  std::filesystem::create_directories(login.data_dir);
  testsupport::ProcessGuard::Options options;
  options.extra_env = {{"XDG_DATA_HOME", login.data_dir.string()},
                       {"XDG_CONFIG_HOME", login.data_dir.string()},
                       {"XDG_CACHE_HOME", login.data_dir.string()}};
  // The library's own complaints go to the peer's folder, not the stack's output.
  options.stderr_file = login.data_dir / "driver-errors.txt";
  options.stop_timeout = std::chrono::milliseconds(1000);
  testsupport::PipedProcess piped =
      testsupport::StartPiped({testsupport::ToolPath("client-driver")}, options);
  process_ = std::move(piped.process);
  to_driver_ = piped.to_child;
  from_driver_ = piped.from_child;

  // The answers to the three commands below; event lines are skipped.
  auto answers = std::make_shared<std::promise<std::vector<std::string>>>();
  std::future<std::vector<std::string>> logged_in = answers->get_future();
  const int from = from_driver_;
  // The thread shares ownership of the promise and copies the descriptor, so it depends on no
  // local of the constructor, which returns while the thread still runs.
  reader_ = std::thread([from, answers] {
    std::vector<std::string> replies;
    std::string pending;
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(from, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      pending.append(buffer, static_cast<size_t>(n));
      // A read may end in the middle of a line: from "ok\nerr" the "ok" is taken and "err" waits
      // in `pending` for its newline.
      for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        // Once three replies are in, this stays false, so the promise is set only once; setting it
        // again would throw.
        if (replies.size() < kCommands && line.rfind("event ", 0) != 0) {
          replies.push_back(line);
          if (replies.size() == kCommands) answers->set_value(replies);
        }
      }
    }
    // Reached when the pipe ends early. The missing answers are filled in so that the constructor
    // need not wait for its deadline: a single "ok" before the end is reported as "login: error
    // the driver ended".
    if (replies.size() < kCommands) {
      replies.resize(kCommands, "error the driver ended");
      answers->set_value(replies);
    }
  });
  const std::string commands_text = "connect 127.0.0.1 " + std::to_string(login.gate_port) + " " +
                                    login.domain + " " + login.ca_file.string() + "\nlogin " +
                                    login.user + " " + login.digest +
                                    " demo\n"
                                    // Calls and messages to the account go to the
                                    // person's own programs, not to this peer.
                                    "priority -1\n";
  std::string failure;
  // All commands go out without waiting in between; the answers are matched to them by order
  // alone.
  if (!testsupport::WriteAll(to_driver_, commands_text)) {
    failure = "the driver does not read";
  } else if (logged_in.wait_for(kLoginDeadline) != std::future_status::ready) {
    failure = "no answer";
  } else {
    const auto replies = logged_in.get();
    if (replies[0] != "ok")
      failure = "connect: " + replies[0];
    else if (replies[1] != "ok")
      failure = "login: " + replies[1];
    else if (replies[2] != "ok")
      failure = "priority: " + replies[2];
  }
  if (!failure.empty()) {
    // The destructor does not run for an object whose constructor throws, and destroying a thread
    // that is still joinable would terminate the program.
    Shutdown();
    throw std::runtime_error(login.user + " could not stay online: " + failure);
  }
}

OnlinePeer::~OnlinePeer() { Shutdown(); }

void OnlinePeer::Shutdown() {
  // Comes first because the driver's end closes its side of the pipe, which ends the reader's
  // blocking read and lets the join below return.
  process_.Stop();
  if (to_driver_ >= 0) close(to_driver_);
  to_driver_ = -1;
  if (reader_.joinable()) reader_.join();
  // Closed only after the join, so the reader never reads from a closed or reused descriptor. The
  // -1 lets a second call pass over it.
  if (from_driver_ >= 0) close(from_driver_);
  from_driver_ = -1;
}

}  // namespace devserver
