/*
 * Supplies the meeting window's video grid and board pane through replaceable makers. Another part
 * of the program may register a maker for either pane; the Make functions call it and fall back to
 * a plain placeholder window when there is none or it returns null. Callers therefore always get
 * an object and needn't test for a missing pane. The grid interface's height rule is here as well.
 */
#include "meetingwindow/MeetingPanes.h"

#include <atomic>
#include <mutex>

#include "gdi/DC.h"
#include "ui/Message.h"
#include "ui/Window.h"

int IMeetingVideoGrid::HeightFor(int h, int w) const {
  // Four cells of aspect 1.3 and a 20-pixel tool bar must fit the width.
  const int d = h - 20;
  // For h 300 and w 1000, d is 280 and c is 364; 25 + 4 * 364 is 1481, too wide. The height then
  // comes from the width: 975 / 4 is 243 in whole numbers, 243 / 1.3 truncates to 186, and the
  // tool bar makes it 206. An h of 200 needs only 961 and is returned unchanged.
  const int c = static_cast<int>(1.3 * d);
  if (25 + 4 * c > w) return static_cast<int>(((w - 25) / 4) / 1.3) + 20;
  return h;
}

namespace {

// A dark child window that paints nothing but its background: the place of
// a pane whose library is not linked.
bool CreatePlaceholder(CWnd& wnd, HWND parent, const char* name, int id, bool visible,
                       gdi::COLORREF background) {
  const std::string cls = CWnd::RegisterWndClass(ui::CS_DBLCLKS | ui::CS_CLASSDC,
                                                 ui::LoadCursor(ui::IDC_ARROW), background);
  // Created with an empty rectangle, so nothing shows until the window is given a size.
  return wnd.CreateEx(0, cls, name,
                      ui::WS_CHILD | ui::WS_CLIPCHILDREN | (visible ? ui::WS_VISIBLE : 0u),
                      gdi::RECT{0, 0, 0, 0}, parent, static_cast<UINT>(id));
}

// Ignores the layout and video calls but remembers the signal level, so a caller reads back what
// it last set.
class PlaceholderVideoGrid : public IMeetingVideoGrid {
 public:
  bool Create(HWND parent) override {
    return CreatePlaceholder(wnd_, parent, "VideoList", 0, true, gdi::RGB(20, 20, 24));
  }
  HWND Window() const override { return wnd_.m_hWnd; }
  void SetFullScreenLayout(bool) override {}
  void ApplyLayout(meeting::VideoLayoutType, const std::list<int>&) override {}
  void ExchangeVideos(int, int) override {}
  void ShowMemberVideo(int, const std::string&) override {}
  void ApplyVideoCommand(const std::string&, const std::string&) override {}
  void SetMeetingEnded(bool) override {}
  void ResetForLeave() override {}
  void ClearCells() override {}
  void ResetSpeaker() override {}
  void MarkSpeaker(const std::string&) override {}
  void EnableToolButtons(bool) override {}
  void SetCameraButton(bool, bool) override {}
  void SetMicrophoneButton(bool, bool) override {}
  void SetSignalLevel(int level) override { level_.store(level); }
  int SignalLevel() const override { return level_.load(); }
  void Toggle() override {}

 private:
  CWnd wnd_;
  // Atomic, so the level can be set on one thread and read on another without a lock. It reads 2
  // until first set.
  std::atomic<int> level_{2};
};

// Keeps just the owner from SetIdentity, because OwnerAccount must still answer without a real
// board. The window starts hidden, unlike the video grid's.
class PlaceholderBoardPane : public IMeetingBoardPane {
 public:
  bool Create(HWND parent) override {
    return CreatePlaceholder(wnd_, parent, "WhiteBoardWnd", 1007, false, gdi::RGB(246, 246, 246));
  }
  HWND Window() const override { return wnd_.m_hWnd; }
  // Both history queries answer false, as SyncHistory starts nothing that could be in progress.
  bool IsReadingHistory() const override { return false; }
  bool IsSyncingHistory() const override { return false; }
  void ShowWaitText(const std::string&) override {}
  void HideWaitText() override {}
  void SyncHistory() override {}
  void Leave(bool) override {}
  void Empty() override {}
  void SaveUnsent() override {}
  void SetIdentity(const std::string&, const std::string&, const std::string& owner,
                   const std::string&, const std::string&) override {
    owner_ = owner;
  }
  std::string OwnerAccount() const override { return owner_; }
  void SetMeetingRunning(bool) override {}
  void StopSending() override {}
  void CheckChat(bool) override {}
  void CheckBoard(bool) override {}
  void HighlightChat(bool) override {}
  void HighlightBoard(bool) override {}
  void EnableTab(bool) override {}
  void ShowRightButtons(bool) override {}
  void ShowCanvasToolbar(bool) override {}

 private:
  CWnd wnd_;
  std::string owner_;
};

// Guards both makers, which may be set and read on different threads.
std::mutex g_makersLock;
MeetingVideoGridMaker g_videoMaker;
MeetingBoardPaneMaker g_boardMaker;

}  // namespace

void SetMeetingVideoGridMaker(MeetingVideoGridMaker maker) {
  std::lock_guard<std::mutex> hold(g_makersLock);
  g_videoMaker = std::move(maker);
}

void SetMeetingBoardPaneMaker(MeetingBoardPaneMaker maker) {
  std::lock_guard<std::mutex> hold(g_makersLock);
  g_boardMaker = std::move(maker);
}

std::unique_ptr<IMeetingVideoGrid> MakeMeetingVideoGrid() {
  MeetingVideoGridMaker maker;
  {
    std::lock_guard<std::mutex> hold(g_makersLock);
    // Copied under the lock and called after it is released. A maker that itself registers a maker
    // would otherwise block on this non-recursive mutex.
    maker = g_videoMaker;
  }
  if (maker)
    if (auto grid = maker()) return grid;
  return std::make_unique<PlaceholderVideoGrid>();
}

std::unique_ptr<IMeetingBoardPane> MakeMeetingBoardPane() {
  MeetingBoardPaneMaker maker;
  {
    std::lock_guard<std::mutex> hold(g_makersLock);
    maker = g_boardMaker;
  }
  if (maker)
    if (auto pane = maker()) return pane;
  return std::make_unique<PlaceholderBoardPane>();
}
