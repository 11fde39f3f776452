// Removing handlers while stanzas are being dispatched: once a removal
// returns, the handler is neither called again nor still running, so its
// owner may destroy it at once; a handler may remove itself or another one
// from inside its own call.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "OpenClient.h"
#include "xmpp/MessageSession.h"

namespace xmpptest {
namespace {

// What the test keeps across probes (probes are deleted after each removal).
struct Watch {
  std::atomic<int> removed_round{-1};  // the last round whose probe was removed
  std::atomic<int> late_calls{0};      // calls into a probe after its removal returned
  std::atomic<int> running_at_destruction{0};
};

// One object that can stand in for every kind of handler.
class Probe : public gloox::PresenceHandler,
              public gloox::SubscriptionHandler,
              public gloox::MessageHandler,
              public gloox::IqHandler,
              public gloox::TagHandler,
              public gloox::StatisticsHandler {
 public:
  Probe(Watch* watch, int round) : watch_(watch), round_(round) {}
  ~Probe() override {
    if (in_call_.load() != 0) ++watch_->running_at_destruction;
  }

  void handlePresence(gloox::Tag* stanza) override { Called(stanza); }
  void handleSubscription(gloox::Tag* stanza) override { Called(stanza); }
  void handleMessage(gloox::Tag* stanza, gloox::MessageSession*) override { Called(stanza); }
  bool handleIq(gloox::Tag* stanza) override {
    Called(stanza);
    return true;
  }
  bool handleIqID(gloox::Tag* stanza, int) override {
    Called(stanza);
    return true;
  }
  void handleTag(gloox::Tag* tag) override { Called(tag); }
  void handleStats(gloox::StatisticsStruct) override { Called(nullptr); }

  bool WaitCalled() {
    return monitor.WaitFor([&] { return calls > 0; });
  }
  int Calls() {
    return monitor.Read([&] { return calls; });
  }

  Monitor monitor;
  int calls = 0;
  // Runs inside the first call (on the parse thread).
  std::function<void()> on_first_call;

 private:
  void Called(gloox::Tag* stanza) {
    ++in_call_;
    if (watch_ && round_ <= watch_->removed_round.load()) ++watch_->late_calls;
    // Some work inside the call, so that removals overlap running calls.
    const std::string text = stanza ? stanza->xml() : std::string();
    bool first = false;
    monitor.Update([&] { first = calls++ == 0; });
    if (first && on_first_call) on_first_call();
    --in_call_;
  }

  Watch* watch_;
  const int round_;
  std::atomic<int> in_call_{0};
};

// One kind of registration: attaches a probe and returns what detaches it;
// `stanza(i)` is the i-th stanza that reaches such a handler.
struct Kind {
  const char* name;
  std::function<std::function<void()>(gloox::ClientBase&, Probe*)> attach;
  std::function<std::string(int)> stanza;
};

constexpr int kTrackedIds = 4000;

std::vector<Kind> Kinds() {
  return {
      {"presence",
       [](gloox::ClientBase& c, Probe* p) {
         c.registerPresenceHandler(p);
         return std::function<void()>([&c, p] { c.removePresenceHandler(p); });
       },
       [](int) { return std::string("<presence from='a@example.org/x'/>"); }},
      {"presence of one address",
       [](gloox::ClientBase& c, Probe* p) {
         c.registerPresenceHandler(gloox::JID("a@example.org"), p);
         return std::function<void()>(
             [&c, p] { c.removePresenceHandler(gloox::JID("a@example.org"), p); });
       },
       [](int) { return std::string("<presence from='a@example.org/x'/>"); }},
      {"subscription",
       [](gloox::ClientBase& c, Probe* p) {
         c.registerSubscriptionHandler(p);
         return std::function<void()>([&c, p] { c.removeSubscriptionHandler(p); });
       },
       [](int) { return std::string("<presence type='subscribe' from='a@example.org'/>"); }},
      {"message",
       [](gloox::ClientBase& c, Probe* p) {
         c.registerMessageHandler(p);
         return std::function<void()>([&c, p] { c.removeMessageHandler(p); });
       },
       [](int) { return std::string("<message from='a@example.org/x'><body>b</body></message>"); }},
      {"message session",
       [](gloox::ClientBase& c, Probe* p) {
         auto* session = new gloox::MessageSession(&c, gloox::JID("a@example.org/x"));
         session->registerMessageHandler(p);
         return std::function<void()>([&c, session] { c.disposeMessageSession(session); });
       },
       [](int) { return std::string("<message from='a@example.org/x'><body>b</body></message>"); }},
      {"iq namespace",
       [](gloox::ClientBase& c, Probe* p) {
         c.registerIqHandler(p, "urn:test:probe");
         return std::function<void()>([&c] { c.removeIqHandler("urn:test:probe"); });
       },
       [](int i) {
         return "<iq type='set' id='s" + std::to_string(i) +
                "' from='example.org'><q xmlns='urn:test:probe'/></iq>";
       }},
      {"tracked iq",
       [](gloox::ClientBase& c, Probe* p) {
         for (int i = 0; i < kTrackedIds; ++i) c.trackID(p, "t" + std::to_string(i), 0);
         return std::function<void()>([&c, p] { c.removeIDHandler(p); });
       },
       [](int i) { return "<iq type='result' id='t" + std::to_string(i % kTrackedIds) + "'/>"; }},
      {"element",
       [](gloox::ClientBase& c, Probe* p) {
         c.registerTagHandler(p, "ping", "urn:test:probe");
         return std::function<void()>([&c, p] { c.removeTagHandler(p, "ping", "urn:test:probe"); });
       },
       [](int) { return std::string("<ping xmlns='urn:test:probe'/>"); }},
      {"statistics",
       [](gloox::ClientBase& c, Probe* p) {
         c.registerStatisticsHandler(p);
         return std::function<void()>([&c] { c.removeStatisticsHandler(); });
       },
       [](int) { return std::string("<presence from='a@example.org/x'/>"); }},
  };
}

// Plays the receive thread: keeps stanzas of one kind arriving until stopped.
class Feeder {
 public:
  Feeder(OpenClient& open, const Kind& kind) : open_(open), kind_(kind) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Feeder() {
    stop_.store(true);
    thread_.join();
  }

 private:
  void Run() {
    int i = 0;
    while (!stop_.load()) {
      std::string batch;
      for (int n = 0; n < 20; ++n) batch += kind_.stanza(i++);
      open_.Receive(batch);
      // Keeps the parse queue short.
      EXPECT_TRUE(open_.client.waitForParsingCompleted(10000));
    }
  }

  OpenClient& open_;
  const Kind& kind_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(HandlerRemoval, RemovedOnAnotherThreadIsNeverCalledAgain) {
  constexpr int kRounds = 60;
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    OpenClient open;
    Watch watch;
    Feeder feeder(open, kind);
    for (int round = 0; round < kRounds; ++round) {
      auto* probe = new Probe(&watch, round);
      const std::function<void()> detach = kind.attach(open.client, probe);
      // Removed while the parse thread keeps calling it.
      ASSERT_TRUE(probe->WaitCalled());
      detach();
      watch.removed_round.store(round);
      delete probe;
    }
    EXPECT_EQ(watch.late_calls.load(), 0);
    EXPECT_EQ(watch.running_at_destruction.load(), 0);
  }
}

TEST(HandlerRemoval, HandlerRemovesItselfDuringItsCall) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    OpenClient open;
    Probe probe(nullptr, 0);
    // Some handlers (statistics) may be called as soon as they are attached:
    // the first call waits until it knows how to detach its handler.
    Monitor attached;
    std::function<void()> detach;
    probe.on_first_call = [&] {
      std::function<void()> own;
      EXPECT_TRUE(attached.WaitFor([&] { return static_cast<bool>(detach); }));
      attached.Read([&] { return own = detach; });
      if (own) own();
    };
    std::function<void()> attach_result = kind.attach(open.client, &probe);
    attached.Update([&] { detach = std::move(attach_result); });
    std::string stanzas;
    for (int i = 0; i < 5; ++i) stanzas += kind.stanza(i);
    // Within one received batch, and in later ones.
    open.Receive(stanzas);
    open.Settle();
    open.Receive(stanzas);
    open.Settle();
    EXPECT_EQ(probe.Calls(), 1);
  }
}

// Two handlers of one registry, called in registration order; the first
// removes the second while the same stanza is being dispatched.
struct Pair {
  const char* name;
  std::function<void(gloox::ClientBase&, Probe*, Probe*)> attach;
  std::function<void(gloox::ClientBase&, Probe*)> remove;
  std::string stanza;
};

TEST(HandlerRemoval, HandlerRemovesAnotherDuringDispatch) {
  const std::vector<Pair> pairs = {
      {"presence",
       [](gloox::ClientBase& c, Probe* a, Probe* b) {
         c.registerPresenceHandler(a);
         c.registerPresenceHandler(b);
       },
       [](gloox::ClientBase& c, Probe* b) { c.removePresenceHandler(b); },
       "<presence from='a@example.org/x'/>"},
      {"presence of one address",
       [](gloox::ClientBase& c, Probe* a, Probe* b) {
         c.registerPresenceHandler(gloox::JID("a@example.org"), a);
         c.registerPresenceHandler(gloox::JID("example.org"), b);
       },
       [](gloox::ClientBase& c, Probe* b) {
         c.removePresenceHandler(gloox::JID("example.org"), b);
       },
       "<presence from='a@example.org/x'/>"},
      {"subscription",
       [](gloox::ClientBase& c, Probe* a, Probe* b) {
         c.registerSubscriptionHandler(a);
         c.registerSubscriptionHandler(b);
       },
       [](gloox::ClientBase& c, Probe* b) { c.removeSubscriptionHandler(b); },
       "<presence type='subscribe' from='a@example.org'/>"},
      {"message",
       [](gloox::ClientBase& c, Probe* a, Probe* b) {
         c.registerMessageHandler(a);
         c.registerMessageHandler(b);
       },
       [](gloox::ClientBase& c, Probe* b) { c.removeMessageHandler(b); },
       "<message from='a@example.org/x'><body>b</body></message>"},
      {"iq namespace",
       [](gloox::ClientBase& c, Probe* a, Probe* b) {
         c.registerIqHandler(a, "urn:test:a");
         c.registerIqHandler(b, "urn:test:b");
       },
       [](gloox::ClientBase& c, Probe*) { c.removeIqHandler("urn:test:b"); },
       "<iq type='set' id='s1' from='example.org'><q xmlns='urn:test:a'/>"
       "<q xmlns='urn:test:b'/></iq>"},
      {"element",
       [](gloox::ClientBase& c, Probe* a, Probe* b) {
         c.registerTagHandler(a, "ping", "urn:test:probe");
         c.registerTagHandler(b, "ping", "urn:test:probe");
       },
       [](gloox::ClientBase& c, Probe* b) { c.removeTagHandler(b, "ping", "urn:test:probe"); },
       "<ping xmlns='urn:test:probe'/>"},
  };
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(pair.name);
    OpenClient open;
    auto first = std::make_unique<Probe>(nullptr, 0);
    auto second = std::make_unique<Probe>(nullptr, 0);
    pair.attach(open.client, first.get(), second.get());
    // The second goes at once, as its owner would delete it.
    first->on_first_call = [&] {
      pair.remove(open.client, second.get());
      second.reset();
    };
    open.Receive(pair.stanza);
    open.Settle();
    EXPECT_FALSE(second);  // removed and deleted; a call would have been a use after free
    open.Receive(pair.stanza + pair.stanza);
    open.Settle();
    EXPECT_EQ(first->Calls(), 3);
  }
}

// A connection listener removes itself while the disconnect is reported on
// the caller's thread, and another listener removed from a handler is not
// told about the disconnect.
TEST(HandlerRemoval, ConnectionListenersRemovedDuringTheirReport) {
  struct Leaver : gloox::ConnectionListener {
    void onConnect() override {}
    void onDisconnect(gloox::ConnectionError) override {
      ++disconnects;
      if (client) client->removeConnectionListener(this);
    }
    bool onCertificateCheck(const gloox::CertInfo&) override { return true; }
    gloox::ClientBase* client = nullptr;
    int disconnects = 0;
  };
  OpenClient open;
  Leaver self_removing, removed_by_handler;
  self_removing.client = &open.client;
  open.client.registerConnectionListener(&self_removing);
  open.client.registerConnectionListener(&removed_by_handler);
  Probe probe(nullptr, 0);
  open.client.registerMessageHandler(&probe);
  probe.on_first_call = [&] { open.client.removeConnectionListener(&removed_by_handler); };
  open.Receive("<message from='a@example.org/x'><body>b</body></message>");
  open.Settle();
  open.client.disconnect(gloox::ConnUserDisconnected);
  EXPECT_EQ(self_removing.disconnects, 1);
  EXPECT_EQ(removed_by_handler.disconnects, 0);
  open.client.removeMessageHandler(&probe);
  open.client.removeConnectionListener(&self_removing);  // already gone: returns at once
}

}  // namespace
}  // namespace xmpptest
