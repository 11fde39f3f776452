// A vCard answer's callback runs with no lock of the manager held: it may
// ask for another vCard or cancel fetches from inside, as the contacts pane
// does when a profile leads to the next one.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ContactManagerImpl.h"
#include "managers/RosterManager.h"
#include "xmpp/IMClient.h"

namespace im::contacts {
namespace {

// Keeps the ids of the requests instead of sending them.
class RecordingClient : public IMClient {
 public:
  RecordingClient() : IMClient("localhost") {}
  void send(gloox::Tag* tag) override {
    std::unique_ptr<gloox::Tag> owned(tag);
    std::lock_guard<std::mutex> lock(mutex_);
    ids_.push_back(tag->findAttribute("id"));
  }
  std::vector<std::string> Ids() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ids_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> ids_;
};

std::unique_ptr<gloox::Tag> VCardAnswer(const std::string& id, const std::string& nickname) {
  auto iq = std::make_unique<gloox::Tag>("iq");
  iq->addAttribute("type", "result");
  iq->addAttribute("id", id);
  auto* card = new gloox::Tag(iq.get(), "vCard");
  card->setXmlns("vcard-temp");
  new gloox::Tag(card, "NICKNAME", nickname);
  return iq;
}

class Chain : public VCardCallback {
 public:
  explicit Chain(ContactManagerImpl& manager) : manager_(manager) {}
  void OnVCard(const UID& user, const WideVCard&) override {
    seen.push_back(user.ToString());
    // The next profile, and the fetches of another window given up.
    manager_.FetchVCard(UID("carol@localhost"), this);
    manager_.CancelVCardFetches(&other);
  }
  std::vector<std::string> seen;
  class Other : public VCardCallback {
    void OnVCard(const UID&, const WideVCard&) override {}
  } other;

 private:
  ContactManagerImpl& manager_;
};

TEST(VCardCallback, MayFetchAndCancelFromInside) {
  RecordingClient client;
  gloox::RosterManager roster(&client);
  ContactManagerImpl manager(&client, nullptr, nullptr, &roster);
  Chain chain(manager);
  ASSERT_EQ(manager.FetchVCard(UID("bob@localhost"), &chain), 0);
  ASSERT_EQ(client.Ids().size(), 1u);
  const std::string first = client.Ids()[0];

  // As the parse thread, through the client's routing of answers; a
  // deadlock would hold it for ever.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> answered = done->get_future();
  std::thread parse([&client, first, done] {
    auto answer = VCardAnswer(first, "鲍勃");
    client.handleTag(answer.get());
    done->set_value();
  });
  if (answered.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    parse.detach();
    FAIL() << "the callback's own requests wait for the lock it runs under";
  }
  parse.join();
  EXPECT_EQ(chain.seen, std::vector<std::string>{"bob@localhost"});
  // The fetch made from inside went out and is answered in turn.
  ASSERT_EQ(client.Ids().size(), 2u);
  auto next = VCardAnswer(client.Ids()[1], "卡罗尔");
  client.handleTag(next.get());
  EXPECT_EQ(chain.seen, (std::vector<std::string>{"bob@localhost", "carol@localhost"}));
  manager.CancelVCardFetches(&chain);
}

// A cancel on another thread waits for a call of that callback in progress,
// so that the callback may be destroyed once the cancel returns.
TEST(VCardCallback, ACancelWaitsForTheCallInProgress) {
  RecordingClient client;
  gloox::RosterManager roster(&client);
  ContactManagerImpl manager(&client, nullptr, nullptr, &roster);
  struct Slow : VCardCallback {
    std::promise<void> entered;
    std::promise<void> release;
    std::atomic<bool> finished{false};
    void OnVCard(const UID&, const WideVCard&) override {
      entered.set_value();
      release.get_future().wait();
      finished = true;
    }
  } slow;
  ASSERT_EQ(manager.FetchVCard(UID("bob@localhost"), &slow), 0);
  const std::string id = client.Ids()[0];
  std::thread parse([&] {
    auto answer = VCardAnswer(id, "鲍勃");
    client.handleTag(answer.get());
  });
  slow.entered.get_future().wait();
  std::atomic<bool> cancelled{false};
  std::thread canceller([&] {
    manager.CancelVCardFetches(&slow);
    cancelled = true;
    EXPECT_TRUE(slow.finished.load());
  });
  slow.release.set_value();
  canceller.join();
  parse.join();
  EXPECT_TRUE(cancelled.load());
}

}  // namespace
}  // namespace im::contacts
