// The history manager against its floors: AddRecord of a 5 KB record (it
// only copies and queues) beside a copy into a list under a mutex, and
// LoadHistory of 20 000 stored rows beside a bare read of the same rows
// through the database wrapper.
#include <benchmark/benchmark.h>

#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "storage/SQLite3.h"
#include "testsupport/TempDir.h"
#include "wbhost/EBoardMgr.h"

namespace {

constexpr const char* kKey = "bench key";
constexpr int kRows = 20000;

std::vector<uint8_t> Line(uint32_t object, size_t size) {
  std::vector<uint8_t> record(size, 0);
  record[0] = 2;
  std::memcpy(record.data() + 1, &object, 4);
  record[17] = 53;  // a line
  std::memset(record.data() + 19, 0x11, 16);
  std::memset(record.data() + 35, 0x22, 16);
  std::memcpy(record.data() + 55, &object, 4);
  return record;
}

wbhost::BoardAccountSource AccountIn(const testsupport::TempDir& dir) {
  return [&dir] {
    return std::optional<wbhost::BoardAccount>(wbhost::BoardAccount{dir.path(), kKey});
  };
}

// Both queues are emptied, untimed, after every kQueueRun records, as the
// save thread empties the manager's: left to grow for the million records
// a run takes they would hold gigabytes, and the benchmarks after them would
// pay for handing that memory back.
constexpr int kQueueRun = 1000;

void BM_AddRecord5k(benchmark::State& state) {
  testsupport::TempDir dir;
  wbhost::CEBoardMgr manager(AccountIn(dir));
  manager.HoldSaving(true);  // the caller's cost only
  const std::vector<uint8_t> record = Line(1, 5000);
  int queued = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(manager.AddRecord(5000, "12", record.data(), 1));
    if (++queued == kQueueRun) {
      state.PauseTiming();
      manager.DeleteHistory("12");  // drops the queued records
      queued = 0;
      state.ResumeTiming();
    }
  }
  manager.DeleteHistory("12");
}
BENCHMARK(BM_AddRecord5k);

void BM_CopyIntoLockedQueue5k(benchmark::State& state) {
  std::mutex lock;
  std::list<std::vector<uint8_t>> queue;
  const std::vector<uint8_t> record = Line(1, 5000);
  int queued = 0;
  for (auto _ : state) {
    std::vector<uint8_t> copy(record.begin(), record.end());
    {
      std::lock_guard<std::mutex> hold(lock);
      queue.push_back(std::move(copy));
    }
    if (++queued == kQueueRun) {
      state.PauseTiming();
      queue.clear();
      queued = 0;
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_CopyIntoLockedQueue5k);

// A meeting history of 20 000 objects, written once per process.
struct StoredHistory {
  StoredHistory() {
    wbhost::CEBoardMgr manager(AccountIn(dir));
    for (uint32_t n = 1; n <= kRows; ++n) {
      const std::vector<uint8_t> record = Line(n, 200);
      manager.AddRecord(200, "12", record.data(), n);
    }
  }
  std::u16string File() const {
    return (dir.path() / "Meeting" / "12" / "WhiteBoard" / "simple.db").u16string();
  }
  testsupport::TempDir dir;
};

StoredHistory& History() {
  static StoredHistory history;
  return history;
}

void BM_LoadHistory20k(benchmark::State& state) {
  StoredHistory& history = History();
  for (auto _ : state) {
    wbhost::CEBoardMgr manager(AccountIn(history.dir));
    auto entries = manager.LoadHistory(true, "12", true, 0, 0);
    if (entries.size() != kRows) state.SkipWithError("rows missing");
    benchmark::DoNotOptimize(entries.data());
  }
}
BENCHMARK(BM_LoadHistory20k)->Unit(benchmark::kMillisecond);

void BM_BareWrapperRead20k(benchmark::State& state) {
  StoredHistory& history = History();
  for (auto _ : state) {
    CSQLite3DB db;
    db.open(history.File().c_str(), kKey);
    std::vector<std::vector<uint8_t>> rows;
    CSQLite3Query query = db.execQuery("SELECT * FROM TbEboardHistory;");
    for (; !query.eof(); query.nextRow()) {
      int length = 0;
      const unsigned char* blob = query.getBlobField(5, length);
      rows.emplace_back(blob, blob + length);
    }
    if (rows.size() != kRows) state.SkipWithError("rows missing");
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_BareWrapperRead20k)->Unit(benchmark::kMillisecond);

}  // namespace
