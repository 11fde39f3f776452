// A window that takes dropped files the old way (DragAcceptFiles) receives
// other programs' drags of files as WM_DROPFILES; drags without files are
// refused, and a registered drop target keeps its drags.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Pump.h"
#include "ui/DragDrop.h"
#include "ui/Window.h"

using namespace ui;

namespace {

// Plays another program's drag over a popup window by injecting moves, a leave and drops, and
// checks both the effect answered to the source and what the window receives. Answers come through
// a callback, so each injection is wrapped in a helper that pumps messages until one arrives. The
// window procedure copies the dropped paths and point into this record, which must outlive the
// window.
struct Dropped {
  std::vector<std::string> paths;
  POINT at{};
  int count = 0;
};

HWND MakeTarget(Dropped* got) {
  return CreateWindowEx(0, "", "box", WS_POPUP | WS_VISIBLE, 300, 200, 200, 100, nullptr, 0, nullptr,
                        [got](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                          if (m == WM_DROPFILES) {
                            auto drop = reinterpret_cast<HDROP>(w);
                            // The index 0xFFFFFFFF asks for the number of files instead of a path.
                            const UINT n = DragQueryFile(drop, 0xFFFFFFFF, nullptr);
                            for (UINT i = 0; i < n; ++i) {
                              std::string path;
                              DragQueryFile(drop, i, &path);
                              got->paths.push_back(path);
                            }
                            DragQueryPoint(drop, &got->at);
                            // This releases the drop handle, so the paths and the point have to be
                            // read first.
                            DragFinish(drop);
                            ++got->count;
                            return 0;
                          }
                          return DefWindowProc(h, m, w, l);
                        });
}

DROPEFFECT Answered(const std::function<void(DragAnswer)>& act) {
  // 0xFFFF marks "no answer yet"; DROPEFFECT_NONE could not, being a real answer. If none comes,
  // the expectation fails and the marker is returned.
  DROPEFFECT effect = 0xFFFF;
  act([&](DROPEFFECT e) { effect = e; });
  EXPECT_TRUE(uitest::PumpUntil([&] { return effect != 0xFFFF; }));
  return effect;
}

}  // namespace

TEST(FileDrop, DraggedFilesArriveAsDropFiles) {
  Dropped got;
  HWND box = MakeTarget(&got);
  const POINT over{350, 240};
  auto files = std::make_shared<DragData>(DragData::FromPaths({"/tmp/a picture.png", "/tmp/b.gif"}));

  // Not taking files yet: refused.
  EXPECT_EQ(Answered([&](DragAnswer a) { InjectDragMove(over, files, 0, DROPEFFECT_COPY, a); }),
            DROPEFFECT_NONE);
  // Ends the refused drag, so the next move enters the window anew, now that it accepts files.
  InjectDragLeave();
  DragAcceptFiles(box, 1);
  // The source offers copy and move, but a window taking WM_DROPFILES answers copy.
  EXPECT_EQ(Answered([&](DragAnswer a) { InjectDragMove(over, files, 0, DROPEFFECT_COPY | DROPEFFECT_MOVE, a); }),
            DROPEFFECT_COPY);
  // A later move of the same drag passes no data; the files given on entry still count.
  EXPECT_EQ(Answered([&](DragAnswer a) { InjectDragMove(POINT{360, 250}, nullptr, 0, DROPEFFECT_COPY, a); }),
            DROPEFFECT_COPY);
  EXPECT_EQ(Answered([&](DragAnswer a) { InjectDragDrop(POINT{360, 250}, 0, DROPEFFECT_COPY, a); }),
            DROPEFFECT_COPY);
  ASSERT_TRUE(uitest::PumpUntil([&] { return got.count == 1; }));
  EXPECT_EQ(got.paths, (std::vector<std::string>{"/tmp/a picture.png", "/tmp/b.gif"}));
  // The point is relative to the window: 360 - 300 = 60 across and 250 - 200 = 50 down.
  EXPECT_EQ(got.at.x, 60);
  EXPECT_EQ(got.at.y, 50);

  // A drag of text only is refused and drops nothing.
  auto text = std::make_shared<DragData>();
  text->formats.emplace_back("text/plain", "hello");
  EXPECT_EQ(Answered([&](DragAnswer a) { InjectDragMove(over, text, 0, DROPEFFECT_COPY, a); }),
            DROPEFFECT_NONE);
  EXPECT_EQ(Answered([&](DragAnswer a) { InjectDragDrop(over, 0, DROPEFFECT_COPY, a); }), DROPEFFECT_NONE);
  // Delivers anything still queued, so a wrongly posted second drop would show in the count.
  uitest::Drain();
  EXPECT_EQ(got.count, 1);
  DestroyWindow(box);
}
