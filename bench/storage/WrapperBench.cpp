// The wrapper's two hot paths, with the layout and cache it gives every
// store: a batch of prepared inserts in one transaction and one page of a
// chat-history-like table, over SQLCipher with a passphrase key. Its peer is
// plain SQLite itself doing the same (bench_storage_plain,
// BareSqliteBench.cpp); scripts/bench pairs the two runs and reports
// ratio = wrapper over SQLCipher / plain SQLite. Goals: 1.3 for the inserts,
// 1.4 for the page.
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
    CSQLite3DB db;
    db.open(file.u16string().c_str(), kKey);
    CreateHistory(db);
    InsertRows(db, kHistoryRows, random);
  }
  CSQLite3DB db;
  db.open(file.u16string().c_str(), kKey);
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
BENCHMARK(BM_PageOf20From100k)->Unit(benchmark::kMicrosecond);

}  // namespace
