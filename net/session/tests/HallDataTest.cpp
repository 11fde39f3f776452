// Meeting chat and whiteboard sessions against the chat and whiteboard hall
// stand-in (tools/hall) on loopback: discovery, the challenge, validation
// and its refusals, chat to the room and to one member, history, whiteboard
// records both ways, the keep-alive and reconnection schedule on virtual
// time, and the send contract over a transport that takes frames in part.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "VirtualTimeQueue.h"
#include "WireTestSupport.h"
#include "hall/DataHall.h"
#include "network/session/ConferenceSession.h"
#include "network/session/MeetingDataSessions.h"
#include "network/session/SessionEntry.h"
#include "network/session/WireRecords.h"
#include "testsupport/Monitor.h"

namespace network::session {
namespace {

using ::hall::DataHall;
using network::base::ManualClock;
using network::base::SocketAddress;
using testing::VirtualTimeQueue;
using Result = std::pair<uint16_t, bool>;

constexpr char kHistoryKey[] = "0123456789abcdef";

// What the meeting layer's handlers see of one chat or whiteboard session.
struct Handlers : sigslot::has_slots<> {
  struct Chat {
    std::string text;
    uint16_t channel;
    int32_t chat_type;
    int64_t time;
  };
  // Needed in the derived class: the connections must be cut while the Monitor and the containers
  // that the slots change still exist.
  ~Handlers() override { disconnect_all(); }

  // Connects the handlers to the chat interface. It has to run before Start, because a result can
  // be reported before Start returns, as happens with an empty server list.
  void Watch(IChatSession* session) {
    session->SignalSessionResult.connect(this, &Handlers::OnResult);
    session->SignalSessionReconnected.connect(this, &Handlers::OnReconnected);
    session->SignalChatMessage.connect(this, &Handlers::OnChat);
    session->SignalChatActive.connect(this, &Handlers::OnActive);
    session->SignalSessionDisconnected.connect(this, &Handlers::OnDisconnected);
    session->SignalSessionClose.connect(this, &Handlers::OnClose);
  }
  void Watch(IWBSession* session) {
    session->SignalSessionResult.connect(this, &Handlers::OnResult);
    session->SignalSessionReconnected.connect(this, &Handlers::OnReconnected);
    session->SignalWBData.connect(this, &Handlers::OnWB);
    session->SignalSessionDisconnected.connect(this, &Handlers::OnDisconnected);
    session->SignalSessionClose.connect(this, &Handlers::OnClose);
  }
  void OnResult(uint16_t code, bool ok) {
    waiter.Update([&] { results.push_back({code, ok}); });
  }
  void OnReconnected() {
    waiter.Update([&] { ++reconnects; });
  }
  // The packet points at its text and gives the length separately, so the slot builds its own
  // string from both before it stores anything.
  void OnChat(_RecvChatPacket& packet) {
    const Chat chat{std::string(packet.payload, static_cast<size_t>(packet.length)), packet.channel,
                    packet.chatType, packet.timeStamp};
    waiter.Update([&] { chats.push_back(chat); });
  }
  // Counts the notice that ends a history replay, which lets a test wait for the whole replay
  // instead of guessing how many messages it holds.
  void OnActive() {
    waiter.Update([&] { ++actives; });
  }
  void OnWB(const char* data, int32_t len) {
    const std::string record(data, static_cast<size_t>(len));
    waiter.Update([&] { records.push_back(record); });
  }
  void OnDisconnected(int32_t) {
    waiter.Update([&] { ++disconnects; });
  }
  void OnClose(int32_t) {
    waiter.Update([&] { ++closes; });
  }
  // True for a refusal as well as for a pass: it tells that the session has reported, not what.
  // Callers check results afterwards.
  bool WaitForResult() {
    return waiter.WaitFor([&] { return !results.empty(); });
  }

  ::testsupport::Monitor waiter;
  std::vector<Result> results;
  std::vector<Chat> chats;
  std::vector<std::string> records;
  int reconnects = 0;
  int actives = 0;
  int disconnects = 0;
  int closes = 0;
};

// The same for an inner session (schedule tests drive the inner sessions
// on virtual time).
struct InnerHandlers : qvsigslot::has_slots<qvsigslot::multi_threaded_local> {
  ~InnerHandlers() override { disconnect_all(); }
  // Takes the common base, so chat and whiteboard sessions can both be watched. Disconnected and
  // failed are separate signals here, and the schedule tests count them separately.
  void Watch(NonRealSession* session) {
    session->SignalConnectResult.connect(this, &InnerHandlers::OnResult);
    session->SignalReconnected.connect(this, &InnerHandlers::OnReconnected);
    session->SignalDisconnected.connect(this, &InnerHandlers::OnDisconnected);
    session->SignalFailed.connect(this, &InnerHandlers::OnFailed);
  }
  void OnResult(unsigned short code, bool ok) {
    waiter.Update([&] { results.push_back({code, ok}); });
  }
  void OnReconnected(NonRealSession*) {
    waiter.Update([&] { ++reconnects; });
  }
  void OnDisconnected(SessionBase*, int) {
    waiter.Update([&] { ++disconnects; });
  }
  void OnFailed(SessionBase*, int) {
    waiter.Update([&] { ++failures; });
  }
  ::testsupport::Monitor waiter;
  std::vector<Result> results;
  int reconnects = 0;
  int disconnects = 0;
  int failures = 0;
};

// Builds the list from server indexes, in the order given. The default names the first server
// alone.
HallServerList ServersOf(DataHall& hall, std::vector<int> servers = {0}) {
  HallServerList list;
  for (int server : servers) list.emplace_back("127.0.0.1", hall.discovery_port(server));
  return list;
}

// Counts the records of one type. A negative connection number means all connections together,
// while 0 or more narrows the count to one, which is how pings before and after a reconnection are
// told apart.
int CountOf(const std::vector<DataHall::Received>& received, int32_t type, int connection = -1) {
  int count = 0;
  for (const auto& record : received) {
    if (record.type == type && (connection < 0 || record.connection == connection)) ++count;
  }
  return count;
}

class HallDataTest : public ::testing::Test {
 protected:
  // The sessions go before the singletons that manage them. By this time the test body's handlers
  // are already gone, having disconnected themselves.
  void TearDown() override {
    chats_.clear();
    boards_.clear();
    ShutdownSingletons();
  }

  // Joins one member: the channel and the handlers are set before Start, so the validation carries
  // the channel and no early signal is missed. The pointer returned does not own the session; it
  // is valid until chats_ is cleared.
  IChatSession* JoinChat(DataHall& hall, Handlers& handlers, uint16_t channel,
                         const std::string& pass = "hall-secret") {
    chats_.emplace_back(CreateChatSession(ChatSessionManager::GetInstance()));
    IChatSession* session = chats_.back().get();
    session->SetChannelId(channel);
    handlers.Watch(session);
    session->Start(ServersOf(hall), 1, 2, pass);
    return session;
  }

  // The whiteboard counterpart of JoinChat, with the same order of steps and the same ownership
  // through boards_.
  IWBSession* JoinBoard(DataHall& hall, Handlers& handlers, uint16_t channel) {
    boards_.emplace_back(CreateWBSession(WBSessionManager::GetInstance()));
    IWBSession* session = boards_.back().get();
    session->SetChannelId(channel);
    handlers.Watch(session);
    session->Start(ServersOf(hall), 1, 2, "hall-secret");
    return session;
  }

  std::vector<std::unique_ptr<IChatSession>> chats_;
  std::vector<std::unique_ptr<IWBSession>> boards_;
};

// Runs the same conversation twice. With single-byte pieces the session has to gather both the
// head and the body of each frame over many reads, and the outcome must not differ.
TEST_F(HallDataTest, TwoMembersChatToTheRoomAndToEachOtherAndReadTheHistory) {
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "every frame split into single bytes" : "whole frames");
    DataHall::Options options;
    options.split_frames = split;
    DataHall hall(options);
    Handlers a, b;
    IChatSession* first = JoinChat(hall, a, 11);
    IChatSession* second = JoinChat(hall, b, 12);
    // Both members must be in before anyone speaks, so that the room message has somebody to
    // reach.
    ASSERT_TRUE(a.WaitForResult());
    ASSERT_TRUE(b.WaitForResult());
    EXPECT_EQ(a.results, (std::vector<Result>{{1, true}}));
    EXPECT_EQ(b.results, (std::vector<Result>{{1, true}}));

    // The length is in bytes, not characters: in UTF-8 the two Chinese characters take 6 bytes and
    // the rest 6, so the send answers 12 for 8 characters.
    const std::string hello = "你好, room";
    EXPECT_EQ(first->SendMessage(hello.data(), static_cast<int32_t>(hello.size()), 0, 1111),
              static_cast<int32_t>(hello.size()));
    ASSERT_TRUE(b.waiter.WaitFor([&] { return b.chats.size() == 1; }));
    // The target is the first member's channel, which makes it a single message. The room message
    // above had target 0.
    EXPECT_EQ(second->SendMessage("only a", 6, 11, 2222), 6);
    ASSERT_TRUE(a.waiter.WaitFor([&] { return a.chats.size() == 1; }));
    EXPECT_EQ(b.chats[0].text, hello);
    EXPECT_EQ(b.chats[0].channel, 11) << "the hall writes in the sender's channel";
    EXPECT_EQ(b.chats[0].chat_type, E_ROOM_MESSAGE);
    EXPECT_EQ(b.chats[0].time, 1111);
    EXPECT_EQ(a.chats[0].text, "only a");
    EXPECT_EQ(a.chats[0].channel, 12);
    EXPECT_EQ(a.chats[0].chat_type, E_ROOM_SINGLE_MESSAGE);

    // A history request replays what the member may see, then the notice.
    EXPECT_TRUE(second->SendHistory(kHistoryKey));
    ASSERT_TRUE(b.waiter.WaitFor([&] { return b.actives == 1; }));
    // One live message and two replayed ones. The private message is replayed to the second member
    // because it was its sender.
    ASSERT_EQ(b.chats.size(), 3u);
    EXPECT_EQ(b.chats[1].text, hello);
    EXPECT_EQ(b.chats[2].text, "only a");
    const auto received = hall.received();
    ASSERT_EQ(CountOf(received, Chat_History), 1);
    for (const auto& record : received) {
      if (record.type == Chat_History) {
        EXPECT_EQ(record.record, kHistoryKey);
      }
    }
    EXPECT_GT(first->GetSentBytes(), 0);
    EXPECT_GT(second->GetRecvBytes(), 0);
    // Ends the sessions while this round's hall and handlers still exist; both leave scope at the
    // end of the loop body.
    chats_.clear();
  }
}

TEST_F(HallDataTest, ChatSendTable) {
  DataHall hall({});
  Handlers a;
  IChatSession* session = JoinChat(hall, a, 9);
  ASSERT_TRUE(a.WaitForResult());
  // Exactly the longest text allowed. The table sends it whole and then asks for 5001 bytes, one
  // over the limit, which must be refused.
  const std::string longest(5000, 'x');
  struct Case {
    const char* text;
    int32_t len;
    uint16_t target;
    int32_t result;
    int32_t chat_type;  // as the hall received it; 0: nothing sent
  } cases[] = {
      {longest.c_str(), 5000, 0, 5000, E_ROOM_MESSAGE},
      {longest.c_str(), 5001, 0, -1, 0},
      {longest.c_str(), 0, 0, -1, 0},
      {nullptr, 4, 0, -1, 0},
      {"to seven", 8, 7, 8, E_ROOM_SINGLE_MESSAGE},
      {"a\0b", 3, 0, -1, 0},  // a zero byte would cut the text short on the wire
  };
  int sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    EXPECT_EQ(session->SendMessage(c.text, c.len, c.target, 5), c.result);
    // A refused text gives nothing to wait for. That it never reached the hall is shown at the
    // end, where two chat records remain from six calls.
    if (c.chat_type == 0) continue;
    ++sent;
    // Each accepted send is awaited before the next, so the hall's list is complete when it is
    // read below.
    ASSERT_TRUE(hall.WaitFor([&](const auto& r) { return CountOf(r, Chat_Action) >= sent; }));
  }
  std::vector<DataHall::Received> chats;
  for (const auto& record : hall.received()) {
    if (record.type == Chat_Action) chats.push_back(record);
  }
  ASSERT_EQ(chats.size(), 2u);
  EXPECT_EQ(chats[0].record, longest);
  EXPECT_EQ(chats[0].chat_type, E_ROOM_MESSAGE);
  EXPECT_EQ(chats[0].to, 0);
  EXPECT_EQ(chats[1].chat_type, E_ROOM_SINGLE_MESSAGE);
  EXPECT_EQ(chats[1].to, 7);
}

TEST_F(HallDataTest, ValidationPassesOrIsRefusedOnce) {
  struct Case {
    const char* name;
    // With 0 the hall judges the password itself, so "guess" fails without any scripted refusal.
    // Other values make it give that answer even to the right password, or none at all.
    int32_t refusal;   // the hall's answer rule
    std::string pass;  // what the member proves with
    bool data_first;   // the hall sends a chat record before any answer
    Result expected;
  } cases[] = {
      {"pass", 0, "hall-secret", false, {1, true}},
      {"wrong password", 0, "guess", false, {1, false}},
      {"packet error", CONFER_VALID_PACKET_ERROR, "hall-secret", false, {1, false}},
      {"error", CONFER_VALID_ERROR, "hall-secret", false, {1, false}},
      {"password error", CONFER_VALID_PASSWORD_ERROR, "hall-secret", false, {1, false}},
      {"not in the conference", CONFER_VALID_USER_NOT_IN_CONFER, "hall-secret", false, {1, false}},
      {"data before the answer", DataHall::kNoAnswer, "hall-secret", true, {1, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataHall::Options options;
    options.refusal = c.refusal;
    DataHall hall(options);
    Handlers a;
    IChatSession* session = JoinChat(hall, a, 4, c.pass);
    if (c.data_first) {
      // The validation request has to be at the hall first. Then connection 0 exists and the
      // session is waiting for its answer, which is the state the early record must hit.
      ASSERT_TRUE(hall.WaitFor([](const auto& r) { return CountOf(r, CONFER_VALID) >= 1; }));
      _ChatNetPacket early{};
      early.netType = Chat_Action;
      // The length covers the fixed record head and the two bytes of "hi".
      early.length = kChatRecordHeadLength + 2;
      early.chatType = E_ROOM_MESSAGE;
      early.payload = "hi";
      ASSERT_TRUE(hall.SendRecord(0, &early));
    }
    ASSERT_TRUE(a.WaitForResult());
    EXPECT_EQ(a.results.front(), c.expected);
    // What proved the member: its channel and the password, padded.
    const auto received = hall.received();
    ASSERT_GE(CountOf(received, CONFER_VALID), 1);
    // Copied out because the record is held as a byte string, which has no guaranteed alignment
    // for the struct. The count asserted above makes front() valid.
    _ConferValidPacket valid;
    std::memcpy(&valid, received.front().record.data(), sizeof valid);
    EXPECT_EQ(valid.channel, 4);
    EXPECT_EQ(static_cast<uint32_t>(valid.sessionID), options.hall_session_id);
    // Read as a C string, so the padding's zeros end it and the comparison sees the password
    // alone.
    EXPECT_EQ(std::string(valid.conferPass), c.pass);
    EXPECT_EQ(a.results.size(), 1u) << "reported once";
    EXPECT_EQ(session->Close(), 0);
    chats_.clear();
  }
}

// The two sides hold different connection keys, so the challenge fails. The session must then fail
// without reporting a connection result, and the hall must have seen no validation request.
TEST_F(HallDataTest, AWrongChallengeAnswerEndsTheConnectionBeforeAnyValidation) {
  DataHall::Options options;
  options.connection_key = "a key the client does not hold";
  DataHall hall(options);
  ChatSession session;
  InnerHandlers events;
  events.Watch(&session);
  session.SetChannelId(2);
  session.Start(ServersOf(hall), 1, 2, "hall-secret");
  // Waits for the failure rather than for a result, because no result is reported on this path.
  ASSERT_TRUE(events.waiter.WaitFor([&] { return events.failures == 1; }));
  EXPECT_GE(hall.refused_challenges(), 1);
  EXPECT_EQ(CountOf(hall.received(), CONFER_VALID), 0) << "nothing passes the gate";
  EXPECT_TRUE(events.waiter.Read([&] { return events.results.empty(); }));
  EXPECT_EQ(events.waiter.Read([&] { return events.disconnects; }), 1);
}

TEST_F(HallDataTest, WhiteboardRecordsTravelBothWaysWithTheirTypeRewritten) {
  DataHall::Options options;
  options.content = DataHall::Content::kWhiteboard;
  // Makes the hall answer each record with an acknowledgement to its sender, so each side receives
  // two records instead of one.
  options.acknowledge_whiteboard = true;
  DataHall hall(options);
  Handlers a, b;
  IWBSession* first = JoinBoard(hall, a, 21);
  IWBSession* second = JoinBoard(hall, b, 22);
  ASSERT_TRUE(a.WaitForResult());
  ASSERT_TRUE(b.WaitForResult());

  std::string stroke = wiretest::MakeRecord(DRAW_PEN, 40, 3).bytes();
  // A type other than the expected one is stored first, so that finding E_DRAW_DATA after the send
  // proves that the session wrote it.
  wb::Store<int32_t>(stroke.data(), 0, WB_Response);  // the session writes E_DRAW_DATA over it
  std::string line = wiretest::MakeRecord(DRAW_LINE, 2, 4).bytes();
  const int32_t stroke_size = static_cast<int32_t>(stroke.size());
  EXPECT_EQ(first->SendData(reinterpret_cast<_WhiteBoardPacket*>(stroke.data()), stroke_size),
            stroke_size);
  // The type is rewritten in the caller's own buffer, so SendData needs writable memory. It also
  // means that stroke now equals what went out and can be compared with what arrives.
  EXPECT_EQ(wb::Load<int32_t>(stroke.data(), 0), E_DRAW_DATA);
  EXPECT_EQ(second->SendData(reinterpret_cast<_WhiteBoardPacket*>(line.data()),
                             static_cast<int32_t>(line.size())),
            static_cast<int32_t>(line.size()));
  // Each side gets the other's record and the hall's acknowledgement of its
  // own (passed on like any record).
  ASSERT_TRUE(b.waiter.WaitFor([&] { return b.records.size() == 2; }));
  ASSERT_TRUE(a.waiter.WaitFor([&] { return a.records.size() == 2; }));
  // Pairs each receiver with the record it should get from the other side and the one its
  // acknowledgement should refer to. For b, the other's is the stroke and its own is the line.
  for (auto [records, other, own] :
       {std::tuple{&b.records, &stroke, &line}, std::tuple{&a.records, &line, &stroke}}) {
    int acks = 0;
    for (const std::string& record : *records) {
      // The record and the acknowledgement may come in either order, so they are told apart by
      // type.
      if (wb::Load<int32_t>(record.data(), 0) != WB_Response) {
        EXPECT_EQ(record, *other);
        continue;
      }
      ++acks;
      ASSERT_EQ(record.size(), wb::kAckSize);
      // An acknowledgement names its record twice: by the packet GUID, which lies behind the head
      // in the original, and by the number from the original's head.
      EXPECT_EQ(record.substr(wb::kAckPacketGuid, wb::kGuidSize),
                own->substr(wb::kHeadSize + wb::kPacketGuid, wb::kGuidSize));
      EXPECT_EQ(wb::Load<int32_t>(record.data(), wb::kAckQueueNumber),
                wb::Load<int32_t>(own->data(), wb::kHeadNumber));
    }
    // Of two records exactly one is an acknowledgement, so the other went through the full
    // comparison above.
    EXPECT_EQ(acks, 1);
  }
  const auto received = hall.received();
  // The hall saw both records under the rewritten type and none under the one stored beforehand.
  EXPECT_EQ(CountOf(received, E_DRAW_DATA), 2);
  EXPECT_EQ(CountOf(received, WB_Response), 0);

  // Refused sizes send nothing.
  std::string big(5001, '\0');
  // 5001 bytes is one over the limit, and the buffer really has that size. Like a length of 0
  // below, it answers -1.
  EXPECT_EQ(first->SendData(reinterpret_cast<_WhiteBoardPacket*>(big.data()), 5001), -1);
  EXPECT_EQ(first->SendData(reinterpret_cast<_WhiteBoardPacket*>(line.data()), 0), -1);

  EXPECT_FALSE(first->Close());
}

TEST_F(HallDataTest, TheFastestOfSeveralHallsIsChosenAndASingleOneAtOnce) {
  struct Case {
    const char* name;
    // How long each server waits with its discovery answer, by server index. With 400, 0 and 200
    // the middle one answers first, so index 1 is expected, not the first in the list.
    std::vector<int> delays_ms;
    int chosen;
  } cases[] = {
      {"single hall", {300}, 0},
      {"three halls", {400, 0, 200}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataHall::Options options;
    // The options come with servers of their own, which would shift the indexes if they stayed.
    options.servers.clear();
    for (int delay : c.delays_ms) options.servers.push_back({delay, true});
    DataHall hall(options);
    ChatSession session;
    InnerHandlers events;
    events.Watch(&session);
    std::vector<int> all;
    for (size_t i = 0; i < c.delays_ms.size(); ++i) all.push_back(static_cast<int>(i));
    session.SetChannelId(3);
    session.Start(ServersOf(hall, all), 1, 2, "hall-secret");
    ASSERT_TRUE(events.waiter.WaitFor([&] { return !events.results.empty(); }));
    EXPECT_EQ(events.results.front(), (Result{1, true}));
    // The address is the chosen server's TCP address, not the discovery address that was passed to
    // Start, so it shows which answer the session followed.
    EXPECT_EQ(session.hall_address(), SocketAddress("127.0.0.1", hall.tcp_port(c.chosen)));
    EXPECT_EQ(session.hall_session_id(), options.hall_session_id);
  }
}

// ---- schedules on virtual time ------------------------------------------------

class HallDataScheduleTest : public ::testing::Test {
 protected:
  // Starts the session and runs it until its first validation result.
  void Validate(NonRealSession& session, DataHall& hall) {
    // Discovery runs over real sockets while the queue's time is virtual. So the open message is
    // first awaited in real time, then run, and the hall's answer is awaited in real time again.
    // Running the queue before the message is there would find nothing to run.
    events_.Watch(&session);
    session.SetChannelId(3);
    session.Start(ServersOf(hall), 1, 2, "hall-secret");
    ASSERT_TRUE(queue_.WaitForQueued(NonRealSession::kMessageOpenHall));
    ASSERT_TRUE(queue_.RunUntil(NonRealSession::kMessageOpenHall));
    ASSERT_TRUE(events_.waiter.WaitFor([&] { return !events_.results.empty(); }));
  }

  // The queue keeps a pointer to the clock, so the clock is declared first and destroyed last.
  ManualClock clock_{1'000'000};
  VirtualTimeQueue queue_{&clock_};
  InnerHandlers events_;
};

// The hall swallows the pings. Ticks at 0, 5, 10, 15, 20 and 25 s each send one; the seventh, at
// 30 s, gives up on the connection and opens another.
TEST_F(HallDataScheduleTest, PingsEveryFiveSecondsAndTheSeventhSilentTickReconnects) {
  DataHall::Options options;
  options.answer_pings = false;
  DataHall hall(options);
  ChatSession session(&queue_, &clock_);
  Validate(session, hall);
  ASSERT_EQ(events_.results.front(), (Result{1, true}));
  const uint64_t start = queue_.now();
  std::vector<uint64_t> ticks;
  for (int i = 0; i < 7; ++i) {
    const auto at = queue_.RunUntil(NonRealSession::kMessagePing);
    ASSERT_TRUE(at);
    ticks.push_back(*at - start);
    // The first six ticks each put one more ping on connection 0. The wait is in real time,
    // because the ping crosses a socket after the virtual tick has run. The seventh tick sends
    // none there.
    if (i < 6) {
      ASSERT_TRUE(hall.WaitFor([&](const auto& r) { return CountOf(r, CONFER_PING, 0) == i + 1; }));
    }
  }
  EXPECT_EQ(ticks, (std::vector<uint64_t>{0, 5000, 10000, 15000, 20000, 25000, 30000}));
  // The tick at 30 s opened a new connection, which validates again.
  ASSERT_TRUE(hall.WaitForConnections(2));
  ASSERT_TRUE(events_.waiter.WaitFor([&] { return events_.reconnects == 1; }));
  EXPECT_EQ(events_.results.size(), 1u) << "a reconnection is no new result";
  // The count of attempts falls back to 0 once the new connection has validated, so a later drop
  // starts again with the shortest delay.
  EXPECT_EQ(session.reconnect_count(), 0);
  // Pings start again at once on the new connection.
  ASSERT_EQ(queue_.RunUntil(NonRealSession::kMessagePing), queue_.now());
  // Connection 1 is the new one; counting over all connections would be satisfied by the old
  // pings.
  ASSERT_TRUE(hall.WaitFor([](const auto& r) { return CountOf(r, CONFER_PING, 1) >= 1; }));
}

// Drops the connection of a validated session once, and keeps dropping that of a session which
// never got an answer. Both are disconnected and retry, but only the second reports a failure.
TEST_F(HallDataScheduleTest, AShortDropIsNoFailureButANeverValidatedOneIs) {
  struct Case {
    const char* name;
    int32_t refusal;
    int failures;
  } cases[] = {
      {"validated, back within 10 s", 0, 0},
      {"never validated", DataHall::kNoAnswer, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataHall::Options options;
    options.refusal = c.refusal;
    DataHall hall(options);
    auto session = std::make_unique<ChatSession>(&queue_, &clock_);
    events_.Watch(session.get());
    session->SetChannelId(3);
    session->Start(ServersOf(hall), 1, 2, "hall-secret");
    ASSERT_TRUE(queue_.WaitForQueued(NonRealSession::kMessageOpenHall));
    ASSERT_TRUE(queue_.RunUntil(NonRealSession::kMessageOpenHall));
    // The drop has to hit a session that has already sent its request. In the case without an
    // answer no signal marks this moment, so the hall's records are used.
    ASSERT_TRUE(hall.WaitFor([](const auto& r) { return CountOf(r, CONFER_VALID) == 1; }));
    if (c.refusal == 0) {
      ASSERT_TRUE(events_.waiter.WaitFor([&] { return !events_.results.empty(); }));
    }
    clock_.AdvanceMs(3000);
    hall.CloseConnection(0);
    // Reconnections follow at 1 s, 2 s, 3 s while the hall keeps closing.
    std::vector<uint64_t> delays;
    // One attempt is enough where the hall validates again. Without an answer three are made, to
    // see the delay grow.
    for (int attempt = 1; attempt <= (c.refusal == 0 ? 1 : 3); ++attempt) {
      const auto due = queue_.WaitForQueued(NonRealSession::kMessageReconnect);
      ASSERT_TRUE(due);
      // Measured before the message is run, because running it moves the virtual time to its due
      // moment and the difference would be lost.
      delays.push_back(*due - queue_.now());
      EXPECT_EQ(queue_.Count(NonRealSession::kMessageReconnect), 1u) << "one at a time";
      ASSERT_TRUE(queue_.RunUntil(NonRealSession::kMessageReconnect));
      // Connection 0 was the original, so attempt 1 makes two connections and its own number is 1.
      // That is why the attempt number also serves to close it below.
      ASSERT_TRUE(hall.WaitForConnections(attempt + 1));
      if (c.refusal != 0) {
        ASSERT_TRUE(
            hall.WaitFor([&](const auto& r) { return CountOf(r, CONFER_VALID) == attempt + 1; }));
        hall.CloseConnection(attempt);
      }
    }
    if (c.refusal == 0) {
      EXPECT_EQ(delays, (std::vector<uint64_t>{1000}));
      ASSERT_TRUE(events_.waiter.WaitFor([&] { return events_.reconnects == 1; }));
    } else {
      EXPECT_EQ(delays, (std::vector<uint64_t>{1000, 2000, 3000}));
    }
    // In the unanswered case the hall closes four connections, 0 to 3, yet the handlers hear of
    // one disconnection.
    EXPECT_EQ(events_.waiter.Read([&] { return events_.disconnects; }), 1)
        << "once per failure episode";
    EXPECT_EQ(events_.waiter.Read([&] { return events_.failures; }), c.failures);
    // The session goes before the counters are cleared, so a late signal cannot be counted in the
    // next case; events_ is shared by both.
    session.reset();
    events_.waiter.Update([&] {
      events_.results.clear();
      events_.reconnects = events_.disconnects = events_.failures = 0;
    });
  }
}

// A length of 0 in the head cannot be skipped over, so the stream is given up. The bytes sent
// begin with a zero, hence their explicit count of 9: a plain C string would end at once and be
// empty.
TEST_F(HallDataScheduleTest, AMalformedFrameClosesTheConnectionAndTheSessionReconnects) {
  DataHall hall({});
  ChatSession session(&queue_, &clock_);
  Validate(session, hall);
  // A head of length 0: no frame can be cut from this stream.
  ASSERT_TRUE(hall.SendRaw(0, std::string("\x00\x05garbage", 9)));
  ASSERT_TRUE(queue_.WaitForQueued(NonRealSession::kMessageReconnect));
  EXPECT_EQ(events_.waiter.Read([&] { return events_.disconnects; }), 1);
  // The session had validated before, so this counts as a drop to recover from and not as a
  // failure.
  EXPECT_EQ(events_.waiter.Read([&] { return events_.failures; }), 0);
  ASSERT_TRUE(queue_.RunUntil(NonRealSession::kMessageReconnect));
  ASSERT_TRUE(events_.waiter.WaitFor([&] { return events_.reconnects == 1; }));
  // The old connection must be closed and not merely abandoned; with it still open there would be
  // two.
  EXPECT_EQ(hall.open_connections(), 1);
}

// One second for each attempt, held between 1 and 30 seconds. Attempts 0 and -4 give 1000 ms, 29
// gives 29000, and 31 or 5000 stay at 30000, so a large count cannot stretch the wait.
TEST(NonRealReconnectDelay, GrowsBySecondsUpToTheCap) {
  const std::pair<int, int> cases[] = {{0, 1000},   {1, 1000},   {2, 2000},     {29, 29000},
                                       {30, 30000}, {31, 30000}, {5000, 30000}, {-4, 1000}};
  for (const auto& [attempt, delay] : cases) {
    EXPECT_EQ(NonRealSession::ReconnectDelayMs(attempt), delay) << attempt;
  }
}

// ---- the send contract ----------------------------------------------------------

// A transport that takes frames in scripted portions and keeps the stream.
class PartialAdapter : public IChannelAdapter {
 public:
  int SendRaw(const char* data, int len) override { return Send(data, len); }
  // Each call uses up one scripted portion. With 40 in the script a 100-byte frame leaves 40 bytes
  // in the stream and answers 40; with -1 nothing is stored and -1 is returned. Once the script is
  // empty, frames are taken whole.
  int Send(const char* data, int len) override {
    int take = len;
    if (!takes.empty()) {
      take = std::min(takes.front(), len);
      takes.erase(takes.begin());
    }
    if (take > 0) stream.append(data, static_cast<size_t>(take));
    return take;
  }
  int Close() override { return 0; }

  std::vector<int> takes;  // per call: bytes taken (negative: refused); then all
  std::string stream;
};

// A send answers -1 when its frame did not go out whole, even if part of it did. The session keeps
// the rest and sends it first on the next call, since any other byte in between would break the
// receiver's framing.
TEST(NonRealSendContract, APartialFrameIsFinishedBeforeAnythingElse) {
  const std::string a(100, 'a');
  const std::string b(100, 'b');
  const std::string c(50, 'c');
  struct Step {
    const std::string* frame;
    int result;
  };
  // In the fourth case 40 bytes of a go out, then 30 of the remaining 60, so the first try of b
  // answers -1 with nothing of b sent. The next call sends the last 30 bytes and then b. In the
  // third case the lengths are equal, so length alone cannot tell a repeated frame from a new one.
  struct Case {
    const char* name;
    std::vector<int> takes;
    std::vector<Step> steps;
    std::string stream;
  } cases[] = {
      {"the same frame again sends its rest", {40}, {{&a, -1}, {&a, 100}}, a},
      {"a shorter frame goes after the rest", {40}, {{&a, -1}, {&c, 50}}, a + c},
      {"another frame of the same length is really sent", {40}, {{&a, -1}, {&b, 100}}, a + b},
      {"the rest taken in part again", {40, 30}, {{&a, -1}, {&b, -1}, {&b, 100}}, a + b},
      {"refused", {-1}, {{&a, -1}, {&a, 100}}, a},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Handed over to the session; the test never deletes it and reads it through this pointer only
    // while the session lives.
    auto* adapter = new PartialAdapter();
    adapter->takes = c.takes;
    network::base::MessageQueue queue;
    WBSession session(adapter, &queue);
    for (const Step& step : c.steps) {
      EXPECT_EQ(session.Send(step.frame->data(), static_cast<int>(step.frame->size())),
                step.result);
    }
    EXPECT_EQ(adapter->stream, c.stream);
    // Counts the bytes the transport took, partial ones included, and each byte once: 150 in the
    // second case, for the 100 of a and the 50 of c.
    EXPECT_EQ(session.GetSentBytes(), static_cast<int32_t>(c.stream.size()));
    EXPECT_EQ(session.Send(a.data(), 0), -1);
  }
  ChatSession unconnected;
  // Without a connection the answer is 0, which sets it apart from the -1 of a refused or partial
  // send.
  EXPECT_EQ(unconnected.Send(a.data(), 100), 0);
  EXPECT_FALSE(unconnected.Login()) << "no hall address yet";
}

// ---- whiteboard over a peer-to-peer channel -------------------------------------

// Two channel ends joined in memory: what one sends the other reads at once,
// on the sending thread, as a reliable transport would deliver it.
class LoopChannel : public ChannelTransport {
 public:
  // Opens both ends at once, so the peer becomes writable without a Connect of its own.
  void Connect() override {
    SignalWritableState.emit(this, true);
    if (peer != nullptr) peer->SignalWritableState.emit(peer, true);
  }
  // The peer's handlers run inside this call, so the test can check what arrived without waiting.
  // An odd length puts the extra byte in the second piece: 5 is delivered as 2 and 3.
  int SendPacket(const char* data, int len) override {
    if (peer == nullptr || peer->disposed) return -1;
    // Delivered in two pieces: the receiver must reassemble frames.
    const int half = len / 2;
    peer->SignalReadPacket.emit(peer, data, half, nullptr);
    peer->SignalReadPacket.emit(peer, data + half, len - half, nullptr);
    return len;
  }
  void OnRemoteCandidate(const ChannelCandidate&) override {}
  int GetRtt() override { return 1; }
  int WaitAllAcked(int) override { return 0; }
  // Sets a flag and frees nothing: the channels are locals of the test, which reads the flag after
  // the sessions are gone.
  void Dispose() override { disposed = true; }

  LoopChannel* peer = nullptr;
  bool disposed = false;
};

// Has no Monitor because both channel ends deliver on the thread that sends, which is the test's
// own.
struct BoardEvents : qvsigslot::has_slots<qvsigslot::multi_threaded_local> {
  ~BoardEvents() override { disconnect_all(); }
  void OnWritable(SessionBase*, bool writable) { this->writable.push_back(writable); }
  void OnData(WBSession*, char* data, int len) { records.emplace_back(data, len); }
  void OnFailed(SessionBase*, int) { ++failures; }
  std::vector<bool> writable;
  std::vector<std::string> records;
  int failures = 0;
};

// The channels, the queue and the handlers are declared outside the block, so they outlive both
// sessions and the disposal can be checked afterwards.
TEST(WhiteboardChannelTest, RecordsSentOnOneEndArriveWholeAsRecordsOnTheOther) {
  LoopChannel left, right;
  left.peer = &right;
  right.peer = &left;
  network::base::MessageQueue queue;
  BoardEvents left_events, right_events;
  {
    WBSession a(new BaseChannelAdapter(&left), &queue);
    WBSession b(new BaseChannelAdapter(&right), &queue);
    for (auto [session, events] : {std::pair{&a, &left_events}, std::pair{&b, &right_events}}) {
      session->SignalWritable.connect(events, &BoardEvents::OnWritable);
      session->SignalWBData.connect(events, &BoardEvents::OnData);
      session->SignalFailed.connect(events, &BoardEvents::OnFailed);
    }
    std::string stroke = wiretest::MakeRecord(DRAW_PEN, 300, 8).bytes();
    EXPECT_EQ(a.SendWBData(stroke.data(), static_cast<int>(stroke.size())), -1)
        << "not writable yet";
    a.StartChannel();
    a.StartChannel();  // once only
    // One entry after two starts: a second Connect would have raised the signal again on both
    // sides.
    EXPECT_EQ(left_events.writable, (std::vector<bool>{true}));
    EXPECT_EQ(right_events.writable, (std::vector<bool>{true}));
    EXPECT_EQ(a.SendWBData(stroke.data(), static_cast<int>(stroke.size())),
              static_cast<int>(stroke.size()));
    std::string reply = wiretest::MakeRecord(DRAW_LINE, 2, 9).bytes();
    EXPECT_EQ(b.SendWBData(reply.data(), static_cast<int>(reply.size())),
              static_cast<int>(reply.size()));
    ASSERT_EQ(right_events.records.size(), 1u);
    ASSERT_EQ(left_events.records.size(), 1u);
    EXPECT_EQ(right_events.records[0], stroke);
    EXPECT_EQ(left_events.records[0], reply);
    EXPECT_EQ(a.GetRtt(), 1);
    // A channel that stops being writable fails the session.
    left.SignalWritableState.emit(&left, false);
    // Losing writability is taken as the end of the channel, so it arrives as a failure and not
    // merely as a change of state.
    EXPECT_EQ(left_events.failures, 1);
  }
  EXPECT_TRUE(left.disposed);
  EXPECT_TRUE(right.disposed);
}

// Compares a dropped, not yet validated connection with and without a Close before it. After Close
// and a new Start the disconnection is still signalled but the close signal is not; without Close
// the close signal does arrive.
TEST_F(HallDataTest, CloseCutsOnlyTheCloseSignal) {
  for (const bool close_first : {false, true}) {
    SCOPED_TRACE(close_first ? "after Close and a new Start" : "without Close");
    DataHall hall({});
    Handlers a;
    IChatSession* session = JoinChat(hall, a, 6);
    ASSERT_TRUE(a.WaitForResult());
    // Set after the first validation has passed, so the next connection's request stays unanswered
    // in both cases.
    hall.SetRefusal(DataHall::kNoAnswer);
    if (close_first) {
      EXPECT_EQ(session->Close(), 0);
      session->Start(ServersOf(hall), 1, 2, "hall-secret");
      // Two requests in total: the one from joining and the one on the new connection, which is
      // now waiting for an answer.
      ASSERT_TRUE(hall.WaitFor([](const auto& r) { return CountOf(r, CONFER_VALID) == 2; }));
    } else {
      // The same state: a connection whose validation goes unanswered.
      hall.CloseConnection(0);
      ASSERT_TRUE(hall.WaitFor([](const auto& r) { return CountOf(r, CONFER_VALID) == 2; }));
      ASSERT_TRUE(a.waiter.WaitFor([&] { return a.disconnects == 1; }));
      // The first drop's signals are cleared so that the checks below see what the second drop
      // adds.
      a.waiter.Update([&] { a.disconnects = a.closes = 0; });
      ASSERT_EQ(session->SendMessage("x", 1, 0, 0), 1);  // the stream is open again
    }
    // Dropped before its validation: the session gives up at once.
    const int last = hall.connections() - 1;
    hall.CloseConnection(last);
    if (close_first) {
      // A new episode; the close signal no longer reaches the handlers.
      ASSERT_TRUE(a.waiter.WaitFor([&] { return a.disconnects == 1; }));
      EXPECT_EQ(a.waiter.Read([&] { return a.closes; }), 0);
    } else {
      // The episode of the first drop goes on: no second disconnection.
      ASSERT_TRUE(a.waiter.WaitFor([&] { return a.closes == 1; }));
      EXPECT_EQ(a.waiter.Read([&] { return a.disconnects; }), 0);
    }
    chats_.clear();
  }
}

}  // namespace
}  // namespace network::session
