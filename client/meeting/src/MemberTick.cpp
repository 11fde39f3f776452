/*
 * Carries one member's tick over to a matching row of a tree and keeps the group row's count and
 * tick in step, under the tree's lock.
 */
#include "meetingui/MemberTick.h"

// Cuts at the first bar: "a|b" gives "b", "a|b|c" gives "b|c", and an id without a bar is returned
// whole.
std::string MemberIdOf(const std::string& rowId) {
  const size_t bar = rowId.find('|');
  return bar == std::string::npos ? rowId : rowId.substr(bar + 1);
}

void MirrorMemberTick(CMemberTree* tree, HTREEITEM item, void* context) {
  auto* tick = static_cast<MemberTickContext*>(context);
  if (!tree || !tick) return;
  os::CriticalSectionLock hold(tree->TreeLock());
  MemberTreeItem* row = tree->GetItemRecord(item);
  // Skipping rows already in the wanted state keeps the group from counting a child twice.
  if (!row || row->isGroup || row->checked == tick->ticked) return;
  if (MemberIdOf(row->id) != MemberIdOf(tick->memberId)) return;
  row->checked = tick->ticked;
  ++tick->changed;
  tree->RedrawMember(item);
  MemberTreeItem* group = row->parent;
  if (!group) return;
  if (tick->ticked) ++group->checkedChildCount;
  else if (group->checkedChildCount > 0) --group->checkedChildCount;
  // One ticked child is enough to tick the group.
  const bool groupTicked = group->checkedChildCount > 0;
  if (group->checked != groupTicked) {
    group->checked = groupTicked;
    tree->RedrawMember(group->item);
  }
}
