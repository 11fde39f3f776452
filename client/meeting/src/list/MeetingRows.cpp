/*
 * Turns meeting records into rows of text, keeps those rows ordered and paged, and works out the
 * pager for the list. A row goes from MakeListRow through Add into rows_, and VisibleRows hands
 * out the slice the current page covers. Pages count from 1; the page stays put as rows change
 * until KeepPageInRange, ShowPage or Clear moves it.
 */
#include "meetinglist/MeetingRows.h"

#include <algorithm>
#include <ctime>

#include "os/CodePage.h"

namespace meetinglist {

std::string MeetingStateText(int32_t state) {
  switch (state) {
    case -1:
      return "未知";
    case 0:
      return "未开始";
    case 1:
      return "进行中";
    case 2:
      return "已结束";
    case 3:
      return "已取消";
    default:
      return "";
  }
}

std::string FormatBeginTime(int64_t seconds) {
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return "";
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return std::string(text, length);
}

// Cuts after the first dash: "yyyy-MM-dd HH:mm" becomes "MM-dd HH:mm".
std::string TimeWithoutYear(const std::string& beginText) {
  const std::size_t dash = beginText.find('-');
  return dash == std::string::npos ? beginText : beginText.substr(dash + 1);
}

ConferenceListRow MakeListRow(const meeting::MeetingInfo& info, const DisplayNameOf& nameOf) {
  ConferenceListRow row;
  const std::string owner = nameOf ? nameOf(info.owner.ToString()) : std::string();
  row.texts = {os::Utf16ToUtf8Lossy(info.subject),
               FormatBeginTime(info.beginTime),
               owner,
               MeetingStateText(info.status),
               os::Utf16ToUtf8Lossy(info.agenda),
               os::Utf16ToUtf8Lossy(info.summary),
               owner};
  row.mid = info.mid.GetID();
  row.record = info;
  row.state = info.status;
  return row;
}

// Running meetings lead, then later begin times: 200 comes before 100. Equal rows give false both
// ways, as the standard sorts require.
bool ListRowBefore(const ConferenceListRow& a, const ConferenceListRow& b) {
  if (!a.record || !b.record) return false;
  const bool aRunning = a.record->status == meeting::MeetingStatusRunning;
  const bool bRunning = b.record->status == meeting::MeetingStatusRunning;
  if (aRunning != bRunning) return aRunning;
  return a.record->beginTime > b.record->beginTime;
}

bool MeetingRowList::Add(ConferenceListRow row) {
  if (Has(row.mid)) return false;
  // Rows kept in order take the new row after its equals, which is where a
  // stable sort of the appended row puts it; a replaced row may have left
  // the order, and then the whole list is sorted again.
  if (std::is_sorted(rows_.begin(), rows_.end(), ListRowBefore)) {
    // std::move is only a cast here, so upper_bound still sees the whole row whichever argument is
    // evaluated first.
    rows_.insert(std::upper_bound(rows_.begin(), rows_.end(), row, ListRowBefore), std::move(row));
  } else {
    rows_.push_back(std::move(row));
    std::stable_sort(rows_.begin(), rows_.end(), ListRowBefore);
  }
  return true;
}

// The new row keeps the old position even if its state or time would move it in the order; the
// next Add sorts that out.
bool MeetingRowList::Replace(int64_t mid, ConferenceListRow row) {
  for (ConferenceListRow& existing : rows_) {
    if (existing.mid == mid) {
      existing = std::move(row);
      return true;
    }
  }
  return false;
}

bool MeetingRowList::Remove(int64_t mid) {
  const auto it = std::find_if(rows_.begin(), rows_.end(),
                               [mid](const ConferenceListRow& row) { return row.mid == mid; });
  if (it == rows_.end()) return false;
  rows_.erase(it);
  return true;
}

const ConferenceListRow* MeetingRowList::Find(int64_t mid) const {
  for (const ConferenceListRow& row : rows_) {
    if (row.mid == mid) return &row;
  }
  return nullptr;
}

void MeetingRowList::Clear() {
  rows_.clear();
  currentPage_ = 1;
}

int MeetingRowList::PageCount() const {
  if (rowsPerPage_ <= 0) return 0;
  // Rounds up: 21 rows at 10 a page give (21 + 9) / 10 = 3.
  return (RowCount() + rowsPerPage_ - 1) / rowsPerPage_;
}

// An empty list has no pages yet takes any number, which lets callers go to page 1 at any time.
bool MeetingRowList::ShowPage(int page) {
  if (!rows_.empty() && (page < 1 || page > PageCount())) return false;
  currentPage_ = page;
  return true;
}

// One step back is enough after one removal: with 11 rows at 10 a page, losing a row while on page
// 2 leads to page 1.
void MeetingRowList::KeepPageInRange() {
  if (currentPage_ > PageCount() && currentPage_ > 1) ShowPage(currentPage_ - 1);
}

std::vector<const ConferenceListRow*> MeetingRowList::VisibleRows() const {
  std::vector<const ConferenceListRow*> visible;
  if (rowsPerPage_ <= 0 || currentPage_ < 1) return visible;
  const std::size_t begin = static_cast<std::size_t>(currentPage_ - 1) * rowsPerPage_;
  for (std::size_t i = begin; i < rows_.size() && i < begin + rowsPerPage_; ++i)
    visible.push_back(&rows_[i]);
  return visible;
}

PagerView ComputePager(int rowCount, int rowsPerPage, int currentPage, bool reset) {
  int count = 1, current = 1;
  if (!reset) {
    count = rowsPerPage > 0 ? (rowCount + rowsPerPage - 1) / rowsPerPage : 0;
    current = currentPage;
  }
  PagerView view;
  view.label = std::to_string(current) + " / " + std::to_string(std::max(count, 1)) + " 页";
  int firstCaption = 1;
  // Five captions slide with the page: of 10 pages, page 3 shows 1 to 5, page 5 shows 3 to 7, and
  // page 7 shows 6 to 10.
  if (count > 5 && current > 3) firstCaption = current >= count - 3 ? count - 4 : current - 2;
  for (int i = 0; i < 5; ++i) {
    view.captions[i] = std::to_string(firstCaption + i);
    view.numberEnabled[i] = count > i;
  }
  if (count > 1) {
    view.previous = view.first = current > 1;
    view.next = view.last = current < count;
  }
  return view;
}

}  // namespace meetinglist
