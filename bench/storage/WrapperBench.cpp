// The wrapper's two hot paths: a batch of prepared inserts in one transaction
// and one page of a chat-history-like table. Built twice: over SQLCipher
// (bench_storage, with a passphrase key) and over plain SQLite
// (bench_storage_plain). Goal: the SQLCipher figures at most 1.3 times the
// plain ones.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "storage/SQLite3.h"
#include "testsupport/TempDir.h"

namespace {

#ifdef QV_BENCH_WITH_CIPHER
const char* const kKey = "bench passphrase";
#else
const char* const kKey = nullptr;
#endif

constexpr int kInsertRows = 10000;
constexpr int kHistoryRows = 100000;
constexpr int kPageRows = 20;
constexpr int kPeers = 50;

std::string Body(std::mt19937& random) {
  std::string body(80 + random() % 40, ' ');
  for (auto& c : body) c = static_cast<char>('a' + random() % 26);
  return body;
}

// Argument 0: the library's default page size (SQLCipher 3.4: 1024 bytes,
// SQLite 3.40: 4096). Another value sets the page size, to show how much of
// the difference is page size and how much is encryption; for SQLCipher a
// page size other than 1024 changes the file format (the command line then
// needs "PRAGMA cipher_page_size" beside the key).
void SetPageSize(CSQLite3DB& db, int64_t pageSize) {
  if (pageSize == 0) return;
#ifdef QV_BENCH_WITH_CIPHER
  db.execDML(("PRAGMA cipher_page_size = " + std::to_string(pageSize) + ";").c_str());
#else
  db.execDML(("PRAGMA page_size = " + std::to_string(pageSize) + ";").c_str());
#endif
}

void CreateHistory(CSQLite3DB& db) {
  db.execDML(
      "CREATE TABLE msg(id INTEGER PRIMARY KEY, peer TEXT, ts INTEGER, body TEXT);"
      "CREATE INDEX msg_peer_ts ON msg(peer, ts);");
}

void InsertRows(CSQLite3DB& db, int rows, std::mt19937& random) {
  db.execDML("BEGIN;");
  CSQLite3Statement insert = db.compileStatement("INSERT INTO msg(peer, ts, body) VALUES(?,?,?);");
  for (int i = 0; i < rows; ++i) {
    std::string peer = "peer" + std::to_string(i % kPeers);
    std::string body = Body(random);
    insert.bind(1, peer.c_str());
    insert.bind(2, 1700000000 + i);
    insert.bind(3, body.c_str());
    insert.execDML();
  }
  db.execDML("COMMIT;");
}

void BM_PreparedInserts10k(benchmark::State& state) {
  testsupport::TempDir dir("qv-storage-bench");
  const auto file = dir.path() / "inserts.db";
  std::mt19937 random(1);
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(file);
    CSQLite3DB db;
    db.open(file.u16string().c_str(), kKey);
    SetPageSize(db, state.range(0));
    CreateHistory(db);
    state.ResumeTiming();
    InsertRows(db, kInsertRows, random);
  }
  state.SetItemsProcessed(state.iterations() * kInsertRows);
}
BENCHMARK(BM_PreparedInserts10k)->Arg(0)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_PageOf20From100k(benchmark::State& state) {
  testsupport::TempDir dir("qv-storage-bench");
  const auto file = dir.path() / "history.db";
  std::mt19937 random(2);
  {
    CSQLite3DB db;
    db.open(file.u16string().c_str(), kKey);
    SetPageSize(db, state.range(0));
    CreateHistory(db);
    InsertRows(db, kHistoryRows, random);
  }
  CSQLite3DB db;
  db.open(file.u16string().c_str(), kKey);
  SetPageSize(db, state.range(0));
  // Argument 1: a page cache in KiB large enough for the whole table (0: the
  // default 2000 KiB), which leaves out the decryption of pages read again.
  if (state.range(1) != 0) {
    db.execDML(("PRAGMA cache_size = -" + std::to_string(state.range(1)) + ";").c_str());
  }
  CSQLite3Statement page = db.compileStatement(
      "SELECT id, ts, body FROM msg WHERE peer = ? AND ts < ? ORDER BY ts DESC LIMIT 20;");
  size_t bytes = 0;
  for (auto _ : state) {
    std::string peer = "peer" + std::to_string(random() % kPeers);
    page.bind(1, peer.c_str());
    page.bind(2, 1700000000 + static_cast<int>(random() % kHistoryRows));
    int rows = 0;
    for (CSQLite3Query query = page.execQuery(); !query.eof(); query.nextRow()) {
      bytes += std::strlen(query.getStringField(2));
      ++rows;
    }
    page.reset();
    benchmark::DoNotOptimize(rows);
  }
  benchmark::DoNotOptimize(bytes);
  page.finalize();
  db.close();
}
// The wrapper's open checks the key with a first read at the default page
// size, so over SQLCipher only files of the default page size can be read
// again: the page-size variant is the plain library's only.
#ifdef QV_BENCH_WITH_CIPHER
BENCHMARK(BM_PageOf20From100k)->Args({0, 0})->Args({0, 65536})->Unit(benchmark::kMicrosecond);
#else
BENCHMARK(BM_PageOf20From100k)
    ->Args({0, 0})
    ->Args({0, 65536})
    ->Args({1024, 0})
    ->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
