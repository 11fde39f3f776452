// What becomes of a sent chat message across lost links and new sessions,
// and the receiver's memory of what it already has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChatDelivery.h"

namespace im::contacts {
namespace {

const std::string kMe = "10001@localhost";
const std::string kBob = "10002@localhost";    // confirms with receipts
const std::string kCarol = "10003@localhost";  // a client that never confirms

std::vector<int64_t> Times(const std::vector<PendingChat>& chats) {
  std::vector<int64_t> times;
  for (const PendingChat& chat : chats) times.push_back(chat.time);
  return times;
}

TEST(ChatDelivery, ReceiptsSettleAndIdsAreUnique) {
  ChatDelivery delivery;
  const PendingChat a = delivery.Add(kMe, kBob, u"a", u"", 1);
  const PendingChat b = delivery.Add(kMe, kBob, u"b", u"", 2);
  EXPECT_NE(a.id, b.id);
  EXPECT_LT(a.order, b.order);
  delivery.Receipt(kCarol, a.id);  // not the receiver: ignored
  EXPECT_EQ(delivery.PendingCount(), 2u);
  delivery.Receipt(kBob, a.id);
  EXPECT_EQ(delivery.PendingCount(), 1u);
  ChatDelivery other;  // another run of the program
  EXPECT_NE(other.Add(kMe, kBob, u"a", u"", 1).id, a.id);
}

// A peer that confirms is settled by its receipts alone; one that never
// confirms by the server's answer, once the link is gone.
TEST(ChatDelivery, LinkLossKeepsWhatNobodyConfirmedForTheNextSession) {
  ChatDelivery delivery;
  delivery.NoteConfirmingPeer(kBob);
  const PendingChat to_bob = delivery.Add(kMe, kBob, u"1", u"", 1);
  delivery.Add(kMe, kCarol, u"2", u"", 2);
  const PendingChat late = delivery.Add(kMe, kCarol, u"3", u"", 3);
  // The server answered a ping sent after the second message only.
  EXPECT_TRUE(delivery.ServerHandledUpTo(late.order - 1));
  EXPECT_FALSE(delivery.ServerHandledUpTo(late.order));
  delivery.LinkLost();
  std::vector<PendingChat> resend, undelivered;
  delivery.NewSession(kMe, &resend, &undelivered);
  // Carol's were handled by the server: settled. Bob's waits for his receipt.
  EXPECT_EQ(Times(resend), std::vector<int64_t>{1});
  EXPECT_EQ(resend[0].id, to_bob.id);  // the same id: the receiver drops a copy
  EXPECT_GT(resend[0].order, late.order);
  EXPECT_TRUE(undelivered.empty());
}

TEST(ChatDelivery, SentAgainInOrderInAtMostThreeSessionsThenUndelivered) {
  ChatDelivery delivery;
  delivery.NoteConfirmingPeer(kBob);
  for (int64_t time = 1; time <= 3; ++time) delivery.Add(kMe, kBob, u"m", u"", time);
  for (int session = 2; session <= ChatDelivery::kMaxSessions; ++session) {
    delivery.LinkLost();
    std::vector<PendingChat> resend, undelivered;
    delivery.NewSession(kMe, &resend, &undelivered);
    EXPECT_EQ(Times(resend), (std::vector<int64_t>{1, 2, 3})) << session;
    EXPECT_TRUE(undelivered.empty()) << session;
  }
  delivery.LinkLost();
  std::vector<PendingChat> resend, undelivered;
  delivery.NewSession(kMe, &resend, &undelivered);
  EXPECT_TRUE(resend.empty());
  EXPECT_EQ(Times(undelivered), (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(delivery.PendingCount(), 0u);
}

// A message the server took in some session but whose receiver never
// confirmed (away, its copy kept by the server) is left to the server once
// it cannot be sent again: it is not marked as lost.
TEST(ChatDelivery, WhatTheServerTookIsLeftToItAfterTheLastSession) {
  ChatDelivery delivery;
  delivery.NoteConfirmingPeer(kBob);
  const PendingChat taken = delivery.Add(kMe, kBob, u"taken", u"", 1);
  delivery.ServerHandledUpTo(taken.order);
  delivery.Add(kMe, kBob, u"never taken", u"", 2);
  std::vector<PendingChat> resend, undelivered;
  for (int session = 2; session <= ChatDelivery::kMaxSessions + 1; ++session) {
    delivery.LinkLost();
    resend.clear();
    delivery.NewSession(kMe, &resend, &undelivered);
  }
  EXPECT_TRUE(resend.empty());
  EXPECT_EQ(Times(undelivered), std::vector<int64_t>{2});
  EXPECT_EQ(delivery.PendingCount(), 0u);
}

TEST(ChatDelivery, AnotherAccountBouncesAndLogoutGiveMessagesUp) {
  {
    ChatDelivery delivery;
    delivery.Add(kMe, kBob, u"m", u"", 1);
    std::vector<PendingChat> resend, undelivered;
    delivery.NewSession(kCarol, &resend, &undelivered);  // someone else logs in
    EXPECT_TRUE(resend.empty());
    EXPECT_EQ(Times(undelivered), std::vector<int64_t>{1});
  }
  {
    ChatDelivery delivery;
    const PendingChat chat = delivery.Add(kMe, kBob, u"m", u"", 1);
    EXPECT_FALSE(delivery.Bounced(kCarol, chat.id));
    const auto bounced = delivery.Bounced(kBob, chat.id);
    ASSERT_TRUE(bounced);
    EXPECT_EQ(bounced->text, u"m");
    EXPECT_EQ(delivery.PendingCount(), 0u);
  }
  {
    // Logging out leaves to the server what it has handled (it keeps
    // messages for receivers that are away); the rest was not delivered.
    ChatDelivery delivery;
    delivery.NoteConfirmingPeer(kBob);
    const PendingChat handled = delivery.Add(kMe, kBob, u"m", u"", 5);
    delivery.ServerHandledUpTo(handled.order);
    delivery.Add(kMe, kBob, u"m", u"", 2);
    delivery.Add(kMe, kCarol, u"m", u"", 1);
    EXPECT_EQ(Times(delivery.LoggedOut()), (std::vector<int64_t>{2, 1}));  // in the order sent
    EXPECT_EQ(delivery.PendingCount(), 0u);
  }
}

TEST(SeenChats, EachSenderAndIdOnceWithinWhatIsRemembered) {
  SeenChats seen;
  EXPECT_TRUE(seen.FirstTime(kBob, "x1"));
  EXPECT_FALSE(seen.FirstTime(kBob, "x1"));
  EXPECT_TRUE(seen.FirstTime(kCarol, "x1"));  // ids are the sender's own
  for (size_t i = 0; i < SeenChats::kRemembered; ++i) seen.FirstTime(kBob, std::to_string(i));
  EXPECT_TRUE(seen.FirstTime(kBob, "x1"));  // forgotten: the memory is bounded
}

}  // namespace
}  // namespace im::contacts
