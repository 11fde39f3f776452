// The meetings tab's event worker against its floor: 200 meeting records
// handed to the tab as the IM library hands them (queued, then applied by
// the worker to the list rows) beside the same 200 rows made and added on
// the calling thread.
#include <benchmark/benchmark.h>

#include <chrono>

#include "meetinglist/MeetingTabModel.h"

namespace {

constexpr int kEvents = 200;

meeting::MeetingInfo Record(int i) {
  meeting::MeetingInfo info{meeting::MID(1000 + i)};
  info.owner = im::UID("alice@localhost");
  info.subject = u"周会 " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
  info.status = i % 3;
  info.beginTime = 1700000000 + i * 60;
  return info;
}

std::string Name(const std::string& id) { return id.substr(0, id.find('@')); }

void BM_Apply200QueuedEvents(benchmark::State& state) {
  meetinglist::MeetingTabModel::Services services;
  services.ownId = "alice@localhost";
  services.nameOf = Name;
  meetinglist::MeetingTabModel tab(services);
  tab.Start();
  for (auto _ : state) {
    for (int i = 0; i < kEvents; ++i) tab.OnMeetingUpdated(Record(i));
    if (!tab.WaitUntilIdle(std::chrono::seconds(60))) state.SkipWithError("the worker hung");
    state.PauseTiming();
    tab.WithRows([](meetinglist::MeetingRowList& rows) { rows.Clear(); });
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Apply200QueuedEvents)->Unit(benchmark::kMicrosecond);

void BM_BareApply200Rows(benchmark::State& state) {
  meetinglist::MeetingRowList rows(4);
  for (auto _ : state) {
    for (int i = 0; i < kEvents; ++i) rows.Add(meetinglist::MakeListRow(Record(i), Name));
    state.PauseTiming();
    rows.Clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BareApply200Rows)->Unit(benchmark::kMicrosecond);

}  // namespace
