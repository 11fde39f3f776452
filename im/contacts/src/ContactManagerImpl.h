// The contact manager: roster, presence and chat messages, friend requests
// and roster groups, contact search and phone-book matching, vCards and
// avatar requests.
//
// Threads: ContactManagerCallback and VCardCallback calls come on
// "ClientBase::ParseThread", one at a time; operations are called on the
// main program's worker threads (never on the parse thread: the waiting ones
// wait for answers only that thread handles).
#pragma once

#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ChatMessaging.h"
#include "RequestTable.h"
#include "WideRosterImpl.h"
#include "im/Contacts.h"
#include "im/ManagerBase.h"
#include "imcore/Logging.h"
#include "managers/RosterManager.h"
#include "net/base/Sigslot.h"
#include "network/session/AvatarSession.h"
#include "os/ListenerList.h"
#include "xmpp/Handlers.h"
#include "xmpp/IMClient.h"
#include "xmpp/Search.h"

namespace im::contacts {

// An IPv4 address and port of the avatar server.
struct AvatarServer {
  std::string ip;
  uint16_t port = 0;
  bool operator==(const AvatarServer& other) const = default;
};

class ContactManagerImpl : public ContactManager,
                           public gloox::RosterListener,
                           public gloox::MessageHandler,
                           public gloox::IqHandler,
                           public IMSearchHandler,
                           public AccountManagerCallBack,
                           public sigslot::has_slots<> {
 public:
  // The group used when a request names none.
  static constexpr char16_t kDefaultGroup[] = u"我的好友";
  // How long a roster write waits for the server's push of the changed item
  // once the write was answered (a server pushes it before or after that).
  static constexpr int kRosterPushWaitMs = 3000;
  // How long the avatar server address request waits.
  static constexpr int kAvatarAddressTimeoutMs = 10000;
  // The server's stanza limit is 256 KiB: time stamps are asked for in
  // requests of at most this many users.
  static constexpr size_t kAvatarStampsPerRequest = 1000;

  ContactManagerImpl(IMClient* client, ManagerBase* root, AccountManager* account,
                     gloox::RosterManager* roster);
  ~ContactManagerImpl() override;
  ContactManagerImpl(const ContactManagerImpl&) = delete;
  ContactManagerImpl& operator=(const ContactManagerImpl&) = delete;

  // The link was lost: the cached snapshot is dropped.
  void DropCachedRoster();

  // ContactManager.
  int AddCallback(ContactManagerCallback* callback) override;
  int RemoveCallback(ContactManagerCallback* callback) override;
  int AddAvatarCallback(ContactAvatarCallback* callback) override;
  int RemoveAvatarCallback(ContactAvatarCallback* callback) override;
  WideRoster* GetRoster() override;
  void ReleaseRoster(WideRoster* roster) override;
  int RefreshRoster(int ms) override;
  int Synchronize() override;
  int AddContact(const UID& uid, const std::u16string& name, const std::u16string& group,
                 const std::u16string& message) override;
  int AcceptRequest(const UID& uid, const std::u16string& name,
                    const std::u16string& group) override;
  int RefuseRequest(const UID& uid) override;
  int RemoveContact(const UID& uid, const std::u16string& group) override;
  int GetVCard(const UID& uid, WideVCard* vcard, int ms) override;
  int FetchVCard(const UID& uid, VCardCallback* callback) override;
  int DownloadAvatarAsync(const std::string& avatarId) override;
  int UploadAvatarAsync(int tag, const void* data, int length) override;
  int QueryAvatarInfo(const std::list<std::string>& uids, std::map<UID, int64_t>* stamps,
                      int ms) override;
  int SendMessage(const UID& uid, const std::u16string& text, const std::u16string& markup,
                  int64_t time) override;
  int RenameGroup(const std::u16string& oldName, const std::u16string& newName) override;
  int RemoveGroup(const std::u16string& name) override;
  int MoveContact(const std::u16string& fromGroup, const std::u16string& toGroup,
                  const UID& uid) override;
  int AddContactToGroup(const std::u16string& group, const UID& uid) override;
  std::list<SearchResultItem> SearchContact(const std::string& userName, const std::u16string& nick,
                                            const std::string& email, const std::string& phone,
                                            int* total, int pageSize, int pageIndex,
                                            int ms) override;
  int MatchPhoneContacts(const std::list<std::string>& phones,
                         std::list<PhoneContactInfoItem>* matches, int ms) override;

  // Forgets a vCard callback's pending FetchVCard answers (call before the
  // callback object goes away).
  void CancelVCardFetches(VCardCallback* callback);
  // Chat messages sent and not yet known to be delivered (tests).
  size_t PendingChatCount() const { return chat_.PendingCount(); }
  // The avatar server known now (test and diagnostics).
  std::vector<AvatarServer> AvatarServers() const;

  // gloox::RosterListener (parse thread).
  void handleItemAdded(const gloox::JID& jid) override;
  void handleItemSubscribed(const gloox::JID& jid) override;
  void handleItemRemoved(const gloox::JID& jid) override;
  void handleItemUpdated(const gloox::JID& jid) override;
  void handleItemUnsubscribed(const gloox::JID& jid) override;
  void handleRoster(const gloox::Roster& roster) override;
  void handleRosterPresence(const gloox::RosterItem& item, const std::string& resource,
                            gloox::Presence::PresenceType presence,
                            const std::string& msg) override;
  void handleSelfPresence(const gloox::RosterItem& item, const std::string& resource,
                          gloox::Presence::PresenceType presence, const std::string& msg) override;
  bool handleSubscriptionRequest(const gloox::JID& jid, const std::string& msg) override;
  bool handleUnsubscriptionRequest(const gloox::JID& jid, const std::string& msg) override;
  void handleNonrosterPresence(gloox::Tag* stanza) override;
  void handleRosterError(gloox::Tag* stanza) override;

  // gloox::MessageHandler (parse thread).
  void handleMessage(gloox::Tag* stanza, gloox::MessageSession* session) override;

  // gloox::IqHandler (parse thread).
  bool handleIq(gloox::Tag* stanza) override;
  bool handleIqID(gloox::Tag* stanza, int context) override;

  // IMSearchHandler (parse thread).
  void handleSearchResult(const std::string& from, const std::list<SearchResultItem>& items,
                          int total, int page) override;
  void handleSearchError(const std::string& from, gloox::Tag* stanza) override;

  // AccountManagerCallBack.
  void OnLogin(const UID& uid, const std::string& email, const std::string& unboundEmail,
               const std::string& phone) override;
  void OnLogout() override;
  void OnDisconnect(bool conflict, int reason) override;
  void OnPresenceChanged(OnlineStatus status, const std::u16string& statusText,
                         const std::string& resource) override;

 private:
  // IQ answer contexts.
  enum Context {
    kVCardAsync = 1,
    kPhoneBook = 2,
    kAvatarAddress = 3,
    kAvatarStamps = 4,
    kVCardSync = 5,
    kRosterWrite = 6
  };

  // 9 not running, 10 not connected, 17 not logged in, else 0.
  int StateCheck() const;
  std::string BareJid(const UID& uid) const;
  // Sends `iq` (taken) tracked under its id and waits for the reader's result.
  int Request(gloox::Tag* iq, int context, RequestTable::Reader reader, int ms);
  void MarkRosterChanged() { roster_changed_.store(true, std::memory_order_release); }
  // The live groups (UTF-8) of a roster contact; false when not in the roster.
  bool GroupsOf(const std::string& jid, std::list<std::string>* groups, std::string* name) const;
  // Writes a contact's name and groups to the server roster and waits for
  // its answer: 0, 4 or the server's error.
  int WriteRosterItem(const std::string& jid, const std::string& name,
                      const std::list<std::string>& groups);
  void NotifySubscription(const gloox::JID& jid, int kind, const std::u16string& message);
  // Avatar transfer events, on the avatar pool's threads.
  void OnDownloadData(std::string avatarId, int received, int total, char* bytes);
  void OnDownloadError(std::string avatarId,
                       network::session::IAvatarSession::TransportError error);
  void OnUploadProgress(std::string avatarId, int sent, int total);
  void OnUploadError(std::string avatarId, network::session::IAvatarSession::TransportError error);
  // Hands a finished session to the avatar pool, which deletes it after
  // its queued work (never inside its own signal). The manager leaves the
  // session's signals first: the pool deletes it on its own thread, and a
  // manager still connected would reach into a session going away there when
  // it goes itself. Called without transfer_mutex_: the session's signals
  // are emitted with their locks held and their slots take transfer_mutex_.
  void DisposeSession(network::session::IAvatarSession* session);
  // The download of that avatar, or the upload, ends: its session is taken
  // from the transfers (once) and disposed of; EndUpload answers whether
  // there was one.
  void EndDownload(const std::string& avatarId);
  bool EndUpload();
  // Avatar server address: asks the server when none is known.
  bool AvatarServerAddress(AvatarServer* server);
  int ReadAvatarAddresses(const gloox::Tag* answer);

  log4cplus::Logger logger_ = logging::LoggerConfig::GetLogger("ContactManagerImpl");
  IMClient* client_;
  ManagerBase* root_;
  AccountManager* account_;
  gloox::RosterManager* roster_;

  // Fire on "ClientBase::ParseThread" (undelivered messages also on the
  // thread that logs in or out).
  os::ListenerList<ContactManagerCallback> callbacks_;
  // Chat messages with their delivery (after callbacks_: it tells them).
  ChatMessaging chat_;
  // Fire on the avatar transfer threads.
  os::ListenerList<ContactAvatarCallback> avatar_callbacks_;

  // Roster snapshot cache.
  std::mutex snapshot_mutex_;
  std::unique_ptr<WideRosterImpl> cached_roster_;
  std::atomic<bool> roster_changed_{true};
  std::shared_ptr<RosterEdits> edits_ = std::make_shared<RosterEdits>();

  RequestTable requests_;

  // Roster pushes seen per bare JID, for writes that wait for theirs.
  std::mutex push_mutex_;
  std::condition_variable push_cv_;
  std::map<std::string, uint64_t> pushes_;
  void CountPush(const gloox::JID& jid);

  // FetchVCard answers still expected, by IQ id. The callback runs with no
  // lock held (it may fetch again or cancel); a cancel on another thread
  // waits for a call of that callback in progress.
  std::mutex vcard_mutex_;
  std::condition_variable vcard_done_;
  struct VCardFetch {
    UID uid;
    VCardCallback* callback = nullptr;
  };
  std::map<std::string, VCardFetch> vcard_callbacks_;  // guarded by vcard_mutex_
  VCardCallback* vcard_calling_ = nullptr;             // guarded by vcard_mutex_
  std::thread::id vcard_calling_thread_;               // guarded by vcard_mutex_

  // Search: one at a time; `search_skip_` counts answers of searches whose
  // callers gave up, which are dropped when they come.
  IMSearch search_;
  std::mutex search_serial_;
  std::mutex search_mutex_;
  std::condition_variable search_cv_;
  int search_state_ = 0;  // 1 waiting, 0 answered, 22 error answer
  int search_skip_ = 0;
  std::list<SearchResultItem> search_items_;
  int search_total_ = 0;

  // Running transfers: downloads by avatar id (null while one starts), and
  // the one upload.
  std::mutex transfer_mutex_;
  std::map<std::string, network::session::IAvatarSession*> downloads_;
  network::session::IAvatarSession* upload_ = nullptr;
  bool upload_starting_ = false;

  mutable std::mutex avatar_mutex_;
  std::vector<AvatarServer> avatar_servers_;
};

}  // namespace im::contacts
