/*
 * Turns contact and group records into display names and tip texts, reading nothing but its
 * arguments, so a caller with its own copy needs no lock.
 */
#include "chat/ContactInfo.h"

std::string GetContactDisplayName(const ContactInfo& record, const std::string& groupId) {
  // The first non-empty one of remark, nick in the given group, nickname and user id wins; an
  // empty groupId skips the group nick.
  if (!record.remark.empty()) return record.remark;
  if (!groupId.empty()) {
    const auto nick = record.groupNicks.find(groupId);
    if (nick != record.groupNicks.end() && !nick->second.empty()) return nick->second;
  }
  if (!record.nickname.empty()) return record.nickname;
  return record.userId;
}

std::string FormatContactTip(const ContactInfo& record) {
  std::string tip = "账号：" + record.userId + "\n昵称：" + record.nickname;
  if (!record.sex.empty()) tip += "\n性别：" + record.sex;
  if (!record.country.empty() || !record.locality.empty()) {
    tip += "\n位置：";
    tip += record.country;
    if (!record.locality.empty()) {
      if (!record.country.empty()) tip += ' ';
      tip += record.locality;
    }
  }
  return tip;
}

std::string FormatGroupTip(const GroupInfo& record) {
  std::string tip = "号码：" + record.id;
  if (!record.name.empty()) tip += "\n名称：" + record.name;
  if (!record.announcement.empty()) tip += "\n公告：" + record.announcement;
  return tip;
}
