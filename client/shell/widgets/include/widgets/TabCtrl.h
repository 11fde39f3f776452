// The owner-drawn strip of tabs above the tabbed chat window: one tab per
// conversation with a title and a small close box, drawn from six pictures.
//
// Tabs are kept in display order under one lock, so any thread may add,
// rename, select, list and queue removals. Removal itself (timer 11),
// painting, mouse handling and every listener call happen on the strip's
// thread, with the lock held (the lock is re-entrant for its holder, so a
// listener may call back into the strip).
//
// Pages: a paint lays the tabs out in pages that fit the strip's width and
// shows the page holding the selected tab (the last page when none is
// selected); the mouse only sees the tabs of the page shown.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gdi/Font.h"
#include "gdi/Plus.h"
#include "mfc/Wnd.h"
#include "shell/SimpleMutex.h"

class CUITabCtrl;
class CUITabItem;

// Listener of a strip. Every operation runs on the strip's thread with the
// strip's lock held; the result is ignored.
class IUITabEventListener {
 public:
  virtual ~IUITabEventListener() = default;
  virtual bool OnSelChanged(CUITabCtrl* strip, CUITabItem* oldItem, CUITabItem* newItem) = 0;
  virtual bool OnItemMouseEnter(CUITabCtrl* strip, CUITabItem* item) = 0;
  virtual bool OnItemMouseLeave(CUITabCtrl* strip, CUITabItem* item) = 0;
  virtual bool OnItemClick(CUITabCtrl* strip, CUITabItem* item) = 0;
  virtual bool OnItemRClick(CUITabCtrl* strip, CUITabItem* item) = 0;
  virtual bool OnItemMClick(CUITabCtrl* strip, CUITabItem* item) = 0;
  virtual bool OnCloseMouseEnter(CUITabCtrl* strip, CUITabItem* item) = 0;
  virtual bool OnCloseMouseLeave(CUITabCtrl* strip, CUITabItem* item) = 0;
  virtual bool OnCloseClick(CUITabCtrl* strip, CUITabItem* item) = 0;
};

// The pictures of a strip, in the order SetImage takes them.
enum class TabImage {
  kNormal = 0,
  kHover = 1,
  kSelected = 2,
  kCloseNormal = 3,
  kCloseHover = 4,
  kClosePressed = 5,
};

// One tab. Its pictures are the strip's (not owned).
class CUITabItem {
 public:
  static constexpr int kCloseSize = 9;
  static constexpr int kCloseRightMargin = 4;
  static constexpr int kTextMargin = 4;
  static constexpr int kCloseTop = 3;

  CUITabItem(std::string key, std::string title, gdi::plus::Image* const (&images)[6]);

  // Places the tab at rect and its close box and text inside it.
  void Layout(const gdi::RECT& rect);
  // Draws the tab in its rectangle (font, colour and background mode are
  // the DC's).
  void Draw(gdi::DC& dc);

  const std::string& Key() const { return key_; }
  const std::string& Title() const { return title_; }
  const gdi::RECT& TabRect() const { return tabRect_; }
  const gdi::RECT& TextRect() const { return textRect_; }
  const gdi::RECT& CloseRect() const { return closeRect_; }
  int Width() const { return tabRect_.Width(); }

  bool hover = false;
  bool pressed = false;
  bool closeHover = false;
  bool closePressed = false;
  bool selected = false;

 private:
  friend class CUITabCtrl;
  std::string key_;
  std::string title_;
  gdi::RECT tabRect_{};
  gdi::RECT textRect_{};
  gdi::RECT closeRect_{};
  gdi::plus::Image* images_[6];
};

// Draws picture across (x, y, w, h): its first 20 columns at the left end,
// the rest at the right end and column 20 repeated between them.
void DrawImageHorizontalStretch(gdi::plus::Graphics& g, gdi::plus::Image* picture, int x, int y,
                                int w, int h);

class CUITabCtrl : public CWnd, public IUITabEventListener {
 public:
  static constexpr UINT_PTR kRemoveTimer = 11;
  static constexpr int kMinTitleWidth = 40;
  static constexpr int kTitlePadding = 8;

  CUITabCtrl();
  ~CUITabCtrl() override;

  // Takes the picture (may be null: drawn as nothing); the strip owns it.
  void SetImage(TabImage which, std::unique_ptr<gdi::plus::Image> picture);
  // Appended after the strip itself, on the strip's thread, before events
  // can occur; not owned.
  void AddListener(IUITabEventListener* listener) { listeners_.push_back(listener); }

  // ---- Any thread.
  void AddItem(const std::string& key, const std::string& title);
  void SetItemTitle(const std::string& key, const std::string& title);
  // The tabs in display order; each stays valid until it is removed on the
  // strip's thread.
  std::vector<CUITabItem*> GetItems();
  // Queues the removal (timer 11 on the strip's thread does it).
  void RemoveItem(const std::string& key);
  void SelectItem(const std::string& key);
  bool HasItem(const std::string& key);
  std::string GetNeighbourKey(const std::string& key);
  void Redraw();

  // ---- The strip's thread.
  // Paints the strip with its top-left corner at (x, y) of dc (nothing for
  // a null dc).
  void DrawItems(gdi::DC* dc, int x, int y);
  // What the last layout pass showed: the first tab and the count.
  std::vector<CUITabItem*> VisibleItems();
  CUITabItem* SelectedItem();
  CUITabItem* HoverItem();
  CUITabItem* PressedItem();
  const gdi::Font& Font() const { return font_; }

  // The strip's own listener operations do nothing.
  bool OnSelChanged(CUITabCtrl*, CUITabItem*, CUITabItem*) override { return false; }
  bool OnItemMouseEnter(CUITabCtrl*, CUITabItem*) override { return false; }
  bool OnItemMouseLeave(CUITabCtrl*, CUITabItem*) override { return false; }
  bool OnItemClick(CUITabCtrl*, CUITabItem*) override { return false; }
  bool OnItemRClick(CUITabCtrl*, CUITabItem*) override { return false; }
  bool OnItemMClick(CUITabCtrl*, CUITabItem*) override { return false; }
  bool OnCloseMouseEnter(CUITabCtrl*, CUITabItem*) override { return false; }
  bool OnCloseMouseLeave(CUITabCtrl*, CUITabItem*) override { return false; }
  bool OnCloseClick(CUITabCtrl*, CUITabItem*) override { return false; }

 protected:
  void OnPaint() override;
  bool OnEraseBkgnd(ui::HDC) override { return true; }
  void OnTimer(UINT_PTR id) override;
  void OnMouseMove(UINT flags, gdi::POINT pt) override;
  void OnMouseLeave() override;
  void OnLButtonDown(UINT flags, gdi::POINT pt) override;
  void OnLButtonUp(UINT flags, gdi::POINT pt) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  class Hold;
  template <class Fn>
  void Raise(Fn fn);
  int TitleWidth(const std::string& title) const;
  CUITabItem* Find(const std::string& key);
  CUITabItem* VisibleAt(gdi::POINT pt);
  void LayOutPages(int clientWidth);
  void InvalidateInParent();
  void HandleMove(gdi::POINT pt);
  // A released press made t the selected tab: the previous one hears
  // OnSelChanged. Called with lock_ held, after the click event.
  void TakeSelection(CUITabItem* t);
  void RemovePending();

  SimpleMutex lock_;
  std::vector<CUITabItem*> tabs_;
  gdi::plus::Image* images_[6] = {};
  gdi::Font font_;
  gdi::COLORREF textColor_ = 0;
  CUITabItem* selected_ = nullptr;
  CUITabItem* pressed_ = nullptr;
  CUITabItem* closePressed_ = nullptr;
  CUITabItem* hover_ = nullptr;
  CUITabItem* closeHover_ = nullptr;
  size_t visibleBegin_ = 0;
  size_t visibleEnd_ = 0;
  std::vector<std::string> pendingRemovals_;
  std::vector<IUITabEventListener*> listeners_;
};
