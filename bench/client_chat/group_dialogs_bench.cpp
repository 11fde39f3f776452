// Chat-group dialog figures, each against its goal in the same run:
// - the contact picker opened over 1,000 contacts and 50 chat groups of 20
//   members each, window and three trees built (goal: under 500 ms);
// - the create-group and join dialogs opened (goal: under 200 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "BenchPane.h"
#include "chat/GroupDialogs.h"
#include "skin/SkinFile.h"
#include "ui/Message.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Session : BenchPane {
  Session() {
    pane->LoadRoster();
    for (int g = 0; g < 50; ++g) {
      const std::string gid = std::to_string(1000 + g);
      pane->Contacts().SetGroup(gid, im::Group(im::GID(1000 + g), u"group", u"", u"", u""));
      for (int m = 0; m < 20; ++m)
        pane->Contacts().SetGroupMemberNick(gid, "user" + std::to_string((g * 20 + m) % 1000) + "@localhost", "");
    }
  }
  // From DoModal to the first turn of the dialog's loop.
  template <class Dialog>
  double OpenMs(Dialog& dialog) {
    Clock::time_point shown;
    ui::PostToThread(ui::GetCurrentThreadId(), [&] {
      shown = Clock::now();
      dialog.EndDialog(2);
    });
    const auto start = Clock::now();
    dialog.DoModal();
    return Ms(shown - start);
  }
};

void BM_PickerOpened1000Contacts50Groups(benchmark::State& state) {
  UseHeadlessDisplay();
  Session s;
  double openMs = 0;
  for (auto _ : state) {
    CUIAddUserToGroup dialog(nullptr, &s.root, s.pane->Contacts(), "alice@localhost");
    dialog.targetId = "1000";
    openMs += s.OpenMs(dialog);
  }
  state.counters["open_ms"] = openMs / state.iterations();
  state.counters["goal_ms"] = 500;
  state.counters["ratio_to_goal"] = openMs / state.iterations() / 500;
}
BENCHMARK(BM_PickerOpened1000Contacts50Groups)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_GroupDialogsOpened(benchmark::State& state) {
  UseHeadlessDisplay();
  Session s;
  double worstMs = 0;
  for (auto _ : state) {
    CUICreateGroup create(nullptr, &s.root, s.pane->Contacts());
    worstMs = std::max(worstMs, s.OpenMs(create));
    CUICreateGroup edit(nullptr, &s.root, s.pane->Contacts());
    edit.groupId = "1000";
    worstMs = std::max(worstMs, s.OpenMs(edit));
    CUIJoinGroup join(nullptr, &s.root, s.pane->Contacts(), "alice@localhost");
    join.groupId = "1001";
    worstMs = std::max(worstMs, s.OpenMs(join));
  }
  state.counters["worst_open_ms"] = worstMs;
  state.counters["goal_ms"] = 200;
  state.counters["ratio_to_goal"] = worstMs / 200;
}
BENCHMARK(BM_GroupDialogsOpened)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
