// The history databases against real SQLCipher files, and the files against
// the sqlcipher and sqlite3 command lines.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "chat/HistoryStore.h"
#include "storage/DamagedStores.h"
#include "storage/SQLite3.h"
#include "testsupport/DamagedFiles.h"
#include "testsupport/Process.h"
#include "testsupport/TempDir.h"

namespace {

constexpr char kKey[] = "account key 10001";

// GoogleTest builds a new fixture for each test, and with it a new directory, so a test finds no
// history files but those it makes itself.
class HistoryStoreTest : public ::testing::Test {
 protected:
  std::u16string MessageDb() const { return (dir_.path() / "message.db").u16string(); }
  std::u16string MeetingDb() const { return (dir_.path() / "meeting.db").u16string(); }

  // One open-operation-close sequence, as every caller runs it.
  template <typename F>
  int WithMessages(F&& operation) {
    // Must be null on entry: the open functions refuse a variable that already points to a
    // database and return -1.
    CSQLite3DB* db = nullptr;
    int result = HistoryStore::OpenMessageDatabase(kKey, db, MessageDb());
    EXPECT_EQ(result, 0);
    // A failed open skips the operation and its code becomes the result. The close below runs
    // either way.
    if (result == 0) {
      result = operation(db);
    }
    HistoryStore::CloseHistoryDatabase(db);
    // Closing also resets the caller's pointer, so the same variable can be passed to another
    // open.
    EXPECT_EQ(db, nullptr);
    return result;
  }
  template <typename F>
  int WithMeetings(F&& operation) {
    CSQLite3DB* db = nullptr;
    int result = HistoryStore::OpenMeetingDatabase(kKey, db, MeetingDb());
    EXPECT_EQ(result, 0);
    if (result == 0) {
      result = operation(db);
    }
    HistoryStore::CloseHistoryDatabase(db);
    return result;
  }

  // The contact is stored as the sender too. Each call opens and closes the file, so whatever a
  // later query returns has been read back from disk. The -1 fills the record's id field and is
  // not the id a query returns.
  int AddContact(const std::string& contact, int64_t time, const std::string& content) {
    return WithMessages([&](CSQLite3DB*& db) {
      return HistoryStore::InsertContactMessage(db, {-1, contact, contact, time, content});
    });
  }
  // A successful contact query replaces what the list held, so tests reuse one list between calls.
  // The group query appends instead.
  int QueryContact(const ContactMessageQuery& query, std::list<ContactMessageRecord>& out) {
    return WithMessages([&](CSQLite3DB*& db) { return HistoryStore::QueryContactMessages(query, db, out); });
  }
  std::vector<std::string> Contents(const std::list<ContactMessageRecord>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.content);
    return out;
  }

  testsupport::TempDir dir_{"qv-history"};
};

TEST_F(HistoryStoreTest, ContactMessagesPageNewestFirstWithinAnInclusiveRange) {
  // Message m1 gets time 1001 and m45 gets 1045, so a content string tells both a row's time and
  // its place in the insertion order.
  for (int i = 1; i <= 45; ++i) {
    ASSERT_EQ(AddContact("bob@localhost", 1000 + i, "m" + std::to_string(i)), 0);
  }
  // Time 1010 lies inside the ranges queried below, so the count of 45 shows that rows are chosen
  // by contact as well as by time.
  ASSERT_EQ(AddContact("carol@localhost", 1010, "other"), 0);

  std::list<ContactMessageRecord> rows;
  // The query fields are contact, first time, last time, page size and page number. Page size 0
  // means no limit, so all 45 rows come back.
  ASSERT_EQ(QueryContact({"bob@localhost", 0, 5000, 0, 1}, rows), 0);
  ASSERT_EQ(rows.size(), 45u);
  EXPECT_EQ(rows.front().content, "m45");
  EXPECT_EQ(rows.front().time, 1045);
  EXPECT_EQ(rows.front().sender, "bob@localhost");
  EXPECT_GT(rows.front().id, rows.back().id);

  ASSERT_EQ(QueryContact({"bob@localhost", 0, 5000, 20, 1}, rows), 0);
  EXPECT_EQ(rows.size(), 20u);
  EXPECT_EQ(rows.front().content, "m45");
  // Pages count from 1. With 20 rows a page, page 1 covers m45 to m26, page 2 covers m25 to m6,
  // and page 3 has the remaining five, m5 to m1.
  ASSERT_EQ(QueryContact({"bob@localhost", 0, 5000, 20, 2}, rows), 0);
  EXPECT_EQ(Contents(rows).front(), "m25");
  EXPECT_EQ(Contents(rows).back(), "m6");
  ASSERT_EQ(QueryContact({"bob@localhost", 0, 5000, 20, 3}, rows), 0);
  EXPECT_EQ(rows.size(), 5u);

  // Equal bounds still match the row at exactly 1007, so both ends belong to the range. Reversed
  // bounds are no error: they give result 0 and an empty list.
  ASSERT_EQ(QueryContact({"bob@localhost", 1007, 1007, 0, 1}, rows), 0);
  EXPECT_EQ(Contents(rows), std::vector<std::string>{"m7"});
  ASSERT_EQ(QueryContact({"bob@localhost", 1008, 1007, 0, 1}, rows), 0);
  EXPECT_TRUE(rows.empty());
}

TEST_F(HistoryStoreTest, ResultCodesOfRefusedArguments) {
  EXPECT_EQ(AddContact("", 1, "x"), 1);
  EXPECT_EQ(AddContact("bob@localhost", 1, ""), 1);

  // One blank record makes it visible whether a refused query cleared the list.
  std::list<ContactMessageRecord> rows{ContactMessageRecord{}};
  EXPECT_EQ(QueryContact({"", 0, 10, 0, 1}, rows), 1);
  EXPECT_EQ(rows.size(), 1u);  // refused before the list is touched
  // Unlike the empty contact, a negative page size fails with -1 after the list has been emptied.
  EXPECT_EQ(QueryContact({"bob@localhost", 0, 10, -1, 1}, rows), -1);
  EXPECT_TRUE(rows.empty());

  CSQLite3DB* none = nullptr;
  EXPECT_EQ(HistoryStore::InsertContactMessage(none, {-1, "a", "a", 1, "x"}), -1);
  EXPECT_EQ(HistoryStore::QueryContactMessages({"a", 0, 1, 0, 1}, none, rows), -1);
  std::string guid = "kept";
  // A null database gives 5 here, where the message functions give -1. The meeting id is checked
  // first: id 0 gives 1 even though the database is null as well.
  EXPECT_EQ(HistoryStore::LoadMeetingSession(none, meeting::MID(5), guid), 5);
  EXPECT_EQ(HistoryStore::LoadMeetingSession(none, meeting::MID(0), guid), 1);

  // A database variable in use is left alone.
  CSQLite3DB other;
  // Any non-null pointer counts as in use, even though this database object was never opened.
  CSQLite3DB* busy = &other;
  EXPECT_EQ(HistoryStore::OpenMessageDatabase(kKey, busy, MessageDb()), -1);
  EXPECT_EQ(busy, &other);
  EXPECT_EQ(HistoryStore::OpenMeetingDatabase(kKey, busy, MeetingDb()), -1);
  EXPECT_EQ(busy, &other);
}

TEST_F(HistoryStoreTest, AnEmptyKeyOpensNothingSoNoHistoryIsWrittenInTheClear) {
  CSQLite3DB* db = nullptr;
  EXPECT_EQ(HistoryStore::OpenMessageDatabase("", db, MessageDb()), -1);
  EXPECT_EQ(db, nullptr);
  EXPECT_EQ(HistoryStore::OpenMeetingDatabase("", db, MeetingDb()), -1);
  EXPECT_EQ(db, nullptr);
  // The refusal has to come before anything reaches the disk. SQLCipher without a key writes an
  // ordinary readable SQLite file, so not even an empty one may be left behind.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "message.db"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "meeting.db"));
}

TEST_F(HistoryStoreTest, GroupAndMeetingMessagesAppendToTheList) {
  auto addGroup = [&](int64_t gid, const std::string& sender, const std::string& content) {
    return WithMessages([&](CSQLite3DB*& db) {
      return HistoryStore::InsertGroupMessage(db, {-1, gid, sender, 100, content});
    });
  };
  EXPECT_EQ(addGroup(-1, "a", "x"), 1);
  EXPECT_EQ(addGroup(7, "", "x"), 1);
  // Inserting accepts group id 0 and refuses -1, while the query below refuses 0 with result 1.
  // Such a row is stored but cannot be read back through the query.
  EXPECT_EQ(addGroup(0, "a", "stored but not queried"), 0);
  EXPECT_EQ(addGroup(7, "a", "first"), 0);
  EXPECT_EQ(addGroup(7, "b", "second"), 0);
  // This id does not fit in 32 bits, so a narrowing anywhere between insert and query would lose
  // the match or change the id read back.
  EXPECT_EQ(addGroup(8000000000LL, "c", "large id"), 0);

  // The blank record stays at the front throughout: the refused query and the one with page size
  // -1 leave the size at 1, and the good query appends two rows to make 3.
  std::list<GroupMessageRecord> rows{GroupMessageRecord{}};
  auto queryGroup = [&](GroupMessageQuery q) {
    return WithMessages([&](CSQLite3DB*& db) { return HistoryStore::QueryGroupMessages(q, db, rows); });
  };
  EXPECT_EQ(queryGroup({0, 0, 1000, 0, 1}), 1);
  // A negative page size gives result 0 and adds no rows here, where the contact query returns -1.
  EXPECT_EQ(queryGroup({7, 0, 1000, -1, 1}), 0);
  EXPECT_EQ(rows.size(), 1u);
  EXPECT_EQ(queryGroup({7, 0, 1000, 0, 1}), 0);
  ASSERT_EQ(rows.size(), 3u);
  // The appended part is newest first: after the blank record comes "second", then "first" from
  // sender a.
  EXPECT_EQ(std::next(rows.begin())->content, "second");
  EXPECT_EQ(std::next(rows.begin())->conversationId, 7);
  EXPECT_EQ(rows.back().sender, "a");
  rows.clear();
  EXPECT_EQ(queryGroup({8000000000LL, 0, 1000, 0, 1}), 0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.front().conversationId, 8000000000LL);  // ids and times come back whole

  auto addMeeting = [&](int64_t mid, const std::string& content, int64_t time) {
    return WithMeetings([&](CSQLite3DB*& db) {
      return HistoryStore::InsertMeetingMessage(db, {-1, mid, "alice@localhost", time, content});
    });
  };
  EXPECT_EQ(addMeeting(0, "x", 1), 1);
  EXPECT_EQ(addMeeting(12, "", 1), 1);
  // 0x90000000 is 2415919104, above the signed 32-bit maximum of 2147483647. The upper bound
  // 0x100000000 used below would become 0 if cut to 32 bits, and the range would then match
  // nothing.
  EXPECT_EQ(addMeeting(12, "hello", 0x90000000LL), 0);
  rows.clear();
  EXPECT_EQ(WithMeetings([&](CSQLite3DB*& db) {
              return HistoryStore::QueryMeetingMessages({12, 0, 0x100000000LL, 20, 1}, db, rows);
            }),
            0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.front().time, 0x90000000LL);
  EXPECT_EQ(WithMeetings([&](CSQLite3DB*& db) {
              return HistoryStore::QueryMeetingMessages({0, 0, 1, 0, 1}, db, rows);
            }),
            1);
}

TEST_F(HistoryStoreTest, TextIsBoundNeverPartOfTheStatement) {
  // The quotes, the closing bracket and the DROP TABLE would end or alter a statement built by
  // joining strings. The same text is used to insert and to search, so both paths are covered.
  const std::string contact = "o\"brien'); DROP TABLE TbContactHistory;--@localhost";
  ASSERT_EQ(AddContact(contact, 5, "[e:微笑:] it's \"quoted\""), 0);
  std::list<ContactMessageRecord> rows;
  ASSERT_EQ(QueryContact({contact, 0, 10, 0, 1}, rows), 0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.front().contact, contact);
  EXPECT_EQ(rows.front().content, "[e:微笑:] it's \"quoted\"");
}

TEST_F(HistoryStoreTest, MeetingSessionsAreReplacedAndMissingOnesLeaveTheGuid) {
  auto save = [&](int64_t mid, const std::string& guid) {
    return WithMeetings([&](CSQLite3DB*& db) { return HistoryStore::SaveMeetingSession(db, mid, guid); });
  };
  auto load = [&](int64_t mid, std::string& guid) {
    return WithMeetings([&](CSQLite3DB*& db) { return HistoryStore::LoadMeetingSession(db, mid, guid); });
  };
  EXPECT_EQ(save(0, "G"), 1);
  EXPECT_EQ(save(3, ""), 1);
  // The second save for id 3 replaces the first, so the load gives GUID-2 and the table holds one
  // row.
  EXPECT_EQ(save(3, "GUID-1"), 0);
  EXPECT_EQ(save(3, "GUID-2"), 0);
  std::string guid = "unchanged";
  // An unknown meeting gives 3 and does not write to the guid, so a caller must look at the result
  // before using the string.
  EXPECT_EQ(load(4, guid), 3);
  EXPECT_EQ(guid, "unchanged");
  EXPECT_EQ(load(3, guid), 0);
  EXPECT_EQ(guid, "GUID-2");
  // The lambda returns the row count and WithMeetings passes it through, so this 1 means one row,
  // not the result code for a refused argument.
  EXPECT_EQ(WithMeetings([](CSQLite3DB*& db) { return db->execScalar("SELECT count(*) FROM TbMeetingInfo;"); }),
            1);
}

TEST_F(HistoryStoreTest, NullTextColumnsReadAsEmpty) {
  // Written with plain SQL because InsertContactMessage refuses empty content. The NULL in the
  // first column lets SQLite assign the id. execDML returns the number of changed rows, so 1 is
  // turned into the 0 that stands for success here.
  ASSERT_EQ(WithMessages([](CSQLite3DB*& db) {
              return db->execDML("INSERT INTO TbContactHistory VALUES (NULL, 'bob', NULL, 3, NULL);") == 1 ? 0 : -1;
            }),
            0);
  std::list<ContactMessageRecord> rows;
  ASSERT_EQ(QueryContact({"bob", 0, 5, 0, 1}, rows), 0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.front().sender, "");
  EXPECT_EQ(rows.front().content, "");
  EXPECT_EQ(rows.front().time, 3);
}

TEST_F(HistoryStoreTest, FilesAreEncryptedWithTheKeyAndHoldEveryTable) {
  ASSERT_EQ(AddContact("bob@localhost", 1, "hello"), 0);
  // The operation does nothing: opening alone creates meeting.db and its tables.
  ASSERT_EQ(WithMeetings([](CSQLite3DB*&) { return 0; }), 0);

  const std::string messages = (dir_.path() / "message.db").string();
  // The key has to be given before the first statement that reads the file. The discuss and group
  // tables are expected although only a contact message was saved, since opening creates them.
  auto ok = testsupport::RunProgram({"sqlcipher", messages},
                                    std::string("PRAGMA key = '") + kKey + "';\n" +
                                        CSQLite3DB::kCommandLineSettings +
                                        "SELECT name FROM sqlite_master WHERE type='table' AND name LIKE 'Tb%' "
                                        "ORDER BY name;\nSELECT FContent FROM TbContactHistory;\n");
  EXPECT_EQ(ok.exit_code, 0) << ok.output;
  EXPECT_EQ(ok.output, "TbContactHistory\nTbDiscussHistory\nTbGroupHistory\nhello\n");

  // The ordinary sqlite3 program has no key and must fail. Success would mean the file is readable
  // as plain SQLite.
  auto plain = testsupport::RunProgram({"sqlite3", messages, "SELECT * FROM TbContactHistory;"});
  EXPECT_NE(plain.exit_code, 0) << plain.output;

  auto meetings = testsupport::RunProgram({"sqlcipher", (dir_.path() / "meeting.db").string()},
                                          std::string("PRAGMA key = '") + kKey + "';\n" +
                                              CSQLite3DB::kCommandLineSettings +
                                              "SELECT count(*) FROM sqlite_master WHERE type='table' AND "
                                              "name LIKE 'TbMeeting%';\n");
  EXPECT_EQ(meetings.output, "5\n") << meetings.output;

  // The wrong key reads nothing: the file is kept aside unread, and a new
  // one takes its place.
  CSQLite3DB* db = nullptr;
  // A wrong key is not reported to the caller: the open returns 0 and hands over a working, empty
  // database. The missing rows and the one file kept beside each database are what reveal it.
  ASSERT_EQ(HistoryStore::OpenMessageDatabase("wrong key", db, MessageDb()), 0);
  std::list<ContactMessageRecord> rows;
  EXPECT_EQ(HistoryStore::QueryContactMessages({"bob@localhost", 0, 9999, 0, 1}, db, rows), 0);
  EXPECT_TRUE(rows.empty());
  HistoryStore::CloseHistoryDatabase(db);
  EXPECT_EQ(HistoryStore::OpenMeetingDatabase("wrong key", db, MeetingDb()), 0);
  HistoryStore::CloseHistoryDatabase(db);
  EXPECT_EQ(testsupport::KeptBeside(MessageDb()).size(), 1u);
  EXPECT_EQ(testsupport::KeptBeside(MeetingDb()).size(), 1u);
}

// A message file made before the conversation indexes existed (here by the
// command line, with the program's own table) gets them at its next open,
// keeps its rows, and a conversation's newest page is then read through
// its index instead of a scan of every conversation's rows.
TEST_F(HistoryStoreTest, AnOlderFileGetsTheConversationIndexesAtItsNextOpen) {
  const std::string messages = (dir_.path() / "message.db").string();
  const std::string cli = std::string("PRAGMA key = '") + kKey + "';\n" + CSQLite3DB::kCommandLineSettings;
  auto made = testsupport::RunProgram(
      {"sqlcipher", messages},
      cli + "CREATE TABLE TbContactHistory ( PKID\t\tINTEGER PRIMARY KEY AUTOINCREMENT,"
            "FContact   TEXT,FSender \tTEXT,FDateTime\tINTEGER,FContent \tTEXT);\n"
            "INSERT INTO TbContactHistory(FContact,FSender,FDateTime,FContent) "
            "VALUES('bob@localhost','bob@localhost',5,'old one'),"
            "('carol@localhost','carol@localhost',6,'other');\n");
  ASSERT_EQ(made.exit_code, 0) << made.output;

  // The open inside this call adds the indexes, and the insert then continues after the old ids:
  // the old rows have 1 and 2, so "new one" gets 3 and is listed first.
  ASSERT_EQ(AddContact("bob@localhost", 7, "new one"), 0);
  std::list<ContactMessageRecord> rows;
  ASSERT_EQ(QueryContact({"bob@localhost", 0, 100, 20, 1}, rows), 0);
  EXPECT_EQ(Contents(rows), (std::vector<std::string>{"new one", "old one"}));

  auto indexes = testsupport::RunProgram(
      {"sqlcipher", messages},
      cli + "SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'Idx%' ORDER BY name;\n"
            "EXPLAIN QUERY PLAN SELECT * FROM TbContactHistory WHERE FContact='bob@localhost' AND "
            "( FDateTime BETWEEN 0 AND 100 ) ORDER BY PKID DESC LIMIT 0,20;\n");
  EXPECT_EQ(indexes.exit_code, 0) << indexes.output;
  // rfind with position 0 tests for a prefix, so the two index names must be the first lines
  // printed, ahead of the query plan.
  EXPECT_EQ(indexes.output.rfind("IdxContactHistory\nIdxGroupHistory\n", 0), 0u) << indexes.output;
  EXPECT_NE(indexes.output.find("USING INDEX IdxContactHistory"), std::string::npos) << indexes.output;
  // A TEMP B-TREE in the plan would mean that SQLite collects and sorts all matching rows before
  // LIMIT applies. Without it, rows arrive from the index already in PKID order and reading can
  // stop after 20.
  EXPECT_EQ(indexes.output.find("TEMP B-TREE"), std::string::npos) << indexes.output;
}

}  // namespace

// Threads of one program that open a history file not made yet (a message
// arriving while a conversation loads its history) each keep what they
// write: the first to open makes the encrypted file before another reads it.
TEST_F(HistoryStoreTest, ThreadsOpeningANewFileTogetherEachKeepTheirMessage) {
  constexpr int kThreads = 8, kRounds = 6;
  // Each round uses a new path, because the race exists only while the file has not been made.
  for (int round = 0; round < kRounds; ++round) {
    const std::u16string path = (dir_.path() / ("new-" + std::to_string(round) + ".db")).u16string();
    std::atomic<int> ready{0};
    // The -2 is none of the results expected in these tests, so a slot no thread has written
    // stands out. Each thread writes its own element and the vector is not resized, so no lock is
    // needed.
    std::vector<int> results(kThreads, -2);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        // Threads wait here until all eight have started, so that their opens overlap instead of
        // running one after another.
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        CSQLite3DB* db = nullptr;
        results[size_t(t)] = HistoryStore::OpenMessageDatabase(kKey, db, path);
        if (results[size_t(t)] == 0)
          results[size_t(t)] = HistoryStore::InsertContactMessage(
              db, {-1, "10002@localhost", "10002@localhost", 1700000000 + t, "m" + std::to_string(t)});
        HistoryStore::CloseHistoryDatabase(db);
      });
    // The joins come before the results are read and before the locals that the threads hold by
    // reference go out of scope.
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[size_t(t)], 0) << "round " << round << " thread " << t;
    CSQLite3DB* db = nullptr;
    ASSERT_EQ(HistoryStore::OpenMessageDatabase(kKey, db, path), 0);
    std::list<ContactMessageRecord> rows;
    EXPECT_EQ(HistoryStore::QueryContactMessages({"10002@localhost", 0, 2000000000, 100, 1}, db, rows), 0);
    // A thread can get result 0 and still lose its row if another open replaces the file under it.
    // Counting all eight rows catches that.
    EXPECT_EQ(rows.size(), size_t(kThreads)) << "round " << round;
    HistoryStore::CloseHistoryDatabase(db);
  }
}

namespace {

// A damaged message.db, each way: kept beside a new one, the user told, and
// the next message saved and read back.
class DamagedHistory : public HistoryStoreTest,
                       public ::testing::WithParamInterface<testsupport::Damage> {};

TEST_P(DamagedHistory, IsKeptAsideAndTheNextMessageSaved) {
  std::vector<storage::SetAsideFile> told;
  // Set before the first save, so a report during the 100 healthy saves would also land in told
  // and break the count of 1 below.
  storage::SetSetAsideListener([&](const storage::SetAsideFile& file) { told.push_back(file); });
  // About 30,000 bytes of text give the damage a file with real content. The times 1000 to 1099
  // lie inside the later query's range, so if old rows were carried over, they would show up
  // there.
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(AddContact("bob@example.org", 1000 + i, std::string(300, 'a' + i % 26)), 0);
  }
  const std::filesystem::path file = MessageDb();
  // The returned bytes are compared with the kept file below, which must match the damaged file
  // exactly, with no repair or rewriting.
  const std::string damaged = testsupport::DamageFile(file, GetParam());

  // The save that meets the damage succeeds itself: its open sets the file aside and makes a new
  // one, so the caller need not retry.
  ASSERT_EQ(AddContact("bob@example.org", 5000, "after the damage"), 0);
  std::list<ContactMessageRecord> rows;
  ASSERT_EQ(QueryContact({"bob@example.org", 0, 9999, 0, 1}, rows), 0);
  EXPECT_EQ(Contents(rows), std::vector<std::string>{"after the damage"});

  const auto kept = testsupport::KeptBeside(file);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(testsupport::FileBytes(kept[0]), damaged);
  // Two opens follow the damage but one report is expected, since the query's open already finds
  // the new file.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].keptAs, kept[0]);
  storage::SetSetAsideListener({});
}

// Runs the test once per kind of damage. GoogleTest needs the generated names to be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Each, DamagedHistory, ::testing::ValuesIn(testsupport::kEveryDamage),
                         [](const auto& info) { return testsupport::DamageName(info.param); });

}  // namespace
