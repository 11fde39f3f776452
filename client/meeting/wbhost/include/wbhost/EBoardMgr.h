// The main program's single owner of the per-meeting whiteboard history
// stores.
//
// Callers only queue records (AddRecord copies and appends); the save thread
// "CEBoardMgr::SaveProc" records one request at a time into its meeting's
// store and commits a store whenever the queue has run dry, so a record is
// on disk soon after it arrived and a crash loses at most the records still
// queued. Stores open on the first use of their meeting and stay open until
// DeleteHistory or the destructor.
//
// Threads: every operation may be called from any thread. The queue lock
// and the store lock are never held together.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "wbhost/EboardHistoryDB.h"

namespace wbhost {

// What the history needs of the logged-in account: its data folder and the
// per-account database key.
struct BoardAccount {
  std::filesystem::path userDataDir;
  std::string databaseKey;
};
// Gives the account while the main window exists, nothing otherwise.
using BoardAccountSource = std::function<std::optional<BoardAccount>()>;

struct EboardHistoryEntry {
  uint32_t id = 0;  // the row's PKID; a still queued record: the largest PKID read + 1
  std::vector<uint8_t> data;
  uint32_t number = 0;
};

class CEBoardMgr {
 public:
  explicit CEBoardMgr(BoardAccountSource account);
  // Returns after every queued request is recorded and every store is
  // committed and closed.
  ~CEBoardMgr();
  CEBoardMgr(const CEBoardMgr&) = delete;
  CEBoardMgr& operator=(const CEBoardMgr&) = delete;

  // Queues a copy of the record for saving. False for an empty record, a
  // meeting id that is not a positive decimal number or a save thread that
  // cannot be started.
  bool AddRecord(int size, const std::string& meeting_id, const uint8_t* bytes, uint32_t number);
  // The stored history (from 0: all of it in row order; else by server
  // number from..to, to 0 meaning no limit) followed by the meeting's queued
  // records above the largest number read. The picture filter leaves out the
  // parts of pictures that the pane rebuilds from their document.
  std::vector<EboardHistoryEntry> LoadHistory(bool folder, const std::string& meeting_id,
                                              bool picture_filter, uint32_t from, uint32_t to);
  std::string GetSessionGuid(const std::string& meeting_id);
  void SetSessionGuid(const std::string& meeting_id, const std::string& guid_text);
  // <user data>/Meeting/<id>/WhiteBoard, created on demand; empty when the
  // flag is off, the id is not a meeting id or a level cannot be created.
  std::filesystem::path GetMeetingFolder(bool folder, const std::string& meeting_id);
  // Closes the meeting's store, drops its queued records and deletes its
  // whiteboard folder.
  void DeleteHistory(const std::string& meeting_id);

  // While held, the save thread records nothing and the queue only grows
  // (a caller that must see the queue as it stands, such as a check of the
  // merge of queued records into a loaded history).
  void HoldSaving(bool hold);
  // Waits until the save thread has recorded everything queued so far
  // (bounds a hang only; false when it did not finish in time).
  bool WaitUntilSaved(std::chrono::milliseconds limit = std::chrono::seconds(60));

 private:
  struct EboardSaveRequest {
    bool folder = true;
    std::string meetingId;
    uint32_t number = 0;
    std::vector<uint8_t> bytes;
  };
  using Stores = std::map<std::string, std::unique_ptr<EboardHistoryDB>>;

  void SaveProc();
  bool SaveRecord(const EboardSaveRequest& request);
  // The meeting's open store, opening it when needed; null when it cannot
  // be opened or there is no account. Store lock held.
  EboardHistoryDB* ReadyStore(bool folder, const std::string& meeting_id);
  static bool IsMeetingId(const std::string& meeting_id);

  BoardAccountSource account_;

  std::mutex store_lock_;
  Stores stores_;  // store_lock_

  std::mutex queue_lock_;
  std::condition_variable queue_changed_;
  std::list<EboardSaveRequest> queue_;  // queue_lock_
  bool busy_ = false;                   // queue_lock_: a request is being recorded
  bool stop_ = false;                   // queue_lock_
  bool held_ = false;                   // queue_lock_
  std::thread save_thread_;             // queue_lock_ for its start
};

}  // namespace wbhost
