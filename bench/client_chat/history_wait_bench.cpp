// "All history" of a 100,000-message conversation kept in a message.db of
// 1,000,000 rows, loaded into a shown chat window on the headless window
// backend: the longest the window's thread was held at once (the load call,
// then each message it handled until the last row was shown), beside the
// bare read of the same rows from the store measured in the same run.
// Goals: never held above 50 ms (`ratio_longest_wait_to_goal_50ms`), and
// at most a tenth of the bare read (`ratio_longest_wait_to_read`). The time
// until the newest rows show (`ms_to_newest_rows`) and the whole load
// (`ratio_load_to_read`) are reported beside them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "Median.h"
#include "QuietContactHost.h"
#include "chat/ChatWnd.h"
#include "chat/ContactMgr.h"
#include "chat/HistoryStore.h"
#include "shell/Common.h"
#include "skin/SkinFile.h"
#include "storage/SQLite3DB.h"
#include "testsupport/TempDir.h"
#include "ui/Message.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int64_t kNow = 1780315200;
constexpr char kKey[] = "history wait bench key";
constexpr int kRows = 1000000;
constexpr int kEvery = 10;  // one row in ten is Bob's

double MsSince(Clock::time_point begin) {
  return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

// The account's message.db: Bob's conversation among 46 others.
void FillHistory(const std::string& path) {
  CSQLite3DB* db = nullptr;
  HistoryStore::OpenMessageDatabase(kKey, db, std::filesystem::path(path).u16string());
  db->execDML("BEGIN;");
  CSQLite3Statement insert =
      db->compileStatement("INSERT INTO TbContactHistory VALUES (NULL, ?, ?, ?, ?);");
  for (int i = 0; i < kRows; ++i) {
    const std::string contact =
        i % kEvery == 0 ? "bob@localhost" : "user" + std::to_string(i % 45) + "@localhost";
    const std::string sender = i % 20 == 0 ? "alice@localhost" : contact;
    insert.bind(1, contact.c_str());
    insert.bind(2, sender.c_str());
    insert.bind(3, std::to_string(kNow - kRows + i).c_str());
    insert.bind(4, "[e:微笑:]一条普通的聊天消息，长度和平常的消息差不多。");
    insert.execDML();
    insert.reset();
  }
  db->execDML("COMMIT;");
  HistoryStore::CloseHistoryDatabase(db);
}

void BM_AllHistoryOf100kLongestWindowWait(benchmark::State& state) {
  testsupport::TempDir dir("qv-history-wait-bench");
  setenv("QUORVANE_DISPLAY", "headless", 0);
  setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  QuietContactHost host{kNow, kKey};
  CContactMgr cache{host};
  ChatContext context;
  context.contacts = &cache;
  context.now = [] { return kNow; };
  CWnd parent;
  if (!LibUIDK::CUIMgr::SetUIPath(QV_SKIN_FILE) ||
      !parent.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, gdi::RGB(1, 2, 3)), "main",
                       ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{0, 0, 800, 700}, nullptr, 0))
    return state.SkipWithError("no skin or window");
  const std::string file = CommonUI::CCommon::GetUserDataDir("alice@localhost") + "/message.db";
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  FillHistory(file);
  const size_t conversation = kRows / kEvery;

  CUIChatWnd chat(context);
  chat.Create(parent.m_hWnd);
  chat.SetKind(ChatTargetContact);
  chat.SetTarget("bob@localhost");
  chat.SetWindowPos(nullptr, 0, 0, 800, 700, ui::SWP_NOZORDER);
  chat.ShowWindow(ui::SW_SHOW);
  // Runs the window's thread until the load has shown its last row and
  // what it queued is handled: the longest message handled, and when the
  // first rows showed.
  auto pump = [&](Clock::time_point load, double& longest, double& newest) {
    ui::MSG m;
    for (bool drained = false; !drained;) {
      const bool loading = chat.HistoryLoading();
      if (ui::PeekMessage(&m)) {
        const auto begin = Clock::now();
        ui::TranslateMessage(&m);
        ui::DispatchMessage(&m);
        longest = std::max(longest, MsSince(begin));
        if (newest == 0 && chat.LastHistoryRows() > 0) newest = MsSince(load);
      } else if (loading) {
        ui::WaitMessageFor(std::chrono::milliseconds(1));
      } else {
        drained = true;
      }
    }
  };
  double ignored = 0, ignoredToo = 0;
  pump(Clock::now(), ignored, ignoredToo);  // the opening load and first paint

  std::vector<double> longestMs, loadMs, readMs, newestMs, callMs;
  for (auto _ : state) {
    const auto read = Clock::now();
    const size_t rows = cache.LoadContactHistory("bob@localhost", 0, kNow, 0).size();
    readMs.push_back(MsSince(read));
    if (rows != conversation) return state.SkipWithError("the conversation is not all there");

    const auto load = Clock::now();
    chat.LoadHistory(ChatHistoryAll, 0);
    double longest = MsSince(load), newest = 0;
    callMs.push_back(longest);
    pump(load, longest, newest);
    loadMs.push_back(MsSince(load));
    longestMs.push_back(longest);
    newestMs.push_back(newest);
    if (chat.LastHistoryRows() != conversation) state.SkipWithError("not every row was shown");
  }
  const double longest = *std::max_element(longestMs.begin(), longestMs.end());
  state.counters["ms_longest_window_wait"] = longest;
  state.counters["ratio_longest_wait_to_goal_50ms"] = longest / 50.0;
  state.counters["read_ms"] = Median(readMs);
  state.counters["ratio_longest_wait_to_read"] = longest / Median(readMs);
  state.counters["ms_load_call_longest"] = *std::max_element(callMs.begin(), callMs.end());
  state.counters["ms_to_newest_rows"] = Median(newestMs);
  state.counters["load_ms"] = Median(loadMs);
  state.counters["ratio_load_to_read"] = Median(loadMs) / Median(readMs);
}
BENCHMARK(BM_AllHistoryOf100kLongestWindowWait)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
