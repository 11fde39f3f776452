// CMonthCalCtrl: a month calendar child control. It shows one month; a
// click on a day selects it and tells the parent with WM_NOTIFY
// (MCN_SELECT); a click on the left or right end of the title shows the
// previous or next month.
//
// Threads: used on the thread that owns its window.
#pragma once

#include "mfc/Wnd.h"

namespace mfc {
struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};
struct SYSTEMTIME {
  uint16_t wYear, wMonth, wDayOfWeek, wDay;
};
struct NMSELCHANGE {
  NMHDR nmhdr;
  SYSTEMTIME stSelStart;
  SYSTEMTIME stSelEnd;
};
enum : UINT { MCN_SELECT = static_cast<UINT>(-746) };
// True for a date the calendar can show (years 1900 to 9999).
bool IsValidDate(int year, int month, int day);
}  // namespace mfc

class CMonthCalCtrl : public CWnd {
 public:
  static constexpr int kCellWidth = 28;
  static constexpr int kCellHeight = 20;
  static constexpr int kTitleHeight = 24;

  bool Create(ui::DWORD style, gdi::POINT topLeft, HWND parent, UINT id);
  // False (and nothing changed) for a date that is not valid.
  bool SetCurSel(const mfc::SYSTEMTIME& date);
  mfc::SYSTEMTIME GetCurSel() const { return selected_; }
  // The size the control needs to show a whole month.
  bool GetMinReqRect(gdi::RECT* rect) const;
  // The day's cell in client coordinates while its month is shown.
  gdi::RECT DayRect(int day) const;

 protected:
  void OnPaint() override;
  bool OnEraseBkgnd(ui::HDC) override { return true; }
  void OnLButtonDown(UINT flags, gdi::POINT pt) override;

 private:
  int FirstColumn() const;  // column of day 1 of the shown month (0 = Sunday)
  mfc::SYSTEMTIME selected_{2000, 1, 0, 1};
  int shownYear_ = 2000;
  int shownMonth_ = 1;
};
