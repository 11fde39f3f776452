// Channel adapters over a packet socket and over a transport channel, driven
// through the signals of stand-in sockets and channels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TcpFrames.h"
#include "network/session/ChannelAdapter.h"
#include "network/session/TcpPacketFilter.h"

namespace network::session {
namespace {

using network::base::AsyncPacketSocket;
using network::base::SocketAddress;

// A packet socket whose events the test raises itself.
class ScriptedSocket : public AsyncPacketSocket {
 public:
  // The counter belongs to the test and must outlive the socket, which lets a test see the
  // deletion after the object is gone.
  explicit ScriptedSocket(int* destroyed) : destroyed_(destroyed) {}
  ~ScriptedSocket() override { ++*destroyed_; }
  SocketAddress GetLocalAddress() override { return SocketAddress("127.0.0.1", 1000); }
  SocketAddress GetRemoteAddress() override { return SocketAddress("127.0.0.1", 2000); }
  void Connect(const SocketAddress&) override {}
  int SendDirect(const void*, size_t length) override { return static_cast<int>(length); }
  int Send(const void* data, size_t length) override {
    sent.append(static_cast<const char*>(data), length);
    return static_cast<int>(length);
  }
  int SendTo(const void* data, size_t length, const SocketAddress&) override {
    return Send(data, length);
  }
  // Counts the call and leaves the object alive, so a test can still read the count afterwards.
  int Close() override {
    ++closes;
    return 0;
  }
  int GetError() override { return 7; }
  int GetState() override { return 0; }
  int SetOption(int, int) override { return 1; }
  int GetOption(int, int*) override { return 1; }

  // One call stands for one read from the network, so the test decides where the byte stream is
  // cut. The slots have run by the time this returns.
  void Read(const std::string& bytes) {
    int result = static_cast<int>(bytes.size());
    SignalReadPacket.emit(this, bytes.data(), bytes.size(), SocketAddress(), &result);
  }

  std::string sent;
  int closes = 0;

 private:
  int* destroyed_;
};

// With this maker a reconnection gets no socket unless the test replaces create_tcp. Deleting at
// once in destroy keeps the destruction counters exact.
SocketMaker DeletingMaker() {
  SocketMaker maker;
  maker.create_tcp = [](const SocketAddress&) -> AsyncPacketSocket* { return nullptr; };
  maker.destroy = [](AsyncPacketSocket* socket) { delete socket; };
  return maker;
}

// Copies each frame into a string, so that tests can compare them after the emitter's buffer is
// gone.
struct Reads : qvsigslot::has_slots<> {
  std::vector<std::string> frames;
  int closed = 0;
  void OnRead(IChannelAdapter*, const char* data, int len, int*) {
    frames.emplace_back(data, static_cast<size_t>(len));
  }
  void OnClosed(int) { ++closed; }
};

using testing::Frame;

// Without a socket, sends and options answer 0 rather than -1, the addresses are empty, and the
// adapter still calls itself writable.
TEST(AsyncSocketAdapterTest, WithoutASocketEveryOperationAnswersItsEmptyValue) {
  AsyncSocketAdapter adapter(nullptr, DeletingMaker());
  int option = -5;
  EXPECT_EQ(adapter.Send("x", 1), 0);
  EXPECT_EQ(adapter.SendTo("x", 1, SocketAddress("1.2.3.4", 5)), 0);
  EXPECT_EQ(adapter.SendRaw("x", 1), 0);
  EXPECT_EQ(adapter.Close(), 0);
  EXPECT_EQ(adapter.SetOption(3, 1), 0);
  EXPECT_EQ(adapter.GetOption(3, &option), 0);
  EXPECT_EQ(adapter.GetError(), 0);
  EXPECT_EQ(adapter.GetLocalAddress(), SocketAddress());
  EXPECT_EQ(adapter.GetRemoteAddress(), SocketAddress());
  EXPECT_TRUE(adapter.IsWritable());
  // A reconnection whose socket cannot be made leaves the adapter without one.
  adapter.Reconnect(SocketAddress("127.0.0.1", 9));
  EXPECT_FALSE(adapter.HasSocket());
}

TEST(AsyncSocketAdapterTest, AReadArrivingAfterShutdownIsDropped) {
  int destroyed = 0;
  auto* socket = new ScriptedSocket(&destroyed);
  Reads reads;
  {
    AsyncSocketAdapter adapter(socket, DeletingMaker());
    adapter.SignalRead.connect(&reads, &Reads::OnRead);
    socket->Read("before");
    // The maker deletes the socket during this call, so the socket pointer must not be used from
    // here on. The count is already 1 before the adapter leaves its scope.
    adapter.Shutdown();
    EXPECT_EQ(destroyed, 1) << "the adapter destroys its socket through the maker";
    EXPECT_EQ(adapter.Send("x", 1), 0);
  }
  // Compared after the adapter is gone, so a delivery from its destructor would show up here too.
  EXPECT_EQ(reads.frames, std::vector<std::string>{"before"});
}

TEST(AsyncSocketAdapterTest, ReadsDrainedByTheAdapterAfterShutdownStartedAreDropped) {
  // A read that the poll thread already took but delivers after the adapter
  // began closing: the closing flag drops it.
  int destroyed = 0;
  auto* socket = new ScriptedSocket(&destroyed);
  SocketMaker maker = DeletingMaker();
  ScriptedSocket* kept = nullptr;
  // Keeps the socket instead of deleting it, so that it can still fire after the shutdown. The
  // test therefore owns it and deletes it at the end.
  maker.destroy = [&kept](AsyncPacketSocket* s) { kept = static_cast<ScriptedSocket*>(s); };
  Reads reads;
  AsyncSocketAdapter adapter(socket, maker);
  adapter.SignalRead.connect(&reads, &Reads::OnRead);
  adapter.Shutdown();
  // Fatal on failure, because the next step reads through kept, which is still null if the adapter
  // never called destroy.
  ASSERT_EQ(kept, socket);
  // The socket still exists (destroyed later by its factory) and fires.
  kept->Read("late");
  EXPECT_TRUE(reads.frames.empty());
  delete kept;
}

TEST(AsyncSocketAdapterTest, FiltersCutFramesWhateverTheReadsLookLike) {
  const std::string first = Frame(30001, "hello");
  // A body of 300 bytes does not fit a length of one byte, so a filter that looked at just the
  // lowest byte of the length would fail here.
  const std::string second = Frame(30002, std::string(300, 'z'));
  const std::string stream = first + second;
  // Every split point of the stream into two reads, and one read of both.
  for (size_t split = 0; split <= stream.size(); ++split) {
    // Everything is made anew for each split, so that no partial frame left in a filter carries
    // over into the next round.
    int destroyed = 0;
    auto* socket = new ScriptedSocket(&destroyed);
    AsyncSocketAdapter adapter(socket, DeletingMaker());
    // Without a filter a read comes out as it went in; with it, the reads have to be joined and
    // cut into whole frames.
    adapter.SetPacketFilter(new TCPPacketFilter());
    Reads reads;
    adapter.SignalRead.connect(&reads, &Reads::OnRead);
    socket->Read(stream.substr(0, split));  // a read of 0 bytes feeds nothing
    socket->Read(stream.substr(split));
    // The expected strings are the complete frames, head included, as the filter does not strip
    // them to the payload.
    ASSERT_EQ(reads.frames, (std::vector<std::string>{first, second})) << "split at " << split;
  }
}

TEST(AsyncSocketAdapterTest, AFrameSplitAtEveryByteIsDeliveredOnce) {
  const std::string frame = Frame(60001, "whiteboard");
  int destroyed = 0;
  auto* socket = new ScriptedSocket(&destroyed);
  AsyncSocketAdapter adapter(socket, DeletingMaker());
  adapter.SetPacketFilter(new TCPPacketFilter());
  // Had null removed the filter, each one-byte read below would come out as a frame of its own and
  // the comparison would fail.
  adapter.SetPacketFilter(nullptr);  // keeps the filter
  Reads reads;
  adapter.SignalRead.connect(&reads, &Reads::OnRead);
  // The filter has to hold back every byte until the last one arrives; an early or repeated
  // delivery would change the number of frames.
  for (char c : frame) socket->Read(std::string(1, c));
  EXPECT_EQ(reads.frames, std::vector<std::string>{frame});
}

TEST(AsyncSocketAdapterTest, ABadFrameClosesTheAdapterAndAReconnectionForgetsAPartialFrame) {
  int destroyed = 0;
  auto* socket = new ScriptedSocket(&destroyed);
  auto* replacement = new ScriptedSocket(&destroyed);
  SocketMaker maker = DeletingMaker();
  maker.create_tcp = [replacement](const SocketAddress&) -> AsyncPacketSocket* {
    return replacement;
  };
  AsyncSocketAdapter adapter(socket, maker);
  adapter.SetPacketFilter(new TCPPacketFilter());
  Reads reads;
  adapter.SignalRead.connect(&reads, &Reads::OnRead);
  const std::string frame = Frame(7, "abc");
  // The length field sits in bytes 4 to 7, so a cut after 5 bytes falls inside it and leaves the
  // filter waiting.
  socket->Read(frame.substr(0, 5));  // half a frame of the old connection
  adapter.Reconnect(SocketAddress("127.0.0.1", 4000));
  // The reconnection has destroyed the old socket, so from here on the test feeds the replacement
  // alone.
  EXPECT_EQ(destroyed, 1);
  // Were the five old bytes still held, they would stand in front of this frame and it could not
  // come out intact.
  replacement->Read(frame);
  EXPECT_EQ(reads.frames, std::vector<std::string>{frame});
  // A length below the frame header: the filter gives up and the adapter closes.
  replacement->Read(Frame(7, "").substr(0, 4) + std::string("\x03\0\0\0", 4));
  EXPECT_EQ(replacement->closes, 1);
  EXPECT_EQ(reads.frames.size(), 1u);
}

// A transport channel the test drives.
class ScriptedChannel : public ChannelTransport {
 public:
  explicit ScriptedChannel(int* disposed) : disposed_(disposed) {}
  void Connect() override { ++connects; }
  int SendPacket(const char*, int len) override { return len; }
  void OnRemoteCandidate(const ChannelCandidate&) override {}
  int GetRtt() override { return 42; }
  int WaitAllAcked(int) override { return 0; }
  // Deletes itself, as TransportChannelLink::Dispose does, so the counter has to live outside the
  // object.
  void Dispose() override {
    ++*disposed_;
    delete this;
  }
  int connects = 0;

 private:
  int* disposed_;
};

TEST(BaseChannelAdapterTest, SendsAreRefusedUntilTheChannelReportsWritable) {
  int disposed = 0;
  auto* channel = new ScriptedChannel(&disposed);
  BaseChannelAdapter adapter(channel);
  // Records the changes in order, so that a repeated or missing notice shows as well as a wrong
  // one.
  struct Writable : qvsigslot::has_slots<> {
    std::vector<bool> states;
    void On(bool w) { states.push_back(w); }
  } writable;
  adapter.SignalWritable.connect(&writable, &Writable::On);
  // A channel that is not writable yet answers -1, whereas the socket adapter without a socket
  // answers 0.
  EXPECT_EQ(adapter.Send("abc", 3), -1);
  EXPECT_FALSE(adapter.IsWritable());
  channel->SignalWritableState.emit(channel, true);
  EXPECT_EQ(adapter.Send("abc", 3), 3);
  // Refused although the channel is writable at this point, so this -1 does not come from the
  // writable state.
  EXPECT_EQ(adapter.SendRaw("abc", 3), -1);
  EXPECT_EQ(adapter.GetRtt(), 42);
  channel->SignalWritableState.emit(channel, false);
  EXPECT_EQ(adapter.Send("abc", 3), -1);
  EXPECT_EQ(writable.states, (std::vector<bool>{true, false}));

  Reads reads;
  adapter.SignalClosed.connect(&reads, &Reads::OnClosed);
  channel->SignalChannelClosed.emit(channel, 80002);
  EXPECT_EQ(reads.closed, 1);
  EXPECT_EQ(adapter.Close(), 0);
  EXPECT_EQ(disposed, 1);
  // The round trip time is now 0 instead of the channel's 42, which shows that the adapter has let
  // go of the channel. A second Close must not dispose of it again, as that would delete it twice.
  EXPECT_EQ(adapter.GetRtt(), 0);
  EXPECT_EQ(adapter.Close(), 0);
  EXPECT_EQ(disposed, 1);
}

}  // namespace
}  // namespace network::session
