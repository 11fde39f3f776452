// Two instances of the library in two processes (the root object is one per
// process) on one Prosody: both log in, subscribe to each other, see each
// other's presence, and after a server restart get the disconnection notice,
// log in again and see each other again.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "testsupport/ChallengeGate.h"
#include "testsupport/Process.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/TempDir.h"

namespace managertest {
namespace {

using namespace std::chrono_literals;

const std::string kAliceDigest(64, 'a');
const std::string kBobDigest(64, 'b');

// A file that cannot be opened reads as empty text, so a wait may start before the other process
// has created its output.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Polls a file another process writes.
bool WaitForText(const std::filesystem::path& path, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // The whole file is read again on each round. A text written in two pieces is therefore still
  // found, and so is one written before the call.
  while (ReadFile(path).find(text) == std::string::npos) {
    // Checked only after a failed search, so the file is read at least once. The steady clock
    // keeps the limit independent of changes to the system time.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

TEST(TwoProcesses, SeeEachOtherAndSurviveAServerRestart) {
  testsupport::ProsodyOptions options;
  options.require_encryption = true;
  options.extra_modules = {"quorvane_auth", "private"};
  testsupport::ProsodyServer server(options);
  server.CreateAccount("10001", kAliceDigest);
  server.CreateAccount("10002", kBobDigest);
  testsupport::ChallengeGate gate(server.c2s_port());
  // Declared before the two process guards and so destroyed after them: the folder outlives the
  // guards whose programs write into it.
  testsupport::TempDir dir;

  auto start = [&](const std::string& user, const std::string& digest, const std::string& peer) {
    testsupport::ProcessGuard::Options opts;
    opts.stdout_file = dir.path() / (user + ".out");
    // Each user gets a data folder of its own, so the two processes do not share stored state.
    opts.extra_env["XDG_DATA_HOME"] = (dir.path() / user).string();
    opts.stop_timeout = std::chrono::milliseconds(10000);
    return testsupport::ProcessGuard(
        {QUORVANE_PEER_PROGRAM, std::to_string(gate.port()), server.ca_cert_path().string(),
         server.domain(), user, digest, peer},
        opts);
  };
  // Both clients are given the gate's port, not the server's own, and each is told the other's
  // account as its peer.
  testsupport::ProcessGuard alice = start("10001", kAliceDigest, "10002");
  testsupport::ProcessGuard bob = start("10002", kBobDigest, "10001");
  const auto alice_out = dir.path() / "10001.out", bob_out = dir.path() / "10002.out";

  // These waits are assertions because a restart proves nothing until both sides have seen each
  // other. The output is printed on failure, since the peers' own messages end up only there.
  ASSERT_TRUE(WaitForText(alice_out, "presence 10002@localhost")) << ReadFile(alice_out);
  ASSERT_TRUE(WaitForText(bob_out, "presence 10001@localhost")) << ReadFile(bob_out);

  server.Restart();
  EXPECT_TRUE(WaitForText(alice_out, "disconnect false 0")) << ReadFile(alice_out);
  EXPECT_TRUE(WaitForText(bob_out, "disconnect false 0")) << ReadFile(bob_out);
  // The search covers output from before the restart too, so the text has to differ from that of
  // the first login; the count 2 does this.
  EXPECT_TRUE(WaitForText(alice_out, "logged-in 2")) << ReadFile(alice_out);
  EXPECT_TRUE(WaitForText(bob_out, "logged-in 2")) << ReadFile(bob_out);

  const int alice_status = alice.Wait(60s);
  const int bob_status = bob.Wait(60s);
  // WEXITSTATUS is meaningful only after a normal exit, so a peer ended by a signal must stop the
  // test here.
  ASSERT_TRUE(WIFEXITED(alice_status)) << ReadFile(alice_out);
  EXPECT_EQ(WEXITSTATUS(alice_status), 0) << ReadFile(alice_out);
  ASSERT_TRUE(WIFEXITED(bob_status)) << ReadFile(bob_out);
  EXPECT_EQ(WEXITSTATUS(bob_status), 0) << ReadFile(bob_out);
}

}  // namespace
}  // namespace managertest
