// The friend-request handshake and the contact search as the request and
// search dialogs run it: the texts they show, the group list they offer,
// the checks of a new group name and of a search text, and the calls into
// the IM library's contact manager that their workers make.
//
// Threads: the texts and checks are plain functions of their arguments; the
// Send/Accept/Refuse calls block on the IM library and run on a dialog's
// worker, never on the UI thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "chat/ContactInfo.h"

namespace im {
class ManagerBase;
}

// "昵称：…\r\n性别：…\r\n年龄：…\r\n所在地：…\r\n" of the other party, with every "&"
// doubled so that a static control shows it. `fallbackName` stands in for
// an empty display name.
std::string FriendInfoText(const ContactInfo& record, const std::string& fallbackName = "");

// The contact groups a request or an acceptance can file the contact under,
// from the cache's roster groups (number text → name) in key order: "我的好友"
// when there are none, never "陌生人". The first entry is the one selected.
std::vector<std::string> FriendGroupChoices(const std::map<std::string, std::string>& rosterGroups);

// Why a name typed for a new contact group in a request dialog cannot be
// used, or "" when it can (the dialog adds a name it already lists only
// once).
std::string CheckDialogGroupName(const std::string& name);

// The text shown after a friend request was sent, by the manager's result.
std::string FriendRequestResultText(int result);

// What the request and the acceptance ask of the contact manager.
struct FriendRequest {
  std::string account;
  std::string remark;
  std::string group;  // empty: "我的好友"
  std::string note;
};

// Sends the request (nothing, and -1, for an empty account); the manager's
// result, -1 without a manager.
int SendFriendRequest(im::ManagerBase* root, const FriendRequest& request);
// Accepts the account's request; with `addBack` the requester is filed
// under the remark and group (an empty group: "我的好友"), without it the IM
// library files it under its default group.
int AcceptFriendRequest(im::ManagerBase* root, const FriendRequest& request, bool addBack);
int RefuseFriendRequest(im::ManagerBase* root, const std::string& account);

// ---- contact search
enum class SearchBy { kAccount, kEmail, kPhone, kNickname, kGroupNumber, kGroupName };

// How a search text is sent: contacts by number look like an e-mail address,
// an 11-digit phone number or a 5- to 11-digit account; groups by number are
// 6 to 10 digits. `valid` is false (with `message` to show) for a number
// search whose text fits none of these.
struct SearchQuery {
  bool valid = true;
  SearchBy by = SearchBy::kAccount;
  std::string message;
};
SearchQuery ClassifySearchText(const std::string& trimmedText, bool groups, bool byNumber);

// Pages of `total` matches shown `pageSize` a page: at least 1, 0 for a
// page size that is not positive.
int SearchPageCount(int total, int pageSize);
