// Session managers, the session context and the layer's entry points.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "net/base/BaseSingletonAllocator.h"
#include "net/base/MessageQueue.h"
#include "network/session/SessionContext.h"
#include "network/session/SessionEntry.h"
#include "network/session/SessionManager.h"
#include "testsupport/Monitor.h"

namespace network::session {
namespace {

using network::base::Message;
using network::base::MessageQueue;

// Checks how a session manager numbers, finds and gives up its sessions, and how the session
// context and the layer's entry points start and end. CountedSession adds up the bytes sent to it
// and raises a counter from its destructor, so a test can tell removal from deletion. Where a test
// gives manager and sessions a local MessageQueue, a removed session stays alive until
// RunDisposals dispatches its dispose message. The cycle test relies on the context's dispose
// thread instead and has to wait on a Monitor.
class CountedSession : public SessionBase {
 public:
  explicit CountedSession(int* deleted = nullptr, MessageQueue* queue = nullptr)
      : SessionBase(queue), deleted_(deleted) {}
  ~CountedSession() override {
    // Called from the most derived destructor, while this class's overrides are still in effect;
    // once the base destructor runs, virtual calls no longer arrive here.
    Shutdown(network::base::kHandlerShutdownWaitMs);
    if (deleted_ != nullptr) ++*deleted_;
  }
  void Stop() override {}
  int Send(const char*, int len) override {
    sent += len;
    return len;
  }
  int sent = 0;

 private:
  int* deleted_;
};

// The text "0" leaves the key's id untouched, so Add has to assign one; other text goes through
// std::stoi, which throws if it holds no number. The caller owns the session until Add accepts it.
CountedSession* Named(const std::string& name, const std::string& id_text, int* deleted,
                      MessageQueue* queue) {
  auto* session = new CountedSession(deleted, queue);
  session->key().name = name;
  session->key().local_jid = "me@localhost/desk";
  if (id_text != "0") session->key().SetId(std::stoi(id_text));
  return session;
}

// Every dispose message the queue holds: dispatching frees the session.
int RunDisposals(MessageQueue& queue) {
  int ran = 0;
  Message msg;
  // With a wait of 0 the loop ends as soon as Get has nothing to give, so the result counts only
  // what was ready.
  while (queue.Get(&msg, 0)) {
    queue.Dispatch(&msg);
    ++ran;
  }
  return ran;
}

TEST(SessionManagerTest, IdsAreGivenOnlyToUnnumberedSessionsAndNeverTwice) {
  MessageQueue disposals;
  SessionManager manager(&disposals);
  auto* numbered = Named("", "12", nullptr, &disposals);
  ASSERT_TRUE(manager.Add(numbered));
  EXPECT_EQ(numbered->key().id, 12);
  // Seeded with the id the caller chose, so the manager handing out 12 would fail the insert just
  // like a repeat among its own ids.
  std::set<int> ids{12};
  for (int i = 0; i < 200; ++i) {
    auto* session = Named("", "0", nullptr, &disposals);
    ASSERT_TRUE(manager.Add(session));
    const SessionKey& key = session->key();
    EXPECT_GE(key.id, 1);
    EXPECT_LE(key.id, 32767);
    EXPECT_EQ(key.id_text, std::to_string(key.id));
    EXPECT_TRUE(ids.insert(key.id).second) << "id " << key.id << " handed out twice";
  }
}

TEST(SessionManagerTest, AnIdComesBackOnlyAfterItsSessionWasRemovedAndTheRestWereUsed) {
  MessageQueue disposals;
  SessionManager manager(&disposals);
  auto* first = Named("", "0", nullptr, &disposals);
  ASSERT_TRUE(manager.Add(first));
  const int first_id = first->key().id;
  // Fill every other id: the manager must skip the one still in use.
  for (int i = 1; i < SessionManager::kMaxSessionId; ++i) {
    ASSERT_TRUE(manager.Add(Named("", "0", nullptr, &disposals)));
  }
  // The loop starts at 1 because first already holds an id: one session plus kMaxSessionId - 1
  // more fill the range exactly.
  EXPECT_EQ(manager.size(), static_cast<size_t>(SessionManager::kMaxSessionId));
  auto* refused = Named("", "0", nullptr, &disposals);
  EXPECT_FALSE(manager.Add(refused));
  delete refused;
  EXPECT_EQ(manager.NewSessionId(), 0) << "all ids are taken";
  manager.Remove(first);
  RunDisposals(disposals);
  // Just one id of the full range is free now, so the search must arrive at it wherever it begins.
  EXPECT_EQ(manager.NewSessionId(), first_id);
}

TEST(SessionManagerTest, AnEqualKeyIsRefusedAndTheFirstSessionStays) {
  MessageQueue disposals;
  SessionManager manager(&disposals);
  int deleted = 0;
  // Name, local JID and id all match the next session's, which makes the two keys equal although
  // the objects differ.
  auto* first = Named("peer", "5", &deleted, &disposals);
  auto* second = Named("peer", "5", &deleted, &disposals);
  ASSERT_TRUE(manager.Add(first));
  EXPECT_FALSE(manager.Add(second));
  EXPECT_FALSE(manager.Add(nullptr));
  EXPECT_EQ(manager.Find(first->key()), first);
  delete second;           // refused: still the caller's
  manager.Remove(second);  // not in the map: nothing happens
  EXPECT_EQ(RunDisposals(disposals), 0);
  EXPECT_EQ(manager.Find(first->key()), first);
}

TEST(SessionManagerTest, FindByNameAnswersTheSessionWhoseKeySortsFirst) {
  MessageQueue disposals;
  SessionManager manager(&disposals);
  auto* later = Named("bob", "7", nullptr, &disposals);
  auto* earlier = Named("bob", "10", nullptr, &disposals);  // "10" < "7" byte-wise
  auto* other = Named("carol", "1", nullptr, &disposals);
  ASSERT_TRUE(manager.Add(later));
  ASSERT_TRUE(manager.Add(earlier));
  ASSERT_TRUE(manager.Add(other));
  EXPECT_EQ(manager.FindByName("bob"), earlier);
  EXPECT_EQ(manager.FindByName("dave"), nullptr);

  // Excluding by name skips both bobs, excluding by pointer skips one session. So carol gets 4 + 2
  // + 1 = 7 bytes, earlier gets 2 + 1 = 3, and later only the final 1.
  manager.SendToAllExcept(std::string("bob"), "abcd", 4);
  manager.SendToAllExcept(later, "xy", 2);
  manager.SendToAll("z", 1);
  EXPECT_EQ(later->sent, 1);
  EXPECT_EQ(earlier->sent, 3);
  EXPECT_EQ(other->sent, 7);
}

TEST(SessionManagerTest, RemovedSessionsAreGoneAtOnceAndDeletedLaterByTheDisposeMessage) {
  MessageQueue disposals;
  int deleted = 0;
  {
    SessionManager manager(&disposals);
    auto* session = Named("peer", "0", &deleted, &disposals);
    auto* kept = Named("other", "0", &deleted, &disposals);
    ASSERT_TRUE(manager.Add(session));
    ASSERT_TRUE(manager.Add(kept));
    // A copy, because a reference would point into the session, which is deleted further down.
    const SessionKey key = session->key();
    manager.Remove(session);
    EXPECT_EQ(manager.Find(key), nullptr);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(RunDisposals(disposals), 1);
    EXPECT_EQ(deleted, 1);
  }
  // One deletion came from the dispose message. No RunDisposals follows the block, so the second
  // must come from the manager's destructor itself.
  EXPECT_EQ(deleted, 2) << "the manager's destruction deletes what it still holds";
}

// Counts its deletions on the dispose thread for a waiting test.
class NotifyingSession : public SessionBase {
 public:
  explicit NotifyingSession(::testsupport::Monitor* waiter, int* deleted)
      : waiter_(waiter), deleted_(deleted) {}
  ~NotifyingSession() override {
    Shutdown(network::base::kHandlerShutdownWaitMs);
    waiter_->Update([this] { ++*deleted_; });
  }
  void Stop() override {}

 private:
  ::testsupport::Monitor* waiter_;
  int* deleted_;
};

// The repeated create, pool, timer and remove steps use the real dispose thread, so deletions
// happen beside the loop and not inside Remove.
TEST(SessionManagerTest, CreateAndRemoveCyclesThroughTheContextLeaveNothingBehind) {
  ASSERT_TRUE(InitializeNetwork());
  ::testsupport::Monitor waiter;
  int deleted = 0;
  constexpr int kCycles = 10000;
  constexpr int kBatch = 100;  // the dispose thread catches up after each batch
  {
    SessionManager manager;  // disposals go to the context's dispose thread
    for (int i = 1; i <= kCycles; ++i) {
      auto* session = new NotifyingSession(&waiter, &deleted);
      ASSERT_TRUE(manager.Add(session));
      session->GetPool();
      // A timer still queued when the session goes is cancelled with it.
      ASSERT_TRUE(session->PostToSelf(SessionBase::kFirstSessionMessage, 60000));
      manager.Remove(session);
      if (i % kBatch == 0) {
        // Every session up to number i has been removed by now, so the count must reach exactly i:
        // 100 after the first batch, 200 after the second. This also keeps at most 100 sessions
        // waiting for disposal.
        ASSERT_TRUE(waiter.WaitFor([&] { return deleted == i; }));
      }
    }
    EXPECT_EQ(manager.size(), 0u);
  }
  ShutdownNetwork();  // LSan reports anything left behind
  EXPECT_EQ(deleted, kCycles);
}

TEST(SessionContextTest, AfterTheShutDownFlagTheContextHandsOutNoThreadPool) {
  ASSERT_TRUE(InitializeNetwork());
  SessionContext* context = SessionContext::Instance();
  ASSERT_NE(context, nullptr);
  EXPECT_NE(context->GetThreadPool(), nullptr);
  EXPECT_NE(context->GetTransportContext(), nullptr);
  SetLocalJID("me@localhost/desk");
  EXPECT_EQ(context->GetLocalJID(), "me@localhost/desk");
  EXPECT_EQ(network::transport::TransportContext::GetLocalJID(), "me@localhost/desk");
  SessionContext::SetShutDown(true);
  // The context object still exists and is the one that answered above; the flag alone turns both
  // getters to null.
  EXPECT_EQ(context->GetThreadPool(), nullptr);
  EXPECT_EQ(context->GetTransportContext(), nullptr);
  ShutdownNetwork();
  EXPECT_EQ(network::transport::TransportContext::Instance(), nullptr);
  ASSERT_TRUE(InitializeNetwork()) << "a new start clears the flag";
  EXPECT_NE(SessionContext::Instance()->GetThreadPool(), nullptr);
  EXPECT_NE(SessionContext::Instance()->GetTransportContext(), nullptr);
  ShutdownNetwork();
}

TEST(SessionEntryTest, HandlesAreMadeOnceAndFreedByShutdownSingletons) {
  SessionManagerHandle* chat = ChatSessionManager::GetInstance();
  EXPECT_EQ(ChatSessionManager::GetInstance(), chat);
  EXPECT_NE(chat->manager, nullptr);
  // Kept aside because the handle is freed below, while the manager has to be recognised again
  // afterwards.
  SessionManager* manager = chat->manager;
  EXPECT_NE(VoiceSessionManager::GetInstance()->manager, manager);
  AsyncFileTaskManagerHandle* files = AsyncFileTaskManager::GetInstance();
  EXPECT_EQ(AsyncFileTaskManager::GetInstance(), files);
  AvatarTaskPoolHandle* avatars = AvatarTaskPool::GetInstance();
  EXPECT_NE(avatars->pool, nullptr);
  IFileSession* file_session = CreateFileSession(files);
  ASSERT_NE(file_session, nullptr);
  EXPECT_EQ(file_session->GetSentBytes(), 0);
  delete file_session;
  EXPECT_EQ(CreateFileSession(nullptr), nullptr);
  EXPECT_EQ(CreateAvatarSession(nullptr), nullptr);

  ShutdownSingletons();
  ShutdownSingletons();  // a second call finds nothing to free
  // The managers outlive their handles: a new handle points to the same one.
  EXPECT_EQ(ChatSessionManager::GetInstance()->manager, manager);
  ShutdownSingletons();
  // Freeing the handles leaves the managers alive, so they need this call of their own, made after
  // the last handle is gone.
  DeleteSessionManagers();
}

TEST(SessionEntryTest, CarriersComeFromTheShippedRangeTables) {
  // The base singletons read the tables from the program's folder.
  setenv("QUORVANE_PROGRAM_DIR", QV_RESOURCES_DIR, 1);
  // The variable must be set before this call, which makes the singletons and with them reads the
  // tables. It is cleared right after so that later tests don't inherit it.
  ASSERT_NE(network::base::BaseSingletonAllocator::Instance(), nullptr);
  unsetenv("QUORVANE_PROGRAM_DIR");
  EXPECT_EQ(GetNetworkCarrier("1.24.0.1"), 1);  // in a ChinaUnicom range
  // An address from the block reserved for documentation, which no carrier's range should cover.
  EXPECT_EQ(GetNetworkCarrier("192.0.2.1"), 255);
  network::base::BaseSingletonAllocator::DestroyInstance();
}

}  // namespace
}  // namespace network::session
