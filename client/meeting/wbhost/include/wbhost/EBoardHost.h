// The meeting side of the whiteboard pane: everything the meeting pane
// (CUIEBoardWnd / CUIConferenceEBoardWnd) does between the whiteboard pane
// and the meeting service, without the window.
//
// - Sending: SendWBData copies a record into the send queue; the sender
//   thread "CUIEBoardWnd::SendWBDataProc" hands the records in order to the
//   meeting service, each behind the 15-byte head, keeps each until the
//   service acknowledges it, then saves it into the meeting's history.
// - Receiving: OnWBData (any thread) converts, acknowledges, saves and
//   queues; the pane window's 30 ms timer calls OnDrainTick, which applies
//   one record (or all parts of one picture) per tick, history first.
// - Replay and synchronisation: StartHistoryReplay reads the local history;
//   the pane window's 10 ms timer calls OnReplayTick, one entry per tick;
//   then the missing history is asked of the service (sync mode 1) or of
//   the member with the most (sync mode 0, range announcements). The 100 ms
//   timer calls OnWatchdogTick, which ends a synchronisation that stalled
//   for 5 s. Members' history requests are answered by a worker.
//
// The window plugs in through BoardPane; the meeting service through
// BoardLink. Times come from the injected tick clock, pauses from the
// injected pause, so both can be driven by a test.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "wbhost/EBoardMgr.h"

namespace wbhost {

// The pane window's side; every call comes on the UI thread unless noted.
class BoardPane {
 public:
  virtual ~BoardPane() = default;
  // Hands a received record (the 15-byte head and the record, as one
  // block, valid for the call) to the whiteboard pane.
  virtual void ReceiveWBData(const uint8_t* packet, size_t size, bool show) = 0;
  virtual void SetShowRecv(bool show) = 0;
  virtual void ResetBoard() = 0;
  virtual void EnableWindow(bool enable) = 0;
  // The wait pop-up; may be called from the host's workers and the
  // delivering thread: the window posts them to its UI thread.
  virtual void ShowWaitText(const std::string& text) = 0;
  virtual void HideWaitText() = 0;
  // "当前版本数据已超过缓存最大限制\n请删掉部分白板数据" for the main window; any thread.
  virtual void PostNotice(const std::string& text) = 0;
};

// The meeting service: bytes accepted, the packet length when whole.
class BoardLink {
 public:
  virtual ~BoardLink() = default;
  virtual int SendWBPacket(const std::string& meeting_id, uint8_t* packet, int length) = 0;
  virtual int SendWBPacketTo(const std::string& meeting_id, const std::string& member,
                             uint8_t* packet, int length) = 0;
  virtual int RequestWBHistory(const std::string& meeting_id, const std::string& member,
                               uint8_t* packet, int length) = 0;
};

struct BoardHostOptions {
  // GetTickCount: milliseconds of a monotonic clock.
  std::function<uint32_t()> tick_count;
  // Waits between retries of a send; the real one sleeps.
  std::function<void(std::chrono::milliseconds)> pause;
  std::string account;    // the local account text (range announcements)
  std::string user_name;  // at most 31 bytes go into history requests
  // The range worker compares members' ranges every 10 ms; without it the
  // owner runs CompareRanges itself.
  bool run_range_worker = true;
  // How long the meeting's end waits for queued records to be acknowledged
  // before it drops them.
  std::chrono::milliseconds closing_limit{std::chrono::seconds(30)};
};

class EBoardHost {
 public:
  EBoardHost(BoardPane& pane, BoardLink& link, CEBoardMgr& history, BoardHostOptions options);
  ~EBoardHost();  // stops the workers; unsent records are dropped
  EBoardHost(const EBoardHost&) = delete;
  EBoardHost& operator=(const EBoardHost&) = delete;

  // Meeting data written by the meeting window when a meeting starts.
  void SetMeeting(const std::string& meeting_id, int sync_mode);
  std::string MeetingId() const;

  // --- sending (UI thread)
  void SendWBData(const void* bytes, int size, int op);
  // Sets the closing state and waits for the sender to finish. With records
  // still queued, `keep_waiting` (null: no) is asked with their number:
  // true waits until they are acknowledged and saved (the wait pop-up
  // counts them down), false drops them.
  void WaitForUnsentData(const std::function<bool(int unsent)>& keep_waiting);
  int QueuedRecords();

  // --- receiving (any thread)
  void OnWBData(const std::string& meeting_id, const uint8_t* packet, int size);
  // --- UI-thread timers
  void OnDrainTick();
  bool StartHistoryReplay();
  void OnReplayTick();
  void OnWatchdogTick();
  void StopHistoryReplay();
  // Ends the meeting's board: stops replay and workers, waits for (or
  // drops) unsent records, forgets the meeting.
  void CloseMeetingBoard(const std::function<bool(int unsent)>& keep_waiting);

  // State, for the window and for tests.
  uint32_t LastNumber() const { return last_number_; }
  bool SendEnabled() const { return send_enabled_; }
  bool SyncInProgress() const { return sync_in_progress_; }
  bool Replaying() const { return history_replay_; }
  bool SenderRunning();
  int SyncAttempts() const { return sync_attempts_; }
  // Runs one pass of the range comparison (the range worker does so every
  // 10 ms while members' ranges are known).
  void CompareRanges();

  // Builds a packet (15-byte head + record); empty when the record is not
  // 1 to 4981 bytes.
  static std::vector<uint8_t> MakePacket(uint8_t op, const void* record, int size, uint32_t number);
  // The 107-byte history control record.
  static std::vector<uint8_t> MakeControlRecord(uint8_t op, uint32_t from, uint32_t up_to,
                                                const std::string& text,
                                                const std::string& session_guid);

 private:
  struct WBSendRecord {
    uint32_t op = 0;
    std::vector<uint8_t> data;
    std::string meetingId;
    uint32_t number = 0;
    bool sent = false;
    bool inFlight = false;
    bool acked = false;
  };
  // An incoming record: the 15-byte head with the kind in place of netType,
  // then the record.
  using PaneRecord = std::vector<uint8_t>;
  struct HistoryRequestItem {
    std::string meetingId;
    std::string requester;
    uint32_t from = 0;
    uint32_t upTo = 0;
  };
  struct MemberRange {
    bool upToDate = false;
    uint32_t number = 0;
  };

  // sending
  // Offers a packet up to five times, pausing factor × n² ms after the
  // n-th refusal; true when the link took it whole.
  bool Offer(const std::function<int(uint8_t*, int)>& send, std::vector<uint8_t>& packet,
             int pause_factor);
  bool SendPacket(const std::string& meeting_id, uint8_t op, const uint8_t* bytes, int size);
  bool SendPacketTo(const std::string& meeting_id, const std::string& member, uint8_t op,
                    const uint8_t* bytes, int size, uint32_t number);
  bool SavePacket(const WBSendRecord& record);
  void OnAcknowledge(const uint8_t* guid16, uint32_t number);
  void StartSender();
  void SendWBDataProc();
  // receiving
  static int KindOf(int type);
  void QueueIncomingRecord(PaneRecord record, const std::string& sender);
  void ApplyRecord(const PaneRecord& record);
  void ClearIncoming();
  static PaneRecord MakePaneRecord(const uint8_t* bytes, size_t size, uint32_t number);
  void RaiseLastNumber(uint32_t number);
  // replay and synchronisation
  bool RequestHistory(uint32_t from, uint32_t up_to, const std::string& target);
  void EndHistorySync();
  void AnnounceRange();
  void StartRequestWorker();
  void HistoryRequestProc();
  void StartRangeWorker();
  void HistoryRangeProc();
  void StopWorkers();

  BoardPane& pane_;
  BoardLink& link_;
  CEBoardMgr& history_;
  BoardHostOptions options_;
  mutable std::mutex meeting_lock_;
  std::string meeting_id_;  // meeting_lock_
  std::atomic<int> sync_mode_{0};

  std::atomic<uint32_t> last_number_{0};
  std::mutex number_lock_;  // read-modify-write of last_number_
  std::atomic<bool> send_enabled_{true};
  std::atomic<bool> closing_{false};
  std::atomic<bool> abandon_unsent_{false};
  std::atomic<bool> show_received_{true};
  std::atomic<bool> sync_in_progress_{false};
  std::atomic<bool> history_replay_{false};
  std::atomic<int> sync_attempts_{0};
  std::atomic<uint32_t> last_history_tick_{0};
  std::atomic<bool> cache_limit_shown_{false};
  std::atomic<bool> watchdog_running_{false};
  std::atomic<bool> stop_range_announcer_{false};

  std::mutex send_lock_;
  std::condition_variable send_changed_;
  std::list<std::unique_ptr<WBSendRecord>> send_;  // send_lock_
  std::thread sender_;                             // UI thread
  std::atomic<bool> sender_running_{false};

  std::mutex incoming_lock_;
  std::list<PaneRecord> live_;             // incoming_lock_
  std::list<PaneRecord> history_records_;  // incoming_lock_

  std::set<std::array<uint8_t, 16>> applied_;  // UI thread: packet GUIDs on the board
  std::vector<EboardHistoryEntry> replay_;     // UI thread
  size_t replay_next_ = 0;                     // UI thread

  std::mutex requests_lock_;
  std::condition_variable requests_changed_;
  std::list<HistoryRequestItem> requests_;  // requests_lock_
  std::thread request_worker_;              // requests_lock_ for its start
  bool request_worker_stop_ = false;        // requests_lock_

  std::mutex ranges_lock_;
  std::condition_variable ranges_changed_;
  std::map<std::string, MemberRange> ranges_;  // ranges_lock_
  std::thread range_worker_;                   // ranges_lock_ for its start
  std::mutex request_lock_;                    // serialises RequestHistory
};

}  // namespace wbhost
