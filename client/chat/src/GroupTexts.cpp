/*
 * Builds the label and message texts of the group windows and reads group numbers. The card
 * builders clean each peer-supplied field, put the fields into a pattern and double the ampersands
 * last, over the whole text. GroupShownName leaves that doubling to its caller, so that it happens
 * once.
 */
#include "chat/GroupTexts.h"

#include <charconv>

std::string TrimBlanks(const std::string& text) {
  const char* blanks = " \t\r\n";
  const size_t b = text.find_first_not_of(blanks);
  if (b == std::string::npos) return {};
  return text.substr(b, text.find_last_not_of(blanks) - b + 1);
}

std::string DoubleAmpersands(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}

// Arguments are copied without being scanned again, so a "%s" inside a name stays as it is. Once
// the arguments run out, further "%s" are copied literally.
std::string FormatText(const char* pattern, std::initializer_list<std::string> args) {
  std::string out;
  auto arg = args.begin();
  for (const char* p = pattern; *p; ++p) {
    if (p[0] == '%' && p[1] == 's' && arg != args.end()) {
      out += *arg++;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

namespace {

// One field of a card: a peer's text on one line.
std::string Field(const std::string& text) { return CleanNoticeText(text); }

}  // namespace

std::string GroupShownName(const GroupInfo& group) {
  return Field(group.name.empty() ? group.id : group.name);
}

std::string GroupCardLabel(const GroupInfo& group) {
  return DoubleAmpersands(FormatText("号码：%s\r\n名称：%s\r\n简介：%s\r\n",
                                     {Field(group.id), Field(group.name), Field(group.summary)}));
}

std::string ApplicantCardLabel(const ContactInfo& applicant, const std::string& groupId) {
  std::string place = applicant.country;
  // The blank goes in only between two parts, so a locality alone has none in front.
  if (!applicant.locality.empty()) place += (place.empty() ? "" : " ") + applicant.locality;
  return DoubleAmpersands(FormatText("昵称：%s\r\n性别：%s\r\n年龄：%s\r\n所在地：%s\r\n",
                                     {Field(GetContactDisplayName(applicant, groupId)), Field(applicant.sex),
                                      Field(applicant.age), Field(place)}));
}

std::string CreateGroupFailureText(int result, const std::map<std::string, std::string>& answer) {
  std::string text = "创建群组失败";
  if (result == 0x1000c) {
    text += "，您不是VIP，无法创建群组";
  } else if (result == 0x10004) {
    int max = 0;
    if (auto it = answer.find("max"); it != answer.end()) {
      const std::string& v = it->second;
      // A missing or unreadable "max" is reported as 0.
      if (std::from_chars(v.data(), v.data() + v.size(), max).ec != std::errc()) max = 0;
    }
    text += "，您最多只能创建" + std::to_string(max) + "个群组";
  }
  return text;
}

std::string InviteFailureText(const std::string& failedNames) {
  // The closing sentence follows directly, so failedNames must bring its own final line break.
  return "邀请失败成员：\r\n" + failedNames + "请重新邀请.";
}

// The whole text must be a number in range: "", " 12" and "12a" fail, while "-5" passes. On
// failure *id is left untouched.
bool ParseGroupId(const std::string& text, int64_t* id) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return false;
  *id = value;
  return true;
}
