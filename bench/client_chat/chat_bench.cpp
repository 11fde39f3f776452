// Chat data: markup of a 5,000-byte chat message (text runs, emoticons, pictures and a
// voice message) parsed and serialised. Goal: a parse under 100 µs. The floor
// is a bare scan of the same bytes that copies the text between brackets
// into strings, timed in the same run; `ratio_to_floor` is what to compare
// between runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <list>
#include <map>
#include <shared_mutex>
#include <string>
#include <vector>

#include "chat/ChatMarkup.h"
#include "chat/ContactMgr.h"
#include "chat/HistoryStore.h"
#include "storage/SQLite3.h"
#include "testsupport/TempDir.h"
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

// History: one message stored as the chat windows store it (open, ensure the
// tables, insert, close) on the encrypted message.db. Its floor is the same
// statements on plain SQLite, unkeyed (bench_client_chat_plain, in the same
// run). Goal: at most 2× the plain steps. The first open of a process
// derives the key from the passphrase; it is reported apart (`first_open_ms`).
constexpr char kHistoryKey[] = "history bench key";

void EncryptedInsert(const std::u16string& path, int64_t time) {
  CSQLite3DB* db = nullptr;
  HistoryStore::OpenMessageDatabase(kHistoryKey, db, path);
  HistoryStore::InsertContactMessage(db, {-1, "bob@localhost", "bob@localhost", time, "[e:微笑:]一条普通的聊天消息"});
  HistoryStore::CloseHistoryDatabase(db);
}

void BM_HistoryInsertOpenToClose(benchmark::State& state) {
  testsupport::TempDir dir("qv-history-bench");
  const std::u16string encrypted = (dir.path() / "message.db").u16string();
  const auto first = Clock::now();
  EncryptedInsert(encrypted, 0);
  const double firstOpenMs = std::chrono::duration<double, std::milli>(Clock::now() - first).count();
  int64_t time = 1;
  for (auto _ : state) {
    state.SetIterationTime(NanosPerCall(50, [&] { EncryptedInsert(encrypted, time++); }) / 1e9);
  }
  state.counters["first_open_ms"] = firstOpenMs;
}
BENCHMARK(BM_HistoryInsertOpenToClose)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// A 20-row page (the newest) of one conversation out of 100,000 rows on an
// open connection, beside the same page read from plain SQLite
// (bench_client_chat_plain). Goal: at most 1.3× the plain file. The open and
// close that every history call adds are reported apart (`open_close_ms`).
void BM_HistoryPage20Of100k(benchmark::State& state) {
  testsupport::TempDir dir("qv-history-bench");
  const std::u16string encrypted = (dir.path() / "message.db").u16string();
  {
    CSQLite3DB* db = nullptr;
    HistoryStore::OpenMessageDatabase(kHistoryKey, db, encrypted);
    db->execDML("BEGIN;");
    CSQLite3Statement insert = db->compileStatement("INSERT INTO TbContactHistory VALUES (NULL, ?, ?, ?, ?);");
    for (int i = 0; i < 100000; ++i) {
      insert.bind(1, (i % 10 == 0 ? "bob@localhost" : "carol@localhost"));
      insert.bind(2, "bob@localhost");
      insert.bind(3, std::to_string(1700000000 + i).c_str());
      insert.bind(4, "[e:微笑:]一条普通的聊天消息，长度和平常的消息差不多。");
      insert.execDML();
      insert.reset();
    }
    db->execDML("COMMIT;");
    HistoryStore::CloseHistoryDatabase(db);
  }
  const ContactMessageQuery query{"bob@localhost", 0, 1800000000, 20, 1};
  CSQLite3DB* store = nullptr;
  HistoryStore::OpenMessageDatabase(kHistoryKey, store, encrypted);
  double openNs = 0;
  size_t rows = 0;
  for (auto _ : state) {
    state.SetIterationTime(NanosPerCall(200, [&] {
                             std::list<ContactMessageRecord> out;
                             HistoryStore::QueryContactMessages(query, store, out);
                             rows = out.size();
                           }) /
                           1e9);
    // What every history call adds: the open (key, settings, tables) and the close.
    openNs = NanosPerCall(20, [&] {
      CSQLite3DB* db = nullptr;
      HistoryStore::OpenMessageDatabase(kHistoryKey, db, encrypted);
      HistoryStore::CloseHistoryDatabase(db);
    });
  }
  HistoryStore::CloseHistoryDatabase(store);
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["open_close_ms"] = openNs / 1e6;
}
BENCHMARK(BM_HistoryPage20Of100k)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The growth of opening a conversation with the size of the whole history:
// the newest 20-row page of one conversation read as a chat window reads it
// (open, query, close) from a message.db of 1,000, 100,000 and 1,000,000
// rows. The conversation read is a rare one, a small part of the table
// (20 rows of the 1,000, one row in 5,000 of the larger files), the rest
// spread over 50 others: a read that scans the table instead of going
// through the conversation's index grows with the file. Goal: at most 5 ms
// at 1,000,000 rows, and `ratio_to_1k_rows` (the same page from the
// 1,000-row file, measured in the same run) showing no linear growth.
constexpr char kRareContact[] = "rare@localhost";
double NewestPageMs(const std::u16string& path, const std::string& contact) {
  return NanosPerCall(20, [&] {
           CSQLite3DB* db = nullptr;
           HistoryStore::OpenMessageDatabase(kHistoryKey, db, path);
           std::list<ContactMessageRecord> out;
           HistoryStore::QueryContactMessages({contact, 0, 1800000000, 20, 1}, db, out);
           HistoryStore::CloseHistoryDatabase(db);
           benchmark::DoNotOptimize(out);
         }) /
         1e6;
}

void FillConversations(const std::u16string& path, int rows) {
  CSQLite3DB* db = nullptr;
  HistoryStore::OpenMessageDatabase(kHistoryKey, db, path);
  db->execDML("BEGIN;");
  CSQLite3Statement insert = db->compileStatement("INSERT INTO TbContactHistory VALUES (NULL, ?, ?, ?, ?);");
  const int rareEvery = rows / std::max(20, rows / 5000);
  for (int i = 0; i < rows; ++i) {
    const std::string contact =
        i % rareEvery == 0 ? kRareContact : "user" + std::to_string(i % 50) + "@localhost";
    insert.bind(1, contact.c_str());
    insert.bind(2, contact.c_str());
    insert.bind(3, std::to_string(1700000000 + i).c_str());
    insert.bind(4, "[e:微笑:]一条普通的聊天消息，长度和平常的消息差不多。");
    insert.execDML();
    insert.reset();
  }
  db->execDML("COMMIT;");
  HistoryStore::CloseHistoryDatabase(db);
}

void BM_HistoryNewestPageByHistorySize(benchmark::State& state) {
  testsupport::TempDir dir("qv-history-bench");
  const std::u16string small = (dir.path() / "small.db").u16string();
  const std::u16string large = (dir.path() / "message.db").u16string();
  FillConversations(small, 1000);
  FillConversations(large, static_cast<int>(state.range(0)));
  double pageMs = 0, smallMs = 0;
  for (auto _ : state) {
    pageMs = NewestPageMs(large, kRareContact);
    smallMs = NewestPageMs(small, kRareContact);
  }
  state.counters["page_ms"] = pageMs;
  state.counters["ratio_to_1k_rows"] = smallMs > 0 ? pageMs / smallMs : 0;
}
BENCHMARK(BM_HistoryNewestPageByHistorySize)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
