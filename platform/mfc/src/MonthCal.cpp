/*
 * Draws a one-month calendar and turns clicks on it into a date selection or a change of month.
 * The month shown and the selected date are kept apart: SetCurSel moves both, while a click on the
 * title bar moves only the month shown. Painting and hit testing both place days through DayRect,
 * so a click lands on the day drawn there. A click on a day goes through SetCurSel and then
 * notifies the parent with WM_NOTIFY.
 */
#include "mfc/MonthCal.h"

#include <string>

namespace {

bool Leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysIn(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && Leap(year) ? 29 : kDays[month - 1];
}

// 0 = Sunday.
int DayOfWeek(int y, int m, int d) {
  // Holds a month offset for a year counted from March, which is why January and February are
  // charged to the year before. For 1 January 2024, y becomes 2023 and the sum is 2023 + 505 - 20
  // + 5 + 0 + 1 = 2514, which leaves 1 modulo 7, a Monday.
  static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (m < 3) y -= 1;
  return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
}

constexpr int kBodyTop =
    CMonthCalCtrl::kTitleHeight + CMonthCalCtrl::kCellHeight;  // title and weekday names

}  // namespace

namespace mfc {
bool IsValidDate(int year, int month, int day) {
  // The month test must come before DaysIn, which indexes its table with month - 1.
  return year >= 1900 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysIn(year, month);
}
}  // namespace mfc

bool CMonthCalCtrl::Create(ui::DWORD style, gdi::POINT topLeft, HWND parent, UINT id) {
  gdi::RECT r;
  GetMinReqRect(&r);
  r.Offset(topLeft.x, topLeft.y);
  return CreateEx(0, RegisterWndClass(0, ui::LoadCursor(ui::IDC_ARROW), std::nullopt), "", style, r,
                  parent, id);
}

bool CMonthCalCtrl::GetMinReqRect(gdi::RECT* rect) const {
  if (!rect) return false;
  *rect = gdi::RECT{0, 0, 7 * kCellWidth, kBodyTop + 6 * kCellHeight};
  return true;
}

bool CMonthCalCtrl::SetCurSel(const mfc::SYSTEMTIME& date) {
  if (!mfc::IsValidDate(date.wYear, date.wMonth, date.wDay)) return false;
  selected_ = date;
  // The weekday is worked out here, so whatever the caller put in wDayOfWeek is ignored. An
  // invalid date returns earlier and leaves the old selection in place.
  selected_.wDayOfWeek = static_cast<uint16_t>(DayOfWeek(date.wYear, date.wMonth, date.wDay));
  shownYear_ = date.wYear;
  shownMonth_ = date.wMonth;
  if (m_hWnd) Invalidate(false);
  return true;
}

int CMonthCalCtrl::FirstColumn() const { return DayOfWeek(shownYear_, shownMonth_, 1); }

gdi::RECT CMonthCalCtrl::DayRect(int day) const {
  // Cells count from the Sunday of the first row. If the 1st is a Friday (column 5), day 3 is cell
  // 7, which is column 0 of the second row.
  int cell = FirstColumn() + day - 1;
  int x = (cell % 7) * kCellWidth, y = kBodyTop + (cell / 7) * kCellHeight;
  return gdi::RECT{x, y, x + kCellWidth, y + kCellHeight};
}

void CMonthCalCtrl::OnPaint() {
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(m_hWnd, &ps);
  if (dc) {
    gdi::RECT rc = GetClientRect();
    dc->FillSolidRect(rc, gdi::RGB(255, 255, 255));
    dc->SetBkMode(gdi::TRANSPARENT);
    gdi::RECT title{0, 0, rc.Width(), kTitleHeight};
    dc->FillSolidRect(title, gdi::RGB(65, 155, 220));
    dc->SetTextColor(gdi::RGB(255, 255, 255));
    std::string caption =
        "◀   " + std::to_string(shownYear_) + "年" + std::to_string(shownMonth_) + "月   ▶";
    dc->DrawText(caption, title,
                 gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE | gdi::DT_NOPREFIX);
    static const char* kNames[] = {"日", "一", "二", "三", "四", "五", "六"};
    dc->SetTextColor(gdi::RGB(100, 100, 100));
    for (int i = 0; i < 7; ++i) {
      gdi::RECT c{i * kCellWidth, kTitleHeight, (i + 1) * kCellWidth, kBodyTop};
      dc->DrawText(kNames[i], c, gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE);
    }
    for (int d = 1; d <= DaysIn(shownYear_, shownMonth_); ++d) {
      gdi::RECT c = DayRect(d);
      // The month and year are compared too, since the title arrows can show a month other than
      // the selected one.
      bool sel =
          selected_.wYear == shownYear_ && selected_.wMonth == shownMonth_ && selected_.wDay == d;
      if (sel) dc->FillSolidRect(c, gdi::RGB(65, 155, 220));
      dc->SetTextColor(sel ? gdi::RGB(255, 255, 255) : gdi::RGB(0, 0, 0));
      dc->DrawText(std::to_string(d), c, gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE);
    }
  }
  ui::EndPaint(m_hWnd, &ps);
}

void CMonthCalCtrl::OnLButtonDown(UINT, gdi::POINT pt) {
  if (pt.y < kTitleHeight) {
    int third = GetClientRect().Width() / 3;
    // The outer thirds of the title step the month and the middle does nothing. With a width of
    // 210, x below 70 goes back and x from 140 goes forward.
    int step = pt.x < third ? -1 : pt.x >= 2 * third ? 1 : 0;
    int m = shownMonth_ + step, y = shownYear_;
    if (m < 1) m = 12, --y;
    if (m > 12) m = 1, ++y;
    // The year limits match IsValidDate, so stepping back from January 1900 or on from December
    // 9999 changes nothing.
    if (step && y >= 1900 && y <= 9999) {
      shownMonth_ = m;
      shownYear_ = y;
      Invalidate(false);
    }
    return;
  }
  for (int d = 1; d <= DaysIn(shownYear_, shownMonth_); ++d) {
    if (!DayRect(d).Contains(pt)) continue;
    // The zero is the weekday, which SetCurSel fills in. The notification below copies selected_,
    // so this call has to come first.
    SetCurSel(mfc::SYSTEMTIME{static_cast<uint16_t>(shownYear_), static_cast<uint16_t>(shownMonth_),
                              0, static_cast<uint16_t>(d)});
    mfc::NMSELCHANGE n{
        {m_hWnd, static_cast<UINT_PTR>(GetDlgCtrlID()), mfc::MCN_SELECT}, selected_, selected_};
    if (HWND parent = GetParent())
      ui::SendMessage(parent, ui::WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID()),
                      reinterpret_cast<LPARAM>(&n));
    return;
  }
}
