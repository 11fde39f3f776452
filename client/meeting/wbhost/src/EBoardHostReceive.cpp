// Incoming whiteboard data: conversion, acknowledgement, saving, the two
// queues and the UI-thread drain.
#include <algorithm>
#include <cstring>

#include "network/session/WhiteBoardRecord.h"
#include "wbhost/BoardRecordView.h"
#include "wbhost/EBoardHost.h"

namespace wbhost {

using namespace network::session;

namespace {
constexpr int kMaxPacket = 5000;
constexpr const char* kCacheLimitNotice = "当前版本数据已超过缓存最大限制\n请删掉部分白板数据";

// A record that is nothing but its head gives an empty view, so later field reads find no value
// instead of running past the end.
BoardRecordView BodyOf(const std::vector<uint8_t>& record) {
  if (record.size() <= wb::kHeadSize) return BoardRecordView(nullptr, 0);
  return BoardRecordView(record.data() + wb::kHeadSize, record.size() - wb::kHeadSize);
}

// Parts of one picture share the 16 bytes at offset 55. Only `next` has its op checked, so the
// caller must already know that `first` is a DRAW_PIC.
bool SamePicture(const std::vector<uint8_t>& first, const std::vector<uint8_t>& next) {
  const BoardRecordView a = BodyOf(first), b = BodyOf(next);
  return b.Op() == DRAW_PIC && a.SameBytes(55, b, 55, 16);
}
}  // namespace

// Groups the record types into the kinds the pane is given. Control and error types keep their own
// value, which QueueIncomingRecord switches on; 0 means unknown, and OnWBData drops such a packet.
int EBoardHost::KindOf(int type) {
  if (type >= DRAW_ARROW && type <= DRAW_SIGN) return 254;
  if (type == DRAW_PIC || type == DRAW_BACKGROUND) return 188;
  if (type >= DRAW_COLORS && type <= DRAW_SHAPES) return 244;
  if (type >= DRAW_DEL && type <= DRAW_SHIFT) return 147;
  if (type >= DRAW_ADDVIEW && type <= DRAW_CLOSECANVAS) return 222;
  if (type >= DRAW_HISTORY && type <= WB_ERROR_HANDLEDATA) return type;
  return 0;
}

// Builds the same head-plus-body layout that OnWBData queues, for records read from the local
// store. Null, empty or oversized input gives an empty record, which OnReplayTick skips.
EBoardHost::PaneRecord EBoardHost::MakePaneRecord(const uint8_t* bytes, size_t size,
                                                  uint32_t number) {
  if (!bytes || size < 1 || size > static_cast<size_t>(kMaxSendRecord)) return {};
  // The op is byte 17. The index is capped so that a shorter record is not read past its end; its
  // kind and type are then stored as 0.
  const int op = bytes[std::min<size_t>(17, size - 1)];
  PaneRecord record(wb::kHeadSize + size, 0);
  wb::Store<int32_t>(record.data(), wb::kHeadNetType, size > 17 ? KindOf(op) : 0);
  // The length is size + 15 cut to 16 bits, so a 107-byte record stores 122.
  wb::Store<int32_t>(record.data(), wb::kHeadLength,
                     static_cast<int32_t>(static_cast<uint16_t>(size + 15)));
  record[wb::kHeadType] = size > 17 ? static_cast<uint8_t>(op) : 0;
  wb::Store<uint32_t>(record.data(), wb::kHeadNumber, number);
  std::memcpy(record.data() + wb::kHeadSize, bytes, size);
  return record;
}

// Checks a packet, acknowledges and stores it where needed, then queues a cleaned copy for
// OnDrainTick. Packets for a meeting other than the current one are dropped, so late data cannot
// reach the next board.
void EBoardHost::OnWBData(const std::string& meeting_id, const uint8_t* packet, int size) {
  if (!packet || size < static_cast<int>(wb::kHeadSize) || size > kMaxPacket) return;
  const std::string current = MeetingId();
  if (current.empty() || current != meeting_id) return;
  // Acknowledgements have a layout of their own, so they are handled before the length field is
  // checked.
  if (wb::Load<int32_t>(packet, wb::kHeadNetType) == WB_Response) {
    if (size >= static_cast<int>(wb::kAckSize)) {
      OnAcknowledge(packet + wb::kAckPacketGuid, wb::Load<uint32_t>(packet, wb::kAckQueueNumber));
    }
    return;
  }
  // The length field must describe the bytes delivered.
  const int32_t length = wb::Load<int32_t>(packet, wb::kHeadLength);
  if (length < static_cast<int32_t>(wb::kHeadSize) || length > size) return;
  const int type = packet[wb::kHeadType];
  const int kind = KindOf(type);
  if (kind == 0) return;
  size_t body = static_cast<size_t>(length) - wb::kHeadSize;
  // A record shorter than its head cannot be read by anyone.
  if (body > 0 && body < static_cast<size_t>(kRecordHeadSize)) return;
  // Records from WB_ERROR_OVER_CACHE upwards go on as a bare head; their body is neither stored
  // nor shown.
  if (type >= WB_ERROR_OVER_CACHE) body = 0;
  PaneRecord record(packet, packet + wb::kHeadSize + body);
  // The kind replaces the net type from the wire, because QueueIncomingRecord reads it from this
  // same field.
  wb::Store<int32_t>(record.data(), wb::kHeadNetType, kind);
  wb::Store<uint16_t>(record.data(), wb::kHeadLastOpChannel, 0);
  const uint32_t number = wb::Load<uint32_t>(packet, wb::kHeadNumber);
  const uint8_t* bytes = record.data() + wb::kHeadSize;
  // Such a record may be one of our own still in the send queue. Matching its GUID marks it
  // acknowledged, so the sender saves it and does not offer it again.
  if (body > 0 && bytes[18] != 0) OnAcknowledge(bytes + 1, number);
  // Control and error records describe the synchronisation, not the board, so they stay out of the
  // history.
  if (body > 0 && (type < DRAW_HISTORY || type > WB_ERROR_HANDLEDATA)) {
    history_.AddRecord(static_cast<int>(body), meeting_id, bytes, number);
  }
  QueueIncomingRecord(std::move(record), std::string());
}

// Acts on control and error records at once and queues the drawable ones for the drain tick.
void EBoardHost::QueueIncomingRecord(PaneRecord record, const std::string& sender) {
  const BoardRecordView body = BodyOf(record);
  const int kind = wb::Load<int32_t>(record.data(), wb::kHeadNetType);
  const uint32_t number = wb::Load<uint32_t>(record.data(), wb::kHeadNumber);
  // History data still arriving pushes back the stall limit that OnWatchdogTick checks.
  if (body.HistoryFlag() > 0) last_history_tick_ = options_.tick_count();
  switch (kind) {
    case OLDDATA_DATARECEIVE_OK:
      // The end record carries the highest number that was sent, at offset 55. Members who
      // announced exactly that number have nothing more to offer, so CompareRanges can pass over
      // them.
      if (body.size() > 0 && sync_mode_ != 1) {
        const uint32_t up_to = body.Read<uint32_t>(55).value_or(0);
        {
          std::lock_guard<std::mutex> lock(number_lock_);
          last_number_ = up_to;
        }
        std::lock_guard<std::mutex> lock(ranges_lock_);
        for (auto& [member, range] : ranges_) {
          if (range.number == up_to) range.upToDate = true;
        }
      }
      watchdog_running_ = false;
      EndHistorySync();
      return;
    case OLDDATA_DATARECEIVE_NO:
      watchdog_running_ = false;
      EndHistorySync();
      return;
    case WB_ERROR_OVER_CACHE:
      // Once per run of such records.
      if (!cache_limit_shown_.exchange(true)) pane_.PostNotice(kCacheLimitNotice);
      return;
    default:
      break;
  }
  // Any kind that gets this far ends the run, so the next over-cache record shows its notice
  // again.
  cache_limit_shown_ = false;
  switch (kind) {
    case WB_ERROR_PACKET:
    case WB_ERROR_MALLOC:
    case WB_ERROR_HANDLEDATA:
      return;
    case DRAW_HISTORY: {
      HistoryRequestItem item{MeetingId(), sender, body.Read<uint32_t>(51).value_or(0),
                              body.Read<uint32_t>(55).value_or(0)};
      bool added = false;
      {
        std::lock_guard<std::mutex> lock(requests_lock_);
        // One waiting request per member and meeting is enough; a repeat is dropped while the
        // first is still queued.
        const bool queued =
            std::any_of(requests_.begin(), requests_.end(), [&](const HistoryRequestItem& other) {
              return other.meetingId == item.meetingId && other.requester == item.requester;
            });
        if (!queued) {
          requests_.push_back(item);
          added = true;
        }
      }
      // Called after the lock is released, since StartRequestWorker takes requests_lock_ itself.
      if (added) StartRequestWorker();
      return;
    }
    case DRAW_RANGE: {
      if (!body.Holds(59, 32)) return;
      const char* text = reinterpret_cast<const char*>(body.data() + 59);
      // A name that fills all 32 bytes has no terminator, so the length is bounded.
      const std::string member(text, strnlen(text, 32));
      if (member.empty()) return;
      const uint32_t up_to = body.Read<uint32_t>(55).value_or(0);
      {
        std::lock_guard<std::mutex> lock(ranges_lock_);
        ranges_[member] = MemberRange{up_to == last_number_, up_to};
      }
      // A new announcement gives CompareRanges its full number of attempts again.
      sync_attempts_ = 0;
      StartRangeWorker();
      return;
    }
    default:
      break;
  }
  RaiseLastNumber(number);
  // The two queues let OnDrainTick draw history before live records.
  std::lock_guard<std::mutex> lock(incoming_lock_);
  (body.HistoryFlag() > 0 ? history_records_ : live_).push_back(std::move(record));
}

void EBoardHost::ApplyRecord(const PaneRecord& record) {
  if (MeetingId().empty()) return;
  // A record that came both live and within a history, or from the local
  // history and again from the service, is drawn once: moves and shifts
  // drawn twice would leave a different board.
  const BoardRecordView body = BodyOf(record);
  if (body.Holds(1, 16)) {
    std::array<uint8_t, 16> guid;
    std::memcpy(guid.data(), body.data() + 1, 16);
    // An all-zero GUID cannot tell records apart, so those are never filtered as repeats.
    if (guid != std::array<uint8_t, 16>{} && !applied_.insert(guid).second) return;
  }
  pane_.ReceiveWBData(record.data(), record.size(), show_received_);
}

// Takes one record per tick, or all queued parts of one picture. History goes first; live records
// wait until synchronisation is over and sending is enabled, so they are drawn on top of a
// complete board.
void EBoardHost::OnDrainTick() {
  std::list<PaneRecord> taken;
  {
    std::lock_guard<std::mutex> lock(incoming_lock_);
    std::list<PaneRecord>* queue = nullptr;
    if (sync_in_progress_) {
      if (!history_records_.empty()) queue = &history_records_;
    } else if (!history_records_.empty()) {
      queue = &history_records_;
    } else if (send_enabled_ && !live_.empty()) {
      queue = &live_;
    }
    if (!queue) return;
    taken.splice(taken.end(), *queue, queue->begin());
    // Every part of one picture goes in the same tick.
    if (BodyOf(taken.front()).Op() == DRAW_PIC) {
      // With parts A1, A2, A3 and then B1 queued, this tick takes the three A parts and leaves B1
      // for the next.
      while (!queue->empty() && SamePicture(taken.front(), queue->front())) {
        taken.splice(taken.end(), *queue, queue->begin());
      }
    }
  }
  // Drawn after the lock is released, so receiving can go on queueing meanwhile.
  for (const PaneRecord& record : taken) ApplyRecord(record);
}

void EBoardHost::ClearIncoming() {
  std::lock_guard<std::mutex> lock(incoming_lock_);
  live_.clear();
  history_records_.clear();
}

}  // namespace wbhost
