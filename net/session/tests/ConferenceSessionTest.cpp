// The conference session interfaces as the meeting layer uses them: made by
// the factories, driven through their operations, observed through their
// public signals, against the conference hall stand-in.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hall/ConferenceHall.h"
#include "network/session/ConferenceSession.h"
#include "network/session/SessionEntry.h"
#include "testsupport/Monitor.h"

namespace network::session {
namespace {

using ::hall::ConferenceHall;
using network::base::SocketAddress;

// The layer is shut down after the last test by the environment that
// HallMediaTest.cpp registers in this program.

using Result = std::pair<uint16_t, bool>;

// What the meeting layer's handlers would see.
struct Handlers : sigslot::has_slots<> {
  struct Media {
    bool rtp;
    uint16_t channel;
    std::string payload;
  };
  // Runs while waiter and the vectors still exist. Members are destroyed before the base class, so
  // leaving the disconnection to the base destructor would let a late signal from another thread
  // reach dead members.
  ~Handlers() override { disconnect_all(); }

  template <class Session>
  void WatchMedia(Session* session) {
    session->SignalSessionResult.connect(this, &Handlers::OnResult);
    session->SignalRecvRTP.connect(this, &Handlers::OnRtp);
    session->SignalRecvRTCP.connect(this, &Handlers::OnRtcp);
    session->SignalSessionClose.connect(this, &Handlers::OnClose);
    session->SignalSessionReconnected.connect(this, &Handlers::OnReconnected);
  }
  void OnResult(uint16_t code, bool ok) {
    waiter.Update([&] { results.push_back({code, ok}); });
  }
  void OnRtp(char* data, int32_t len, uint16_t channel) { Add(true, channel, data, len); }
  void OnRtcp(char* data, int32_t len, uint16_t channel) { Add(false, channel, data, len); }
  void OnClose(int32_t error) {
    waiter.Update([&] { closes.push_back(error); });
  }
  void OnReconnected() {
    waiter.Update([&] { ++reconnects; });
  }
  void Add(bool rtp, uint16_t channel, const char* data, int len) {
    // The length is passed explicitly because the payload is raw bytes and may hold zeros. The
    // copy is made before the update, so what is stored does not depend on the signal's buffer.
    const std::string payload(data, static_cast<size_t>(len));
    waiter.Update([&] { media.push_back({rtp, channel, payload}); });
  }

  ::testsupport::Monitor waiter;
  std::vector<Result> results;
  std::vector<Media> media;
  std::vector<int32_t> closes;
  int reconnects = 0;
};

// The list names the discovery port; the session has to learn from the hall where the media go.
HallServerList ServersOf(ConferenceHall& hall) {
  return {SocketAddress("127.0.0.1", hall.discovery_port(0))};
}

class ConferenceSessionTest : public ::testing::Test {
 protected:
  void TearDown() override { ShutdownSingletons(); }
};

// Takes the factory and the manager accessor as function pointers, so one body covers both media
// kinds. The hall and the handlers are declared before the sessions and therefore outlive them.
template <class Interface>
void ExerciseMediaInterface(Interface* (*create)(SessionManagerHandle*),
                            SessionManagerHandle* (*handle)()) {
  ConferenceHall hall({});
  Handlers a, b;
  std::unique_ptr<Interface> first(create(handle()));
  std::unique_ptr<Interface> second(create(handle()));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Taken after both sessions exist and compared relatively at the end, so sessions left by other
  // users of the manager would not disturb the count.
  const size_t sessions = handle()->manager->size();
  first->SetChannelId(5);
  second->SetChannelId(6);
  a.WatchMedia(first.get());
  b.WatchMedia(second.get());
  const std::string full(1496, 'r');
  // A refused media send answers 0, not -1. The same payload is accepted once the session has
  // logged in, which shows that the size is not the reason here.
  EXPECT_EQ(first->SendRTP(5, full.data(), 1496), 0) << "not logged in yet";
  EXPECT_FALSE(first->Login()) << "no hall known yet";

  first->Start(ServersOf(hall), 31, 0x100000002LL, "hall-secret");
  second->Start(ServersOf(hall), 31, 0x100000002LL, "hall-secret");
  ASSERT_TRUE(a.waiter.WaitFor([&] { return !a.results.empty(); }));
  ASSERT_TRUE(b.waiter.WaitFor([&] { return !b.results.empty(); }));
  EXPECT_EQ(a.results, (std::vector<Result>{{1, true}}));

  // The size limit is the payload's, for both record kinds.
  EXPECT_EQ(first->SendRTP(5, full.data(), 1496), 1496);
  // Channel 5 is the sender's own; 6 is the second member's, which makes this record an addressed
  // one. It costs two more head bytes than the first, as the byte count below shows.
  EXPECT_EQ(first->SendRTP(6, full.data(), 1496), 1496);
  // One byte over the limit. The refusal also leaves the sent-byte counter alone, since the sum
  // below has no term for it.
  EXPECT_EQ(first->SendRTP(5, full.data(), 1497), 0);
  EXPECT_EQ(first->SendRTCP(5, "rtcp", 4), 4);
  // RTP and RTCP come over separate sockets: their order is not fixed.
  const auto count = [&](bool rtp) {
    int n = 0;
    for (const auto& m : b.media) n += m.rtp == rtp ? 1 : 0;
    return n;
  };
  // Both kinds are counted in one predicate, because waiting for a total of three could not tell
  // which kind was still on its way.
  ASSERT_TRUE(b.waiter.WaitFor([&] { return count(true) >= 2 && count(false) >= 1; }));
  int addressed = 0;
  for (const auto& m : b.media) {
    EXPECT_EQ(m.payload, m.rtp ? full : "rtcp");
    addressed += m.channel == 6 ? 1 : 0;  // reported under the addressee's channel
  }
  EXPECT_EQ(addressed, 1);

  first->PauseReceive();
  // While receiving is paused, RTCP sends answer 0 and are not counted as sent: "held" has no term
  // in the sum below.
  EXPECT_EQ(first->SendRTCP(5, "held", 4), 0);
  first->ResumeReceive();
  EXPECT_EQ(first->SendRTCP(5, "again", 5), 5);
  EXPECT_EQ(first->RequestExclusive(6, 10000), 0);
  EXPECT_EQ(first->RequestExclusive(0, 10000), 0) << "0 ends the exclusive mode";

  // Counts head and payload of the four accepted sends: 1506 for RTP on the own channel, 1508 for
  // the addressed RTP, 14 and 15 for the two RTCP records, 3043 in all.
  EXPECT_EQ(first->GetSentBytes(), (10 + 1496) + (12 + 1496) + (10 + 4) + (10 + 5));
  EXPECT_GT(second->GetRecvBytes(), 0);
  second->ResetRecvBytes();
  first->ResetSentBytes();
  EXPECT_EQ(second->GetRecvBytes(), 0);
  EXPECT_EQ(first->GetSentBytes(), 0);

  EXPECT_FALSE(first->Close());
  EXPECT_EQ(first->SendRTP(5, "x", 1), 0) << "closed";
  // After Close a new Start reports again and media flow again.
  a.waiter.Update([&] { a.results.clear(); });
  // The results were cleared before this call. Otherwise the wait below would be satisfied by the
  // first login's result and prove nothing about the new one.
  first->Start(ServersOf(hall), 31, 0x100000002LL, "hall-secret");
  ASSERT_TRUE(a.waiter.WaitFor([&] { return !a.results.empty(); }));
  EXPECT_EQ(a.results.front(), (Result{1, true}));
  EXPECT_EQ(second->SendRTP(6, "back", 4), 4);
  ASSERT_TRUE(a.waiter.WaitFor([&] {
    // Searches for the payload instead of checking a size, so other records that reach this member
    // do no harm.
    for (const auto& m : a.media) {
      if (m.payload == "back") return true;
    }
    return false;
  }));

  // Deleting a wrapper hands its session back to the manager at once.
  first.reset();
  EXPECT_EQ(handle()->manager->size(), sessions - 1);
  second.reset();
  // Neither the explicit Close nor deleting the wrapper may raise the close signal; it is not an
  // echo of the caller's own action.
  EXPECT_TRUE(a.closes.empty());
}

TEST_F(ConferenceSessionTest, VoiceInterfaceLogsInSendsWithinTheLimitAndPausesRtcp) {
  ExerciseMediaInterface<IVoiceSession>(&CreateVoiceSession, &VoiceSessionManager::GetInstance);
}

TEST_F(ConferenceSessionTest, VideoInterfaceBehavesAlike) {
  ExerciseMediaInterface<IVideoSession>(&CreateVideoSession, &VideoSessionManager::GetInstance);
}

// Each case creates its session, starts it with no servers and destroys it before returning. No
// wait is used: a result that was posted for later would miss the handlers and leave results
// empty.
TEST_F(ConferenceSessionTest, AnEmptyServerListFailsBeforeStartReturns) {
  struct Case {
    const char* name;
    std::function<void(Handlers&)> run;
  } cases[] = {
      {"voice",
       [](Handlers& h) {
         std::unique_ptr<IVoiceSession> s(CreateVoiceSession(VoiceSessionManager::GetInstance()));
         s->SignalSessionResult.connect(&h, &Handlers::OnResult);
         s->Start({}, 1, 2, "");
       }},
      {"video",
       [](Handlers& h) {
         std::unique_ptr<IVideoSession> s(CreateVideoSession(VideoSessionManager::GetInstance()));
         s->SignalSessionResult.connect(&h, &Handlers::OnResult);
         s->Start({}, 1, 2, "");
       }},
      {"chat",
       [](Handlers& h) {
         std::unique_ptr<IChatSession> s(CreateChatSession(ChatSessionManager::GetInstance()));
         s->SignalSessionResult.connect(&h, &Handlers::OnResult);
         s->Start({}, 1, 2, "");
         EXPECT_FALSE(s->Login());
         // The text and length are valid, so 0 stands for the missing connection. Bad arguments
         // answer -1 instead, as the null whiteboard record below does.
         EXPECT_EQ(s->SendMessage("hi", 2, 0, 0), 0) << "no connection";
         EXPECT_FALSE(s->SendHistory("0123456789abcdef"));
         EXPECT_EQ(s->Close(), 0);
       }},
      {"whiteboard",
       [](Handlers& h) {
         std::unique_ptr<IWBSession> s(CreateWBSession(WBSessionManager::GetInstance()));
         s->SignalSessionResult.connect(&h, &Handlers::OnResult);
         s->Start({}, 1, 2, "");
         EXPECT_EQ(s->SendData(nullptr, 20), -1);
         EXPECT_FALSE(s->Close());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Handlers handlers;
    c.run(handlers);
    // The code is 1 here just as after a successful login, so callers must look at the bool.
    // Comparing the whole vector also rules out a second report.
    EXPECT_EQ(handlers.results, (std::vector<Result>{{1, false}}));
  }
  // The factories answer null both for a null handle and for a default-made handle, so callers
  // have to check the pointer before using it.
  EXPECT_EQ(CreateChatSession(nullptr), nullptr);
  SessionManagerHandle empty;
  EXPECT_EQ(CreateVoiceSession(&empty), nullptr);
}

}  // namespace
}  // namespace network::session
