// The roster benchmarks' stack: a local Prosody behind the connection
// gateway with one account whose roster is written straight into the
// server's data files, and a bare XMPP client with the IM library's roster
// manager logged in to it on a thread of its own, counting the whole rosters
// delivered to its listener. The benchmark links the IM library's managers
// and XMPP client and the test support library, and has the managers' test
// folder (QuietRosterListener.h) on its include path.
#pragma once

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "QuietRosterListener.h"
#include "managers/RosterManager.h"
#include "testsupport/ChallengeGate.h"
#include "testsupport/ProsodyServer.h"
#include "xmpp/IMClient.h"

namespace bench {

// The account's name and password digest (the gateway's login hashes it).
inline const std::string kRosterUser = "10001";
inline const std::string kRosterDigest(64, 'a');

// Prosody with the operator's login module behind the challenge gateway,
// with the account `kRosterUser`.
struct RosterServer {
  RosterServer() : server(Options()), gate(server.c2s_port()) {
    server.CreateAccount(kRosterUser, kRosterDigest);
  }
  static testsupport::ProsodyOptions Options() {
    testsupport::ProsodyOptions options;
    options.require_encryption = true;
    options.extra_modules = {"quorvane_auth", "private"};
    return options;
  }
  testsupport::ProsodyServer server;
  testsupport::ChallengeGate gate;
};

// Prosody's file store names a host or user folder with every byte outside
// [A-Za-z0-9] written as %xx.
inline std::string StoreName(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string name;
  for (unsigned char c : text) {
    if (std::isalnum(c))
      name.push_back(static_cast<char>(c));
    else
      name += {'%', kHex[c >> 4], kHex[c & 15]};
  }
  return name;
}

// One contact of a seeded roster; no name leaves the item's name out.
struct SeededContact {
  std::string jid;
  std::string name;
  std::string group;
};

// Writes `user`'s roster of `count` contacts, none subscribed, straight into
// the server's data files before the user logs in: adding them one by one
// through the protocol rewrites the whole roster file per contact.
inline void SeedRoster(const testsupport::ProsodyServer& server, const std::string& user, int count,
                       const std::function<SeededContact(int)>& contact) {
  const auto folder = server.data_dir() / StoreName(server.domain()) / "roster";
  std::filesystem::create_directories(folder);
  std::ofstream out(folder / (StoreName(user) + ".dat"));
  out << "return {\n  [false] = { [\"version\"] = 1; };\n";
  for (int i = 0; i < count; ++i) {
    const SeededContact c = contact(i);
    out << "  [\"" << c.jid << "\"] = { [\"subscription\"] = \"none\"; ";
    if (!c.name.empty()) out << "[\"name\"] = \"" << c.name << "\"; ";
    out << "[\"groups\"] = { [\"" << c.group << "\"] = true; }; };\n";
  }
  out << "};\n";
}

// Counts whole rosters delivered and keeps the login's result. Its calls
// come on the client's connection thread; the waits on the benchmark's.
class RosterCounter : public managertest::QuietRosterListener, public im::LoginCallback {
 public:
  void handleRoster(const gloox::Roster& roster) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++delivered_;
      size_ = roster.size();
    }
    cv_.notify_all();
  }
  void OnLoginResult(bool success) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      login_ = success ? 1 : 0;
    }
    cv_.notify_all();
  }

  // The time-outs only bound a hang.
  bool WaitLogin() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(60), [&] { return login_ >= 0; });
    return login_ == 1;
  }
  bool WaitDelivered(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(120), [&] { return delivered_ >= count; });
  }
  // The size of the roster delivered last.
  size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return size_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int delivered_ = 0;
  size_t size_ = 0;
  int login_ = -1;
};

// The bare client logged in as `kRosterUser` through the gateway, asking for
// the roster as the login's own step; it disconnects when it goes.
class RosterSession {
 public:
  explicit RosterSession(const RosterServer& stack)
      : client_(stack.server.domain()), roster_(&client_) {
    roster_.registerRosterListener(&counter_, false);
    client_.setRosterRequest([this] { roster_.fill(); });
    client_.setServerHost("127.0.0.1");
    client_.setPort(stack.gate.port());
    client_.setTls(gloox::TLSRequired);
    client_.setCACerts({stack.server.ca_cert_path().string()});
    client_.setConnectionKey(testsupport::ChallengeGate::DefaultKey());
    client_.setLoginCallback(&counter_);
    client_.setUsername(kRosterUser);
    client_.setPassword(kRosterDigest);
    client_.setResource("windows");
    client_.setLoginRequested(true);
    thread_ = std::thread([this] { client_.connect(true); });
  }
  ~RosterSession() {
    client_.disconnect(gloox::ConnUserDisconnected);
    thread_.join();
    client_.waitForParsingCompleted(0xFFFFFFFFu);
    client_.setRosterRequest(nullptr);
  }
  RosterSession(const RosterSession&) = delete;
  RosterSession& operator=(const RosterSession&) = delete;

  // Logged in and the login's roster delivered.
  bool WaitLoggedIn() { return counter_.WaitLogin() && counter_.WaitDelivered(1); }
  // Asks for the roster again and waits for it to be delivered.
  bool Refill() {
    roster_.fill();
    return counter_.WaitDelivered(++fills_);
  }
  size_t roster_size() { return counter_.size(); }

 private:
  RosterCounter counter_;
  im::IMClient client_;
  gloox::RosterManager roster_;
  std::thread thread_;
  int fills_ = 1;  // the login's own
};

}  // namespace bench
