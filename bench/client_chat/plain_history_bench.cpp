// The floor of the chat history benchmarks: the history files' own
// statements (chat/HistorySql.h) run straight against plain SQLite's C
// interface, unkeyed, in a binary of their own (one binary never links both
// SQLite and SQLCipher). bench_client_chat's BM_HistoryInsertOpenToClose and
// BM_HistoryPage20Of100k are judged against these in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <stdexcept>
#include <string>

#include "chat/HistorySql.h"
#include "testsupport/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Times two operations on a scratch database: a full open, insert and close cycle, and a 20-row
// page read from a table of 100,000 messages. Both go through Connection, whose constructor
// creates the tables, and failures from opening, Exec, Prepare and Insert reach Check, which
// throws. SecondsPerCall averages a batch of calls, and that mean is handed to the benchmark as
// manual time, so setup outside the batch is not counted.
constexpr int kBusyTimeoutMs = 60000;
constexpr char kContent[] = "[e:微笑:]一条普通的聊天消息";
constexpr char kLongContent[] = "[e:微笑:]一条普通的聊天消息，长度和平常的消息差不多。";

void Check(sqlite3* db, int rc) {
  // SQLITE_ROW and SQLITE_DONE are how sqlite3_step reports success, so one check serves step
  // results as well as plain calls.
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    throw std::runtime_error(db ? sqlite3_errmsg(db) : "sqlite");
  }
}

// A connection as the store opens one: busy time-out and the tables.
class Connection {
 public:
  explicit Connection(const fs::path& file) {
    Check(db_,
          sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr));
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    for (const char* table : historysql::kMessageTables) Exec(table);
  }
  ~Connection() { sqlite3_close_v2(db_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Exec(const char* sql) { Check(db_, sqlite3_exec(db_, sql, nullptr, nullptr, nullptr)); }
  // The caller owns the returned statement and must finalize it.
  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    Check(db_, sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr));
    return statement;
  }
  void Insert(const char* contact, int64_t time, const char* content) {
    sqlite3_stmt* insert = Prepare(historysql::kContactInsert);
    const std::string when = std::to_string(time);
    // One string fills both the first and second parameters; the time is bound as text, which the
    // page read turns back into a number.
    sqlite3_bind_text(insert, 1, contact, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, contact, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, when.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, content, -1, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(insert);
    // Finalized before the result is checked, so a throw cannot leave the statement open and keep
    // the connection alive after sqlite3_close_v2.
    sqlite3_finalize(insert);
    Check(db_, rc);
  }

 private:
  sqlite3* db_ = nullptr;
};

// The fields the store reads into its records.
struct Row {
  int64_t id;
  std::string contact, sender;
  int64_t time;
  std::string content;
};

std::string Text(sqlite3_stmt* row, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
  // A NULL column becomes an empty string; the copy is needed because SQLite's pointer lasts only
  // until the next step or finalize.
  return text ? text : "";
}

template <typename F>
double SecondsPerCall(int calls, F&& f) {
  const auto begin = Clock::now();
  for (int i = 0; i < calls; ++i) f();
  return std::chrono::duration<double>(Clock::now() - begin).count() / calls;
}

void BM_PlainHistoryInsertOpenToClose(benchmark::State& state) {
  testsupport::TempDir dir("qv-history-plain");
  const fs::path file = dir.path() / "plain.db";
  // This untimed first cycle creates the file and its tables, so the timed ones open an existing
  // database.
  Connection(file).Insert("bob@localhost", 0, kContent);
  int64_t time = 1;
  for (auto _ : state) {
    // The temporary Connection dies at the end of the statement, so closing is timed too. Each
    // insert commits on its own, as no transaction is open.
    state.SetIterationTime(
        SecondsPerCall(50, [&] { Connection(file).Insert("bob@localhost", time++, kContent); }));
  }
}
BENCHMARK(BM_PlainHistoryInsertOpenToClose)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_PlainHistoryPage20Of100k(benchmark::State& state) {
  testsupport::TempDir dir("qv-history-plain");
  Connection db(dir.path() / "plain.db");
  // One transaction around the load avoids 100,000 separate commits.
  db.Exec("BEGIN;");
  for (int i = 0; i < 100000; ++i) {
    // Every tenth row is bob's: 10,000 rows with times from 1700000000 to 1700099990, all below
    // the upper bound of 1800000000 used in the query.
    db.Insert(i % 10 == 0 ? "bob@localhost" : "carol@localhost", 1700000000 + i, kLongContent);
  }
  db.Exec("COMMIT;");
  const std::string page = std::string(historysql::kContactRange) + historysql::kPage;
  size_t rows = 0;
  for (auto _ : state) {
    state.SetIterationTime(SecondsPerCall(200, [&] {
      // Preparing and finalizing inside the lambda makes both part of the measured page cost.
      sqlite3_stmt* select = db.Prepare(page);
      sqlite3_bind_text(select, 1, "bob@localhost", -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(select, 2, "0", -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(select, 3, "1800000000", -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(select, 4, 0);
      sqlite3_bind_int64(select, 5, 20);
      std::list<Row> out;
      while (sqlite3_step(select) == SQLITE_ROW) {
        out.push_back({sqlite3_column_int64(select, 0), Text(select, 1), Text(select, 2),
                       std::strtoll(Text(select, 3).c_str(), nullptr, 10), Text(select, 4)});
      }
      sqlite3_finalize(select);
      rows = out.size();
      benchmark::DoNotOptimize(out);
    }));
  }
  // Holds the row count of the last read only; a full page shows as 20.
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_PlainHistoryPage20Of100k)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
