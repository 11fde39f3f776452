// The roster's groups as the trees show them (the contacts pane's friends
// tree and the contact picker): "Strangers" as "陌生人", contacts without a
// named group in "我的好友".
//
// Threads: any.
#pragma once

#include <list>
#include <map>
#include <string>

#include "im/Contacts.h"

std::string ShownRosterGroupName(const std::u16string& name);
// The snapshot's groups: the strangers group always, the unnamed group only
// when someone is in it.
std::map<std::u16string, std::list<im::WideRosterItem*>> ShownRosterGroups(im::WideRoster* roster);
