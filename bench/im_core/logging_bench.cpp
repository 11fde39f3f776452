// Log lines per second into the rolling "quorvane.log", flushed per line,
// beside the same line formatted and written to a file with stdio, flushed
// per line, as the floor.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>

#include <filesystem>
#include <string>

#include "imcore/Logging.h"

namespace {

// The log folder lives for the whole run: a logger keeps its file appender,
// and the benchmark function runs several times.
struct LogFolder {
  LogFolder() {
    folder = (std::filesystem::temp_directory_path() / "qv-logbench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) return;
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    logging::LoggerConfig::SetDefault(logging::LoggerConfig::FileConfiguration());
    logger = logging::LoggerConfig::GetLogger("LoggingBench");
    ready = true;
  }
  ~LogFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::string folder;
  log4cplus::Logger logger;
  bool ready = false;
};

void BM_LogLinesFlushedPerLine(benchmark::State& state) {
  static LogFolder setup;
  if (!setup.ready) {
    state.SkipWithError("no temporary folder");
    return;
  }
  log4cplus::Logger& logger = setup.logger;
  int64_t line = 0;
  for (auto _ : state) {
    LOG4CPLUS_INFO_FMT(logger, "OnMemberAudioChanged mid=%lld uid=%s status=%d",
                       static_cast<long long>(++line), "10001@quorvane.local", 2);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogLinesFlushedPerLine);

void BM_StdioLinesFlushedPerLine(benchmark::State& state) {
  static LogFolder setup;
  FILE* file = setup.ready ? std::fopen((setup.folder + "/floor.log").c_str(), "a") : nullptr;
  if (!file) {
    state.SkipWithError("no temporary folder");
    return;
  }
  int64_t line = 0;
  for (auto _ : state) {
    std::fprintf(file, "2026-01-01 00:00:00.000 INFO LoggingBench - "
                 "OnMemberAudioChanged mid=%lld uid=%s status=%d\n",
                 static_cast<long long>(++line), "10001@quorvane.local", 2);
    std::fflush(file);
  }
  std::fclose(file);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdioLinesFlushedPerLine);

}  // namespace
