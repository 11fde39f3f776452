// The rows of the meeting lists (the meetings tab and the large list dialog
// share them): seven column texts made from a meeting record, the order in
// which the lists show them, and the row store with its page position.
//
// Threads: a MeetingRowList is not locked itself; its owner (the meetings
// tab) holds its list lock around every call, the large list dialog too.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "meeting/Meeting.h"

// One row: texts 0 subject, 1 begin time "%Y-%m-%d %H:%M" (local), 2 the
// owner's display name, 3 the state text, 4 agenda, 5 summary, 6 the owner's
// display name again.
struct ConferenceListRow {
  std::array<std::string, 7> texts;
  int64_t mid = 0;
  std::optional<meeting::MeetingInfo> record;  // absent in the copies views get
  int32_t state = -1;
};

namespace meetinglist {

// The display name of an account id text (remark, else nickname, else the
// account); empty when no contact cache is at hand.
using DisplayNameOf = std::function<std::string(const std::string& accountId)>;

// "未知", "未开始", "进行中", "已结束", "已取消" for -1 to 3; empty otherwise.
std::string MeetingStateText(int32_t state);
// Seconds since 1970 as local "%Y-%m-%d %H:%M".
std::string FormatBeginTime(int64_t seconds);
// The time column without its year: the text after the first "-".
std::string TimeWithoutYear(const std::string& beginText);

ConferenceListRow MakeListRow(const meeting::MeetingInfo& info, const DisplayNameOf& nameOf);

// The lists' order: a running meeting before any other, then the later
// begin time first. False when either row lacks its record, so a stable sort
// keeps such rows where they are.
bool ListRowBefore(const ConferenceListRow& a, const ConferenceListRow& b);

// The rows and the page the list shows. Pages count from 1.
class MeetingRowList {
 public:
  explicit MeetingRowList(int rowsPerPage) : rowsPerPage_(rowsPerPage) {}

  // Appends a row whose meeting is not listed yet and re-sorts; false (and
  // nothing changes) when the meeting already has a row.
  bool Add(ConferenceListRow row);
  // Replaces the row of a meeting in place; false when there is none.
  bool Replace(int64_t mid, ConferenceListRow row);
  bool Remove(int64_t mid);
  bool Has(int64_t mid) const { return Find(mid) != nullptr; }
  const ConferenceListRow* Find(int64_t mid) const;
  void Clear();

  int RowCount() const { return static_cast<int>(rows_.size()); }
  int RowsPerPage() const { return rowsPerPage_; }
  // Rows divided by rows per page, rounded up (0 without rows).
  int PageCount() const;
  int CurrentPage() const { return currentPage_; }
  // Refuses a page outside 1..PageCount() while there are rows; without rows
  // any page is taken.
  bool ShowPage(int page);
  // After a removal: back one page when the current one is past the end.
  void KeepPageInRange();
  std::vector<const ConferenceListRow*> VisibleRows() const;
  const std::vector<ConferenceListRow>& Rows() const { return rows_; }

 private:
  int rowsPerPage_;
  int currentPage_ = 1;
  std::vector<ConferenceListRow> rows_;
};

// What the pager of the meetings tab shows: the label, the captions and
// enabling of the five page-number buttons and of previous, next, first and
// last.
struct PagerView {
  std::string label;
  std::array<std::string, 5> captions;
  std::array<bool, 5> numberEnabled{};
  bool previous = false, next = false, first = false, last = false;
};

// reset: page count and current page are taken as 1.
PagerView ComputePager(int rowCount, int rowsPerPage, int currentPage, bool reset);

}  // namespace meetinglist
