// CUIVideoList: the meeting video grid. A plain child window into which the
// media engine draws up to four members' videos (video windows 1 to 4); the
// grid decides where each one lies, names it, follows the spokesman's
// arrangement and the active speaker, and animates the changes.
//
// Arrangements: the strip of four cells (inside the meeting window), and in
// big mode (while the grid fills the full-screen frame) the speaker view
// (layout 1: one large video, up to three thumbnails), the grid view (layout
// 3) and one enlarged video.
//
//   CUIVideoList grid(&host, &media);
//   grid.Create(meetingWindow);
//   grid.OnMeetingStarted();
//   grid.AssignVideo(1, "10002@localhost");   // a member's video opened
//   grid.SetBigMode(true);                    // lent to the full-screen frame
//   grid.SetActiveSpeaker("10002@localhost");
//
// Threads: everything on the thread that created the window. The cell lock
// guards the cells, orders and spotlight against readers on other threads;
// no call into the host or the media seam is made while it is held.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "meetingui/video/VideoGridLayout.h"
#include "meetingui/video/VideoGridSeams.h"
#include "meetingui/video/VideoListTool.h"
#include "meetingui/video/VideoMenu.h"
#include "meetingui/video/VideoWindows.h"
#include "mfc/Wnd.h"

class CUIVideoList : public CWnd {
 public:
  // Messages the grid posts to itself.
  static constexpr UINT kRelayout = ui::WM_USER + 1;  // wParam: layout reason
  static constexpr UINT kPromote = ui::WM_USER + 2;   // wParam: cell
  static constexpr UINT kSpotlight = ui::WM_USER + 3;
  static constexpr int kAnimate = 10;  // layout reason: animated re-layout
  static constexpr int kSpeakerViewCommand = 1552;
  static constexpr int kGridViewCommand = 1553;
  // Context menu commands.
  static constexpr int kMenuFullScreen = 100;
  static constexpr int kMenuNames = 101;
  static constexpr int kMenuFloat = 102;
  static constexpr int kMenuCloseVideo = 999;
  static constexpr int kMenuOpenVideo = 1000;  // + k
  static constexpr int32_t kOpenColour = 0x00dc9b41;
  static constexpr uint64_t kSpotlightHoldMs = 3000;

  struct Clock {
    std::function<uint64_t()> nowMs;       // the spotlight's tick count
    std::function<void()> animationPause;  // after each animation step
  };
  // The program's clock: GetTickCount64 and a 5 ms pause per step.
  static Clock SystemClock();

  CUIVideoList(IVideoGridHost* host, IVideoGridMedia* media, Clock clock = SystemClock());
  ~CUIVideoList() override;

  // A child of parent named "VideoList" with an empty rectangle.
  bool Create(HWND parent);

  // ---- The meeting window's operations
  // A member's video opened (account) or closed (empty) in video window
  // cell; cell ≤ 0 only re-lays out. Cells above 4 are ignored.
  void AssignVideo(int cell, const std::string& account);
  void ClearNames();
  int CountOccupiedCells();
  void SwapCells(int a, int b);
  // The spokesman's arrangement: cell numbers of positions 0 to 3.
  void ApplyVideoLayout(meeting::VideoLayoutType layout, const std::list<int>& cells);
  void SetBigMode(bool big);
  void EnterSpeakerView();
  void SwitchToSpeakerView(bool videoOnly);
  void SetActiveSpeaker(const std::string& account);
  void PostSelectCell(const std::string& cellText);
  // The grid's window and the four cells' places for a start or join request.
  void FillJoinVideoWindows(HWND* window, std::map<int, meeting::VideoRegion>& rects);
  void Redraw();
  void SetOrientationWord(const std::string& account, const std::string& word);
  void SetRotationWord(const std::string& account, const std::string& word);
  void SetActivityWord(const std::string& account, const std::string& word);
  void OnMeetingStarted();
  // The active speaker is forgotten (the next one is followed at once).
  void ClearSpotlight();
  void OnMeetingEnded();

  // Lays the cells out for the client size (0, 0: the current one); reason
  // kAnimate animates in big mode.
  void Layout(int reason, int cx = 0, int cy = 0);

  // ---- Input, also reachable without the window's messages
  // Escape, Enter and Alt+F4 in big mode; true when the key was eaten.
  bool HandleKey(UINT key, bool alt);
  void ClickAt(gdi::POINT pt);
  void DoubleClickAt(gdi::POINT pt);
  void ToggleEnlarge(int cell, const std::string& account);
  void ClickCell(int cell, const std::string& account);
  void PromoteToMain(int cell);
  void OnLayoutCommand(int command);
  // The toolbar's buttons.
  void LeaveFullScreen();
  bool SwitchOwnVideo(bool open);
  bool SwitchOwnAudio(bool open);
  void EnableCameraButton();
  void EnableLayoutButtons(bool enable);
  CUIVideoListTool& Toolbar() { return toolbar_; }

  // ---- The context menu as data, and its commands
  using MenuItem = VideoMenuItem;
  std::vector<MenuItem> BuildContextMenu(gdi::POINT pt, int* clickedCell);
  void RunMenuCommand(int id, int clickedCell, const std::vector<MenuItem>& menu);
  void ShowContextMenu(gdi::POINT pt);

  // ---- State, for the meeting window and tests
  std::string CellAccount(int cell);
  gdi::RECT CellRect(int cell);
  std::array<int, 4> Order(meeting::VideoLayoutType layout);
  bool BigMode() const { return big_; }
  int CurrentLayout() const { return layout_; }
  int EnlargedCellNumber() const { return enlarged_; }
  std::string Spotlight();
  bool ShowNames() const { return showNames_; }
  bool Exclusive() const { return exclusive_; }
  bool Idle() const { return idle_; }
  int HoverCell() const { return hoverCell_; }
  CUIVideoFloatTool& NameBar() { return nameBar_; }

  // ---- The two 100 ms timers, also callable directly
  // The name bar over the cell under the pointer.
  void OnHoverTick();
  // Exclusive reception of an enlarged video shown for more than 5 s.
  void OnExclusiveTick();
  static constexpr UINT_PTR kHoverTimer = 2;
  static constexpr UINT_PTR kExclusiveTimer = 3;
  static constexpr unsigned kExclusiveTicks = 50;

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnDestroy() override;
  void OnPaint() override;
  bool OnEraseBkgnd(ui::HDC) override { return true; }
  void OnSize(UINT type, int cx, int cy) override;
  void OnTimer(UINT_PTR id) override;
  void OnMouseMove(UINT flags, gdi::POINT pt) override;
  void OnMouseLeave() override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  bool PreTranslateMessage(MSG* msg) override;

 private:
  struct Cell {
    std::string account;
    gdi::RECT rect;
  };
  // One engine call of a layout pass, made after the cell lock is left.
  struct Placement {
    int cell;
    meeting::VideoRegion region;
    int stage;            // 1 first animation step, 0 final, -1 between
    std::string account;  // the cell's member, for the label
    bool final;           // the pass's last word: rotation and activity follow
  };
  // The calls of one layout pass: the animation's steps, then the final
  // places.
  struct Pass {
    int cx = 0, cy = 0;
    std::vector<std::vector<Placement>> steps;
    std::vector<Placement> places;
  };

  std::array<int, 4>& OrderLocked(int layout);
  int ActiveOrderLayout() const;
  bool Occupied(int cell) const;
  void MoveFirstOccupiedToFront(std::array<int, 4>& order);
  bool ExclusiveReceive(int cell);
  void ResetExclusive();
  void SetToolbarChecks(bool speakerView);
  // Moves the toolbar centred 50 pixels below the video area (client y).
  void PlaceToolbar(int cx, int videoBottom);
  void UpdateToolbar(gdi::POINT cursor);
  void ApplyPlacements(const std::vector<Placement>& placements, int cx);
  Placement MakePlacement(int cell, const meeting::VideoRegion& region, int stage, bool final);
  Pass ComputePass(int reason, int cx, int cy, bool running, int* videoBottom);
  void RunAnimation(const Pass& pass);
  void PumpOwnMessages();
  int RotationOf(const std::string& account);
  bool IsInactive(const std::string& account);
  int CellAt(gdi::POINT pt, bool last);
  void PaintIdle(gdi::DC& dc, const gdi::RECT& client);
  void PaintAroundVideo(gdi::DC& dc, const gdi::RECT& client);
  std::string WordOf(const std::map<std::string, std::string>& words, const std::string& account);

  IVideoGridHost* host_;
  IVideoGridMedia* media_;
  Clock clock_;

  bool created_ = false;
  bool big_ = false;
  bool showNames_ = true;
  std::recursive_mutex cellLock_;
  std::array<Cell, 5> cells_;
  std::map<int, std::array<int, 4>> orders_;
  std::map<std::string, std::string> orientation_, rotation_, activity_;
  int enlarged_ = 0;
  std::string spotlight_;
  uint64_t spotlightTime_ = 0;
  bool animating_ = false;
  bool idle_ = true;
  bool exclusive_ = false;
  int layout_ = meeting::VideoLayout2;
  int hoverCell_ = 0;
  bool mouseInside_ = true;
  bool tracking_ = false;
  CUIVideoFloatTool nameBar_;
  CUIVideoListTool toolbar_;
  // The idle pictures of the skin: the background and the empty cell.
  std::unique_ptr<gdi::plus::Image> background_, cellPicture_;
};
