// Group, member, application, search, phone-book, discussion-group, category
// and vCard records.
#include "im/Records.h"

#include <utility>

namespace im {

// ---------------------------------------------------------------------------
// Group

Group::Group() : level(0) {}
Group::Group(GID id_) : id(id_), level(0) {}
// The owner is not a parameter: it stays default-constructed until SetOwner is called.
Group::Group(const GID& id_, const std::u16string& name_, const std::u16string& summary_,
             const std::u16string& announcement_, const std::u16string& remark_)
    : id(id_),
      name(name_),
      summary(summary_),
      announcement(announcement_),
      remark(remark_),
      level(0) {}
Group::Group(const Group& other) = default;
Group::~Group() = default;
Group& Group::operator=(const Group& other) = default;

// The reference points into this record, so it shows later SetId calls and must not outlive the
// record. The other getters that return references follow the same rule.
const GID& Group::GetId() const { return id; }
void Group::SetId(const GID& value) { id = value; }
const UID& Group::GetOwner() const { return owner; }
void Group::SetOwner(const UID& value) { owner = value; }
const std::u16string& Group::GetName() const { return name; }
void Group::SetName(const std::u16string& value) { name = value; }
const std::u16string& Group::GetSummary() const { return summary; }
void Group::SetSummary(const std::u16string& value) { summary = value; }
const std::u16string& Group::GetAnnouncement() const { return announcement; }
void Group::SetAnnouncement(const std::u16string& value) { announcement = value; }
const std::u16string& Group::GetRemark() const { return remark; }
void Group::SetRemark(const std::u16string& value) { remark = value; }
int Group::GetLevel() const { return level; }
void Group::SetLevel(const int& value) { level = value; }

// ---------------------------------------------------------------------------
// GroupMember

GroupMember::GroupMember() : role(GroupRoleUnknown), show(OnlineStatusUnknown) {}
// Role and online status start as unknown, so a member built from its ids alone is not mistaken
// for one whose role has been set.
GroupMember::GroupMember(const GID& gid_, const UID& uid_)
    : gid(gid_), uid(uid_), role(GroupRoleUnknown), show(OnlineStatusUnknown) {}
GroupMember::GroupMember(const GID& gid_, const UID& uid_, const std::u16string& nick_,
                         const GroupRole& role_)
    : gid(gid_), uid(uid_), nick(nick_), role(role_), show(OnlineStatusUnknown) {}
GroupMember::GroupMember(const GroupMember& other) = default;
GroupMember::~GroupMember() = default;
GroupMember& GroupMember::operator=(const GroupMember& other) = default;

const GID& GroupMember::GetGID() const { return gid; }
void GroupMember::SetGID(const GID& value) { gid = value; }
const UID& GroupMember::GetUID() const { return uid; }
void GroupMember::SetUID(const UID& value) { uid = value; }
const std::u16string& GroupMember::GetNick() const { return nick; }
void GroupMember::SetNick(const std::u16string& value) { nick = value; }
// Not const, unlike most getters here, so it cannot be called on a const GroupMember; the same
// goes for GetShow.
GroupRole GroupMember::GetRole() { return role; }
void GroupMember::SetRole(const GroupRole& value) { role = value; }
OnlineStatus GroupMember::GetShow() { return show; }
void GroupMember::SetShow(const OnlineStatus& value) { show = value; }
const std::u16string& GroupMember::GetStatus() const { return status; }
void GroupMember::SetStatus(const std::u16string& value) { status = value; }
const std::string& GroupMember::GetResource() const { return resource; }
void GroupMember::SetResource(const std::string& value) { resource = value; }

// A member counts as filled in only when it has both a valid group id and a user name. Nick, role
// and status have no say in it.
GroupMember::operator bool() const { return static_cast<bool>(gid) && !uid.UserName().empty(); }

// Identity is the group plus the user name. The rest of the record is left out, so one user seen
// in the same group with another role, status or resource still compares equal.
bool GroupMember::operator==(const GroupMember& other) const {
  return gid == other.gid && uid.UserName() == other.uid.UserName();
}

// Built on operator== so that the two cannot disagree when the identity rule changes.
bool GroupMember::operator!=(const GroupMember& other) const { return !(*this == other); }

// ---------------------------------------------------------------------------
// Plain records

GroupApplyData::GroupApplyData() = default;
GroupApplyData::GroupApplyData(const GroupApplyData& other) = default;
GroupApplyData::~GroupApplyData() = default;
GroupApplyData& GroupApplyData::operator=(const GroupApplyData& other) = default;

GroupInviteData::GroupInviteData() = default;
GroupInviteData::GroupInviteData(const GroupInviteData& other) = default;
GroupInviteData::~GroupInviteData() = default;
GroupInviteData& GroupInviteData::operator=(const GroupInviteData& other) = default;

// Starts as not accepted, so a result nobody filled in does not read as a consent.
GroupApplyResult::GroupApplyResult() : accepted(false) {}
GroupApplyResult::GroupApplyResult(const GroupApplyResult& other) = default;
GroupApplyResult::~GroupApplyResult() = default;
GroupApplyResult& GroupApplyResult::operator=(const GroupApplyResult& other) = default;

GroupSearchResult::GroupSearchResult() : record(0), page(0) {}
GroupSearchResult::GroupSearchResult(const GroupSearchResult& other) = default;
GroupSearchResult::~GroupSearchResult() = default;
GroupSearchResult& GroupSearchResult::operator=(const GroupSearchResult& other) = default;

PhoneContactInfoItem::PhoneContactInfoItem() = default;
PhoneContactInfoItem::PhoneContactInfoItem(const PhoneContactInfoItem& other) = default;
PhoneContactInfoItem::~PhoneContactInfoItem() = default;
PhoneContactInfoItem& PhoneContactInfoItem::operator=(const PhoneContactInfoItem& other) = default;

Category::Category() : value(0) {}
Category::Category(const Category& other) = default;
Category::~Category() = default;
Category& Category::operator=(const Category& other) = default;

// ---------------------------------------------------------------------------
// WideVCard: the record itself; the vcard-temp element mapping lives with
// the XML code.

WideVCard::WideVCard()
    : m_class(ClassNone),
      m_prodid(u"Quorvane"),
      m_nameSet(false),
      m_photoSet(false),
      m_logoSet(false) {}
WideVCard::WideVCard(const WideVCard& other) = default;
WideVCard::~WideVCard() = default;
WideVCard& WideVCard::operator=(const WideVCard& other) = default;

// Replaces all five parts together, so a part passed empty clears the earlier one. Unlike the
// setters below it refuses nothing: m_nameSet becomes true even when every part is empty.
void WideVCard::setName(const std::u16string& family, const std::u16string& given,
                        const std::u16string& middle, const std::u16string& prefix,
                        const std::u16string& suffix) {
  m_name = Name{family, given, middle, prefix, suffix};
  m_nameSet = true;
}

// Gives the photo by reference. An empty value is ignored, so this call cannot clear a photo. Only
// extval is assigned: a type and binval set earlier stay beside it, and m_photoSet does not tell
// which form was given.
void WideVCard::setPhoto(const std::u16string& extval) {
  if (extval.empty()) return;
  m_photo.extval = extval;
  m_photoSet = true;
}

// Gives the photo by content. Type and data are needed together; with either one empty nothing
// changes. The data is stored as passed, with no encoding or decoding here.
void WideVCard::setPhoto(const std::u16string& type, const std::string& binval) {
  if (type.empty() || binval.empty()) return;
  m_photo.type = type;
  m_photo.binval = binval;
  m_photoSet = true;
}

// Same rules as the one-argument setPhoto, kept in the logo's own fields and flag.
void WideVCard::setLogo(const std::u16string& extval) {
  if (extval.empty()) return;
  m_logo.extval = extval;
  m_logoSet = true;
}

void WideVCard::setLogo(const std::u16string& type, const std::string& binval) {
  if (type.empty() || binval.empty()) return;
  m_logo.type = type;
  m_logo.binval = binval;
  m_logoSet = true;
}

// The coordinates are taken only as a pair, so a new latitude never ends up beside an old
// longitude. They are kept as text, and neither format nor range is checked.
void WideVCard::setGeo(const std::u16string& latitude, const std::u16string& longitude) {
  if (latitude.empty() || longitude.empty()) return;
  m_geo.latitude = latitude;
  m_geo.longitude = longitude;
}

// Units without an organization name are dropped and the earlier organization stays. With a name,
// the units are replaced as a whole, so an empty list clears them.
void WideVCard::setOrganization(const std::u16string& name,
                                const std::list<std::u16string>& units) {
  if (name.empty()) return;
  m_org.name = name;
  m_org.units = units;
}

// Appends one entry per call without looking for duplicates, so adding the same address twice
// stores it twice. type is a set of AddrType bits combined with |; bits not tested here are
// ignored.
void WideVCard::addEmail(const std::u16string& userid, int type) {
  if (userid.empty()) return;
  Email email;
  email.userid = userid;
  // Each bit becomes a flag of its own: AddrTypeWork | AddrTypePref sets work and pref and leaves
  // the other three false.
  email.home = (type & AddrTypeHome) != 0;
  email.work = (type & AddrTypeWork) != 0;
  email.internet = (type & AddrTypeInet) != 0;
  email.pref = (type & AddrTypePref) != 0;
  email.x400 = (type & AddrTypeX400) != 0;
  m_emailAddresses.push_back(email);
}

// Works like addEmail with a wider set of flags, which may be combined: AddrTypeWork |
// AddrTypeVoice | AddrTypeFax marks one number as all three. Setting pref does not clear it on
// earlier entries, so several numbers can be preferred.
void WideVCard::addTelephone(const std::u16string& number, int type) {
  if (number.empty()) return;
  Telephone tel;
  tel.number = number;
  tel.home = (type & AddrTypeHome) != 0;
  tel.work = (type & AddrTypeWork) != 0;
  tel.voice = (type & AddrTypeVoice) != 0;
  tel.fax = (type & AddrTypeFax) != 0;
  tel.pager = (type & AddrTypePager) != 0;
  tel.msg = (type & AddrTypeMsg) != 0;
  tel.cell = (type & AddrTypeCell) != 0;
  tel.video = (type & AddrTypeVideo) != 0;
  tel.bbs = (type & AddrTypeBbs) != 0;
  tel.modem = (type & AddrTypeModem) != 0;
  tel.isdn = (type & AddrTypeIsdn) != 0;
  tel.pcs = (type & AddrTypePcs) != 0;
  tel.pref = (type & AddrTypePref) != 0;
  m_telephone.push_back(tel);
}

void WideVCard::addAddress(const std::u16string& pobox, const std::u16string& extadd,
                           const std::u16string& street, const std::u16string& locality,
                           const std::u16string& region, const std::u16string& pcode,
                           const std::u16string& ctry, int type) {
  // Refused only when all seven parts are empty: a country alone is enough to store an address,
  // while type bits alone are not.
  if (pobox.empty() && extadd.empty() && street.empty() && locality.empty() && region.empty() &&
      pcode.empty() && ctry.empty()) {
    return;
  }
  Address address;
  address.pobox = pobox;
  address.extadd = extadd;
  address.street = street;
  address.locality = locality;
  address.region = region;
  address.pcode = pcode;
  address.ctry = ctry;
  address.home = (type & AddrTypeHome) != 0;
  address.work = (type & AddrTypeWork) != 0;
  address.parcel = (type & AddrTypeParcel) != 0;
  address.postal = (type & AddrTypePostal) != 0;
  address.dom = (type & AddrTypeDom) != 0;
  // Domestic and international exclude each other and domestic wins: with both bits given, dom is
  // true and intl false. dom must be assigned first, because this line reads it.
  address.intl = !address.dom && (type & AddrTypeIntl) != 0;
  address.pref = (type & AddrTypePref) != 0;
  m_addresses.push_back(address);
}

// Only the list itself is tested, so a list holding a single empty line is still stored as a
// label.
void WideVCard::addLabel(const std::list<std::u16string>& lines, int type) {
  if (lines.empty()) return;
  Label label;
  label.lines = lines;
  label.home = (type & AddrTypeHome) != 0;
  label.work = (type & AddrTypeWork) != 0;
  label.parcel = (type & AddrTypeParcel) != 0;
  label.postal = (type & AddrTypePostal) != 0;
  label.dom = (type & AddrTypeDom) != 0;
  // Same precedence as in addAddress, and again dependent on dom being set just above.
  label.intl = !label.dom && (type & AddrTypeIntl) != 0;
  label.pref = (type & AddrTypePref) != 0;
  m_labels.push_back(label);
}

}  // namespace im

namespace p2p {

// guid_ is taken by value and moved into place, while gname_ is copied. The user list starts empty
// and is filled through UserList.
DGEntity::DGEntity(std::string guid_, const std::u16string& gname_)
    : guid(std::move(guid_)), gname(gname_) {}
DGEntity::DGEntity(const DGEntity& other) = default;
DGEntity::~DGEntity() = default;
DGEntity& DGEntity::operator=(const DGEntity& other) = default;

// One name serves both directions: without an argument it reads, with one it writes. The getters
// of this class return copies, which stay valid after the entity changes or is gone.
std::string DGEntity::Guid() const { return guid; }
void DGEntity::Guid(std::string value) { guid = std::move(value); }
std::u16string DGEntity::Gname() const { return gname; }
void DGEntity::Gname(std::u16string value) { gname = std::move(value); }
// Copies the whole list on each call. Changes to the result do not reach the entity until they are
// passed back to the setter; for a loop, take one copy and iterate over that, since begin and end
// from two calls belong to different lists.
std::list<im::UID> DGEntity::UserList() const { return users; }
// Replaces the list instead of adding to it, and keeps order and duplicates as given.
void DGEntity::UserList(std::list<im::UID> value) { users = std::move(value); }

}  // namespace p2p
