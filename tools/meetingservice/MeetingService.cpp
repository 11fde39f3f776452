/*
 * Answers the stanzas sent to a meeting service: Handle passes an iq or a presence on, and the
 * handlers append answers and notices to one list that is returned in order. Kind names an iq's
 * request, and HandleIq checks the meeting, the membership and the permission before a handler
 * changes data. The handlers share meetings_, where members lists who belongs to a meeting and
 * joined who asked to enter it. Entering takes two steps: Join creates the joined entry while the
 * meeting runs, and the presence that follows marks it present. Stop empties joined again.
 */
#include "MeetingService.h"

#include <gloox/jid.h>
#include <gloox/md5.h>

#include <algorithm>
#include <cctype>

namespace meetingservice {
namespace {

constexpr const char* kNsItems = "http://jabber.org/protocol/disco#items";
constexpr const char* kNsInfo = "http://jabber.org/protocol/disco#info";
constexpr const char* kNsData = "meeting:x:data";

const char* PermissionText(Permission permission) {
  switch (permission) {
    case kOwner:
      return "owner";
    case kAdmin:
      return "admin";
    default:
      return "member";
  }
}

bool PermissionFromText(const std::string& text, Permission& permission) {
  if (text == "admin") {
    permission = kAdmin;
  } else if (text == "member") {
    permission = kMember;
  } else {
    return false;  // nobody is made an owner by an invitation
  }
  return true;
}

// Takes an optional minus sign and digits, nothing else: "-5" and "007" pass, while "", "-", "+5"
// and "5 " fail. The limit of 18 characters keeps std::stoll from overflowing, since 18 digits fit
// an int64_t. On failure value keeps what it had, so callers can set a default first.
bool ReadNumber(const std::string& text, int64_t& value) {
  if (text.empty() || text.size() > 18) return false;
  size_t at = text[0] == '-' ? 1 : 0;
  if (at == text.size()) return false;
  for (size_t i = at; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  value = std::stoll(text);
  return true;
}

// Characters of UTF-8 text (lead bytes).
size_t Characters(const std::string& text) {
  // Continuation bytes have the form 10xxxxxx and are skipped, so a letter stored as the two bytes
  // C3 A9 counts as one character.
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string Md5Hex(const std::string& text) {
  gloox::MD5 md5;
  md5.feed(text);
  md5.finalize();
  return md5.hex();
}

// A child `name` of `parent` with the attribute and the text.
gloox::Tag* Child(gloox::Tag* parent, const char* name, const char* attribute,
                  const std::string& value, const std::string& text = "") {
  // The parent owns the new tag, as gloox does for tags built with a parent, so the returned
  // pointer must not be deleted.
  auto* tag = new gloox::Tag(parent, name, text);
  tag->addAttribute(attribute, value);
  return tag;
}

// Accepts 32 lowercase hex digits, the form Md5Hex gives. Uppercase is refused because digests are
// later compared as plain text.
bool IsDigest(const std::string& text) {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f');
         });
}

// The first child `name` in namespace `ns`.
const gloox::Tag* ChildIn(const gloox::Tag* parent, const std::string& name,
                          const std::string& ns) {
  // A lookup by name alone could return an element of another namespace that comes first, so both
  // are compared.
  if (parent == nullptr) return nullptr;
  for (const gloox::Tag* child : parent->children()) {
    if (child->name() == name && child->xmlns() == ns) return child;
  }
  return nullptr;
}

}  // namespace

// The argument has been moved from after the first initializer, so the others read options_. For
// this options_ has to be declared in the class before ns_ and next_id_, because members are
// initialized in the order of their declaration.
MeetingService::MeetingService(Options options)
    : options_(std::move(options)),
      ns_("http://" + (options_.protocol_host.empty() ? options_.domain : options_.protocol_host) +
          "/protocol/meeting"),
      next_id_(options_.first_meeting_id) {}

// A stanza that is neither an iq nor a presence gives an empty list. The caller owns the returned
// tags.
MeetingService::Out MeetingService::Handle(const gloox::Tag& stanza) {
  Out out;
  if (stanza.name() == "iq") HandleIq(stanza, out);
  if (stanza.name() == "presence") HandlePresence(stanza, out);
  return out;
}

std::string MeetingService::MeetingJid(const MeetingData& meeting) const {
  return std::to_string(meeting.id) + "@" + options_.domain;
}

std::string MeetingService::UserJid(const std::string& user) const {
  return user + "@" + user_domain_;
}

// Takes the meeting's number from the part of the address before the @ and gives null if it isn't
// a number or no such meeting is kept. The domain of the address is not compared. The pointer
// leads into meetings_ and goes stale once Destroy erases the meeting.
MeetingData* MeetingService::FindMeeting(const std::string& to) {
  const gloox::JID jid(to);
  int64_t id = 0;
  if (!ReadNumber(jid.username(), id)) return nullptr;
  auto it = meetings_.find(id);
  return it == meetings_.end() ? nullptr : &it->second;
}

Member* MeetingService::FindMember(MeetingData& meeting, const std::string& user) {
  for (Member& member : meeting.members) {
    if (member.user == user) return &member;
  }
  return nullptr;
}

const Member* MeetingService::FindMember(const MeetingData& meeting, const std::string& user) {
  return FindMember(const_cast<MeetingData&>(meeting), user);
}

// Builds the answer with from and to swapped and the request's id, by which the client matches it.
// With a namespace it also gets an empty query, which callers fetch with findChild("query") and
// fill; without one there is no query to fetch.
std::unique_ptr<gloox::Tag> MeetingService::Result(const gloox::Tag& iq,
                                                   const std::string& ns) const {
  auto answer = std::make_unique<gloox::Tag>("iq");
  answer->addAttribute("type", "result");
  answer->addAttribute("id", iq.findAttribute("id"));
  answer->addAttribute("from", iq.findAttribute("to"));
  answer->addAttribute("to", iq.findAttribute("from"));
  if (!ns.empty()) {
    auto* query = new gloox::Tag(answer.get(), "query");
    query->setXmlns(ns);
  }
  return answer;
}

std::unique_ptr<gloox::Tag> MeetingService::Error(const gloox::Tag& iq,
                                                  const std::string& condition,
                                                  const std::string& code) const {
  // Starts from a plain result and then overwrites its type, which works because gloox replaces an
  // attribute that is already there. The condition becomes the name of an element in the standard
  // XMPP stanza error namespace.
  auto answer = Result(iq);
  answer->addAttribute("type", "error");
  auto* error = new gloox::Tag(answer.get(), "error");
  error->addAttribute("type", "cancel");
  if (!code.empty()) error->addAttribute("code", code);
  auto* reason = new gloox::Tag(error, condition);
  reason->setXmlns("urn:ietf:params:xml:ns:xmpp-stanzas");
  return answer;
}

// Names the request by the query's namespace, then by its child or the cmd's var; an empty name
// means it is unknown. HandleIq dispatches on these names and also looks up failures_ by them, so
// a renamed kind must change in both uses. The handlers rely on the elements tested here:
// "device", for instance, guarantees that query and cmd exist.
std::string MeetingService::Kind(const gloox::Tag& iq) const {
  const gloox::Tag* query = iq.findChild("query");
  if (query == nullptr) return "";
  const std::string ns = query->xmlns();
  const bool toDomain = gloox::JID(iq.findAttribute("to")).username().empty();
  if (ns == kNsItems) return toDomain ? "list" : "members";
  if (ns == kNsInfo) return "details";
  // An #owner query without start or stop is either a destroy or a form. A form sent to the bare
  // domain creates a meeting, and one sent to a meeting's address updates it.
  if (ns == ns_ + "#owner" && query->findChild("start") == nullptr &&
      query->findChild("stop") == nullptr) {
    if (query->findChild("destroy") != nullptr) return "destroy";
    return toDomain ? "create" : "update";
  }
  if (ns == ns_ + "#owner" && query->findChild("start") != nullptr) return "start";
  if (ns == ns_ + "#owner" && query->findChild("stop") != nullptr) return "stop";
  if (ns == ns_ + "#user" && query->findChild("quit") != nullptr) return "quit";
  if (ns == ns_ + "#user" && query->findChild("join") != nullptr) return "join";
  if (ns == ns_ + "#user" && query->findChild("probe") != nullptr) return "probe";
  const gloox::Tag* cmd = query->findChild("cmd");
  const std::string var = cmd != nullptr ? cmd->findAttribute("var") : "";
  if (ns == ns_ + "#user" && var == "meeting#device") return "device";
  if (ns == ns_ + "#user" && var == "meeting#ui") return "ui";
  if (ns == ns_ + "#user" && var == "meeting#screenshare") return "screenshare";
  if (ns == ns_ + "#spokesman" && var == "meeting#layout") return "layout";
  if (ns == ns_ + "#admin") {
    if (var == "meeting#data") return "spokesman";
    if (var == "meeting#device") return "admin-device";
    if (var == "meeting#member") return "kick";
    if (var == "meeting#screenshare") return "admin-screenshare";
    const gloox::Tag* members = query->findChild("members");
    const gloox::Tag* item = members != nullptr ? members->findChild("item") : nullptr;
    // The first item alone decides between remove and add, so one request can't mix the two.
    if (item != nullptr && item->findAttribute("permission") == "none") return "remove";
    return "add";
  }
  return "";
}

// Checks a request from the outside in: its type, the sender, the control channel, a stored
// failure, the meeting, the membership, and last the permission for the kind. A refused request
// gets one error and reaches no handler.
void MeetingService::HandleIq(const gloox::Tag& iq, Out& out) {
  const std::string type = iq.findAttribute("type");
  // Results and errors are dropped without an answer, since XMPP forbids replying to them and two
  // sides could otherwise answer each other without end.
  if (type != "get" && type != "set") return;
  const gloox::JID from(iq.findAttribute("from"));
  const std::string user = from.username();
  if (user.empty()) {
    out.push_back(Error(iq, "forbidden"));
    return;
  }
  // The first iq with a user name fixes the users' domain for good. UserJid needs it to address
  // members who have not joined, of whom just the name is kept.
  if (user_domain_.empty()) user_domain_ = from.server();

  if (const gloox::Tag* control = ChildIn(&iq, "control", kControlNs)) {
    // An empty controller option turns the control channel off, even for a sender whose bare
    // address is empty as well.
    if (from.bare() != options_.controller || options_.controller.empty()) {
      out.push_back(Error(iq, "forbidden"));
      return;
    }
    HandleControl(iq, *control, out);
    return;
  }

  const std::string kind = Kind(iq);
  // A stored failure answers the next request of its kind, from whichever user, and is then
  // erased, so the request after that is handled normally. It comes before the meeting lookup and
  // so also hits requests that would have failed anyway. The text is cloned because the erase
  // destroys the stored one.
  auto failure = failures_.find(kind);
  if (!kind.empty() && failure != failures_.end()) {
    auto answer = Error(iq, failure->second.condition, failure->second.code);
    if (failure->second.text) answer->findChild("error")->addChild(failure->second.text->clone());
    out.push_back(std::move(answer));
    failures_.erase(failure);
    return;
  }

  const gloox::Tag* query = iq.findChild("query");
  const bool toDomain = gloox::JID(iq.findAttribute("to")).username().empty();
  if (kind == "list") {
    Lists(iq, user, out);
    return;
  }
  if (kind == "create") {
    Create(iq, user, out);
    return;
  }
  // Only list and create make sense without a meeting, and both have returned by now.
  if (kind.empty() || toDomain) {
    out.push_back(Error(iq, "feature-not-implemented"));
    return;
  }
  MeetingData* meeting = FindMeeting(iq.findAttribute("to"));
  if (meeting == nullptr) {
    out.push_back(Error(iq, "item-not-found"));
    return;
  }
  // This points into meeting->members, which several handlers change, so it must not be read after
  // a handler has run.
  Member* self = FindMember(*meeting, user);
  if (self == nullptr) {
    out.push_back(Error(iq, "forbidden"));
    return;
  }
  const bool manager = self->permission == kOwner || self->permission == kAdmin;
  if (kind == "members") {
    MemberList(iq, *meeting, out);
  } else if (kind == "details") {
    Details(iq, *meeting, user, out);
  } else if (kind == "quit") {
    Quit(iq, *meeting, user, out);
  } else if (kind == "join") {
    Join(iq, *meeting, out);
  } else if (kind == "probe") {
    Probe(iq, *meeting, out);
  } else if (kind == "device") {
    MemberDevice(iq, *meeting, user, out);
  } else if (kind == "ui" || kind == "screenshare") {
    MemberCommand(iq, *meeting, user, kind, out);
  } else if (kind == "layout") {
    // Layout stands before the permission checks because SwitchLayout has its own rule. The order
    // of the branches below matters: start and stop need a manager, update and destroy the owner,
    // and what comes after the last check needs a manager again.
    SwitchLayout(iq, *meeting, user, out);
  } else if (!manager && (kind == "start" || kind == "stop")) {
    out.push_back(Error(iq, "forbidden"));
  } else if (kind == "start") {
    Start(iq, *meeting, user, out);
  } else if (kind == "stop") {
    Stop(iq, *meeting, user, out);
  } else if (self->permission != kOwner && (kind == "update" || kind == "destroy")) {
    out.push_back(Error(iq, "forbidden"));
  } else if (kind == "update") {
    Update(iq, *meeting, out);
  } else if (kind == "destroy") {
    Destroy(iq, *meeting, out);
  } else if (!manager) {
    out.push_back(Error(iq, "forbidden"));
  } else if (kind == "spokesman") {
    SetSpokesman(iq, *meeting, user, out);
  } else if (kind == "admin-device") {
    AdminDevice(iq, *meeting, user, out);
  } else if (kind == "kick") {
    Kick(iq, *meeting, user, out);
  } else if (kind == "admin-screenshare") {
    AdminScreenShare(iq, *meeting, user, out);
  } else if (kind == "add") {
    AddMembers(iq, *meeting, *query->findChild("members"), out);
  } else {
    RemoveMembers(iq, *meeting, *query->findChild("members"), out);
  }
}

// Carries out the controller's orders in sequence. The stanzas under push are cloned into the
// output, since the originals belong to the request, and they stand before the controller's own
// result. A fail stores an error for one kind and replaces an earlier one that has not been used
// yet.
void MeetingService::HandleControl(const gloox::Tag& iq, const gloox::Tag& control, Out& out) {
  for (const gloox::Tag* child : control.children()) {
    if (child->name() == "push") {
      for (const gloox::Tag* stanza : child->children()) {
        std::unique_ptr<gloox::Tag> copy(stanza->clone());
        // Pushes leave from the service's own domain or one of its meetings.
        const gloox::JID sender(copy->findAttribute("from"));
        if (sender.server() != options_.domain) {
          copy->addAttribute("from", options_.domain);
        }
        out.push_back(std::move(copy));
      }
    } else if (child->name() == "fail") {
      Failure failure;
      failure.condition = child->findAttribute("condition");
      failure.code = child->findAttribute("code");
      if (const gloox::Tag* text = child->findChild("text")) failure.text.reset(text->clone());
      failures_[child->findAttribute("kind")] = std::move(failure);
    }
  }
  out.push_back(Result(iq));
}

// Takes ownership of payload, so callers pass a new tag or a clone and must not delete it. An
// empty member makes the meeting itself the sender. The receiver is addressed without a resource;
// callers that know the full address overwrite the to attribute afterwards.
std::unique_ptr<gloox::Tag> MeetingService::Notice(const MeetingData& meeting,
                                                   const std::string& member, const std::string& to,
                                                   gloox::Tag* payload, bool unavailable) const {
  auto notice = std::make_unique<gloox::Tag>("presence");
  if (unavailable) notice->addAttribute("type", "unavailable");
  notice->addAttribute("from", MeetingJid(meeting) + (member.empty() ? "" : "/" + member));
  notice->addAttribute("to", UserJid(to));
  auto* x = new gloox::Tag(notice.get(), "x");
  x->setXmlns(ns_ + "#user");
  x->addChild(payload);
  return notice;
}

// Reaches everybody who belongs to the meeting, joined or not, unlike ToPresent, which goes by
// joined. An empty except skips nobody.
void MeetingService::ToMembers(const MeetingData& meeting, const std::string& member,
                               const std::string& except, const gloox::Tag& payload, Out& out,
                               bool unavailable) const {
  for (const Member& m : meeting.members) {
    if (m.user == except) continue;
    out.push_back(Notice(meeting, member, m.user, payload.clone(), unavailable));
  }
}

void MeetingService::AddFields(gloox::Tag* parent, const MeetingData& meeting) const {
  auto field = [parent](const char* var, const std::string& value) {
    auto* tag = new gloox::Tag(parent, "field", value);
    tag->addAttribute("var", var);
  };
  field("subject", meeting.subject);
  field("summary", meeting.summary);
  field("agenda", meeting.agenda);
  field("state", meeting.status);
  field("begintime", std::to_string(meeting.begin));
  field("endtime", std::to_string(meeting.end));
  field("owner", meeting.owner);
  field("protected", meeting.password_digest.empty() ? "no" : "yes");
}

// Lists the meetings the asking user is a member of, chosen either by a time window or by status
// and page. If the form has a time element, its status and page are ignored. No form at all means
// any status and the first 1000 meetings.
void MeetingService::Lists(const gloox::Tag& iq, const std::string& user, Out& out) {
  const gloox::Tag* form = ChildIn(iq.findChild("query"), "x", kNsData);
  std::vector<const MeetingData*> mine;
  for (const auto& entry : meetings_) {
    if (FindMember(entry.second, user) != nullptr) mine.push_back(&entry.second);
  }
  std::vector<const MeetingData*> chosen;
  if (form != nullptr && form->findChild("time") != nullptr) {
    const gloox::Tag* time = form->findChild("time");
    int64_t begin = 0, end = 0;
    const gloox::Tag* b = time->findChild("begintime");
    const gloox::Tag* e = time->findChild("endtime");
    if (b == nullptr || e == nullptr || !ReadNumber(b->cdata(), begin) ||
        !ReadNumber(e->cdata(), end)) {
      out.push_back(Error(iq, "bad-request"));
      return;
    }
    for (const MeetingData* meeting : mine) {
      // Keeps meetings that overlap the window, both ends included: for a window of 100 to 200, a
      // meeting from 200 to 300 is listed and one from 201 to 300 is not.
      if (meeting->begin <= end && meeting->end >= begin) chosen.push_back(meeting);
    }
  } else {
    std::string status;
    int64_t index = 1, size = 1000;
    if (form != nullptr) {
      if (const gloox::Tag* s = form->findChild("status")) status = s->cdata();
      if (const gloox::Tag* page = form->findChild("page")) {
        const gloox::Tag* i = page->findChild("index");
        const gloox::Tag* n = page->findChild("size");
        if (i == nullptr || n == nullptr || !ReadNumber(i->cdata(), index) ||
            !ReadNumber(n->cdata(), size) || index < 1 || size < 1) {
          out.push_back(Error(iq, "bad-request"));
          return;
        }
      }
    }
    std::vector<const MeetingData*> matching;
    for (const MeetingData* meeting : mine) {
      if (status.empty() || meeting->status == status) matching.push_back(meeting);
    }
    // Pages count from 1, after the status filter: index 2 with size 10 covers entries 10 to 19. A
    // page past the end gives an empty list and no error.
    const int64_t first = (index - 1) * size;
    for (int64_t i = first; i < first + size && i < static_cast<int64_t>(matching.size()); ++i) {
      chosen.push_back(matching[static_cast<size_t>(i)]);
    }
  }
  auto answer = Result(iq, kNsItems);
  for (const MeetingData* meeting : chosen) {
    auto* item = new gloox::Tag(answer->findChild("query"), "item");
    item->addAttribute("mid", std::to_string(meeting->id));
    item->addAttribute("jid", MeetingJid(*meeting));
  }
  out.push_back(std::move(answer));
}

void MeetingService::MemberList(const gloox::Tag& iq, const MeetingData& meeting, Out& out) {
  auto answer = Result(iq, kNsItems);
  for (const Member& member : meeting.members) {
    auto* item = new gloox::Tag(answer->findChild("query"), "item");
    item->addAttribute("uid", member.user);
    item->addAttribute("permission", PermissionText(member.permission));
    item->addAttribute("role", member.role);
  }
  out.push_back(std::move(answer));
}

void MeetingService::Details(const gloox::Tag& iq, const MeetingData& meeting,
                             const std::string& user, Out& out) {
  auto answer = Result(iq, kNsInfo);
  auto* form = new gloox::Tag(answer->findChild("query"), "x");
  form->setXmlns(kNsData);
  form->addAttribute("type", "result");
  auto field = [form](const char* var, const std::string& value) {
    auto* tag = new gloox::Tag(form, "field", value);
    tag->addAttribute("var", var);
    return tag;
  };
  // The first field also names the asking member: the member-details
  // request is this same request.
  gloox::Tag* first = field("subject", meeting.subject);
  // This can't be null, because HandleIq lets only members get here.
  const Member* self = FindMember(meeting, user);
  first->addAttribute("username", user);
  first->addAttribute("permission", PermissionText(self->permission));
  field("summary", meeting.summary);
  field("agenda", meeting.agenda);
  field("state", meeting.status);
  field("begintime", std::to_string(meeting.begin));
  field("endtime", std::to_string(meeting.end));
  field("owner", meeting.owner);
  // The digest stays with the service.
  field("protected", meeting.password_digest.empty() ? "no" : "yes");
  out.push_back(std::move(answer));
}

// Works on a copy and stores it only when every field has passed, so a bad form leaves the meeting
// untouched. Fields that are missing keep their value, which lets an update send just what
// changes; unknown fields are skipped. An empty password removes the protection.
bool MeetingService::ApplyForm(const gloox::Tag& form, MeetingData& meeting) {
  MeetingData changed = meeting;
  for (const gloox::Tag* field : form.findChildren("field")) {
    const std::string var = field->findAttribute("var");
    const std::string value = field->cdata();
    if (var == "subject") {
      if (Characters(value) > 50) return false;
      changed.subject = value;
    } else if (var == "summary" || var == "agenda") {
      if (Characters(value) > 500) return false;
      (var == "summary" ? changed.summary : changed.agenda) = value;
    } else if (var == "password") {
      if (!value.empty() && !IsDigest(value)) return false;
      changed.password_digest = value;
    } else if (var == "begintime" || var == "endtime") {
      if (!ReadNumber(value, var == "begintime" ? changed.begin : changed.end)) return false;
    }
  }
  // Checked after the loop, because the two times may come in either order and an update may send
  // just one of them. Equal times are allowed.
  if (changed.end < changed.begin) return false;
  meeting = changed;
  return true;
}

// Builds the meeting in a local object and takes an id only after all the checks, so a refused
// request uses up no number and stores nothing. The owner is put in first, which makes a members
// item with the owner's own uid a duplicate that is skipped.
void MeetingService::Create(const gloox::Tag& iq, const std::string& user, Out& out) {
  const gloox::Tag* form = ChildIn(iq.findChild("query"), "x", kNsData);
  MeetingData meeting;
  if (form == nullptr || !ApplyForm(*form, meeting)) {
    out.push_back(Error(iq, "bad-request"));
    return;
  }
  meeting.owner = user;
  meeting.members.push_back({user, kOwner, "host"});
  if (const gloox::Tag* members = form->findChild("field", "var", "members")) {
    for (const gloox::Tag* item : members->findChildren("item")) {
      const std::string uid = item->findAttribute("uid");
      if (uid.empty() || FindMember(meeting, uid) != nullptr) continue;
      meeting.members.push_back({uid, kMember, item->findAttribute("role")});
    }
  }
  if (static_cast<int>(meeting.members.size()) > options_.max_members) {
    out.push_back(Error(iq, "resource-constraint"));
    return;
  }
  meeting.id = next_id_++;
  auto answer = Result(iq, ns_ + "#owner");
  auto* x = new gloox::Tag(answer->findChild("query"), "x");
  x->setXmlns(kNsData);
  new gloox::Tag(x, "mid", std::to_string(meeting.id));
  meetings_[meeting.id] = meeting;
  out.push_back(std::move(answer));
  // The owner is the first member, so the range from begin() + 1 invites everybody else.
  Invite(meetings_[meeting.id], user, {meeting.members.begin() + 1, meeting.members.end()}, out);
}

void MeetingService::Invite(const MeetingData& meeting, const std::string& inviter,
                            const std::vector<Member>& invited, Out& out) const {
  for (const Member& member : invited) {
    auto* invite = new gloox::Tag("invite");
    AddFields(new gloox::Tag(invite, "fields"), meeting);
    new gloox::Tag(invite, "reason", "invited by " + inviter);
    out.push_back(Notice(meeting, inviter, member.user, invite));
  }
}

void MeetingService::Update(const gloox::Tag& iq, MeetingData& meeting, Out& out) {
  const gloox::Tag* form = ChildIn(iq.findChild("query"), "x", kNsData);
  if (form == nullptr || !ApplyForm(*form, meeting)) {
    out.push_back(Error(iq, "bad-request"));
    return;
  }
  out.push_back(Result(iq));
  gloox::Tag update("update");
  AddFields(&update, meeting);
  // ApplyForm has already stored the new values, so the notice carries the whole updated set and
  // not just the changed fields. The owner gets the result instead of a notice.
  ToMembers(meeting, meeting.owner, meeting.owner, update, out);
}

void MeetingService::Destroy(const gloox::Tag& iq, MeetingData& meeting, Out& out) {
  const gloox::Tag* destroy = iq.findChild("query")->findChild("destroy");
  const gloox::Tag* reason = destroy->findChild("reason");
  // Every other member hears of it, from the owner.
  gloox::Tag gone("destroy");
  if (reason != nullptr) new gloox::Tag(&gone, "reason", reason->cdata());
  // The members are read here, so the notices have to be built before the meeting is erased.
  ToMembers(meeting, meeting.owner, meeting.owner, gone, out, true);
  out.push_back(Result(iq));
  // This must stay the last step: meeting is a reference into meetings_ and is no longer valid
  // afterwards.
  meetings_.erase(meeting.id);
}

// Takes the user off the member list before the notice is built, so the one who quits gets the
// result but no notice. The owner can't quit and has to destroy the meeting instead.
void MeetingService::Quit(const gloox::Tag& iq, MeetingData& meeting, const std::string& user,
                          Out& out) {
  if (meeting.owner == user) {
    out.push_back(Error(iq, "not-allowed"));
    return;
  }
  meeting.members.erase(std::remove_if(meeting.members.begin(), meeting.members.end(),
                                       [&](const Member& m) { return m.user == user; }),
                        meeting.members.end());
  out.push_back(Result(iq));
  ToMembers(meeting, user, "", gloox::Tag("quit"), out);
}

// Reads all the items before it changes anything, so one item without a uid or with a permission
// other than admin or member refuses the whole request. Users who are members already are passed
// over: they keep their permission and get no new invitation.
void MeetingService::AddMembers(const gloox::Tag& iq, MeetingData& meeting,
                                const gloox::Tag& members, Out& out) {
  std::vector<Member> added;
  for (const gloox::Tag* item : members.findChildren("item")) {
    Member member;
    member.user = item->findAttribute("uid");
    member.role = item->findAttribute("role");
    if (member.user.empty() ||
        !PermissionFromText(item->findAttribute("permission"), member.permission)) {
      out.push_back(Error(iq, "bad-request"));
      return;
    }
    if (FindMember(meeting, member.user) == nullptr) added.push_back(member);
  }
  const size_t total = meeting.members.size() + added.size();
  // A meeting may be filled exactly to the limit. With 8 members, a limit of 10 and 3 new ones the
  // total is 11, and the error reports current 8, max 10 and new 3.
  if (static_cast<int>(total) > options_.max_members) {
    auto answer = Error(iq, "payment-required", "400");
    auto* text = new gloox::Tag(answer->findChild("error"), "text");
    new gloox::Tag(text, "current", std::to_string(meeting.members.size()));
    new gloox::Tag(text, "max", std::to_string(options_.max_members));
    new gloox::Tag(text, "new", std::to_string(added.size()));
    out.push_back(std::move(answer));
    return;
  }
  meeting.members.insert(meeting.members.end(), added.begin(), added.end());
  out.push_back(Result(iq));
  Invite(meeting, gloox::JID(iq.findAttribute("from")).username(), added, out);
}

void MeetingService::RemoveMembers(const gloox::Tag& iq, MeetingData& meeting,
                                   const gloox::Tag& members, Out& out) {
  // The owner is looked for in a pass of its own, so a list that names the owner is refused before
  // anybody is removed. A uid that is not a member is ignored.
  for (const gloox::Tag* item : members.findChildren("item")) {
    if (item->findAttribute("uid") == meeting.owner) {
      out.push_back(Error(iq, "not-allowed"));
      return;
    }
  }
  for (const gloox::Tag* item : members.findChildren("item")) {
    const std::string uid = item->findAttribute("uid");
    meeting.members.erase(std::remove_if(meeting.members.begin(), meeting.members.end(),
                                         [&](const Member& m) { return m.user == uid; }),
                          meeting.members.end());
  }
  out.push_back(Result(iq));
}

void MeetingService::Start(const gloox::Tag& iq, MeetingData& meeting, const std::string& user,
                           Out& out) {
  const gloox::Tag* start = iq.findChild("query")->findChild("start");
  const gloox::Tag* password = start->findChild("password");
  // The password comes here as plain text and is hashed for the comparison, whereas Join expects
  // the digest itself. Without a stored digest a password is not looked at.
  if (!meeting.password_digest.empty() &&
      (password == nullptr || Md5Hex(password->cdata()) != meeting.password_digest)) {
    out.push_back(Error(iq, "not-authorized"));
    return;
  }
  meeting.status = "running";
  out.push_back(Result(iq));
  gloox::Tag notice("start");
  if (const gloox::Tag* message = start->findChild("message")) {
    new gloox::Tag(&notice, "message", message->cdata());
  }
  // Every member hears of the start, the starter too.
  ToMembers(meeting, user, "", notice, out);
}

// Sets the meeting back to ready, which makes Join refuse until the next start. The notices go to
// the full addresses in joined, so they are built before the clear. Clearing also drops channels,
// positions and device states, and everyone has to join again.
void MeetingService::Stop(const gloox::Tag& iq, MeetingData& meeting, const std::string& user,
                          Out& out) {
  meeting.status = "ready";
  out.push_back(Result(iq));
  for (const auto& [name, state] : meeting.joined) {
    if (!state.present) continue;
    auto notice = Notice(meeting, user, name, new gloox::Tag("stop"), true);
    notice->addAttribute("to", state.jid);
    out.push_back(std::move(notice));
  }
  meeting.joined.clear();
}

// The spokesman's admin command: kept, and told to every present member as
// the meeting's data change.
void MeetingService::SetSpokesman(const gloox::Tag& iq, MeetingData& meeting,
                                  const std::string& user, Out& out) {
  const gloox::Tag* field = iq.findChild("query")->findChild("cmd")->findChild("field");
  if (field == nullptr || field->findAttribute("var") != "spokesman") {
    out.push_back(Error(iq, "bad-request"));
    return;
  }
  // Besides being reported by Probe, this name gives its user the right to switch the layout in
  // SwitchLayout.
  meeting.spokesman = field->cdata();
  out.push_back(Result(iq));
  for (const auto& [name, state] : meeting.joined) {
    if (!state.present) continue;
    auto notice = std::make_unique<gloox::Tag>("presence");
    notice->addAttribute("from", MeetingJid(meeting) + "/" + user);
    notice->addAttribute("to", state.jid);
    auto* x = new gloox::Tag(notice.get(), "x");
    x->setXmlns(ns_ + "#admin");
    auto* cmd = new gloox::Tag(x, "cmd");
    cmd->addAttribute("var", "meeting#data");
    Child(cmd, "field", "var", "spokesman", meeting.spokesman);
    out.push_back(std::move(notice));
  }
}

// First step of entering: checks that the meeting runs and the password fits, creates the joined
// entry and answers with the addresses of the media services. It doesn't mark the member present,
// so notices to those present don't reach the member until HandlePresence has seen its presence.
void MeetingService::Join(const gloox::Tag& iq, MeetingData& meeting, Out& out) {
  const gloox::Tag* join = iq.findChild("query")->findChild("join");
  const gloox::Tag* password = join->findChild("password");
  if (meeting.status != "running") {
    out.push_back(Error(iq, "service-unavailable", "401"));
    return;
  }
  if (!meeting.password_digest.empty() &&
      (password == nullptr || password->cdata() != meeting.password_digest)) {
    out.push_back(Error(iq, "not-authorized"));
    return;
  }
  const gloox::JID from(iq.findAttribute("from"));
  Joined& state = meeting.joined[from.username()];
  state.jid = from.full();
  // A member who joins again before leaving keeps the channel, because 0 stands for none assigned
  // yet.
  if (state.channel == 0) state.channel = next_channel_++;
  if (const gloox::Tag* terminal = join->findChild("terminal")) state.terminal = terminal->cdata();
  const int video_session =
      options_.video_hall_session != 0 ? options_.video_hall_session : options_.hall_session;
  // Each different session is admitted once for this channel. With hall 1, video 1 and data 2 the
  // list 1, 1, 2 shrinks to 1, 2; std::unique drops only neighbours, so the sort has to come
  // first. The callback is optional.
  if (options_.admit) {
    std::vector<int> sessions{options_.hall_session, video_session, options_.data_hall_session};
    std::sort(sessions.begin(), sessions.end());
    sessions.erase(std::unique(sessions.begin(), sessions.end()), sessions.end());
    for (int session : sessions) options_.admit(session, state.channel, meeting.password_digest);
  }
  // The address document travels as text inside the answer.
  gloox::Tag document("resource");
  // Every service uses the common hall unless it has an address of its own. Chat and whiteboard
  // share the data session even when their halls differ, and audio always uses the common hall and
  // its session.
  for (const char* service : {"audio", "video", "whiteboard", "chat"}) {
    const bool data = std::string(service) == "chat" || std::string(service) == "whiteboard";
    std::string hall = options_.hall;
    if (std::string(service) == "chat" && !options_.chat_hall.empty()) hall = options_.chat_hall;
    if (std::string(service) == "video" && !options_.video_hall.empty()) hall = options_.video_hall;
    if (std::string(service) == "whiteboard" && !options_.whiteboard_hall.empty()) {
      hall = options_.whiteboard_hall;
    }
    const int session = data                              ? options_.data_hall_session
                        : std::string(service) == "video" ? video_session
                                                          : options_.hall_session;
    // Splits at the last colon, so "host:5000" gives host and 5000. Without a colon the whole text
    // becomes the ip and the port is "0".
    const size_t colon = hall.rfind(':');
    auto* entry = new gloox::Tag(&document, service);
    entry->addAttribute("sessionID", std::to_string(session));
    auto* addr = new gloox::Tag(new gloox::Tag(entry, "listenAddr"), "addr");
    addr->addAttribute("ip", hall.substr(0, colon));
    addr->addAttribute("port", colon == std::string::npos ? "0" : hall.substr(colon + 1));
  }
  auto answer = Result(iq, ns_ + "#user");
  auto* joined = new gloox::Tag(answer->findChild("query"), "join");
  joined->addAttribute("type", "free");
  joined->addAttribute("mode", "forwarding");
  joined->addAttribute("channelid", std::to_string(state.channel));
  new gloox::Tag(joined, "resource", document.xml());
  auto* settings = new gloox::Tag(joined, "meeting");
  Child(settings, "item", "key", "wbpage", "10");
  Child(settings, "item", "key", "maxmember", std::to_string(options_.max_members));
  out.push_back(std::move(answer));
}

std::unique_ptr<gloox::Tag> MeetingService::JoinNotice(const MeetingData& meeting,
                                                       const std::string& user,
                                                       const std::string& to,
                                                       bool newJoined) const {
  // The user must be in joined, since at() throws otherwise. The membership is looked up
  // separately and may be gone while the entry is still there, and the notice then says member.
  const Joined& state = meeting.joined.at(user);
  const Member* member = FindMember(meeting, user);
  auto* join = new gloox::Tag("join");
  join->addAttribute("permission",
                     PermissionText(member != nullptr ? member->permission : kMember));
  join->addAttribute("channelid", std::to_string(state.channel));
  if (state.vid != 0) join->addAttribute("vid", std::to_string(state.vid));
  join->addAttribute("audio", state.audio);
  join->addAttribute("video", state.video);
  join->addAttribute("terminal", state.terminal);
  join->addAttribute("newjoined", newJoined ? "yes" : "no");
  auto notice = Notice(meeting, user, "", join);
  // The full address replaces the one Notice made from the empty name, so the notice reaches the
  // very client that joined.
  notice->addAttribute("to", to);
  return notice;
}

// Second step of entering, and also the way out. A presence for an unknown meeting or from a user
// without a joined entry is dropped silently, so Join has to come first. One that is neither
// unavailable nor carries a join changes nothing.
void MeetingService::HandlePresence(const gloox::Tag& presence, Out& out) {
  const gloox::JID from(presence.findAttribute("from"));
  MeetingData* meeting = FindMeeting(presence.findAttribute("to"));
  if (meeting == nullptr || from.username().empty()) return;
  const std::string user = from.username();
  auto self = meeting->joined.find(user);
  if (self == meeting->joined.end()) return;  // only members who asked to join
  if (presence.findAttribute("type") == "unavailable") {
    // Erased before the loop, so the leaver gets no notice, and its channel and video position go
    // with the entry.
    meeting->joined.erase(self);
    for (const auto& [name, state] : meeting->joined) {
      if (!state.present) continue;
      auto left = std::make_unique<gloox::Tag>("presence");
      left->addAttribute("type", "unavailable");
      left->addAttribute("from", MeetingJid(*meeting) + "/" + user);
      left->addAttribute("to", state.jid);
      out.push_back(std::move(left));
    }
    return;
  }
  const gloox::Tag* x = presence.findChild("x");
  const gloox::Tag* join = x != nullptr ? x->findChild("join") : nullptr;
  if (join == nullptr) return;
  self->second.jid = from.full();
  self->second.present = true;
  if (join->hasAttribute("audio")) self->second.audio = join->findAttribute("audio");
  if (join->hasAttribute("video")) self->second.video = join->findAttribute("video");
  if (join->hasAttribute("terminal")) self->second.terminal = join->findAttribute("terminal");
  // Everybody in hears of the newcomer (the newcomer too); the newcomer hears
  // of everybody already in.
  for (const auto& [name, state] : meeting->joined) {
    // If A is in and B enters, B's notice goes to A and to B with newjoined yes, and A's goes to B
    // with no. The newcomer was marked present above, so this check lets its own entry through.
    if (!state.present) continue;
    out.push_back(JoinNotice(*meeting, user, state.jid, true));
    if (name != user) out.push_back(JoinNotice(*meeting, name, from.full(), false));
  }
}

// Gives a client the whole picture at once: the spokesman, the last layout, the fixed set of video
// layouts and one item per member. It changes nothing, and the asking member need not have joined.
void MeetingService::Probe(const gloox::Tag& iq, const MeetingData& meeting, Out& out) {
  auto answer = Result(iq, ns_ + "#user");
  auto* probe = new gloox::Tag(answer->findChild("query"), "probe");
  auto* global = new gloox::Tag(probe, "global");
  auto* data = new gloox::Tag(global, "data");
  Child(data, "field", "var", "spokesman", meeting.spokesman);
  auto* layout = new gloox::Tag(global, "layout");
  auto* last = new gloox::Tag(layout, "last");
  last->addAttribute("layout", meeting.layout);
  last->addAttribute("content", meeting.content);
  auto* videoLayout = new gloox::Tag(global, "videolayout");
  for (const char* name : {"layout1", "layout2", "layout3", "layout4"}) {
    auto* item = new gloox::Tag(videoLayout, "item", "1 2 3 4");
    item->addAttribute("layout", name);
    item->addAttribute("type", "grid");
  }
  Child(videoLayout, "last", "layout", "layout1");
  for (const Member& member : meeting.members) {
    auto state = meeting.joined.find(member.user);
    auto* item = new gloox::Tag(probe, "item");
    item->addAttribute("uid", member.user);
    // An entry made by Join alone still counts as not joined here; the device details follow only
    // once the presence has arrived.
    const bool in = state != meeting.joined.end() && state->second.present;
    item->addAttribute("joined", in ? "yes" : "no");
    if (!in) continue;
    item->addAttribute("channelid", std::to_string(state->second.channel));
    if (state->second.vid != 0) item->addAttribute("vid", std::to_string(state->second.vid));
    item->addAttribute("screenshare", state->second.screenshare);
    item->addAttribute("audio", state->second.audio);
    item->addAttribute("video", state->second.video);
    item->addAttribute("terminal", state->second.terminal);
  }
  out.push_back(std::move(answer));
}

}  // namespace meetingservice
