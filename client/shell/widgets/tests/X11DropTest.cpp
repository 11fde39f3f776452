// Files dragged from another X client (an XDND source of the test's own)
// onto a window served by the message drop target.
#include <atomic>
#include <thread>

#include "ServedWindow.h"
#include "WidgetTestSupport.h"
#include "XdndSource.h"
#include "ui/Display.h"

namespace {

// Fixture that needs a real X server: with a different display back end the drag source would have
// no server in common with the window, so SetUp stops each test there.
class X11DropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ui::DisplayName(), "x11")
        << "no X display (run under xvfb-run with QUORVANE_DISPLAY=x11)";
  }

  // Drags from another thread while this one handles the window's messages.
  wtest::XdndOutcome DragFromOtherClient(gdi::POINT at, const std::string& uris) {
    std::atomic<bool> done{false};
    wtest::XdndOutcome out;
    std::thread source([&] {
      wtest::XdndSource s;
      out = s.DragAndDrop(at.x, at.y, uris);
      done = true;
    });
    // The source blocks until the target answers, and the target answers only while this thread
    // pumps, hence the two threads. The 60 s here outlast the source's own 20 s wait. A timeout is
    // only an EXPECT so that join still runs; destroying a joinable thread would end the process.
    EXPECT_TRUE(wtest::PumpUntil([&] { return done.load(); }, std::chrono::seconds(60)));
    source.join();
    return out;
  }
};

TEST_F(X11DropTest, DroppedFilesReachTheServedWindow) {
  wtest::ServedWindow window;
  ASSERT_TRUE(window.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, gdi::RGB(255, 255, 255)),
                              "drop here", ui::WS_POPUP | ui::WS_VISIBLE,
                              gdi::RECT{400, 300, 700, 500}, nullptr, 0));
  CQVOleDropTargetEx target;
  ASSERT_TRUE(target.Register(&window));
  wtest::PumpAll();
  // The source finds the window through its own connection, so requests still buffered on this one
  // must reach the server first.
  ui::GetBackend().Flush();

  // The escapes are UTF-8 bytes: %E7%85%A7 is 照, %E7%89%87 is 片 and %20 a blank.
  const std::string uris = "file:///tmp/%E7%85%A7%E7%89%87%201.png\r\nfile:///tmp/notes.txt\r\n";
  struct Case {
    const char* name;
    LRESULT enter, dropEx, drop;
    bool accepted;
    const char* status;
    bool dropped;
    std::vector<UINT> messages;
  };
  // A DROPEX answer of -1 passes the drop on to WM_QV_OLE_DROP, whose 1 reports success; an answer
  // of 0 settles it without that message.
  const Case cases[] = {
      {"copy, dropped through the fallback",
       ui::DROPEFFECT_COPY,
       -1,
       1,
       true,
       "XdndActionCopy",
       true,
       {WM_QV_OLE_DRAGENTER, WM_QV_OLE_DROPEX, WM_QV_OLE_DROP}},
      {"refused at the position",
       ui::DROPEFFECT_NONE,
       0,
       0,
       false,
       "",
       false,
       {WM_QV_OLE_DRAGENTER, WM_QV_OLE_DROPEX}},
  };
  for (const Case& c : cases) {
    window.got.clear();
    window.enterAnswer = c.enter;
    window.dropExAnswer = c.dropEx;
    window.dropAnswer = c.drop;
    wtest::XdndOutcome out = DragFromOtherClient(gdi::POINT{450, 350}, uris);
    ASSERT_TRUE(out.found) << c.name;
    EXPECT_TRUE(out.statusSeen) << c.name;
    EXPECT_EQ(out.accepted, c.accepted) << c.name;
    EXPECT_EQ(out.statusAction, c.status) << c.name;
    EXPECT_TRUE(out.finished) << c.name;
    EXPECT_EQ(out.dropAccepted, c.dropped) << c.name;
    EXPECT_EQ(out.selectionRequests, 1) << c.name;
    EXPECT_EQ(window.Messages(), c.messages) << c.name;
    ASSERT_FALSE(window.got.empty());
    EXPECT_EQ(window.got[0].files, (std::vector<std::string>{"/tmp/照片 1.png", "/tmp/notes.txt"}))
        << c.name;
    // Window coordinates: 450 - 400 and 350 - 300.
    EXPECT_EQ(window.got[0].info.m_point.x, 50) << c.name;
    EXPECT_EQ(window.got[0].info.m_point.y, 50) << c.name;
  }
}

}  // namespace
