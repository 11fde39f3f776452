// The skinned paged list: an ordered list of records shown one page at a
// time, each row drawn from skin pictures or fill colours, with single
// selection or check boxes, lookups by key and by row, and a right-click
// reported to the owner with the key of the record under the cursor.
//
// Records are retired, not freed, while their rows may still be on screen:
// a row never points at a freed record. Retired records are freed with the
// control.
//
// Threads: the UI thread only. Owners whose record list other threads
// change hold their own lock around every change and every ShowPage.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gdi/Bitmap.h"
#include "gdi/DC.h"
#include "gdi/Font.h"
#include "mfc/Wnd.h"
#include "widgets/TooltipWndBase.h"

// One record of the list; owners allocate it with new and the list (or its
// owner, for a list it was given) deletes it.
struct CUIQvListRecord {
  static constexpr int kMaxFields = 10;
  int fieldCount = 0;                          // how many text fields the record has (at most 10)
  std::array<std::string, kMaxFields> fields;  // one per column
  int64_t key = 0;                             // lookups and right-click events
  std::shared_ptr<void> extra;                 // the owner's data, may be null
  // 1: first column red, 2: first column grey; anything else normal.
  int status = -1;
};

using QvRecordList = std::list<CUIQvListRecord*>;

// The message posted to the owner on a right button press: wParam a new
// int64_t with the key of the record under the cursor (the receiver deletes
// it), or 0 over no record; lParam 0.
inline constexpr UINT WM_QV_LIST_RCLICK = ui::WM_USER + 241;
// A double click on a row: wParam a heap int64_t with the row's key, which
// the owner frees (nothing is posted for a double click outside the rows).
inline constexpr UINT WM_QV_LIST_DBLCLICK = ui::WM_USER + 242;

class CUIQvListCtrl : public CWnd {
 public:
  // A list with a record list of its own.
  explicit CUIQvListCtrl(CWnd* owner);
  // A list that shows the owner's record list (which stays the owner's).
  CUIQvListCtrl(QvRecordList* records, CWnd* owner);
  ~CUIQvListCtrl() override;

  // ---- Settings (before the window is created).
  int rowsPerPage = 10;
  int rowHeight = 22;
  int textIndent = 0;
  int marginLeft = 0, marginTop = 0, marginRight = 0, marginBottom = 0;
  gdi::COLORREF hoverFill = gdi::RGB(190, 210, 170);
  gdi::COLORREF selectedFill = gdi::RGB(120, 150, 120);
  bool checkMode = false;
  bool shortTimeColumn = false;  // column 1 shows the text after its first "-"
  // Tooltip mode: the control owns a tooltip window hosting tooltipContent
  // (the owner's pane, made when the control is created), hidden whenever
  // the hover row changes or the cursor leaves the rows.
  int tooltipMode = 0;
  CWnd* tooltipContent = nullptr;
  // Tooltip mode: a row the pointer has rested on for tooltipDelayMs shows
  // the tooltip at the pointer, after tooltipFill has been given the row's
  // tooltip text (UI thread). The rows are the tools of the control's hover
  // registry; a key, a click or the pointer leaving them hides it.
  std::function<void(const std::string& text)> tooltipFill;
  UINT tooltipDelayMs = 500;
  const CHoverToolRegistry& HoverRegistry() const { return hoverTools_; }
  void SetSkinImage(const std::string& background);
  void SetSkinImages(const std::string& odd, const std::string& even, const std::string& selected,
                     const std::string& hover);
  void SetCheckImages(const std::string& unchecked, const std::string& checked);
  void SetRowFont(const std::string& face);

  // A visible child of parent.
  bool Create(const gdi::RECT& rect, HWND parent, UINT id);
  void AddColumn(const std::string& title, int width);

  // ---- Records and rows.
  void InsertRow(int index, CUIQvListRecord* record);
  // The first record whose key compares equal, with its 1-based position;
  // -1 and end when none.
  std::pair<QvRecordList::iterator, int> FindItem(int64_t key);
  CUIQvListRecord* GetItemData(int64_t key);
  CUIQvListRecord* GetItemDataAt(int row);
  CUIQvListRecord* GetSelectedItemData();
  int GetCheckedCount() const;
  void ToggleCheckAll();
  void UpdateItem(int64_t key, CUIQvListRecord* record);
  void RemoveItem(int64_t key);
  void RemoveAll();
  void DeleteAllItems();
  void DetachRecords();
  void ShowPage(int page, bool force);
  int CurrentPage() const { return currentPage_; }
  int PageCount() const;
  QvRecordList* Records() { return records_; }

  virtual int Compare(int64_t a, int64_t b) const;
  virtual void RetireRecord(CUIQvListRecord* record);

  // ---- The rows shown (the list view's part).
  int GetItemCount() const { return static_cast<int>(rows_.size()); }
  std::string GetItemText(int row, int column) const;
  bool IsSelected(int row) const;
  // Selects the row (single selection); nothing for a row not shown.
  void SelectRow(int row);
  bool IsChecked(int row) const;
  void SetCheck(int row, bool checked);
  int HoverRow() const { return hover_; }
  // The tooltip text of a row: its record's first six fields joined by
  // "#@" (the content pane splits it); empty without a record.
  std::string TooltipText(int row);
  // The tooltip window (null out of tooltip mode).
  CWnd* Tooltip() const;
  // The row under a client point, or -1.
  int HitTest(gdi::POINT pt) const;
  // The rectangle of a cell; false when the row or column does not exist.
  bool GetCellRect(int row, int column, gdi::RECT* rect) const;
  // Paints the background and every row into dc (client coordinates).
  void PaintRows(gdi::DC& dc);
  // Draws one row.
  virtual void DrawRow(gdi::DC& dc, int row);
  // Copies bitmap into rect: cropped from (rect.left, 0) of the bitmap, or
  // stretched whole.
  static void DrawBitmap(gdi::DC& dc, const gdi::RECT& rect, const gdi::Bitmap* bitmap,
                         bool cropped);

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnPaint() override;
  bool OnEraseBkgnd(ui::HDC) override { return true; }
  void OnMouseMove(UINT flags, gdi::POINT pt) override;
  void OnLButtonDown(UINT flags, gdi::POINT pt) override;
  void OnTimer(UINT_PTR id) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  struct Row {
    CUIQvListRecord* record = nullptr;
    std::vector<std::string> texts;
    bool selected = false;
    bool checked = false;
  };
  struct Column {
    std::string title;
    int width = 0;
  };
  void RefreshIfOnCurrentPage(int position);
  void InvalidateRow(int row);
  static void FreeRecord(CUIQvListRecord* record);

  CWnd* owner_;
  std::unique_ptr<QvRecordList> ownRecords_;
  QvRecordList* records_;
  std::set<CUIQvListRecord*> retired_;
  std::vector<Row> rows_;
  std::vector<Column> columns_;
  int currentPage_ = 1;
  void HideTooltip();
  // The rows shown as the registry's tools (id: row + 1), then the message.
  void RelayToHoverTools(UINT msg, WPARAM wParam, LPARAM lParam);
  void ShowHoverTooltip();
  std::unique_ptr<CTooltipWndBase> tooltip_;
  CHoverToolRegistry hoverTools_;
  bool trackingLeave_ = false;
  int hover_ = -1;
  int previousHover_ = -1;
  bool checkAll_ = false;
  gdi::Font font_;
  std::string backgroundName_ = "tree_back.bmp";
  std::string rowNames_[4];  // odd, even, selected, hover
  std::string checkNames_[2] = {"LOGCHK_N.bmp", "LOGCHK_S.bmp"};
  std::unique_ptr<gdi::Bitmap> background_;
  std::unique_ptr<gdi::Bitmap> rowImages_[4];
  std::unique_ptr<gdi::Bitmap> checkImages_[2];
};
