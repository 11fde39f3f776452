// Markup of a 5,000-byte chat message (text runs, emoticons, pictures and a
// voice message) parsed and serialised. Goal: a parse under 100 µs. The floor
// is a bare scan of the same bytes that copies the text between brackets
// into strings, timed in the same run; `ratio_to_floor` is what to compare
// between runs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "chat/ChatMarkup.h"
#include "chat/PinyinInitials.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string MakeMessage(size_t bytes) {
  const std::string pieces[] = {
      "你好，今天的会议改到下午三点 ", "[e:微笑:]", "see you at 3 & bring a&b ",
      "[i:0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9:jpg]", "&qvlsb;not a tag&qvrsb; ",
      "[a:0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F0:qva&amp;4200]"};
  std::string text;
  for (size_t i = 0; text.size() < bytes; ++i) {
    text += pieces[i % std::size(pieces)];
  }
  text.resize(bytes);
  return text;
}

// The least a parser must do: find the brackets and copy what lies between.
size_t BareScan(const std::string& text, std::vector<std::string>& runs) {
  runs.clear();
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '[' || text[i] == ']') {
      runs.emplace_back(text, start, i - start);
      start = i + 1;
    }
  }
  runs.emplace_back(text, start);
  return runs.size();
}

template <typename F>
double NanosPerCall(int calls, F&& f) {
  const auto begin = Clock::now();
  for (int i = 0; i < calls; ++i) {
    f();
  }
  return std::chrono::duration<double, std::nano>(Clock::now() - begin).count() / calls;
}

void BM_MarkupParse5000(benchmark::State& state) {
  const std::string text = MakeMessage(5000);
  std::vector<std::string> runs;
  double parseNs = 0, floorNs = 0;
  for (auto _ : state) {
    parseNs = NanosPerCall(200, [&] { benchmark::DoNotOptimize(ChatMarkup::Parse(text)); });
    floorNs = NanosPerCall(200, [&] { benchmark::DoNotOptimize(BareScan(text, runs)); });
  }
  state.counters["parse_us"] = parseNs / 1000;
  state.counters["goal_us"] = 100;
  state.counters["ratio_to_floor"] = parseNs / floorNs;
}
BENCHMARK(BM_MarkupParse5000)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_MarkupSerialise5000(benchmark::State& state) {
  const ChatMarkup markup = ChatMarkup::Parse(MakeMessage(5000));
  const std::string text = MakeMessage(5000);
  std::vector<std::string> runs;
  double writeNs = 0, floorNs = 0;
  for (auto _ : state) {
    writeNs = NanosPerCall(200, [&] { benchmark::DoNotOptimize(markup.ToString()); });
    floorNs = NanosPerCall(200, [&] { benchmark::DoNotOptimize(BareScan(text, runs)); });
  }
  state.counters["serialise_us"] = writeNs / 1000;
  state.counters["ratio_to_floor"] = writeNs / floorNs;
}
BENCHMARK(BM_MarkupSerialise5000)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_PinyinKeyOfAName(benchmark::State& state) {
  std::string key;
  for (auto _ : state) {
    benchmark::DoNotOptimize(GetPinyinInitials("欧阳小明 Lee", key));
  }
}
BENCHMARK(BM_PinyinKeyOfAName);

}  // namespace
