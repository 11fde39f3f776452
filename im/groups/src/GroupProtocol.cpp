/*
 * Translates between the group protocol's text and the program's values, and builds and reads the
 * stanza parts that requests share. Addresses take one of two paths: a strict scan recognises
 * plain numeric ones, which are cut apart directly, and everything else goes through gloox::JID.
 * Requests start with MakeIq, reach its query through QueryOf and fill it with AddField or
 * AddConfigForm; FindField and FieldValue read forms back. The functions keep no state.
 */
#include "GroupProtocol.h"

#include <gloox/jid.h>

namespace im::groupproto {

namespace {

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// True when normalising `jid` changes nothing and keeps it valid: a node of
// ASCII digits, a domain of lower-case ASCII letters, digits, '-' and '.',
// and a resource of printable ASCII. Only such addresses skip the full
// normalisation, which costs more than the rest of an answer's handling.
bool IsPlainNumericJid(const std::string& jid, size_t at) {
  constexpr size_t kPartLimit = 1023;  // the longest node, domain or resource
  if (at == 0 || at > kPartLimit) return false;
  for (size_t i = 0; i < at; ++i) {
    if (!IsAsciiDigit(jid[i])) return false;
  }
  size_t slash = jid.find('/', at + 1);
  const size_t domainEnd = slash == std::string::npos ? jid.size() : slash;
  // For "12@ab/7", `at` is 2 and `domainEnd` 5, giving a length of 2. "12@" and "12@/7" both give
  // 0 and are refused, which also keeps the dot test below within the domain.
  const size_t domainLength = domainEnd - at - 1;
  if (domainLength == 0 || domainLength > kPartLimit) return false;
  for (size_t i = at + 1; i < domainEnd; ++i) {
    const char c = jid[i];
    if (!(IsAsciiDigit(c) || (c >= 'a' && c <= 'z') || c == '-' || c == '.')) return false;
  }
  if (jid[at + 1] == '.' || jid[domainEnd - 1] == '.') return false;
  if (slash == std::string::npos) return true;
  const size_t resourceLength = jid.size() - slash - 1;
  if (resourceLength == 0 || resourceLength > kPartLimit) return false;
  for (size_t i = slash + 1; i < jid.size(); ++i) {
    // Bytes of non-ASCII text fail whether char is signed or not: they are either negative, so
    // below 0x20, or above 0x7E.
    if (jid[i] < 0x20 || jid[i] > 0x7E) return false;
  }
  return true;
}

// The position of the '@' of a plain address (see IsPlainNumericJid), npos
// for any other text.
size_t PlainNumericJidAt(const std::string& jid) {
  const size_t at = jid.find('@');
  const size_t slash = jid.find('/');
  // A '/' before the '@' means the '@' belongs to the resource, as in "ab/7@c", so there is no
  // node to read.
  if (at == std::string::npos || (slash != std::string::npos && slash < at)) {
    return std::string::npos;
  }
  return IsPlainNumericJid(jid, at) ? at : std::string::npos;
}

}  // namespace

GID GroupIdOfJid(const std::string& jid) {
  GID gid;
  const size_t at = PlainNumericJidAt(jid);
  gid.SetID(at != std::string::npos ? jid.substr(0, at) : gloox::JID(jid).username());
  return gid;
}

std::string ResourceOfGroupJid(const std::string& jid) {
  const size_t at = PlainNumericJidAt(jid);
  if (at == std::string::npos) return gloox::JID(jid).resource();
  // The first '/' after the '@' ends the domain; later ones stay in the resource, so "12@ab/7/8"
  // gives "7/8".
  const size_t slash = jid.find('/', at + 1);
  return slash == std::string::npos ? std::string() : jid.substr(slash + 1);
}

GroupRole RoleFromText(const std::string& text) {
  if (text == "owner") return GroupRoleOwner;
  if (text == "admin") return GroupRoleAdmin;
  if (text == "member") return GroupRoleMember;
  if (text == "none") return GroupRoleNone;
  return GroupRoleUnknown;
}

// GroupRoleNone has no case and reads "unknown"; Kick and LeaveGroup write the literal "none"
// themselves.
std::string RoleText(int role) {
  switch (role) {
    case GroupRoleOwner:
      return "owner";
    case GroupRoleAdmin:
      return "admin";
    case GroupRoleMember:
      return "member";
    default:
      return "unknown";
  }
}

std::string ShowText(int show) {
  switch (show) {
    case 1:
      return "available";
    case 2:
      return "chat";
    case 3:
      return "away";
    case 4:
      return "dnd";
    case 5:
      return "xa";
    case 6:
      return "unavailable";
    default:
      return "unknown";
  }
}

OnlineStatus ShowFromText(const std::string& text) {
  if (text == "available") return OnlineStatusAvailable;
  if (text == "chat") return OnlineStatusChat;
  if (text == "away") return OnlineStatusAway;
  if (text == "dnd") return OnlineStatusDnd;
  if (text == "xa") return OnlineStatusXa;
  if (text == "unavailable") return OnlineStatusUnavailable;
  return OnlineStatusUnknown;
}

gloox::Tag* MakeIq(const std::string& type, const std::string& id, const std::string& to,
                   const char* queryNs) {
  auto* iq = new gloox::Tag("iq");
  iq->addAttribute("type", type);
  iq->addAttribute("id", id);
  iq->addAttribute("to", to);
  if (queryNs != nullptr) {
    auto* query = new gloox::Tag(iq, "query");
    query->setXmlns(queryNs);
  }
  return iq;
}

// Returns null for an IQ made without a namespace. Callers use the result unchecked, so they must
// have passed one to MakeIq.
gloox::Tag* QueryOf(gloox::Tag* iq) { return iq->findChild("query"); }

gloox::Tag* AddField(gloox::Tag* parent, const std::string& var, const std::string& value) {
  auto* field = new gloox::Tag(parent, "field");
  field->addAttribute("var", var);
  new gloox::Tag(field, "value", value);
  return field;
}

// The first match wins. The returned tag still belongs to the form and is valid only as long as
// the form is.
const gloox::Tag* FindField(const gloox::Tag* form, const std::string& var) {
  if (form == nullptr) return nullptr;
  for (const gloox::Tag* field : form->findChildren("field")) {
    if (field->findAttribute("var") == var) return field;
  }
  return nullptr;
}

// A null form, a missing field, a missing value and an empty value all give the same empty string;
// use FindField where the difference matters.
std::string FieldValue(const gloox::Tag* form, const std::string& var) {
  const gloox::Tag* field = FindField(form, var);
  const gloox::Tag* value = field ? field->findChild("value") : nullptr;
  return value ? value->cdata() : std::string();
}

void AddConfigForm(gloox::Tag* query, const Group& group, bool hiddenValueType) {
  auto* x = new gloox::Tag(query, "x");
  x->setXmlns(kNsData);
  x->addAttribute("type", "submit");
  // FORM_TYPE is built by hand because the optional type goes on the value tag, while AddField
  // returns the field.
  auto* formType = new gloox::Tag(x, "field");
  formType->addAttribute("var", "FORM_TYPE");
  formType->addAttribute("type", "hidden");
  auto* value = new gloox::Tag(formType, "value", kNsGroupConfig);
  if (hiddenValueType) value->addAttribute("type", "hidden");
  // All four texts are sent each time, even empty ones, so an update should start from a fully
  // filled Group.
  AddField(x, "group#groupconfig_name", WideToUtf8(group.name));
  AddField(x, "group#groupconfig_summary", WideToUtf8(group.summary));
  AddField(x, "group#groupconfig_announcement", WideToUtf8(group.announcement));
  AddField(x, "group#groupconfig_remark", WideToUtf8(group.remark));
}

}  // namespace im::groupproto
