/*
 * Builds the stanzas sent to the meeting service and turns the text of its answers into the
 * client's types. A request starts as an IQ with one query; a command adds a cmd below it, and
 * QueryOf and CmdOf find those places again so callers can attach more. Children belong to their
 * parent tag, so whoever holds the IQ owns the whole tree. The readers keep no state and are
 * lenient: unreadable text leaves the old value or yields a default.
 */
#include "MeetingProtocol.h"

#include <gloox/jid.h>

#include "MeetingVocabulary.h"
#include "StanzaErrors.h"
#include "im/Types.h"
#include "os/Md5.h"

namespace meeting::proto {

// `base` is declared first in the struct, and members are initialized in declaration order, so the
// other four can be built from it. Moving it down the struct would break that.
Namespaces::Namespaces(const std::string& host)
    : base("http://" + host + "/protocol/meeting"),
      owner(base + "#owner"),
      admin(base + "#admin"),
      user(base + "#user"),
      spokesman(base + "#spokesman") {}

gloox::Tag* MakeIq(const std::string& type, const std::string& id, const std::string& to,
                   const std::string& queryNs) {
  auto* iq = new gloox::Tag("iq");
  iq->addAttribute("type", type);
  iq->addAttribute("id", id);
  iq->addAttribute("to", to);
  auto* query = new gloox::Tag(iq, "query");
  query->setXmlns(queryNs);
  return iq;
}

gloox::Tag* QueryOf(gloox::Tag* iq) { return iq->findChild("query"); }

gloox::Tag* MakeCommand(const std::string& id, const std::string& to, const std::string& ns,
                        const char* var, const std::string& uid, gloox::Tag* inner) {
  gloox::Tag* iq = MakeIq("set", id, to, ns);
  auto* cmd = new gloox::Tag(QueryOf(iq), "cmd");
  cmd->addAttribute("var", var);
  if (!uid.empty()) cmd->addAttribute("uid", uid);
  // `inner` becomes a child here and is deleted with the command, so the caller must not free it
  // or attach it elsewhere.
  if (inner != nullptr) cmd->addChild(inner);
  return iq;
}

// Needs an IQ that has a query, since the result of QueryOf is used without a test.
gloox::Tag* CmdOf(gloox::Tag* iq) { return QueryOf(iq)->findChild("cmd"); }

gloox::Tag* AddMeetingForm(gloox::Tag* parent, const MeetingInfo& info) {
  auto* form = new gloox::Tag(parent, "x");
  form->setXmlns(kNsData);
  form->addAttribute("type", "submit");
  auto field = [form](const char* var, const std::string& value) {
    auto* tag = new gloox::Tag(form, "field", value);
    tag->addAttribute("var", var);
  };
  field("subject", WideToUtf8(info.subject));
  field("summary", WideToUtf8(info.summary));
  field("agenda", WideToUtf8(info.agenda));
  // The service keeps only a digest of the password.
  if (!info.password.empty()) field("password", os::Md5Hex(info.password));
  field("begintime", Int64ToText(info.beginTime));
  field("endtime", Int64ToText(info.endTime));
  return form;
}

namespace {

// Text from the service; a field that is not valid UTF-8 keeps the value the
// record had.
void SetWide(std::u16string& target, const std::string& utf8) {
  try {
    target = Utf8ToWide(utf8);
  } catch (const std::exception&) {
  }
}

}  // namespace

// Fields missing from the form leave their part of `info` as it was, unknown names are skipped,
// and a repeated name lets the later field win.
int ParseMeetingForm(const gloox::ConstTagList& fields, MeetingInfo& info) {
  for (const gloox::Tag* field : fields) {
    const std::string var = field->findAttribute("var");
    const std::string value = field->cdata();
    if (var == "subject") {
      SetWide(info.subject, value);
    } else if (var == "summary") {
      SetWide(info.summary, value);
    } else if (var == "agenda") {
      SetWide(info.agenda, value);
    } else if (var == "password") {
      info.password = value;
      // The order of fields matters: a password followed by "protected" with "no" ends
      // unprotected, while the reverse order ends protected.
      if (!value.empty()) info.isProtected = true;
    } else if (var == "state") {
      info.status = MeetingStatusFromString(value);
    } else if (var == "begintime") {
      info.beginTime = TextToInt64(value);
    } else if (var == "endtime") {
      info.endTime = TextToInt64(value);
    } else if (var == "owner") {
      if (!value.empty()) info.owner.SetUserName(value);
    } else if (var == "protected") {
      info.isProtected = value == "yes";
    }
  }
  return 0;
}

// "1, 3" takes the piece at 0 up to the comma at 1, then the piece at 3 up to the end, giving 1
// and 3. An empty text returns before the clear and keeps the old list, whereas a text of
// separators alone empties it and returns 0.
int ParseIntList(const std::string& text, std::list<int>& values) {
  if (text.empty()) return MeetingResultInvalidArgument;
  values.clear();
  size_t at = 0;
  const char* separators = " ,\t\n";
  while (at < text.size()) {
    const size_t start = text.find_first_not_of(separators, at);
    if (start == std::string::npos) break;
    size_t end = text.find_first_of(separators, start);
    if (end == std::string::npos) end = text.size();
    values.push_back(StringToInt(text.substr(start, end - start)));
    at = end;
  }
  return 0;
}

int StanzaErrorToResult(const std::string& condition) {
  // 1001 "bad-request" .. 1022 "unexpected-request" in the order of the XMPP
  // conditions; "bad-request" itself is read by the error walk.
  const int number = condition == "bad-request" ? 0 : im::StanzaConditionNumber(condition);
  // The condition's number is an offset from 1000, so "conflict" with number 2 becomes 1002.
  return MeetingResultUnknown + number;
}

MID MidOfJid(const std::string& jid) {
  return MID(static_cast<int64_t>(TextToInt64(gloox::JID(jid).username())));
}

// Subject, summary and agenda are counted in UTF-16 units, so a character outside the basic plane
// counts twice. Equal begin and end times pass.
bool ValidMeetingInfo(const MeetingInfo& info) {
  return info.subject.size() <= 50 && info.summary.size() <= 500 && info.agenda.size() <= 500 &&
         info.password.size() <= 16 && info.endTime >= info.beginTime;
}

}  // namespace meeting::proto
