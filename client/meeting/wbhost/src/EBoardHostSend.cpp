// The send queue and the sender thread of the meeting whiteboard.
#include <cstring>

#include "network/session/WhiteBoardRecord.h"
#include "os/Thread.h"
#include "wbhost/BoardRecordView.h"
#include "wbhost/EBoardHost.h"

namespace wbhost {

using namespace network::session;

namespace {
constexpr int kSendAttempts = 5;
constexpr std::chrono::milliseconds kPass{10};
}  // namespace

EBoardHost::EBoardHost(BoardPane& pane, BoardLink& link, CEBoardMgr& history,
                       BoardHostOptions options)
    : pane_(pane), link_(link), history_(history), options_(std::move(options)) {
  if (!options_.tick_count) {
    options_.tick_count = [] {
      // The cast to 32 bits wraps after about 49.7 days. Ticks may therefore only be compared by
      // unsigned subtraction, as OnWatchdogTick does.
      return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now().time_since_epoch())
                                       .count());
    };
  }
  if (!options_.pause)
    options_.pause = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
}

EBoardHost::~EBoardHost() {
  // The range and request workers use the link, the history and this object, so they are joined
  // before anything is torn down.
  StopWorkers();
  {
    // Set under the lock: a sender between its check and its wait would
    // miss the wake-up and the join below would never return.
    std::lock_guard<std::mutex> lock(send_lock_);
    abandon_unsent_ = true;
    closing_ = true;
  }
  send_changed_.notify_all();
  if (sender_.joinable()) sender_.join();
}

void EBoardHost::SetMeeting(const std::string& meeting_id, int sync_mode) {
  std::lock_guard<std::mutex> lock(meeting_lock_);
  meeting_id_ = meeting_id;
  sync_mode_ = sync_mode;
}

// Returns a copy, because worker threads ask for the id while SetMeeting may be changing it.
std::string EBoardHost::MeetingId() const {
  std::lock_guard<std::mutex> lock(meeting_lock_);
  return meeting_id_;
}

// Builds a packet for the wire. Its length field counts head and body, which is what OnWBData
// checks on the other side. Unusable input gives an empty packet, and Offer refuses that.
std::vector<uint8_t> EBoardHost::MakePacket(uint8_t op, const void* record, int size,
                                            uint32_t number) {
  if (!record || size < 1 || size > kMaxSendRecord) return {};
  std::vector<uint8_t> packet(wb::kHeadSize + static_cast<size_t>(size), 0);
  wb::Store<int32_t>(packet.data(), wb::kHeadLength, size + static_cast<int32_t>(wb::kHeadSize));
  packet[wb::kHeadType] = op;
  wb::Store<uint32_t>(packet.data(), wb::kHeadNumber, number);
  std::memcpy(packet.data() + wb::kHeadSize, record, static_cast<size_t>(size));
  return packet;
}

void EBoardHost::SendWBData(const void* bytes, int size, int op) {
  if (!send_enabled_) return;
  // A record the sender could never hand on is not queued: it would hold
  // back every record behind it.
  if (!bytes || size < 1 || size > kMaxSendRecord) return;
  auto record = std::make_unique<WBSendRecord>();
  record->op = static_cast<uint32_t>(op);
  record->data.assign(static_cast<const uint8_t*>(bytes),
                      static_cast<const uint8_t*>(bytes) + size);
  // The meeting is fixed when the record is queued, so a record sent late still goes to the
  // meeting it was drawn in.
  record->meetingId = MeetingId();
  {
    std::lock_guard<std::mutex> lock(send_lock_);
    send_.push_back(std::move(record));
  }
  send_changed_.notify_all();
}

int EBoardHost::QueuedRecords() {
  std::lock_guard<std::mutex> lock(send_lock_);
  return static_cast<int>(send_.size());
}

bool EBoardHost::SenderRunning() { return sender_running_; }

// Succeeds only when the link takes the whole packet; a partial send counts as a failure and is
// repeated from the start. The pauses grow with the square of the attempt: factor 50 gives 50,
// 200, 450, 800 and 1250 ms, so a failed offer blocks its caller for 2750 ms besides the sends.
bool EBoardHost::Offer(const std::function<int(uint8_t*, int)>& send, std::vector<uint8_t>& packet,
                       int pause_factor) {
  if (packet.empty()) return false;
  const int whole = static_cast<int>(packet.size());
  for (int attempt = 1; attempt <= kSendAttempts; ++attempt) {
    if (send(packet.data(), whole) == whole) return true;
    options_.pause(std::chrono::milliseconds(pause_factor * attempt * attempt));
  }
  return false;
}

bool EBoardHost::SendPacket(const std::string& meeting_id, uint8_t op, const uint8_t* bytes,
                            int size) {
  if (meeting_id.empty()) return false;
  // The number is 0 here; the record's real number comes back with its acknowledgement.
  std::vector<uint8_t> packet = MakePacket(op, bytes, size, 0);
  return Offer(
      [&](uint8_t* data, int length) { return link_.SendWBPacket(meeting_id, data, length); },
      packet, 50);
}

// Unlike SendPacket, this passes on the given number, so history sent to a member keeps its
// numbering.
bool EBoardHost::SendPacketTo(const std::string& meeting_id, const std::string& member, uint8_t op,
                              const uint8_t* bytes, int size, uint32_t number) {
  std::vector<uint8_t> packet = MakePacket(op, bytes, size, number);
  return Offer([&](uint8_t* data,
                   int length) { return link_.SendWBPacketTo(meeting_id, member, data, length); },
               packet, 50);
}

// True lets the sender drop the record from its queue; on false it stays there and is tried again
// on a later pass.
bool EBoardHost::SavePacket(const WBSendRecord& record) {
  if (record.meetingId.empty()) return false;
  // A range announcement is no board content. Reporting it as saved takes it out of the queue
  // without storing it.
  if (record.op == DRAW_RANGE) return true;
  return history_.AddRecord(static_cast<int>(record.data.size()), record.meetingId,
                            record.data.data(), record.number);
}

// Marks the queued record with this GUID as acknowledged and gives it its number; the sender
// thread then saves and removes it. A GUID that is not in the queue only raises the last number.
void EBoardHost::OnAcknowledge(const uint8_t* guid16, uint32_t number) {
  RaiseLastNumber(number);
  {
    std::lock_guard<std::mutex> lock(send_lock_);
    for (auto& record : send_) {
      if (record->data.size() >= 17 && std::memcmp(record->data.data() + 1, guid16, 16) == 0) {
        record->number = number;
        record->acked = true;
      }
    }
  }
  send_changed_.notify_all();
}

void EBoardHost::RaiseLastNumber(uint32_t number) {
  std::lock_guard<std::mutex> lock(number_lock_);
  // The number only ever goes up here, so records arriving out of order cannot set it back.
  if (number > last_number_) last_number_ = number;
}

void EBoardHost::StartSender() {
  if (sender_running_) return;
  // A sender that has ended is still joinable, and assigning a new thread over a joinable one
  // would terminate the program.
  if (sender_.joinable()) sender_.join();
  closing_ = false;
  sender_running_ = true;
  sender_ = std::thread(&EBoardHost::SendWBDataProc, this);
}

// Each pass sends at most one record and saves at most one acknowledged record, releasing
// send_lock_ during both. A sent record stays queued until its acknowledgement arrives and
// SavePacket accepts it.
void EBoardHost::SendWBDataProc() {
  os::SetCurrentThreadName("CUIEBoardWnd::SendWBDataProc");
  std::unique_lock<std::mutex> lock(send_lock_);
  size_t shown_count = 0;  // the count the closing pop-up shows
  for (;;) {
    bool failed = false;
    // The first record not yet sent; an acknowledged one counts as sent,
    // and one in flight is not offered twice.
    WBSendRecord* next = nullptr;
    for (auto& record : send_) {
      if (!record->sent && !record->acked && !record->inFlight) {
        next = record.get();
        break;
      }
    }
    if (next) {
      next->inFlight = true;
      const std::string meeting = next->meetingId;
      // The data is copied because the lock is released for the send. `next` itself stays valid,
      // since records leave send_ only in this function.
      const std::vector<uint8_t> data = next->data;
      lock.unlock();
      const bool sent = SendPacket(meeting, static_cast<uint8_t>(next->op), data.data(),
                                   static_cast<int>(data.size()));
      lock.lock();
      next->inFlight = false;
      next->sent = next->sent || sent;
      failed = !sent;
    }
    WBSendRecord* acked = nullptr;
    for (auto& record : send_) {
      if (record->acked) {
        acked = record.get();
        break;
      }
    }
    if (acked) {
      // Saved from a copy, as OnAcknowledge may write to the queued record while the lock is
      // released.
      const WBSendRecord copy = *acked;
      lock.unlock();
      const bool saved = SavePacket(copy);
      lock.lock();
      if (saved) {
        send_.remove_if(
            [&](const std::unique_ptr<WBSendRecord>& record) { return record.get() == acked; });
      } else {
        failed = true;
      }
    }
    if (closing_) {
      // Once closing, a single failed send or save ends the wait, and whatever is still queued is
      // dropped with the rest.
      if (failed || abandon_unsent_ || send_.empty()) {
        send_.clear();
        send_enabled_ = false;
        break;
      }
      // The pop-up is renewed only when the count changes. The wait below tests the same
      // difference, so going from 3 records to 2 wakes the thread to show 2.
      if (send_.size() != shown_count) {
        shown_count = send_.size();
        pane_.ShowWaitText("正在等待白板数据发送完毕" + std::to_string(shown_count) + "...");
      }
    }
    if (failed) {
      // After a failure the record still counts as work, so the plain wait below would return at
      // once and spin; this pause prevents that.
      send_changed_.wait_for(lock, kPass);
      continue;
    }
    // Sleep until there is something to send or save, or the closing.
    send_changed_.wait(lock, [&] {
      if (closing_ && (abandon_unsent_ || send_.empty() || send_.size() != shown_count))
        return true;
      // Records sent but not yet acknowledged are no reason to wake; OnAcknowledge notifies when
      // that changes.
      for (auto& record : send_) {
        if (record->acked || (!record->sent && !record->inFlight)) return true;
      }
      return false;
    });
  }
  // Cleared while the lock is still held, so WaitForUnsentData cannot miss it between its check
  // and its wait.
  sender_running_ = false;
  lock.unlock();
  send_changed_.notify_all();
}

// Ends the sender at the close of a meeting. The callback is asked only when records are left;
// without a callback, or when it answers no, they are abandoned.
void EBoardHost::WaitForUnsentData(const std::function<bool(int unsent)>& keep_waiting) {
  if (!sender_running_) {
    closing_ = true;
    if (sender_.joinable()) sender_.join();
    return;
  }
  // Asked before the sender learns of the closing, so its count of the
  // records still to go is what the pop-up shows last.
  const int unsent = QueuedRecords();
  if (unsent != 0) {
    if (keep_waiting && keep_waiting(unsent)) {
      pane_.ShowWaitText("正在等待白板数据发送完毕...");
    } else {
      abandon_unsent_ = true;
    }
  }
  {
    // Set under the lock: the sender cannot miss it between its check and
    // its wait. A link that never acknowledges must not hold the meeting's
    // end forever: past the limit the records still queued are dropped.
    std::unique_lock<std::mutex> lock(send_lock_);
    closing_ = true;
    send_changed_.notify_all();
    if (!send_changed_.wait_for(lock, options_.closing_limit, [&] { return !sender_running_; })) {
      abandon_unsent_ = true;
      send_changed_.notify_all();
    }
  }
  // The sender sees the abandon flag only between sends, so this join can still last as long as an
  // offer in progress.
  if (sender_.joinable()) sender_.join();
  pane_.HideWaitText();
}

}  // namespace wbhost
