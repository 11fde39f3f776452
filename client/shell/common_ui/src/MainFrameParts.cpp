/*
 * Keeps a process-wide table of pane factories behind a mutex, and one main frame pointer per
 * thread. MakeMainPane yields null for a kind without a maker, and registering an empty maker
 * removes the entry.
 */
#include "shell/MainFrameParts.h"

#include <map>
#include <mutex>

namespace {

struct MakerTable {
  std::mutex lock;
  std::map<MainPaneKind, MainPaneMaker> makers;
};

MakerTable& Makers() {
  static MakerTable table;
  return table;
}

// Null in each thread until that thread sets its own.
thread_local IMainFrame* t_mainFrame = nullptr;

}  // namespace

void RegisterMainPaneMaker(MainPaneKind kind, MainPaneMaker maker) {
  MakerTable& table = Makers();
  std::lock_guard<std::mutex> lock(table.lock);
  if (maker) {
    table.makers[kind] = std::move(maker);
  } else {
    table.makers.erase(kind);
  }
}

std::unique_ptr<IMainFramePane> MakeMainPane(MainPaneKind kind, IMainFrame& frame) {
  MainPaneMaker maker;
  {
    MakerTable& table = Makers();
    std::lock_guard<std::mutex> lock(table.lock);
    auto it = table.makers.find(kind);
    if (it == table.makers.end()) return nullptr;
    // Copied, not referenced: once the lock is released, another thread may replace or erase the
    // entry.
    maker = it->second;
  }
  // Called without the table's lock: a maker may register others.
  return maker(frame);
}

IMainFrame* GetThreadMainFrame() { return t_mainFrame; }

void SetThreadMainFrame(IMainFrame* frame) { t_mainFrame = frame; }

void LeaveMainFullScreen(IMainFrame& frame) {
  if (IMainFramePane* meetings = frame.Pane(MainPaneKind::kMeetings)) meetings->ExitFullScreen();
}
