// Records that the IM library's feature managers and the main program pass to
// each other: chat groups and members, applications and invitations with
// their answers, search results, phone-book matches, discussion groups and
// vCards. All are copied across the library boundary; narrow strings are
// UTF-8, wide strings UTF-16.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "im/Types.h"

namespace gloox {
class Tag;
}

namespace im {

// The role of a member in a chat group ("owner", "admin", "member", "none").
enum GroupRole {
  GroupRoleUnknown = -1,
  GroupRoleOwner = 0,
  GroupRoleAdmin = 1,
  GroupRoleMember = 2,
  GroupRoleNone = 3,
};

// A chat group.
class Group {
 public:
  Group();
  Group(GID id);  // NOLINT: a group is often made from its id alone
  Group(const GID& id, const std::u16string& name, const std::u16string& summary,
        const std::u16string& announcement, const std::u16string& remark);
  Group(const Group& other);
  ~Group();
  Group& operator=(const Group& other);

  const GID& GetId() const;
  void SetId(const GID& value);
  const UID& GetOwner() const;
  void SetOwner(const UID& value);
  const std::u16string& GetName() const;
  void SetName(const std::u16string& value);
  const std::u16string& GetSummary() const;
  void SetSummary(const std::u16string& value);
  const std::u16string& GetAnnouncement() const;
  void SetAnnouncement(const std::u16string& value);
  const std::u16string& GetRemark() const;
  void SetRemark(const std::u16string& value);
  int GetLevel() const;
  void SetLevel(const int& value);

  GID id;
  UID owner;
  std::u16string name;
  std::u16string summary;
  std::u16string announcement;
  std::u16string remark;
  int32_t level;  // the group's grade as the group manager reports it
};

// One member of a chat group.
class GroupMember {
 public:
  GroupMember();
  GroupMember(const GID& gid, const UID& uid);
  GroupMember(const GID& gid, const UID& uid, const std::u16string& nick, const GroupRole& role);
  GroupMember(const GroupMember& other);
  ~GroupMember();
  GroupMember& operator=(const GroupMember& other);

  const GID& GetGID() const;
  void SetGID(const GID& value);
  const UID& GetUID() const;
  void SetUID(const UID& value);
  const std::u16string& GetNick() const;
  void SetNick(const std::u16string& value);
  GroupRole GetRole();
  void SetRole(const GroupRole& value);
  OnlineStatus GetShow();
  void SetShow(const OnlineStatus& value);
  const std::u16string& GetStatus() const;
  void SetStatus(const std::u16string& value);
  const std::string& GetResource() const;
  void SetResource(const std::string& value);

  // True when the group id is not 0 and the user name is not empty.
  explicit operator bool() const;
  // Same group and same user name (server and resource are not compared).
  bool operator==(const GroupMember& other) const;
  bool operator!=(const GroupMember& other) const;

  GID gid;
  UID uid;
  std::u16string nick;
  GroupRole role;     // GroupRoleUnknown until known
  OnlineStatus show;  // OnlineStatusUnknown until known
  std::u16string status;
  std::string resource;
};

// An application to join a group, as its owner or administrators get it.
class GroupApplyData {
 public:
  GroupApplyData();
  GroupApplyData(const GroupApplyData& other);
  ~GroupApplyData();
  GroupApplyData& operator=(const GroupApplyData& other);

  GID gid;
  UID applicant;
  std::u16string nick;    // the nickname the applicant asks for
  std::u16string answer;  // the answer to the group's entry question
};

// An invitation into a group, as the invited user gets it.
class GroupInviteData {
 public:
  GroupInviteData();
  GroupInviteData(const GroupInviteData& other);
  ~GroupInviteData();
  GroupInviteData& operator=(const GroupInviteData& other);

  GID gid;
  UID inviter;
  UID invitee;
  std::u16string reason;
};

// The answer to an application or an invitation (one layout for both).
class GroupApplyResult {
 public:
  GroupApplyResult();
  GroupApplyResult(const GroupApplyResult& other);
  ~GroupApplyResult();
  GroupApplyResult& operator=(const GroupApplyResult& other);

  GID gid;
  UID firstUser;
  UID secondUser;
  bool accepted;
  std::u16string reason;
  std::u16string text;
};
using GroupInviteResult = GroupApplyResult;

// One page of a group search.
class GroupSearchResult {
 public:
  GroupSearchResult();
  GroupSearchResult(const GroupSearchResult& other);
  ~GroupSearchResult();
  GroupSearchResult& operator=(const GroupSearchResult& other);

  std::list<GID> groups;  // in the order of the service's answer
  int32_t record;         // total number of matches
  int32_t page;           // page index of this answer
};

// What a group search asks for.
struct GroupSearchCriteria {
  int32_t kind = 0;  // 0 by group id, 1 by name
  std::u16string text;
  int32_t pageIndex = 1;  // from 1
  int32_t pageSize = 0;
};

// A group or temporary message as the group manager hands it over.
struct GroupChatMessage {
  GID group;
  UID sender;
  std::u16string body;
  int64_t timestamp = 0;  // the sender's value
};

// One phone-book entry that matched an account.
class PhoneContactInfoItem {
 public:
  PhoneContactInfoItem();
  PhoneContactInfoItem(const PhoneContactInfoItem& other);
  ~PhoneContactInfoItem();
  PhoneContactInfoItem& operator=(const PhoneContactInfoItem& other);

  std::string phone;
  UID uid;
};

// One user of a contact search; also the search request (empty texts are
// not sent).
struct SearchResultItem {
  std::string userName;
  std::u16string nick;
  std::string email;
  std::string phone;
  UID uid;
};

class Category {
 public:
  Category();
  Category(const Category& other);
  ~Category();
  Category& operator=(const Category& other);

  std::u16string name;
  int32_t value;
};

// A vCard (vcard-temp, XEP-0054) with every text as a wide string, plus sex.
class WideVCard {
 public:
  enum VCardClassification {
    ClassNone = 0,
    ClassPublic = 1,
    ClassPrivate = 2,
    ClassConfidential = 4,
  };

  // Type bits of addEmail, addTelephone, addAddress and addLabel.
  enum AddressType {
    AddrTypeHome = 1,
    AddrTypeWork = 2,
    AddrTypePref = 4,
    AddrTypeX400 = 8,
    AddrTypeInet = 16,
    AddrTypeParcel = 32,
    AddrTypePostal = 64,
    AddrTypeDom = 128,
    AddrTypeIntl = 256,
    AddrTypeVoice = 512,
    AddrTypeFax = 1024,
    AddrTypePager = 2048,
    AddrTypeMsg = 4096,
    AddrTypeCell = 8192,
    AddrTypeVideo = 16384,
    AddrTypeBbs = 32768,
    AddrTypeModem = 65536,
    AddrTypeIsdn = 131072,
    AddrTypePcs = 262144,
  };

  struct Name {
    std::u16string family, given, middle, prefix, suffix;
  };
  struct Geo {
    std::u16string latitude, longitude;
  };
  struct Org {
    std::u16string name;
    std::list<std::u16string> units;
  };
  struct Photo {
    std::u16string extval;  // a URL
    std::string binval;     // the picture's bytes
    std::u16string type;    // MIME type
  };
  struct Email {
    std::u16string userid;
    bool home = false, work = false, internet = false, pref = false, x400 = false;
  };
  struct Telephone {
    std::u16string number;
    bool home = false, work = false, voice = false, fax = false, pager = false, msg = false,
         cell = false, video = false, bbs = false, modem = false, isdn = false, pcs = false,
         pref = false;
  };
  struct Address {
    std::u16string pobox, extadd, street, locality, region, pcode, ctry;
    bool home = false, work = false, postal = false, parcel = false, pref = false, dom = false,
         intl = false;
  };
  struct Label {
    std::list<std::u16string> lines;
    bool home = false, work = false, postal = false, parcel = false, pref = false, dom = false,
         intl = false;
  };

  WideVCard();
  WideVCard(const WideVCard& other);
  // Reads a "vCard" element (vcard-temp).
  explicit WideVCard(const gloox::Tag* tag);
  virtual ~WideVCard();
  WideVCard& operator=(const WideVCard& other);

  // Reads a "vCard" element into this record.
  void VCardFromTag(const gloox::Tag* tag);
  // A new "vCard" element built from this record; the caller owns it.
  gloox::Tag* tag() const;

  const std::u16string& formattedname() const { return m_formattedname; }
  const std::u16string& nickname() const { return m_nickname; }
  const std::u16string& url() const { return m_url; }
  const std::u16string& bday() const { return m_bday; }
  const std::u16string& jabberid() const { return m_jabberid; }
  const std::u16string& title() const { return m_title; }
  const std::u16string& role() const { return m_role; }
  const std::u16string& note() const { return m_note; }
  const std::u16string& desc() const { return m_desc; }
  const std::u16string& mailer() const { return m_mailer; }
  const std::u16string& tz() const { return m_tz; }
  const std::u16string& prodid() const { return m_prodid; }
  const std::u16string& rev() const { return m_rev; }
  const std::u16string& sortstring() const { return m_sortstring; }
  const std::u16string& uid() const { return m_uid; }
  const std::u16string& sex() const { return m_sex; }
  const Name& name() const { return m_name; }
  const Geo& geo() const { return m_geo; }
  const Org& org() const { return m_org; }
  const Photo& photo() const { return m_photo; }
  const Photo& logo() const { return m_logo; }
  VCardClassification classification() const { return m_class; }
  std::list<Email>& emailAddresses() { return m_emailAddresses; }
  std::list<Telephone>& telephone() { return m_telephone; }
  std::list<Address>& addresses() { return m_addresses; }
  std::list<Label>& labels() { return m_labels; }

  void setFormattedname(const std::u16string& value) { m_formattedname = value; }
  void setNickname(const std::u16string& value) { m_nickname = value; }
  void setUrl(const std::u16string& value) { m_url = value; }
  void setBday(const std::u16string& value) { m_bday = value; }
  void setJabberid(const std::u16string& value) { m_jabberid = value; }
  void setTitle(const std::u16string& value) { m_title = value; }
  void setRole(const std::u16string& value) { m_role = value; }
  void setNote(const std::u16string& value) { m_note = value; }
  void setDesc(const std::u16string& value) { m_desc = value; }
  void setMailer(const std::u16string& value) { m_mailer = value; }
  void setTz(const std::u16string& value) { m_tz = value; }
  void setProdid(const std::u16string& value) { m_prodid = value; }
  void setRev(const std::u16string& value) { m_rev = value; }
  void setSortstring(const std::u16string& value) { m_sortstring = value; }
  void setUid(const std::u16string& value) { m_uid = value; }
  void setSex(const std::u16string& value) { m_sex = value; }
  void setClass(VCardClassification value) { m_class = value; }

  // Assigns the five parts and marks the name as set.
  void setName(const std::u16string& family, const std::u16string& given,
               const std::u16string& middle = std::u16string(),
               const std::u16string& prefix = std::u16string(),
               const std::u16string& suffix = std::u16string());
  // A non-empty URL, or a non-empty type with non-empty bytes, marks the
  // photo (logo) as set; anything else changes nothing.
  void setPhoto(const std::u16string& extval);
  void setPhoto(const std::u16string& type, const std::string& binval);
  void setLogo(const std::u16string& extval);
  void setLogo(const std::u16string& type, const std::string& binval);
  // Only when both are not empty.
  void setGeo(const std::u16string& latitude, const std::u16string& longitude);
  // Only when the name is not empty.
  void setOrganization(const std::u16string& name, const std::list<std::u16string>& units);
  // The add operations ignore empty entries; `type` combines AddressType bits.
  void addEmail(const std::u16string& userid, int type);
  void addTelephone(const std::u16string& number, int type);
  void addAddress(const std::u16string& pobox, const std::u16string& extadd,
                  const std::u16string& street, const std::u16string& locality,
                  const std::u16string& region, const std::u16string& pcode,
                  const std::u16string& ctry, int type);
  void addLabel(const std::list<std::u16string>& lines, int type);

  bool nameSet() const { return m_nameSet; }
  bool photoSet() const { return m_photoSet; }
  bool logoSet() const { return m_logoSet; }

 private:
  std::list<Email> m_emailAddresses;
  std::list<Telephone> m_telephone;
  std::list<Address> m_addresses;
  std::list<Label> m_labels;
  Name m_name;
  Geo m_geo;
  Org m_org;
  Photo m_photo;
  Photo m_logo;
  VCardClassification m_class;
  std::u16string m_formattedname;
  std::u16string m_nickname;
  std::u16string m_url;
  std::u16string m_bday;
  std::u16string m_jabberid;
  std::u16string m_title;
  std::u16string m_role;
  std::u16string m_note;
  std::u16string m_desc;
  std::u16string m_mailer;
  std::u16string m_tz;
  std::u16string m_prodid;
  std::u16string m_rev;
  std::u16string m_sortstring;
  std::u16string m_uid;
  std::u16string m_sex;
  bool m_nameSet;
  bool m_photoSet;
  bool m_logoSet;
};

}  // namespace im

namespace p2p {

// A discussion group as the discussion-group service describes it.
class DGEntity {
 public:
  DGEntity(std::string guid, const std::u16string& gname);
  DGEntity(const DGEntity& other);
  ~DGEntity();
  DGEntity& operator=(const DGEntity& other);

  std::string Guid() const;
  void Guid(std::string value);
  std::u16string Gname() const;
  void Gname(std::u16string value);
  std::list<im::UID> UserList() const;
  void UserList(std::list<im::UID> value);

  std::list<im::UID> users;
  std::string guid;
  std::u16string gname;
};

}  // namespace p2p
