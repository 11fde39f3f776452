// CContactMgr: the main program's store of what it knows about other users
// for one login: a ContactInfo per account (filled lazily and completed by a
// refresh worker that asks for vCards, avatar stamps and avatars), the chat
// groups and roster groups, the avatar files and stamps, and the entry points
// into the account's chat and meeting history.
//
//   CContactMgr contacts(host);
//   contacts.StartRefresh();
//   ContactInfo bob = contacts.GetContactOrAdd("bob@localhost");  // at once; the worker completes it
//   ...
//   contacts.StopRefresh();
//
// Threads: any. Records are copied out under the cache's locks; no lock is
// held while the cache calls the host or a listener. Listeners are called on
// the thread whose operation changed the record. The refresh worker
// "CContactMgr::RefreshInfoProc" serves at most one contact per pass.
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_set>

#include "chat/ContactCacheHost.h"
#include "chat/ContactInfo.h"
#include "os/ListenerList.h"
#include "shell/CoolingThread.h"

struct ContactHistoryItem {
  int32_t id = -1;
  std::string sender;
  std::string content;
  int64_t time = 0;
};

struct GroupHistoryItem {
  std::string id;  // the group or meeting id as decimal text
  std::string sender;
  std::string content;
  int64_t time = 0;
};

class CContactMgr {
 public:
  static constexpr int kRequestTimeoutMs = 5000;
  static constexpr std::chrono::milliseconds kFirstStampRetry{1000};
  static constexpr std::chrono::milliseconds kLongestStampRetry{300000};
  // How often the refresh worker asks for one contact's vCard at most.
  static constexpr int kVCardAsks = 3;

  explicit CContactMgr(
      ContactCacheHost& host, std::chrono::milliseconds refreshPass = std::chrono::milliseconds(10),
      std::chrono::milliseconds vCardAnswerWait = std::chrono::milliseconds(kRequestTimeoutMs));
  ~CContactMgr();
  CContactMgr(const CContactMgr&) = delete;
  CContactMgr& operator=(const CContactMgr&) = delete;

  // --- contact records -----------------------------------------------------
  // The cached record; an account not cached yet is filled from local data
  // and its vCard asked for, waiting up to 5 s. An empty account gives a
  // default record and stores nothing.
  ContactInfo GetContact(const std::string& account);
  // The cached record, or a basic one stored at once (no request).
  ContactInfo GetContactOrAdd(const std::string& account);
  std::map<std::string, ContactInfo> GetAllContacts();
  // Applies a vCard and tells the listeners.
  void SetContact(const std::string& account, const im::WideVCard& vCard);
  void SetContactName(const std::string& account, const std::string& remark);
  // An online presence with an empty resource keeps the previous resource.
  void SetContactStatus(const std::string& account, int32_t presence, const std::string& resource);
  std::string GetContactResource(const std::string& account);
  void SetContactGroupNick(const std::string& account, const std::string& groupId, const std::string& nick);
  // Makes the worker ask the avatar service for the stamp again.
  void ForgetAvatarStamp(const std::string& account);

  void AddListener(IContactMgr* listener);
  // When it returns the listener is not called again.
  void RemoveListener(IContactMgr* listener);

  // --- refresh worker -------------------------------------------------------
  void StartRefresh();
  // Stops the worker, dispatching the calling thread's window messages while
  // it finishes (it may be waiting for this thread's windows).
  void StopRefresh();

  // --- avatars ----------------------------------------------------------------
  // The account's avatar file when it exists, else "".
  std::string GetAvatarPath(const std::string& account);
  std::string GetDefaultAvatarPath();
  // Writes the avatar file; its path, or "" when nothing was written.
  std::string WriteAvatarFile(const std::string& account, const uint8_t* bytes, size_t count);
  int64_t GetAvatarStamp(const std::string& account);
  void SetAvatarStamp(const std::string& account, int64_t stamp);
  // While one is held, records made read their avatar stamps from one read
  // of the whole "avatar.db" made when the first was taken (kept up to date
  // by SetAvatarStamp) instead of an open of the encrypted file per contact,
  // and find their avatar files in one listing of the avatar folder (kept
  // up to date by WriteAvatarFile) instead of a look at the disk per
  // contact: a roster of thousands at login. Any thread.
  class AvatarStampBatch {
   public:
    explicit AvatarStampBatch(CContactMgr& contacts);
    ~AvatarStampBatch();
    AvatarStampBatch(const AvatarStampBatch&) = delete;
    AvatarStampBatch& operator=(const AvatarStampBatch&) = delete;

   private:
    CContactMgr& contacts_;
  };
  // The result of a download the worker asked for (no bytes: it failed).
  void OnAvatarDownloaded(const std::string& account, const uint8_t* bytes, size_t count);
  // Stores a picture whose stamp is known (the own avatar after an upload).
  void SaveAvatar(const std::string& account, const uint8_t* bytes, size_t count, int64_t stamp);

  // --- chat groups and roster groups -------------------------------------------
  void GetGroups(std::map<std::string, GroupInfo>& out);
  // The cached group, else asked of the group service (waiting up to 5 s)
  // and cached even when that fails. An empty name reads as the id.
  GroupInfo GetGroup(const std::string& id);
  void SetGroup(const std::string& id, const im::Group& group);
  void SetGroupOwner(const std::string& id, const std::string& account);
  void SetGroupMemberNick(const std::string& id, const std::string& account, const std::string& nick);

  // Keys are decimal numbers compared as text ("10" before "2").
  void GetRosterGroups(std::map<std::string, std::string>& out);
  std::string GetRosterGroupName(const std::string& key);
  void SetRosterGroupName(const std::string& key, const std::string& name);
  // Removes the first entry in key order with exactly this name.
  void RemoveRosterGroup(const std::string& name);

  // --- history ------------------------------------------------------------------
  bool SaveContactMessage(const std::string& contact, const std::string& sender, const std::string& content,
                          int64_t time);
  std::list<ContactHistoryItem> LoadContactHistory(const std::string& contact, int64_t from, int64_t to,
                                                   int count);
  bool SaveGroupMessage(const std::string& groupId, const std::string& sender, const std::string& content,
                        int64_t time);
  std::list<GroupHistoryItem> LoadGroupHistory(const std::string& groupId, int64_t from, int64_t to, int count);
  bool SaveMeetingMessage(int64_t meetingId, const std::string& sender, const std::string& content, int64_t time);
  std::list<GroupHistoryItem> LoadMeetingMessages(const std::string& meetingId, int64_t from, int64_t to,
                                                  int count);
  void SaveMeetingInfo(const std::string& meetingId, const std::string& sessionGuid);
  std::string GetMeetingSessionGuid(const std::string& meetingId);

 private:
  // Local data only: avatar file and stamp, user id, nickname.
  void FillBasicContact(const std::string& account, ContactInfo& record);
  void ApplyVCard(const im::WideVCard& vCard, ContactInfo& record);
  std::map<std::string, ContactInfo>::iterator RecordLocked(const std::string& account);
  void Notify(ContactInfo record);
  static unsigned RefreshInfoProc(void* self);
  void RefreshLoop();
  bool RefreshPass();
  // Clears a pending mark of a record that is still cached.
  void ClearMark(const std::string& account, bool ContactInfo::*mark);
  std::string HistoryPath(const char* file);

  ContactCacheHost& host_;
  const std::chrono::milliseconds refreshPass_;
  // After this long without an answer a vCard is asked for again.
  const std::chrono::milliseconds vCardAnswerWait_;

  std::shared_mutex contactsLock_;
  std::map<std::string, ContactInfo> contacts_;  // guarded by contactsLock_
  // A failed avatar stamp query is asked again only after a wait that
  // doubles with every failure: asked again on every pass, an avatar
  // service that does not answer took one request every few milliseconds.
  struct StampRetry {
    std::chrono::steady_clock::time_point at;
    std::chrono::milliseconds wait;
  };
  std::map<std::string, StampRetry> stampRetries_;  // guarded by contactsLock_

  std::mutex groupsLock_;
  std::map<std::string, GroupInfo> groups_;  // guarded by groupsLock_

  std::mutex stampBatchLock_;
  int stampBatchHolders_ = 0;                     // guarded by stampBatchLock_
  std::optional<std::map<std::string, int64_t>> stampBatch_;  // guarded by stampBatchLock_
  // The avatar folder and the names of the files in it, while a batch is
  // held and the folder could be listed; guarded by stampBatchLock_.
  struct AvatarFolderListing {
    std::string account;
    std::string folder;
    std::unordered_set<std::string> files;
  };
  std::optional<AvatarFolderListing> avatarListing_;

  std::mutex rosterGroupsLock_;
  std::map<std::string, std::string> rosterGroups_;  // guarded by rosterGroupsLock_

  // Fires on the thread of the operation that changed the record.
  os::ListenerList<IContactMgr> listeners_;

  std::atomic<bool> stopRequested_{false};
  CoolingThread refresh_;  // last: the worker ends before the state above goes
};
