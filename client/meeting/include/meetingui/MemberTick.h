// MirrorMemberTick: carries one person's tick into another member tree. The
// contact picker and the meeting dialogs list the same person in several
// places (a contact row, a member row per chat group, "group|account"); when
// one of them is ticked or unticked, every row of that person in the other
// tree follows, and each group node stays ticked exactly while at least one
// of its rows is.
//
//   MemberTickContext tick{"bob@localhost", true};
//   groupsTree.EnumItems(&tick, &MirrorMemberTick);
//
// Threads: whatever thread walks the tree (the walk holds the tree's lock).
#pragma once

#include <string>

#include "chat/MemberTree.h"

struct MemberTickContext {
  std::string memberId;  // compared after its first "|", when it has one
  bool ticked = false;
  int changed = 0;  // rows whose state this walk changed
};

// The part of a row id behind its first "|" (the whole id without one).
std::string MemberIdOf(const std::string& rowId);

// A CMemberTree::EnumItems callback; context is a MemberTickContext. Group
// nodes are left to their rows, so the result does not depend on the order
// of the walk.
void MirrorMemberTick(CMemberTree* tree, HTREEITEM item, void* context);
