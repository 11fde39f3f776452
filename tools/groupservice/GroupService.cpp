/*
 * Turns each incoming XMPP stanza into a list of outgoing ones for a chat group service. Handle
 * notes the sender's address, picks the IQ, message or presence handler by stanza name, and
 * returns the Out list those handlers append to; nothing is sent from here. Groups, the next id
 * and undelivered stanzas are reloaded by the constructor and must be followed by Save when they
 * change. Addresses, presence, applications and invitations live in memory and are gone after a
 * restart.
 */
#include "GroupService.h"

#include <gloox/jid.h>
#include <gloox/parser.h>
#include <gloox/taghandler.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace groupservice {
namespace {

const char* const kNsOwner = "http://jabber.org/protocol/group#owner";
const char* const kNsAdmin = "http://jabber.org/protocol/group#admin";
const char* const kNsUser = "http://jabber.org/protocol/group#user";
// Two different registration names: this one is the FORM_TYPE value inside a data form, while
// kNsRegister below is the namespace of the IQ query that carries an application.
const char* const kNsRegisterForm = "http://jabber.org/protocol/group#register";
const char* const kNsRegister = "group:iq:register";
const char* const kNsData = "group:x:data";
const char* const kNsItems = "http://jabber.org/protocol/disco#items";
const char* const kNsInfo = "http://jabber.org/protocol/disco#info";
const char* const kNsOffline = "http://jabber.org/protocol/offline";
const char* const kNsStanzas = "urn:ietf:params:xml:ns:xmpp-stanzas";

using TagPtr = std::unique_ptr<gloox::Tag>;

// The words double as the affiliation attribute, and ChangeMember compares requests against them.
// Every value other than owner and admin reads as "member", including a number Load cast from the
// data file.
std::string RoleText(Role role) {
  switch (role) {
    case kOwner:
      return "owner";
    case kAdmin:
      return "admin";
    default:
      return "member";
  }
}

// The first field with a matching var decides. A null form, a missing field and a field without a
// value all come back as an empty string, so callers may pass the result of findChild unchecked.
std::string FieldValue(const gloox::Tag* form, const std::string& var) {
  if (form == nullptr) return {};
  for (const gloox::Tag* field : form->findChildren("field")) {
    if (field->findAttribute("var") != var) continue;
    const gloox::Tag* value = field->findChild("value");
    return value ? value->cdata() : std::string();
  }
  return {};
}

// Tells a field that is present but empty from one that is absent, which FieldValue cannot do.
// HandleMessage relies on it to recognise the answer to an application.
bool HasField(const gloox::Tag* form, const std::string& var) {
  if (form == nullptr) return false;
  for (const gloox::Tag* field : form->findChildren("field")) {
    if (field->findAttribute("var") == var) return true;
  }
  return false;
}

// A gloox Tag built with a parent attaches itself to that parent, which then owns and deletes it.
// This is why the raw new expressions here and further down have no matching delete.
void AddField(gloox::Tag* x, const std::string& var, const std::string& value) {
  auto* field = new gloox::Tag(x, "field");
  field->addAttribute("var", var);
  new gloox::Tag(field, "value", value);
}

// Two lower-case digits for each byte, so "Ab" becomes 4162 and no space or newline can break a
// record. Empty text becomes "-", because Load splits on blanks and would otherwise take the next
// column in its place.
std::string Hex(const std::string& text) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The unsigned type matters: a UTF-8 byte such as 0xC3 must give the indexes 12 and 3, whereas a
  // signed char could give a negative one.
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out.empty() ? "-" : out;
}

// Reverses Hex two digits at a time, and "-" gives back the empty text. A single digit left over
// at the end is ignored.
std::string Unhex(const std::string& text) {
  if (text == "-") return {};
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  }
  return out;
}

// Parses one stored stanza.
class OneTag : public gloox::TagHandler {
 public:
  // The parser keeps ownership of the tag it hands over and frees it later, so only a clone may
  // outlive this call.
  void handleTag(gloox::Tag* tag) override { tag_.reset(tag->clone()); }
  TagPtr tag_;
};

// Returns null when the text holds no complete element, which the offline replay in HandleIq
// checks for. The text is taken by value because feed wants a string it can modify.
TagPtr ParseXml(std::string xml) {
  OneTag handler;
  gloox::Parser parser(&handler);
  parser.feed(xml);
  return std::move(handler.tag_);
}

// Drops the resource, so a@h/phone becomes a@h. Members, owners and the keys of the per-user maps
// all use this form, and a full address would match none of them.
std::string Bare(const std::string& jid) { return gloox::JID(jid).bare(); }

}  // namespace

// The configured first id only holds until Load finds a "next" record in the data file, which
// replaces it.
GroupService::GroupService(Options options)
    : options_(std::move(options)), next_id_(options_.first_group_id) {
  Load();
}

GroupService::Out GroupService::Handle(const gloox::Tag& stanza) {
  Out out;
  const std::string from = stanza.findAttribute("from");
  const std::string bare = Bare(from);
  // Any stanza with a full address counts as a sign of life, and the latest one wins: after
  // a@h/phone and then a@h/desk, only desk is written to. This has to happen before the handlers
  // run, so that a probe or an offline request arriving as the first stanza can already be
  // answered through ToOnline.
  if (!bare.empty() && stanza.findAttribute("type") != "unavailable" &&
      !gloox::JID(from).resource().empty()) {
    reachable_[bare] = from;
  }
  if (stanza.name() == "iq") {
    HandleIq(stanza, out);
  } else if (stanza.name() == "message") {
    HandleMessage(stanza, out);
  } else if (stanza.name() == "presence") {
    HandlePresence(stanza, out);
  }
  return out;
}

std::string GroupService::GroupJid(const GroupData& group) const {
  return std::to_string(group.id) + "@" + options_.host;
}

// The address of a member as seen inside a group: group 7 on host h and user ann@x give 7@h/ann.
// Requests aimed at one member are resolved the other way round, by comparing the resource with
// each member's user name.
std::string GroupService::Occupant(const GroupData& group, const std::string& user) const {
  return GroupJid(group) + "/" + gloox::JID(user).username();
}

// Returns null for an empty, non-numeric or out-of-range user part as well as for an unknown id.
// std::stoll reports bad numbers by throwing, and the catch turns that into "no such group".
GroupData* GroupService::FindGroup(const std::string& to) {
  const std::string user = gloox::JID(to).username();
  if (user.empty()) return nullptr;
  try {
    auto it = groups_.find(std::stoll(user));
    return it == groups_.end() ? nullptr : &it->second;
  } catch (...) {
    return nullptr;
  }
}

// Expects a bare address. The pointer leads into the members vector, so adding or removing a
// member can invalidate it; code that needs the data afterwards takes a copy first.
Member* GroupService::FindMember(GroupData& group, const std::string& user) {
  for (Member& member : group.members) {
    if (member.user == user) return &member;
  }
  return nullptr;
}

// Swaps from and to and keeps the id, which is how the requester matches the answer to its
// request. The answer goes straight to the asking address and does not depend on reachable_.
TagPtr GroupService::Result(const gloox::Tag& iq) const {
  auto answer = std::make_unique<gloox::Tag>("iq");
  answer->addAttribute("type", "result");
  answer->addAttribute("id", iq.findAttribute("id"));
  answer->addAttribute("from", iq.findAttribute("to"));
  answer->addAttribute("to", iq.findAttribute("from"));
  return answer;
}

TagPtr GroupService::Error(const gloox::Tag& iq, const std::string& type,
                           const std::string& condition) const {
  auto answer = Result(iq);
  // Replaces the "result" type set by Result, since addAttribute overwrites an attribute of the
  // same name. The condition passed in becomes the name of a child element.
  answer->addAttribute("type", "error");
  auto* error = new gloox::Tag(answer.get(), "error");
  error->addAttribute("type", type);
  auto* cond = new gloox::Tag(error, condition);
  cond->setXmlns(kNsStanzas);
  return answer;
}

// Queues a copy for the user's last known full address, or queues nothing and returns false when
// there is none. ToMembers uses that false to decide whether to keep the stanza for later.
bool GroupService::ToOnline(const std::string& user, const gloox::Tag& stanza, Out& out) {
  auto it = reachable_.find(user);
  if (it == reachable_.end()) return false;
  TagPtr copy(stanza.clone());
  copy->addAttribute("to", it->second);
  out.push_back(std::move(copy));
  return true;
}

// Addresses the user without looking at reachable_, so it also works for people the service has
// not heard from. Applications, invitations and the answers to them go this way.
void GroupService::ToBare(const std::string& user, const gloox::Tag& stanza, Out& out) {
  TagPtr copy(stanza.clone());
  copy->addAttribute("to", user);
  out.push_back(std::move(copy));
}

void GroupService::ToMembers(const GroupData& group, const gloox::Tag& stanza, Out& out,
                             bool keepOffline, const std::string& except) {
  bool kept = false;
  for (const Member& member : group.members) {
    if (member.user == except) continue;
    // ToOnline runs first in this condition, so delivery is tried whatever keepOffline says. Only
    // a member it could not reach gets a stored copy, and that copy receives its "to" address when
    // it is replayed.
    if (ToOnline(member.user, stanza, out) || !keepOffline) continue;
    offline_[{group.id, member.user}].push_back(stanza.xml());
    kept = true;
  }
  // Saves once after the loop, so a message missed by ten members rewrites the data file once and
  // not ten times.
  if (kept) Save();
}

// The sender is the one who acted and the item describes the one affected: when ann kicks bob, the
// stanza comes from ann's occupant address and the item names bob. An empty action leaves the
// attribute out, as ChangeMember does for role and nickname changes.
TagPtr GroupService::MembershipPresence(const GroupData& group, const std::string& actor,
                                        const Member& member, const std::string& affiliation,
                                        const std::string& action) const {
  auto presence = std::make_unique<gloox::Tag>("presence");
  presence->addAttribute("from", Occupant(group, actor));
  auto* x = new gloox::Tag(presence.get(), "x");
  x->setXmlns(kNsUser);
  auto* item = new gloox::Tag(x, "item");
  item->addAttribute("jid", member.user);
  item->addAttribute("affiliation", affiliation);
  item->addAttribute("nickname", member.nick);
  if (!action.empty()) item->addAttribute("action", action);
  return presence;
}

TagPtr GroupService::MemberPresence(const GroupData& group, const std::string& user) const {
  auto presence = std::make_unique<gloox::Tag>("presence");
  presence->addAttribute("from", Occupant(group, user));
  auto it = presence_.find({group.id, user});
  // A member shows as present only with both an announced presence in this group and a known
  // address. Having written to the service is not enough, so such a member is still reported as
  // unavailable.
  if (it == presence_.end() || reachable_.count(user) == 0) {
    presence->addAttribute("type", "unavailable");
    return presence;
  }
  // In XMPP a presence without a show element already means available, so that value is left out.
  if (!it->second.show.empty() && it->second.show != "available") {
    new gloox::Tag(presence.get(), "show", it->second.show);
  }
  if (!it->second.status.empty()) new gloox::Tag(presence.get(), "status", it->second.status);
  new gloox::Tag(presence.get(), "res", it->second.res);
  return presence;
}

// Carries no "to", because Apply sends it to several people and Pending to one. The applicant
// stands in the item's jid, and AnswerApplication reads it back from there to find the
// application.
TagPtr GroupService::ApplicationForm(const GroupData& group, const std::string& user,
                                     const std::string& nick, const std::string& answer) const {
  auto message = std::make_unique<gloox::Tag>("message");
  message->addAttribute("from", GroupJid(group));
  message->addAttribute("type", "normal");
  auto* x = new gloox::Tag(message.get(), "x");
  x->setXmlns(kNsData);
  x->addAttribute("type", "form");
  AddField(x, "FORM_TYPE", kNsRegisterForm);
  AddField(x, "group#register_nickname", nick);
  AddField(x, "group#register_faqentry", answer);
  auto* item = new gloox::Tag(x, "item");
  item->addAttribute("jid", user);
  return message;
}

// ---------------------------------------------------------------------------
// IQ requests

void GroupService::HandleIq(const gloox::Tag& iq, Out& out) {
  const std::string type = iq.findAttribute("type");
  // XMPP allows answers only to get and set. Results and errors are dropped here, as replying to
  // them could start an endless exchange.
  if (type != "get" && type != "set") return;
  const std::string from = Bare(iq.findAttribute("from"));
  const gloox::JID to(iq.findAttribute("to"));
  const gloox::Tag* query = iq.findChild("query");
  const gloox::Tag* offline = iq.findChild("offline");
  // Without a query this stays empty and matches none of the namespaces below, which is what
  // allows the branches to use query without a null check.
  const std::string ns = query ? query->xmlns() : std::string();

  if (to.username().empty()) {  // the service itself
    if (type == "set" && ns == kNsOwner) return Create(iq, from, out);
    // Lists the groups the sender belongs to. It must be tested before the search below, which
    // accepts the same namespace with any node.
    if (type == "get" && ns == kNsItems && query->findAttribute("node") == "member") {
      auto answer = Result(iq);
      auto* q = new gloox::Tag(answer.get(), "query");
      q->setXmlns(kNsItems);
      q->addAttribute("node", "member");
      for (auto& [id, group] : groups_) {
        if (FindMember(group, from) == nullptr) continue;
        auto* item = new gloox::Tag(q, "item");
        item->addAttribute("jid", GroupJid(group));
        item->addAttribute("name", group.name);
      }
      out.push_back(std::move(answer));
      return;
    }
    if (type == "get" && ns == kNsItems) {  // search by name
      std::string text;
      int size = 0, index = 0;
      for (const gloox::Tag* item : query->findChildren("item")) {
        const std::string key = item->findAttribute("key");
        const std::string value = item->findAttribute("value");
        // A number that does not parse makes std::stoi throw and leaves size or index at 0, so the
        // check after the loop rejects it as a bad request.
        try {
          if (key == "name") text = value;
          if (key == "pagesize") size = std::stoi(value);
          if (key == "pageindex") index = std::stoi(value);
        } catch (...) {
        }
      }
      if (text.empty() || size < 1 || index < 1) {
        out.push_back(Error(iq, "modify", "bad-request"));
        return;
      }
      std::vector<const GroupData*> found;
      for (const auto& [id, group] : groups_) {
        if (group.name.find(text) != std::string::npos) found.push_back(&group);
      }
      auto answer = Result(iq);
      auto* q = new gloox::Tag(answer.get(), "query");
      q->setXmlns(kNsItems);
      auto* result = new gloox::Tag(q, "result");
      result->addAttribute("record", std::to_string(found.size()));
      // Rounds up: 5 hits with a page size of 2 give (5 + 2 - 1) / 2 = 3 pages.
      result->addAttribute("page", std::to_string((found.size() + size - 1) / size));
      // Pages count from 1. With 5 hits and a page size of 2, page 3 starts at index 4 and holds
      // one item; page 4 would start at 6 and comes back without items, though still with the
      // totals.
      for (size_t i = static_cast<size_t>(index - 1) * size;
           i < found.size() && i < static_cast<size_t>(index) * size; ++i) {
        auto* item = new gloox::Tag(q, "item");
        item->addAttribute("jid", GroupJid(*found[i]));
      }
      out.push_back(std::move(answer));
      return;
    }
    // There is no group at this level, so a null pointer is passed and only the "invite" type can
    // produce anything beyond the empty result.
    if (type == "get" && ns == kNsUser && query->findChild("request")) {
      return Pending(iq, query->findChild("request")->findAttribute("type"), nullptr, from, out);
    }
    out.push_back(Error(iq, "cancel", "feature-not-implemented"));
    return;
  }

  GroupData* group = FindGroup(to.full());
  if (group == nullptr) {
    out.push_back(Error(iq, "cancel", "item-not-found"));
    return;
  }
  // May be null. Group information and the two registration requests below are open to outsiders,
  // so they must stay above the membership check; everything after that check relies on a valid
  // self.
  Member* self = FindMember(*group, from);

  // The resource decides who is meant: 7@h asks about the group, while 7@h/ann falls through to
  // the member information below, which needs membership.
  if (type == "get" && ns == kNsInfo && to.resource().empty()) {  // group information
    auto answer = Result(iq);
    auto* q = new gloox::Tag(answer.get(), "query");
    q->setXmlns(kNsInfo);
    auto* x = new gloox::Tag(q, "x");
    x->setXmlns(kNsData);
    x->addAttribute("type", "result");
    AddField(x, "FORM_TYPE", "http://jabber.org/protocol/group#groupinfo");
    AddField(x, "group#groupinfo_name", group->name);
    AddField(x, "group#groupinfo_summary", group->summary);
    AddField(x, "group#groupinfo_announcement", group->announcement);
    AddField(x, "group#groupinfo_remark", group->remark);
    AddField(x, "group#groupinfo_owner", group->owner);
    out.push_back(std::move(answer));
    return;
  }
  if (type == "get" && ns == kNsRegister) {
    out.push_back(Result(iq));
    return;
  }
  if (type == "set" && ns == kNsRegister) return Apply(iq, *group, from, out);

  // Everything else is for members only.
  if (self == nullptr) {
    out.push_back(Error(iq, "auth", "forbidden"));
    return;
  }
  if (type == "get" && ns == kNsInfo) {  // member information
    Member* member = nullptr;
    for (Member& candidate : group->members) {
      if (gloox::JID(candidate.user).username() == to.resource()) member = &candidate;
    }
    if (member == nullptr) {
      out.push_back(Error(iq, "cancel", "item-not-found"));
      return;
    }
    auto answer = Result(iq);
    auto* q = new gloox::Tag(answer.get(), "query");
    q->setXmlns(kNsInfo);
    auto* x = new gloox::Tag(q, "x");
    x->setXmlns(kNsData);
    x->addAttribute("type", "result");
    AddField(x, "group#memberinfo_username", member->user);
    AddField(x, "group#memberinfo_groupnickname", member->nick);
    AddField(x, "group#memberinfo_affiliation", RoleText(member->role));
    out.push_back(std::move(answer));
    return;
  }
  if (type == "get" && ns == kNsItems) {  // member list
    auto answer = Result(iq);
    auto* q = new gloox::Tag(answer.get(), "query");
    q->setXmlns(kNsItems);
    for (const Member& member : group->members) {
      auto* item = new gloox::Tag(q, "item");
      item->addAttribute("jid", Occupant(*group, member.user));
    }
    out.push_back(std::move(answer));
    return;
  }
  if (type == "get" && offline != nullptr && offline->xmlns() == kNsOffline) {
    auto it = offline_.find({group->id, from});
    if (it != offline_.end()) {
      // The stored stanzas are queued before the result, so the requester knows it has them all
      // once the result arrives. The list is then erased and the file saved, which keeps them from
      // being replayed after a restart.
      for (const std::string& xml : it->second) {
        if (TagPtr stored = ParseXml(xml)) ToOnline(from, *stored, out);
      }
      offline_.erase(it);
      Save();
    }
    out.push_back(Result(iq));
    return;
  }
  if (type == "get" && (ns == kNsUser || ns == kNsAdmin) && query->findChild("request")) {
    return Pending(iq, query->findChild("request")->findAttribute("type"), group, from, out);
  }
  if (type == "set" && ns == kNsAdmin && query->findChild("x") != nullptr) {
    return Configure(iq, *group, from, out);
  }
  if (type == "set" && ns == kNsOwner && query->findChild("destroy") != nullptr) {
    return Destroy(iq, *group, from, out);
  }
  // The namespace gives no rights here. All three lead to ChangeMember, which decides by the roles
  // of the two people involved.
  if (type == "set" && (ns == kNsOwner || ns == kNsAdmin || ns == kNsUser) &&
      query->findChild("item") != nullptr) {
    return ChangeMember(iq, *group, from, *query->findChild("item"), out);
  }
  out.push_back(Error(iq, "cancel", "feature-not-implemented"));
}

void GroupService::Create(const gloox::Tag& iq, const std::string& from, Out& out) {
  const gloox::Tag* x = iq.findChild("query")->findChild("x");
  int owned = 0;
  for (const auto& [id, group] : groups_) owned += group.owner == from ? 1 : 0;
  // With a limit of 3, an owner of 3 groups is refused and the answer carries the limit in a "max"
  // element. Only owned groups count, not those merely joined.
  if (owned >= options_.max_groups_per_owner) {
    auto error = Error(iq, "cancel", "forbidden");
    auto* text = new gloox::Tag(error->findChild("error"), "text");
    text->setXmlns(kNsStanzas);
    new gloox::Tag(text, "max", std::to_string(options_.max_groups_per_owner));
    out.push_back(std::move(error));
    return;
  }
  GroupData group;
  // The counter moves on and is saved with the group, so the id of a destroyed group is not handed
  // out again after a restart.
  group.id = next_id_++;
  group.owner = from;
  group.name = FieldValue(x, "group#groupconfig_name");
  group.summary = FieldValue(x, "group#groupconfig_summary");
  group.announcement = FieldValue(x, "group#groupconfig_announcement");
  group.remark = FieldValue(x, "group#groupconfig_remark");
  // Ownership is held twice: group.owner serves the count above and the group information, while
  // the role in the member list decides permissions. Both must name the same user.
  group.members.push_back({from, kOwner, gloox::JID(from).username()});
  groups_[group.id] = group;
  Save();
  auto answer = Result(iq);
  auto* q = new gloox::Tag(answer.get(), "query");
  q->setXmlns(kNsOwner);
  auto* item = new gloox::Tag(q, "item");
  item->addAttribute("groupid", std::to_string(group.id));
  out.push_back(std::move(answer));
}

void GroupService::Configure(const gloox::Tag& iq, GroupData& group, const std::string& from,
                             Out& out) {
  Member* self = FindMember(group, from);
  // self cannot be null here, because HandleIq turns outsiders away first. Owners and admins pass.
  if (self->role == kMember) {
    out.push_back(Error(iq, "auth", "not-allowed"));
    return;
  }
  const gloox::Tag* x = iq.findChild("query")->findChild("x");
  // The form replaces all four texts. A field it leaves out is cleared, so a form with only a new
  // name also empties the announcement.
  group.name = FieldValue(x, "group#groupconfig_name");
  group.summary = FieldValue(x, "group#groupconfig_summary");
  group.announcement = FieldValue(x, "group#groupconfig_announcement");
  group.remark = FieldValue(x, "group#groupconfig_remark");
  Save();
  out.push_back(Result(iq));
  gloox::Tag notice("message");
  notice.addAttribute("from", GroupJid(group));
  notice.addAttribute("type", "groupchat");
  auto* nx = new gloox::Tag(&notice, "x");
  nx->setXmlns(kNsUser);
  new gloox::Tag(nx, "status", "");
  nx->findChild("status")->addAttribute("code", "104");
  // The requester is skipped, having been told by the result. Members who are away do not get this
  // notice later.
  ToMembers(group, notice, out, false, from);
}

void GroupService::Destroy(const gloox::Tag& iq, GroupData& group, const std::string& from,
                           Out& out) {
  if (FindMember(group, from)->role != kOwner) {
    out.push_back(Error(iq, "auth", "not-allowed"));
    return;
  }
  out.push_back(Result(iq));
  gloox::Tag notice("presence");
  notice.addAttribute("from", Occupant(group, from));
  notice.addAttribute("type", "unavailable");
  auto* x = new gloox::Tag(&notice, "x");
  x->setXmlns(kNsOwner);
  new gloox::Tag(x, "destroy");
  // The notice has to go out while the member list still exists, and it reaches the owner too.
  ToMembers(group, notice, out, false);
  // group refers to the entry erased below, so the id is copied while it can still be read.
  // Presence, application and invitation records may keep the old id; their readers look up the
  // group first and so never act on them.
  const int64_t id = group.id;
  for (auto it = offline_.begin(); it != offline_.end();) {
    it = it->first.first == id ? offline_.erase(it) : std::next(it);
  }
  groups_.erase(id);
  Save();
}

void GroupService::ChangeMember(const gloox::Tag& iq, GroupData& group, const std::string& from,
                                const gloox::Tag& item, Out& out) {
  // A copy, because self and the target may be the same entry and the member list changes further
  // down.
  Member self = *FindMember(group, from);
  const std::string jid = item.findAttribute("jid");
  // An item without a jid means the sender itself, which is how a member leaves or changes its own
  // nickname.
  const std::string target = jid.empty() ? from : Bare(jid);
  const std::string affiliation = item.findAttribute("affiliation");
  Member* member = FindMember(group, target);
  if (member == nullptr) {
    out.push_back(Error(iq, "cancel", "item-not-found"));
    return;
  }
  if (affiliation == "none") {
    const bool leave = target == from;
    if (leave && self.role == kOwner) {
      // The owner destroys the group instead of leaving it.
      out.push_back(Error(iq, "cancel", "not-allowed"));
      return;
    }
    // The owner may remove anyone else, an admin only plain members. An admin can therefore remove
    // neither another admin nor the owner.
    if (!leave && !(self.role == kOwner || (self.role == kAdmin && member->role == kMember))) {
      out.push_back(Error(iq, "auth", "not-allowed"));
      return;
    }
    // Copied before the erase below invalidates the pointer. The notice is also sent before the
    // erase, so that the person removed still hears of it.
    const Member gone = *member;
    out.push_back(Result(iq));
    auto notice = MembershipPresence(group, from, gone, "none", leave ? "leave" : "kick");
    ToMembers(group, *notice, out, false);
    group.members.erase(std::remove_if(group.members.begin(), group.members.end(),
                                       [&](const Member& m) { return m.user == target; }),
                        group.members.end());
    // Clears what was kept for this user, so someone who joins again does not start with an old
    // presence or with messages from before.
    presence_.erase({group.id, target});
    offline_.erase({group.id, target});
    Save();
    return;
  }
  // A role or nickname change.
  const std::string nickname = item.findAttribute("nickname");
  if (target == from) {
    // Nobody changes their own role, not even the owner. Repeating the current role is accepted,
    // so a client may send it along with a new nickname.
    if (!affiliation.empty() && affiliation != RoleText(member->role)) {
      out.push_back(Error(iq, "cancel", "conflict"));
      return;
    }
  } else {
    // Starts from the present role, so an item with only a nickname leaves it as it is. "owner"
    // ends as a bad request, which means ownership cannot be passed on here.
    Role role = member->role;
    if (affiliation == "admin")
      role = kAdmin;
    else if (affiliation == "member")
      role = kMember;
    else if (!affiliation.empty()) {
      out.push_back(Error(iq, "modify", "bad-request"));
      return;
    }
    // An admin may act on plain members only and must leave them plain members: setting one to
    // "admin" makes role kAdmin and is refused. The owner may promote and demote.
    const bool allowed =
        self.role == kOwner || (self.role == kAdmin && member->role == kMember && role == kMember);
    if (!allowed || member->role == kOwner) {
      out.push_back(Error(iq, "auth", "not-allowed"));
      return;
    }
    member->role = role;
  }
  if (item.hasAttribute("nickname") && !nickname.empty()) member->nick = nickname;
  Save();
  out.push_back(Result(iq));
  // The sender shown is the member who changed, even when the owner or an admin made the change.
  auto notice = MembershipPresence(group, target, *member, RoleText(member->role), "");
  ToMembers(group, *notice, out, false);
}

void GroupService::Apply(const gloox::Tag& iq, GroupData& group, const std::string& from,
                         Out& out) {
  if (FindMember(group, from) != nullptr) {
    out.push_back(Error(iq, "cancel", "conflict"));
    return;
  }
  const gloox::Tag* x = iq.findChild("query")->findChild("x");
  std::string nick = FieldValue(x, "group#register_nickname");
  if (nick.empty()) nick = gloox::JID(from).username();
  const std::string answer = FieldValue(x, "group#register_faqentry");
  // Keyed by group and user, so applying again replaces the earlier nickname and answer and does
  // not add a second entry.
  applications_[{group.id, from}] = {nick, answer};
  out.push_back(Result(iq));
  auto form = ApplicationForm(group, from, nick, answer);
  for (const Member& member : group.members) {
    // Only the owner and admins can decide, so plain members are not told. ToBare is used because
    // they may be offline at the moment.
    if (member.role != kMember) ToBare(member.user, *form, out);
  }
}

void GroupService::AnswerApplication(const gloox::Tag& x, GroupData& group, const std::string& from,
                                     Out& out) {
  Member* self = FindMember(group, from);
  const gloox::Tag* item = x.findChild("item");
  // Answers come as messages and not as IQs, so an invalid one is dropped without an error reply.
  if (self == nullptr || self->role == kMember || item == nullptr) return;  // forged
  const std::string applicant = Bare(item->findAttribute("jid"));
  auto it = applications_.find({group.id, applicant});
  if (it == applications_.end()) return;  // no such application
  const std::string allow = FieldValue(&x, "group#register_allow");
  if (allow != "0" && allow != "1") return;
  Member admitted{applicant, kMember, item->findAttribute("nickname")};
  if (admitted.nick.empty()) admitted.nick = it->second.first;
  // The first answer settles the matter: a second admin answering later finds no application and
  // is ignored. The stored nickname must be read before this line.
  applications_.erase(it);
  gloox::Tag result("message");
  result.addAttribute("from", Occupant(group, from));
  result.addAttribute("type", "normal");
  auto* rx = new gloox::Tag(&result, "x");
  rx->setXmlns(kNsData);
  rx->addAttribute("type", "result");
  AddField(rx, "FORM_TYPE", kNsRegisterForm);
  AddField(rx, "group#register_allow", allow);
  if (allow == "0") AddField(rx, "group#register_reason", FieldValue(&x, "group#register_reason"));
  // The applicant may have joined through an invitation in the meantime. In that case no second
  // entry is added, but the result below is still sent.
  if (allow == "1" && FindMember(group, applicant) == nullptr) {
    group.members.push_back(admitted);
    Save();
    auto notice = MembershipPresence(group, from, admitted, "member", "approval");
    ToMembers(group, *notice, out, false);
  }
  ToBare(applicant, result, out);
}

void GroupService::Invite(const gloox::Tag& invite, GroupData& group, const std::string& from,
                          Out& out) {
  const std::string invitee = Bare(invite.findAttribute("to"));
  if (invitee.empty() || FindMember(group, invitee) != nullptr) return;
  // A second invitation to the same person replaces the first, so the answer goes to whoever
  // invited last. The reason is not stored, so Pending repeats the invitation without it.
  invitations_[{group.id, invitee}] = from;
  gloox::Tag message("message");
  message.addAttribute("from", GroupJid(group));
  message.addAttribute("type", "normal");
  auto* x = new gloox::Tag(&message, "x");
  x->setXmlns(kNsUser);
  auto* forward = new gloox::Tag(x, "invite");
  forward->addAttribute("from", from);
  if (const gloox::Tag* reason = invite.findChild("reason")) {
    new gloox::Tag(forward, "reason", reason->cdata());
  }
  ToBare(invitee, message, out);
}

void GroupService::AnswerInvitation(const gloox::Tag& x, GroupData& group, const std::string& from,
                                    Out& out) {
  auto it = invitations_.find({group.id, from});
  if (it == invitations_.end()) return;  // never invited
  // Copied before the erase, because both the notice and the reply to the inviter need it.
  const std::string inviter = it->second;
  invitations_.erase(it);
  gloox::Tag message("message");
  message.addAttribute("from", GroupJid(group));
  message.addAttribute("type", "normal");
  auto* mx = new gloox::Tag(&message, "x");
  mx->setXmlns(kNsUser);
  if (const gloox::Tag* accept = x.findChild("accept")) {
    Member joined{from, kMember, accept->findAttribute("nickname")};
    if (joined.nick.empty()) joined.nick = gloox::JID(from).username();
    // An application may have been approved since the invitation, so membership is checked to
    // avoid a duplicate entry. The inviter and the group are told either way.
    if (FindMember(group, from) == nullptr) group.members.push_back(joined);
    Save();
    new gloox::Tag(mx, "accept");
    mx->findChild("accept")->addAttribute("from", from);
    auto notice = MembershipPresence(group, inviter, joined, "member", "accept");
    ToMembers(group, *notice, out, false);
  } else if (const gloox::Tag* decline = x.findChild("decline")) {
    auto* forward = new gloox::Tag(mx, "decline");
    forward->addAttribute("from", from);
    if (const gloox::Tag* reason = decline->findChild("reason")) {
      new gloox::Tag(forward, "reason", reason->cdata());
    }
  } else {
    return;
  }
  ToBare(inviter, message, out);
}

void GroupService::Pending(const gloox::Tag& iq, const std::string& type, GroupData* group,
                           const std::string& from, Out& out) {
  // The result goes out first and is empty; the pending entries follow as separate messages. A
  // type other than the two below yields the result alone.
  out.push_back(Result(iq));
  if (type == "invite") {
    for (const auto& [key, inviter] : invitations_) {
      if (key.second != from) continue;
      auto it = groups_.find(key.first);
      // The group may have been destroyed after the invitation was made.
      if (it == groups_.end()) continue;
      gloox::Tag invite("invite");
      invite.addAttribute("to", from);
      GroupService::Out ignored;
      // Re-sent as the original push.
      gloox::Tag message("message");
      message.addAttribute("from", GroupJid(it->second));
      message.addAttribute("type", "normal");
      auto* x = new gloox::Tag(&message, "x");
      x->setXmlns(kNsUser);
      new gloox::Tag(x, "invite");
      x->findChild("invite")->addAttribute("from", inviter);
      ToOnline(from, message, out);
    }
  } else if (type == "apply" && group != nullptr) {
    Member* self = FindMember(*group, from);
    if (self == nullptr || self->role == kMember) return;
    for (const auto& [key, application] : applications_) {
      if (key.first != group->id) continue;
      auto form = ApplicationForm(*group, key.second, application.first, application.second);
      ToOnline(from, *form, out);
    }
  }
}

// ---------------------------------------------------------------------------
// Messages

void GroupService::HandleMessage(const gloox::Tag& message, Out& out) {
  const std::string fromFull = message.findAttribute("from");
  const std::string from = Bare(fromFull);
  const gloox::JID to(message.findAttribute("to"));
  const std::string type = message.findAttribute("type");
  GroupData* group = FindGroup(to.full());
  // Error messages are dropped so that a bounced stanza does not trigger another error in return.
  if (group == nullptr || type == "error") return;
  Member* self = FindMember(*group, from);
  const gloox::Tag* x = message.findChild("x");

  if (type == "groupchat" || type == "chat") {
    const gloox::Tag* body = message.findChild("body");
    if (self == nullptr) {
      auto error = std::make_unique<gloox::Tag>("message");
      error->addAttribute("type", "error");
      error->addAttribute("from", to.full());
      error->addAttribute("to", fromFull);
      auto* e = new gloox::Tag(error.get(), "error");
      e->addAttribute("type", "auth");
      new gloox::Tag(e, "forbidden");
      e->findChild("forbidden")->setXmlns(kNsStanzas);
      out.push_back(std::move(error));
      return;
    }
    if (body == nullptr) return;
    // Built anew and not passed on: only the text and its timestamp get through, and the sender
    // appears under its occupant address in place of its real one.
    gloox::Tag forward("message");
    forward.addAttribute("from", Occupant(*group, from));
    forward.addAttribute("type", type);
    new gloox::Tag(&forward, "body", body->cdata());
    forward.findChild("body")->addAttribute("timestamp", body->findAttribute("timestamp"));
    // Group chat goes to everyone but the sender and is stored for those who are away. A "chat"
    // message goes only to the member named by the resource and is lost when that member cannot be
    // reached.
    if (type == "groupchat") {
      ToMembers(*group, forward, out, true, from);
    } else {
      for (const Member& member : group->members) {
        if (gloox::JID(member.user).username() == to.resource()) {
          ToOnline(member.user, forward, out);
        }
      }
    }
    return;
  }
  if (x == nullptr) return;
  if (x->xmlns() == kNsAdmin && x->findChild("invite") != nullptr) {
    if (self != nullptr) Invite(*x->findChild("invite"), *group, from, out);
    return;
  }
  if (x->xmlns() == kNsUser) return AnswerInvitation(*x, *group, from, out);
  if (x->xmlns() == kNsData && HasField(x, "group#register_allow")) {
    return AnswerApplication(*x, *group, from, out);
  }
}

// ---------------------------------------------------------------------------
// Presence

void GroupService::HandlePresence(const gloox::Tag& presence, Out& out) {
  const std::string from = Bare(presence.findAttribute("from"));
  const gloox::JID to(presence.findAttribute("to"));
  const std::string type = presence.findAttribute("type");
  // Without a group in the address nothing changes. Sent to any group address, the same type marks
  // the user as offline in all groups.
  if (type == "unavailable" && to.username().empty()) return;
  if (type == "unavailable") {
    // The user went offline: every group it announced itself in hears it.
    reachable_.erase(from);
    for (auto it = presence_.begin(); it != presence_.end();) {
      if (it->first.second != from) {
        ++it;
        continue;
      }
      auto group = groups_.find(it->first.first);
      // erase returns the next entry, which is why the loop header does not advance. The group was
      // looked up on the line before, while the key could still be read.
      it = presence_.erase(it);
      if (group == groups_.end()) continue;
      gloox::Tag gone("presence");
      gone.addAttribute("from", Occupant(group->second, from));
      gone.addAttribute("type", "unavailable");
      ToMembers(group->second, gone, out, false, from);
    }
    return;
  }
  GroupData* group = FindGroup(to.full());
  if (group == nullptr || FindMember(*group, from) == nullptr) return;
  if (type == "probe") {
    // A probe to the group reports every other member, absent ones included as unavailable. With a
    // resource it reports just the member of that name.
    if (to.resource().empty()) {
      for (const Member& member : group->members) {
        if (member.user == from) continue;
        ToOnline(from, *MemberPresence(*group, member.user), out);
      }
    } else {
      for (const Member& member : group->members) {
        if (gloox::JID(member.user).username() == to.resource()) {
          ToOnline(from, *MemberPresence(*group, member.user), out);
        }
      }
    }
    return;
  }
  // An empty type means available. Others, such as subscription requests, have no meaning here and
  // are ignored.
  if (!type.empty()) return;
  Presence& state = presence_[{group->id, from}];
  const gloox::Tag* show = presence.findChild("show");
  const gloox::Tag* status = presence.findChild("status");
  const gloox::Tag* res = presence.findChild("res");
  state.show = show ? show->cdata() : std::string();
  state.status = status ? status->cdata() : std::string();
  state.res = res ? res->cdata() : std::string();
  // MemberPresence reads the record filled in above, so the state must be stored before this call.
  ToMembers(*group, *MemberPresence(*group, from), out, false, from);
}

// ---------------------------------------------------------------------------
// Persistence: one line per record, texts hex-encoded.

void GroupService::Save() const {
  if (options_.data_file.empty()) return;
  // The new content goes to a second file that then takes the old one's place, so an interrupted
  // write leaves the previous data intact. The inner block closes the stream, and so flushes it,
  // before the rename.
  const auto temp = options_.data_file.string() + ".new";
  {
    std::ofstream file(temp, std::ios::trunc);
    file << "next " << next_id_ << "\n";
    for (const auto& [id, group] : groups_) {
      file << "group " << id << " " << Hex(group.owner) << " " << Hex(group.name) << " "
           << Hex(group.summary) << " " << Hex(group.announcement) << " " << Hex(group.remark)
           << "\n";
      // Members follow their group because Load drops a member whose group it has not read yet.
      // The role is written as its number, so renumbering the enum would change the meaning of
      // existing files.
      for (const Member& member : group.members) {
        file << "member " << id << " " << Hex(member.user) << " " << member.role << " "
             << Hex(member.nick) << "\n";
      }
    }
    for (const auto& [key, list] : offline_) {
      // One line for each stanza in order of arrival, and Load appends them the same way, so
      // messages are replayed in the order they were sent.
      for (const std::string& xml : list) {
        file << "offline " << key.first << " " << Hex(key.second) << " " << Hex(xml) << "\n";
      }
    }
  }
  std::filesystem::rename(temp, options_.data_file);
}

void GroupService::Load() {
  if (options_.data_file.empty()) return;
  std::ifstream file(options_.data_file);
  std::string line;
  // A file that does not exist yet simply yields no lines, and the service starts with no groups.
  // Lines of an unknown kind are skipped.
  while (std::getline(file, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "next") {
      words >> next_id_;
    } else if (kind == "group") {
      GroupData group;
      std::string owner, name, summary, announcement, remark;
      words >> group.id >> owner >> name >> summary >> announcement >> remark;
      group.owner = Unhex(owner);
      group.name = Unhex(name);
      group.summary = Unhex(summary);
      group.announcement = Unhex(announcement);
      group.remark = Unhex(remark);
      groups_[group.id] = group;
    } else if (kind == "member") {
      int64_t id = 0;
      std::string user, nick;
      int role = kMember;
      words >> id >> user >> role >> nick;
      auto it = groups_.find(id);
      if (it != groups_.end()) {
        it->second.members.push_back({Unhex(user), static_cast<Role>(role), Unhex(nick)});
      }
    } else if (kind == "offline") {
      int64_t id = 0;
      std::string user, xml;
      words >> id >> user >> xml;
      offline_[{id, Unhex(user)}].push_back(Unhex(xml));
    }
  }
}

}  // namespace groupservice
