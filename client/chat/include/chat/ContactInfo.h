// The contact cache's records: one ContactInfo per account and one GroupInfo
// per chat group, copied by value everywhere, and the texts made from them.
// Texts are the program's 8-bit strings (UTF-8 here).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "im/Records.h"

struct ContactInfo {
  std::string key;     // the account as stored: a contact's bare JID, or the own account
  std::string userId;  // the part of key before the first "@" (all of it without "@")
  std::string nickname;
  std::string nicknameInitials;
  std::string remark;  // the name the user gave the contact
  std::string remarkInitials;
  std::string sex;  // "男", "女" or empty
  std::string birthday;
  std::string age;
  std::string email;
  std::string country;
  std::string locality;
  std::string avatarPath;         // the stored avatar, or a default picture of the skin
  int64_t avatarStamp = 0;        // stamp of the stored avatar; 0 when none
  int64_t serverAvatarStamp = 0;  // 0 not known yet, -1 the avatar service has none
  bool stampQueryPending = false;
  bool avatarDownloadPending = false;
  std::string spareText;
  int32_t presence = 6;  // 0 and 6 count as offline
  std::string resource;
  bool vCardPending = false;
  bool vCardApplied = false;
  // The refresh worker's asks for the vCard, and when it asked last: an ask
  // whose answer never came (an error, a card dropped on its way) is asked
  // again a few times.
  int vCardAsks = 0;
  std::chrono::steady_clock::time_point vCardAskedAt{};
  std::map<std::string, std::string> groupNicks;  // by group id text
  im::WideVCard vCard;
  bool noVCard = true;
  // The profile was asked for once on the caller's behalf (GetContact): a
  // record made only from local data (a group member's, say) still has
  // its nickname to learn.
  bool profileAsked = false;
};

struct GroupInfo {
  std::string id;  // the group id as decimal text
  std::string name;
  std::string summary;
  std::string announcement;
  std::string remark;
  std::string owner;
  bool fromServer = false;  // filled by a request to the group service
  std::map<std::string, std::string> memberNicks;  // by member account
};

// Hears of changed contact records. The record is a copy that lives only
// during the call, which runs on the thread that changed the record.
class IContactMgr {
 public:
  virtual void OnContactInfoChanged(ContactInfo* record) = 0;

 protected:
  ~IContactMgr() = default;
};

// The remark, else the nick in the group `groupId` (when given), else the
// nickname, else the user id.
std::string GetContactDisplayName(const ContactInfo& record, const std::string& groupId);
// "账号：…", "\n昵称：…", and sex and place when known.
std::string FormatContactTip(const ContactInfo& record);
// "号码：…", and name and announcement when not empty.
std::string FormatGroupTip(const GroupInfo& record);
