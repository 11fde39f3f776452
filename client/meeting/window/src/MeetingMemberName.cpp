/*
 * Names a member by contact, or by the account up to its '@' when no contacts exist.
 */
#include "meetingwindow/MeetingMemberName.h"

#include "chat/ContactMgr.h"

std::string MeetingMemberName(CContactMgr* contacts, const std::string& account) {
  if (contacts == nullptr || account.empty()) return account.substr(0, account.find('@'));
  return GetContactDisplayName(contacts->GetContactOrAdd(account), "");
}
