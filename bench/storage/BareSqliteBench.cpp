// The peer of the wrapper's benchmarks: the same two workloads written
// straight against plain SQLite's own interface, with its defaults (UTF-8
// files, no key) but the page cache the wrapper gives every connection, so
// the table compares the wrapper over SQLCipher with SQLite itself rather
// than with the wrapper's own code, and a larger cache is not counted as
// the wrapper's gain.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "testsupport/TempDir.h"

namespace {

// Times two workloads on a message table: batches of prepared inserts, each into a fresh file, and
// reads of one page from a filled history. Both go through the same table setup and insert loop,
// so the read runs on rows shaped like the inserted ones. Fixed generator seeds make the sequence
// of bodies, peers and cutoffs repeat from run to run. A failed call that is checked throws, which
// ends the benchmark.
constexpr int kInsertRows = 10000;
constexpr int kHistoryRows = 100000;
constexpr int kPeers = 50;

void Check(sqlite3* db, int rc) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(sqlite3_errmsg(db));
}

class Database {
 public:
  explicit Database(const std::filesystem::path& file) {
    Check(db_, sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                               nullptr));
    // A negative size counts KiB rather than pages: 32768 KiB is 32 MiB whatever the page size.
    Exec("PRAGMA cache_size = -32768;");
  }
  ~Database() { sqlite3_close_v2(db_); }
  // A copy would close the same connection twice.
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void Exec(const char* sql) { Check(db_, sqlite3_exec(db_, sql, nullptr, nullptr, nullptr)); }
  // The caller owns the result and must finalize it.
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    Check(db_, sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr));
    return statement;
  }
  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

std::string Body(std::mt19937& random) {
  // 80 to 119 letters, since the remainder runs from 0 to 39.
  std::string body(80 + random() % 40, ' ');
  for (auto& c : body) c = static_cast<char>('a' + random() % 26);
  return body;
}

void CreateHistory(Database& db) {
  db.Exec(
      "CREATE TABLE msg(id INTEGER PRIMARY KEY, peer TEXT, ts INTEGER, body TEXT);"
      "CREATE INDEX msg_peer_ts ON msg(peer, ts);");
}

void InsertRows(Database& db, int rows, std::mt19937& random) {
  // One transaction for the batch; without it every insert would commit on its own.
  db.Exec("BEGIN;");
  sqlite3_stmt* insert = db.Prepare("INSERT INTO msg(peer, ts, body) VALUES(?,?,?);");
  for (int i = 0; i < rows; ++i) {
    // Peers take turns, so 100,000 rows give each of the 50 peers 2,000, with timestamps 50 apart.
    std::string peer = "peer" + std::to_string(i % kPeers);
    std::string body = Body(random);
    sqlite3_bind_text(insert, 1, peer.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 2, 1700000000 + i);
    sqlite3_bind_text(insert, 3, body.c_str(), -1, SQLITE_TRANSIENT);
    Check(db.handle(), sqlite3_step(insert));
    // A stepped statement must be reset before it can be bound again.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  db.Exec("COMMIT;");
}

void BM_PreparedInserts10k(benchmark::State& state) {
  testsupport::TempDir dir("qv-storage-bench");
  const auto file = dir.path() / "inserts.db";
  std::mt19937 random(1);
  for (auto _ : state) {
    state.PauseTiming();
    // The previous round's table would make CREATE TABLE fail.
    std::filesystem::remove(file);
    Database db(file);
    CreateHistory(db);
    state.ResumeTiming();
    InsertRows(db, kInsertRows, random);
  }
  state.SetItemsProcessed(state.iterations() * kInsertRows);
}
BENCHMARK(BM_PreparedInserts10k)->Unit(benchmark::kMillisecond);

void BM_PageOf20From100k(benchmark::State& state) {
  testsupport::TempDir dir("qv-storage-bench");
  const auto file = dir.path() / "history.db";
  std::mt19937 random(2);
  {
    Database db(file);
    CreateHistory(db);
    InsertRows(db, kHistoryRows, random);
  }
  // A new connection, so its page cache doesn't start with the pages the fill left behind.
  Database db(file);
  sqlite3_stmt* page = db.Prepare(
      "SELECT id, ts, body FROM msg WHERE peer = ? AND ts < ? ORDER BY ts DESC LIMIT 20;");
  size_t bytes = 0;
  for (auto _ : state) {
    std::string peer = "peer" + std::to_string(random() % kPeers);
    sqlite3_bind_text(page, 1, peer.c_str(), -1, SQLITE_TRANSIENT);
    // A cutoff offset of 1000 or more fills the page: peer3 has rows 3, 53 up to 953, which is 20.
    // Smaller offsets can return fewer, and 0 returns none.
    sqlite3_bind_int(page, 2, 1700000000 + static_cast<int>(random() % kHistoryRows));
    int rows = 0;
    while (sqlite3_step(page) == SQLITE_ROW) {
      // This pointer holds only until the next step, so the length is taken at once.
      const unsigned char* body = sqlite3_column_text(page, 2);
      bytes += body ? std::strlen(reinterpret_cast<const char*>(body)) : 0;
      ++rows;
    }
    sqlite3_reset(page);
    benchmark::DoNotOptimize(rows);
  }
  benchmark::DoNotOptimize(bytes);
  sqlite3_finalize(page);
}
BENCHMARK(BM_PageOf20From100k)->Unit(benchmark::kMicrosecond);

}  // namespace
