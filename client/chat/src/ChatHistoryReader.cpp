// The chat window's history reader: one thread per window, asleep between
// loads.
#include "chat/ChatHistoryReader.h"

#include <algorithm>

#include "chat/ChatHistoryTools.h"
#include "chat/ContactInfo.h"
#include "chat/ContactMgr.h"

namespace {

// The newest rows, shown before the rest is read: a window's worth.
constexpr int kFirstPage = 50;
// Rows handed over at once after the first page: the window shows one
// slice per turn of its message loop.
constexpr size_t kSliceRows = 1000;

}  // namespace

// The thread starts here and sleeps in Run until the first Start. Deliver calls ready on that
// thread, not on the window's.
ChatHistoryReader::ChatHistoryReader(CContactMgr* contacts, std::function<void()> ready)
    : contacts_(contacts), ready_(std::move(ready)), thread_([this] { Run(); }) {}

// Setting stop_ under lock_ keeps the thread from missing it between testing its wait condition
// and falling asleep. The join waits for a read in progress, since Read does not look at stop_, so
// ready_ must not wait for the destroying thread.
ChatHistoryReader::~ChatHistoryReader() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

// Replaces the load under way: the new number in load_ makes Deliver refuse rows still coming from
// the earlier one, and slices not yet taken are dropped.
void ChatHistoryReader::Start(const ChatHistoryRequest& request) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    request_ = request;
    pending_ = true;
    ++load_;
    slices_.clear();
    lastQueued_ = false;
    busy_ = true;
  }
  wake_.notify_all();
}

// A running read is not interrupted; its rows are refused because load_ has moved on. lastQueued_
// is set over an empty queue so that the next TakeRows reports done.
void ChatHistoryReader::Cancel() {
  std::lock_guard<std::mutex> hold(lock_);
  ++load_;
  pending_ = false;
  slices_.clear();
  lastQueued_ = true;
  busy_ = false;
}

// Gives at most one slice a call. The call that takes the last slice already reports done; no rows
// with done true is a normal end too.
std::vector<ChatHistoryRow> ChatHistoryReader::TakeRows(bool* done) {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<ChatHistoryRow> rows;
  if (!slices_.empty()) {
    rows = std::move(slices_.front());
    slices_.pop_front();
  }
  if (slices_.empty() && lastQueued_ && !pending_) busy_ = false;
  if (done) *done = !busy_;
  return rows;
}

bool ChatHistoryReader::Busy() {
  std::lock_guard<std::mutex> hold(lock_);
  return busy_;
}

bool ChatHistoryReader::Deliver(uint64_t load, std::vector<ChatHistoryRow> rows, bool last) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (stop_ || load != load_ || pending_) return false;
    if (!rows.empty()) slices_.push_back(std::move(rows));
    if (last) lastQueued_ = true;
  }
  // Called without lock_, so that ready_ may call TakeRows: one thread cannot take this mutex
  // twice.
  ready_();
  return true;
}

void ChatHistoryReader::Run() {
  for (;;) {
    ChatHistoryRequest request;
    uint64_t load = 0;
    {
      std::unique_lock<std::mutex> hold(lock_);
      wake_.wait(hold, [&] { return stop_ || pending_; });
      if (stop_) return;
      // Copied under the lock, so that Start can write request_ while the read runs unlocked.
      request = request_;
      load = load_;
      pending_ = false;
    }
    // The newest page first, so that it shows while the rest is read.
    const int first = request.count > 0 ? request.count : kFirstPage;
    std::vector<ChatHistoryRow> newest = Read(request, first);
    // A set count is read in one go. Otherwise 49 rows mean there is nothing older, while a full
    // 50 calls for the second read.
    const bool complete = request.count > 0 || static_cast<int>(newest.size()) < first;
    const size_t shown = newest.size();
    const ChatHistoryRow oldestShown = shown ? newest.back() : ChatHistoryRow{};
    if (!Deliver(load, std::move(newest), complete) || complete) continue;

    std::vector<ChatHistoryRow> all = Read(request, 0);
    // The whole read starts with the page already handed over; messages
    // stored meanwhile come before it and are skipped with it.
    size_t from = std::min(shown, all.size());
    // Here shown is at least kFirstPage, so shown - 1 cannot wrap. Three messages stored since the
    // first read push the row from index 49 to 52, and from becomes 53. Without a match from keeps
    // the first page's length.
    for (size_t i = shown - 1; i < std::min(all.size(), shown + kFirstPage); ++i) {
      const ChatHistoryRow& r = all[i];
      if (r.sender == oldestShown.sender && r.dateTime == oldestShown.dateTime &&
          r.text == oldestShown.text && r.css == oldestShown.css) {
        from = i + 1;
        break;
      }
    }
    if (from >= all.size()) {
      // No rows are left, but the window still has to learn that the load is over.
      Deliver(load, {}, true);
      continue;
    }
    bool live = true;
    // 2500 remaining rows go out as 1000, 1000 and 500. A false from Deliver ends the loop early,
    // as the load was replaced, cancelled or stopped.
    while (live && from < all.size()) {
      const size_t end = std::min(all.size(), from + kSliceRows);
      std::vector<ChatHistoryRow> slice(std::make_move_iterator(all.begin() + from),
                                        std::make_move_iterator(all.begin() + end));
      from = end;
      live = Deliver(load, std::move(slice), from == all.size());
    }
  }
}

// Runs on the reader's thread without lock_, so a slow load does not hold up Start or TakeRows.
// Run passes a count of 0 for the whole range.
std::vector<ChatHistoryRow> ChatHistoryReader::Read(const ChatHistoryRequest& request, int count) {
  std::vector<ChatHistoryRow> rows;
  if (!contacts_) return rows;
  struct Stored {
    std::string sender, content;
    int64_t time;
  };
  std::vector<Stored> stored;
  const ChatTargetKind kind = request.kind;
  const std::string& target = request.target;
  const int64_t from = request.from, to = request.to;
  if (kind == ChatTargetContact || kind == ChatTargetTemporary) {
    for (auto& r : contacts_->LoadContactHistory(target, from, to, count))
      stored.push_back({std::move(r.sender), std::move(r.content), r.time});
  } else if (kind == ChatTargetGroup) {
    for (auto& r : contacts_->LoadGroupHistory(target, from, to, count))
      stored.push_back({std::move(r.sender), std::move(r.content), r.time});
  } else if (kind == ChatTargetMeeting) {
    for (auto& r : contacts_->LoadMeetingMessages(target, from, to, count))
      stored.push_back({std::move(r.sender), std::move(r.content), r.time});
  }
  if (stored.empty()) return rows;

  const std::map<std::string, ContactInfo> contacts = contacts_->GetAllContacts();
  const std::string defaultAvatar = contacts_->GetDefaultAvatarPath();
  const std::string groupKey =
      kind == ChatTargetGroup || kind == ChatTargetMeeting ? target : std::string();
  rows.reserve(stored.size());
  for (Stored& r : stored) {
    ContactInfo record;
    if (auto it = contacts.find(r.sender); it != contacts.end()) record = it->second;
    // A sender missing from the contacts still gets a row: "ann@host" gives the user id "ann", and
    // a sender without '@' is kept whole.
    if (record.key.empty()) {
      record.key = r.sender;
      record.userId = r.sender.substr(0, r.sender.find('@'));
    }
    if (record.avatarPath.empty()) record.avatarPath = defaultAvatar;
    ChatHistoryRow row;
    std::string css;
    ParseStyledText(r.content, row.text, css);
    ChatFontStyle style;
    CUIChatHistoryTools::CssToStyle(css, style);
    row.css = CUIChatHistoryTools::StyleToCss(style);
    std::string date, time;
    FormatMessageDateTime(r.time, date, time);
    row.dateTime = date + " " + time;
    row.displayName = GetContactDisplayName(record, groupKey);
    row.avatarPath = record.avatarPath;
    row.sender = std::move(r.sender);
    rows.push_back(std::move(row));
  }
  return rows;
}
