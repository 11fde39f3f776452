// The grid's data and the meeting window's operations on it.
#include "meetingui/video/VideoGrid.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <thread>

#include "meetingui/video/VideoText.h"
#include "os/TickCount.h"
#include "shell/PictureHelpers.h"

namespace {

// Names for the layouts used as keys into orders_. Each order lists cell numbers by slot; in the
// speaker view slot 0 is the main picture.
constexpr int kStripOrder = meeting::VideoLayout1;
constexpr int kSpeakerView = meeting::VideoLayout2;
constexpr int kEnlargeOrder = meeting::VideoLayout3;
constexpr int kGridView = meeting::VideoLayout4;

}  // namespace

CUIVideoList::Clock CUIVideoList::SystemClock() {
  return Clock{[] { return os::GetTickCount64(); },
               [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }};
}

// The host is called right here, so it must not be null. With an empty skin folder neither picture
// is loaded.
CUIVideoList::CUIVideoList(IVideoGridHost* host, IVideoGridMedia* media, Clock clock)
    : host_(host), media_(media), clock_(std::move(clock)), toolbar_(this) {
  const std::string folder = Utf8Of(host_->SkinFolder());
  if (!folder.empty()) {
    background_ = LoadImageFromFile(folder + "p2p_video_bg.bmp");
    cellPicture_ = LoadImageFromFile(folder + "video_bg.jpg");
  }
}

CUIVideoList::~CUIVideoList() = default;

bool CUIVideoList::Create(HWND parent) {
  // Windows sends double-click messages only to classes with CS_DBLCLKS.
  const std::string cls = RegisterWndClass(ui::CS_DBLCLKS | ui::CS_CLASSDC,
                                           ui::LoadCursor(ui::IDC_ARROW), std::nullopt);
  return CreateEx(0, cls, "VideoList", ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN,
                  gdi::RECT{}, parent, 0);
}

int CUIVideoList::OnCreate(ui::CREATESTRUCT* cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  {
    std::lock_guard<std::recursive_mutex> lock(cellLock_);
    // Cells are numbered 1 to 4 and index cells_ directly. Each order has to stay a permutation of
    // these numbers, because later code swaps entries and searches for them.
    for (int layout : {kStripOrder, kSpeakerView, kGridView}) orders_[layout] = {1, 2, 3, 4};
    for (int c = 1; c <= 4; ++c) cells_[c].account.clear();
  }
  nameBar_.Create(nullptr);
  toolbar_.Create();  // without the skin's layout the grid has no toolbar
  SetTimer(kHoverTimer, 100);
  SetTimer(kExclusiveTimer, 100);
  created_ = true;
  return 0;
}

void CUIVideoList::OnDestroy() {
  created_ = false;
  KillTimer(kHoverTimer);
  KillTimer(kExclusiveTimer);
  // The name bar was created without a parent, so Windows would not destroy it along with this
  // window.
  if (nameBar_.m_hWnd) nameBar_.DestroyWindow();
  if (toolbar_.m_hWnd) toolbar_.DestroyWindow();
  CWnd::OnDestroy();
}

// The caller holds cellLock_ for as long as it uses the reference, which points into orders_. A
// layout asked for the first time starts as 1, 2, 3, 4.
std::array<int, 4>& CUIVideoList::OrderLocked(int layout) {
  auto it = orders_.find(layout);
  if (it == orders_.end()) it = orders_.emplace(layout, std::array<int, 4>{1, 2, 3, 4}).first;
  return it->second;
}

// Outside big mode the strip order applies, whatever layout_ says.
int CUIVideoList::ActiveOrderLayout() const { return big_ ? layout_ : kStripOrder; }

// Reads cells_ without locking, so callers hold cellLock_. A number outside 1 to 4 counts as not
// occupied, which also keeps it from indexing the array.
bool CUIVideoList::Occupied(int cell) const {
  return cell >= 1 && cell <= 4 && !cells_[static_cast<size_t>(cell)].account.empty();
}

// Swaps instead of shifting, which keeps the order a permutation: {1, 2, 3, 4} with only cell 3
// occupied becomes {3, 2, 1, 4}. If no cell is occupied the order stays as it was.
void CUIVideoList::MoveFirstOccupiedToFront(std::array<int, 4>& order) {
  if (Occupied(order[0])) return;
  for (int i = 1; i < 4; ++i)
    if (Occupied(order[static_cast<size_t>(i)])) {
      std::swap(order[0], order[static_cast<size_t>(i)]);
      return;
    }
}

// Returns a copy, so the caller can use it after the lock is released. An invalid cell gives an
// empty string.
std::string CUIVideoList::CellAccount(int cell) {
  std::lock_guard<std::recursive_mutex> lock(cellLock_);
  return cell >= 1 && cell <= 4 ? cells_[static_cast<size_t>(cell)].account : std::string();
}

gdi::RECT CUIVideoList::CellRect(int cell) {
  std::lock_guard<std::recursive_mutex> lock(cellLock_);
  return cell >= 1 && cell <= 4 ? cells_[static_cast<size_t>(cell)].rect : gdi::RECT{};
}

std::array<int, 4> CUIVideoList::Order(meeting::VideoLayoutType layout) {
  std::lock_guard<std::recursive_mutex> lock(cellLock_);
  return OrderLocked(layout);
}

std::string CUIVideoList::Spotlight() {
  std::lock_guard<std::recursive_mutex> lock(cellLock_);
  return spotlight_;
}

// Puts an account into a cell, or empties the cell if the account is empty. The cell data changes
// under cellLock_, the media calls follow once it is released, and the relayout is posted so that
// it runs later from the message loop. A cell of 0 or less only asks for the relayout.
void CUIVideoList::AssignVideo(int cell, const std::string& account) {
  if (cell <= 0) {
    PostMessage(kRelayout, kAnimate);
    return;
  }
  // The media engine has four video windows; a larger number names none.
  if (cell > 4) return;
  // The enlarged cell is losing its video. Negating enlarged_ cannot give 0, as cell is positive
  // here, so the test after Layout shows whether Layout itself has reset it. This comes before the
  // account is cleared, so the cell still has its account during that layout.
  if (big_ && account.empty() && cell == enlarged_) {
    enlarged_ = -enlarged_;
    Layout(kAnimate);
    if (enlarged_ == 0) ResetExclusive();
  }
  bool anyOccupied = false;
  int newLarge = 0;
  gdi::RECT rect;
  {
    std::lock_guard<std::recursive_mutex> lock(cellLock_);
    cells_[static_cast<size_t>(cell)].account = account;
    rect = cells_[static_cast<size_t>(cell)].rect;
    std::array<int, 4>& speaker = OrderLocked(kSpeakerView);
    // The main cell was emptied, so the first occupied one takes slot 0. With {2, 1, 3, 4}, cell 2
    // emptied and cell 1 free, the order becomes {3, 1, 2, 4} and newLarge is 3.
    if (account.empty() && speaker[0] == cell) {
      for (int i = 1; i < 4; ++i)
        if (Occupied(speaker[static_cast<size_t>(i)])) {
          std::swap(speaker[0], speaker[static_cast<size_t>(i)]);
          newLarge = speaker[0];
          break;
        }
    }
    for (int c = 1; c <= 4; ++c) anyOccupied = anyOccupied || Occupied(c);
  }
  const bool running = media_->MeetingRunning();
  if (showNames_ && running)
    media_->SetVideoName(cell, account.empty() ? std::wstring() : host_->DisplayName(account),
                         L"宋体", videogrid::LabelSize(rect.Width()));
  // The new main video is passed to the media engine only when this user is the spokesman.
  if (newLarge != 0 && running && host_->IsSelfSpokesman())
    media_->SetVideoWindowPosition(meeting::VideoLayout2, CellAccount(newLarge), 1);
  // With no video left, an Escape key press is posted to this window in place of the relayout.
  if (anyOccupied)
    PostMessage(kRelayout, kAnimate);
  else
    PostMessage(ui::WM_KEYDOWN, ui::VK_ESCAPE);
}

// Clears the accounts, so no cell counts as occupied. The rectangles stay, and no relayout is
// requested.
void CUIVideoList::ClearNames() {
  std::lock_guard<std::recursive_mutex> lock(cellLock_);
  for (int c = 1; c <= 4; ++c) cells_[static_cast<size_t>(c)].account.clear();
}

int CUIVideoList::CountOccupiedCells() {
  std::lock_guard<std::recursive_mutex> lock(cellLock_);
  int n = 0;
  for (int c = 1; c <= 4; ++c) n += Occupied(c) ? 1 : 0;
  return n;
}

void CUIVideoList::SwapCells(int a, int b) {
  if (a < 1 || a > 4 || b < 1 || b > 4) return;
  gdi::RECT ra, rb, client = GetClientRect();
  {
    std::lock_guard<std::recursive_mutex> lock(cellLock_);
    // Whole cells are swapped, account and rectangle together. The rectangles are read afterwards,
    // so ra is the one b had before and rb the one a had.
    std::swap(cells_[static_cast<size_t>(a)], cells_[static_cast<size_t>(b)]);
    ra = cells_[static_cast<size_t>(a)].rect;
    rb = cells_[static_cast<size_t>(b)].rect;
  }
  if (!media_->MeetingRunning()) return;
  const int cx = client.Width(), cy = client.Height();
  ApplyPlacements({MakePlacement(b, videogrid::ToRegion(rb, cx, cy, 0), 0, false),
                   MakePlacement(a, videogrid::ToRegion(ra, cx, cy, 0), 0, false)},
                  cx);
}

void CUIVideoList::ApplyVideoLayout(meeting::VideoLayoutType layout, const std::list<int>& cells) {
  // Only valid cell numbers are taken; a shorter list changes nothing.
  std::vector<int> list(cells.begin(), cells.end());
  auto valid = [](int c) { return c >= 1 && c <= 4; };
  // Nothing is animated when the grid view is current or when the speaker view changes to it;
  // other requests made in the speaker view are animated.
  const bool animate = !(layout_ == kGridView || (layout_ == kSpeakerView && layout == kGridView));
  const int reason = animate ? kAnimate : 0;
  if (layout == kStripOrder) {
    if (list.size() < 4 || !std::all_of(list.begin(), list.begin() + 4, valid)) return;
    std::array<int, 4> order{list[0], list[1], list[2], list[3]};
    // Sorting exposes duplicates: {1, 1, 2, 3} holds valid numbers but would lose cell 4, so it is
    // refused.
    std::array<int, 4> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    if (sorted != std::array<int, 4>{1, 2, 3, 4}) return;
    {
      std::lock_guard<std::recursive_mutex> lock(cellLock_);
      OrderLocked(kStripOrder) = order;
      OrderLocked(kGridView) = order;
    }
    Layout(reason);
    return;
  }
  // A strip order has been handled above for everyone; the other layouts apply only while the
  // spokesman is followed.
  if (!host_->ShouldFollowSpokesman()) return;
  if (layout != kGridView && (list.empty() || !valid(list[0]))) return;
  // The enlarged cell is given up while layout_ still names the old layout, so this has to come
  // before the switch below.
  if ((layout == kGridView || layout == kSpeakerView) && enlarged_ > 0) {
    enlarged_ = -enlarged_;
    Layout(kAnimate);
  }
  if (layout == kGridView) {
    {
      std::lock_guard<std::recursive_mutex> lock(cellLock_);
      OrderLocked(kGridView) = OrderLocked(kStripOrder);
    }
    layout_ = kGridView;
    SetToolbarChecks(false);  // the grid view's button checked
    Layout(reason);
  } else if (layout == kSpeakerView) {
    {
      std::lock_guard<std::recursive_mutex> lock(cellLock_);
      std::array<int, 4>& speaker = OrderLocked(kSpeakerView);
      // Starts again from the strip order, dropping earlier promotions: {1, 2, 3, 4} with cell 3
      // becomes {3, 2, 1, 4}. The search has to succeed, since iter_swap on end() is undefined;
      // that rests on the order being a permutation and on list[0] having been checked.
      speaker = OrderLocked(kStripOrder);
      auto it = std::find(speaker.begin(), speaker.end(), list[0]);
      std::iter_swap(speaker.begin(), it);
    }
    layout_ = kSpeakerView;
    SetToolbarChecks(true);
    Layout(reason);
  } else if (layout == kEnlargeOrder) {
    const int cell = list[0];
    // In the speaker view a cell that is not yet in the main slot is promoted before it is
    // enlarged.
    if (layout_ == kSpeakerView && Order(meeting::VideoLayout2)[0] != cell) PromoteToMain(cell);
    ToggleEnlarge(cell, CellAccount(cell));
  }
}

void CUIVideoList::SetToolbarChecks(bool speakerView) {
  toolbar_.SetSpeakerViewCheck(speakerView);
  toolbar_.SetGridViewCheck(!speakerView);
}

void CUIVideoList::LeaveFullScreen() { host_->ExitFullScreen(); }
bool CUIVideoList::SwitchOwnVideo(bool open) { return host_->StartSwitchOwnVideo(open); }
bool CUIVideoList::SwitchOwnAudio(bool open) { return host_->SetOwnAudio(open); }
void CUIVideoList::EnableCameraButton() { toolbar_.EnableButton(CUIVideoListTool::kCamera, true); }

void CUIVideoList::EnableLayoutButtons(bool enable) {
  toolbar_.EnableButton(CUIVideoListTool::kSpeakerView, enable);
  toolbar_.EnableButton(CUIVideoListTool::kGridView, enable);
}

void CUIVideoList::PlaceToolbar(int cx, int videoBottom) {
  if (!toolbar_.m_hWnd) return;
  const gdi::RECT bar = toolbar_.GetClientRect();
  // Centred, 50 pixels below the video: cx = 1000 with a bar 300 wide gives x = 350. The toolbar
  // is placed as a topmost window, so the point has to be converted to screen coordinates.
  gdi::POINT at{(cx - bar.Width()) / 2, videoBottom + 50};
  ClientToScreen(&at);
  toolbar_.SetWindowPos(ui::HWND_TOPMOST, at.x, at.y, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOACTIVATE);
}

// Both directions start from the speaker view with nothing enlarged. Entering big mode puts an
// occupied cell into the main slot if there is one; leaving it hides the name bar and the toolbar.
void CUIVideoList::SetBigMode(bool big) {
  enlarged_ = 0;
  layout_ = kSpeakerView;
  SetToolbarChecks(true);
  int large = 0;
  if (big) {
    std::lock_guard<std::recursive_mutex> lock(cellLock_);
    std::array<int, 4>& speaker = OrderLocked(kSpeakerView);
    MoveFirstOccupiedToFront(speaker);
    large = speaker[0];
  } else {
    ResetExclusive();
    // Posted rather than run at once, so it is handled after big_ has changed below.
    PostMessage(kRelayout, 0);
  }
  big_ = big;
  if (!big && nameBar_.m_hWnd) nameBar_.ShowWindow(ui::SW_HIDE);
  if (!big && toolbar_.m_hWnd) toolbar_.ShowWindow(ui::SW_HIDE);
  media_->SetVideoBackground(host_->SkinFolder() +
                             (big ? L"p2p_video_bg.png" : L"p2p_video_bg.bmp"));
  if (big && media_->MeetingRunning() && large > 0 && host_->IsSelfSpokesman())
    media_->SetVideoWindowPosition(meeting::VideoLayout2, CellAccount(large), 1);
}

// Rebuilds the speaker order from the strip order, with the spokesman's cell in front or, if the
// spokesman has none, the first occupied cell. Without any video it only shows a message asking
// the user to turn video on.
void CUIVideoList::EnterSpeakerView() {
  bool anyVideo = false;
  const std::string spokesman = host_->Spokesman();
  {
    std::lock_guard<std::recursive_mutex> lock(cellLock_);
    const std::array<int, 4> strip = OrderLocked(kStripOrder);
    anyVideo = std::any_of(strip.begin(), strip.end(), [this](int c) { return Occupied(c); });
    if (anyVideo) {
      std::array<int, 4>& speaker = OrderLocked(kSpeakerView);
      speaker = strip;
      auto it = std::find_if(speaker.begin(), speaker.end(), [&](int c) {
        // An unoccupied cell has an empty account and would match an empty spokesman, hence the
        // first test.
        return !spokesman.empty() && cells_[static_cast<size_t>(c)].account == spokesman;
      });
      if (it != speaker.end())
        std::iter_swap(speaker.begin(), it);
      else
        MoveFirstOccupiedToFront(speaker);
    }
  }
  if (!anyVideo) {
    host_->ShowMessage("请打开视频");
    return;
  }
  layout_ = kSpeakerView;
  SwitchToSpeakerView(true);
}

void CUIVideoList::SwitchToSpeakerView(bool videoOnly) {
  // While the spokesman is followed, layouts come through ApplyVideoLayout and a local switch is
  // refused.
  if (host_->ShouldFollowSpokesman()) return;
  enlarged_ = 0;
  layout_ = kSpeakerView;
  SetToolbarChecks(true);
  if (nameBar_.m_hWnd) nameBar_.ShowWindow(ui::SW_HIDE);
  hoverCell_ = 0;
  if (videoOnly) {
    host_->EnterFullScreen();
  } else {
    if (toolbar_.m_hWnd) toolbar_.ShowWindow(ui::SW_HIDE);
    host_->ExitFullScreen();
  }
}

// Moves the spotlight only in big mode, and only while the speaker view or an enlarged cell is
// active. The first speaker is taken at once; a different one must wait until more than
// kSpotlightHoldMs has passed since the last change, which stops the spotlight from jumping back
// and forth. An empty account clears it under the same wait.
void CUIVideoList::SetActiveSpeaker(const std::string& account) {
  if (!big_ || !(layout_ == kSpeakerView || enlarged_ != 0)) return;
  const uint64_t now = clock_.nowMs();
  {
    std::lock_guard<std::recursive_mutex> lock(cellLock_);
    const bool first = spotlight_.empty() && !account.empty();
    const bool moved = account != spotlight_ && now - spotlightTime_ > kSpotlightHoldMs;
    if (!first && !moved) return;
    spotlight_ = account;
    spotlightTime_ = now;
  }
  PostMessage(kSpotlight);
}

void CUIVideoList::PostSelectCell(const std::string& cellText) {
  if (cellText.empty()) return;
  int cell = 0;
  // The whole text must be a number: "3" is posted, while "3x", " 3" and "+3" are dropped, because
  // from_chars skips no spaces and takes no plus sign.
  auto [end, ec] = std::from_chars(cellText.data(), cellText.data() + cellText.size(), cell);
  if (ec != std::errc() || end != cellText.data() + cellText.size()) return;
  PostMessage(kPromote, static_cast<WPARAM>(cell));
}

void CUIVideoList::FillJoinVideoWindows(HWND* window, std::map<int, meeting::VideoRegion>& rects) {
  // The window pointer may be null; the four regions are filled in either way.
  if (window) *window = m_hWnd;
  const gdi::RECT client = GetClientRect();
  std::lock_guard<std::recursive_mutex> lock(cellLock_);
  for (int c = 1; c <= 4; ++c)
    rects[c] = videogrid::ToRegion(cells_[static_cast<size_t>(c)].rect, client.Width(),
                                   client.Height(), 1);
}

void CUIVideoList::Redraw() {
  if (m_hWnd) Invalidate(false);
}

// The map is one of this object's own and is read only under cellLock_. An account without an
// entry gives an empty string, which callers treat as no word received.
std::string CUIVideoList::WordOf(const std::map<std::string, std::string>& words,
                                 const std::string& account) {
  std::lock_guard<std::recursive_mutex> lock(cellLock_);
  auto it = words.find(account);
  return it == words.end() ? std::string() : it->second;
}

void CUIVideoList::SetOrientationWord(const std::string& account, const std::string& word) {
  {
    std::lock_guard<std::recursive_mutex> lock(cellLock_);
    orientation_[account] = word;
  }
  // Runs after the inner scope has released the lock, so this method does not hold it during the
  // layout. The two setters below do the same.
  Layout(0);
}

void CUIVideoList::SetRotationWord(const std::string& account, const std::string& word) {
  {
    std::lock_guard<std::recursive_mutex> lock(cellLock_);
    rotation_[account] = word;
  }
  Layout(0);
}

void CUIVideoList::SetActivityWord(const std::string& account, const std::string& word) {
  {
    std::lock_guard<std::recursive_mutex> lock(cellLock_);
    activity_[account] = word;
  }
  Layout(0);
}

int CUIVideoList::RotationOf(const std::string& account) {
  const std::string w = WordOf(rotation_, account);
  if (w == "cmd_video_rotate_angle_180") return 180;
  if (w == "cmd_video_rotate_angle_270") return 270;
  if (w == "cmd_video_rotate_angle_90") return 90;
  // A missing or unknown word counts as no rotation.
  return 0;
}

bool CUIVideoList::IsInactive(const std::string& account) {
  return WordOf(activity_, account) == "cmd_video_inactive";
}

void CUIVideoList::OnMeetingStarted() {
  {
    std::lock_guard<std::recursive_mutex> lock(cellLock_);
    // An empty spotlight lets the first speaker of the new meeting through without the hold time.
    spotlight_.clear();
    spotlightTime_ = 0;
  }
  idle_ = false;
  Redraw();
}

void CUIVideoList::ClearSpotlight() {
  std::lock_guard<std::recursive_mutex> lock(cellLock_);
  spotlight_.clear();
  spotlightTime_ = 0;
}

void CUIVideoList::OnMeetingEnded() {
  idle_ = true;
  Redraw();
}

// Refused in big mode while the speaker view or an enlarged cell is active. Cell 0 ends exclusive
// receiving. The flag is recorded even when no meeting runs, but the media engine is told only
// during one.
bool CUIVideoList::ExclusiveReceive(int cell) {
  if (big_ && (layout_ == kSpeakerView || enlarged_ != 0)) return false;
  exclusive_ = cell > 0;
  if (media_->MeetingRunning()) media_->SetVideoRecvExclusive(cell);
  return true;
}

void CUIVideoList::ResetExclusive() {
  // The flag spares the media engine a call when nothing is being received exclusively.
  if (exclusive_) ExclusiveReceive(0);
}
