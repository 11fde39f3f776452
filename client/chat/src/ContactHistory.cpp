// The contact cache's entry points into the account's chat and meeting
// history: one open, one operation and one close per call.
#include <cstdlib>
#include <filesystem>

#include "chat/ContactMgr.h"
#include "chat/HistoryStore.h"
#include "shell/Common.h"
#include "shell/TextConvert.h"
#include "storage/SQLite3DB.h"

namespace {

// Closes on every path, also after a failed open.
class HistoryDb {
 public:
  // An empty path, which HistoryPath gives without a session, leaves the object closed. Callers
  // therefore need to test only IsOpen.
  HistoryDb(bool meetings, const std::string& key, const std::string& path) {
    if (path.empty()) return;
    const std::u16string wide = std::filesystem::path(path).u16string();
    open_ = (meetings ? HistoryStore::OpenMeetingDatabase(key, db_, wide)
                      : HistoryStore::OpenMessageDatabase(key, db_, wide)) == 0;
  }
  ~HistoryDb() { HistoryStore::CloseHistoryDatabase(db_); }
  // A copy would hold the same handle, and both destructors would close it.
  HistoryDb(const HistoryDb&) = delete;
  HistoryDb& operator=(const HistoryDb&) = delete;

  bool IsOpen() const { return open_; }
  CSQLite3DB*& Get() { return db_; }

 private:
  CSQLite3DB* db_ = nullptr;
  bool open_ = false;
};

// Reads leading decimal digits: "12ab" gives 12, text without a number gives 0, and a value out of
// range is clamped to the nearest limit.
int64_t ToInt64(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// Shared by group and meeting history. The id is turned back from a number into text, so a group
// saved as "007" comes back as "7".
std::list<GroupHistoryItem> ToItems(const std::list<GroupMessageRecord>& rows) {
  std::list<GroupHistoryItem> items;
  for (const GroupMessageRecord& row : rows) {
    items.push_back({std::to_string(row.conversationId), row.sender, Utf8ToAnsi(row.content.c_str()), row.time});
  }
  return items;
}

}  // namespace

// Needs both a live session and an account. The empty result passes through HistoryDb as a closed
// database, so saving returns false and loading returns an empty list.
std::string CContactMgr::HistoryPath(const char* file) {
  if (!host_.IsSessionAlive()) return {};
  const std::string self = host_.GetSelfAccount();
  if (self.empty()) return {};
  return CommonUI::CCommon::GetUserDataDir(self) + "/" + file;
}

// Content arrives in the ANSI code page and is stored as UTF-8; LoadContactHistory converts it
// back. False covers a failed open as well as a failed insert.
bool CContactMgr::SaveContactMessage(const std::string& contact, const std::string& sender,
                                     const std::string& content, int64_t time) {
  HistoryDb db(false, host_.GetUserDatabaseKey(), HistoryPath("message.db"));
  // The order matters: the insert is reached only with an open database.
  return db.IsOpen() &&
         HistoryStore::InsertContactMessage(db.Get(), {-1, contact, sender, time, AnsiToUtf8(content)}) == 0;
}

std::list<ContactHistoryItem> CContactMgr::LoadContactHistory(const std::string& contact, int64_t from,
                                                              int64_t to, int count) {
  std::list<ContactHistoryItem> items;
  HistoryDb db(false, host_.GetUserDatabaseKey(), HistoryPath("message.db"));
  std::list<ContactMessageRecord> rows;
  // A failed open or query gives the same empty list as a contact without messages, so the caller
  // cannot tell them apart.
  if (!db.IsOpen() || HistoryStore::QueryContactMessages({contact, from, to, count, 1}, db.Get(), rows) != 0) {
    return items;
  }
  for (const ContactMessageRecord& row : rows) {
    items.push_back({row.id, row.sender, Utf8ToAnsi(row.content.c_str()), row.time});
  }
  return items;
}

// The group id is stored as a number. LoadGroupHistory converts its id through the same ToInt64,
// so both reach the same rows.
bool CContactMgr::SaveGroupMessage(const std::string& groupId, const std::string& sender,
                                   const std::string& content, int64_t time) {
  HistoryDb db(false, host_.GetUserDatabaseKey(), HistoryPath("message.db"));
  return db.IsOpen() &&
         HistoryStore::InsertGroupMessage(db.Get(), {-1, ToInt64(groupId), sender, time, AnsiToUtf8(content)}) == 0;
}

std::list<GroupHistoryItem> CContactMgr::LoadGroupHistory(const std::string& groupId, int64_t from, int64_t to,
                                                          int count) {
  HistoryDb db(false, host_.GetUserDatabaseKey(), HistoryPath("message.db"));
  std::list<GroupMessageRecord> rows;
  // The short circuit keeps the query from running on a closed database.
  if (!db.IsOpen() || HistoryStore::QueryGroupMessages({ToInt64(groupId), from, to, count, 1}, db.Get(), rows) != 0) {
    return {};
  }
  return ToItems(rows);
}

// Takes the id as a number, while LoadMeetingMessages takes it as text and converts it. The flag
// true selects the meeting opener and has to go together with meeting.db.
bool CContactMgr::SaveMeetingMessage(int64_t meetingId, const std::string& sender, const std::string& content,
                                     int64_t time) {
  HistoryDb db(true, host_.GetUserDatabaseKey(), HistoryPath("meeting.db"));
  return db.IsOpen() &&
         HistoryStore::InsertMeetingMessage(db.Get(), {-1, meetingId, sender, time, AnsiToUtf8(content)}) == 0;
}

std::list<GroupHistoryItem> CContactMgr::LoadMeetingMessages(const std::string& meetingId, int64_t from,
                                                             int64_t to, int count) {
  HistoryDb db(true, host_.GetUserDatabaseKey(), HistoryPath("meeting.db"));
  // Meeting rows use the same record type as group rows, which lets ToItems serve both; the
  // meeting id then stands in the conversation id.
  std::list<GroupMessageRecord> rows;
  if (!db.IsOpen() ||
      HistoryStore::QueryMeetingMessages({ToInt64(meetingId), from, to, count, 1}, db.Get(), rows) != 0) {
    return {};
  }
  return ToItems(rows);
}

// Reports no result; whether a guid is on record shows only through GetMeetingSessionGuid.
void CContactMgr::SaveMeetingInfo(const std::string& meetingId, const std::string& sessionGuid) {
  HistoryDb db(true, host_.GetUserDatabaseKey(), HistoryPath("meeting.db"));
  if (db.IsOpen()) HistoryStore::SaveMeetingSession(db.Get(), meeting::MID(meetingId), sessionGuid);
}

std::string CContactMgr::GetMeetingSessionGuid(const std::string& meetingId) {
  HistoryDb db(true, host_.GetUserDatabaseKey(), HistoryPath("meeting.db"));
  std::string guid;
  // Returns a fresh empty string on failure, so nothing the load may have left in guid gets out.
  if (!db.IsOpen() || HistoryStore::LoadMeetingSession(db.Get(), meeting::MID(meetingId), guid) != 0) return {};
  return guid;
}
