// The root object's life without a server: result codes, the getters' use
// count, the manager factory seam, and connection attempts that fail.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "../src/ManagerBaseImpl.h"
#include "TestHelpers.h"
#include "imcore/Protocol.h"
#include "managers/Components.h"
#include "managers/Settings.h"
#include "network/session/SessionContext.h"
#include "network/session/SessionEntry.h"

namespace managertest {
namespace {

// Each test case runs in its own process (one root object per process).
class Lifecycle : public ::testing::Test {
 protected:
  void SetUp() override { root = im::ManagerBase::GetInstance(); }
  // Makers hold references to a test's local Probes, which are gone by now, so the registrations
  // are cleared before the root object is deleted. The loop covers the kinds numbered 0 to
  // kSettings; a kind added behind kSettings would keep its maker.
  void TearDown() override {
    for (int kind = 0; kind <= static_cast<int>(im::ComponentKind::kSettings); ++kind) {
      im::RegisterComponentMaker(static_cast<im::ComponentKind>(kind), nullptr);
    }
    // In the session-layer test this is the second call, as its body has already deleted the root
    // object.
    im::ManagerBase::DeleteInstance();
  }
  im::ManagerBase* root = nullptr;
};

// Drives the root object through its states: before Run, Connect and Stop give 9 while Disconnect
// succeeds with nothing to do; a second Run gives 8; and a stopped object can be run again.
TEST_F(Lifecycle, ResultCodesOfRunStopConnectAndRelease) {
  EXPECT_EQ(root, im::ManagerBase::GetInstance());
  EXPECT_EQ(root->Connect("127.0.0.1", 5222, 1000), 9);
  EXPECT_EQ(root->Release(), 12);
  EXPECT_EQ(root->Stop(), 9);
  EXPECT_EQ(root->Disconnect(), 0);
  EXPECT_FALSE(root->IsRunning());

  EXPECT_EQ(root->Run(), 0);
  EXPECT_TRUE(root->IsRunning());
  EXPECT_FALSE(root->IsConnected());
  EXPECT_EQ(static_cast<im::ManagerBaseImpl*>(root)->Client().disco()->features().count(
                im::protocol::kFeatureClient),
            1u);
  EXPECT_EQ(root->Run(), 8);
  EXPECT_EQ(root->Stop(), 0);
  EXPECT_EQ(root->Stop(), 9);
  EXPECT_EQ(root->Run(), 0);
  EXPECT_EQ(root->Stop(), 0);
}

// The session layer exists before Run and outlasts Stop; it is DeleteInstance that shuts it down.
TEST_F(Lifecycle, TheSessionLayerLivesFromTheFactoryToTheRootObjectsEnd) {
  network::session::SessionContext* context = network::session::SessionContext::Instance();
  ASSERT_NE(context, nullptr);
  EXPECT_FALSE(network::session::SessionContext::IsShutDown());
  EXPECT_NE(context->GetThreadPool(), nullptr);
  ASSERT_EQ(root->Run(), 0);
  network::session::IFileSession* files = network::session::CreateFileSession(
      network::session::AsyncFileTaskManager::GetInstance());
  EXPECT_NE(files, nullptr);
  delete files;
  EXPECT_EQ(root->Stop(), 0);
  im::ManagerBase::DeleteInstance();
  EXPECT_TRUE(network::session::SessionContext::IsShutDown());
  EXPECT_EQ(network::session::SessionContext::LayerPool(), nullptr);
}

// A getter counts a use even when it returns null, so each call needs its own Release: two null
// results outside a run take two releases, and the third gives 12.
TEST_F(Lifecycle, GettersCountEveryUseAndGiveNullOutsideARun) {
  EXPECT_EQ(root->GetAccountManager(), nullptr);
  EXPECT_EQ(root->GetConnectionManager(), nullptr);
  EXPECT_EQ(root->Release(), 0);
  EXPECT_EQ(root->Release(), 0);
  EXPECT_EQ(root->Release(), 12);

  ASSERT_EQ(root->Run(), 0);
  EXPECT_NE(root->GetAccountManager(), nullptr);
  EXPECT_NE(root->GetConnectionManager(), nullptr);
  // Managers of parts that are not in the library yet are stand-ins.
  EXPECT_EQ(root->GetContactManager(), nullptr);
  EXPECT_EQ(root->GetMeetingManager(), nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(root->Release(), 0);
  EXPECT_EQ(root->Release(), 12);
  ASSERT_EQ(root->Stop(), 0);
  EXPECT_EQ(root->GetAccountManager(), nullptr);
  EXPECT_EQ(root->Release(), 0);
}

// A component that counts what the root object asks of it.
class ProbeComponent;
// The counts live outside the component so that a test can read them after the component is
// destroyed. A Probe must outlive its component, whose destructor still writes to it.
struct Probe {
  int created = 0, initialized = 0, stopped = 0, destroyed = 0;
  int initResult = 0;
  // Atomic, so that a link loss told on another thread can be counted while the test reads the
  // value.
  std::atomic<int> links_lost{0};
  // Not owned; it dangles once the component is destroyed.
  ProbeComponent* made = nullptr;
};

class ProbeComponent : public im::Component, public im::AccountManagerCallBack {
 public:
  explicit ProbeComponent(Probe& probe) : probe_(probe) {
    ++probe_.created;
    probe_.made = this;
  }
  ~ProbeComponent() override { ++probe_.destroyed; }
  // Reads the result at the time of the call, so a test can change it between two runs without
  // registering a new maker.
  int Initialize() override {
    ++probe_.initialized;
    return probe_.initResult;
  }
  void Stop() override { ++probe_.stopped; }
  void OnLinkLost() override { ++probe_.links_lost; }
  // The component is its own account callback, which lets a test offer that very pointer to the
  // account manager again.
  im::AccountManagerCallBack* AccountCallBack() override { return this; }
  void OnLogin(const im::UID&, const std::string&, const std::string&,
               const std::string&) override {}
  void OnLogout() override {}
  void OnDisconnect(bool, int) override {}
  void OnPresenceChanged(im::OnlineStatus, const std::u16string&, const std::string&) override {}

 private:
  Probe& probe_;
};

TEST_F(Lifecycle, RegisteredMakersReplaceStandIns) {
  Probe groups;
  im::RegisterComponentMaker(im::ComponentKind::kGroups, [&](const im::ComponentContext& c) {
    EXPECT_NE(c.client, nullptr);
    EXPECT_NE(c.account, nullptr);
    EXPECT_NE(c.roster, nullptr);
    return std::make_unique<ProbeComponent>(groups);
  });
  ASSERT_EQ(root->Run(), 0);
  EXPECT_EQ(groups.created, 1);
  EXPECT_EQ(groups.initialized, 1);
  // Its account callback was registered by Run.
  im::AccountManager* account = root->GetAccountManager();
  ASSERT_NE(account, nullptr);
  // 13 means that the callback is already registered, which shows that Run passed the component's
  // AccountCallBack to the account manager.
  EXPECT_EQ(account->AddCallBack(groups.made), 13);
  root->Release();
  ASSERT_EQ(root->Stop(), 0);
  EXPECT_EQ(groups.stopped, 1);
  EXPECT_EQ(groups.destroyed, 1);
}

// Run gives 3 when a component's Initialize fails and 5 when a maker returns null. In both cases
// the meetings component made for that run is destroyed, and a later Run can still succeed.
TEST_F(Lifecycle, FailedCreationAndInitialisationLeaveNothingRunning) {
  Probe meetings, files;
  meetings.initResult = 1;
  im::RegisterComponentMaker(im::ComponentKind::kMeetings, [&](const im::ComponentContext&) {
    return std::make_unique<ProbeComponent>(meetings);
  });
  EXPECT_EQ(root->Run(), 3);
  EXPECT_FALSE(root->IsRunning());
  EXPECT_EQ(meetings.destroyed, 1);
  EXPECT_EQ(root->GetAccountManager(), nullptr);
  root->Release();

  meetings.initResult = 0;
  im::RegisterComponentMaker(im::ComponentKind::kFiles, [&](const im::ComponentContext&) {
    ++files.created;
    return std::unique_ptr<im::Component>();
  });
  EXPECT_EQ(root->Run(), 5);
  EXPECT_FALSE(root->IsRunning());
  EXPECT_EQ(files.created, 1);
  EXPECT_EQ(meetings.destroyed, 2);

  im::RegisterComponentMaker(im::ComponentKind::kFiles, nullptr);
  EXPECT_EQ(root->Run(), 0);
  EXPECT_EQ(root->Stop(), 0);
}

// A TCP listener that accepts and never sends a byte.
class SilentServer {
 public:
  // The port is left at 0 for the system to choose a free one, and getsockname then reads back
  // which it was, so no fixed port has to be free.
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    // There is no accept call: the kernel completes the TCP handshake for connections in the
    // backlog, so a client gets connected and then waits for data that does not come.
    listen(fd_, 4);
    socklen_t length = sizeof(address);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(Lifecycle, ConnectFailsOrTimesOutAndLeavesTheClientDisconnected) {
  Probe contacts;
  im::RegisterComponentMaker(im::ComponentKind::kContacts, [&](const im::ComponentContext&) {
    return std::make_unique<ProbeComponent>(contacts);
  });
  ASSERT_EQ(root->Run(), 0);
  EventRecorder recorder;
  im::AccountManager* account = root->GetAccountManager();
  ASSERT_EQ(account->AddCallBack(&recorder), 0);
  EXPECT_EQ(account->AddCallBack(&recorder), 13);

  SilentServer silent;
  EXPECT_EQ(root->Connect("127.0.0.1", silent.port(), 300), 4);
  EXPECT_FALSE(root->IsConnected());
  // The abandoned attempt was closed, and the contacts heard of it.
  EXPECT_TRUE(recorder.WaitFor("disconnect false 0"));
  EXPECT_GE(contacts.links_lost, 1);

  // Nobody listens on a port that was just released.
  int closed_port;
  {
    SilentServer gone;
    closed_port = gone.port();
  }
  // The refusal comes back at once, so the result is 2 rather than the time-out's 4, in spite of
  // the 10 seconds allowed.
  EXPECT_EQ(root->Connect("127.0.0.1", closed_port, 10000), 2);
  EXPECT_FALSE(root->IsConnected());

  // Without a connection the account operations report it.
  im::LoginInfo login;
  login.FillByUID(im::UID("10001"), std::string(64, 'a'), im::OnlineStatusAvailable, u"",
                  "windows");
  EXPECT_EQ(account->Login(login, 1000), 10);
  EXPECT_EQ(account->Logout(true), 10);
  EXPECT_EQ(account->RequestAuthCode("86", "", 0, 1000), 7);
  EXPECT_EQ(account->BindPhone("86", "13800000001", "", 1000), 7);
  im::RegInfo reg;
  reg.FillByPhone("86", "13800000009", std::string(64, 'a'), u"Nick");
  std::string created;
  EXPECT_EQ(account->Register(reg, created, 1000), 502);

  // The recorder is a local object, so it is taken out before it goes out of scope; the 13 then
  // tells that it is no longer registered.
  EXPECT_EQ(account->RemoveCallBack(&recorder), 0);
  EXPECT_EQ(account->RemoveCallBack(&recorder), 13);
  root->Release();
  EXPECT_EQ(root->Stop(), 0);
}

// Time-outs so short that an attempt is given up at every stage: before its
// thread runs, while the TCP connect waits (the listener's backlog fills up,
// as nothing is accepted), and while the challenge is awaited.
TEST_F(Lifecycle, TimedOutAttemptsAreCancelledAndNeverHoldUpTheNextConnect) {
  ASSERT_EQ(root->Run(), 0);
  EventRecorder recorder;
  im::AccountManager* account = root->GetAccountManager();
  ASSERT_EQ(account->AddCallBack(&recorder), 0);
  SilentServer silent;
  constexpr int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    // round % 3 gives time-outs of 0, 1 and 2 ms in turn: 14 rounds with 0, and 13 each with 1 and
    // 2.
    ASSERT_EQ(root->Connect("127.0.0.1", silent.port(), round % 3), 4) << round;
    EXPECT_FALSE(root->IsConnected());
  }
  // Each given-up attempt is told once.
  EXPECT_TRUE(recorder.monitor.WaitFor(
      [&] { return recorder.events.size() >= static_cast<size_t>(kRounds); }, 20s));
  // The wait above ends at 40 or more events, so the exact count is checked afterwards: an attempt
  // reported twice would push it past 40.
  EXPECT_EQ(recorder.Count("disconnect false 0"), static_cast<size_t>(kRounds));
  EXPECT_EQ(recorder.Events().size(), static_cast<size_t>(kRounds));
  account->RemoveCallBack(&recorder);
  root->Release();
  EXPECT_EQ(root->Stop(), 0);
}

TEST_F(Lifecycle, RepeatedRunAndStopLeavesNoThreadsBehind) {
  // A first cycle before the baseline keeps threads and descriptors that are created once and then
  // kept from being taken for a leak. One descriptor lost in each later cycle would add 100.
  ASSERT_EQ(root->Run(), 0);
  ASSERT_EQ(root->Stop(), 0);
  const size_t threads = ThreadCount();
  const size_t descriptors = DescriptorCount();
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(root->Run(), 0);
    ASSERT_EQ(root->Stop(), 0);
  }
  // The first count may include a thread still leaving: counts may fall.
  EXPECT_LE(SettledThreadCount(threads), threads);
  EXPECT_LE(DescriptorCount(), descriptors);
}

}  // namespace
}  // namespace managertest
