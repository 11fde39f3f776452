// Contact records and the refresh worker of the contact cache.
#include "chat/ContactMgr.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "chat/PinyinInitials.h"
#include "shell/PumpMessages.h"
#include "shell/TextConvert.h"

namespace {

// For these two states SetContactStatus stores the resource even when it is empty;
// kPresenceUnknown is also what a basic record starts with.
constexpr int32_t kPresenceOffline = 0;
constexpr int32_t kPresenceUnknown = 6;

std::string Initials(const std::string& text) {
  std::string key;
  GetPinyinInitials(text, key);
  return key;
}

// "alice@host" gives "alice"; without an '@', find returns npos and substr keeps the whole text.
std::string UserIdOf(const std::string& account) { return account.substr(0, account.find('@')); }

// tm_year counts from 1900, hence the addition. localtime_r fills the local struct, so threads
// calling this at the same time share no buffer.
int LocalYear(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  return local.tm_year + 1900;
}

}  // namespace

CContactMgr::CContactMgr(ContactCacheHost& host, std::chrono::milliseconds refreshPass,
                         std::chrono::milliseconds vCardAnswerWait)
    : host_(host), refreshPass_(refreshPass), vCardAnswerWait_(vCardAnswerWait) {}

// The worker holds a plain pointer to this object, so it has to be done before the members are
// destroyed.
CContactMgr::~CContactMgr() { StopRefresh(); }

// Sets only the fields listed here; a vCard or group nicks already in the record would survive.
// Both callers therefore pass a newly constructed record. A serverAvatarStamp of 0 and a false
// vCardApplied are what make RefreshPass pick the contact up later.
void CContactMgr::FillBasicContact(const std::string& account, ContactInfo& record) {
  record.key = account;
  record.userId = UserIdOf(account);
  record.avatarStamp = GetAvatarStamp(account);
  record.serverAvatarStamp = 0;
  record.stampQueryPending = false;
  record.avatarDownloadPending = false;
  record.avatarPath = GetAvatarPath(account);
  if (record.avatarPath.empty()) {
    // A picture whose file is gone is downloaded again as soon as the
    // service reports any stamp.
    record.avatarPath = GetDefaultAvatarPath();
    // RefreshPass downloads when avatarStamp is below serverAvatarStamp, so from 0 a reported
    // stamp of 5 is enough.
    record.avatarStamp = 0;
  }
  record.presence = kPresenceUnknown;
  record.vCardPending = false;
  record.vCardApplied = false;
  record.nickname = record.userId;
  record.remark.clear();
}

// Merges a vCard into the record. Nickname and birthday are overwritten even by empty values (an
// empty nickname then becomes the user id), while address, email, sex and age keep their earlier
// values when the card has none. It takes no lock: for a record inside contacts_ the caller must
// hold contactsLock_ exclusively.
void CContactMgr::ApplyVCard(const im::WideVCard& given, ContactInfo& record) {
  im::WideVCard vCard = given;  // the list accessors of a vCard are not const
  record.vCard = vCard;
  record.noVCard = false;
  record.nickname = WideToAnsi(vCard.nickname());
  record.birthday = WideToAnsi(vCard.bday());
  if (!vCard.addresses().empty()) {
    record.country = WideToAnsi(vCard.addresses().front().ctry);
    record.locality = WideToAnsi(vCard.addresses().front().locality);
  }
  if (!vCard.emailAddresses().empty()) {
    record.email = WideToAnsi(vCard.emailAddresses().front().userid);
  }

  const std::string defaultPath = GetDefaultAvatarPath();
  // Only an empty path or the default picture gives way to the skin's male or female one; a
  // contact's own picture stays.
  const bool customAvatar = !record.avatarPath.empty() && record.avatarPath != defaultPath;
  if (vCard.sex() == u"male" || vCard.sex() == u"female") {
    const bool male = vCard.sex() == u"male";
    record.sex = male ? "男" : "女";
    if (!customAvatar) record.avatarPath = host_.GetSkinFolder() + (male ? "/male.png" : "/female.png");
  } else if (record.avatarPath.empty()) {
    record.avatarPath = defaultPath;
  }

  // A birthday of "1990-05-01" gives the year "1990" and, in 2024, the age 34: a difference of
  // calendar years. Without a '-', or with nothing before it, the age is left as it was.
  const std::string year = record.birthday.substr(0, record.birthday.find('-'));
  if (record.birthday.find('-') != std::string::npos && !year.empty()) {
    record.age = std::to_string(LocalYear(host_.GetCorrectedTime()) - std::atoi(year.c_str()));
  }

  if (record.nickname.empty()) {
    record.nickname = record.userId;
  } else {
    record.nicknameInitials = Initials(record.nickname);
  }
}

// SetContact calls this after releasing contactsLock_. That mutex is not recursive, so a listener
// reading the cache from its callback would otherwise lock it twice on one thread.
void CContactMgr::Notify(ContactInfo record) {
  listeners_.Notify([&](IContactMgr* listener) {
    ContactInfo copy = record;  // each listener gets a copy of its own
    listener->OnContactInfoChanged(&copy);
  });
}

// The cached record of `account`, or a basic one stored now. The caller
// holds the contact lock exclusively.
std::map<std::string, ContactInfo>::iterator CContactMgr::RecordLocked(const std::string& account) {
  auto it = contacts_.find(account);
  if (it == contacts_.end()) {
    ContactInfo record;
    FillBasicContact(account, record);
    // Inserting other contacts does not invalidate the iterator, but the record behind it may be
    // used only as long as the caller keeps the lock.
    it = contacts_.emplace(account, std::move(record)).first;
  }
  return it;
}

void CContactMgr::AddListener(IContactMgr* listener) { listeners_.Add(listener); }

void CContactMgr::RemoveListener(IContactMgr* listener) { listeners_.Remove(listener); }

// Returns a copy. When the record is missing, has no user id, or has no vCard and was not asked
// for yet, the profile is requested here, on the calling thread. No lock is held during that
// request, so the outcome is merged afterwards with whatever other threads stored meanwhile. An
// empty account gives an empty record and stores nothing.
ContactInfo CContactMgr::GetContact(const std::string& account) {
  ContactInfo record;
  if (account.empty()) return record;
  bool found = false;
  {
    std::shared_lock<std::shared_mutex> hold(contactsLock_);
    if (const auto it = contacts_.find(account); it != contacts_.end()) {
      record = it->second;
      found = true;
    }
  }
  if (!found || record.userId.empty() || (record.noVCard && !record.profileAsked)) {
    record = ContactInfo();
    FillBasicContact(account, record);
    {
      // The new record replaces a stored one that has no user id, so the presence that status
      // events left there is carried over.
      std::shared_lock<std::shared_mutex> hold(contactsLock_);
      if (const auto it = contacts_.find(account); it != contacts_.end()) {
        record.presence = it->second.presence;
      }
    }
    im::WideVCard vCard;
    const bool fetched =
        host_.GetVCard(im::UID(account), &vCard, kRequestTimeoutMs) == 0 && !vCard.nickname().empty();
    if (fetched) ApplyVCard(vCard, record);
    // Set whether or not the fetch worked: a contact without a vCard then costs one blocking
    // request and not one for each call.
    record.profileAsked = true;
    // vCardApplied stays false: the worker still asks for the vCard once.
    std::unique_lock<std::shared_mutex> hold(contactsLock_);
    const auto it = contacts_.find(account);
    if (it == contacts_.end() || it->second.userId.empty()) {
      contacts_[account] = record;
    } else {
      // Stored before or during the wait (a remark, presence, group nicks,
      // a profile): that stays, and the fetched profile only fills in a
      // record that has none yet.
      if (fetched && it->second.noVCard) ApplyVCard(vCard, it->second);
      it->second.profileAsked = true;
      record = it->second;
    }
  }
  if (record.nickname.empty()) record.nickname = record.userId;
  return record;
}

// Makes no vCard request: an unknown contact gets a basic record at once, and the refresh worker
// asks for its card later.
ContactInfo CContactMgr::GetContactOrAdd(const std::string& account) {
  std::unique_lock<std::shared_mutex> hold(contactsLock_);
  const auto it = RecordLocked(account);
  return it->second;
}

std::map<std::string, ContactInfo> CContactMgr::GetAllContacts() {
  std::shared_lock<std::shared_mutex> hold(contactsLock_);
  return contacts_;
}

void CContactMgr::SetContact(const std::string& account, const im::WideVCard& vCard) {
  ContactInfo copy;
  {
    std::unique_lock<std::shared_mutex> hold(contactsLock_);
    const auto it = RecordLocked(account);
    ApplyVCard(vCard, it->second);
    // This alone ends the worker's asks for the card; vCardPending may stay set, as RefreshPass
    // looks at vCardApplied first.
    it->second.vCardApplied = true;
    copy = it->second;
  }
  Notify(std::move(copy));
}

void CContactMgr::SetContactName(const std::string& account, const std::string& remark) {
  std::unique_lock<std::shared_mutex> hold(contactsLock_);
  const auto it = RecordLocked(account);
  // Remark and initials change under the same lock so that they match. An empty remark is allowed
  // and lets the display name fall back to the nicks.
  it->second.remark = remark;
  it->second.remarkInitials = Initials(remark);
}

void CContactMgr::SetContactStatus(const std::string& account, int32_t presence, const std::string& resource) {
  std::unique_lock<std::shared_mutex> hold(contactsLock_);
  const auto it = RecordLocked(account);
  it->second.presence = presence;
  // An empty resource is ignored for other states: presence 1 with "" keeps a stored "pc", while
  // presence 0 with "" clears it.
  if (presence == kPresenceOffline || presence == kPresenceUnknown || !resource.empty()) {
    it->second.resource = resource;
  }
}

std::string CContactMgr::GetContactResource(const std::string& account) {
  std::unique_lock<std::shared_mutex> hold(contactsLock_);
  const auto it = contacts_.find(account);
  return it == contacts_.end() ? std::string() : it->second.resource;
}

void CContactMgr::SetContactGroupNick(const std::string& account, const std::string& groupId,
                                      const std::string& nick) {
  std::unique_lock<std::shared_mutex> hold(contactsLock_);
  const auto it = RecordLocked(account);
  it->second.groupNicks[groupId] = nick;
}

void CContactMgr::ForgetAvatarStamp(const std::string& account) {
  std::unique_lock<std::shared_mutex> hold(contactsLock_);
  const auto it = contacts_.find(account);
  // Zero makes RefreshPass ask for the stamp again. With a query or download still pending the
  // value is left alone, so the reset does not cut into either.
  if (it != contacts_.end() && !it->second.stampQueryPending && !it->second.avatarDownloadPending) {
    it->second.serverAvatarStamp = 0;
  }
}

// The member pointer selects which flag to clear. A contact that has left the cache is ignored.
void CContactMgr::ClearMark(const std::string& account, bool ContactInfo::*mark) {
  std::unique_lock<std::shared_mutex> hold(contactsLock_);
  if (const auto it = contacts_.find(account); it != contacts_.end()) {
    it->second.*mark = false;
  }
}

void CContactMgr::StartRefresh() {
  if (refresh_.running.load() != 0) return;
  // Cleared before the worker starts; a flag left over from StopRefresh would end the new loop
  // before its first pass.
  stopRequested_ = false;
  refresh_.Begin(&CContactMgr::RefreshInfoProc, this);
}

// Two signals are needed: the flag is read during a pass, and the event ends the pause between
// passes, which could otherwise last the whole of refreshPass_.
void CContactMgr::StopRefresh() {
  stopRequested_ = true;
  if (os::Event* stop = refresh_.StopEvent()) stop->Set();
  // The worker may be waiting for this thread's windows (the contacts pane
  // changes its trees through messages): keep them served until it is done.
  PumpMessagesWhile(&refresh_.running);
  refresh_.End();
}

unsigned CContactMgr::RefreshInfoProc(void* self) {
  auto* cache = static_cast<CContactMgr*>(self);
  SetThreadNameForDebugger("CContactMgr::RefreshInfoProc");
  cache->refresh_.running = 1;
  cache->RefreshLoop();
  // StopRefresh serves messages until this drops to 0, so it is cleared only once RefreshLoop has
  // returned.
  cache->refresh_.running = 0;
  return 0;
}

// Without a session at the start the worker ends at once, and StartRefresh has to be called again.
// A session lost later does not end the loop; RefreshPass then just sends no vCard requests.
void CContactMgr::RefreshLoop() {
  if (!host_.IsSessionAlive()) return;
  os::Event* stop = refresh_.StopEvent();
  while (!stopRequested_) {
    RefreshPass();
    if (stopRequested_ || (stop != nullptr && stop->Wait(static_cast<uint32_t>(refreshPass_.count())))) {
      return;
    }
  }
}

// Works in two phases. Under the lock it picks at most one contact and sets the pending marks for
// up to three requests: vCard, avatar stamp and avatar download. Then it calls the host without
// the lock, so readers are not held up, and looks the contact up again by key before storing an
// outcome, because the map may have changed. Returns whether anything was picked.
bool CContactMgr::RefreshPass() {
  std::string vCardCandidate, stampCandidate, downloadCandidate;
  {
    const auto now = std::chrono::steady_clock::now();
    std::unique_lock<std::shared_mutex> hold(contactsLock_);
    for (auto& [key, record] : contacts_) {
      if (stopRequested_) break;
      bool picked = false;
      // An ask that got no card (the server answered with an error, or the
      // card came while no one could take it) is repeated, a few times:
      // otherwise the contact's nickname would never show.
      const bool unanswered = record.vCardPending && record.vCardAsks < kVCardAsks &&
                              now - record.vCardAskedAt >= vCardAnswerWait_;
      // Either the first ask, or a repeat after vCardAnswerWait_. Once kVCardAsks asks are used
      // up, the worker sends no more for this contact.
      if (!record.vCardApplied && (!record.vCardPending || unanswered) &&
          record.vCardAsks < kVCardAsks) {
        record.vCardPending = true;
        ++record.vCardAsks;
        record.vCardAskedAt = now;
        vCardCandidate = key;
        picked = true;
      }
      const auto retry = stampRetries_.find(key);
      const bool stampDue = retry == stampRetries_.end() || retry->second.at <= now;
      if (record.serverAvatarStamp == 0 && !record.stampQueryPending && stampDue) {
        record.stampQueryPending = true;
        stampCandidate = key;
        picked = true;
      }
      if (record.avatarStamp < record.serverAvatarStamp && !record.avatarDownloadPending) {
        record.avatarDownloadPending = true;
        downloadCandidate = key;
        picked = true;
      }
      if (picked) break;  // one contact per pass
    }
  }

  // After a successful send the mark stays set, since the card comes later, through SetContact.
  if (!vCardCandidate.empty() && !(host_.IsSessionAlive() && host_.RequestVCard(vCardCandidate))) {
    // Not sent (no session yet): no ask used up, the next pass tries again.
    std::unique_lock<std::shared_mutex> hold(contactsLock_);
    if (const auto it = contacts_.find(vCardCandidate); it != contacts_.end()) {
      it->second.vCardPending = false;
      it->second.vCardAsks = std::max(0, it->second.vCardAsks - 1);
    }
  }
  if (!stampCandidate.empty()) {
    const im::UID uid(stampCandidate);
    std::map<im::UID, int64_t> stamps;
    const int result = host_.QueryAvatarInfo({uid.ToString()}, &stamps, kRequestTimeoutMs);
    std::unique_lock<std::shared_mutex> hold(contactsLock_);
    if (const auto it = contacts_.find(stampCandidate); it != contacts_.end()) {
      if (result == 0) {
        if (const auto stamp = stamps.find(uid); stamp != stamps.end()) {
          it->second.serverAvatarStamp = stamp->second;
        }
        // A successful query without a stamp becomes -1: not 0, so it is not asked again, and not
        // above an avatarStamp of 0, so nothing is downloaded.
        if (it->second.serverAvatarStamp == 0) it->second.serverAvatarStamp = -1;
        stampRetries_.erase(stampCandidate);
      } else {
        // Asked again by a later pass, once the wait has passed.
        auto [retry, first] = stampRetries_.try_emplace(stampCandidate, StampRetry{{}, kFirstStampRetry});
        // try_emplace leaves an existing entry as it is, so only repeated failures double the
        // wait. With a first wait of 10 s and a limit of 60 s the waits would be 10, 20, 40, 60,
        // 60.
        if (!first) retry->second.wait = std::min(retry->second.wait * 2, kLongestStampRetry);
        retry->second.at = std::chrono::steady_clock::now() + retry->second.wait;
      }
      it->second.stampQueryPending = false;
    }
  }
  // A download that started keeps its mark, which stops later passes from starting it twice. If it
  // did not start, the mark is cleared for another try.
  if (!downloadCandidate.empty() && !(!stopRequested_ && host_.DownloadAvatar(downloadCandidate))) {
    ClearMark(downloadCandidate, &ContactInfo::avatarDownloadPending);
  }
  return !vCardCandidate.empty() || !stampCandidate.empty() || !downloadCandidate.empty();
}
