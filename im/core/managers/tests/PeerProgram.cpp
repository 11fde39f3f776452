// One instance of the IM library in its own process, as the main program
// drives it: run, connect, log in, subscribe to a peer, report presences,
// and after a lost link connect and log in again.
//
//   qv_im_managers_peer PORT CA_FILE DOMAIN USER DIGEST PEER
//
// Lines on stdout: "logged-in N" after the N-th login, "presence PEER"
// whenever the peer's presence arrives, "disconnect CONFLICT REASON" for every
// notice. Ends with status 0 after it has seen the peer's presence after a
// second login; 1 on a failure.
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "../src/ManagerBaseImpl.h"
#include "QuietRosterListener.h"
#include "imcore/Protocol.h"
#include "managers/RosterManager.h"
#include "managers/Settings.h"

namespace {

std::mutex g_mutex;
std::condition_variable g_changed;
bool g_disconnected = false;
int g_presences_since_login = 0;

void Print(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

class Account : public im::AccountManagerCallBack {
 public:
  void OnLogin(const im::UID&, const std::string&, const std::string&,
               const std::string&) override {}
  void OnLogout() override {}
  void OnDisconnect(bool conflict, int reason) override {
    Print("disconnect " + std::string(conflict ? "true " : "false ") + std::to_string(reason));
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      g_disconnected = true;
    }
    g_changed.notify_all();
  }
  void OnPresenceChanged(im::OnlineStatus, const std::u16string&, const std::string&) override {}
};

class Roster : public managertest::QuietRosterListener {
 public:
  explicit Roster(std::string peer) : peer_(std::move(peer)) {}
  void handleRosterPresence(const gloox::RosterItem& item, const std::string&,
                            gloox::Presence::PresenceType presence, const std::string&) override {
    if (item.jidJID().bare() != peer_ || presence == gloox::Presence::Unavailable) return;
    Print("presence " + peer_);
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      ++g_presences_since_login;
    }
    g_changed.notify_all();
  }
  bool handleSubscriptionRequest(const gloox::JID& jid, const std::string&) override {
    return jid.bare() == peer_;
  }

 private:
  std::string peer_;
};

template <typename P>
bool WaitFor(P&& predicate, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(g_mutex);
  return g_changed.wait_for(lock, timeout, predicate);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) return 2;
  const int port = std::atoi(argv[1]);
  const std::string ca = argv[2], domain = argv[3], user = argv[4], digest = argv[5];
  const std::string peer = std::string(argv[6]) + "@" + domain;
  im::protocol::SetImDomain(domain);
  im::ClientSettings settings;
  settings.caCerts = {ca};
  settings.connectionKey = "quorvane-dev-key-000";
  if (const char* key = std::getenv("QUORVANE_CONNECTION_KEY")) settings.connectionKey = key;
  im::SetClientSettings(settings);

  auto* root = static_cast<im::ManagerBaseImpl*>(im::ManagerBase::GetInstance());
  Account account_events;
  Roster roster_events(peer);
  int status = 1;
  if (root->Run() == 0) {
    im::AccountManager* account = root->GetAccountManager();
    account->AddCallBack(&account_events);
    root->Roster()->registerRosterListener(&roster_events, /*subscriptionMode=*/true);
    im::LoginInfo login;
    login.FillByUID(im::UID(user + "@" + domain), digest, im::OnlineStatusAvailable, u"",
                    "windows");
    for (int round = 1; round <= 2; ++round) {
      // Connect and log in, again and again while the server is away.
      bool in = false;
      for (int attempt = 0; attempt < 300 && !in; ++attempt) {
        {
          std::lock_guard<std::mutex> lock(g_mutex);
          g_disconnected = false;
          g_presences_since_login = 0;
        }
        in = root->Connect("127.0.0.1", port, 5000) == 0 && account->Login(login, 10000) == 0;
        if (!in) WaitFor([] { return false; }, std::chrono::milliseconds(100));
      }
      if (!in) break;
      Print("logged-in " + std::to_string(round));
      root->Roster()->subscribe(gloox::JID(peer), argv[6], {}, "");
      if (!WaitFor([] { return g_presences_since_login > 0; }, std::chrono::seconds(60))) break;
      if (round == 2) {
        status = 0;
        break;
      }
      // The test restarts the server now.
      if (!WaitFor([] { return g_disconnected; }, std::chrono::seconds(60))) break;
    }
    root->Roster()->removeRosterListener();
    account->RemoveCallBack(&account_events);
    root->Release();
  }
  im::ManagerBase::DeleteInstance();
  return status;
}
