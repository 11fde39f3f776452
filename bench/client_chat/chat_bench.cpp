// Chat data: markup of a 5,000-byte chat message (text runs, emoticons, pictures and a
// voice message) parsed and serialised. Goal: a parse under 100 µs. The floor
// is a bare scan of the same bytes that copies the text between brackets
// into strings, timed in the same run; `ratio_to_floor` is what to compare
// between runs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <shared_mutex>
#include <string>
#include <vector>

#include "chat/ChatMarkup.h"
#include "chat/ContactMgr.h"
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

// A contact cache hit: the cached record copied out under the cache's lock.
// Goal: under 20 µs. The floor is the same record copied out of a plain map
// under a shared lock, in the same run.
class IdleHost : public ContactCacheHost {
 public:
  bool IsSessionAlive() override { return false; }
  std::string GetSelfAccount() override { return {}; }
  std::string GetUserDatabaseKey() override { return {}; }
  std::string GetSkinFolder() override { return "/skin"; }
  int64_t GetCorrectedTime() override { return 0; }
  bool RequestVCard(const std::string&) override { return false; }
  bool DownloadAvatar(const std::string&) override { return false; }
  int GetVCard(const im::UID&, im::WideVCard*, int) override { return 4; }
  int QueryAvatarInfo(const std::list<std::string>&, std::map<im::UID, int64_t>*, int) override { return 4; }
  int GetGroupInfo(im::Group&, int) override { return 4; }
};

void BM_ContactCacheHit(benchmark::State& state) {
  IdleHost host;
  CContactMgr cache(host);
  im::WideVCard card;
  card.setNickname(u"张小明");
  card.setDesc(std::u16string(200, u'x'));
  for (int i = 0; i < 1000; ++i) {
    cache.SetContact("user" + std::to_string(i) + "@localhost", card);
  }
  std::map<std::string, ContactInfo> plain = cache.GetAllContacts();
  std::shared_mutex plainLock;
  double hitNs = 0, floorNs = 0;
  for (auto _ : state) {
    hitNs = NanosPerCall(2000, [&] { benchmark::DoNotOptimize(cache.GetContactOrAdd("user500@localhost")); });
    floorNs = NanosPerCall(2000, [&] {
      std::shared_lock<std::shared_mutex> hold(plainLock);
      ContactInfo copy = plain.find("user500@localhost")->second;
      benchmark::DoNotOptimize(copy);
    });
  }
  state.counters["hit_us"] = hitNs / 1000;
  state.counters["goal_us"] = 20;
  state.counters["ratio_to_floor"] = hitNs / floorNs;
}
BENCHMARK(BM_ContactCacheHit)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
