// Account texts of meeting members as the meeting layer gives them: some
// events name a member by user name only ("10002"), others by bare JID
// ("10002@example.com"); both name the same member of the IM domain.
#pragma once

#include <map>
#include <string>

#include "im/Types.h"

// Equal when both name one account; an empty text names nobody.
inline bool SameAccount(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  return a == b || im::UID(a) == im::UID(b);
}

// The entry of map whose key names account, or map.end().
template <typename Value>
typename std::map<std::string, Value>::const_iterator FindAccount(
    const std::map<std::string, Value>& map, const std::string& account) {
  auto it = map.find(account);
  if (it != map.end() || account.empty()) return it;
  for (it = map.begin(); it != map.end(); ++it)
    if (SameAccount(it->first, account)) return it;
  return map.end();
}
