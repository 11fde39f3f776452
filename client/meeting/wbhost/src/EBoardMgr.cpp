/*
 * Keeps the whiteboard history of each meeting in a database of its own. AddRecord only queues a
 * copy; one save thread, started with the first record, folds the queue into the stores and
 * checkpoints them when it runs empty. LoadHistory joins the stored rows with what is still
 * queued, so callers needn't wait for the saving. queue_lock_ guards the queue and the thread's
 * flags, store_lock_ the open stores, and the two are never held together.
 */
#include "wbhost/EBoardMgr.h"

#include <system_error>

#include "network/session/WhiteBoardRecord.h"
#include "os/Thread.h"
#include "wbhost/HistoryFolding.h"

namespace wbhost {

namespace {
// A record too short to hold offset 103 is not filtered, since a missing value is never equal to
// 1. Where 103 can be read, 83 can be too.
bool PictureFiltered(const BoardRecordView& record) {
  return record.Op() == network::session::DRAW_PIC && record.Read<uint32_t>(103) == 1u &&
         record.Read<uint32_t>(83) != 1u;
}
}  // namespace

CEBoardMgr::CEBoardMgr(BoardAccountSource account) : account_(std::move(account)) {}

CEBoardMgr::~CEBoardMgr() {
  {
    std::lock_guard<std::mutex> lock(queue_lock_);
    // Stopping does not discard the queue: the thread saves what is left, even while saving is
    // held, and the stores are closed only after the join.
    stop_ = true;
  }
  queue_changed_.notify_all();
  if (save_thread_.joinable()) save_thread_.join();
  std::lock_guard<std::mutex> lock(store_lock_);
  for (auto& [key, store] : stores_) store->Close();
  stores_.clear();
}

// Accepts up to 19 digits without a leading zero. The id becomes a folder name and is converted to
// a number, so all public entry points that take one check it first.
bool CEBoardMgr::IsMeetingId(const std::string& meeting_id) {
  if (meeting_id.empty() || meeting_id.size() > 19 || meeting_id.front() == '0') return false;
  for (char c : meeting_id) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// True means queued, not stored; a later failure to save is not reported to the caller.
bool CEBoardMgr::AddRecord(int size, const std::string& meeting_id, const uint8_t* bytes,
                           uint32_t number) {
  if (size < 1 || !bytes || !IsMeetingId(meeting_id)) return false;
  EboardSaveRequest request;
  request.meetingId = meeting_id;
  request.number = number;
  request.bytes.assign(bytes, bytes + size);
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(queue_lock_);
    if (stop_) return false;
    if (!save_thread_.joinable()) {
      try {
        save_thread_ = std::thread(&CEBoardMgr::SaveProc, this);
      } catch (const std::system_error&) {
        return false;
      }
    }
    // The save thread only sleeps on an empty queue or while held (and
    // HoldSaving wakes it): waking it for every record of a burst would cost
    // each caller a wake-up and the thread a turn on the queue lock.
    wake = queue_.empty() && !held_;
    queue_.push_back(std::move(request));
  }
  if (wake) queue_changed_.notify_all();
  return true;
}

void CEBoardMgr::SaveProc() {
  os::SetCurrentThreadName("CEBoardMgr::SaveProc");
  std::unique_lock<std::mutex> lock(queue_lock_);
  for (;;) {
    // Stopping overrides a hold, so the destructor cannot wait forever on a held queue.
    queue_changed_.wait(lock, [&] { return stop_ || (!held_ && !queue_.empty()); });
    if (queue_.empty()) break;  // stopping, and everything is recorded
    EboardSaveRequest request = std::move(queue_.front());
    queue_.pop_front();
    // Between leaving the queue and being stored, a record shows only in this flag; without it
    // WaitUntilSaved would return too early.
    busy_ = true;
    // Taken under the lock. A burst of 100 records already queued is checkpointed once, after the
    // last, and not 100 times.
    const bool drained = queue_.empty();
    lock.unlock();
    SaveRecord(request);
    if (drained) {
      // Nothing waits: what was recorded goes to disk now.
      std::lock_guard<std::mutex> stores(store_lock_);
      for (auto& [key, store] : stores_) store->Checkpoint();
    }
    lock.lock();
    busy_ = false;
    queue_changed_.notify_all();
  }
}

// store_lock_ is held for the whole folding, so LoadHistory cannot read rows that are only half
// updated.
bool CEBoardMgr::SaveRecord(const EboardSaveRequest& request) {
  std::lock_guard<std::mutex> lock(store_lock_);
  EboardHistoryDB* store = ReadyStore(request.folder, request.meetingId);
  if (!store) return false;
  return RecordIntoHistory(*store, request.bytes.data(), request.bytes.size(), request.number);
}

void CEBoardMgr::HoldSaving(bool hold) {
  {
    std::lock_guard<std::mutex> lock(queue_lock_);
    held_ = hold;
  }
  queue_changed_.notify_all();
}

// False when the limit passes first, as it will while saving is held and records are queued.
bool CEBoardMgr::WaitUntilSaved(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(queue_lock_);
  return queue_changed_.wait_for(lock, limit, [&] { return queue_.empty() && !busy_; });
}

// Returns the meeting's open store, opening it on first use. The caller must hold store_lock_, and
// the pointer is good only under it, since DeleteHistory may close the store. A failed open is not
// remembered, so the next call tries again.
EboardHistoryDB* CEBoardMgr::ReadyStore(bool folder, const std::string& meeting_id) {
  const std::string key = meeting_id + "_Simple";
  auto found = stores_.find(key);
  if (found != stores_.end()) return found->second.get();
  const std::optional<BoardAccount> account = account_ ? account_() : std::nullopt;
  if (!account) return nullptr;
  const std::filesystem::path dir = GetMeetingFolder(folder, meeting_id);
  if (dir.empty()) return nullptr;
  auto store = std::make_unique<EboardHistoryDB>();
  if (store->Open((dir / EboardHistoryDB::kFileName).u16string(), account->databaseKey) != 0)
    return nullptr;
  EboardHistoryDB* ready = store.get();
  stores_.emplace(key, std::move(store));
  return ready;
}

std::vector<EboardHistoryEntry> CEBoardMgr::LoadHistory(bool folder, const std::string& meeting_id,
                                                        bool picture_filter, uint32_t from,
                                                        uint32_t to) {
  std::vector<EboardHistoryEntry> entries;
  uint32_t largest_id = 0;
  uint32_t largest_number = 0;
  if (!IsMeetingId(meeting_id)) return entries;
  {
    std::lock_guard<std::mutex> lock(store_lock_);
    EboardHistoryDB* store = ReadyStore(folder, meeting_id);
    if (!store) return entries;
    // Straight from the rows into the entries: no text columns, no
    // intermediate records.
    const int read = store->ReadRangePackets(
        from, to, [&](int32_t pkid, int32_t number, const uint8_t* bytes, size_t size) {
          // Counted before the picture filter, so a filtered row still marks its number as stored.
          largest_id = std::max(largest_id, static_cast<uint32_t>(pkid));
          largest_number = std::max(largest_number, static_cast<uint32_t>(number));
          if (picture_filter && PictureFiltered(BoardRecordView(bytes, size))) return;
          entries.push_back({static_cast<uint32_t>(pkid), std::vector<uint8_t>(bytes, bytes + size),
                             static_cast<uint32_t>(number)});
        });
    // After a failed read the rows are discarded as a whole and the limits go back to 0, so the
    // queued records are still returned.
    if (read != 0) {
      entries.clear();
      largest_id = largest_number = 0;
    }
  }
  std::lock_guard<std::mutex> lock(queue_lock_);
  for (const EboardSaveRequest& request : queue_) {
    // Numbers up to the highest stored one are taken as already present: with rows up to 57, a
    // queued 56 is skipped and 58 is added.
    if (request.meetingId != meeting_id || request.number <= largest_number) continue;
    if (picture_filter &&
        PictureFiltered(BoardRecordView(request.bytes.data(), request.bytes.size())))
      continue;
    std::vector<uint8_t> copy = request.bytes;
    if (copy.size() > 18) copy[18] = 1;  // as it will be stored
    entries.push_back({largest_id + 1, std::move(copy), request.number});
  }
  return entries;
}

// Empty when there is no store or no readable GUID; RequestHistory then makes a new one.
std::string CEBoardMgr::GetSessionGuid(const std::string& meeting_id) {
  if (!IsMeetingId(meeting_id)) return {};
  std::lock_guard<std::mutex> lock(store_lock_);
  EboardHistoryDB* store = ReadyStore(true, meeting_id);
  std::string guid;
  if (!store || store->ReadSessionGuid(std::stoll(meeting_id), &guid) != 0) return {};
  return guid;
}

void CEBoardMgr::SetSessionGuid(const std::string& meeting_id, const std::string& guid_text) {
  if (!IsMeetingId(meeting_id)) return;
  std::lock_guard<std::mutex> lock(store_lock_);
  EboardHistoryDB* store = ReadyStore(true, meeting_id);
  // Checkpointed here, because the save thread does so only after saving records.
  if (store && store->WriteSessionGuid(std::stoll(meeting_id), guid_text) == 0) store->Checkpoint();
}

// Creates the missing levels one by one. An empty path means no folder was asked for, no account
// is known or a level could not be made, and ReadyStore then opens nothing.
std::filesystem::path CEBoardMgr::GetMeetingFolder(bool folder, const std::string& meeting_id) {
  if (!folder || !IsMeetingId(meeting_id)) return {};
  const std::optional<BoardAccount> account = account_ ? account_() : std::nullopt;
  if (!account || account->userDataDir.empty()) return {};
  std::filesystem::path dir = account->userDataDir;
  for (const char* level : {"Meeting", meeting_id.c_str(), "WhiteBoard"}) {
    dir /= level;
    std::error_code error;
    if (!std::filesystem::is_directory(dir, error) &&
        !std::filesystem::create_directory(dir, error)) {
      return {};
    }
  }
  return dir;
}

// Works from the queue down to the disk: queued records go first, then the open store is closed,
// and only then are its files removed.
void CEBoardMgr::DeleteHistory(const std::string& meeting_id) {
  if (!IsMeetingId(meeting_id)) return;
  {
    // Queued records of the meeting would bring back what is deleted here.
    std::lock_guard<std::mutex> lock(queue_lock_);
    queue_.remove_if(
        [&](const EboardSaveRequest& request) { return request.meetingId == meeting_id; });
  }
  std::lock_guard<std::mutex> lock(store_lock_);
  auto found = stores_.find(meeting_id + "_Simple");
  if (found != stores_.end()) {
    found->second->Close();
    stores_.erase(found);
  }
  const std::optional<BoardAccount> account = account_ ? account_() : std::nullopt;
  if (!account || account->userDataDir.empty()) return;
  std::error_code error;
  // The error code keeps a failed removal from throwing; the failure is not reported.
  std::filesystem::remove_all(account->userDataDir / "Meeting" / meeting_id / "WhiteBoard", error);
}

}  // namespace wbhost
