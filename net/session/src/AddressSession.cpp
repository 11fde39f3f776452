/*
 * Asks a list of servers over UDP for a meeting hall's address, repeating the question in timed
 * rounds until an answer is accepted or the rounds run out. Start resets the discovery state and
 * sends the first round; each round posts the message that triggers the next. An accepted answer
 * sets address_known_, which stops the rounds, and queues the closing of the probe socket as a
 * message. state_lock_ guards the request data and the attempt count, address_lock_ the socket
 * adapter and the discovery serial.
 */
#include "network/session/AddressSession.h"

#include <cstring>
#include <memory>

#include "network/session/WireRecords.h"
#include "os/Debug.h"

namespace network::session {
namespace {

using network::base::SocketAddress;

network::base::SystemClock g_tick_clock;

constexpr int32_t kAddressRequest = 20001;
constexpr int32_t kSingleAddressAnswer = 20003;
constexpr int32_t kMediaAddressAnswer = 20004;
// UDP may lose datagrams, so each round repeats the request: with two servers it sends six.
constexpr int kCopiesPerServer = 3;

// Indexed by the number of rounds already sent, so the wait after round 1 is 30 ms and after round
// 2 it is 60 ms.
constexpr int kRetryDelaysMs[20] = {10,  30,  60, 80, 80, 100, 100, 100, 60, 70,
                                    100, 100, 30, 50, 70, 60,  100, 80,  90, 100};

}  // namespace

int AddressSession::RetryDelayMs(int attempts) {
  if (attempts < 0 || attempts > 19) return 100;
  return kRetryDelaysMs[attempts];
}

AddressSession::AddressSession(network::base::MessageQueue* queue, network::base::Clock* clock,
                               SocketMaker maker)
    : SessionBase(queue, clock),
      clock_(clock != nullptr ? clock : &g_tick_clock),
      maker_(std::move(maker)) {}

AddressSession::~AddressSession() {
  Shutdown(network::base::kHandlerShutdownWaitMs);
  AsyncSocketAdapter* adapter = nullptr;
  {
    std::unique_lock lock(address_lock_);
    adapter = address_adapter_;
    address_adapter_ = nullptr;
  }
  delete adapter;
  SignalConnectResult.disconnect_all();
}

std::list<SocketAddress> AddressSession::servers() {
  std::lock_guard lock(state_lock_);
  return servers_;
}

std::string AddressSession::password() {
  std::lock_guard lock(state_lock_);
  return password_;
}

void AddressSession::Start(const std::list<SocketAddress>& servers, uint32_t session_id,
                           int64_t meeting_id, std::string password) {
  // Returns before the serial, the server list or the queued rounds are touched.
  if (servers.empty()) {
    OnConnectResult(this, false);
    return;
  }
  CreateAddressSocket();
  {
    std::lock_guard lock(state_lock_);
    servers_ = servers;
    session_id_ = session_id;
    password_ = std::move(password);
    meeting_id_ = meeting_id;
    attempts_ = 0;
  }
  address_known_.store(false);
  hall_session_id_.store(0);
  // A round left over from an earlier Start would otherwise run its own chain beside the new one
  // and use up attempts twice as fast.
  CancelMessages(kMessageAddressRound);
  SendAddressRequest();
}

// False also when an existing socket is kept, so it does not by itself mean that there is no
// socket.
bool AddressSession::CreateAddressSocket() {
  std::unique_lock lock(address_lock_);
  // Closes queued by an earlier discovery no longer apply, also when its
  // probe socket is kept for this one.
  ++discovery_serial_;
  if (address_adapter_ != nullptr || !maker_.create_udp) return false;
  network::base::AsyncPacketSocket* socket = maker_.create_udp();
  if (socket == nullptr) return false;
  socket->SetOption(4, 16);  // type of service; the socket layer ignores it
  address_adapter_ = new AsyncSocketAdapter(socket, maker_);
  address_adapter_->SignalRead.connect(this, &AddressSession::OnAddressPacket);
  address_adapter_->SignalClosed.connect(this, &AddressSession::OnAddressSocketClosed);
  return true;
}

void AddressSession::SendAddressRequest() {
  if (address_known_.load()) return;
  _UDPRequestPacket request{};
  std::list<SocketAddress> targets;
  int attempts;
  {
    std::lock_guard lock(state_lock_);
    request.netType = kAddressRequest;
    request.sessionID = session_id_;
    request.meetID = meeting_id_;
    request.channelID = static_cast<uint16_t>(channel_id_.load());
    // Keeps the low 32 bits of the clock, so the stamp wraps after about 49.7 days.
    request.timeStamp = static_cast<int32_t>(static_cast<uint32_t>(clock_->NowMs()));
    attempts = ++attempts_;
    // Copied so that state_lock_ is not held while sending.
    targets = servers_;
  }
  char* encoded = nullptr;
  int length = 0;
  if (!EncodeUDPAddressRequest(&codec_, &request, &length, &encoded)) length = 0;
  std::unique_ptr<char[]> frame(encoded);
  {
    // Held shared through the sends: whoever closes the socket needs the lock exclusively to
    // detach the adapter, so it cannot be deleted halfway through a round.
    std::shared_lock lock(address_lock_);
    if (address_adapter_ != nullptr) {
      for (const SocketAddress& server : targets) {
        for (int copy = 0; copy < kCopiesPerServer; ++copy) {
          address_adapter_->SendTo(frame.get(), length, server);
        }
      }
    }
  }
  // The last round is still sent before the failure is reported; no further round is posted.
  if (attempts >= kMaxRounds) {
    SignalConnectResult.emit(0, false);
    return;
  }
  PostToSelf(kMessageAddressRound, RetryDelayMs(attempts));
}

void AddressSession::OnAddressPacket(IChannelAdapter*, const char* data, int len, int*) {
  if (data == nullptr || len <= 0) return;
  char* record = const_cast<char*>(data);
  int record_length = len;
  if (!DecodeUDPAddressResponse(&codec_, &record, &record_length)) return;
  // After a successful decode, record points at a heap buffer instead of data; this frees it on
  // every return below.
  std::unique_ptr<char[]> owned(record);
  if (record_length < 4) return;
  int32_t type;
  std::memcpy(&type, record, sizeof type);
  // Repeated requests can bring several answers; those after the first accepted one are dropped
  // here.
  if ((type != kSingleAddressAnswer && type != kMediaAddressAnswer) || address_known_.load()) {
    return;
  }
  uint32_t hall_session_id = 0;
  // A refused answer leaves address_known_ false, so the rounds go on.
  if (!OnHallAddress(record, record_length, &hall_session_id)) return;
  // Stored before address_known_, so a thread that sees the flag set by this answer also finds its
  // id.
  hall_session_id_.store(hall_session_id);
  {
    std::lock_guard lock(state_lock_);
    attempts_ = 0;
  }
  address_known_.store(true);
  CancelMessages(kMessageAddressRound);
  // Not here: the answer's delivery runs inside the socket being closed.
  CloseAddressSocketLater();
}

void AddressSession::CloseAddressSocketLater() {
  uint64_t serial;
  {
    std::shared_lock lock(address_lock_);
    serial = discovery_serial_;
  }
  PostToSelf(kMessageCloseAddressSocket, 0,
             new network::base::TypedMessageData<uint64_t>(serial));
}

void AddressSession::OnSessionMessage(network::base::Message* msg) {
  switch (msg->message_id) {
    case kMessageAddressRound:
      os::DebugOutput("未获取到会议厅地址信息，发送请求\n");
      SendAddressRequest();
      break;
    case kMessageCloseAddressSocket:
      if (auto* serial = dynamic_cast<network::base::TypedMessageData<uint64_t>*>(msg->data)) {
        CloseAddressSocketNumbered(serial->data());
      }
      break;
    default:
      HandleMessage(msg);
  }
}

// Closes whichever socket is current, whatever its serial; -1 when there is none.
int AddressSession::CloseAddressSocket() {
  AsyncSocketAdapter* adapter = nullptr;
  {
    std::unique_lock lock(address_lock_);
    adapter = address_adapter_;
    address_adapter_ = nullptr;
  }
  if (adapter == nullptr) return -1;
  adapter->Close();
  delete adapter;
  return 0;
}

void AddressSession::CloseAddressSocketNumbered(uint64_t serial) {
  AsyncSocketAdapter* adapter = nullptr;
  {
    std::unique_lock lock(address_lock_);
    // Example: an answer queues a close with serial 4, then Start raises the serial to 5; the
    // close finds 4 and leaves the socket to the new discovery. Comparing and detaching under one
    // exclusive lock keeps Start from slipping in between.
    if (serial != discovery_serial_) return;  // queued by an earlier discovery
    adapter = address_adapter_;
    address_adapter_ = nullptr;
  }
  if (adapter == nullptr) return;
  adapter->Close();
  delete adapter;
}

}  // namespace network::session
