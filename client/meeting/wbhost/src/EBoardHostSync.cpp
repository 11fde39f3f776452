// History replay from the local store, and synchronisation with the
// meeting service or the other members.
#include <cstring>

#include "network/session/WhiteBoardRecord.h"
#include "os/Guid.h"
#include "os/Thread.h"
#include "wbhost/BoardRecordView.h"
#include "wbhost/EBoardHost.h"

namespace wbhost {

using namespace network::session;

namespace {
// The session GUID is the last field: it starts at 91 and takes 16 bytes, which makes 107.
constexpr size_t kControlSize = 107;
constexpr uint32_t kSyncStallMs = 5000;
constexpr int kSyncRequests = 3;
constexpr std::chrono::milliseconds kRangePass{10};
constexpr const char* kReading = "正在读取白板历史记录...";
constexpr const char* kSyncing = "正在同步历史记录...";

// The stored rows already show the effect of these records, so on a freshly reset board there is
// nothing left for them to remove.
bool NotReplayed(int op) {
  return op == DRAW_CLOSECANVAS || op == DRAW_DELVIEW || op == DRAW_DEL || op == DRAW_CLEAR;
}
}  // namespace

// Builds the record for range announcements, history requests and the end of a history: op at 17,
// the two numbers at 51 and 55, text at 59 and the session GUID at 91. QueueIncomingRecord reads
// the numbers and text at these same offsets.
std::vector<uint8_t> EBoardHost::MakeControlRecord(uint8_t op, uint32_t from, uint32_t up_to,
                                                   const std::string& text,
                                                   const std::string& session_guid) {
  std::vector<uint8_t> record(kControlSize, 0);
  record[0] = 2;
  record[17] = op;
  record[18] = op == DRAW_HISTORY ? 0 : 1;
  wb::Store<uint32_t>(record.data(), 51, from);
  wb::Store<uint32_t>(record.data(), 55, up_to);
  // At most 31 bytes and the terminator; a cut never splits a UTF-8 or GBK
  // character, whose bytes all have the high bit set.
  size_t n = std::min<size_t>(text.size(), 31);
  while (n > 0 && n < text.size() && (static_cast<uint8_t>(text[n]) & 0x80) != 0 &&
         (static_cast<uint8_t>(text[n - 1]) & 0x80) != 0) {
    --n;
  }
  std::memcpy(record.data() + 59, text.data(), n);
  // Without a session GUID, or with one that doesn't parse, these bytes stay zero.
  if (!session_guid.empty()) TextToGuid(session_guid, record.data() + 91);
  return record;
}

// Resets the board and loads the local history; OnReplayTick then draws it piece by piece. Until
// that ends the window is disabled, SendWBData refuses records and received live records wait in
// their queue.
bool EBoardHost::StartHistoryReplay() {
  pane_.EnableWindow(false);
  ClearIncoming();
  // GUIDs remembered from an earlier pass would make ApplyRecord skip the same records on the
  // emptied board.
  applied_.clear();
  pane_.ResetBoard();
  cache_limit_shown_ = false;
  abandon_unsent_ = false;
  {
    std::lock_guard<std::mutex> lock(number_lock_);
    // RaiseLastNumber never lowers the number, so it has to start from 0 for the replay to rebuild
    // it.
    last_number_ = 0;
  }
  send_enabled_ = false;
  history_replay_ = true;
  sync_in_progress_ = true;
  replay_ = history_.LoadHistory(true, MeetingId(), true, 0, 0);
  replay_next_ = 0;
  if (!replay_.empty()) pane_.ShowWaitText(kReading);
  show_received_ = false;
  pane_.SetShowRecv(false);
  return true;
}

void EBoardHost::StopHistoryReplay() {
  history_replay_ = false;
  watchdog_running_ = false;
  replay_.clear();
  replay_next_ = 0;
}

// Draws one stored record per tick, or all consecutive parts of one picture, and starts the
// synchronisation on the tick that draws the last one. An empty history gets there on its first
// tick.
void EBoardHost::OnReplayTick() {
  if (!history_replay_) return;
  if (replay_next_ < replay_.size()) {
    const EboardHistoryEntry& first = replay_[replay_next_++];
    const BoardRecordView head(first.data.data(), first.data.size());
    auto apply = [&](const EboardHistoryEntry& entry) {
      // Raised for records that are not drawn too; otherwise the synchronisation would ask again
      // for numbers the store already holds.
      RaiseLastNumber(entry.number);
      if (!NotReplayed(BoardRecordView(entry.data.data(), entry.data.size()).Op())) {
        PaneRecord record = MakePaneRecord(entry.data.data(), entry.data.size(), entry.number);
        if (!record.empty()) ApplyRecord(record);
      }
    };
    apply(first);
    if (head.Op() == DRAW_PIC) {
      while (replay_next_ < replay_.size()) {
        const EboardHistoryEntry& next = replay_[replay_next_];
        const BoardRecordView part(next.data.data(), next.data.size());
        if (part.Op() != DRAW_PIC || !head.SameBytes(55, part, 55, 16)) break;
        apply(next);
        ++replay_next_;
      }
    }
    if (replay_next_ < replay_.size()) return;
  }
  replay_.clear();
  replay_next_ = 0;
  show_received_ = true;
  pane_.SetShowRecv(true);
  history_replay_ = false;
  sync_in_progress_ = false;
  send_enabled_ = true;
  StartSender();
  sync_attempts_ = 0;
  // In mode 1 the missing records are requested through the meeting packet; in other modes the
  // members compare their ranges, which starts with this one's announcement.
  if (sync_mode_ == 1) {
    sync_in_progress_ = true;
    pane_.ShowWaitText(kSyncing);
    if (RequestHistory(last_number_, 0, std::string())) {
      // Set before the watchdog starts, as a tick left from earlier could end the synchronisation
      // at once.
      last_history_tick_ = options_.tick_count();
      watchdog_running_ = true;
    } else {
      watchdog_running_ = false;
      EndHistorySync();
    }
  } else {
    AnnounceRange();
  }
}

// Gives the board back to the user and queues this member's highest number for the others. It goes
// straight into send_ and takes the normal path through the sender thread.
void EBoardHost::AnnounceRange() {
  pane_.HideWaitText();
  pane_.EnableWindow(true);
  auto record = std::make_unique<WBSendRecord>();
  record->op = DRAW_RANGE;
  record->data = MakeControlRecord(DRAW_RANGE, 0, last_number_, options_.account, std::string());
  record->meetingId = MeetingId();
  {
    std::lock_guard<std::mutex> lock(send_lock_);
    send_.push_back(std::move(record));
  }
  send_changed_.notify_all();
}

void EBoardHost::OnWatchdogTick() {
  if (!watchdog_running_) return;
  // Unsigned subtraction holds across the wrap of the tick: from 4294967000 to 5000 is 5296 ms,
  // which is over the limit.
  if (options_.tick_count() - last_history_tick_ > kSyncStallMs) {
    watchdog_running_ = false;
    EndHistorySync();
  }
}

// Sending is not switched on here; CompareRanges does that once it finds no member ahead.
void EBoardHost::EndHistorySync() {
  sync_in_progress_ = false;
  pane_.EnableWindow(true);
  pane_.HideWaitText();
}

// Asks for the records from `from` to `up_to`, where a `from` of 0 means the last known number.
// Mode 0 asks the member in `target`; the other modes send to the meeting and ignore `target`.
bool EBoardHost::RequestHistory(uint32_t from, uint32_t up_to, const std::string& target) {
  std::lock_guard<std::mutex> serial(request_lock_);
  if (from == 0) from = last_number_;
  const std::string meeting = MeetingId();
  if (meeting.empty()) return false;
  // The session GUID is made once per meeting and kept in its store, so later requests carry the
  // same one.
  std::string session = history_.GetSessionGuid(meeting);
  if (session.empty()) {
    session = os::GuidToString(os::NewGuid());
    history_.SetSessionGuid(meeting, session);
  }
  const std::vector<uint8_t> record =
      MakeControlRecord(DRAW_HISTORY, from, up_to, options_.user_name, session);
  std::vector<uint8_t> packet =
      MakePacket(DRAW_HISTORY, record.data(), static_cast<int>(record.size()), from);
  return Offer(
      [&](uint8_t* data, int length) {
        return sync_mode_ == 0 ? link_.RequestWBHistory(meeting, target, data, length)
                               : link_.SendWBPacket(meeting, data, length);
      },
      packet, 10);
}

void EBoardHost::StartRequestWorker() {
  std::lock_guard<std::mutex> lock(requests_lock_);
  // Joinable means the worker already runs; it serves all requests until StopWorkers.
  if (request_worker_.joinable() || request_worker_stop_) return;
  request_worker_ = std::thread(&EBoardHost::HistoryRequestProc, this);
}

// Answers one queued request at a time: it sends the stored records with their own numbers, then
// an end record. The lock is released for loading and sending, so new requests can be queued
// meanwhile.
void EBoardHost::HistoryRequestProc() {
  std::unique_lock<std::mutex> lock(requests_lock_);
  for (;;) {
    requests_changed_.wait(lock, [&] { return request_worker_stop_ || !requests_.empty(); });
    if (request_worker_stop_) break;
    const HistoryRequestItem item = requests_.front();
    requests_.pop_front();
    lock.unlock();
    const std::vector<EboardHistoryEntry> entries =
        history_.LoadHistory(true, item.meetingId, false, item.from, item.upTo);
    uint32_t highest = 0;
    for (const EboardHistoryEntry& entry : entries) {
      const BoardRecordView record(entry.data.data(), entry.data.size());
      SendPacketTo(item.meetingId, item.requester, static_cast<uint8_t>(record.Op()),
                   entry.data.data(), static_cast<int>(entry.data.size()), entry.number);
      highest = std::max(highest, entry.number);
    }
    // The end record names the highest number found: for a request from 41 that found records up
    // to 57 it says 57. If none were found it repeats `from`.
    const std::vector<uint8_t> done =
        MakeControlRecord(OLDDATA_DATARECEIVE_OK, item.from, highest > 0 ? highest : item.from,
                          std::string(), std::string());
    SendPacketTo(item.meetingId, item.requester, OLDDATA_DATARECEIVE_OK, done.data(),
                 static_cast<int>(done.size()), 0);
    lock.lock();
  }
}

void EBoardHost::StartRangeWorker() {
  std::lock_guard<std::mutex> lock(ranges_lock_);
  if (!options_.run_range_worker || range_worker_.joinable() || stop_range_announcer_) return;
  range_worker_ = std::thread(&EBoardHost::HistoryRangeProc, this);
}

void EBoardHost::HistoryRangeProc() {
  std::unique_lock<std::mutex> lock(ranges_lock_);
  while (!stop_range_announcer_) {
    // CompareRanges takes ranges_lock_ itself, so holding it here would deadlock.
    lock.unlock();
    CompareRanges();
    lock.lock();
    ranges_changed_.wait_for(lock, kRangePass, [&] { return stop_range_announcer_.load(); });
  }
}

// Compares the announced numbers with our own. With our last at 120, A at 150, B at 90 and C at
// 180, it sends our range to B, so that B can see it is behind, and asks C for 121 to 180. A is
// looked at again once our number has changed.
void EBoardHost::CompareRanges() {
  if (sync_in_progress_) return;
  const uint32_t last = last_number_;
  std::string best, behind;
  uint32_t best_number = 0;
  {
    std::lock_guard<std::mutex> lock(ranges_lock_);
    for (const auto& [member, range] : ranges_) {
      if (range.upToDate) continue;
      if (range.number > last && (best.empty() || range.number > best_number)) {
        best = member;
        best_number = range.number;
      } else if (range.number < last) {
        behind = member;
      }
    }
  }
  const std::string meeting = MeetingId();
  if (!behind.empty()) {
    const std::vector<uint8_t> record =
        MakeControlRecord(DRAW_RANGE, 0, last, options_.account, std::string());
    if (SendPacketTo(meeting, behind, DRAW_RANGE, record.data(), static_cast<int>(record.size()),
                     0)) {
      std::lock_guard<std::mutex> lock(ranges_lock_);
      // Keeps the same member from being sent the range again on every pass; a new announcement
      // from it replaces this entry.
      ranges_[behind].upToDate = true;
    }
  }
  if (best.empty()) {
    // Nobody is ahead, so live records may be drawn and sent again.
    send_enabled_ = true;
    return;
  }
  // Limits the requests made in a row; a received announcement or a finished replay sets the count
  // back to 0.
  if (sync_attempts_ >= kSyncRequests) {
    watchdog_running_ = false;
    EndHistorySync();
    return;
  }
  ++sync_attempts_;
  sync_in_progress_ = true;
  send_enabled_ = false;
  pane_.ShowWaitText(kSyncing);
  if (RequestHistory(last + 1, best_number, best)) {
    {
      std::lock_guard<std::mutex> lock(ranges_lock_);
      // Marked only after the request went out, so a failed one is tried again on a later pass.
      ranges_[best].upToDate = true;
    }
    last_history_tick_ = options_.tick_count();
    watchdog_running_ = true;
  } else {
    sync_in_progress_ = false;
    pane_.HideWaitText();
  }
}

// The stop flags stay set after the joins, so an announcement or request arriving late cannot
// start a worker again. CloseMeetingBoard clears them.
void EBoardHost::StopWorkers() {
  {
    std::lock_guard<std::mutex> lock(ranges_lock_);
    stop_range_announcer_ = true;
  }
  ranges_changed_.notify_all();
  if (range_worker_.joinable()) range_worker_.join();
  {
    std::lock_guard<std::mutex> lock(requests_lock_);
    request_worker_stop_ = true;
  }
  requests_changed_.notify_all();
  if (request_worker_.joinable()) request_worker_.join();
}

// Replay and workers stop first, so nothing new is requested while the sender finishes its queue.
// Only then is the meeting id emptied, after which OnWBData drops packets and the queues and board
// can be cleared for good.
void EBoardHost::CloseMeetingBoard(const std::function<bool(int unsent)>& keep_waiting) {
  StopHistoryReplay();
  StopWorkers();
  // A replay or synchronisation cut short tells of itself no more.
  EndHistorySync();
  WaitForUnsentData(keep_waiting);
  SetMeeting(std::string(), sync_mode_);
  ClearIncoming();
  applied_.clear();
  pane_.ResetBoard();
  // The next meeting starts its workers afresh.
  std::lock_guard<std::mutex> requests(requests_lock_);
  request_worker_stop_ = false;
  requests_.clear();
  std::lock_guard<std::mutex> ranges(ranges_lock_);
  stop_range_announcer_ = false;
  ranges_.clear();
}

}  // namespace wbhost
