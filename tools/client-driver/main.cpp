// The client driver: one instance of the IM library in this process, driven
// by line commands on stdin, for tests with several clients (the library's
// root object is one per process). testsupport::ClientDriver starts it.
//
// Commands (one per line, words separated by single spaces; HEX is the
// UTF-8 text in hexadecimal, "-" for empty):
//   connect HOST PORT DOMAIN CA_FILE   start the library and connect
//   login USER DIGEST [RESOURCE]       log in as USER@DOMAIN, available, with
//                                      RESOURCE (default "driver"); answers
//                                      once the roster is in and the initial
//                                      presence has gone out
//   presence VALUE                     set the own presence (1 available, 3 away,
//                                      4 busy, 5 extended away, 6 unavailable)
//   priority N                         send the own presence again with priority N
//                                      (a negative one takes no calls or messages
//                                      sent to the bare address)
//   directed-presence JID VALUE        send a presence (VALUE as above) to JID only
//   subscribe JID                      add JID as a contact and accept its request
//   send-chat JID TEXT...              send a chat message (TEXT as text and markup)
//   send-message JID TIME HEX HEX      send a chat message with this time, text
//                                      and markup
//   send-chats JID FIRST COUNT         send COUNT chat messages "m<TIME>" with the
//                                      times FIRST, FIRST+1, …: "ok SENT REFUSED",
//                                      an event "send-refused TIME" for each
//                                      message the library refused
//   accept JID [GROUP]                 accept JID's friend request
//   refuse JID                         refuse JID's friend request
//   remove-contact JID [GROUP]         remove JID (from GROUP)
//   move-contact FROM TO JID           move JID from group FROM to group TO
//   add-to-group GROUP JID             add JID to GROUP
//   rename-group OLD NEW               rename a group ("-" as NEW removes it)
//   refresh MS                         refresh the roster: "ok RESULT"
//   groups                             "ok GROUP=JID,JID GROUP=…" of the roster
//                                      (the empty group as "-")
//   expect-chats FROM COUNT TIMEOUT_MS wait until chat messages with COUNT
//                                      distinct times came from FROM: "ok
//                                      DISTINCT REPEATED" (REPEATED: messages
//                                      whose time came before), else "error
//                                      DISTINCT REPEATED"
//   expect-event EVENT... [TIMEOUT_MS] wait for an event line "event EVENT..."
//                                      (an event is matched once); a last
//                                      word of digits is the time-out
//   group-…                            chat groups: see GroupCommands.h
//   meeting-…                          arranged meetings: see MeetingCommands.h
//   file-…                             the file manager: see FileCommands.h
//   avatar-download USER               fetch USER's avatar from the file service
//   call-…, video-…                    voice and video calls: see CallCommands.h
//   dg-…                               discussion groups: see DiscussCommands.h
//   quit                               log out (as the program does when it
//                                      quits, also after a lost link),
//                                      release the library and end
// Every command is answered with one line, "ok [detail]" or "error <what>".
// Events are written as they happen, from the library's threads:
//   event presence JID                 a roster contact is available
//   event offline JID                  a roster contact went unavailable
//   event chat FROM TEXT               a chat message arrived (its markup, or
//                                      its plain text when it has none)
//   event message FROM TIME HEX HEX    the same message: time, text, markup
//   event request JID                  JID asks to become a contact
//   event accepted JID / refused JID   the answer to the user's request
//   event removed JID                  a contact left the roster
//   event roster COUNT                 the roster arrived
//   event avatar JID HEX               JID's avatar picture arrived (its bytes)
//   event avatar-failed JID ERROR      fetching it failed
//   event disconnect CONFLICT REASON   the link was lost
//   event undelivered JID TIME         a chat message sent to JID with this time
//                                      was finally not delivered
//
// The connection key comes from QUORVANE_CONNECTION_KEY when set.
#include <gloox/tag.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iostream>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CallCommands.h"
#include "CommandText.h"
#include "DiscussCommands.h"
#include "FileCommands.h"
#include "GroupCommands.h"
#include "MeetingCommands.h"
#include "ManagerBaseImpl.h"
#include "crypto/Encoding.h"
#include "im/Contacts.h"
#include "imcore/Protocol.h"
#include "managers/RosterManager.h"
#include "managers/Settings.h"
#include "media/Engine.h"
#include "meeting/Meeting.h"
#include "p2p/P2P.h"
#include "xmpp/Handlers.h"

namespace {

using driver::Hex;
using driver::OneLine;
using driver::Result;

// The drivers serve tests against servers on this machine: the time-outs
// only bound a hang, and a loaded machine must not run into them.
constexpr int kConnectTimeoutMs = 60000;
constexpr int kLoginTimeoutMs = 60000;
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

// Tells the login command when the session is fully up: the server drops a
// presence or an invitation to the bare account while none of its devices is
// available, so "login" answers only after the initial presence went out.
// onStreamEvent fires on the parse thread, onDisconnect on the thread that
// ends the link.
class SessionReady : public gloox::ConnectionListener {
 public:
  // Before the login starts: what came before does not count.
  void Reset() {
    std::lock_guard<std::mutex> lock(lock_);
    finished_ = false;
    lost_ = false;
  }
  // True once the session is up; false when the link was lost or the wait ran out.
  bool Wait(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(lock_);
    changed_.wait_for(lock, timeout, [&] { return finished_ || lost_; });
    return finished_;
  }

  void onConnect() override {}
  void onDisconnect(gloox::ConnectionError) override {
    {
      std::lock_guard<std::mutex> lock(lock_);
      lost_ = true;
    }
    changed_.notify_all();
  }
  bool onCertificateCheck(const gloox::CertInfo&) override { return true; }
  void onStreamEvent(int event) override {
    if (event != gloox::kStreamEventFinished) return;
    {
      std::lock_guard<std::mutex> lock(lock_);
      finished_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool finished_ = false;
  bool lost_ = false;
};

bool FromHex(const std::string& hex, std::string* bytes) {
  if (hex == "-") {
    bytes->clear();
    return true;
  }
  std::optional<std::string> decoded = crypto::HexDecode(hex);
  if (!decoded) return false;
  *bytes = std::move(*decoded);
  return true;
}

// Runs friend-request answers off the parse thread (they wait for the
// server, whose answers only that thread handles).
class Worker {
 public:
  Worker() : thread_([this] { Loop(); }) {}
  ~Worker() { Stop(); }
  // Runs what was posted, then ends the thread; later posts are dropped.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(lock_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  void Post(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      if (stop_) return;
      tasks_.push_back(std::move(task));
    }
    changed_.notify_all();
  }

 private:
  void Loop() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(lock_);
        changed_.wait(lock, [&] { return stop_ || !tasks_.empty(); });
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  bool stop_ = false;
  std::thread thread_;
};

// Fires on the contact manager's avatar threads.
class AvatarEvents : public im::ContactAvatarCallback {
 public:
  void OnAvatarUploadProgress(const im::UID&, int, int) override {}
  void OnAvatarUploadFailed(const im::UID&, bool, int) override {}
  void OnAvatarDownloadData(const im::UID& uid, int total, int received,
                            const void* bytes) override {
    if (received != total || total <= 0) return;
    g_out.Event("avatar " + uid.ToString() + " " +
                crypto::HexEncode(
                    std::string(static_cast<const char*>(bytes), static_cast<size_t>(total))));
  }
  void OnAvatarDownloadFailed(const im::UID& uid, bool, int error) override {
    g_out.Event("avatar-failed " + uid.ToString() + " " + std::to_string(error));
  }
};

// Fires on "ClientBase::ParseThread".
class ContactEvents : public im::ContactManagerCallback {
 public:
  explicit ContactEvents(Worker* worker) : worker_(worker) {}

  void SetManager(im::ContactManager* manager) { manager_ = manager; }
  void Allow(const std::string& jid) {
    std::lock_guard<std::mutex> lock(lock_);
    allowed_.insert(jid);
  }

  void OnRosterReceived(im::WideRoster* roster) override {
    std::map<std::u16string, std::list<im::WideRosterItem*>> groups;
    roster->GetGroups(groups);
    std::set<std::string> jids;
    for (const auto& [name, items] : groups) {
      for (im::WideRosterItem* item : items) jids.insert(item->jid());
    }
    g_out.Event("roster " + std::to_string(jids.size()));
  }
  void OnSubscription(const im::UID& uid, int& kind, const std::u16string&) override {
    const std::string jid = uid.ToString();
    if (kind == 2) return g_out.Event("accepted " + jid);
    if (kind == 3) return g_out.Event("refused " + jid);
    g_out.Event("request " + jid);
    bool allowed;
    {
      std::lock_guard<std::mutex> lock(lock_);
      allowed = allowed_.count(jid) != 0;
    }
    if (allowed && manager_ != nullptr) {
      im::ContactManager* manager = manager_;
      worker_->Post([manager, uid] { manager->AcceptRequest(uid, u"", u""); });
    }
  }
  void OnContactRemoved(const im::UID& uid) override { g_out.Event("removed " + uid.ToString()); }
  void OnChatMessage(const im::UID& uid, const std::u16string& text, const std::u16string& markup,
                     int64_t time) override {
    const std::string plain = ::WideToUtf8(text);
    const std::string rich = ::WideToUtf8(markup);
    const std::string shown = OneLine(rich.empty() ? plain : rich);
    {
      std::lock_guard<std::mutex> lock(lock_);
      if (!chat_times_[uid.ToString()].insert(time).second) ++repeated_[uid.ToString()];
    }
    chats_changed_.notify_all();
    g_out.Event("message " + uid.ToString() + " " + std::to_string(time) + " " + Hex(plain) + " " +
                Hex(rich));
    g_out.Event("chat " + uid.ToString() + " " + shown);
  }
  // Waits until `count` distinct message times came from `from`.
  std::string ExpectChats(const std::string& from, size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(lock_);
    const bool reached =
        chats_changed_.wait_for(lock, timeout, [&] { return chat_times_[from].size() >= count; });
    return std::string(reached ? "ok " : "error ") + std::to_string(chat_times_[from].size()) + " " +
           std::to_string(repeated_[from]);
  }
  void OnRosterPresence(im::WideRosterItem& item, const std::string&, int presence,
                        const std::u16string&) override {
    g_out.Event((presence == 6 ? "offline " : "presence ") + item.jid());
  }
  void OnNonRosterPresence(im::UID, const std::string&, int, const std::u16string&) override {}
  void OnChatMessageUndelivered(const im::UID& uid, const std::u16string&, const std::u16string&,
                                int64_t time) override {
    g_out.Event("undelivered " + uid.ToString() + " " + std::to_string(time));
  }

 private:
  Worker* worker_;
  im::ContactManager* manager_ = nullptr;
  std::mutex lock_;
  std::set<std::string> allowed_;
  std::condition_variable chats_changed_;
  std::map<std::string, std::set<int64_t>> chat_times_;  // by sender
  std::map<std::string, size_t> repeated_;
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
    if (command == "login" && words.size() == 4) return Login(words[1], words[2], words[3]);
    if (command == "subscribe" && words.size() == 2) return Subscribe(words[1]);
    if (command == "presence" && words.size() == 2 && account_manager_ != nullptr) {
      return Result(account_manager_->SetPresence(
          static_cast<im::OnlineStatus>(std::atoi(words[1].c_str())), u""));
    }
    if (command == "priority" && words.size() == 2 && running_) {
      root_->Client().setPriority(std::atoi(words[1].c_str()));
      root_->Client().sendPresence();
      return "ok";
    }
    if (command == "directed-presence" && words.size() == 3 && running_) {
      return DirectedPresence(words[1], std::atoi(words[2].c_str()));
    }
    if (command == "set-nickname" && words.size() >= 2 && account_manager_ != nullptr) {
      // The own vCard with this nickname (the rest of the line) stored.
      const size_t start = line.find(words[1]);
      im::WideVCard vcard;
      const int fetched = account_manager_->GetOwnVCard(&vcard, kLoginTimeoutMs);
      if (fetched != 0) vcard = im::WideVCard();
      vcard.setNickname(::Utf8ToWide(line.substr(start)));
      return Result(account_manager_->StoreOwnVCard(vcard, kLoginTimeoutMs));
    }
    if (command == "send-chat" && words.size() >= 3) {
      // The text is the rest of the line as it was written.
      const size_t start = line.find(words[1]) + words[1].size() + 1;
      const std::u16string text = ::Utf8ToWide(line.substr(start));
      return Result(Contacts() ? contacts_->SendMessage(im::UID(words[1]), text, text, 0) : 9);
    }
    if (command == "send-message" && words.size() == 5) {
      std::string text, markup;
      if (!FromHex(words[3], &text) || !FromHex(words[4], &markup)) return "error hex";
      char* end = nullptr;
      const long long time = std::strtoll(words[2].c_str(), &end, 10);
      if (end == words[2].c_str() || *end != '\0') return "error time";
      return Result(Contacts() ? contacts_->SendMessage(im::UID(words[1]), ::Utf8ToWide(text),
                                                        ::Utf8ToWide(markup), time)
                               : 9);
    }
    if (command == "expect-chats" && words.size() == 4) {
      if (!IsNumber(words[2]) || !IsNumber(words[3])) return "error numbers";
      return contact_events_.ExpectChats(words[1], std::stoul(words[2]),
                                         std::chrono::milliseconds(std::stol(words[3])));
    }
    if (command == "send-chats" && words.size() == 4) {
      if (!Contacts()) return "error not running";
      if (!IsNumber(words[2]) || !IsNumber(words[3])) return "error numbers";
      const long long first = std::atoll(words[2].c_str());
      const long long count = std::atoll(words[3].c_str());
      long long refused = 0;
      for (long long time = first; time < first + count; ++time) {
        const std::u16string text = ::Utf8ToWide("m" + std::to_string(time));
        if (contacts_->SendMessage(im::UID(words[1]), text, u"", time) != 0) {
          ++refused;
          g_out.Event("send-refused " + std::to_string(time));
        }
      }
      return "ok " + std::to_string(count - refused) + " " + std::to_string(refused);
    }
    if (!Contacts()) return "error not running";
    const auto wide = [&](size_t i) {
      return i < words.size() && words[i] != "-" ? ::Utf8ToWide(words[i]) : std::u16string();
    };
    if (command == "accept" && words.size() >= 2) {
      return Result(contacts_->AcceptRequest(im::UID(words[1]), u"", wide(2)));
    }
    if (command == "refuse" && words.size() == 2) {
      return Result(contacts_->RefuseRequest(im::UID(words[1])));
    }
    if (command == "remove-contact" && words.size() >= 2) {
      return Result(contacts_->RemoveContact(im::UID(words[1]), wide(2)));
    }
    if (command == "move-contact" && words.size() == 4) {
      return Result(contacts_->MoveContact(wide(1), wide(2), im::UID(words[3])));
    }
    if (command == "add-to-group" && words.size() == 3) {
      return Result(contacts_->AddContactToGroup(wide(1), im::UID(words[2])));
    }
    if (command == "rename-group" && words.size() == 3) {
      return Result(contacts_->RenameGroup(wide(1), wide(2)));
    }
    if (command == "refresh" && words.size() == 2 && IsNumber(words[1])) {
      return "ok " + std::to_string(contacts_->RefreshRoster(std::atoi(words[1].c_str())));
    }
    if (command == "groups" && words.size() == 1) return Groups();
    if (command == "avatar-download" && words.size() == 2) {
      return Result(contacts_->DownloadAvatarAsync(words[1]));
    }
    if (command == "expect-event" && words.size() >= 2) return ExpectEvent(words);
    if (std::string reply; groups_ && groups_->Run(words, line, &reply)) return reply;
    if (std::string reply; meetings_ && meetings_->Run(words, line, &reply)) return reply;
    if (std::string reply; files_ && files_->Run(words, &reply)) return reply;
    if (std::string reply; calls_ && calls_->Run(words, line, &reply)) return reply;
    if (std::string reply; discuss_ && discuss_->Run(words, line, &reply)) return reply;
    return "error unknown command: " + line;
  }

  // Ends the session as the program does when it quits: what waited for it
  // is settled (an "undelivered" event for each chat the server never took).
  void LogOut() {
    if (root_ != nullptr && running_ && account_manager_ != nullptr) account_manager_->Logout(true);
  }

  void Release() {
    if (root_ == nullptr) return;
    if (running_) {
      root_->Client().removeConnectionListener(&session_ready_);
      if (contacts_ != nullptr) {
        contacts_->RemoveCallback(&contact_events_);
        contacts_->RemoveAvatarCallback(&avatar_events_);
      }
      worker_.Stop();
      contacts_ = nullptr;
      root_->Release();  // the contact manager's use
      account_manager_->RemoveCallBack(&account_);
      groups_.reset();
      root_->Release();  // the group manager's use
      meetings_.reset();
      root_->Release();  // the meeting arrangement's use
      root_->Release();  // the meeting manager's use
      files_.reset();
      root_->Release();  // the file manager's use
      calls_.reset();
      discuss_.reset();
      root_->Release();  // the P2P manager's use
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
      p2p::SetCallMediaEngine(GetInterface(), GetEngineWrapper());
      meeting::SetMeetingMediaEngine(GetInterface(), GetEngineWrapper());
      root_ = static_cast<im::ManagerBaseImpl*>(im::ManagerBase::GetInstance());
      if (const int error = root_->Run(); error != 0) return "error run " + std::to_string(error);
      running_ = true;
      account_manager_ = root_->GetAccountManager();
      account_manager_->AddCallBack(&account_);
      root_->Client().registerConnectionListener(&session_ready_);
      contacts_ = root_->GetContactManager();
      if (contacts_ == nullptr) return "error no contact manager";
      contact_events_.SetManager(contacts_);
      contacts_->AddCallback(&contact_events_);
      contacts_->AddAvatarCallback(&avatar_events_);
      groups_ = std::make_unique<GroupCommands>(
          root_->GetGroupManager(), [](const std::string& event) { g_out.Event(event); });
      meetings_ =
          std::make_unique<MeetingCommands>(root_->GetMeetingArrange(), root_->GetMeetingManager(),
                                            [](const std::string& event) { g_out.Event(event); });
      files_ = std::make_unique<FileCommands>(root_->GetFileManager(), &root_->Client(),
                                              [](const std::string& event) { g_out.Event(event); });
      p2p::P2PManager* calls = root_->GetP2PManager();
      calls_ = std::make_unique<CallCommands>(
          calls != nullptr ? calls->GetP2PVoice() : nullptr,
          calls != nullptr ? calls->GetP2PVideo() : nullptr,
          [](const std::string& event) { g_out.Event(event); });
      discuss_ = std::make_unique<DiscussCommands>(
          calls, &root_->Client(), [](const std::string& event) { g_out.Event(event); });
    }
    const int error = root_->Connect(host, port, kConnectTimeoutMs);
    return error == 0 ? "ok" : "error connect " + std::to_string(error);
  }

  std::string Login(const std::string& user, const std::string& digest,
                    const std::string& resource = "driver") {
    if (!running_) return "error not connected";
    im::LoginInfo login;
    login.FillByUID(im::UID(user + "@" + domain_), digest, im::OnlineStatusAvailable, u"",
                    resource);
    session_ready_.Reset();
    const int error = account_manager_->Login(login, kLoginTimeoutMs);
    if (error != 0) return "error login " + std::to_string(error);
    if (!session_ready_.Wait(std::chrono::milliseconds(kLoginTimeoutMs))) {
      return "error login session not up";
    }
    return "ok";
  }

  bool Contacts() const { return running_ && contacts_ != nullptr; }

  // A presence to one user only (RFC 6121 4.6), as a program sends one.
  std::string DirectedPresence(const std::string& to, int value) {
    static const char* const kShow[] = {"", "", "chat", "away", "dnd", "xa"};
    if (value < im::OnlineStatusAvailable || value > im::OnlineStatusUnavailable)
      return "error presence value";
    auto* stanza = new gloox::Tag("presence");
    stanza->addAttribute("to", to);
    if (value == im::OnlineStatusUnavailable) {
      stanza->addAttribute("type", "unavailable");
    } else if (value >= im::OnlineStatusChat) {
      new gloox::Tag(stanza, "show", kShow[value]);
    }
    root_->Client().send(stanza);
    return "ok";
  }

  std::string Subscribe(const std::string& jid) {
    if (!Contacts()) return "error not connected";
    contact_events_.Allow(jid);
    return Result(contacts_->AddContact(im::UID(jid), u"", u"", u""));
  }

  std::string Groups() {
    im::WideRoster* roster = contacts_->GetRoster();
    std::map<std::u16string, std::list<im::WideRosterItem*>> groups;
    roster->GetGroups(groups);
    std::string out = "ok";
    for (const auto& [name, items] : groups) {
      out += " " + (name.empty() ? std::string("-") : ::WideToUtf8(name)) + "=";
      bool first = true;
      for (im::WideRosterItem* item : items) {
        out += (first ? "" : ",") + item->jid();
        first = false;
      }
    }
    contacts_->ReleaseRoster(roster);
    return out;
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
  im::ContactManager* contacts_ = nullptr;  // one use, released in Release
  AccountEvents account_;
  SessionReady session_ready_;
  Worker worker_;
  ContactEvents contact_events_{&worker_};
  AvatarEvents avatar_events_;
  std::unique_ptr<GroupCommands> groups_;
  std::unique_ptr<MeetingCommands> meetings_;
  std::unique_ptr<FileCommands> files_;
  std::unique_ptr<CallCommands> calls_;
  std::unique_ptr<DiscussCommands> discuss_;
};

}  // namespace

int main() {
  Driver driver;
  for (std::string line; std::getline(std::cin, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "quit") {
      driver.LogOut();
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
