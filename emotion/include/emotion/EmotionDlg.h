// The emoticon picker: a popup without caption with a row of group tabs, a
// page of 16 × 9 emoticon cells, page and add links and a close box, all
// drawn by the window itself into one memory bitmap. Hovering over a cell
// for 100 ms shows an enlarged preview with the tip text; a click reports
// the emoticon to the listeners; a right click deletes an emoticon or a
// custom group.
//
// Threads: the picker, its dialogs and every listener call belong to the
// thread that created it; nothing is locked.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "actions/RectActions.h"
#include "emotion/EmotionCatalogue.h"
#include "gdi/Bitmap.h"
#include "gdi/DC.h"
#include "ui/Types.h"

class IEmotionEventListener;
class CAnimatedGifDlg;
class CAddEmotionDlg;
class CAddGroupDlg;

namespace emotion {

// What the picker asks of the desktop. Each member has a default that shows
// the real window; hosts and tests may replace them. All run on the
// picker's thread.
struct PickerDesktop {
  // A message box with the caption; type mfc::MB_OK or MB_OKCANCEL; returns
  // IDOK (1) or IDCANCEL (2).
  std::function<int(const std::string& text, const std::string& caption, unsigned type)> messageBox;
  // The one-entry menu "删除" at a screen point; true when it was chosen.
  std::function<bool(ui::HWND owner, gdi::POINT screen)> deleteMenu;
  // An open-file dialog with the filter; the chosen path or empty.
  std::function<std::string(ui::HWND owner, const std::string& filter)> chooseFile;
  // Run a dialog modally; its result (IDOK 1, IDCANCEL 2).
  std::function<int(CAddEmotionDlg&)> runAddEmotion;
  std::function<int(CAddGroupDlg&)> runAddGroup;
};

// A cell picture: the first frame of the emoticon, at most 24 × 24.
struct CPicItem {
  std::string name;
  int cellWidth = 24;
  gdi::Bitmap picture;
};

// Loads the first frame of a picture file, shrunk to fit max × max keeping
// its proportions; null bitmap when the file is unreadable, larger than the
// picture cap or not a picture.
gdi::Bitmap LoadFirstFrame(const std::string& path, int max);

// Copies a bitmap with magenta RGB(255, 0, 255) as the transparent colour.
void DrawBitmapTransparent(gdi::DC& target, gdi::POINT at, gdi::SIZE size,
                           const gdi::Bitmap& bitmap);

// The close box's two pictures (20 × 15): a grey cross and a red one.
const gdi::Bitmap& CloseBoxPicture(bool hot);

class CTabActions : public actions::CMatrixActions {
 public:
  gdi::POINT hover{0, 0};
  std::string selected;
  void Draw(gdi::DC& dc) const;
};

class CEmotionActions : public actions::CMatrixActions {
 public:
  gdi::POINT hover{0, 0};
  void Draw(gdi::DC& dc) const;
};

}  // namespace emotion

class CEmotionDlg {
 public:
  static constexpr int kWidth = 497;
  static constexpr int kHeight = 338;
  static constexpr int kCellsPerPage = 144;
  static constexpr int kColumns = 16;
  static constexpr unsigned kHoverTimer = 10;
  static constexpr unsigned kHoverDelayMs = 100;
  static constexpr gdi::RECT kPageArea{5, 35, 491, 311};
  static constexpr gdi::POINT kMatrixOrigin{5, 35};

  explicit CEmotionDlg(ui::HWND owner);
  ~CEmotionDlg();
  CEmotionDlg(const CEmotionDlg&) = delete;
  CEmotionDlg& operator=(const CEmotionDlg&) = delete;

  // Opens (or creates) the catalogue, loads the default group and lays out
  // its page 0.
  bool LoadCatalogue(const std::string& cataloguePath);
  // Creates the hidden window; false when a part is missing.
  bool Create();
  ui::HWND Window() const { return hwnd_; }

  void SetDesktop(emotion::PickerDesktop desktop);
  emotion::EmotionCatalogue& Catalogue() { return catalogue_; }
  const emotion::EmotionCatalogue& Catalogue() const { return catalogue_; }

  void AddListener(IEmotionEventListener* listener) { listeners_.push_back(listener); }
  void RemoveListener(IEmotionEventListener* listener);

  // Stores the request and shows the picker at the screen position; nonzero
  // when it was shown already.
  int DoSelect(gdi::POINT position, void* user);
  void SetFocusOwner(ui::HWND window) { focusOwner_ = window; }
  ui::HWND FocusOwner() const { return focusOwner_; }

  bool SelectGroup(const std::string& group);
  bool LayoutPage(int page);
  bool AddGroup(const std::string& group);
  bool StoreEmotion(const std::string& md5Name, const std::string& extension,
                    std::string_view bytes, const std::string& tip, const std::string& group);
  bool DeleteEmotion(const std::string& group, const std::string& name);
  bool DeleteGroup(const std::string& group);

  void AddGroupFromPicker();
  void AddEmotionFromPicker();
  bool AddEmotionFromFile(const std::string& path);
  bool AddEmotionFromMemory(std::string_view bytes, const std::string& extension);
  void ClearAll();

  // What tests and the library's own interface read.
  const std::string& CurrentGroup() const { return currentGroup_; }
  const std::string& SelectedName() const { return selected_; }
  int CurrentPage() const { return page_; }
  int PageCount() const { return pageCount_; }
  const emotion::CEmotionActions* Cells() const { return cells_.get(); }
  const emotion::CTabActions* Tabs() const { return tabs_.get(); }
  const gdi::RECT& LinkRect(int link) const { return links_[link].rect; }
  ui::HWND PreviewWindow() const;
  bool Hovering() const { return hovering_; }
  // Paints the whole window into the bitmap (client size).
  void Paint(gdi::DC& dc) const;

  enum Link { kPrevious, kNext, kAddGroup, kAddEmotion, kLinkCount };

  // Message boxes, dialogs and the file choice go through here: hiding on
  // deactivation is off meanwhile.
  int Ask(const std::string& text, const std::string& caption, unsigned type);
  int RunAddGroup(CAddGroupDlg& dialog);
  int RunAddEmotion(CAddEmotionDlg& dialog);
  std::string ChooseFile(ui::HWND owner, const std::string& filter);

 private:
  struct LinkBox {
    gdi::RECT rect{};
    std::string text;
  };
  ui::LRESULT Handle(ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l);
  void OnMouseMove(ui::WPARAM keys, gdi::POINT p);
  void OnLeftDown(gdi::POINT p);
  void OnLeftUp(gdi::POINT p);
  void OnRightUp(gdi::POINT p);
  void OnLeave();
  void ShowPreview();
  void StopHovering();
  void Hide();
  void NotifySelected(const std::string& name);
  void BuildTabs();
  bool LoadGroupCells(const std::string& group);
  bool LinkActive(int link) const;
  int LinkAt(gdi::POINT p) const;
  bool InCloseBox(gdi::POINT p) const;
  void Repaint();

  // The background, title bar and page area with its grid and frame, drawn
  // once per cell size.
  const gdi::Bitmap& PageLayer() const;

  ui::HWND owner_;
  ui::HWND hwnd_ = nullptr;
  mutable gdi::Bitmap pageLayer_;
  mutable gdi::SIZE pageLayerCell_{0, 0};
  ui::HWND focusOwner_ = nullptr;
  emotion::EmotionCatalogue catalogue_;
  emotion::PickerDesktop desktop_;
  std::vector<IEmotionEventListener*> listeners_;
  std::unique_ptr<emotion::CTabActions> tabs_;
  std::unique_ptr<emotion::CEmotionActions> cells_;
  std::map<std::string, std::vector<std::unique_ptr<emotion::CPicItem>>> cellLists_;
  std::unique_ptr<CAnimatedGifDlg> preview_;
  gdi::POINT position_{-100, -100};
  bool pressedOnElement_ = false;
  bool hovering_ = false;
  std::string currentGroup_{emotion::kDefaultGroup};
  std::string selected_;
  int cellWidth_ = 24;
  int cellHeight_ = 24;
  int page_ = 0;
  int pageCount_ = 1;
  LinkBox links_[kLinkCount];
  gdi::RECT titleBar_{};
  gdi::RECT closeBox_{};
  std::string hoveredCell_;
  gdi::POINT hoverPoint_{};
  gdi::POINT pointer_{-1, -1};
  bool hideOnDeactivate_ = true;
  bool leaveTracking_ = false;
  void* user_ = nullptr;
};
