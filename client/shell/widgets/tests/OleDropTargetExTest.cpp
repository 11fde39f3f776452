// The drop target that turns drags into messages to the window it serves,
// driven by injected drags (as the desktop reports them).
#include <atomic>

#include "ServedWindow.h"
#include "WidgetTestSupport.h"
#include "widgets/OleDropTargetEx.h"

namespace {

using wtest::Received;
using wtest::ServedWindow;

// A document view: the standard handlers, counted.
class CountingView : public CView {
 public:
  int enters = 0, drops = 0, leaves = 0;
  // Link is an answer the served window does not give in these tests, so seeing it shows that the
  // view's own handler was asked.
  DROPEFFECT OnDragEnter(COleDataObject*, ui::DWORD, gdi::POINT) override {
    ++enters;
    return ui::DROPEFFECT_LINK;
  }
  void OnDragLeave() override { ++leaves; }
  bool OnDrop(COleDataObject*, DROPEFFECT, gdi::POINT) override {
    ++drops;
    return true;
  }
};

// Screen coordinates. The tests expect client points relative to this corner, so a drag at (310,
// 220) arrives as (10, 20).
constexpr gdi::RECT kWhere{300, 200, 500, 360};

class OleDropTargetExTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, gdi::RGB(255, 255, 255)),
                                "chat", ui::WS_POPUP | ui::WS_VISIBLE, kWhere, nullptr, 0));
    ASSERT_TRUE(target.Register(&window));
    data = std::make_shared<ui::DragData>(
        ui::DragData::FromPaths({"/tmp/照片 1.png", "/home/u/a%b.txt"}));
  }
  // Ends a drag that a test left open while the window and target still exist, so the next test
  // starts without one.
  void TearDown() override { ui::InjectDragLeave(); }

  // Each step waits for its answer on this thread.
  DROPEFFECT Move(gdi::POINT p, std::shared_ptr<const ui::DragData> d = nullptr) {
    // -2 means no answer yet; the 64-bit type keeps it apart from every 32-bit effect. The answer
    // is shared with the callback so that one arriving after the wait has given up still writes to
    // live memory.
    auto answer = std::make_shared<std::atomic<int64_t>>(-2);
    ui::InjectDragMove(p, std::move(d), ui::MK_LBUTTON | ui::MK_CONTROL,
                       ui::DROPEFFECT_COPY | ui::DROPEFFECT_MOVE,
                       [answer](DROPEFFECT e) { *answer = e; });
    EXPECT_TRUE(wtest::PumpUntil([&] { return *answer != -2; }));
    return static_cast<DROPEFFECT>(answer->load());
  }
  DROPEFFECT Drop(gdi::POINT p) {
    auto answer = std::make_shared<std::atomic<int64_t>>(-2);
    // The key state is 0 here, unlike in Move, so a drop record shows whether it carries the
    // drop's own keys.
    ui::InjectDragDrop(p, 0, ui::DROPEFFECT_COPY | ui::DROPEFFECT_MOVE,
                       [answer](DROPEFFECT e) { *answer = e; });
    EXPECT_TRUE(wtest::PumpUntil([&] { return *answer != -2; }));
    return static_cast<DROPEFFECT>(answer->load());
  }

  ServedWindow window;
  // Declared after the window, so it is destroyed before the window it serves.
  CQVOleDropTargetEx target;
  std::shared_ptr<ui::DragData> data;
};

TEST_F(OleDropTargetExTest, EnterOverDropCarryTheirRecords) {
  EXPECT_EQ(Move({310, 220}, data), ui::DROPEFFECT_COPY);
  // Changed after the enter was answered with copy, so the move effect found in the drop records
  // must come from the latest over answer.
  window.overAnswer = ui::DROPEFFECT_MOVE;
  EXPECT_EQ(Move({320, 230}), ui::DROPEFFECT_MOVE);
  EXPECT_EQ(Drop({320, 230}), ui::DROPEFFECT_MOVE);
  ASSERT_EQ(window.Messages(), (std::vector<UINT>{WM_QV_OLE_DRAGENTER, WM_QV_OLE_DRAGOVER,
                                                  WM_QV_OLE_DROPEX, WM_QV_OLE_DROP}));
  const Received& enter = window.got[0];
  EXPECT_EQ(enter.info.m_dwKeyState, ui::MK_LBUTTON | ui::MK_CONTROL);
  EXPECT_EQ(enter.info.m_point.x, 10);  // client coordinates
  EXPECT_EQ(enter.info.m_point.y, 20);
  // Both effect fields are zero on enter; the window gives its choice as the return value.
  EXPECT_EQ(enter.info.m_dropEffect, 0u);
  EXPECT_EQ(enter.info.m_dropEffectList, 0u);
  EXPECT_EQ(enter.files, (std::vector<std::string>{"/tmp/照片 1.png", "/home/u/a%b.txt"}));
  const Received& dropEx = window.got[2];
  EXPECT_EQ(dropEx.info.m_dropEffect, ui::DROPEFFECT_MOVE);  // the last answer: the default
  EXPECT_EQ(dropEx.info.m_dropEffectList, ui::DROPEFFECT_COPY | ui::DROPEFFECT_MOVE);
  EXPECT_EQ(dropEx.info.m_dwKeyState, 0u);
  EXPECT_EQ(dropEx.files.size(), 2u);
  const Received& drop = window.got[3];
  EXPECT_EQ(drop.info.m_dropEffect, ui::DROPEFFECT_MOVE);
  EXPECT_EQ(drop.info.m_dropEffectList, 0u);
  // The screen point (320, 230) less the window corner (300, 200).
  EXPECT_EQ(drop.info.m_point.x, 20);
  EXPECT_EQ(drop.info.m_point.y, 30);
}

// How the window's answers to the two drop messages decide the drop.
TEST_F(OleDropTargetExTest, DropAnswers) {
  // A dropEx answer of -1 leaves the decision to the second message, where nonzero accepts with
  // the effect of the last move and 0 refuses. Any other dropEx answer here is itself the result,
  // and the second message is not sent: with copy, drop is 1 but never asked for.
  struct Case {
    const char* name;
    LRESULT dropEx, drop;
    DROPEFFECT result;
    std::vector<UINT> dropMessages;
  };
  const Case cases[] = {
      {"-1 then dropped", -1, 1, ui::DROPEFFECT_COPY, {WM_QV_OLE_DROPEX, WM_QV_OLE_DROP}},
      {"-1 then refused", -1, 0, ui::DROPEFFECT_NONE, {WM_QV_OLE_DROPEX, WM_QV_OLE_DROP}},
      {"copy is final", ui::DROPEFFECT_COPY, 1, ui::DROPEFFECT_COPY, {WM_QV_OLE_DROPEX}},
      {"none is final", ui::DROPEFFECT_NONE, 1, ui::DROPEFFECT_NONE, {WM_QV_OLE_DROPEX}},
  };
  for (const Case& c : cases) {
    window.got.clear();
    window.dropExAnswer = c.dropEx;
    window.dropAnswer = c.drop;
    // The drop of the previous case ended its drag, so this move enters again and the first
    // message is an enter in each case.
    Move({310, 220}, data);
    EXPECT_EQ(Drop({310, 220}), c.result) << c.name;
    std::vector<UINT> m = window.Messages();
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.front(), WM_QV_OLE_DRAGENTER) << c.name;
    EXPECT_EQ(std::vector<UINT>(m.begin() + 1, m.end()), c.dropMessages) << c.name;
  }
}

TEST_F(OleDropTargetExTest, AWindowThatIgnoresTheMessagesRefusesEverything) {
  // The messages are still recorded but get no answer of their own. The drop-ex message then
  // yields none, which is final, so no plain drop message follows.
  window.handles = false;
  EXPECT_EQ(Move({310, 220}, data), ui::DROPEFFECT_NONE);
  EXPECT_EQ(Move({330, 240}), ui::DROPEFFECT_NONE);
  EXPECT_EQ(Drop({330, 240}), ui::DROPEFFECT_NONE);
  EXPECT_EQ(window.Messages(),
            (std::vector<UINT>{WM_QV_OLE_DRAGENTER, WM_QV_OLE_DRAGOVER, WM_QV_OLE_DROPEX}));
}

TEST_F(OleDropTargetExTest, LeavingSendsTheBareLeaveMessage) {
  Move({310, 220}, data);
  // Off the window: it is left; coming back enters again.
  EXPECT_EQ(Move({900, 900}), ui::DROPEFFECT_NONE);
  // No data is passed: the drag outlives leaving the window and keeps what it carries.
  Move({310, 220});
  ui::InjectDragLeave();
  // A leave has no answer callback to wait for, so the recorded messages are counted instead.
  ASSERT_TRUE(wtest::PumpUntil([&] { return window.got.size() == 4; }));
  EXPECT_EQ(window.Messages(), (std::vector<UINT>{WM_QV_OLE_DRAGENTER, WM_QV_OLE_DRAGLEAVE,
                                                  WM_QV_OLE_DRAGENTER, WM_QV_OLE_DRAGLEAVE}));
  EXPECT_EQ(window.got[1].wParam, 0u);
  EXPECT_EQ(window.got[3].wParam, 0u);
  // A drop after the drag ended reaches nobody.
  EXPECT_EQ(Drop({310, 220}), ui::DROPEFFECT_NONE);
  EXPECT_EQ(window.got.size(), 4u);
}

TEST_F(OleDropTargetExTest, AViewKeepsTheStandardBehaviour) {
  CountingView view;
  ASSERT_TRUE(view.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, std::nullopt), "view",
                            ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{600, 200, 700, 300}, nullptr,
                            0));
  CQVOleDropTargetEx viewTarget;
  ASSERT_TRUE(viewTarget.Register(&view));
  // The point lies outside the fixture's window, so only the view can be reached; the empty record
  // at the end confirms it.
  EXPECT_EQ(Move({610, 210}, data), ui::DROPEFFECT_LINK);
  EXPECT_EQ(Drop({610, 210}), ui::DROPEFFECT_LINK);  // OnDropEx -1, then OnDrop
  EXPECT_EQ(view.enters, 1);
  EXPECT_EQ(view.drops, 1);
  EXPECT_TRUE(window.got.empty());
}

// Lines may end in CRLF, a bare LF or nothing. Comments, other schemes and other hosts are
// skipped, while localhost counts as this machine. A cut-off escape (%2) or an encoded zero byte
// drops only its own line: the third line of that case still decodes, its three escaped bytes
// forming one UTF-8 character.
TEST(DragDataTest, FilePathsOfAUriList) {
  struct Case {
    const char* list;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"file:///tmp/a.png\r\nfile:///tmp/b%20c.txt\r\n", {"/tmp/a.png", "/tmp/b c.txt"}},
      {"# comment\nfile://localhost/x\n\nhttp://example.org/y\n", {"/x"}},
      {"file://otherhost/z\r\n", {}},
      {"file:///bad%2\r\nfile:///nul%00x\r\nfile:///%E7%85%A7\r\n", {"/照"}},
      {"file:///no-newline-at-end", {"/no-newline-at-end"}},
  };
  for (const Case& c : cases) {
    ui::DragData d;
    d.formats.emplace_back(ui::kUriListFormat, c.list);
    EXPECT_EQ(d.FilePaths(), c.paths) << c.list;
  }
  // These names hold characters that FromPaths has to escape. Left as it is, "%b#" in the second
  // would be a broken escape and the path would be lost on the way back.
  const std::vector<std::string> round = {"/tmp/照片 1.png", "/a%b#c", "/plain/file.txt"};
  EXPECT_EQ(ui::DragData::FromPaths(round).FilePaths(), round);
  EXPECT_TRUE(ui::DragData().FilePaths().empty());
}

}  // namespace
