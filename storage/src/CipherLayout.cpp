#include "CipherLayout.h"

#include <sqlite3.h>

#include <string>
#include <system_error>

#include "Errors.h"
#include "storage/SQLite3DB.h"
#include "storage/SQLite3Exception.h"

namespace storage_layout {
namespace {

// The encrypting library's default page size before the wrapper chose its
// own; files written then (and by the command line without the settings)
// have it.
constexpr int kLegacyCipherPageSize = 1024;

int Exec(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

#ifdef SQLITE_HAS_CODEC
[[noreturn]] void Fail(sqlite3* db, int rc, const std::filesystem::path& scratch) {
  std::string text = storage_errors::ConnectionErrorText(db);
  std::error_code ignored;
  std::filesystem::remove(scratch, ignored);
  throw CSQLite3Exception(rc, text.c_str());
}
#endif

}  // namespace

int ApplyLayout(sqlite3* db, bool keyed, bool legacy) {
  if (!keyed) return SQLITE_OK;
  const int pageSize = legacy ? kLegacyCipherPageSize : CSQLite3DB::kPageSize;
  return Exec(db, "PRAGMA cipher_page_size = " + std::to_string(pageSize) + ";");
}

int ApplyTextEncoding(sqlite3* db) {
  // A file opened by its UTF-16 path would be made UTF-16, which doubles the
  // size of every text and costs a conversion on every UTF-8 bind and read.
  // The encoding is fixed by the first table; on a file that has one already
  // (UTF-16 files made earlier among them) the statement changes nothing.
  return Exec(db, "PRAGMA encoding = 'UTF-8';");
}

int ApplyCache(sqlite3* db) {
  // Negative: a size in KiB rather than in pages.
  return Exec(db, "PRAGMA cache_size = -" + std::to_string(CSQLite3DB::kCacheKiB) + ";");
}

void MigrateToCurrent(sqlite3* db, const std::filesystem::path& path,
                      const std::string& keyText) {
#ifdef SQLITE_HAS_CODEC
  std::filesystem::path scratch = path;
  scratch += "-migrating";
  std::error_code ignored;
  std::filesystem::remove(scratch, ignored);  // left by an interrupted move

  // The file name and the key are bound, never put into the statement text.
  sqlite3_stmt* attach = nullptr;
  int rc = sqlite3_prepare_v2(db, "ATTACH DATABASE ?1 AS migrated KEY ?2;", -1, &attach, nullptr);
  if (rc != SQLITE_OK) Fail(db, rc, scratch);
  const std::string scratchText = scratch.string();
  sqlite3_bind_text(attach, 1, scratchText.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_blob(attach, 2, keyText.data(), static_cast<int>(keyText.size()), SQLITE_TRANSIENT);
  rc = sqlite3_step(attach);
  sqlite3_finalize(attach);
  if (rc != SQLITE_DONE) Fail(db, rc, scratch);

  int userVersion = 0;
  sqlite3_stmt* version = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA main.user_version;", -1, &version, nullptr) == SQLITE_OK &&
      sqlite3_step(version) == SQLITE_ROW) {
    userVersion = sqlite3_column_int(version, 0);
  }
  sqlite3_finalize(version);

  rc = Exec(db, "PRAGMA migrated.cipher_page_size = " + std::to_string(CSQLite3DB::kPageSize) +
                    ";");
  if (rc == SQLITE_OK) rc = Exec(db, "SELECT sqlcipher_export('migrated');");
  if (rc == SQLITE_OK) {
    rc = Exec(db, "PRAGMA migrated.user_version = " + std::to_string(userVersion) + ";");
  }
  const int detachRc = Exec(db, "DETACH DATABASE migrated;");
  if (rc == SQLITE_OK) rc = detachRc;
  if (rc != SQLITE_OK) Fail(db, rc, scratch);

  std::error_code error;
  std::filesystem::rename(scratch, path, error);
  if (error) {
    std::filesystem::remove(scratch, ignored);
    const std::string text = "Cannot replace the database: " + error.message();
    throw CSQLite3Exception(SQLITE_CANTOPEN, text.c_str());
  }
#else
  (void)db;
  (void)path;
  (void)keyText;
  throw CSQLite3Exception(SQLITE_MISUSE, "Database keys need the encrypting library");
#endif
}

}  // namespace storage_layout
