// The contact manager (roster, friend requests, vCards, avatars, chat
// messages, contact search, phone-book matching), its callbacks, and the wide
// roster snapshot.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "im/Records.h"
#include "im/Types.h"

namespace im {

// The roster group of contacts that see the user's presence but whose
// presence the user does not see.
inline constexpr char16_t kStrangersGroup[] = u"Strangers";

// One presence of a roster contact.
class WideResource {
 public:
  virtual ~WideResource() = default;
  virtual int priority() = 0;
  virtual std::u16string status() = 0;
  virtual int presence() = 0;

 protected:
  WideResource() = default;
  WideResource(const WideResource&) = default;
  WideResource& operator=(const WideResource&) = default;
};

// One roster entry of a snapshot.
class WideRosterItem {
 public:
  virtual ~WideRosterItem() = default;
  virtual void setName(const std::u16string& name) = 0;
  virtual std::u16string name() = 0;
  virtual const std::string& jid() = 0;
  // 0 none, 1 none with ask, 4 to, 5 to with ask, 6 from, 7 from with ask, 8 both.
  virtual int subscription() = 0;
  virtual void setGroups(const std::list<std::u16string>& groups) = 0;
  virtual std::list<std::u16string>& groups() = 0;
  virtual bool changed() = 0;
  virtual bool online() = 0;
  virtual const std::map<std::string, WideResource*>& resources() = 0;
  virtual WideResource* resource(const std::string& name) = 0;

 protected:
  WideRosterItem() = default;
  WideRosterItem(const WideRosterItem&) = default;
  WideRosterItem& operator=(const WideRosterItem&) = default;
};

// A snapshot of the roster, made by ContactManager::GetRoster and given back
// with ContactManager::ReleaseRoster.
class WideRoster {
 public:
  virtual ~WideRoster() = default;
  // Fills `groups` from group name to the snapshot's items (valid while the
  // snapshot lives); always holds the entry with the empty name.
  virtual void GetGroups(std::map<std::u16string, std::list<WideRosterItem*>>& groups) = 0;

 protected:
  WideRoster() = default;
  WideRoster(const WideRoster&) = default;
  WideRoster& operator=(const WideRoster&) = default;
};

// Contact events, on "ClientBase::ParseThread", under the manager's callback
// lock: copy what is kept and hand work to the UI thread; never add or
// remove contact callbacks from inside a call.
class ContactManagerCallback {
 public:
  // `roster` is valid only during the call.
  virtual void OnRosterReceived(WideRoster* roster) = 0;
  // kind: 1 request received, 2 the user's request accepted, 3 refused or cancelled.
  virtual void OnSubscription(const UID& uid, int& kind, const std::u16string& message) = 0;
  virtual void OnContactRemoved(const UID& uid) = 0;
  virtual void OnChatMessage(const UID& uid, const std::u16string& text,
                             const std::u16string& markup, int64_t time) = 0;
  // `item` is valid only during the call. A person logged in from several
  // places is shown as his most available session: `resource`, `presence`
  // and `status` are that session's; 6 (unavailable) only once his last
  // session has gone. The same for users outside the roster.
  virtual void OnRosterPresence(WideRosterItem& item, const std::string& resource, int presence,
                                const std::u16string& status) = 0;
  virtual void OnNonRosterPresence(UID uid, const std::string& resource, int presence,
                                   const std::u16string& status) = 0;
  // A chat message that SendMessage took (to `uid`, with its text, markup
  // and time) was finally not delivered: the server went away before the
  // receiver had it and it could not be sent again, or the receiver cannot
  // be reached. Also on the thread that logs in or out.
  virtual void OnChatMessageUndelivered(const UID& uid, const std::u16string& text,
                                        const std::u16string& markup, int64_t time) {
    (void)uid, (void)text, (void)markup, (void)time;
  }

 protected:
  ContactManagerCallback() = default;
  ContactManagerCallback(const ContactManagerCallback&) {}
  ContactManagerCallback& operator=(const ContactManagerCallback&) { return *this; }
  ~ContactManagerCallback() = default;
};

// Avatar transfer events, on the avatar transfer threads. `bytes` belongs to
// the transfer and is valid only during the call.
class ContactAvatarCallback {
 public:
  virtual void OnAvatarUploadProgress(const UID& uid, int total, int sent) = 0;
  virtual void OnAvatarUploadFailed(const UID& uid, bool flag, int error) = 0;
  virtual void OnAvatarDownloadData(const UID& uid, int total, int received, const void* bytes) = 0;
  virtual void OnAvatarDownloadFailed(const UID& uid, bool flag, int error) = 0;

 protected:
  ContactAvatarCallback() = default;
  ContactAvatarCallback(const ContactAvatarCallback&) {}
  ContactAvatarCallback& operator=(const ContactAvatarCallback&) { return *this; }
  ~ContactAvatarCallback() = default;
};

// The answer to ContactManager::FetchVCard, on "ClientBase::ParseThread".
class VCardCallback {
 public:
  virtual void OnVCard(const UID& uid, const WideVCard& vcard) = 0;

 protected:
  VCardCallback() = default;
  VCardCallback(const VCardCallback&) {}
  VCardCallback& operator=(const VCardCallback&) { return *this; }
  ~VCardCallback() = default;
};

class ContactManager {
 public:
  virtual int AddCallback(ContactManagerCallback* callback) = 0;
  virtual int RemoveCallback(ContactManagerCallback* callback) = 0;
  virtual int AddAvatarCallback(ContactAvatarCallback* callback) = 0;
  virtual int RemoveAvatarCallback(ContactAvatarCallback* callback) = 0;
  // A new snapshot, owned by the caller until ReleaseRoster.
  virtual WideRoster* GetRoster() = 0;
  virtual void ReleaseRoster(WideRoster* roster) = 0;
  virtual int RefreshRoster(int ms) = 0;
  virtual int Synchronize() = 0;
  virtual int AddContact(const UID& uid, const std::u16string& name, const std::u16string& group,
                         const std::u16string& message) = 0;
  virtual int AcceptRequest(const UID& uid, const std::u16string& name,
                            const std::u16string& group) = 0;
  virtual int RefuseRequest(const UID& uid) = 0;
  virtual int RemoveContact(const UID& uid, const std::u16string& group) = 0;
  virtual int GetVCard(const UID& uid, WideVCard* vcard, int ms) = 0;
  virtual int FetchVCard(const UID& uid, VCardCallback* callback) = 0;
  virtual int DownloadAvatarAsync(const std::string& avatarId) = 0;
  virtual int UploadAvatarAsync(int tag, const void* data, int length) = 0;
  virtual int QueryAvatarInfo(const std::list<std::string>& uids, std::map<UID, int64_t>* stamps,
                              int ms) = 0;
  virtual int SendMessage(const UID& uid, const std::u16string& text, const std::u16string& markup,
                          int64_t time) = 0;
  virtual int RenameGroup(const std::u16string& oldName, const std::u16string& newName) = 0;
  virtual int RemoveGroup(const std::u16string& name) = 0;
  virtual int MoveContact(const std::u16string& fromGroup, const std::u16string& toGroup,
                          const UID& uid) = 0;
  virtual int AddContactToGroup(const std::u16string& group, const UID& uid) = 0;
  virtual std::list<SearchResultItem> SearchContact(const std::string& userName,
                                                    const std::u16string& nick,
                                                    const std::string& email,
                                                    const std::string& phone, int* total,
                                                    int pageSize, int pageIndex, int ms) = 0;
  virtual int MatchPhoneContacts(const std::list<std::string>& phones,
                                 std::list<PhoneContactInfoItem>* matches, int ms) = 0;

 protected:
  ContactManager() = default;
  ContactManager(const ContactManager&) = default;
  ContactManager& operator=(const ContactManager&) = default;
  ~ContactManager() = default;
};

}  // namespace im
