// The floor of the contacts pane's login figures: the IM library's own
// delivery of a roster of `contacts` entries, from a local Prosody behind
// the connection gateway to the library's roster listener (the roster
// request sent, the answer read and parsed, the roster handed over), as the
// contacts pane's login starts from it. The median of a few fills after the
// login's own; a negative figure when the stack could not be set up.
#pragma once

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "managers/RosterManager.h"
#include "testsupport/ChallengeGate.h"
#include "testsupport/ProsodyServer.h"
#include "xmpp/IMClient.h"

namespace rosterfloor {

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

// The roster written straight into the server's data files before the login
// reads it, in two groups as the pane's benchmark roster.
inline void SeedRoster(const testsupport::ProsodyServer& server, const std::string& user,
                       int count) {
  const auto folder = server.data_dir() / StoreName(server.domain()) / "roster";
  std::filesystem::create_directories(folder);
  std::ofstream out(folder / (StoreName(user) + ".dat"));
  out << "return {\n  [false] = { [\"version\"] = 1; };\n";
  for (int i = 0; i < count; ++i) {
    out << "  [\"user" << i << "@localhost\"] = { [\"subscription\"] = \"none\"; "
        << "[\"groups\"] = { [\"" << (i % 2 ? "Work" : "Family") << "\"] = true; }; };\n";
  }
  out << "};\n";
}

class Listener : public gloox::RosterListener, public im::LoginCallback {
 public:
  void handleItemAdded(const gloox::JID&) override {}
  void handleItemSubscribed(const gloox::JID&) override {}
  void handleItemRemoved(const gloox::JID&) override {}
  void handleItemUpdated(const gloox::JID&) override {}
  void handleItemUnsubscribed(const gloox::JID&) override {}
  void handleRoster(const gloox::Roster& roster) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++delivered;
      size = roster.size();
    }
    cv.notify_all();
  }
  void handleRosterPresence(const gloox::RosterItem&, const std::string&,
                            gloox::Presence::PresenceType, const std::string&) override {}
  void handleSelfPresence(const gloox::RosterItem&, const std::string&,
                          gloox::Presence::PresenceType, const std::string&) override {}
  bool handleSubscriptionRequest(const gloox::JID&, const std::string&) override { return false; }
  bool handleUnsubscriptionRequest(const gloox::JID&, const std::string&) override { return false; }
  void handleNonrosterPresence(gloox::Tag*) override {}
  void handleRosterError(gloox::Tag*) override {}
  void OnLoginResult(bool success) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      login = success ? 1 : 0;
    }
    cv.notify_all();
  }

  bool WaitLogin() {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait_for(lock, std::chrono::seconds(60), [&] { return login >= 0; });
    return login == 1;
  }
  bool WaitDelivered(int count) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(120), [&] { return delivered >= count; });
  }

  std::mutex mutex;
  std::condition_variable cv;
  int delivered = 0;
  size_t size = 0;
  int login = -1;
};

inline double RosterDeliveredMs(int contacts, int fills = 3) {
  const std::string digest(64, 'a');
  testsupport::ProsodyOptions options;
  options.require_encryption = true;
  options.extra_modules = {"quorvane_auth", "private"};
  testsupport::ProsodyServer server(options);
  server.CreateAccount("10001", digest);
  SeedRoster(server, "10001", contacts);
  testsupport::ChallengeGate gate(server.c2s_port());
  Listener listener;
  im::IMClient client(server.domain());
  gloox::RosterManager roster(&client);
  roster.registerRosterListener(&listener, false);
  client.setRosterRequest([&] { roster.fill(); });
  client.setServerHost("127.0.0.1");
  client.setPort(gate.port());
  client.setTls(gloox::TLSRequired);
  client.setCACerts({server.ca_cert_path().string()});
  client.setConnectionKey(testsupport::ChallengeGate::DefaultKey());
  client.setLoginCallback(&listener);
  client.setUsername("10001");
  client.setPassword(digest);
  client.setResource("windows");
  client.setLoginRequested(true);
  std::thread thread([&] { client.connect(true); });
  double result = -1;
  if (listener.WaitLogin() && listener.WaitDelivered(1) &&
      listener.size == static_cast<size_t>(contacts)) {
    std::vector<double> times;
    for (int i = 0; i < fills; ++i) {
      const auto start = std::chrono::steady_clock::now();
      roster.fill();
      if (!listener.WaitDelivered(i + 2)) break;
      times.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
    }
    if (static_cast<int>(times.size()) == fills) {
      std::sort(times.begin(), times.end());
      result = times[times.size() / 2];
    }
  }
  client.disconnect(gloox::ConnUserDisconnected);
  thread.join();
  client.waitForParsingCompleted(0xFFFFFFFFu);
  client.setRosterRequest(nullptr);
  return result;
}

}  // namespace rosterfloor
