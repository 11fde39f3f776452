#include "emotion/EmotionDlg.h"

#include <algorithm>
#include <utility>

#include "PaintHelpers.h"
#include "emotion/Emotion.h"
#include "emotion/EmotionDialogs.h"
#include "mfc/WinThread.h"
#include "os/Paths.h"
#include "ui/Menu.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace {

using emotion::kDefaultGroup;

bool Inside(const gdi::RECT& r, gdi::POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

constexpr gdi::COLORREF kOutline = gdi::RGB(55, 55, 55);

bool CtrlHeld() {
  return ui::GetAsyncKeyState(ui::VK_CONTROL) < 0 || ui::GetAsyncKeyState(ui::VK_LCONTROL) < 0 ||
         ui::GetAsyncKeyState(ui::VK_RCONTROL) < 0;
}

// Text size in the window's own default font (tab widths and links).
gdi::SIZE DefaultTextExtent(const std::string& text) {
  gdi::Bitmap scratch(1, 1);
  gdi::DC dc(&scratch);
  return dc.GetTextExtent(text);
}

bool DefaultDeleteMenu(ui::HWND owner, gdi::POINT screen) {
  ui::HMENU menu = ui::CreatePopupMenu();
  ui::AppendMenu(menu, ui::MF_STRING, 1, "删除");
  const int chosen =
      ui::TrackPopupMenu(menu, ui::TPM_RETURNCMD | ui::TPM_LEFTALIGN, screen.x, screen.y, owner);
  ui::DestroyMenu(menu);
  return chosen == 1;
}

emotion::PickerDesktop DefaultDesktop() {
  emotion::PickerDesktop d;
  d.messageBox = [](const std::string& text, const std::string&, unsigned type) {
    return AfxMessageBox(text, type);
  };
  d.deleteMenu = DefaultDeleteMenu;
  // The library has no file dialog of its own; hosts provide one.
  d.chooseFile = [](ui::HWND, const std::string&) { return std::string(); };
  d.runAddEmotion = [](CAddEmotionDlg& dlg) { return dlg.DoModal(); };
  d.runAddGroup = [](CAddGroupDlg& dlg) { return dlg.DoModal(); };
  return d;
}

}  // namespace

CEmotionDlg::CEmotionDlg(ui::HWND owner) : owner_(owner), desktop_(DefaultDesktop()) {
  catalogue_.SetMessageSink([this](const std::string& text, const std::string& caption) {
    Ask(text, caption, mfc::MB_OK);
  });
  links_[kPrevious].text = "上一页";
  links_[kNext].text = "下一页";
  links_[kAddGroup].text = "添加分组";
  links_[kAddEmotion].text = "添加表情";
}

CEmotionDlg::~CEmotionDlg() {
  ClearAll();
  if (hwnd_ != nullptr && ui::IsWindow(hwnd_)) ui::DestroyWindow(hwnd_);
}

void CEmotionDlg::SetDesktop(emotion::PickerDesktop desktop) {
  const emotion::PickerDesktop defaults = DefaultDesktop();
  if (!desktop.messageBox) desktop.messageBox = defaults.messageBox;
  if (!desktop.deleteMenu) desktop.deleteMenu = defaults.deleteMenu;
  if (!desktop.chooseFile) desktop.chooseFile = defaults.chooseFile;
  if (!desktop.runAddEmotion) desktop.runAddEmotion = defaults.runAddEmotion;
  if (!desktop.runAddGroup) desktop.runAddGroup = defaults.runAddGroup;
  desktop_ = std::move(desktop);
}

void CEmotionDlg::RemoveListener(IEmotionEventListener* listener) {
  std::erase(listeners_, listener);
}

int CEmotionDlg::Ask(const std::string& text, const std::string& caption, unsigned type) {
  const bool was = std::exchange(hideOnDeactivate_, false);
  const int result = desktop_.messageBox(text, caption, type);
  hideOnDeactivate_ = was;
  return result;
}

bool CEmotionDlg::LoadCatalogue(const std::string& cataloguePath) {
  const auto defaults = os::ExecutableDir() / "Resource" / "Emotion" / "emotions.xml";
  if (!catalogue_.Load(cataloguePath, defaults)) return false;
  currentGroup_ = std::string(kDefaultGroup);
  return LoadGroupCells(currentGroup_);
}

bool CEmotionDlg::LoadGroupCells(const std::string& group) {
  if (cellLists_.find(group) != cellLists_.end()) return LayoutPage(0);
  int width = 0, height = 0;
  std::vector<emotion::EmotionCatalogue::Entry> entries;
  if (!catalogue_.GroupEntries(group, width, height, entries)) return false;
  // A group file without a usable size gets the standard cell.
  cellWidth_ = width > 0 ? width : 24;
  cellHeight_ = height > 0 ? height : 24;
  std::vector<std::unique_ptr<emotion::CPicItem>> list;
  for (const auto& entry : entries) {
    gdi::Bitmap picture = emotion::LoadFirstFrame(entry.path, 24);
    if (picture.IsNull()) continue;  // not shown; the entry stays in the file
    auto item = std::make_unique<emotion::CPicItem>();
    item->name = entry.name.substr(0, actions::CRectActions::kMaxTextBytes);
    item->cellWidth = cellWidth_;
    item->picture = std::move(picture);
    list.push_back(std::move(item));
  }
  cellLists_[group] = std::move(list);
  return LayoutPage(0);
}

bool CEmotionDlg::LayoutPage(int page) {
  auto it = cellLists_.find(currentGroup_);
  if (it == cellLists_.end()) return false;
  const auto& list = it->second;
  const int count = static_cast<int>(list.size());
  // Whole pages only: 144 emoticons fill exactly one.
  pageCount_ = std::max(1, (count + kCellsPerPage - 1) / kCellsPerPage);
  page = std::clamp(page, 0, pageCount_ - 1);
  if (!cells_) {
    cells_ = std::make_unique<emotion::CEmotionActions>();
    cells_->rowGap = cells_->columnGap = cells_->verticalMargin = cells_->horizontalMargin = 6;
  }
  cells_->Clear();
  cells_->MoveTo({0, 0});
  cells_->itemHeight = cellHeight_;
  cells_->ResetPlacement();
  page_ = page;
  const int first = page * kCellsPerPage;
  const int last = std::min(count, first + kCellsPerPage);
  for (int k = first; k < last; ++k) {
    if (k > first && (k - first) % kColumns == 0) cells_->StartRow();
    const auto& cell = *list[static_cast<std::size_t>(k)];
    cells_->AddCell(cell.cellWidth, cell.name, &cell.picture);
  }
  cells_->MoveTo(kMatrixOrigin);
  Repaint();
  return true;
}

bool CEmotionDlg::SelectGroup(const std::string& group) {
  const auto names = catalogue_.GroupNames();
  if (std::find(names.begin(), names.end(), group) == names.end()) return false;
  currentGroup_ = group;
  if (LoadGroupCells(group)) return true;
  // A group whose file does not load shows an empty page, not the cells of
  // the group shown before.
  if (cells_) cells_->Clear();
  page_ = 0;
  pageCount_ = 1;
  Repaint();
  return false;
}

void CEmotionDlg::BuildTabs() {
  if (!tabs_) tabs_ = std::make_unique<emotion::CTabActions>();
  tabs_->Clear();
  tabs_->MoveTo({0, 0});
  tabs_->rowGap = 0;
  tabs_->columnGap = 5;
  tabs_->verticalMargin = tabs_->horizontalMargin = 0;
  tabs_->itemHeight = 20;
  tabs_->ResetPlacement();
  for (const std::string& name : catalogue_.GroupNames()) {
    tabs_->AddCell(DefaultTextExtent(name).cx + 10, name);
  }
  tabs_->MoveTo({5, 10});
}

bool CEmotionDlg::Create() {
  if (!cells_) return false;
  hwnd_ = ui::CreateWindowEx(
      0, "", "Quorvane", ui::WS_POPUP, 0, 0, kWidth, kHeight, owner_, 0, nullptr,
      [this](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) { return Handle(h, m, w, l); });
  if (hwnd_ == nullptr) return false;
  const bool placed = position_.x != -100 || position_.y != -100;
  ui::SetWindowPos(hwnd_, placed ? ui::HWND_TOP : ui::HWND_TOPMOST, position_.x, position_.y,
                   kWidth, kHeight, placed ? 0u : static_cast<ui::UINT>(ui::SWP_NOMOVE));
  ui::SetWindowRgn(hwnd_, nullptr, 0);
  const gdi::Region outline = gdi::Region::RoundRect({0, 0, kWidth + 1, kHeight + 1}, 3, 3);
  ui::SetWindowRgn(hwnd_, &outline, 0);
  titleBar_ = {0, 0, kWidth, 30};
  pageLayer_ = gdi::Bitmap();  // drawn again with the title bar
  const gdi::Bitmap& close = emotion::CloseBoxPicture(false);
  closeBox_ = {kWidth - close.Width(), 0, kWidth, close.Height()};
  cells_->MoveTo(kMatrixOrigin);
  preview_ = std::make_unique<CAnimatedGifDlg>(hwnd_);
  if (!preview_->Create()) return false;
  BuildTabs();
  tabs_->selected = currentGroup_;
  // Links from right to left under the page area.
  int right = kPageArea.right;
  const int gaps[kLinkCount] = {10, 60, 10, 0};  // space right of each link
  for (int link = kAddEmotion; link >= kPrevious; --link) {
    right -= gaps[link];
    const gdi::SIZE size = DefaultTextExtent(links_[link].text);
    links_[link].rect = {right - size.cx, kPageArea.bottom + 5, right,
                         kPageArea.bottom + 5 + size.cy};
    right -= size.cx;
  }
  return true;
}

ui::HWND CEmotionDlg::PreviewWindow() const { return preview_ ? preview_->m_hWnd : nullptr; }

int CEmotionDlg::DoSelect(gdi::POINT position, void* user) {
  user_ = user;
  position_ = position;
  if (hwnd_ == nullptr) return 0;
  const bool shown = ui::IsWindowVisible(hwnd_);
  ui::SetWindowPos(hwnd_, ui::HWND_TOP, position.x, position.y, kWidth, kHeight, ui::SWP_NOSIZE);
  ui::ShowWindow(hwnd_, ui::SW_SHOW);
  ui::SetActiveWindow(hwnd_);
  ui::SetFocus(hwnd_);
  Repaint();
  return shown ? 1 : 0;
}

void CEmotionDlg::Repaint() {
  if (hwnd_ != nullptr) ui::InvalidateRect(hwnd_, nullptr, 0);
}

void CEmotionDlg::StopHovering() {
  hovering_ = false;
  hoveredCell_.clear();
  if (hwnd_ != nullptr) ui::KillTimer(hwnd_, kHoverTimer);
  if (preview_) preview_->HidePicture();
}

void CEmotionDlg::Hide() {
  StopHovering();
  if (hwnd_ != nullptr) ui::ShowWindow(hwnd_, ui::SW_HIDE);
  if (focusOwner_ != nullptr && ui::IsWindow(focusOwner_)) ui::SetFocus(focusOwner_);
}

bool CEmotionDlg::LinkActive(int link) const {
  if (link == kPrevious) return page_ > 0;
  if (link == kNext) return page_ + 1 < pageCount_;
  return link == kAddGroup || link == kAddEmotion;
}

int CEmotionDlg::LinkAt(gdi::POINT p) const {
  for (int link = 0; link < kLinkCount; ++link) {
    if (Inside(links_[link].rect, p)) return link;
  }
  return -1;
}

bool CEmotionDlg::InCloseBox(gdi::POINT p) const { return Inside(closeBox_, p); }

void CEmotionDlg::NotifySelected(const std::string& name) {
  selected_ = name;
  std::string path;
  if (!catalogue_.FindFilePath(currentGroup_, name, path) || path.size() >= CEmotion::kPathBytes)
    path.clear();
  StopHovering();
  const bool isSystem = currentGroup_ == kDefaultGroup;
  if (!CtrlHeld()) {
    Hide();
    if (cells_) cells_->hover = {0, 0};
    if (tabs_) tabs_->hover = {0, 0};
    Repaint();
    hideOnDeactivate_ = true;
  }
  const std::string group = currentGroup_;
  void* user = user_;
  // From a copy: a listener may add or remove listeners while it is called.
  for (IEmotionEventListener* l : std::vector(listeners_)) {
    if (std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end()) continue;
    l->OnEmotionSelected(group.c_str(), name.c_str(), path.c_str(), isSystem, user);
  }
}

void CEmotionDlg::OnMouseMove(ui::WPARAM keys, gdi::POINT p) {
  if (!leaveTracking_) {
    ui::TRACKMOUSEEVENT tme;
    tme.dwFlags = ui::TME_LEAVE;
    tme.hwndTrack = hwnd_;
    leaveTracking_ = ui::TrackMouseEvent(&tme) != 0;
  }
  pointer_ = p;
  if (cells_) cells_->hover = p;
  if (tabs_) tabs_->hover = p;
  if ((keys & ui::MK_LBUTTON) != 0 && !pressedOnElement_) {
    ui::DefWindowProc(hwnd_, ui::WM_NCLBUTTONDOWN, 2, 0);  // the window follows the pointer
    return;
  }
  const std::string* cell = cells_ ? cells_->HitTest(p) : nullptr;
  if (cell != nullptr && (!hovering_ || *cell != hoveredCell_)) {
    hoveredCell_ = *cell;
    hoverPoint_ = p;
    hovering_ = true;
    ui::SetTimer(hwnd_, kHoverTimer, kHoverDelayMs);
  } else if (cell == nullptr && hovering_) {
    StopHovering();
  }
  const int link = LinkAt(p);
  ui::SetCursor(ui::LoadCursor(link >= 0 && LinkActive(link) ? ui::IDC_HAND : ui::IDC_ARROW));
  Repaint();
}

void CEmotionDlg::OnLeave() {
  pointer_ = {-1, -1};
  if (cells_) cells_->hover = {0, 0};
  if (tabs_) tabs_->hover = {0, 0};
  Repaint();
  if (hovering_) StopHovering();
  leaveTracking_ = false;
}

void CEmotionDlg::OnLeftDown(gdi::POINT p) {
  const std::string* cell = cells_ ? cells_->HitTest(p) : nullptr;
  const std::string* tab = tabs_ ? tabs_->HitTest(p) : nullptr;
  pressedOnElement_ =
      cell != nullptr || tab != nullptr || Inside(kPageArea, p) || LinkAt(p) >= 0 || InCloseBox(p);
  if (tab != nullptr && tabs_ && *tab != tabs_->selected) {
    const std::string group = *tab;
    SelectGroup(group);
    tabs_->selected = group;
    Repaint();
  }
  const int link = LinkAt(p);
  ui::SetCursor(ui::LoadCursor(link >= 0 && LinkActive(link) ? ui::IDC_HAND : ui::IDC_ARROW));
}

void CEmotionDlg::OnLeftUp(gdi::POINT p) {
  if (const std::string* cell = cells_ ? cells_->HitTest(p) : nullptr) {
    NotifySelected(*cell);
    return;
  }
  ui::SetCursor(ui::LoadCursor(ui::IDC_ARROW));
  const int link = LinkAt(p);
  if (link >= 0 && LinkActive(link)) ui::SetCursor(ui::LoadCursor(ui::IDC_HAND));
  if (link == kPrevious && page_ > 0) {
    LayoutPage(page_ - 1);
  } else if (link == kNext && page_ + 1 < pageCount_) {
    LayoutPage(page_ + 1);
  } else if (link == kAddGroup) {
    AddGroupFromPicker();
  } else if (link == kAddEmotion) {
    AddEmotionFromPicker();
  } else if (InCloseBox(p)) {
    Hide();
  }
}

void CEmotionDlg::OnRightUp(gdi::POINT p) {
  const std::string* cell = cells_ ? cells_->HitTest(p) : nullptr;
  const std::string* tab = tabs_ ? tabs_->HitTest(p) : nullptr;
  const bool onCell = cell != nullptr && currentGroup_ != kDefaultGroup;
  const bool onTab = cell == nullptr && tab != nullptr && *tab != kDefaultGroup;
  if (!onCell && !onTab) return;
  const std::string name = onCell ? *cell : *tab;
  if (preview_) preview_->HidePicture();
  gdi::POINT screen = p;
  ui::ClientToScreen(hwnd_, &screen);
  const bool was = std::exchange(hideOnDeactivate_, false);
  if (desktop_.deleteMenu(hwnd_, screen) &&
      Ask("确定删除吗？", "提示", mfc::MB_OKCANCEL) == ui::IDOK) {
    if (onCell) {
      DeleteEmotion(currentGroup_, name);
    } else {
      DeleteGroup(name);
    }
  }
  hideOnDeactivate_ = was;
}

void CEmotionDlg::ShowPreview() {
  std::vector<emotion::EmotionCatalogue::Entry> entries;
  int w = 0, h = 0;
  if (!preview_ || !catalogue_.GroupEntries(currentGroup_, w, h, entries)) return;
  auto entry = std::find_if(entries.begin(), entries.end(),
                            [&](const auto& e) { return e.name == hoveredCell_; });
  if (entry == entries.end()) return;
  ui::RECT window{};
  ui::GetWindowRect(hwnd_, &window);
  ui::SetWindowPos(preview_->m_hWnd, nullptr, window.left + hoverPoint_.x + 20,
                   window.top + hoverPoint_.y + 20, 40, 40, ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
  preview_->ShowPicture(entry->path, entry->tip);
}

ui::LRESULT CEmotionDlg::Handle(ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) {
  const gdi::POINT p{ui::GET_X_LPARAM(l), ui::GET_Y_LPARAM(l)};
  switch (m) {
    case ui::WM_PAINT:
      emotion::PaintBuffered(h, kWidth, kHeight, [this](gdi::DC& dc) { Paint(dc); });
      return 0;
    case ui::WM_ERASEBKGND:
      return 1;
    case ui::WM_MOUSEMOVE:
      OnMouseMove(w, p);
      return 0;
    case ui::WM_MOUSELEAVE:
      OnLeave();
      return 0;
    case ui::WM_LBUTTONDOWN:
      OnLeftDown(p);
      return 0;
    case ui::WM_LBUTTONUP:
      OnLeftUp(p);
      return 0;
    case ui::WM_RBUTTONUP:
      OnRightUp(p);
      return 0;
    case ui::WM_TIMER:
      if (w != kHoverTimer) break;
      ui::KillTimer(h, kHoverTimer);
      ShowPreview();
      return 0;
    case ui::WM_ACTIVATE:
      if (ui::LOWORD(w) == ui::WA_INACTIVE && hideOnDeactivate_ && ui::IsWindowVisible(h)) Hide();
      return 0;
    case ui::WM_KEYDOWN:
      if (w == ui::VK_ESCAPE) {
        Hide();
        return 0;
      }
      if (w == ui::VK_RETURN) return 0;
      break;
    case ui::WM_SHOWWINDOW:
      if (w == 0) StopHovering();
      break;
    default:
      break;
  }
  return ui::DefWindowProc(h, m, w, l);
}

const gdi::Bitmap& CEmotionDlg::PageLayer() const {
  if (!pageLayer_.IsNull() && pageLayerCell_.cx == cellWidth_ && pageLayerCell_.cy == cellHeight_)
    return pageLayer_;
  pageLayer_ = gdi::Bitmap(kWidth, kHeight);
  pageLayerCell_ = {cellWidth_, cellHeight_};
  gdi::DC dc(&pageLayer_);
  dc.FillSolidRect({0, 0, kWidth, kHeight}, gdi::RGB(245, 245, 245));
  const int half = titleBar_.top + (titleBar_.bottom - titleBar_.top) / 2;
  dc.FillSolidRect({titleBar_.left, titleBar_.top, titleBar_.right, half}, gdi::RGB(55, 55, 55));
  dc.FillSolidRect({titleBar_.left, half, titleBar_.right, titleBar_.bottom}, gdi::RGB(65, 65, 65));
  dc.FillSolidRect({titleBar_.left, titleBar_.bottom - 1, titleBar_.right, titleBar_.bottom},
                   gdi::RGB(150, 150, 150));
  // The page area: grid lines through the middle of the gaps between the
  // cells, and a frame.
  const gdi::RECT& a = kPageArea;
  const gdi::COLORREF grid = gdi::RGB(220, 220, 220);
  for (int i = 0; i < 8; ++i) {
    const int y = a.top + 9 + cellHeight_ + i * (cellHeight_ + 6);
    dc.FillSolidRect({a.left, y, a.right, y + 1}, grid);
  }
  for (int j = 0; j < 15; ++j) {
    const int x = a.left + 9 + cellWidth_ + j * (cellWidth_ + 6);
    dc.FillSolidRect({x, a.top, x + 1, a.bottom}, grid);
  }
  emotion::FrameOneRect(dc, a, gdi::RGB(180, 180, 180));
  const gdi::Region outline = gdi::Region::RoundRect({0, 0, kWidth + 1, kHeight + 1}, 3, 3);
  dc.FrameRgn(outline, gdi::Brush::Solid(kOutline), 1, 1);
  return pageLayer_;
}

void CEmotionDlg::Paint(gdi::DC& dc) const {
  // What only changes with the cell size comes from one picture.
  dc.DrawBitmap(PageLayer(), 0, 0, kWidth, kHeight, nullptr);
  const gdi::Bitmap& close = emotion::CloseBoxPicture(Inside(closeBox_, pointer_));
  emotion::DrawBitmapTransparent(dc, {closeBox_.left, closeBox_.top},
                                 {close.Width(), close.Height()}, close);
  // The outline stays on top where the close box lies on it.
  dc.FillSolidRect({closeBox_.left, 0, kWidth - 1, 1}, kOutline);
  dc.FillSolidRect({kWidth - 1, 1, kWidth, closeBox_.bottom}, kOutline);
  if (cells_) cells_->Draw(dc);
  if (tabs_) tabs_->Draw(dc);

  static const gdi::Font linkFont = emotion::PaintFont(13, gdi::FW_NORMAL, true);
  dc.SelectFont(linkFont);
  dc.SetBkMode(gdi::TRANSPARENT);
  for (int link = 0; link < kLinkCount; ++link) {
    dc.SetTextColor(LinkActive(link) ? gdi::RGB(10, 100, 180) : gdi::RGB(150, 150, 150));
    gdi::RECT r = links_[link].rect;
    dc.DrawText(links_[link].text, r, gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE);
  }
}

bool CEmotionDlg::AddGroup(const std::string& group) {
  if (!catalogue_.AddGroup(group)) return false;
  cellLists_.erase(group);
  if (tabs_) BuildTabs();
  SelectGroup(group);
  if (tabs_) tabs_->selected = group;
  Repaint();
  return true;
}

bool CEmotionDlg::StoreEmotion(const std::string& md5Name, const std::string& extension,
                               std::string_view bytes, const std::string& tip,
                               const std::string& group) {
  if (!catalogue_.StoreEmotion(md5Name, extension, bytes, tip, group)) return false;
  cellLists_.erase(group);
  if (!tabs_) return true;
  if (!SelectGroup(group)) return false;
  tabs_->selected = group;
  Repaint();
  return true;
}

bool CEmotionDlg::DeleteEmotion(const std::string& group, const std::string& name) {
  if (!catalogue_.DeleteEmotion(group, name)) return false;
  cellLists_.erase(group);
  if (group == currentGroup_) {
    const int page = page_;
    LoadGroupCells(group);
    LayoutPage(page);
  }
  return true;
}

bool CEmotionDlg::DeleteGroup(const std::string& group) {
  if (!catalogue_.DeleteGroup(group)) return false;
  cellLists_.erase(group);
  if (tabs_) BuildTabs();
  SelectGroup(std::string(kDefaultGroup));
  if (tabs_) tabs_->selected = std::string(kDefaultGroup);
  Repaint();
  return true;
}

void CEmotionDlg::ClearAll() {
  StopHovering();
  preview_.reset();
  cellLists_.clear();
  cells_.reset();
  tabs_.reset();
  catalogue_.Clear();
}
