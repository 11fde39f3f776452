#include "chat/FriendRequests.h"

#include <mutex>
#include <regex>

#include "PaneManagers.h"
#include "chat/ContactsPaneMenus.h"
#include "chat/MemberTree.h"
#include "im/Contacts.h"
#include "shell/TextConvert.h"
#include "widgets/MsgBox.h"

namespace {

// Each pattern is compiled on first use and kept; they are matched against
// the whole text. Word characters are spelled out as ASCII letters, digits
// and "_", and texts with other bytes never match.
const std::regex& Pattern(const char* source) {
  static std::map<const char*, std::regex> compiled;
  static std::mutex lock;
  std::lock_guard<std::mutex> hold(lock);
  auto it = compiled.find(source);
  if (it == compiled.end())
    it = compiled.emplace(source, std::regex(source, std::regex::ECMAScript)).first;
  return it->second;
}

bool IsAsciiText(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

constexpr char kEmailPattern[] =
    R"(^[A-Za-z0-9_.\-]{1,64}?@([A-Za-z0-9_\-]+\.){1,2}[a-zA-Z]{2,6}$)";
constexpr char kAccountPattern[] = R"(^[1-9]\d{4,10}$)";
constexpr char kPhonePattern[] = R"(^[1-9]\d{10}$)";
constexpr char kGroupNumberPattern[] = R"(^[1-9]\d{5,9}$)";

}  // namespace

std::string FriendInfoText(const ContactInfo& record, const std::string& fallbackName) {
  std::string name = GetContactDisplayName(record, "");
  if (name.empty()) name = fallbackName;
  return EscapeAmpersands("昵称：" + name + "\r\n性别：" + record.sex + "\r\n年龄：" + record.age +
                          "\r\n所在地：" + record.locality + "\r\n");
}

std::vector<std::string> FriendGroupChoices(
    const std::map<std::string, std::string>& rosterGroups) {
  std::map<std::string, std::string> groups = rosterGroups;
  if (groups.empty()) groups.emplace("1", kMyFriendsGroup);
  std::vector<std::string> names;
  for (const auto& [key, name] : groups)
    if (name != kStrangersGroupName) names.push_back(name);
  return names;
}

std::string CheckDialogGroupName(const std::string& name) {
  if (name.empty()) return "分组名称不能为空.";
  if (IsReservedGroupName(name)) return "不能使用该分组名称.";
  return "";
}

std::string FriendRequestResultText(int result) {
  switch (result) {
    case 0:
      return "添加联系人成功，请等待对方确认.";
    case 4:
      return "添加联系人失败:连接超时.";
    case 9:
      return "添加联系人失败：管理器尚未运行.";
    case 10:
      return "添加联系人失败：尚未连接到服务器.";
    case 17:
      return "添加联系人失败：请尚未登录.";
    default:
      return "添加好友失败.";
  }
}

int SendFriendRequest(im::ManagerBase* root, const FriendRequest& request) {
  if (request.account.empty()) return -1;
  const std::string group = request.group.empty() ? std::string(kMyFriendsGroup) : request.group;
  ManagerUse<im::ContactManager> manager(root, &im::ManagerBase::GetContactManager);
  if (!manager) return -1;
  return manager->AddContact(im::UID(request.account), AnsiToWide(request.remark),
                             AnsiToWide(group), AnsiToWide(request.note));
}

int AcceptFriendRequest(im::ManagerBase* root, const FriendRequest& request, bool addBack) {
  if (request.account.empty()) return -1;
  std::u16string remark, group;
  if (addBack) {
    remark = AnsiToWide(request.remark);
    group = AnsiToWide(request.group.empty() ? std::string(kMyFriendsGroup) : request.group);
  }
  ManagerUse<im::ContactManager> manager(root, &im::ManagerBase::GetContactManager);
  if (!manager) return -1;
  return manager->AcceptRequest(im::UID(request.account), remark, group);
}

int RefuseFriendRequest(im::ManagerBase* root, const std::string& account) {
  if (account.empty()) return -1;
  ManagerUse<im::ContactManager> manager(root, &im::ManagerBase::GetContactManager);
  if (!manager) return -1;
  return manager->RefuseRequest(im::UID(account));
}

SearchQuery ClassifySearchText(const std::string& text, bool groups, bool byNumber) {
  SearchQuery query;
  if (!byNumber) {
    query.by = groups ? SearchBy::kGroupName : SearchBy::kNickname;
    return query;
  }
  const bool ascii = IsAsciiText(text);
  if (groups) {
    query.by = SearchBy::kGroupNumber;
    if (!ascii || !std::regex_match(text, Pattern(kGroupNumberPattern))) {
      query.valid = false;
      query.message = "请输入6-10位的群组数字号码.";
    }
    return query;
  }
  if (ascii && std::regex_match(text, Pattern(kEmailPattern))) {
    query.by = SearchBy::kEmail;
  } else if (ascii && std::regex_match(text, Pattern(kPhonePattern))) {
    query.by = SearchBy::kPhone;
  } else if (ascii && std::regex_match(text, Pattern(kAccountPattern))) {
    query.by = SearchBy::kAccount;
  } else {
    query.valid = false;
    query.message = "请输入正确的邮箱/手机号/5-10位数字账号.";
  }
  return query;
}

int SearchPageCount(int total, int pageSize) {
  if (pageSize <= 0) return 0;
  if (total <= pageSize) return 1;
  return total / pageSize + (total % pageSize != 0 ? 1 : 0);
}
