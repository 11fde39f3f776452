// The member tree: counts, the sort order, deletion, placeholders, mouse
// events, check propagation, post-order walks, painting (golden pictures,
// jiggle, level bar), and item operations from another thread while the
// window's thread is busy.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <thread>

#include "WidgetTestSupport.h"
#include "chat/MemberTree.h"
#include "shell/PictureHelpers.h"

namespace {

std::string Skin() { return std::string(QV_SKIN_DIR); }

// Image files are named relative to the skin directory, so "male.png" loads from directly under
// QV_SKIN_DIR.
Picture Avatar(const char* file) { return Picture(LoadImageFromFile(Skin() + "/" + file)); }

// Mouse messages carry x in the low word and y in the high word, both in the tree's client
// coordinates.
LPARAM At(int x, int y) { return ui::MAKELPARAM(x, y); }

// Records every listener call as a line.
class Recorder : public IMemberTreeEventListener {
 public:
  void OnItemClick(CMemberTree*, MemberTreeItem* r) override { Log("click", r); }
  void OnItemDblClick(CMemberTree*, MemberTreeItem* r) override { Log("dblclick", r); }
  void OnItemRClick(CMemberTree*, MemberTreeItem* r) override { Log("rclick", r); }
  void OnItemHover(CMemberTree*, MemberTreeItem* r) override { Log("hover", r); }
  void OnItemLeave(CMemberTree*, MemberTreeItem* r) override { Log("leave", r); }
  void OnAvatarClick(CMemberTree*, MemberTreeItem* r) override { Log("avatar", r); }
  // The button's number is glued to the word, so button 1 of bob is logged as "button1 bob".
  void OnButtonClick(CMemberTree*, int32_t b, MemberTreeItem* r) override {
    Log("button" + std::to_string(b), r);
  }
  // The sign comes from the record passed in, so a line also shows the state the listener sees:
  // "check+" once the flag is set, "check-" once it is cleared.
  void OnItemCheckChanged(CMemberTree*, MemberTreeItem* r) override {
    Log(std::string("check") + (r->checked ? "+" : "-"), r);
  }
  // A null record is logged as "null" instead of being dereferenced, because a right click on
  // empty space can report one.
  void Log(const std::string& what, MemberTreeItem* r) { lines.push_back(what + " " + (r ? r->id : "null")); }
  std::vector<std::string> lines;
};

class MemberTreeTest : public ::testing::Test {
 protected:
  // A failed ASSERT here leaves SetUp at once; gtest then skips the test body but still runs
  // TearDown.
  void SetUp() override {
    wtest::LoadSkin();
    ASSERT_TRUE(frame_.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, 0xFFFFFF), "frame",
                                ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{0, 0, 240, 320}, nullptr, 0));
    tree_.m_baseItemHeight = 26;
    tree_.m_maxGroupNameWidth = 140;
    ASSERT_TRUE(tree_.Create(kMemberTreeStyle, gdi::RECT{0, 0, 240, 320}, frame_.m_hWnd, 1111));
    tree_.SetItemHeight(26);
    tree_.AddListener(&recorder_);
  }
  // Members are destroyed in reverse order of declaration, so recorder_ goes before tree_. Taking
  // it off here keeps the tree from holding a pointer to a dead listener.
  void TearDown() override { tree_.RemoveListener(&recorder_); }

  // Groups go in at the top level with their name as id and with status 6, one of the two offline
  // codes. The result is null when the id is already in the tree.
  MemberTreeItem* Group(const std::string& name) {
    return tree_.InsertMember(nullptr, true, name, name, "", nullptr, 6, "", 0);
  }
  // A null group puts the member at the top level. The record returned is the live one: tests keep
  // the pointer and read counts, checks and jiggle through it after later calls.
  MemberTreeItem* Member(MemberTreeItem* group, const std::string& id, int status, Picture avatar = nullptr) {
    return tree_.InsertMember(group ? group->item : nullptr, false, id, id, "", std::move(avatar), status, "",
                              26);
  }
  // Ask for the rectangle right before using it, since sorting, expanding and enlarging move rows.
  gdi::RECT RectOf(const std::string& id) {
    gdi::RECT r{};
    tree_.GetItemRect(tree_.FindItem(id), &r);
    return r;
  }
  // Down and up land on the same point, dx pixels from the row's left edge and halfway down it.
  // Tests that need to hit or miss a certain part of the row pass another dx or send the messages
  // themselves.
  void Click(const std::string& id, int dx = 120) {
    gdi::RECT r = RectOf(id);
    tree_.SendMessage(ui::WM_LBUTTONDOWN, 0, At(r.left + dx, r.top + r.Height() / 2));
    tree_.SendMessage(ui::WM_LBUTTONUP, 0, At(r.left + dx, r.top + r.Height() / 2));
  }
  // UpdateWindow runs pending paints at once, so the picture is current. Many tests call this for
  // its side effect: painting stores the avatar, check box and button rectangles and lowers the
  // level bar. The tree sits at 0,0 in the frame, so its client coordinates are also pixel
  // positions in the shot. A failed capture gives an empty bitmap.
  gdi::Bitmap Shot() {
    ui::UpdateWindow(frame_.m_hWnd);
    ui::UpdateWindow(tree_.m_hWnd);
    std::optional<gdi::Bitmap> shot = ui::CaptureWindowSurface(frame_.m_hWnd);
    return shot ? std::move(*shot) : gdi::Bitmap();
  }

  // The frame is declared before the tree so that the child window's object is destroyed before
  // its parent's.
  CWnd frame_;
  CMemberTree tree_;
  Recorder recorder_;
};

TEST_F(MemberTreeTest, CountsFollowInsertsAndStatusChanges) {
  struct Case {
    int from, to;
    uint32_t onlineAfter;
  };
  // Offline is 0 or 6; 1, 3 and 4 are online.
  const Case cases[] = {{1, 3, 1}, {1, 6, 0}, {0, 6, 0}, {6, 1, 1}, {3, 4, 1}, {4, 0, 0}, {0, 4, 1}};
  // Take {1, 3, 1}: bob starts online, so the count is 1; status 3 is online too and it stays 1;
  // carol coming online makes it 2; deleting her gives 1 again. In {0, 6, 0} the value changes
  // between two offline codes, so the count must not move.
  for (const Case& c : cases) {
    tree_.RemoveAll();
    MemberTreeItem* g = Group("friends");
    Member(g, "bob", c.from);
    Member(g, "carol", 6);
    EXPECT_EQ(g->childCount, 2u);
    EXPECT_EQ(g->onlineChildCount, IsOfflineStatus(c.from) ? 0u : 1u);
    tree_.SetItemStatus("bob", c.to, "windows");
    EXPECT_EQ(g->onlineChildCount, c.onlineAfter) << c.from << " -> " << c.to;
    // UpdateMember sets the status by another route and has to keep the group's count as well.
    // Carol goes from 6 to 1 in each case, hence one more online.
    tree_.UpdateMember("carol", "Carol", "", 1);
    EXPECT_EQ(g->onlineChildCount, c.onlineAfter + 1) << c.from << " -> " << c.to;
    // Deleting an online member has to lower both counts, the children and the online children.
    EXPECT_TRUE(tree_.DeleteMember("carol", true));
    EXPECT_EQ(g->childCount, 1u);
    EXPECT_EQ(g->onlineChildCount, c.onlineAfter);
  }
}

TEST_F(MemberTreeTest, SortPlacesEveryKindInItsRank) {
  // Inserted in reverse of the wanted order; several starting orders.
  struct Spec {
    std::string id;
    bool group;
    int status;
    bool admin;
    bool blink;
  };
  // Listed from top to bottom. Each entry has a rank of its own, so no tie lets the insertion
  // order show through and one result is right for every shuffle. A blinking member stands above
  // the groups even when offline, while an administrator gets the high place only when online.
  const std::vector<Spec> wanted = {
      {kPlaceholderItemId, false, 6, false, false},
      {kMeetingEntryItemId, true, 6, false, false},
      {"admin-online", false, 1, true, false},
      {"blinking", false, 6, false, true},
      {kMyFriendsGroup, true, 6, false, false},
      {"colleagues", true, 6, false, false},
      {kStrangersGroupName, true, 6, false, false},
      {"online", false, 1, false, false},
      {"away", false, 3, false, false},
      {"busy", false, 4, false, false},
      {"admin-offline", false, 6, true, false},
  };
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(7);
  for (int round = 0; round < 5; ++round) {
    tree_.RemoveAll();
    std::vector<Spec> order = wanted;
    std::shuffle(order.begin(), order.end(), random);
    for (const Spec& s : order) {
      tree_.InsertMember(nullptr, s.group, s.id, s.id, "", nullptr, s.status, "", 0, false, s.admin);
      // Blinking is not among the insertion arguments used here, so it is set once the item
      // exists.
      if (s.blink) tree_.SetItemBlink(s.id, true);
    }
    // A null parent means the top level, which GetChildIds reads back under the empty id.
    tree_.SortChildren(nullptr);
    std::vector<std::string> ids = tree_.GetChildIds("");
    std::vector<std::string> expected;
    for (const Spec& s : wanted) expected.push_back(s.id);
    EXPECT_EQ(ids, expected) << "round " << round;
  }
}

TEST_F(MemberTreeTest, ComparisonIsAnOrder) {
  // Pairs the old rule answered -1 both ways for: two online administrators,
  // two placeholders, two null records.
  std::vector<MemberTreeItem> items(6);
  items[0].admin = items[1].admin = true;
  items[0].status = items[1].status = 1;
  items[2].id = items[3].id = kPlaceholderItemId;
  items[4].blink = true;
  items[5].isGroup = true;
  // All 36 ordered pairs are tried, each item with itself included, where a result equal to its
  // own negative can only be 0. A sort needs this: a comparison that puts both items first gives
  // it no consistent order.
  for (auto& a : items)
    for (auto& b : items) EXPECT_EQ(CMemberTree::CompareItems(&a, &b), -CMemberTree::CompareItems(&b, &a));
  EXPECT_EQ(CMemberTree::CompareItems(&items[0], &items[1]), 0);
  EXPECT_EQ(CMemberTree::CompareItems(nullptr, nullptr), 0);
}

TEST_F(MemberTreeTest, DeletingTheLastChildCollapsesItsGroup) {
  MemberTreeItem* g = Group("friends");
  Member(g, "bob", 1);
  Click("friends");  // groups open on any click
  EXPECT_TRUE(tree_.IsExpanded(g->item));
  // Bob is the only child, so this takes the group to zero children while it is open.
  EXPECT_TRUE(tree_.DeleteMember("bob", false));
  // The open state is held twice, by the tree control and in the record, and the two must change
  // together.
  EXPECT_FALSE(tree_.IsExpanded(g->item));
  EXPECT_FALSE(g->expanded);
  EXPECT_EQ(g->childCount, 0u);
}

TEST_F(MemberTreeTest, DeleteKeepsAGroupWithChildrenWhenAsked) {
  MemberTreeItem* g = Group("friends");
  Member(g, "bob", 1);
  Member(g, "carol", 1);
  // With true, a group that still has children is refused and nothing below it is touched; with
  // false, the whole subtree goes.
  EXPECT_FALSE(tree_.DeleteMember("friends", true));
  EXPECT_NE(tree_.FindItem("bob"), nullptr);
  // The group's record goes with it, so g must not be read after this call.
  EXPECT_TRUE(tree_.DeleteMember("friends", false));
  EXPECT_EQ(tree_.FindItem("bob"), nullptr);
  EXPECT_EQ(tree_.FindItem("carol"), nullptr);
  EXPECT_FALSE(tree_.DeleteMember("friends", false));
  EXPECT_EQ(tree_.GetCount(), 0u);
}

TEST_F(MemberTreeTest, UnknownIdsAndDuplicatesChangeNothing) {
  MemberTreeItem* g = Group("friends");
  // A second insert under an existing id gives null and leaves the first record as it was; g is
  // still used below.
  EXPECT_EQ(Group("friends"), nullptr);
  EXPECT_EQ(tree_.InsertMemberUnder("nobody", "bob", "Bob", "", nullptr, 1, "", 26), nullptr);
  EXPECT_NE(tree_.InsertMemberUnder("friends", "bob", "Bob", "", nullptr, 1, "", 26), nullptr);
  // These two setters report nothing, so the proof that an unknown id is ignored is in the counts
  // at the end: still one child, bob, and one online.
  tree_.SetItemStatus("ghost", 1, "");
  tree_.SetItemNick("ghost", "x");
  EXPECT_FALSE(tree_.DeleteMember("ghost", false));
  EXPECT_EQ(g->childCount, 1u);
  EXPECT_EQ(g->onlineChildCount, 1u);
}

TEST_F(MemberTreeTest, WalksVisitChildrenBeforeTheirParentAndMayDelete) {
  MemberTreeItem* a = Group("a");
  Member(a, "a1", 1);
  Member(a, "a2", 1);
  MemberTreeItem* b = Group("b");
  Member(b, "b1", 1);
  std::vector<std::string> seen;
  // A lambda without captures can be passed as a plain function pointer, so the list travels
  // through the context argument.
  tree_.EnumItems(&seen, [](CMemberTree* t, HTREEITEM item, void* ctx) {
    // The id is noted before the delete, since the record is gone afterwards.
    static_cast<std::vector<std::string>*>(ctx)->push_back(t->GetItemRecord(item)->id);
    t->DeleteMember(t->GetItemRecord(item)->id, false);
  });
  // Each group comes after its own children, so it is already empty when the callback deletes it,
  // and the walk must go on to b although a no longer exists.
  EXPECT_EQ(seen, (std::vector<std::string>{"a1", "a2", "a", "b1", "b"}));
  EXPECT_EQ(tree_.GetCount(), 0u);
}

TEST_F(MemberTreeTest, PlaceholdersNeverBecomeCurrentAndRaiseNothing) {
  tree_.InsertMember(nullptr, false, kPlaceholderItemId, "", "", nullptr, 6, "", 0);
  Member(nullptr, "bob", 1);
  // The sort puts the placeholder in the first row with bob right below it, which is what lets the
  // Up key reach it later.
  tree_.SortChildren(nullptr);
  Click(kPlaceholderItemId);
  EXPECT_EQ(tree_.GetCurrentItem(), nullptr);
  EXPECT_TRUE(recorder_.lines.empty());
  Click("bob");
  EXPECT_EQ(tree_.GetCurrentItem(), tree_.FindItem("bob"));
  tree_.SendMessage(ui::WM_KEYDOWN, 0x26, 0);  // Up reaches the placeholder
  EXPECT_EQ(tree_.GetCurrentItem(), tree_.FindItem("bob"));
  // The current item and the control's selection are separate, and the refused move must leave
  // both on bob.
  EXPECT_EQ(tree_.GetSelectedItem(), tree_.FindItem("bob"));
}

TEST_F(MemberTreeTest, RightClickOnEmptySpaceReportsNullUntilAnItemIsCurrent) {
  Member(nullptr, "bob", 1);
  // One row is in the tree, so y = 300 is far below it and hits no item.
  tree_.SendMessage(ui::WM_RBUTTONDOWN, 0, At(50, 300));
  tree_.SendMessage(ui::WM_RBUTTONUP, 0, At(50, 300));
  gdi::RECT r = RectOf("bob");
  tree_.SendMessage(ui::WM_RBUTTONDOWN, 0, At(50, r.top + 5));
  tree_.SendMessage(ui::WM_RBUTTONUP, 0, At(50, r.top + 5));
  // This button-up is again over empty space, but bob became current through the right click
  // before it, so bob is reported instead of null.
  tree_.SendMessage(ui::WM_RBUTTONUP, 0, At(50, 300));
  EXPECT_EQ(recorder_.lines, (std::vector<std::string>{"rclick null", "rclick bob", "rclick bob"}));
}

TEST_F(MemberTreeTest, ClicksReachListenersWithCopies) {
  MemberTreeItem* g = Group("friends");
  Member(g, "bob", 1, Avatar("male.png"));
  Click("friends");  // opens the group
  EXPECT_TRUE(tree_.IsExpanded(g->item));
  Shot();            // painting stores the avatar rectangle
  // Opening the group was itself logged; only the clicks on bob are to be compared.
  recorder_.lines.clear();
  // At 200 pixels the point is well to the right of the avatar, so this click adds "click bob"
  // without an "avatar bob".
  Click("bob", 200);
  MemberTreeItem copy;
  ASSERT_TRUE(tree_.GetMemberCopy("bob", &copy));
  // Three pixels in from the corner is inside the avatar. A click there is reported twice, first
  // for the item and then for the avatar.
  const gdi::POINT inside{copy.avatarRect.left + 3, copy.avatarRect.top + 3};
  tree_.SendMessage(ui::WM_LBUTTONDOWN, 0, At(inside.x, inside.y));
  tree_.SendMessage(ui::WM_LBUTTONUP, 0, At(inside.x, inside.y));
  tree_.SendMessage(ui::WM_LBUTTONDBLCLK, 0, At(inside.x, inside.y));
  EXPECT_EQ(recorder_.lines,
            (std::vector<std::string>{"click bob", "click bob", "avatar bob", "dblclick bob"}));
}

TEST_F(MemberTreeTest, ButtonsOfTheEnlargedCurrentMemberAnswerASecondClick) {
  tree_.m_enlargeCurrent = true;
  MemberTreeItem* g = Group("friends");
  Member(g, "bob", 1);
  tree_.SetItemButtons("bob", {0, 1});
  // Button 1 gets no picture, yet it must still have a rectangle and answer clicks.
  tree_.SetButtonImage(0, Skin() + "/tool/audio.png");
  Click("friends");
  Click("bob");
  // The integral is the row's height in units of the base height, so 2 means twice as tall. The
  // rectangle is fetched only after this, because the first click changed it.
  EXPECT_EQ(tree_.GetItemIntegral(tree_.FindItem("bob")), 2);  // the current member is enlarged
  gdi::RECT r = RectOf("bob");
  // The buttons are painted for the member under the mouse, and painting is what fills
  // buttonRects; without this move and the Shot the copy would hold no usable rectangles.
  tree_.SendMessage(ui::WM_MOUSEMOVE, 0, At(r.left + 100, r.top + 5));
  Shot();  // the hot enlarged member shows its buttons
  MemberTreeItem copy;
  ASSERT_TRUE(tree_.GetMemberCopy("bob", &copy));
  ASSERT_EQ(copy.buttonRects.size(), 2u);
  recorder_.lines.clear();
  // The rectangles follow the order given to SetItemButtons, so index 1 belongs to button 1.
  gdi::RECT b = copy.buttonRects[1];
  tree_.SendMessage(ui::WM_LBUTTONDOWN, 0, At(b.left + 2, b.top + 2));
  tree_.SendMessage(ui::WM_LBUTTONUP, 0, At(b.left + 2, b.top + 2));
  EXPECT_EQ(recorder_.lines, (std::vector<std::string>{"click bob", "button1 bob"}));
}

TEST_F(MemberTreeTest, ChecksPropagateDownAndUp) {
  tree_.m_checkBoxes = true;
  MemberTreeItem* g = Group("team");
  Member(g, "bob", 1);
  Member(g, "carol", 1);
  // Opening the group by a call instead of a click keeps the log empty, since the whole log is
  // compared at the end.
  tree_.Expand(g->item, LibUIDK::TVE_EXPAND);
  Click("bob");  // a member row flips anywhere
  EXPECT_TRUE(tree_.FindMember("bob")->checked);
  EXPECT_TRUE(g->checked);  // the first checked child checks the group
  Click("bob");
  EXPECT_FALSE(g->checked);  // the last unchecked child unchecks it
  // Carol stays unchecked throughout, so the group follows "at least one child checked": bob on
  // gives one of two and the group turns on, bob off gives none and it turns off. The member's
  // change is reported first, then the group's, then the click.
  EXPECT_EQ(recorder_.lines,
            (std::vector<std::string>{"check+ bob", "check+ team", "click bob", "check- bob", "check- team",
                                      "click bob"}));
}

TEST_F(MemberTreeTest, GroupCheckPassesToEveryChild) {
  tree_.m_checkBoxes = true;
  MemberTreeItem* g = Group("team");
  Member(g, "bob", 1);
  Member(g, "carol", 1);
  tree_.Expand(g->item, LibUIDK::TVE_EXPAND);
  Shot();  // painting stores the check box
  MemberTreeItem copy;
  ASSERT_TRUE(tree_.GetMemberCopy("team", &copy));
  // Unlike a member row, the group is hit inside its own check box here, two pixels in from the
  // corner.
  gdi::POINT box{copy.checkRect.left + 2, copy.checkRect.top + 2};
  // Only the button-down is sent: the check flips on it, and the log has no click line because the
  // button never comes up.
  tree_.SendMessage(ui::WM_LBUTTONDOWN, 0, At(box.x, box.y));
  EXPECT_TRUE(tree_.FindMember("bob")->checked);
  EXPECT_TRUE(tree_.FindMember("carol")->checked);
  EXPECT_EQ(recorder_.lines, (std::vector<std::string>{"check+ team", "check+ bob", "check+ carol"}));
}

TEST_F(MemberTreeTest, BlinkingJigglesAndReturnsToRest) {
  MemberTreeItem* bob = Member(nullptr, "bob", 1, Avatar("male.png"));
  // Integer division gives d = 2, so rest is {0, 3, 6, 3}.
  const int d = 26 / 10;
  const gdi::RECT rest{0, d + 1, 2 * d + 2, d + 1};
  auto same = [](gdi::RECT a, gdi::RECT b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  };
  EXPECT_TRUE(same(bob->jiggle, rest));
  tree_.SetItemBlink("bob", true);
  // With d = 2 these are {-1,4,7,2}, {0,2,6,4}, {1,4,5,2}, {0,2,6,4} and then the first again: a
  // cycle of four. Left plus right and top plus bottom are 6 in each phase and at rest, so the
  // values shift against each other and their sums hold.
  const gdi::RECT phases[] = {{-1, d + 2, 2 * d + 3, d}, {0, d, 2 * d + 2, d + 2}, {1, d + 2, 2 * d + 1, d},
                              {0, d, 2 * d + 2, d + 2}, {-1, d + 2, 2 * d + 3, d}};
  for (const gdi::RECT& expected : phases) {
    tree_.JiggleTick();
    Shot();
    EXPECT_TRUE(same(bob->jiggle, expected)) << bob->jigglePhase;
  }
  tree_.SetItemBlink("bob", false);
  Shot();
  EXPECT_TRUE(same(bob->jiggle, rest));
}

TEST_F(MemberTreeTest, LevelBarShrinksOneNinthPerPaint) {
  MemberTreeItem* m = tree_.InsertMember(nullptr, false, "m", "m", "", nullptr, 1, "", 0, true);
  tree_.SetVoiceLevel("m", 9);
  const gdi::RECT row = RectOf("m");
  // For a row 26 pixels high at the top of the tree, h is 25, the bar starts at x = 30 and spans y
  // from 19 to 26, and the line sampled is y = 21. These formulas repeat the painter's layout and
  // must change with it.
  const int h = row.Height() - 1;  // painted from one pixel lower
  const int left = row.left + h + 5;
  const int top = row.top + 1 + h * 3 / 4, bottom = row.top + 1 + h;
  const int y = top + (bottom - top) / 2 - 1;
  for (int level = 9; level >= 0; --level) {
    // Checked before the shot, because the paint inside Shot is what takes one off the level.
    ASSERT_EQ(m->voiceLevel, level);
    gdi::Bitmap shot = Shot();
    int green = 0;
    for (int x = left; x < left + 80; ++x)
      if ((shot.GetPixel(x, y) & 0xFFFFFF) == 0x009B00) ++green;
    // The full bar is 80 pixels wide and the division rounds down: level 9 gives 80, level 8 gives
    // 71, level 1 gives 8 and level 0 none.
    EXPECT_EQ(green, 80 * level / 9) << level;
    tree_.SetItemStatus("m", 1, "");  // any repaint
    if (level == 0) break;
  }
  // The row was painted at level 0 too, and the level must stop there instead of going below it.
  EXPECT_EQ(m->voiceLevel, 0);
}

TEST_F(MemberTreeTest, PaneWithGroupsPresenceAndAvatarsMatchesGolden) {
  tree_.SetBkColor(0xD2D2D2);
  tree_.SetDarkText();
  const std::string s = Skin();
  tree_.SetExpandImage(s + "/tool/expand_collapse.png");
  tree_.SetStateImage(1, s + "/state_online.png");
  tree_.SetStateImage(3, s + "/state_leave.png");
  tree_.SetStateImage(4, s + "/state_busy.png");
  tree_.SetStateImage(6, s + "/state_offline.png");
  tree_.SetPCDeviceIcon(s + "/tool/PCOnline.png");
  tree_.SetPhoneDeviceIcon(s + "/tool/PhoneOnline.png");
  MemberTreeItem* friends = Group(kMyFriendsGroup);
  tree_.InsertMember(friends->item, false, "zs", "张三", "在开会", Avatar("male.png"), 1, "windows", 26);
  tree_.InsertMember(friends->item, false, "ls", "李四", "", Avatar("female.png"), 3, "android", 26);
  tree_.InsertMember(friends->item, false, "ww", "王五", "", Avatar("maleorfemale.png"), 6, "", 26);
  Group("同事");
  Group(kStrangersGroupName);
  tree_.SortChildren(nullptr);
  Click(kMyFriendsGroup);
  // Sorting the top level does not reach into a group, so the friends are sorted by a call of
  // their own.
  tree_.SortChildren(friends->item);
  // The point is below the six rows, so no row is painted as hot in the picture.
  tree_.SendMessage(ui::WM_MOUSEMOVE, 0, At(5, 310));
  EXPECT_TRUE(wtest::MatchesGolden(Shot(), "member_tree.png"));
  // The group row counts its online and all members.
  EXPECT_EQ(friends->onlineChildCount, 2u);
  EXPECT_EQ(friends->childCount, 3u);
}

TEST_F(MemberTreeTest, APlaceholderPaintsNothingAndAMemberWithoutAvatarStillGetsItsMarker) {
  tree_.SetBkColor(0xD2D2D2);
  tree_.SetStateImage(1, Skin() + "/state_online.png");
  // The placeholder is given a name and an online status that has a picture, so text or a marker
  // would show up if its row were painted like a member's.
  tree_.InsertMember(nullptr, false, kPlaceholderItemId, "placeholder", "", nullptr, 1, "", 0);
  Member(nullptr, "bob", 1);
  gdi::Bitmap shot = Shot();
  gdi::RECT first = RectOf(kPlaceholderItemId);
  for (int y = first.top + 1; y < first.bottom; ++y)
    for (int x = 0; x < 240; ++x) ASSERT_EQ(shot.GetPixel(x, y) & 0xFFFFFF, 0xD2D2D2u) << x << "," << y;
  MemberTreeItem copy;
  ASSERT_TRUE(tree_.GetMemberCopy("bob", &copy));
  EXPECT_FALSE(copy.avatarRect.IsEmpty());
  gdi::RECT a = copy.avatarRect;
  // The marker is looked for three pixels in from the avatar's lower right corner; any colour but
  // the background passes.
  EXPECT_NE(shot.GetPixel(a.right - 3, a.bottom - 3) & 0xFFFFFF, 0xD2D2D2u);  // the green marker
}

// Status and blink changes place the one changed item without sorting the
// whole group: after every change of a long random run (with changes that
// leave the order alone between them: names, administrators, silent status
// updates, new members) the group is in the order a whole stable sort of
// its previous order gives.
TEST_F(MemberTreeTest, EveryStatusChangeLeavesTheOrderAWholeSortGives) {
  MemberTreeItem* g = Group("friends");
  std::mt19937 random(7);
  const int statuses[] = {0, 1, 3, 4, 6};
  std::vector<std::string> order;
  for (int i = 0; i < 60; ++i) {
    order.push_back("m" + std::to_string(i));
    Member(g, order.back(), statuses[random() % 5]);
  }
  tree_.SortChildren(g->item);
  // The list kept here models the group: it is sorted from its previous order with the live
  // records, and the stable sort keeps equal items in the order they had.
  auto wholeSort = [&] {
    std::stable_sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) {
      return CMemberTree::CompareItems(tree_.FindMember(a), tree_.FindMember(b)) < 0;
    });
  };
  wholeSort();
  ASSERT_EQ(tree_.GetChildIds("friends"), order);
  for (int step = 0; step < 1000; ++step) {
    // The id is copied, not referenced, because case 3 appends to the list and may move its
    // strings.
    const std::string id = order[random() % order.size()];
    // Cases 4 to 7 share the default, so about half the steps change a status. Cases 1 to 3 skip
    // the sort and the comparison, and can leave the group out of order. The next sorting step
    // must still match a whole sort, so moving only the changed item is not enough after such a
    // change.
    switch (random() % 8) {
      case 0: tree_.SetItemBlink(id, random() % 2 == 0); break;
      case 1: tree_.SetAdminFlag(id); continue;                                   // no sort
      case 2: tree_.UpdateMember(id, id, "", statuses[random() % 5]); continue;  // no sort
      case 3:
        // The model appends just as the tree does: a new member goes last until something sorts
        // the group.
        order.push_back("n" + std::to_string(step));
        Member(g, order.back(), statuses[random() % 5]);
        continue;  // appended, no sort
      default: tree_.SetItemStatus(id, statuses[random() % 5], "windows"); break;
    }
    wholeSort();
    ASSERT_EQ(tree_.GetChildIds("friends"), order) << "step " << step;
  }
}

TEST_F(MemberTreeTest, ADeferredRunOfChangesIsSortedWholeAndRepaintedOnceAtItsEnd) {
  MemberTreeItem* friends = Group("friends");
  MemberTreeItem* work = Group("work");
  tree_.Expand(friends->item, LibUIDK::TVE_EXPAND);
  tree_.Expand(work->item, LibUIDK::TVE_EXPAND);
  std::mt19937 random(11);
  const int statuses[] = {0, 1, 3, 4, 6};
  std::vector<std::string> ids;
  for (int i = 0; i < 200; ++i) {
    ids.push_back("m" + std::to_string(i));
    Member(i % 2 ? work : friends, ids.back(), statuses[random() % 5]);
  }
  tree_.SortChildren(friends->item);
  tree_.SortChildren(work->item);
  ui::UpdateWindow(tree_.m_hWnd);
  gdi::RECT dirty{};
  // Starting with nothing to repaint means that a dirty area found later comes from the run
  // itself.
  ASSERT_FALSE(ui::GetUpdateRect(tree_.m_hWnd, &dirty, false));

  tree_.BeginDeferUpdates();
  tree_.BeginDeferUpdates();  // runs nest: only the outer end sorts
  for (int step = 0; step < 500; ++step) {
    const std::string& id = ids[random() % ids.size()];
    if (step % 7 == 0) tree_.SetItemBlink(id, random() % 2 == 0);
    else tree_.SetItemStatus(id, statuses[random() % 5], "windows");
  }
  EXPECT_FALSE(ui::GetUpdateRect(tree_.m_hWnd, &dirty, false)) << "repainted during the run";
  // This closes only the inner run, so there must still be neither a repaint nor a sort.
  tree_.EndDeferUpdates();
  EXPECT_FALSE(ui::GetUpdateRect(tree_.m_hWnd, &dirty, false)) << "repainted before the outer end";
  // The order a whole stable sort of each list as it stood gives.
  std::map<std::string, std::vector<std::string>> expected;
  for (const char* group : {"friends", "work"}) {
    // The order has to be read before the outer end, while the lists still stand as the run left
    // them; it is the starting order that decides between equal items.
    expected[group] = tree_.GetChildIds(group);
    std::stable_sort(expected[group].begin(), expected[group].end(), [&](const auto& a, const auto& b) {
      return CMemberTree::CompareItems(tree_.FindMember(a), tree_.FindMember(b)) < 0;
    });
  }
  tree_.EndDeferUpdates();
  EXPECT_TRUE(ui::GetUpdateRect(tree_.m_hWnd, &dirty, false));
  for (const char* group : {"friends", "work"}) EXPECT_EQ(tree_.GetChildIds(group), expected[group]) << group;
  // After the run a single change is placed at once again.
  const std::string moved = tree_.GetChildIds("friends").back();
  // The last item of a sorted group is given status 1, which ranks above the other statuses, so it
  // normally has to move up.
  tree_.SetItemStatus(moved, 1, "windows");
  std::vector<std::string> order = tree_.GetChildIds("friends");
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    return CMemberTree::CompareItems(tree_.FindMember(a), tree_.FindMember(b)) < 0;
  }));
}

TEST_F(MemberTreeTest, AnotherThreadChangesItemsWhileTheWindowThreadWaitsForIt) {
  // The window's thread blocks on the worker (as a stop sequence would
  // without pumping): item operations never wait for the window's thread.
  MemberTreeItem* g = Group("friends");
  std::thread worker([&] {
    for (int i = 0; i < 200; ++i) {
      std::string id = "m" + std::to_string(i);
      // Even numbers start offline and odd ones online; the next call brings all 200 online.
      tree_.InsertMember(g->item, false, id, id, "", nullptr, i % 2 ? 1 : 6, "", 26);
      tree_.SetItemStatus(id, 1, "windows");
      tree_.SetItemBlink(id, i % 3 == 0);
    }
    tree_.SortChildren(g->item);
    // This removes the even half. The 100 odd members left are all online, which is why both
    // counts are 100.
    for (int i = 0; i < 200; i += 2) tree_.DeleteMember("m" + std::to_string(i), true);
  });
  // No messages are handled while joining, so an item operation that sent one to this window and
  // waited would hang here. The counts are read only after the join, when the worker no longer
  // writes them.
  worker.join();
  EXPECT_EQ(g->childCount, 100u);
  EXPECT_EQ(g->onlineChildCount, 100u);
  // The window's thread now takes up what the worker left: the group is opened and its rows are
  // painted.
  Click("friends");
  Shot();
}

}  // namespace
