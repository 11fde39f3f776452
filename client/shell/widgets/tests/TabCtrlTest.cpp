// The tab strip: widths, neighbours, pages around the selection, the
// pictures each state draws, mouse events and deferred removal.
#include <thread>

#include "WidgetTestSupport.h"
#include "gdi/DC.h"
#include "shell/PictureHelpers.h"
#include "widgets/TabCtrl.h"

namespace {

constexpr int kStripWidth = 200;
constexpr int kStripHeight = 24;

// A picture of one colour (ARGB), as a PNG decoded by the picture loader.
std::unique_ptr<gdi::plus::Image> Solid(uint32_t argb, int w = 30, int h = kStripHeight) {
  gdi::Bitmap b(w, h);
  b.Fill(argb);
  std::vector<uint8_t> png;
  EXPECT_EQ(gdi::EncodeImage(b, gdi::ImageFormat::Png, 90, png), gdi::CodecError::None);
  return ImageFromMemory(png.size(), png.data());
}

// Each picture has its own opaque colour, so reading one pixel tells which picture was drawn
// there.
constexpr uint32_t kNormal = 0xFFFF0000, kHover = 0xFF00FF00, kSelected = 0xFF0000FF,
                   kCloseN = 0xFFFFFF00, kCloseH = 0xFF00FFFF, kCloseP = 0xFFFF00FF;

// Records the events in order as "name:key" (or "sel:old>new").
struct Recorder : IUITabEventListener {
  std::vector<std::string> events;
  void Note(const char* what, CUITabItem* t) {
    events.push_back(std::string(what) + ":" + t->Key());
  }
  bool OnSelChanged(CUITabCtrl*, CUITabItem* o, CUITabItem* n) override {
    // Both tabs are dereferenced, so this relies on the strip sending no change event when nothing
    // was selected before; the mouse test checks that case.
    events.push_back("sel:" + o->Key() + ">" + n->Key());
    return true;
  }
  bool OnItemMouseEnter(CUITabCtrl*, CUITabItem* t) override {
    Note("enter", t);
    return true;
  }
  bool OnItemMouseLeave(CUITabCtrl*, CUITabItem* t) override {
    Note("leave", t);
    return true;
  }
  bool OnItemClick(CUITabCtrl*, CUITabItem* t) override {
    Note("click", t);
    return true;
  }
  bool OnItemRClick(CUITabCtrl*, CUITabItem* t) override {
    Note("rclick", t);
    return true;
  }
  bool OnItemMClick(CUITabCtrl*, CUITabItem* t) override {
    Note("mclick", t);
    return true;
  }
  bool OnCloseMouseEnter(CUITabCtrl*, CUITabItem* t) override {
    // The names "center" and "cleave" stand for entering and leaving the close box, not for a
    // middle.
    Note("center", t);
    return true;
  }
  bool OnCloseMouseLeave(CUITabCtrl*, CUITabItem* t) override {
    Note("cleave", t);
    return true;
  }
  bool OnCloseClick(CUITabCtrl*, CUITabItem* t) override {
    Note("close", t);
    return true;
  }
};

class TabCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(strip.CreateEx(
        0, CWnd::RegisterWndClass(0, nullptr, std::nullopt), "tabs", ui::WS_POPUP | ui::WS_VISIBLE,
        gdi::RECT{100, 100, 100 + kStripWidth, 100 + kStripHeight}, nullptr, 0));
    const std::pair<TabImage, uint32_t> pictures[] = {
        {TabImage::kNormal, kNormal},     {TabImage::kHover, kHover},
        {TabImage::kSelected, kSelected}, {TabImage::kCloseNormal, kCloseN},
        {TabImage::kCloseHover, kCloseH}, {TabImage::kClosePressed, kCloseP}};
    // The pictures are 9 pixels high and the strip is 24, so the background checks at y 12 also
    // show that a background reaches below its picture's own height.
    for (auto [which, colour] : pictures) strip.SetImage(which, Solid(colour, 30, 9));
    strip.AddListener(&recorder);
  }

  // Lays the pages out as a paint does.
  gdi::Bitmap Paint() {
    gdi::Bitmap shot(kStripWidth, kStripHeight);
    // This grey matches none of the pictures, so a place the strip left unpainted cannot pass for
    // a drawn one.
    shot.Fill(0xFF808080);
    gdi::DC dc(&shot);
    strip.DrawItems(&dc, 0, 0);
    return shot;
  }

  // SendMessage returns after the strip has handled the message, so the recorder is complete
  // without pumping. The point is in the strip's client coordinates.
  void Send(UINT msg, gdi::POINT p, WPARAM keys = 0) {
    strip.SendMessage(msg, keys, ui::MAKELPARAM(p.x, p.y));
  }
  void Click(UINT down, UINT up, gdi::POINT p) {
    Send(down, p);
    Send(up, p);
  }
  // The point is 10 pixels from the tab's left edge at y 24 / 2 + 6 = 18. The close box ends at y
  // 12, so this never lands on it.
  gdi::POINT Middle(const std::string& key) {
    for (CUITabItem* t : strip.GetItems())
      if (t->Key() == key) return gdi::POINT{t->TabRect().left + 10, kStripHeight / 2 + 6};
    ADD_FAILURE() << "no tab " << key;
    return {};
  }
  gdi::POINT CloseBox(const std::string& key) {
    for (CUITabItem* t : strip.GetItems())
      if (t->Key() == key) return gdi::POINT{t->CloseRect().left + 4, t->CloseRect().top + 4};
    ADD_FAILURE() << "no tab " << key;
    return {};
  }
  std::vector<std::string> Keys(const std::vector<CUITabItem*>& items) {
    std::vector<std::string> keys;
    for (CUITabItem* t : items) keys.push_back(t->Key());
    return keys;
  }
  // Measures with the strip's own font, so the expected widths hold whichever font the machine
  // supplies.
  int TextWidth(const std::string& s) {
    gdi::DC dc;
    dc.SelectFont(strip.Font());
    return dc.GetTextExtent(s).cx;
  }

  CUITabCtrl strip;
  Recorder recorder;
};

TEST_F(TabCtrlTest, WidthIsTitleOrFortyPlusPaddingAndCloseBox) {
  const std::string longTitle = "一个很长很长的会话标题 with text";
  // The title has to be wider than the 40-pixel minimum, or the third tab would not exercise the
  // text width at all.
  ASSERT_GT(TextWidth(longTitle), 40);
  strip.AddItem("a", "");
  strip.AddItem("b", "甲");
  strip.AddItem("c", longTitle);
  auto items = strip.GetItems();
  ASSERT_EQ(items.size(), 3u);
  // An empty or short title counts as 40 pixels. Adding 4 at the left, 4 before the close box, 9
  // for the box and 4 after it gives 40 + 21 = 61.
  EXPECT_EQ(items[0]->Width(), 61);
  EXPECT_EQ(items[1]->Width(), 61);
  EXPECT_EQ(items[2]->Width(), TextWidth(longTitle) + 21);
  // Each starts where the one before ends and spans the strip's height.
  EXPECT_EQ(items[1]->TabRect().left, 61);
  EXPECT_EQ(items[2]->TabRect().left, 122);
  EXPECT_EQ(items[2]->TabRect().Height(), kStripHeight);
  // Close box 9 x 9, 4 from the right edge, 3 below the top; text between
  // 4 from the left and 4 before the close box.
  const gdi::RECT close = items[0]->CloseRect();
  EXPECT_EQ(close.right, 61 - 4);
  EXPECT_EQ(close.Width(), 9);
  EXPECT_EQ(close.top, 3);
  EXPECT_EQ(close.Height(), 9);
  EXPECT_EQ(items[0]->TextRect().left, 4);
  // The close box spans 48 to 57, so the text ends at 44, which leaves it exactly the 40 pixels
  // from 4 to 44.
  EXPECT_EQ(items[0]->TextRect().right, close.left - 4);
}

TEST_F(TabCtrlTest, RetitlingChangesTheWidthByTheDifference) {
  const std::string wide = "一个足够宽的标题文字";
  ASSERT_GT(TextWidth(wide), 40);
  strip.AddItem("a", "x");
  strip.SetItemTitle("a", wide);
  // The tab began at 61 with its text counted as 40, so the new width is the text width plus 21,
  // the same as if it had been added with this title.
  EXPECT_EQ(strip.GetItems()[0]->Width(), 61 + TextWidth(wide) - 40);
  EXPECT_EQ(strip.GetItems()[0]->Title(), wide);
  strip.SetItemTitle("a", "y");
  EXPECT_EQ(strip.GetItems()[0]->Width(), 61);
  // An unknown key must neither change an existing tab nor create a new one.
  strip.SetItemTitle("nobody", wide);
  EXPECT_EQ(strip.GetItems()[0]->Width(), 61);
  EXPECT_FALSE(strip.HasItem("nobody"));
}

TEST_F(TabCtrlTest, NeighbourKeys) {
  EXPECT_EQ(strip.GetNeighbourKey("a"), "");
  strip.AddItem("a", "A");
  EXPECT_EQ(strip.GetNeighbourKey("a"), "");
  strip.AddItem("b", "B");
  strip.AddItem("c", "C");
  // The neighbour is the next tab to the right, or the one to the left for the last tab. A key
  // that is not in the strip gets the last tab, while a lone tab has no neighbour and gives an
  // empty key.
  const std::pair<const char*, const char*> cases[] = {
      {"a", "b"}, {"b", "c"}, {"c", "b"}, {"missing", "c"}};
  for (auto [key, neighbour] : cases) EXPECT_EQ(strip.GetNeighbourKey(key), neighbour) << key;
}

TEST_F(TabCtrlTest, PagesAlwaysShowTheSelectedTab) {
  // 61-pixel tabs in a 200-pixel strip: pages of three.
  for (const char* k : {"1", "2", "3", "4", "5", "6", "7"}) strip.AddItem(k, k);
  // Three tabs take 183 pixels and a fourth would need 244, so seven tabs form pages of 3, 3 and
  // 1. The page is chosen while painting, so each change of selection below needs a paint before
  // it is checked.
  Paint();
  EXPECT_EQ(Keys(strip.VisibleItems()), (std::vector<std::string>{"7"}));  // none selected: last
  // Pages are fixed groups counted from the first tab, not a window that slides: selecting 3 keeps
  // the first page, selecting 4 starts the second, and 7 stands alone.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"1", {"1", "2", "3"}}, {"3", {"1", "2", "3"}}, {"4", {"4", "5", "6"}}, {"7", {"7"}}};
  for (const auto& [key, page] : cases) {
    strip.SelectItem(key);
    Paint();
    EXPECT_EQ(Keys(strip.VisibleItems()), page) << key;
    EXPECT_EQ(strip.VisibleItems()[0]->TabRect().left, 0) << key;
  }
  // Only the shown page reacts to the mouse: the first tab's place now
  // holds tab 7.
  Click(ui::WM_LBUTTONDOWN, ui::WM_LBUTTONUP, gdi::POINT{10, 18});
  EXPECT_EQ(strip.SelectedItem()->Key(), "7");
}

TEST_F(TabCtrlTest, EachStateDrawsItsPictures) {
  strip.AddItem("a", "");
  strip.AddItem("b", "");
  strip.AddItem("c", "");
  strip.SelectItem("b");
  gdi::Bitmap shot = Paint();
  // The alpha byte is forced to opaque so that only the colour is compared, whatever alpha the
  // drawing left in the bitmap.
  auto at = [&](int x, int y) { return shot.GetPixel(x, y) | 0xFF000000; };
  // Backgrounds: normal, selected; the close box only on selected or hover.
  EXPECT_EQ(at(10, 12), kNormal);
  EXPECT_EQ(at(61 + 10, 12), kSelected);
  // Within a tab the close box covers x 48 to 57 and y 3 to 12, so (52, 7) is inside it; adding 61
  // gives the same spot on b.
  EXPECT_EQ(at(61 + 52, 7), kCloseN);
  // Tab a is neither selected nor hovered, so its background shows where the box would be.
  EXPECT_EQ(at(52, 7), kNormal);
  // Hover on a: hover background and its close box appear.
  Send(ui::WM_MOUSEMOVE, gdi::POINT{10, 18});
  shot = Paint();
  EXPECT_EQ(at(10, 12), kHover);
  EXPECT_EQ(at(52, 7), kCloseN);
  // Hover on a's close box, then pressed.
  Send(ui::WM_MOUSEMOVE, CloseBox("a"));
  shot = Paint();
  EXPECT_EQ(at(52, 7), kCloseH);
  Send(ui::WM_LBUTTONDOWN, CloseBox("a"));
  // The shot is taken between press and release, because the pressed picture exists only while the
  // button is down.
  shot = Paint();
  EXPECT_EQ(at(52, 7), kCloseP);
  // The middle of a long tab repeats picture column 20.
  EXPECT_EQ(at(61 + 30, 12), kSelected);
}

TEST_F(TabCtrlTest, MouseEvents) {
  for (const char* k : {"a", "b", "c"}) strip.AddItem(k, k);
  Paint();
  struct Case {
    const char* name;
    std::function<void()> act;
    std::vector<std::string> events;
  };
  // The cases run in order on one strip, and each starts with the hover and selection the previous
  // one left, so moving or removing one changes what the later ones expect.
  const std::vector<Case> cases = {
      {"move onto a", [&] { Send(ui::WM_MOUSEMOVE, Middle("a")); }, {"enter:a"}},
      {"move onto b", [&] { Send(ui::WM_MOUSEMOVE, Middle("b")); }, {"leave:a", "enter:b"}},
      {"first click selects without a change event",
       [&] { Click(ui::WM_LBUTTONDOWN, ui::WM_LBUTTONUP, Middle("b")); },
       {"click:b"}},
      {"click on another changes the selection",
       [&] { Click(ui::WM_LBUTTONDOWN, ui::WM_LBUTTONUP, Middle("c")); },
       {"click:c", "sel:b>c", "leave:b", "enter:c"}},
      {"press on one, release on another: nothing",
       [&] {
         // The hover is still on c from the case before. Neither tab gets a click, since press and
         // release differ, but the release brings the hover up to date: it leaves c and enters b.
         Send(ui::WM_LBUTTONDOWN, Middle("a"));
         Send(ui::WM_LBUTTONUP, Middle("b"));
       },
       {"leave:c", "enter:b"}},
      {"close box",
       [&] { Click(ui::WM_LBUTTONDOWN, ui::WM_LBUTTONUP, CloseBox("a")); },
       {"close:a", "leave:b", "enter:a", "center:a"}},
      {"middle click",
       [&] { Click(ui::WM_MBUTTONDOWN, ui::WM_MBUTTONUP, Middle("b")); },
       {"mclick:b"}},
      {"right click selects and reports",
       [&] { Click(ui::WM_RBUTTONDOWN, ui::WM_RBUTTONUP, Middle("a")); },
       {"rclick:a", "sel:c>a", "cleave:a"}},
      {"moves with a button down are ignored",
       [&] { Send(ui::WM_MOUSEMOVE, Middle("c"), ui::MK_LBUTTON); },
       {}},
      {"leaving the strip", [&] { strip.SendMessage(ui::WM_MOUSELEAVE); }, {"leave:a"}},
  };
  for (const Case& c : cases) {
    recorder.events.clear();
    c.act();
    EXPECT_EQ(recorder.events, c.events) << c.name;
  }
  EXPECT_EQ(strip.HoverItem(), nullptr);
  EXPECT_EQ(strip.SelectedItem()->Key(), "a");
}

TEST_F(TabCtrlTest, RemovalWaitsForTheStripsThreadAndClosesTheGap) {
  for (const char* k : {"a", "b", "c"}) strip.AddItem(k, k);
  strip.SelectItem("b");
  Paint();
  Send(ui::WM_MOUSEMOVE, Middle("b"));
  // The move onto b has just recorded an enter event. Clearing it lets the final check prove that
  // a removal reports nothing, not even a leave for the hovered tab.
  recorder.events.clear();
  // Queued from another thread, twice: the tab stays until timer 11 runs.
  std::thread other([&] {
    strip.RemoveItem("b");
    // The second request finds its tab already gone when it is carried out, and must not take
    // another tab with it.
    strip.RemoveItem("b");
  });
  other.join();
  // This thread has pumped no messages since the requests were queued, so the tab must still be
  // there.
  EXPECT_TRUE(strip.HasItem("b"));
  ASSERT_TRUE(wtest::PumpUntil([&] { return !strip.HasItem("b"); }));
  EXPECT_EQ(Keys(strip.GetItems()), (std::vector<std::string>{"a", "c"}));
  // Tab c moves from 122 to 61 and its close box moves with it, ending 4 pixels before its new
  // right edge at 122.
  EXPECT_EQ(strip.GetItems()[1]->TabRect().left, 61);
  EXPECT_EQ(strip.GetItems()[1]->CloseRect().right, 122 - 4);
  // Removing the selected tab selects no other; an owner who wants the neighbour selected has to
  // do so, as the listener in the next test does.
  EXPECT_EQ(strip.SelectedItem(), nullptr);
  EXPECT_EQ(strip.HoverItem(), nullptr);
  EXPECT_TRUE(recorder.events.empty());
  // A key no tab has is dropped quietly.
  strip.RemoveItem("zz");
  ASSERT_TRUE(wtest::PumpUntil([&] { return strip.GetItems().size() == 2; }));
}

TEST_F(TabCtrlTest, ListenersMayCallBackIntoTheStrip) {
  struct Closer : Recorder {
    CUITabCtrl* s = nullptr;
    bool OnCloseClick(CUITabCtrl*, CUITabItem* t) override {
      s->RemoveItem(t->Key());
      // The removal is only queued, so the tab is still alive for this second Key call and still
      // in the strip when its neighbour is looked up. An immediate removal would break both.
      s->SelectItem(s->GetNeighbourKey(t->Key()));
      return true;
    }
  } closer;
  closer.s = &strip;
  strip.AddListener(&closer);
  for (const char* k : {"a", "b"}) strip.AddItem(k, k);
  Paint();
  Click(ui::WM_LBUTTONDOWN, ui::WM_LBUTTONUP, CloseBox("a"));
  ASSERT_TRUE(wtest::PumpUntil([&] { return !strip.HasItem("a"); }));
  // The listener selected b while a still existed, and the later removal of a must leave that
  // selection alone.
  EXPECT_EQ(strip.SelectedItem()->Key(), "b");
}

}  // namespace
