// One connection to a local (encrypted) SQLite database.
//
// The object owns its connection exclusively. A connection and every cursor,
// table and statement made from it are used by one thread at a time; other
// connections to the same file, also in other processes, wait for each other
// through SQLite's file locks and the busy time-out.
//
// Keys: a key text is either a passphrase or a raw key of the form
// x'<64 hex digits>'. A passphrase is turned into the file's raw key once per
// process (the key derivation is the slow part of an open), so files stay
// readable by the sqlcipher command line with `PRAGMA key = '<passphrase>'`.
#pragma once

#include <cstdint>
#include <string>

#include "storage/SQLite3Exception.h"
#include "storage/SQLite3Query.h"
#include "storage/SQLite3Statement.h"
#include "storage/SQLite3Table.h"

struct sqlite3;
struct sqlite3_stmt;

class CSQLite3DB {
 public:
  static constexpr int kDefaultBusyTimeoutMs = 60000;
  // The layout and cache of every store the wrapper opens, chosen from the
  // storage benchmark: 4 KiB pages (the encrypting library's own default of
  // 1 KiB doubles the pages to decrypt and check per query), and a page
  // cache that holds a chat history's working set, so pages read again are
  // not decrypted again. The cache is a limit: small stores use little.
  static constexpr int kPageSize = 4096;
  static constexpr int kCacheKiB = 32768;
  // What the sqlcipher command line needs after "PRAGMA key = '…';" to read
  // a keyed store.
  static constexpr const char* kCommandLineSettings = "PRAGMA cipher_page_size = 4096;\n";

  CSQLite3DB();
  virtual ~CSQLite3DB();
  CSQLite3DB(const CSQLite3DB&) = delete;
  CSQLite3DB& operator=(const CSQLite3DB&) = delete;

  // Opens or creates the file. With a key (any non-null text, also an empty
  // one) the key and the layout settings are applied and checked by a first
  // read, so a wrong key throws here with code 26. A keyed file in the
  // encrypting library's older layout (1 KiB pages) is moved into the
  // current one first. A failed open leaves the object closed.
  void open(const char16_t* path, const char* key);
  void open(const char16_t* path);
  // Starts turning `key` into the file's page key on a worker thread, so that
  // a later open of `path` with `key` (from any thread) finds it done or
  // waits only for the rest of it. Keys that need no derivation are ignored.
  // The key derivation and the file format are the same as without it.
  static void prepareKey(const char16_t* path, const char* key);
  // Re-encrypts the open database with a new key (null: nothing to change);
  // the busy time-out is applied again in every case.
  void rekey(const char* key);
  void close();
  bool isOpen() const { return m_pDB != nullptr; }

  void setBusyTimeout(int milliseconds);

  int execDML(const char* sql);
  CSQLite3Query execQuery(const char* sql);
  int execScalar(const char* sql);  // a NULL first cell gives 0
  CSQLite3Table getTable(const char* sql);
  CSQLite3Statement compileStatement(const char* sql);
  bool tableExists(const char* table);
  int64_t lastRowId();

 private:
  void checkDB() const;
  sqlite3_stmt* compile(const char* sql);
  void openOnce(const char16_t* path, const char* key, bool* retryWithFileSalt);
  // A connection to `path` with `keyText` applied (null: no key) and the
  // layout settings run; the result of its first read in `*rc`.
  sqlite3* connect(const char16_t* path, const std::string* keyText, bool legacy, int* rc) const;

  sqlite3* m_pDB;
  int m_busyTimeoutMs;
};
