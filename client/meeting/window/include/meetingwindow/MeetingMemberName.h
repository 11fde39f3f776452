// How the meeting windows name a member (video cards, their menus, the
// screen-share question): as chat lines and member lists do, by the contact
// cache's display name (remark, else nickname, else the account's user
// part), never by a bare number when a nickname is known.
#pragma once

#include <string>

class CContactMgr;

// Any thread; never waits (a member not cached yet gets a basic record that
// the cache's worker completes). Without a cache: the account's user part.
std::string MeetingMemberName(CContactMgr* contacts, const std::string& account);
