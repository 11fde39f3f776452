/*
 * Stores named settings as texts in one table of an SQLite database that may have a key. The typed
 * getters and setters convert between values and texts and meet in Lookup and Store, which do the
 * actual reading and writing. BeginBatch and CommitBatch put several writes into one transaction,
 * with m_batch recording whether it is open or has failed. Database errors are reported as result
 * codes rather than exceptions.
 */
#include "properties/PrivatePropertiesFile.h"

#include "os/CodePage.h"
#include "properties/SettingsKeys.h"
#include "storage/DamagedStores.h"
#include "storage/SQLite3.h"

#include <filesystem>

namespace data {
namespace {

// SQLite's primary result code of a refused constraint (also a trigger's
// RAISE): the statement is undone, the transaction around it stays.
constexpr int kSqliteConstraint = 19;
// SQLite's extended codes keep the primary code in the low byte: 2067, a unique constraint, masks
// to 19.
constexpr int kSqlitePrimaryCodeMask = 0xff;

}  // namespace

PrivatePropertiesFile::PrivatePropertiesFile(std::string databaseKey)
    : m_databaseKey(std::move(databaseKey)) {}

PrivatePropertiesFile::~PrivatePropertiesFile() { Close(); }

bool PrivatePropertiesFile::IsOpen() const { return m_database && m_database->isOpen(); }

// A store that is already open is refused and stays open on its present file.
int PrivatePropertiesFile::Open(const std::u16string& path) {
  if (IsOpen()) return kPropertiesFailed;
  // After a failed Open the closed connection object remains and is used again, with its time-out
  // already set.
  if (!m_database) {
    m_database = std::make_unique<CSQLite3DB>();
    m_database->setBusyTimeout(CSQLite3DB::kDefaultBusyTimeoutMs);
  }
  try {
    storage::OpenSettingAsideDamaged(
        *m_database, std::filesystem::path(path),
        m_databaseKey.empty() ? nullptr : m_databaseKey.c_str(), [](CSQLite3DB& db) {
          // A small store: checked whole, so damage anywhere in it is found
          // now rather than lose the writes that meet it.
          storage::CheckWholeStore(db);
          if (!db.tableExists("TbPrivatePrefs")) db.execDML(kSqlCreateTbPrivatePrefs);
        });
  } catch (const CSQLite3Exception&) {
    m_database->close();
    return kPropertiesDatabaseError;
  }
  return kPropertiesOk;
}

void PrivatePropertiesFile::Close() {
  // Closing a connection inside a transaction rolls the transaction back.
  m_batch = BatchState::kNone;
  if (m_database) m_database->close();
  m_database.reset();
}

// Nothing is held back in memory: a write is committed at once or by its batch, so there is only
// the open state to report.
int PrivatePropertiesFile::Save() { return IsOpen() ? kPropertiesOk : kPropertiesNotOpen; }

int PrivatePropertiesFile::SaveAs(const std::u16string&) {
  return IsOpen() ? kPropertiesFailed : kPropertiesNotOpen;
}

// The caller must have checked that the store is open. A missing key sets the default and reports
// it as not found, while a database error leaves value untouched.
int PrivatePropertiesFile::Lookup(const std::string& key, std::string& value,
                                  const std::string& defaultValue) {
  try {
    CSQLite3Statement select =
        m_database->compileStatement("SELECT FValue FROM TbPrivatePrefs WHERE PKKey = ?;");
    select.bind(1, key.c_str());
    CSQLite3Query row = select.execQuery();
    if (row.eof()) {
      value = defaultValue;
      return kPropertiesNotFound;
    }
    // A row holding NULL counts as found, but gives the default.
    value = row.fieldIsNull(0) ? defaultValue : std::string(row.getStringField(0));
    return kPropertiesOk;
  } catch (const CSQLite3Exception&) {
    return kPropertiesDatabaseError;
  }
}

// Outside a batch each call commits by itself. Inside one, the value becomes lasting only with
// CommitBatch.
int PrivatePropertiesFile::Store(const std::string& key, const std::string& value) {
  // After an I/O, full-disk or busy error SQLite may have rolled the batch's
  // transaction back; writing on would commit each value on its own.
  if (m_batch == BatchState::kFailed) return kPropertiesDatabaseError;
  try {
    CSQLite3Statement replace = m_database->compileStatement(
        "INSERT OR REPLACE INTO TbPrivatePrefs (PKKey, FValue) VALUES (?, ?);");
    replace.bind(1, key.c_str());
    replace.bind(2, value.c_str());
    return replace.execDML() == 1 ? kPropertiesOk : kPropertiesFailed;
  } catch (const CSQLite3Exception& error) {
    // A refused constraint undoes just its own statement, so the batch may go on. Any other error
    // marks the batch as failed, and Store then refuses the remaining writes.
    if (m_batch == BatchState::kOpen &&
        (error.errorCode() & kSqlitePrimaryCodeMask) != kSqliteConstraint) {
      m_batch = BatchState::kFailed;
    }
    return kPropertiesDatabaseError;
  }
}

int PrivatePropertiesFile::BeginBatch() {
  if (!IsOpen()) return kPropertiesNotOpen;
  // Batches do not nest; a second begin is refused and leaves the first one running.
  if (m_batch != BatchState::kNone) return kPropertiesFailed;
  try {
    // IMMEDIATE takes the write lock now (waiting out the busy time-out), so
    // the batch cannot fail half way for want of it.
    m_database->execDML("BEGIN IMMEDIATE;");
  } catch (const CSQLite3Exception&) {
    return kPropertiesDatabaseError;
  }
  m_batch = BatchState::kOpen;
  return kPropertiesOk;
}

int PrivatePropertiesFile::CommitBatch() {
  if (!IsOpen()) return kPropertiesNotOpen;
  if (m_batch == BatchState::kNone) return kPropertiesFailed;
  // A failed batch is rolled back as a whole, so the values written before the error are not
  // stored either.
  if (m_batch == BatchState::kFailed) {
    CancelBatch();
    return kPropertiesDatabaseError;
  }
  try {
    m_database->execDML("COMMIT;");
  } catch (const CSQLite3Exception&) {
    // A COMMIT refused as busy leaves its transaction open; rolling back lets the connection begin
    // a new batch.
    CancelBatch();
    return kPropertiesDatabaseError;
  }
  m_batch = BatchState::kNone;
  return kPropertiesOk;
}

void PrivatePropertiesFile::CancelBatch() {
  if (m_batch == BatchState::kNone || !IsOpen()) return;
  // Reset before the ROLLBACK, so that the state is right even when that statement throws.
  m_batch = BatchState::kNone;
  try {
    m_database->execDML("ROLLBACK;");
  } catch (const CSQLite3Exception&) {
    // The transaction was rolled back already (after an I/O error).
  }
}

// Only the exact texts "1" and "0" are accepted. Anything else, such as "true" or "2", gives the
// default and kPropertiesFailed, as does a missing key.
int PrivatePropertiesFile::GetBool(const std::string& key, bool& value, bool defaultValue) {
  if (!IsOpen()) return kPropertiesNotOpen;
  if (key.empty()) return kPropertiesEmptyKey;
  std::string text;
  if (Lookup(key, text, defaultValue ? "1" : "0") == kPropertiesOk &&
      (text == "1" || text == "0")) {
    value = text == "1";
    return kPropertiesOk;
  }
  value = defaultValue;
  return kPropertiesFailed;
}

int PrivatePropertiesFile::GetInt(const std::string& key, int32_t& value, int32_t defaultValue) {
  if (!IsOpen()) return kPropertiesNotOpen;
  if (key.empty()) return kPropertiesEmptyKey;
  std::string text;
  // A missing key or a database error gives defaultValue. The "0" passed here is used only for a
  // row that holds NULL.
  if (Lookup(key, text, "0") != kPropertiesOk) {
    value = defaultValue;
    return kPropertiesFailed;
  }
  value = ParseLeadingInt32(text);
  return kPropertiesOk;
}

// Follows the same rules as GetInt, with the wider range.
int PrivatePropertiesFile::GetInt64(const std::string& key, int64_t& value, int64_t defaultValue) {
  if (!IsOpen()) return kPropertiesNotOpen;
  if (key.empty()) return kPropertiesEmptyKey;
  std::string text;
  if (Lookup(key, text, "0") != kPropertiesOk) {
    value = defaultValue;
    return kPropertiesFailed;
  }
  value = ParseLeadingInt64(text);
  return kPropertiesOk;
}

// Here a missing key is reported as kPropertiesNotFound with value set to the default, where the
// number getters report kPropertiesFailed. Only a database error leaves value as it was.
int PrivatePropertiesFile::GetString(const std::string& key, std::string& value,
                                     const std::string& defaultValue) {
  if (!IsOpen()) return kPropertiesNotOpen;
  if (key.empty()) return kPropertiesEmptyKey;
  std::string text;
  int result = Lookup(key, text, defaultValue);
  if (result != kPropertiesDatabaseError) value = std::move(text);
  return result;
}

int PrivatePropertiesFile::GetWString(const std::string& key, std::u16string& value,
                                      const std::u16string& defaultValue) {
  if (!IsOpen()) return kPropertiesNotOpen;
  // Converting the default can throw too, so it is done inside the try block.
  try {
    std::string text;
    int result = Lookup(key, text, os::Utf16ToUtf8(defaultValue));
    if (result == kPropertiesOk) {
      value = os::Utf8ToUtf16(text);
      return kPropertiesOk;
    }
    // Reached for a database error as well, so unlike GetString this sets the default in that
    // case.
    value = defaultValue;
    return result;
  } catch (const os::CodePageError&) {
    // A stored text that is not UTF-8 counts as unusable.
    value = defaultValue;
    return kPropertiesFailed;
  }
}

// Writes the two texts that GetBool accepts; any other form would read back as the default.
int PrivatePropertiesFile::SetBool(const std::string& key, bool value) {
  return SetString(key, value ? "1" : "0");
}

int PrivatePropertiesFile::SetInt(const std::string& key, int32_t value) {
  return SetString(key, std::to_string(value));
}

int PrivatePropertiesFile::SetInt64(const std::string& key, int64_t value) {
  return SetString(key, std::to_string(value));
}

int PrivatePropertiesFile::SetString(const std::string& key, const std::string& value) {
  if (!IsOpen()) return kPropertiesNotOpen;
  if (key.empty()) return kPropertiesEmptyKey;
  return Store(key, value);
}

int PrivatePropertiesFile::SetWString(const std::string& key, const std::u16string& value) {
  if (!IsOpen()) return kPropertiesNotOpen;
  if (key.empty()) return kPropertiesEmptyKey;
  try {
    // The conversion runs before Store, so a text that cannot be converted leaves the old value in
    // place and does not mark an open batch as failed.
    return Store(key, os::Utf16ToUtf8(value));
  } catch (const os::CodePageError&) {
    return kPropertiesFailed;
  }
}

int PrivatePropertiesFile::GetAll(std::map<std::string, std::string>& values) {
  if (!IsOpen()) return kPropertiesNotOpen;
  try {
    CSQLite3Query rows = m_database->execQuery("SELECT PKKey, FValue FROM TbPrivatePrefs;");
    // An empty table leaves the caller's map untouched, since clearing happens only when there is
    // a row to read.
    if (rows.eof()) return kPropertiesNotFound;
    values.clear();
    for (; !rows.eof(); rows.nextRow()) {
      std::string key = rows.getStringField(0);
      std::string value = rows.getStringField(1);
      // Settings with an empty text are skipped, so in the map they look the same as missing ones.
      if (!key.empty() && !value.empty()) values[key] = value;
    }
    return kPropertiesOk;
  } catch (const CSQLite3Exception&) {
    return kPropertiesDatabaseError;
  }
}

int PrivatePropertiesFile::GetAllInt64(std::map<std::string, int64_t>& values) {
  if (!IsOpen()) return kPropertiesNotOpen;
  std::map<std::string, std::string> texts;
  int result = GetAll(texts);
  // Cleared whatever GetAll returned, so with an open store an empty table or an error before the
  // first row leaves an empty map, unlike GetAll itself.
  values.clear();
  for (const auto& [key, text] : texts) values[key] = ParseLeadingInt64(text);
  return result;
}

}  // namespace data
