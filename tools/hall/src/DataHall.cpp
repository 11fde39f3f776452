/*
 * Runs a chat or whiteboard hall: each server pairs a UDP socket for discovery with a TCP
 * listener, and one thread, Serve, does all the reading. A discovery answer names the TCP port; an
 * accepted connection gets a random challenge, and once its answer matches, further bytes go to
 * the decoder. Decoded records come back through Sink to OnRecord, which passes chat or whiteboard
 * records on once the connection is validated. lock_ guards the connections, the history and the
 * changeable options, because public methods may be called from other threads; changed_ wakes
 * those that wait.
 */
#include "hall/DataHall.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "HallSockets.h"
#include "crypto/ConnectionChallenge.h"
#include "network/session/AddressCodec.h"
#include "network/session/ChatCodec.h"
#include "network/session/PacketFilter.h"
#include "network/session/WhiteBoardCodec.h"
#include "network/session/WhiteBoardRecord.h"
#include "network/session/WireRecords.h"

namespace hall {
namespace {

namespace ns = network::session;

// Sends the whole buffer however the system splits it: if send takes 4 of 10 bytes, the loop goes
// on with the other 6. On a lasting error, or after 5 seconds without room, it returns with the
// rest unsent and does not tell the caller.
void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) {
      // The peer is full: wait until it can take more (the hall's own
      // thread writes; the members read on their poll threads).
      pollfd writable{fd, POLLOUT, 0};
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && ::poll(&writable, 1, 5000) > 0) {
        continue;
      }
      return;
    }
    data += sent;
    size -= static_cast<size_t>(sent);
  }
}

}  // namespace

// The descriptors are plain numbers that ~DataHall closes, not this struct. The constructor fills
// servers_ before the thread starts and the list does not change afterwards, so Serve can walk it
// without the lock.
struct DataHall::Server {
  ServerOptions options;
  int discovery_fd = -1;
  int listen_fd = -1;
  uint16_t discovery_port = 0;
  uint16_t tcp_port = 0;
  ns::UDPAddressCodec codec;
  detail::DelayedAnswers answers;
};

// Receives the decoder's records for one connection.
class DataHall::Sink : public ns::IPacketHandler {
 public:
  Sink(DataHall* hall, Connection* connection) : hall_(hall), connection_(connection) {}
  void OnPacket(const char* data, int len) override;
  void OnError() override;

 private:
  DataHall* hall_;
  Connection* connection_;
};

// An entry stays in connections_ after its socket is closed, with fd set to -1. That keeps index
// equal to the position in the list and lets Serve and Sink hold bare pointers to it.
struct DataHall::Connection {
  int index = 0;
  int fd = -1;
  bool challenged = true;  // waiting for the challenge answer
  std::string challenge;
  std::string answer;
  bool validated = false;
  // Set by the sink while the decoder is still running; OnReadable tests it after Feed returns and
  // drops the connection there.
  bool bad_frame = false;
  bool shut = false;  // shut down by a script; the serving thread closes it
  uint16_t channel = 0;
  std::unique_ptr<ns::IPacketFilter> decoder;
  std::unique_ptr<Sink> sink;
};

void DataHall::Sink::OnPacket(const char* data, int len) {
  hall_->OnRecord(*connection_, data, len);
}
void DataHall::Sink::OnError() { connection_->bad_frame = true; }

DataHall::DataHall(Options options)
    : options_(std::move(options)), admissions_(std::make_unique<detail::Admissions>()) {
  key_ = options_.connection_key.empty() ? std::string(crypto::kDefaultConnectionKey)
                                         : options_.connection_key;
  for (const ServerOptions& server_options : options_.servers) {
    auto server = std::make_unique<Server>();
    server->options = server_options;
    server->discovery_fd = detail::BoundSocket(SOCK_DGRAM, &server->discovery_port);
    server->listen_fd = detail::BoundSocket(SOCK_STREAM, &server->tcp_port);
    servers_.push_back(std::move(server));
  }
  thread_ = std::thread([this] { Serve(); });
}

DataHall::~DataHall() {
  {
    std::lock_guard lock(lock_);
    stop_ = true;
  }
  // Serve can sit in poll without a timeout, so stop_ alone would go unseen. The sockets are
  // closed after the join, when nothing polls them any more.
  wake_.Wake();
  thread_.join();
  for (auto& connection : connections_) {
    if (connection->fd >= 0) ::close(connection->fd);
  }
  for (const auto& server : servers_) {
    ::close(server->discovery_fd);
    ::close(server->listen_fd);
  }
}

uint16_t DataHall::discovery_port(int server) const {
  return servers_.at(static_cast<size_t>(server))->discovery_port;
}
uint16_t DataHall::tcp_port(int server) const {
  return servers_.at(static_cast<size_t>(server))->tcp_port;
}

std::vector<DataHall::Received> DataHall::received() {
  std::lock_guard lock(lock_);
  return received_;
}

int64_t DataHall::received_count() {
  std::lock_guard lock(lock_);
  return received_count_;
}

// Needs lock_ held. The count rises even when keep_received is off, so received_count can exceed
// the length of received.
void DataHall::Note(Received entry) {
  ++received_count_;
  if (options_.keep_received) received_.push_back(std::move(entry));
}

int DataHall::connections() {
  std::lock_guard lock(lock_);
  return static_cast<int>(connections_.size());
}

int DataHall::open_connections() {
  std::lock_guard lock(lock_);
  return static_cast<int>(std::count_if(connections_.begin(), connections_.end(),
                                        [](const auto& c) { return c->fd >= 0 && !c->shut; }));
}

int DataHall::refused_challenges() {
  std::lock_guard lock(lock_);
  return refused_challenges_;
}

int DataHall::bad_frames() {
  std::lock_guard lock(lock_);
  return bad_frames_;
}

void DataHall::SetRefusal(int32_t refusal) {
  std::lock_guard lock(lock_);
  options_.refusal = refusal;
}

void DataHall::Admit(uint32_t session, uint16_t channel, const std::string& pass) {
  std::lock_guard lock(lock_);
  admissions_->Admit(session, channel, pass);
}

void DataHall::SetAnswerPings(bool answer) {
  std::lock_guard lock(lock_);
  options_.answer_pings = answer;
}

void DataHall::CloseConnection(int index) {
  std::lock_guard lock(lock_);
  for (auto& connection : connections_) {
    if ((index < 0 || connection->index == index) && connection->fd >= 0 && !connection->shut) {
      // Only shut down here: the serving thread reads the end and closes the
      // descriptor itself, so it never reads one that was closed and reused.
      ::shutdown(connection->fd, SHUT_RDWR);
      connection->shut = true;
      // Cleared at once, so relays and ConnectionOf pass this member over before the descriptor is
      // closed.
      connection->validated = false;
    }
  }
  changed_.notify_all();
}

int DataHall::ConnectionOf(uint16_t channel) {
  std::lock_guard lock(lock_);
  for (auto& connection : connections_) {
    if (connection->fd >= 0 && connection->validated && connection->channel == channel) {
      return connection->index;
    }
  }
  return -1;
}

// Returns an empty string when the record cannot be encoded. The chat encoder writes into the
// buffer given to it, which is then cut to the real length; the whiteboard encoder hands back an
// array of its own, which owned frees after the copy.
std::string DataHall::EncodeFrame(Content content, const void* record) {
  if (content == Content::kChat) {
    std::string buffer(static_cast<size_t>(ns::kFrameBufferSize), '\0');
    int length = 0;
    char* data = nullptr;
    if (!ns::EncodeChatPacket(record, buffer.data(), &length, &data)) return {};
    buffer.resize(static_cast<size_t>(length));
    return buffer;
  }
  int length = 0;
  char* data = nullptr;
  if (!ns::EncodeWBPacket(record, &length, &data) || data == nullptr) return {};
  std::unique_ptr<char[]> owned(data);
  return std::string(data, static_cast<size_t>(length));
}

std::string DataHall::Encode(const void* record) { return EncodeFrame(options_.content, record); }

// Gives false for a record that cannot be encoded and for an index that is unknown, closed or
// shut. Validation is not asked for, and true means the frame was handed to WriteAll, not that it
// arrived.
bool DataHall::SendRecord(int index, const void* record) {
  std::lock_guard lock(lock_);
  const std::string frame = Encode(record);
  if (frame.empty()) return false;
  for (auto& connection : connections_) {
    if (connection->index == index && connection->fd >= 0 && !connection->shut) {
      SendFrame(*connection, frame);
      return true;
    }
  }
  return false;
}

bool DataHall::SendRaw(int index, const std::string& bytes) {
  std::lock_guard lock(lock_);
  for (auto& connection : connections_) {
    if (connection->index == index && connection->fd >= 0 && !connection->shut) {
      WriteAll(connection->fd, bytes.data(), bytes.size());
      return true;
    }
  }
  return false;
}

// done runs under lock_, first at once and then after each notification, so it should judge by the
// list it is given and not call the hall's locking methods. False means the limit passed without
// done becoming true. With keep_received off the list stays empty.
bool DataHall::WaitFor(const std::function<bool(const std::vector<Received>&)>& done,
                       std::chrono::milliseconds limit) {
  std::unique_lock lock(lock_);
  return changed_.wait_for(lock, limit, [&] { return done(received_); });
}

bool DataHall::WaitForConnections(int count, std::chrono::milliseconds limit) {
  std::unique_lock lock(lock_);
  return changed_.wait_for(lock, limit,
                           [&] { return static_cast<int>(connections_.size()) >= count; });
}

void DataHall::SendFrame(Connection& connection, const std::string& frame) {
  if (connection.fd < 0) return;
  if (!options_.split_frames) {
    WriteAll(connection.fd, frame.data(), frame.size());
    return;
  }
  // One send per byte, together with TCP_NODELAY from OnAccept, means the peer can meet a frame
  // cut at any point.
  for (char byte : frame) WriteAll(connection.fd, &byte, 1);
}

// Runs on the serving thread, which also does the reading, so no descriptor is closed while recv
// uses it. A second call does nothing, as fd is already -1.
void DataHall::Drop(Connection& connection) {
  if (connection.fd < 0) return;
  ::shutdown(connection.fd, SHUT_RDWR);
  ::close(connection.fd);
  connection.fd = -1;
  connection.validated = false;
}

// ---- the serving thread -----------------------------------------------------

void DataHall::Serve() {
  for (;;) {
    std::vector<pollfd> fds{{wake_.fd(), POLLIN, 0}};
    // Remembers which connection belongs to which poll entry. The pointers stay valid after the
    // lock is released because Serve and its handlers remove nothing from connections_.
    std::vector<Connection*> polled;
    // -1 waits without limit; LowerTimeout can shorten it for a delayed discovery answer, which
    // SendDueAnswers sends after the poll.
    int timeout_ms = -1;
    {
      std::lock_guard lock(lock_);
      if (stop_) return;
      for (const auto& server : servers_) {
        fds.push_back({server->discovery_fd, POLLIN, 0});
        fds.push_back({server->listen_fd, POLLIN, 0});
        server->answers.LowerTimeout(&timeout_ms);
      }
      for (auto& connection : connections_) {
        if (connection->fd < 0) continue;
        fds.push_back({connection->fd, POLLIN, 0});
        polled.push_back(connection.get());
      }
    }
    ::poll(fds.data(), fds.size(), timeout_ms);
    SendDueAnswers();
    if (fds[0].revents & POLLIN) wake_.Drain();
    for (size_t i = 0; i < servers_.size(); ++i) {
      // Entry 0 is the wake descriptor and each server takes two more, so with 2 servers their
      // sockets are entries 1 to 4 and the connections start at 5.
      if (fds[1 + i * 2].revents & POLLIN) OnDiscovery(*servers_[i]);
      if (fds[2 + i * 2].revents & POLLIN) OnAccept(*servers_[i]);
    }
    const size_t first = 1 + servers_.size() * 2;
    for (size_t i = 0; i < polled.size(); ++i) {
      if (fds[first + i].revents & (POLLIN | POLLHUP | POLLERR)) OnReadable(*polled[i]);
    }
  }
}

void DataHall::SendDueAnswers() {
  std::lock_guard lock(lock_);
  for (const auto& server : servers_) server->answers.SendDue(server->discovery_fd);
}

void DataHall::OnDiscovery(Server& server) {
  char buffer[2048];
  sockaddr_in from{};
  socklen_t from_length = sizeof from;
  const ssize_t got = ::recvfrom(server.discovery_fd, buffer, sizeof buffer, 0,
                                 reinterpret_cast<sockaddr*>(&from), &from_length);
  if (got <= 0) return;
  char* record = buffer;
  int length = static_cast<int>(got);
  if (!ns::DecodeUDPAddressResponse(&server.codec, &record, &length)) return;
  std::unique_ptr<char[]> owned(record);
  if (length < static_cast<int>(sizeof(ns::_UDPRequestPacket))) return;
  ns::_UDPRequestPacket request;
  std::memcpy(&request, record, sizeof request);
  if (request.netType != ns::NetUDP_Request_MeetServer) return;

  std::lock_guard lock(lock_);
  if (!server.options.answer_discovery) return;
  ns::_NonRealAddressPacket answer{};
  answer.netType = ns::NetUDP_Single_Address;
  answer.sessionID = options_.hall_session_id;
  answer.ip = INADDR_LOOPBACK;
  answer.port = server.tcp_port;
  answer.timeStamp = static_cast<uint32_t>(request.timeStamp);
  char* frame = nullptr;
  int frame_length = 0;
  if (!ns::EncodeUDPAddressRequest(&server.codec, &answer, &frame_length, &frame)) return;
  std::unique_ptr<char[]> owned_frame(frame);
  // Queued rather than sent here: the loop sends it once it is due, so a server with a long delay
  // does not hold up the others.
  server.answers.Add(server.discovery_fd, server.options.answer_delay_ms, from,
                     std::string(frame, static_cast<size_t>(frame_length)));
}

void DataHall::OnAccept(Server& server) {
  const int fd = ::accept4(server.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  auto connection = std::make_unique<Connection>();
  connection->fd = fd;
  connection->challenge.resize(crypto::kChallengeSize);
  if (::getrandom(connection->challenge.data(), connection->challenge.size(), 0) !=
      static_cast<ssize_t>(connection->challenge.size())) {
    ::close(fd);
    return;
  }
  if (options_.content == Content::kChat) {
    connection->decoder = std::make_unique<ns::ChatConferProtobufDecoder>();
  } else {
    connection->decoder = std::make_unique<ns::WBProtobufDecoder>();
  }
  connection->sink = std::make_unique<Sink>(this, connection.get());
  connection->decoder->SetSink(connection->sink.get());
  // Written before the connection is listed, so no SendRaw or SendRecord from another thread can
  // get its bytes in ahead of the challenge.
  WriteAll(fd, connection->challenge.data(), connection->challenge.size());
  std::lock_guard lock(lock_);
  connection->index = static_cast<int>(connections_.size());
  connections_.push_back(std::move(connection));
  changed_.notify_all();
}

void DataHall::OnReadable(Connection& connection) {
  char buffer[16384];
  const ssize_t got = ::recv(connection.fd, buffer, sizeof buffer, 0);
  std::lock_guard lock(lock_);
  if (got <= 0) {
    Drop(connection);
    changed_.notify_all();
    return;
  }
  const char* data = buffer;
  size_t size = static_cast<size_t>(got);
  if (connection.challenged) {
    // Takes no more than the answer still lacks. If 6 bytes are missing and 10 arrive, 6 complete
    // the answer and the other 4 go on to the decoder below. A shorter piece is kept until the
    // next read.
    const size_t take = std::min(size, crypto::kChallengeAnswerSize - connection.answer.size());
    connection.answer.append(data, take);
    data += take;
    size -= take;
    if (connection.answer.size() < crypto::kChallengeAnswerSize) return;
    if (!crypto::ChallengeAnswersEqual(connection.answer,
                                       crypto::ChallengeAnswerRaw(key_, connection.challenge))) {
      ++refused_challenges_;
      Drop(connection);
      changed_.notify_all();
      return;
    }
    connection.challenged = false;
  }
  // Feed calls OnRecord through the sink with lock_ already held, so the handlers must not lock it
  // again. One read can yield several records, or none while a frame is incomplete.
  if (size > 0) connection.decoder->Feed(data, static_cast<int>(size));
  if (connection.bad_frame) {
    // A stream that cannot be framed cannot be trusted any further.
    ++bad_frames_;
    Drop(connection);
  }
  changed_.notify_all();
}

// ---- records (lock held) ------------------------------------------------------

void DataHall::OnRecord(Connection& connection, const char* data, int len) {
  if (len < 4) return;
  int32_t type;
  std::memcpy(&type, data, sizeof type);
  if (type == ns::CONFER_VALID) {
    OnValidation(connection, data, len);
    return;
  }
  if (type == ns::CONFER_PING) {
    Note({connection.index, connection.channel, type, std::string(data, 8)});
    if (options_.answer_pings) {
      const ns::_NetHeadPacket ping{ns::CONFER_PING, sizeof(ns::_NetHeadPacket)};
      SendFrame(connection, Encode(&ping));
    }
    return;
  }
  if (!connection.validated) {
    Note({connection.index, 0, type, std::string(data, static_cast<size_t>(len))});
    return;
  }
  if (options_.content == Content::kChat) {
    OnChat(connection, data, len);
    return;
  }
  OnWhiteboard(connection, std::string(data, static_cast<size_t>(len)));
}

// Takes the record by value because it writes the queue number into it. Note gets its copy first,
// so received shows the record as the member sent it.
void DataHall::OnWhiteboard(Connection& connection, std::string record) {
  int32_t type;
  std::memcpy(&type, record.data(), sizeof type);
  Note({connection.index, connection.channel, type, record});
  // The size test makes sure that the packet GUID copied into the acknowledgement below lies
  // inside the record.
  const bool drawing = type == ns::E_DRAW_DATA &&
                       record.size() >= ns::wb::kHeadSize + ns::wb::kPacketGuid + ns::wb::kGuidSize;
  const uint8_t op = record.size() > ns::wb::kHeadSize + ns::wb::kOperation
                         ? static_cast<uint8_t>(record[ns::wb::kHeadSize + ns::wb::kOperation])
                         : 0;
  // Operations in this range get no number and no place in the history. They are still relayed,
  // except a history request that the hall answers itself.
  const bool control = op >= ns::DRAW_HISTORY && op <= ns::WB_ERROR_HANDLEDATA;
  if (options_.keep_whiteboard_history && drawing && op == ns::DRAW_HISTORY) {
    AnswerHistory(connection, record);
    return;
  }
  if (options_.keep_whiteboard_history && drawing && !control) {
    board_.push_back(record);
    // The number is the position plus one, so the first drawing gets 1 and AnswerHistory can work
    // it out again from the index. The stored copy is replaced afterwards so that it carries the
    // number too.
    const auto number = static_cast<uint32_t>(board_.size());
    ns::wb::Store<uint32_t>(record.data(), ns::wb::kHeadNumber, number);
    board_.back() = record;
  }
  // Whiteboard records go to every other member (numbered when the hall
  // keeps the history, else unchanged).
  const std::string frame = Encode(record.data());
  for (auto& other : connections_) {
    if (other.get() != &connection && other->validated && other->fd >= 0) {
      SendFrame(*other, frame);
    }
  }
  if ((options_.acknowledge_whiteboard || options_.keep_whiteboard_history) && drawing) {
    std::string ack(ns::wb::kAckSize, '\0');
    ns::wb::Store<int32_t>(ack.data(), ns::wb::kAckNetType, ns::WB_Response);
    ns::wb::Store<int32_t>(ack.data(), ns::wb::kAckLength, static_cast<int32_t>(ns::wb::kAckSize));
    std::memcpy(ack.data() + ns::wb::kAckPacketGuid,
                record.data() + ns::wb::kHeadSize + ns::wb::kPacketGuid, ns::wb::kGuidSize);
    // For a drawing stored above this is its new number; otherwise it is what the sender had put
    // there.
    ns::wb::Store<int32_t>(ack.data(), ns::wb::kAckQueueNumber,
                           ns::wb::Load<int32_t>(record.data(), ns::wb::kHeadNumber));
    SendFrame(connection, Encode(ack.data()));
  }
}

void DataHall::AnswerHistory(Connection& connection, const std::string& request) {
  // The request's range: from its first wanted number, up to its last (0:
  // no limit). A request too short to say is answered from the start.
  const std::string_view body(request.data() + ns::wb::kHeadSize,
                              request.size() - ns::wb::kHeadSize);
  auto number_at = [&](size_t at) {
    return body.size() >= at + 4 ? ns::wb::Load<uint32_t>(body.data(), at) : 0u;
  };
  const uint32_t from = number_at(51);
  const uint32_t up_to = number_at(55);
  uint32_t last = 0;
  for (size_t i = 0; i < board_.size(); ++i) {
    const auto number = static_cast<uint32_t>(i + 1);
    // The lower bound itself is left out. With 5 stored drawings, from 2 and up_to 4, numbers 3
    // and 4 are sent and the closing marker carries 2 and 4; if nothing matches, it carries from
    // twice.
    if (number <= from || (up_to != 0 && number > up_to)) continue;
    std::string record = board_[i];
    record[ns::wb::kHeadSize + ns::wb::kIsHistory] = 1;
    SendFrame(connection, Encode(record.data()));
    last = number;
  }
  std::string done(ns::wb::kHeadSize + 107, '\0');
  ns::wb::Store<int32_t>(done.data(), ns::wb::kHeadNetType, ns::E_DRAW_DATA);
  ns::wb::Store<int32_t>(done.data(), ns::wb::kHeadLength, static_cast<int32_t>(done.size()));
  done[ns::wb::kHeadType] = static_cast<char>(ns::OLDDATA_DATARECEIVE_OK);
  char* marker = done.data() + ns::wb::kHeadSize;
  marker[ns::wb::kVersion] = 2;
  marker[ns::wb::kOperation] = static_cast<char>(ns::OLDDATA_DATARECEIVE_OK);
  marker[ns::wb::kIsHistory] = 1;
  ns::wb::Store<uint32_t>(marker, 51, from);
  ns::wb::Store<uint32_t>(marker, 55, last != 0 ? last : from);
  SendFrame(connection, Encode(done.data()));
}

void DataHall::OnValidation(Connection& connection, const char* data, int len) {
  if (len < static_cast<int>(sizeof(ns::_ConferValidPacket))) return;
  ns::_ConferValidPacket request;
  std::memcpy(&request, data, sizeof request);
  const std::string pass(request.conferPass,
                         strnlen(request.conferPass, sizeof request.conferPass));
  Note({connection.index, static_cast<uint16_t>(request.channel), request.netType,
        std::string(data, static_cast<size_t>(len))});
  int32_t answer = ns::CONFER_VALID_PASS;
  // The request has been noted by now, so a script can see that it arrived although no answer goes
  // out.
  if (options_.refusal == kNoAnswer) return;
  // A set refusal wins over the real checks; after it the session is compared, then the admission,
  // and the first failure decides the answer.
  if (options_.refusal != 0) {
    answer = options_.refusal;
  } else if (static_cast<uint32_t>(request.sessionID) != options_.hall_session_id) {
    answer = ns::CONFER_VALID_ERROR;
  } else if (!admissions_->Accepts(options_.hall_session_id, static_cast<uint16_t>(request.channel),
                                   pass, options_.password)) {
    answer = ns::CONFER_VALID_PASSWORD_ERROR;
  }
  // A refusal changes nothing else: the connection stays open and the member can send another
  // request.
  if (answer == ns::CONFER_VALID_PASS) {
    connection.validated = true;
    connection.channel = static_cast<uint16_t>(request.channel);
  }
  ns::_ConferValidPacket reply{};
  reply.netType = answer;
  reply.length = sizeof reply;
  reply.sessionID = static_cast<int32_t>(options_.hall_session_id);
  reply.channel = request.channel;
  SendFrame(connection, Encode(&reply));
}

void DataHall::OnChat(Connection& connection, const char* data, int len) {
  // The decoder's record: the struct in its output area, `len` being the
  // payload length + the record head.
  if (len < ns::kChatRecordHeadLength) return;
  ns::_ChatNetPacket record;
  std::memcpy(&record, data, sizeof record);
  // A history request has a fixed payload length; for others it is the length less the head, never
  // below 0. If length is the head plus 5, 5 bytes are copied.
  const int payload_length = record.netType == ns::Chat_History
                                 ? ns::kChatHistoryPayloadLength
                                 : std::max(0, record.length - ns::kChatRecordHeadLength);
  const std::string payload(record.payload != nullptr ? record.payload : "",
                            record.payload != nullptr ? static_cast<size_t>(payload_length) : 0);
  Note({connection.index, connection.channel, record.netType, payload, record.chatType,
        record.channel});
  // Sends with the sender's channel, whereas an incoming record's channel names the addressee.
  // out.payload points into message, which must live until Encode returns.
  const auto send_chat = [&](Connection& to, const Stored& message) {
    ns::_ChatNetPacket out{};
    out.netType = ns::Chat_Action;
    out.length = static_cast<int32_t>(message.payload.size()) + ns::kChatRecordHeadLength;
    out.chatType = message.chat_type;
    out.channel = message.from;
    out.timeStamp = message.time;
    out.payload = message.payload.c_str();
    SendFrame(to, Encode(&out));
  };
  if (record.netType == ns::Chat_Action) {
    const Stored message{connection.channel, record.chatType, record.channel, payload,
                         record.timeStamp};
    // Stored even when nobody else is connected, so a later member can get it through a history
    // request.
    history_.push_back(message);
    for (auto& other : connections_) {
      if (other.get() == &connection || !other->validated || other->fd < 0) continue;
      // A private message from channel 7 to channel 9 is relayed to 9 alone; the sender gets no
      // copy, but both find it in their history.
      if (record.chatType == ns::E_ROOM_SINGLE_MESSAGE && other->channel != record.channel) {
        continue;
      }
      send_chat(*other, message);
    }
  } else if (record.netType == ns::Chat_History) {
    for (const Stored& message : history_) {
      // A member sees the room and what was addressed to it or sent by it.
      if (message.chat_type == ns::E_ROOM_SINGLE_MESSAGE && message.to != connection.channel &&
          message.from != connection.channel) {
        continue;
      }
      send_chat(connection, message);
    }
    // Closes the replay, and is sent even when no message was shown to the member.
    ns::_ChatNetPacket done{};
    done.netType = ns::Chat_Actived;
    done.length = ns::kChatRecordHeadLength;
    done.chatType = ns::E_ROOM_MESSAGE;
    done.payload = "";
    SendFrame(connection, Encode(&done));
  }
}

}  // namespace hall
