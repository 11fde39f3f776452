#include "storage/SQLite3DB.h"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "CipherLayout.h"
#include "Errors.h"

#ifdef SQLITE_HAS_CODEC
#include "KeyText.h"
#endif

using namespace storage_errors;

namespace {

// Closes a handle that never became the object's connection and throws the
// error it reported (or `code` when it has no text).
[[noreturn]] void FailOpen(sqlite3* db, int code) {
  std::string text = ConnectionErrorText(db);
  sqlite3_close_v2(db);
  throw CSQLite3Exception(code, text.c_str());
}

// The first read of a connection: a wrong key shows here as code 26.
int FirstRead(sqlite3* db) {
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master;", -1, &statement, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(statement);
    int finalizeRc = sqlite3_finalize(statement);
    if (rc == SQLITE_ROW) return SQLITE_OK;
    if (finalizeRc != SQLITE_OK) rc = finalizeRc;
  }
  return rc;
}

#ifdef SQLITE_HAS_CODEC
bool FileHasSalt(const char16_t* path) {
  std::error_code error;
  auto size = std::filesystem::file_size(std::filesystem::path(std::u16string(path)), error);
  return !error && size >= 16;
}
#endif

}  // namespace

CSQLite3DB::CSQLite3DB() : m_pDB(nullptr), m_busyTimeoutMs(kDefaultBusyTimeoutMs) {}

CSQLite3DB::~CSQLite3DB() { close(); }

void CSQLite3DB::open(const char16_t* path) { open(path, nullptr); }

void CSQLite3DB::open(const char16_t* path, const char* key) {
  close();
  bool retry = false;
  openOnce(path, key, &retry);
  // A new file that another connection created meanwhile has that one's salt.
  if (retry) openOnce(path, key, nullptr);
}

sqlite3* CSQLite3DB::connect(const char16_t* path, const std::string* keyText, bool legacy,
                             int* rc) const {
  sqlite3* db = nullptr;
  *rc = sqlite3_open16(path, &db);
  if (*rc != SQLITE_OK) FailOpen(db, *rc);
  sqlite3_busy_timeout(db, m_busyTimeoutMs);
  if (keyText) {
#ifdef SQLITE_HAS_CODEC
    *rc = sqlite3_key(db, keyText->data(), static_cast<int>(keyText->size()));
    if (*rc != SQLITE_OK) FailOpen(db, *rc);
#endif
  }
  // The layout comes before the first read, which checks the key with it;
  // the cache after it (setting it reads the schema).
  *rc = storage_layout::ApplyLayout(db, keyText && !keyText->empty(), legacy);
  if (*rc != SQLITE_OK) FailOpen(db, *rc);
  *rc = FirstRead(db);
  if (*rc == SQLITE_OK) *rc = storage_layout::ApplyTextEncoding(db);
  if (*rc == SQLITE_OK) *rc = storage_layout::ApplyCache(db);
  return db;
}

void CSQLite3DB::prepareKey([[maybe_unused]] const char16_t* path,
                            [[maybe_unused]] const char* key) {
#ifdef SQLITE_HAS_CODEC
  if (path == nullptr || key == nullptr) return;
  try {
    storage_keys::PrepareKeyForFile(std::filesystem::path(std::u16string(path)), key);
  } catch (const std::exception&) {
    // The open derives the key itself.
  }
#endif
}

void CSQLite3DB::openOnce(const char16_t* path, const char* key,
                          [[maybe_unused]] bool* retryWithFileSalt) {
  [[maybe_unused]] bool freshSalt = false;
  std::string text;
  if (key) {
#ifdef SQLITE_HAS_CODEC
    text = key;
    if (!text.empty() && !storage_keys::IsRawKeyText(text)) {
      try {
        storage_keys::RawKey raw =
            storage_keys::RawKeyForFile(std::filesystem::path(std::u16string(path)), text);
        storage_keys::Wipe(text);
        text = std::move(raw.text);
        freshSalt = raw.freshSalt;
      } catch (const std::exception&) {
        // No usable path text or salt: SQLCipher derives the key itself.
      }
    }
#else
    throw CSQLite3Exception(kWrapperErrorCode, "Database keys need the encrypting library");
#endif
  }
  // Wipes the key text however this function is left.
  struct WipeOnExit {
    std::string& text;
    ~WipeOnExit() {
#ifdef SQLITE_HAS_CODEC
      storage_keys::Wipe(text);
#endif
    }
  } wipe{text};

  const std::string* keyText = key ? &text : nullptr;
  int rc = SQLITE_OK;
  sqlite3* db = connect(path, keyText, false, &rc);
#ifdef SQLITE_HAS_CODEC
  if (rc == SQLITE_NOTADB && keyText && !text.empty() && !freshSalt) {
    // Perhaps a file in the older layout: read it so, and move it over.
    sqlite3_close_v2(db);
    int legacyRc = SQLITE_OK;
    sqlite3* legacy = connect(path, keyText, true, &legacyRc);
    if (legacyRc != SQLITE_OK) FailOpen(legacy, rc);  // the key is wrong after all
    const std::filesystem::path file{std::u16string(path)};
    std::string target = storage_keys::WithFileSalt(text, file);
    try {
      storage_layout::MigrateToCurrent(legacy, file, target);
    } catch (...) {
      storage_keys::Wipe(target);
      sqlite3_close_v2(legacy);
      throw;
    }
    storage_keys::Wipe(target);
    sqlite3_close_v2(legacy);
    db = connect(path, keyText, false, &rc);
  }
#endif
  if (rc != SQLITE_OK) {
#ifdef SQLITE_HAS_CODEC
    if (freshSalt && retryWithFileSalt && FileHasSalt(path)) {
      sqlite3_close_v2(db);
      *retryWithFileSalt = true;
      return;
    }
#endif
    FailOpen(db, rc);
  }
  m_pDB = db;
}

void CSQLite3DB::rekey(const char* key) {
  checkDB();
  if (key) {
#ifdef SQLITE_HAS_CODEC
    std::string text = key;
    const char* file = sqlite3_db_filename(m_pDB, "main");
    if (!text.empty() && !storage_keys::IsRawKeyText(text) && file && *file) {
      try {
        storage_keys::RawKey raw = storage_keys::RawKeyForFile(file, text);
        // A database without pages has no salt yet: SQLCipher derives then.
        if (!raw.freshSalt) {
          storage_keys::Wipe(text);
          text = std::move(raw.text);
        }
      } catch (const std::exception&) {
      }
    }
    int rc = sqlite3_rekey(m_pDB, text.data(), static_cast<int>(text.size()));
    storage_keys::Wipe(text);
    if (rc != SQLITE_OK) throw CSQLite3Exception(rc, ConnectionErrorText(m_pDB));
#else
    throw CSQLite3Exception(kWrapperErrorCode, "Database keys need the encrypting library");
#endif
  }
  sqlite3_busy_timeout(m_pDB, m_busyTimeoutMs);
}

void CSQLite3DB::close() {
  if (!m_pDB) return;
  // close_v2 finishes the close once statements still held elsewhere are
  // finalized, instead of failing and leaving the file open.
  sqlite3_close_v2(m_pDB);
  m_pDB = nullptr;
}

void CSQLite3DB::setBusyTimeout(int milliseconds) {
  m_busyTimeoutMs = milliseconds;
  if (m_pDB) sqlite3_busy_timeout(m_pDB, m_busyTimeoutMs);
}

void CSQLite3DB::checkDB() const {
  if (!m_pDB) throw CSQLite3Exception(kWrapperErrorCode, kNotOpen);
}

int CSQLite3DB::execDML(const char* sql) {
  checkDB();
  char* error = nullptr;
  int rc = sqlite3_exec(m_pDB, sql, nullptr, nullptr, &error);
  if (rc != SQLITE_OK) throw CSQLite3Exception(rc, error, true);
  return sqlite3_changes(m_pDB);
}

CSQLite3Query CSQLite3DB::execQuery(const char* sql) {
  checkDB();
  sqlite3_stmt* statement = compile(sql);
  int rc = sqlite3_step(statement);
  if (rc == SQLITE_DONE) return CSQLite3Query(m_pDB, statement, true, true);
  if (rc == SQLITE_ROW) return CSQLite3Query(m_pDB, statement, false, true);
  int finalizeRc = sqlite3_finalize(statement);
  throw CSQLite3Exception(finalizeRc != SQLITE_OK ? finalizeRc : rc, ConnectionErrorText(m_pDB));
}

int CSQLite3DB::execScalar(const char* sql) {
  CSQLite3Query query = execQuery(sql);
  if (query.eof() || query.numFields() < 1) {
    throw CSQLite3Exception(kWrapperErrorCode, kBadScalar);
  }
  const char* value = query.fieldValue(0);
  int result = value ? std::atoi(value) : 0;
  query.finalize();
  return result;
}

CSQLite3Table CSQLite3DB::getTable(const char* sql) {
  checkDB();
  char** results = nullptr;
  int rows = 0;
  int columns = 0;
  char* error = nullptr;
  int rc = sqlite3_get_table(m_pDB, sql, &results, &rows, &columns, &error);
  if (rc != SQLITE_OK) {
    if (results) sqlite3_free_table(results);
    throw CSQLite3Exception(rc, error, true);
  }
  return CSQLite3Table(results, rows, columns);
}

CSQLite3Statement CSQLite3DB::compileStatement(const char* sql) {
  checkDB();
  return CSQLite3Statement(m_pDB, compile(sql));
}

sqlite3_stmt* CSQLite3DB::compile(const char* sql) {
  checkDB();
  sqlite3_stmt* statement = nullptr;
  // Only the first statement of the text is prepared; the rest is ignored.
  int rc = sqlite3_prepare_v2(m_pDB, sql, -1, &statement, nullptr);
  if (rc != SQLITE_OK) throw CSQLite3Exception(rc, "");
  // A text without a statement (blank or only a comment) prepares nothing.
  if (!statement) throw CSQLite3Exception(kWrapperErrorCode, kNullStatement);
  return statement;
}

bool CSQLite3DB::tableExists(const char* table) {
  // The name is bound, never put into the statement text.
  CSQLite3Statement statement =
      compileStatement("select count(*) from sqlite_master where type='table' and name=?;");
  statement.bind(1, table);
  CSQLite3Query query = statement.execQuery();
  return !query.eof() && query.getIntField(0) > 0;
}

int64_t CSQLite3DB::lastRowId() {
  checkDB();
  return sqlite3_last_insert_rowid(m_pDB);
}
