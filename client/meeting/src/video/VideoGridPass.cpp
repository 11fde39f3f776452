// A layout pass of the grid: the cell rectangles of the current arrangement,
// the animation towards them and the places, labels, rotation and activity
// each video window receives.
#include <cmath>

#include "meetingui/video/VideoGrid.h"

namespace {

// These three name the layouts by their use in this pass; kSpeakerView and kGridView choose the
// rectangle computation in ComputePass.
constexpr int kStripOrder = meeting::VideoLayout1;
constexpr int kSpeakerView = meeting::VideoLayout2;
constexpr int kGridView = meeting::VideoLayout4;

}  // namespace

void CUIVideoList::OnSize(UINT type, int cx, int cy) { Layout(static_cast<int>(type), cx, cy); }

// ComputePass stores the new rectangles and returns copies of what the later steps need, giving up
// its own hold on cellLock_ before the toolbar moves, messages are pumped and the engine is
// called. Nothing happens until created_ is set.
void CUIVideoList::Layout(int reason, int cx, int cy) {
  if (!created_) return;
  // Only 0 by 0 stands for "use the present client area"; a size with one side zero is passed on
  // as it is.
  if (cx == 0 && cy == 0) {
    const gdi::RECT client = GetClientRect();
    cx = client.Width();
    cy = client.Height();
  }
  const bool running = media_->MeetingRunning();
  int toolbarBottom = -1;
  const Pass pass = ComputePass(reason, cx, cy, running, &toolbarBottom);
  // The value is still -1 unless the speaker view was computed, so no other arrangement moves the
  // toolbar here.
  if (toolbarBottom >= 0) PlaceToolbar(cx, toolbarBottom);
  if (!pass.steps.empty()) RunAnimation(pass);
  if (running) {
    ApplyPlacements(pass.places, cx);
    // The engine paints the places its pictures left black (posted to this
    // thread): the grid's paint, which comes after them, gives the area
    // around the pictures back its look.
    Invalidate(false);
  }
  // A negative value lasts for one pass: -2 keeps cell 2 on layer 0 without giving it the enlarged
  // rectangle. It is cleared only after the placements that read it.
  if (enlarged_ < 0) enlarged_ = 0;
}

CUIVideoList::Pass CUIVideoList::ComputePass(int reason, int cx, int cy, bool running,
                                             int* videoBottom) {
  Pass pass;
  pass.cx = cx;
  pass.cy = cy;
  std::lock_guard<std::recursive_mutex> lock(cellLock_);
  // The order maps a position on screen to a cell number, so cell(i) below means the cell shown at
  // position i, not cell number i.
  const std::array<int, 4> order = OrderLocked(ActiveOrderLayout());
  auto cell = [&](int position) -> Cell& { return cells_[static_cast<size_t>(order[position])]; };
  videogrid::Positions from{};
  // The starting rectangles must be copied before the branches below overwrite them, or the
  // animation would have no way to travel.
  for (int i = 0; i < 4; ++i) from[i] = cell(i).rect;

  if (!big_) {
    const videogrid::Positions strip = videogrid::StripCells(cx, cy);
    for (int i = 0; i < 4; ++i) cell(i).rect = strip[i];
  } else {
    if (layout_ == kSpeakerView) {
      std::array<bool, 3> occupied{};
      // Position 0 is the large picture, so the flags are shifted by one: occupied[0] speaks for
      // position 1.
      for (int i = 1; i < 4; ++i) occupied[i - 1] = Occupied(order[i]);
      const videogrid::SpeakerView view = videogrid::SpeakerCells(cx, cy, occupied);
      for (int i = 0; i < 4; ++i) cell(i).rect = view.cells[i];
      *videoBottom = view.videoBottom;
      spotlight_ = cell(0).account;
      spotlightTime_ = clock_.nowMs();
    } else if (layout_ == kGridView) {
      const videogrid::Positions grid = videogrid::GridCells(cx, cy);
      for (int i = 0; i < 4; ++i) cell(i).rect = grid[i];
    }
    // This comes after the arrangement so that it replaces the rectangle the cell has just been
    // given.
    if (enlarged_ > 0) {
      cells_[static_cast<size_t>(enlarged_)].rect = videogrid::EnlargedCell(cx, cy);
      spotlight_ = cells_[static_cast<size_t>(enlarged_)].account;
      spotlightTime_ = clock_.nowMs();
    }
  }
  // An occupied enlarged cell ends with the whole client area, in the strip as well, whatever was
  // assigned above.
  if (enlarged_ > 0 && Occupied(enlarged_))
    cells_[static_cast<size_t>(enlarged_)].rect = gdi::RECT{0, 0, cx, cy};

  auto layerOf = [this](int c) { return c == enlarged_ || c == -enlarged_ ? 0 : 1; };
  if (reason == kAnimate && big_ && running) {
    videogrid::Positions to{};
    // The targets are read once all overrides are done, so the motion ends where the final places
    // will be.
    for (int i = 0; i < 4; ++i) to[i] = cell(i).rect;
    const auto motions = videogrid::PlanMotion(from, to, layout_ == kSpeakerView, cx, cy);
    for (int s = 0; s < videogrid::kAnimationSteps; ++s) {
      // With five steps the stages run 1, -1, -1, -1, 0: ApplyPlacements blanks the labels at 1,
      // leaves them alone at -1 and writes the names at 0.
      const int stage = s == 0 ? 1 : s == videogrid::kAnimationSteps - 1 ? 0 : -1;
      std::vector<Placement> step;
      for (int i = 0; i < 4; ++i)
        step.push_back(MakePlacement(
            order[i], videogrid::MotionAt(motions[i], s, cx, cy, layerOf(order[i])), stage, false));
      pass.steps.push_back(std::move(step));
    }
  }
  if (running)
    for (int i = 0; i < 4; ++i)
      pass.places.push_back(MakePlacement(
          order[i], videogrid::ToRegion(cell(i).rect, cx, cy, layerOf(order[i])), 0, true));
  return pass;
}

// The lock is recursive because ComputePass already holds it here. The account is copied into the
// placement so that it can be applied later without the lock; a cell outside 1 to 4 gets an empty
// account.
CUIVideoList::Placement CUIVideoList::MakePlacement(int cell, const meeting::VideoRegion& region,
                                                    int stage, bool final) {
  std::lock_guard<std::recursive_mutex> lock(cellLock_);
  std::string account =
      cell >= 1 && cell <= 4 ? cells_[static_cast<size_t>(cell)].account : std::string();
  return Placement{cell, region, stage, std::move(account), final};
}

void CUIVideoList::RunAnimation(const Pass& pass) {
  if (nameBar_.m_hWnd) nameBar_.ShowWindow(ui::SW_HIDE);
  hoverCell_ = 0;
  // Handlers run from inside the loop below, through PumpOwnMessages, and can tell from this flag
  // that a step is in progress.
  animating_ = true;
  for (const auto& step : pass.steps) {
    ApplyPlacements(step, pass.cx);
    PumpOwnMessages();
    if (clock_.animationPause) clock_.animationPause();
  }
  animating_ = false;
}

void CUIVideoList::PumpOwnMessages() {
  if (!m_hWnd) return;
  MSG msg;
  // The filter leaves other windows' messages in the queue; without a window it would not filter,
  // hence the check above.
  while (ui::PeekMessage(&msg, m_hWnd, 0, 0, ui::PM_REMOVE)) {
    ui::TranslateMessage(&msg);
    ui::DispatchMessage(&msg);
  }
}

void CUIVideoList::ApplyPlacements(const std::vector<Placement>& placements, int cx) {
  for (const Placement& p : placements) {
    if (p.cell >= 0 && p.stage >= 0) {
      // The region holds fractions of the grid's width: with cx 800, 0.25 to 0.75 gives 400, from
      // which the label size is chosen.
      const int width = static_cast<int>(cx * p.region.right - cx * p.region.left);
      const std::wstring label = !p.account.empty() && p.stage == 0 && showNames_
                                     ? host_->DisplayName(p.account)
                                     : std::wstring();
      media_->SetVideoName(p.cell, label, L"宋体", videogrid::LabelSize(width));
    }
    media_->SetVideoRect(p.cell, p.region);
    // Animation steps end here; rotation and activity are set only with the final places.
    if (!p.final) continue;
    media_->SetVideoRotation(p.cell, RotationOf(p.account));
    media_->SetVideoActive(p.cell, !IsInactive(p.account));
  }
}
