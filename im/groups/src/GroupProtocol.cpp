#include "GroupProtocol.h"

namespace im::groupproto {

GroupRole RoleFromText(const std::string& text) {
  if (text == "owner") return GroupRoleOwner;
  if (text == "admin") return GroupRoleAdmin;
  if (text == "member") return GroupRoleMember;
  if (text == "none") return GroupRoleNone;
  return GroupRoleUnknown;
}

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

gloox::Tag* QueryOf(gloox::Tag* iq) { return iq->findChild("query"); }

gloox::Tag* AddField(gloox::Tag* parent, const std::string& var, const std::string& value) {
  auto* field = new gloox::Tag(parent, "field");
  field->addAttribute("var", var);
  new gloox::Tag(field, "value", value);
  return field;
}

const gloox::Tag* FindField(const gloox::Tag* form, const std::string& var) {
  if (form == nullptr) return nullptr;
  for (const gloox::Tag* field : form->findChildren("field")) {
    if (field->findAttribute("var") == var) return field;
  }
  return nullptr;
}

std::string FieldValue(const gloox::Tag* form, const std::string& var) {
  const gloox::Tag* field = FindField(form, var);
  const gloox::Tag* value = field ? field->findChild("value") : nullptr;
  return value ? value->cdata() : std::string();
}

void AddConfigForm(gloox::Tag* query, const Group& group, bool hiddenValueType) {
  auto* x = new gloox::Tag(query, "x");
  x->setXmlns(kNsData);
  x->addAttribute("type", "submit");
  auto* formType = new gloox::Tag(x, "field");
  formType->addAttribute("var", "FORM_TYPE");
  formType->addAttribute("type", "hidden");
  auto* value = new gloox::Tag(formType, "value", kNsGroupConfig);
  if (hiddenValueType) value->addAttribute("type", "hidden");
  AddField(x, "group#groupconfig_name", WideToUtf8(group.name));
  AddField(x, "group#groupconfig_summary", WideToUtf8(group.summary));
  AddField(x, "group#groupconfig_announcement", WideToUtf8(group.announcement));
  AddField(x, "group#groupconfig_remark", WideToUtf8(group.remark));
}

}  // namespace im::groupproto
