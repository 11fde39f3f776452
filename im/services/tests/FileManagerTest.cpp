// The file manager against stanzas fed by the test: the address query and its
// answers, the file service's notices and the handler list.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include "FileManagerImpl.h"
#include "ServiceTestSupport.h"
#include "im/ResultCodes.h"

namespace {

using servicetest::Answer;
using servicetest::Parse;
using servicetest::RecordingClient;

// Feeds a file manager with hand-written stanzas and checks what it sends, which server address it
// keeps and which notices it passes on. Queries that wait run on their own threads; the test
// thread takes each request's id from the recording client and chooses the order in which answers
// arrive. Notices go straight into handleMessage, and the ids that get through are collected by a
// handler that the test can wait on. The address is state kept by the manager, so the order of
// answers within a test decides what is expected.
constexpr const char* kService = "file.localhost";

// Collects the announced file ids under a lock, so that the callback may run on another thread
// than the test that waits for them.
class ReadyRecorder : public im::FileManagerHandler {
 public:
  void OnFileReady(const std::string& fileId) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ready_.push_back(fileId);
    changed_.notify_all();
  }
  // Gives up after 30 seconds and returns whatever has arrived, so a missing notice fails the
  // caller's comparison and does not hang the test. The list is copied while the lock is held.
  std::vector<std::string> WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return ready_.size() >= count; });
    return ready_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> ready_;
};

// The manager is given the client's address and is therefore declared after it: members are
// destroyed in reverse order, so the client outlives the manager.
struct FileManagerFixture : ::testing::Test {
  RecordingClient client;
  im::FileManagerImpl manager{&client, kService};
};

TEST_F(FileManagerFixture, AddressQueryIsTheFileNamespaceToTheDomain) {
  // A wait of 0 sends the query and returns success without an answer, which is why this can run
  // on the test thread.
  EXPECT_EQ(manager.QueryFileServer(0), im::kResultSuccess);
  client.WaitSent(1);
  EXPECT_EQ(client.Sent(0),
            "<iq type='get' id='ID' to='localhost'><query xmlns='quorvane:iq:file'/></iq>");
}

TEST_F(FileManagerFixture, TheLastValidAddressOfTheAnswerWins) {
  auto result = std::async(std::launch::async, [&] { return manager.QueryFileServer(30000); });
  const std::string id = client.WaitSent(1);
  auto answer = Answer("result", id,
                       "<query xmlns='quorvane:iq:file'><listenAddr>"
                       "<addr ip='10.0.0.1' port='7001'/><addr ip='10.0.0.2' port='7002'/>"
                       "<addr ip='' port='7003'/><addr ip='10.0.0.4' port='x'/>"
                       "<addr ip='10.0.0.5'/><addr ip='10.0.0.6' port='99999'/>"
                       "</listenAddr></query>");
  manager.handleIqID(answer.get(), 0);
  EXPECT_EQ(result.get(), im::kResultSuccess);
  EXPECT_EQ(manager.ServerAddress().ToString(), "10.0.0.2:7002");
}

TEST_F(FileManagerFixture, AnswersWithoutAddressesOrErrorsKeepTheAddress) {
  struct Case {
    const char* type;
    const char* body;
    int result;
  } cases[] = {
      {"result", "<query xmlns='quorvane:iq:file'><listenAddr><addr ip='10.1.1.1' port='80'/>"
                 "</listenAddr></query>", im::kResultSuccess},
      {"result", "", im::kResultSuccess},
      {"result", "<query xmlns='quorvane:iq:file'/>", im::kResultSuccess},
      {"result", "<query xmlns='quorvane:iq:file'><listenAddr/></query>", im::kResultSuccess},
      {"error", "<error type='cancel'><service-unavailable "
                "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>", im::kResultFailed},
  };
  // All cases share one client, so the number of stanzas to wait for grows by one with each round.
  size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.body);
    auto result = std::async(std::launch::async, [&] { return manager.QueryFileServer(30000); });
    const std::string id = client.WaitSent(++sent);
    manager.handleIqID(Answer(c.type, id, c.body).get(), 0);
    EXPECT_EQ(result.get(), c.result);
    EXPECT_EQ(manager.ServerAddress().ToString(), "10.1.1.1:80");
  }
}

TEST_F(FileManagerFixture, ALateAnswerDoesNotSettleTheNextQuery) {
  // Nobody answers the first query in time.
  EXPECT_EQ(manager.QueryFileServer(1), im::kResultTimeout);
  // The query that timed out did go out; its id is kept so that an answer to it can be delivered
  // while the second query waits.
  const std::string late = client.WaitSent(1);
  auto second = std::async(std::launch::async, [&] { return manager.QueryFileServer(30000); });
  const std::string current = client.WaitSent(2);
  // The stale error goes in first. If it were matched to whichever query is waiting, the second
  // one would end as failed and the checks below would not hold.
  manager.handleIqID(Answer("error", late, "").get(), 0);
  manager.handleIqID(Answer("result", current,
                            "<query xmlns='quorvane:iq:file'><listenAddr>"
                            "<addr ip='10.9.9.9' port='9000'/></listenAddr></query>")
                         .get(),
                     0);
  EXPECT_EQ(second.get(), im::kResultSuccess);
  EXPECT_EQ(manager.ServerAddress().ToString(), "10.9.9.9:9000");
}

// A refresh after a failed transfer (no wait) goes out while another
// query waits for its answer: failure callbacks are not held behind it.
// Each waiting query is settled by its own answer.
TEST_F(FileManagerFixture, AQueryIsNotHeldBehindOneThatWaits) {
  auto waiting = std::async(std::launch::async, [&] { return manager.QueryFileServer(60000); });
  const std::string first = client.WaitSent(1);
  auto refresh = std::async(std::launch::async, [&] { return manager.QueryFileServer(0); });
  const std::string second = client.WaitSent(2);
  // An empty id stands for a stanza that did not appear. Leaving the test here still takes time,
  // because a future from std::async blocks in its destructor until its query has ended.
  ASSERT_FALSE(second.empty()) << "the refresh waited for the other query";
  EXPECT_EQ(refresh.get(), im::kResultSuccess);
  auto alsoWaiting = std::async(std::launch::async, [&] { return manager.QueryFileServer(60000); });
  const std::string third = client.WaitSent(3);
  ASSERT_FALSE(third.empty());
  // Answers arrive out of order on purpose: the newest query fails while the oldest is still
  // waiting, and only the newest may be settled by it.
  manager.handleIqID(Answer("error", third, "").get(), 0);
  EXPECT_EQ(alsoWaiting.get(), im::kResultFailed);
  // The refresh returned long ago with nobody waiting for it, yet its answer must still update the
  // address.
  manager.handleIqID(Answer("result", second,
                            "<query xmlns='quorvane:iq:file'><listenAddr>"
                            "<addr ip='10.2.2.2' port='2000'/></listenAddr></query>")
                         .get(),
                     0);
  EXPECT_EQ(manager.ServerAddress().ToString(), "10.2.2.2:2000");
  manager.handleIqID(Answer("result", first, "").get(), 0);
  EXPECT_EQ(waiting.get(), im::kResultSuccess);
}

// Without a file server address an upload is refused at once rather than
// sent to 0.0.0.0:0.
TEST_F(FileManagerFixture, SendFileWithoutAnAddressIsRefused) {
  const char data[] = "picture";
  // With no address known, the upload first asks for one and waits for the answer, so it needs its
  // own thread. The error fed below leaves it without an address and it ends as not running.
  auto sent = std::async(std::launch::async,
                         [&] { return manager.SendFile("bob", 1, 1, "id", data, sizeof data); });
  const std::string id = client.WaitSent(1);
  ASSERT_FALSE(id.empty());
  manager.handleIqID(Answer("error", id, "").get(), 0);
  EXPECT_EQ(sent.get(), im::kResultNotRunning);
  // Port 0 is how an unknown address shows; the refused upload must not have changed it.
  EXPECT_EQ(manager.ServerAddress().port(), 0);
}

TEST(FileManagerKinds, NoticeTypesNumberTheKinds) {
  // A type that is not known and an empty one both give 0, so the numbered kinds start at 1.
  const std::pair<const char*, int> cases[] = {
      {"chatpic", 1}, {"chatvoice", 2}, {"grouppic", 3}, {"meetpic", 4}, {"movie", 0}, {"", 0}};
  for (const auto& [text, kind] : cases) EXPECT_EQ(im::FileManagerImpl::FileTypeOf(text), kind) << text;
}

TEST_F(FileManagerFixture, OnlyCompleteNoticesOfTheFileServiceReachTheHandlers) {
  ReadyRecorder recorder;
  ASSERT_EQ(manager.AddHandler(&recorder), im::kResultSuccess);
  // Each stanza breaks one of the conditions for a notice. The ids that are not empty differ from
  // the two expected ones, so any that slipped through would spoil the comparison at the end.
  const char* dropped[] = {
      // empty or missing file id, id or type
      "<message type='headline' from='file.localhost'><file type='chatpic' id='a' fileid=''/></message>",
      "<message type='headline' from='file.localhost'><file type='chatpic' id='a'/></message>",
      "<message type='headline' from='file.localhost'><file type='chatpic' fileid='f0'/></message>",
      "<message type='headline' from='file.localhost'><file id='a' fileid='f0'/></message>",
      // another sender: a user of the service's host, a resource, a user
      "<message type='headline' from='eve@file.localhost'><file type='chatpic' id='a' fileid='f1'/></message>",
      "<message type='headline' from='file.localhost/x'><file type='chatpic' id='a' fileid='f2'/></message>",
      "<message type='headline' from='eve@localhost'><file type='chatpic' id='a' fileid='f3'/></message>",
      // not a headline, no file
      "<message type='chat' from='file.localhost'><file type='chatpic' id='a' fileid='f4'/></message>",
      "<message type='headline' from='file.localhost'><body>x</body></message>",
  };
  // Fed ahead of the good notices, so that a wrongly accepted one has its chance to be in the list
  // by the time two ids have arrived.
  for (const char* xml : dropped) manager.handleMessage(Parse(xml).get(), nullptr);
  manager.handleMessage(
      Parse("<message type='headline' from='file.localhost'>"
            "<file type='meetpic' id='m1' fileid='ready-1'/></message>").get(), nullptr);
  // The type has to be present but need not be a known one: this notice is passed on just like the
  // one before it.
  manager.handleMessage(
      Parse("<message type='headline' from='file.localhost'>"
            "<file type='whatever' id='m2' fileid='ready-2'/></message>").get(), nullptr);
  std::vector<std::string> ready = recorder.WaitFor(2);
  // Sorted because the test does not rely on the order in which the two notices are delivered.
  std::sort(ready.begin(), ready.end());
  EXPECT_EQ(ready, (std::vector<std::string>{"ready-1", "ready-2"}));
  // The recorder is local while the manager belongs to the fixture and lives longer, so it has to
  // be taken off the list before the test returns.
  EXPECT_EQ(manager.RemoveHandler(&recorder), im::kResultSuccess);
}

// Handlers are told apart by their pointer. Adding one twice and removing one twice each have
// their own code, and null is reported as a bad argument, not as a handler that is not registered.
TEST_F(FileManagerFixture, HandlerRegistration) {
  ReadyRecorder a;
  EXPECT_EQ(manager.AddHandler(nullptr), im::kResultInvalidArgument);
  EXPECT_EQ(manager.AddHandler(&a), im::kResultSuccess);
  EXPECT_EQ(manager.AddHandler(&a), im::kResultHandlerRegistered);
  EXPECT_EQ(manager.RemoveHandler(&a), im::kResultSuccess);
  EXPECT_EQ(manager.RemoveHandler(&a), im::kResultHandlerNotRegistered);
  EXPECT_EQ(manager.RemoveHandler(nullptr), im::kResultInvalidArgument);
}

TEST_F(FileManagerFixture, BadArgumentsAreRefusedBeforeAnythingIsSent) {
  const char data[] = "x";
  // Each of the four calls spoils a single argument of an otherwise acceptable upload: the data
  // pointer, the size, then the second and the third argument.
  EXPECT_EQ(manager.SendFile("bob", 1, 1, "id", nullptr, 1), im::kResultInvalidArgument);
  EXPECT_EQ(manager.SendFile("bob", 1, 1, "id", data, 0), im::kResultInvalidArgument);
  EXPECT_EQ(manager.SendFile("bob", 0, 1, "id", data, 1), im::kResultInvalidArgument);
  EXPECT_EQ(manager.SendFile("bob", 1, 0, "id", data, 1), im::kResultInvalidArgument);
  EXPECT_EQ(manager.DownloadFile(1, ""), im::kResultInvalidArgument);
  // Starting from 7 shows that the counters are really written; the refused calls above must not
  // have been counted as transfers.
  std::pair<uint32_t, uint32_t> counters{7, 7};
  manager.GetTransferCounters(counters);
  EXPECT_EQ(counters, (std::pair<uint32_t, uint32_t>{0, 0}));
}

}  // namespace
