// The client driver: one instance of the IM library in this process, driven
// by line commands on stdin, for tests with several clients (the library's
// root object is one per process). testsupport::ClientDriver starts it.
//
// Commands (one per line, words separated by single spaces):
//   connect HOST PORT DOMAIN CA_FILE   start the library and connect
//   login USER DIGEST                  log in as USER@DOMAIN, available
//   subscribe JID                      ask for JID's presence and accept its request
//   send-chat JID TEXT...              send a chat message
//   expect-event EVENT... [TIMEOUT_MS] wait for an event line "event EVENT..."
//                                      (an event is matched once); a last
//                                      word of digits is the time-out
//   group-…                            chat groups: see GroupCommands.h
//   quit                               release the library and end
// Every command is answered with one line, "ok [detail]" or "error <what>".
// Events are written as they happen, from the library's threads:
//   event presence JID                 a roster contact is available
//   event chat FROM TEXT               a chat message arrived
//   event disconnect CONFLICT REASON   the link was lost
//
// The connection key comes from QUORVANE_CONNECTION_KEY when set.
//
// Presence and chat go through the root object's XMPP client and roster
// until the contact manager offers them.
#include <gloox/tag.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "GroupCommands.h"
#include "ManagerBaseImpl.h"
#include "imcore/Protocol.h"
#include "managers/RosterManager.h"
#include "managers/Settings.h"

namespace {

constexpr int kConnectTimeoutMs = 10000;
constexpr int kLoginTimeoutMs = 10000;
constexpr int kDefaultExpectTimeoutMs = 60000;

// stdout and the events not yet matched, shared by the command loop and the
// library's threads.
class Output {
 public:
  void Reply(const std::string& line) { Write(line); }

  // Any thread.
  void Event(const std::string& text) {
    Write("event " + text);
    {
      std::lock_guard<std::mutex> lock(lock_);
      unmatched_.push_back(text);
    }
    changed_.notify_all();
  }

  // Takes the first unmatched event that starts with `prefix`.
  bool Expect(const std::string& prefix, std::chrono::milliseconds timeout, std::string* event) {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, timeout, [&] {
      for (auto it = unmatched_.begin(); it != unmatched_.end(); ++it) {
        if (it->rfind(prefix, 0) == 0) {
          *event = *it;
          unmatched_.erase(it);
          return true;
        }
      }
      return false;
    });
  }

 private:
  void Write(const std::string& line) {
    std::lock_guard<std::mutex> lock(write_lock_);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
  }

  std::mutex write_lock_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::string> unmatched_;
};

Output g_out;

// Fires on the thread that ends the link.
class AccountEvents : public im::AccountManagerCallBack {
 public:
  void OnLogin(const im::UID&, const std::string&, const std::string&,
               const std::string&) override {}
  void OnLogout() override {}
  void OnDisconnect(bool conflict, int reason) override {
    g_out.Event("disconnect " + std::string(conflict ? "true " : "false ") +
                std::to_string(reason));
  }
  void OnPresenceChanged(im::OnlineStatus, const std::u16string&, const std::string&) override {}
};

// Fires on "ClientBase::ParseThread".
class RosterEvents : public gloox::RosterListener {
 public:
  void Allow(const std::string& jid) {
    std::lock_guard<std::mutex> lock(lock_);
    allowed_.insert(jid);
  }

  void handleItemAdded(const gloox::JID&) override {}
  void handleItemSubscribed(const gloox::JID&) override {}
  void handleItemRemoved(const gloox::JID&) override {}
  void handleItemUpdated(const gloox::JID&) override {}
  void handleItemUnsubscribed(const gloox::JID&) override {}
  void handleRoster(const gloox::Roster&) override {}
  void handleRosterPresence(const gloox::RosterItem& item, const std::string&,
                            gloox::Presence::PresenceType presence, const std::string&) override {
    if (presence == gloox::Presence::Unavailable) return;
    g_out.Event("presence " + item.jidJID().bare());
  }
  void handleSelfPresence(const gloox::RosterItem&, const std::string&,
                          gloox::Presence::PresenceType, const std::string&) override {}
  // Only the contacts the script subscribed to are accepted.
  bool handleSubscriptionRequest(const gloox::JID& jid, const std::string&) override {
    std::lock_guard<std::mutex> lock(lock_);
    return allowed_.count(jid.bare()) != 0;
  }
  bool handleUnsubscriptionRequest(const gloox::JID&, const std::string&) override { return false; }
  void handleNonrosterPresence(gloox::Tag*) override {}
  void handleRosterError(gloox::Tag*) override {}

 private:
  std::mutex lock_;
  std::set<std::string> allowed_;
};

// Fires on "ClientBase::ParseThread".
class ChatEvents : public gloox::MessageHandler {
 public:
  void handleMessage(gloox::Tag* stanza, gloox::MessageSession*) override {
    if (stanza == nullptr || stanza->findAttribute("type") != "chat") return;
    const gloox::Tag* body = stanza->findChild("body");
    if (body == nullptr) return;
    // One event is one line.
    std::string text = body->cdata();
    for (char& c : text) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    g_out.Event("chat " + gloox::JID(stanza->findAttribute("from")).bare() + " " + text);
  }
};

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

bool IsNumber(const std::string& text) {
  return !text.empty() && text.size() < 10 &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

class Driver {
 public:
  ~Driver() { Release(); }

  std::string Run(const std::string& line) {
    const std::vector<std::string> words = Words(line);
    if (words.empty()) return "error empty command";
    const std::string& command = words[0];
    if (command == "connect" && words.size() == 5) return Connect(words);
    if (command == "login" && words.size() == 3) return Login(words[1], words[2]);
    if (command == "subscribe" && words.size() == 2) return Subscribe(words[1]);
    if (command == "send-chat" && words.size() >= 3) {
      // The text is the rest of the line as it was written.
      const size_t start = line.find(words[1]) + words[1].size() + 1;
      return SendChat(words[1], line.substr(start));
    }
    if (command == "expect-event" && words.size() >= 2) return ExpectEvent(words);
    if (std::string reply; groups_ && groups_->Run(words, line, &reply)) return reply;
    return "error unknown command: " + line;
  }

  void Release() {
    if (root_ == nullptr) return;
    if (running_) {
      root_->Client().removeMessageHandler(&chat_);
      if (gloox::RosterManager* roster = root_->Roster()) roster->removeRosterListener();
      account_manager_->RemoveCallBack(&account_);
      groups_.reset();
      root_->Release();  // the group manager's use
      root_->Release();  // the account manager's use
    }
    root_ = nullptr;
    running_ = false;
    im::ManagerBase::DeleteInstance();
  }

 private:
  std::string Connect(const std::vector<std::string>& words) {
    const std::string& host = words[1];
    if (!IsNumber(words[2])) return "error port";
    const int port = std::atoi(words[2].c_str());
    domain_ = words[3];
    if (!running_) {
      im::protocol::SetImDomain(domain_);
      im::ClientSettings settings;
      settings.caCerts = {words[4]};
      if (const char* key = std::getenv("QUORVANE_CONNECTION_KEY")) settings.connectionKey = key;
      im::SetClientSettings(settings);
      root_ = static_cast<im::ManagerBaseImpl*>(im::ManagerBase::GetInstance());
      if (const int error = root_->Run(); error != 0) return "error run " + std::to_string(error);
      running_ = true;
      account_manager_ = root_->GetAccountManager();
      account_manager_->AddCallBack(&account_);
      root_->Roster()->registerRosterListener(&roster_, /*subscriptionMode=*/true);
      root_->Client().registerMessageHandler(&chat_);
      groups_ = std::make_unique<GroupCommands>(
          root_->GetGroupManager(), [](const std::string& event) { g_out.Event(event); });
    }
    const int error = root_->Connect(host, port, kConnectTimeoutMs);
    return error == 0 ? "ok" : "error connect " + std::to_string(error);
  }

  std::string Login(const std::string& user, const std::string& digest) {
    if (!running_) return "error not connected";
    im::LoginInfo login;
    login.FillByUID(im::UID(user + "@" + domain_), digest, im::OnlineStatusAvailable, u"",
                    "driver");
    const int error = account_manager_->Login(login, kLoginTimeoutMs);
    return error == 0 ? "ok" : "error login " + std::to_string(error);
  }

  std::string Subscribe(const std::string& jid) {
    if (!running_) return "error not connected";
    roster_.Allow(jid);
    const gloox::JID contact(jid);
    root_->Roster()->subscribe(contact, contact.username(), {}, "");
    return "ok";
  }

  std::string SendChat(const std::string& jid, const std::string& text) {
    if (!running_) return "error not connected";
    auto* message = new gloox::Tag("message");
    message->addAttribute("to", jid);
    message->addAttribute("type", "chat");
    new gloox::Tag(message, "body", text);
    root_->Client().send(message);  // takes the stanza
    return "ok";
  }

  std::string ExpectEvent(std::vector<std::string> words) {
    int timeout_ms = kDefaultExpectTimeoutMs;
    if (words.size() >= 3 && IsNumber(words.back())) {
      timeout_ms = std::atoi(words.back().c_str());
      words.pop_back();
    }
    std::string prefix;
    for (size_t i = 1; i < words.size(); ++i) prefix += (i > 1 ? " " : "") + words[i];
    std::string event;
    if (!g_out.Expect(prefix, std::chrono::milliseconds(timeout_ms), &event)) {
      return "error timeout waiting for " + prefix;
    }
    return "ok " + event;
  }

  im::ManagerBaseImpl* root_ = nullptr;
  im::AccountManager* account_manager_ = nullptr;  // one use, released in Release
  bool running_ = false;
  std::string domain_;
  AccountEvents account_;
  RosterEvents roster_;
  ChatEvents chat_;
  std::unique_ptr<GroupCommands> groups_;
};

}  // namespace

int main() {
  Driver driver;
  for (std::string line; std::getline(std::cin, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "quit") {
      driver.Release();
      g_out.Reply("ok");
      return 0;
    }
    g_out.Reply(driver.Run(line));
  }
  // The test went away without "quit".
  driver.Release();
  return 0;
}
