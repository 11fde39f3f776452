/*
 * Keeps the audio or video link of one conference session to its hall over an RTP and an RTCP
 * socket. OnHallAddress picks the hall, CreateSockets and SendLogin log in, and the login repeats
 * through the message queue until both sockets are validated; OnConnectResult then starts the
 * keep-alive. OnHallPacket sorts what arrives into control records and media, and media go to the
 * sink or, without one, to the derived class's signals. Calls come from several threads, so
 * adapter_lock_ guards sockets and addresses, request_lock_ the pause, resume and exclusive
 * requests. Close resets the login so that the session can start again.
 */
#include "network/session/MediaSession.h"

#include <chrono>
#include <cstring>
#include <memory>

#include "network/session/WireRecords.h"
#include "os/Debug.h"

namespace network::session {

using network::base::SocketAddress;

namespace hall {

// Counts in steps of 10 µs and keeps 31 bits, so the value wraps about every 5.97 hours. Compare
// two such times only with HallTimeNotBefore, never with a plain less-than.
uint32_t HallTimeNow() {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return static_cast<uint32_t>(us / 10) & 0x7FFFFFFFu;
}

// Compares across the wrap: the masked difference is how far a lies ahead of b, and less than half
// the range, about 2.98 hours, counts as not before. With a = 5 and b = 0x7FFFFFFE the difference
// is 7, so a is later; the other way round it is 0x7FFFFFF9 and the answer is false. Equal times
// give true.
bool HallTimeNotBefore(uint32_t a, uint32_t b) { return ((a - b) & 0x7FFFFFFFu) < 0x40000000u; }

// Finds where the payload starts without copying anything. A 30-byte record yields 20 bytes from
// offset 10, or 18 bytes from offset 12 when it is addressed, as the target channel takes two
// more. Early returns leave `deliver` unset, and so does a record with a header and no payload;
// callers must look at it before using the rest.
MediaPayload LocateMediaPayload(const char* record, int len, uint16_t own_channel) {
  MediaPayload payload;
  if (record == nullptr || len < kShortRecordSize) return payload;
  int32_t type;
  std::memcpy(&type, record, sizeof type);
  std::memcpy(&payload.channel, record + 8, sizeof payload.channel);
  payload.offset = kShortRecordSize;
  if (type == kAddressedMedia) {
    if (len < kShortRecordSize + 2) return payload;
    uint16_t to;
    std::memcpy(&to, record + 10, sizeof to);
    if (to != own_channel) {
      os::DebugOutput("MediaSession::OnHandleMediaPacket()错误的toChannelID!\n");
      return payload;
    }
    payload.offset = kShortRecordSize + 2;
    payload.channel = to;
  }
  payload.length = len - payload.offset;
  payload.deliver = payload.length > 0;
  return payload;
}

}  // namespace hall

namespace {

constexpr int kMediaHeader = 10;
constexpr int kAddressedHeader = 12;
constexpr int kRelayDelayMs = 1000;
constexpr int kPauseRepeatMs = 50;
constexpr int kExclusiveRepeatMs = 100;
constexpr int kMediaAnswerSize = 28;

// The copy avoids misaligned access, since a 4-byte value may sit at offset 10. The size of T
// decides how many bytes are written, which is why callers cast a channel to uint16_t first.
// Values stay in the machine's own byte order, and Load mirrors this.
template <class T>
void Store(char* record, int offset, T value) {
  std::memcpy(record + offset, &value, sizeof value);
}

template <class T>
T Load(const char* record, int offset) {
  T value;
  std::memcpy(&value, record + offset, sizeof value);
  return value;
}

// The 10-byte record: type, hall time, channel.
void WriteShortRecord(char* record, int32_t type, uint32_t time, uint16_t channel) {
  Store(record, 0, type);
  Store(record, 4, time);
  Store(record, 8, channel);
}

uint32_t AverageOf(const std::vector<uint32_t>& samples) {
  // Summed in 64 bits, because a few large 32-bit samples could overflow a 32-bit sum.
  uint64_t sum = 0;
  for (uint32_t sample : samples) sum += sample;
  return samples.empty() ? 0 : static_cast<uint32_t>(sum / samples.size());
}

}  // namespace

MediaSession::MediaSession(bool audio, network::base::MessageQueue* queue,
                           network::base::Clock* clock, SocketMaker maker)
    : AddressSession(queue, clock, std::move(maker)), audio_(audio) {
  request_times_[hall::kPause] = 0;
  request_times_[hall::kResume] = 0;
  request_times_[hall::kExclusive] = 0;
}

MediaSession::MediaSession(bool audio, IChannelAdapter* rtp, IChannelAdapter* rtcp,
                           PeerChannelMaker channels, network::base::MessageQueue* queue,
                           network::base::Clock* clock)
    : AddressSession(queue, clock, SocketMaker{}),
      audio_(audio),
      peer_to_peer_(true),
      channel_maker_(std::move(channels)),
      peer_rtp_(rtp),
      peer_rtcp_(rtcp) {
  request_times_[hall::kPause] = 0;
  request_times_[hall::kResume] = 0;
  request_times_[hall::kExclusive] = 0;
}

MediaSession::~MediaSession() {
  // First: an address answer still arriving would reach OnHallAddress on
  // the socket thread while this session is taken apart.
  CloseAddressSocket();
  // Message handling ends before Close takes the sockets apart, so no queued retry or keep-alive
  // runs beside it.
  Shutdown(network::base::kHandlerShutdownWaitMs);
  Close();
  SignalReconnected.disconnect_all();
}

// Only queues the close and returns at once; the session is still open until the message is
// handled.
void MediaSession::Stop() { PostToSelf(kMessageClose); }

SocketAddress MediaSession::rtp_hall_address() {
  std::shared_lock lock(adapter_lock_);
  return rtp_address_;
}

SocketAddress MediaSession::rtcp_hall_address() {
  std::shared_lock lock(adapter_lock_);
  return rtcp_address_;
}

void MediaSession::SetMediaChannel(MediaNetWorkChannel* sink) {
  // DeliverMedia holds this lock shared while it calls the sink, so the exclusive lock waits for a
  // call in progress. After this returns, the old sink gets no more media and may be destroyed. A
  // sink must not call this from inside its own callback, or it would wait for itself.
  std::unique_lock lock(sink_lock_);
  sink_ = sink;
}

// ---- discovery and login ----------------------------------------------------

bool MediaSession::OnHallAddress(const char* answer, int len, uint32_t* hall_session_id_out) {
  os::DebugOutput(audio_ ? "Audio获取到会议厅服务器的信息\r\n"
                         : "Video获取到会议厅服务器的信息\r\n");
  if (answer == nullptr || len < kMediaAnswerSize) return false;
  // The answer carries a millisecond time at offset 24, which is subtracted from the present one.
  // Unsigned arithmetic keeps the result right across a wrap: 5 minus 0xFFFFFFFB gives 10.
  const uint32_t rtt = static_cast<uint32_t>(NowMs()) - Load<uint32_t>(answer, 24);
  const uint32_t ip = Load<uint32_t>(answer, 10);
  const SocketAddress answer_rtp(ip, Load<uint16_t>(answer, 14));
  const SocketAddress answer_rtcp(ip, Load<uint16_t>(answer, 16));

  SocketAddress chosen_rtp;
  SocketAddress chosen_rtcp;
  {
    std::shared_lock lock(adapter_lock_);
    chosen_rtp = rtp_address_;
    chosen_rtcp = rtcp_address_;
  }
  if (chosen_rtp.ip() == 0 || chosen_rtp.port() == 0) {
    const size_t server_count = servers().size();
    // With a single server there is nothing to compare, so its first answer decides.
    if (server_count == 1) {
      chosen_rtp = answer_rtp;
      chosen_rtcp = answer_rtcp;
    } else {
      std::lock_guard lock(samples_lock_);
      rtp_samples_[answer_rtp].push_back(rtt);
      rtcp_samples_[answer_rtcp].push_back(rtt);
      rtcp_of_[answer_rtp] = answer_rtcp;
      // A choice needs answers from as many addresses as there are servers, and at least three
      // samples for each RTP address. With averages from 20, 30, 40 against 25, 25, 28 the second
      // server wins by 26 to 30, although the first had the fastest single answer. On equal
      // averages the first in map order stays.
      bool enough = rtp_samples_.size() >= server_count && rtcp_samples_.size() >= server_count;
      for (const auto& [address, samples] : rtp_samples_) enough = enough && samples.size() >= 3;
      if (enough) {
        // The RTCP port goes with the RTP port of the same server's answer:
        // the two maps need not sort the servers alike.
        auto best = rtp_samples_.end();
        for (auto rtp = rtp_samples_.begin(); rtp != rtp_samples_.end(); ++rtp) {
          if (best == rtp_samples_.end() || AverageOf(rtp->second) < AverageOf(best->second)) {
            best = rtp;
          }
        }
        if (best != rtp_samples_.end()) {
          chosen_rtp = best->first;
          chosen_rtcp = rtcp_of_[best->first];
        }
      }
    }
  }
  // Until a choice stands nothing is stored, so the next answer is sampled in its turn.
  if (chosen_rtp.ip() == 0 || chosen_rtp.port() == 0 || chosen_rtcp.ip() == 0 ||
      chosen_rtcp.port() == 0) {
    return false;
  }
  {
    std::unique_lock lock(adapter_lock_);
    rtp_address_ = chosen_rtp;
    rtcp_address_ = chosen_rtcp;
  }
  // A channel number set beforehand wins; the one in the answer only fills a gap.
  if (channel_id() <= 0) SetChannelId(Load<uint16_t>(answer, 8));
  const uint32_t hall_session_id = Load<uint32_t>(answer, 4);
  *hall_session_id_out = hall_session_id;
  set_hall_session_id(hall_session_id);
  os::DebugOutput("开始登录实时会议厅\n");
  // The result is not needed: if no sockets could be made, SendLogin finds null adapters and
  // returns.
  CreateSockets();
  SendLogin();
  return true;
}

// Logs in again with the address and ids already stored, without a new search for a hall. Relogin
// and the kValidateAgain record rely on this; it returns false while any of those values is
// missing.
bool MediaSession::Login() {
  {
    std::shared_lock lock(adapter_lock_);
    if (hall_session_id() == 0 || channel_id() <= 0 || rtp_address_.ip() == 0 ||
        rtp_address_.port() == 0 || rtcp_address_.ip() == 0 || rtcp_address_.port() == 0) {
      return false;
    }
  }
  os::DebugOutput("开始登录会议厅\n");
  CreateSockets();
  SendLogin();
  return true;
}

bool MediaSession::CreateSockets() {
  // An existing pair of sockets is kept, but the attempt count and the session's validated state
  // are reset, so SendLogin will send again. The per-socket flags are cleared only for a new pair;
  // a caller that reuses the old one has to clear them itself, as Relogin does.
  std::unique_lock lock(adapter_lock_);
  login_attempts_ = 0;
  set_validated(false);
  if (rtp_ != nullptr && rtcp_ != nullptr) return true;
  delete rtp_;
  delete rtcp_;
  rtp_ = rtcp_ = nullptr;
  if (!maker().create_udp) return false;
  network::base::AsyncPacketSocket* rtp_socket = maker().create_udp();
  network::base::AsyncPacketSocket* rtcp_socket = rtp_socket ? maker().create_udp() : nullptr;
  if (rtp_socket == nullptr || rtcp_socket == nullptr) {
    // It is both sockets or none: a lone RTP socket goes back to the maker that produced it.
    if (rtp_socket != nullptr && maker().destroy) maker().destroy(rtp_socket);
    return false;
  }
  rtp_socket->SetOption(1, 65536);  // receive buffer
  if (audio_) rtp_socket->SetOption(4, 16);
  rtcp_socket->SetOption(1, 16384);
  rtcp_socket->SetOption(4, 16);
  rtp_ = new AsyncSocketAdapter(rtp_socket, maker());
  rtcp_ = new AsyncSocketAdapter(rtcp_socket, maker());
  // Media come only from the hall this session logs in to.
  rtp_->SetAcceptedSource(rtp_address_);
  rtcp_->SetAcceptedSource(rtcp_address_);
  for (AsyncSocketAdapter* adapter : {rtp_, rtcp_}) {
    adapter->SignalRead.connect(this, &MediaSession::OnHallPacket);
    adapter->SignalClosed.connect(this, &MediaSession::OnChannelClosed);
  }
  rtp_validated_.store(false);
  rtcp_validated_.store(false);
  return true;
}

void MediaSession::SendLogin() {
  bool give_up = false;
  {
    std::shared_lock lock(adapter_lock_);
    if (rtp_ == nullptr || rtcp_ == nullptr || validated()) return;
    char record[hall::kLoginRecordSize] = {};
    Store(record, 0, hall::kLogin);
    Store(record, 4, hall::HallTimeNow());
    Store(record, 8, static_cast<uint16_t>(channel_id()));
    Store(record, 10, hall_session_id());
    // A longer password would overrun the fixed record; the hall compares
    // what fits.
    const std::string secret = password();
    std::memcpy(record + hall::kPasswordOffset, secret.data(),
                std::min<size_t>(secret.size(), hall::kMaxPasswordBytes));
    // Each record goes out twice because UDP may lose one. A socket that is already validated is
    // skipped, so a retry reaches only the side still waiting.
    for (int copy = 0; copy < 2; ++copy) {
      if (!rtp_validated_.load()) rtp_->SendTo(record, sizeof record, rtp_address_);
    }
    for (int copy = 0; copy < 2; ++copy) {
      if (!rtcp_validated_.load()) rtcp_->SendTo(record, sizeof record, rtcp_address_);
    }
    if (rtp_validated_.load() && rtcp_validated_.load()) return;
    const int attempts = ++login_attempts_;
    if (attempts >= kMaxRounds) {
      // Equality, not a range, makes the failure go out a single time even if further calls raise
      // the count.
      give_up = attempts == kMaxRounds;  // reported once
    } else {
      PostToSelf(kMessageLogin, RetryDelayMs(attempts));
    }
  }
  // Emitted after the adapter lock is released, so that a slot may call back into the session, for
  // example Login, which needs that lock exclusively.
  if (give_up) SignalConnectResult.emit(0, false);
}

void MediaSession::OnConnectResult(SessionBase*, bool ok) {
  {
    // Takes the adapter lock exclusively, so callers must not hold it; OnHallPacket has let go of
    // it by then.
    std::unique_lock lock(adapter_lock_);
    login_attempts_ = 0;
  }
  CancelMessages(kMessageLogin);
  // This clears the whole queue of the session's messages and therefore has to come before the
  // posts below, or the keep-alive would be removed with the rest.
  CancelMessages(network::base::kMessageIdAny);
  // The probe socket's close may have been queued just before.
  if (address_known()) CloseAddressSocketLater();
  PostToSelf(kMessageKeepAlive);
  PostToSelf(kMessageReconnected);
  // The exchange lets one result through per start. A later relogin also ends here, but it is made
  // known through kMessageReconnected instead.
  if (!result_reported_.exchange(true)) {
    os::DebugOutput("客户端已经完成valid\n");
    SignalConnectResult.emit(1, ok);
  }
}

// ---- received records -------------------------------------------------------

void MediaSession::OnHallPacket(IChannelAdapter* adapter, const char* data, int len, int*) {
  if (len > 0) {
    std::lock_guard lock(counter_lock_);
    received_bytes_ += len;
  }
  if (data == nullptr || len < hall::kShortRecordSize) return;
  bool from_rtp;
  {
    std::shared_lock lock(adapter_lock_);
    // A socket that Close has already taken: its records belong to the
    // login being closed, not to the next one.
    if (adapter != rtp_ && adapter != rtcp_) return;
    from_rtp = adapter != rtcp_;
  }
  const int32_t type = Load<int32_t>(data, 0);
  const uint32_t time = Load<uint32_t>(data, 4);

  if (type == hall::kLoginAgain) {
    // A request older than the present login is a leftover and is dropped. The time travels with
    // the message because Relogin checks it again a second later, when a newer login may have been
    // completed.
    if (hall::HallTimeNotBefore(time, login_time_.load())) {
      PostToSelf(kMessageRelogin, kRelayDelayMs,
                 new network::base::TypedMessageData<uint32_t>(time));
    }
    return;
  }

  if (!validated()) {
    if (type == hall::kRtpValidated) {
      rtp_validated_.store(true);
    } else if (type == hall::kRtcpValidated) {
      rtcp_validated_.store(true);
    } else if (type == hall::kOwnMedia) {
      // Media before the validations: the hall has taken the login.
      rtp_validated_.store(true);
      rtcp_validated_.store(true);
      CancelMessages(kMessageLogin);
      login_time_.store(hall::HallTimeNow());
      set_validated(true);
      rtcp_paused_.store(false);
      OnConnectResult(this, true);
      if (len > kMediaHeader) DeliverMedia(data, len, from_rtp);
      return;
    }
    // One validated socket is not enough; both have to be confirmed, in either order. Setting
    // login_time_ at this point makes earlier login-again records count as stale.
    if (rtp_validated_.load() && rtcp_validated_.load() && !validated()) {
      login_time_.store(hall::HallTimeNow());
      set_validated(true);
      rtcp_paused_.store(false);
      OnConnectResult(this, true);
    }
    return;
  }

  switch (type) {
    case hall::kValidateAgain:
      rtp_validated_.store(false);
      rtcp_validated_.store(false);
      Login();
      return;
    case hall::kSessionEnded:
      // Posted and not called directly: Close deletes the adapter that is delivering this very
      // record, and that delete waits for the delivery to end.
      PostToSelf(kMessageEnded);
      return;
    case hall::kKeepAlive:
      return;
    case hall::kPause:
    case hall::kResume:
    case hall::kExclusive: {
      std::lock_guard lock(request_lock_);
      // The answer is measured against the time of the newest request of the same type, so an
      // answer to an earlier one cannot stop the repeats or wake a waiting caller.
      if (!hall::HallTimeNotBefore(time, request_times_[type])) return;  // stale answer
      // A late answer to a pause (resume) that a resume (pause) has since
      // replaced must not undo the newer request.
      if (type == hall::kPause) {
        if (last_state_request_ == hall::kPause) rtcp_paused_.store(true);
        CancelMessages(kMessagePause);
      } else if (type == hall::kResume) {
        if (last_state_request_ == hall::kResume) rtcp_paused_.store(false);
        CancelMessages(kMessageResume);
      } else {
        CancelMessages(kMessageExclusive);
        exclusive_answered_.Set();
      }
      return;
    }
    default:
      // Anything that is not a known control record is tried as media, provided it has at least
      // one byte beyond the short header.
      if (len > kMediaHeader) DeliverMedia(data, len, from_rtp);
  }
}

void MediaSession::DeliverMedia(const char* record, int len, bool from_rtp) {
  const hall::MediaPayload located =
      hall::LocateMediaPayload(record, len, static_cast<uint16_t>(channel_id()));
  if (!located.deliver) return;
  const uint16_t channel = located.channel;
  const int payload_length = located.length;
  // The receivers take a writable pointer, so they get a private copy of the const record. It is
  // freed on return, and a receiver that wants to keep the data must copy it.
  std::unique_ptr<char[]> payload(new char[static_cast<size_t>(payload_length)]);
  std::memcpy(payload.get(), record + located.offset, static_cast<size_t>(payload_length));
  std::shared_lock lock(sink_lock_);
  // A sink takes precedence: while one is set, the derived class's signals carry no media.
  if (sink_ != nullptr) {
    if (from_rtp) {
      sink_->OnRecvRTP(channel, payload.get(), payload_length);
    } else {
      sink_->OnRecvRTCP(channel, payload.get(), payload_length);
    }
  } else if (from_rtp) {
    OnRtpData(channel, payload.get(), payload_length);
  } else {
    OnRtcpData(channel, payload.get(), payload_length);
  }
}

void MediaSession::OnChannelClosed(int) {
  // A hall socket failed: there is no channel to replace it with, so the
  // medium is lost.
  TellSinkChannelLost();
}

void MediaSession::TellSinkChannelLost() {
  std::shared_lock lock(sink_lock_);
  // The flag is touched only when a sink is present, so a loss without one does not use up the
  // single notification.
  if (sink_ != nullptr && !sink_notified_.exchange(true)) sink_->OnMediaChannelClosed(channel_id());
}

// ---- sends ------------------------------------------------------------------

int MediaSession::SendRtp(uint16_t channel, const char* data, int len) {
  return SendMedia(true, channel, data, len);
}

int MediaSession::SendRtcp(uint16_t channel, const char* data, int len) {
  return SendMedia(false, channel, data, len);
}

int MediaSession::SendMedia(bool rtp, uint16_t channel, const char* data, int len) {
  std::shared_lock lock(adapter_lock_);
  AsyncSocketAdapter* adapter = rtp ? rtp_ : rtcp_;
  // Length is checked against kMaxPayload before anything is copied, which keeps the fixed record
  // below large enough even with the longer header.
  if (!validated() || adapter == nullptr || len < 0 || len > hall::kMaxPayload ||
      (data == nullptr && len > 0)) {
    return 0;
  }
  // A pause stops only RTCP; RTP goes on being sent.
  if (!rtp && rtcp_paused_.load()) {
    os::DebugOutput("RTCP数据包暂停发送\n");
    return 0;
  }
  char record[kAddressedHeader + hall::kMaxPayload] = {};
  const uint16_t own = static_cast<uint16_t>(channel_id());
  int header = kMediaHeader;
  // The session's own channel needs no target field. A payload of 100 bytes becomes a record of
  // 110 bytes for it, or 112 when addressed to another channel.
  if (channel == own) {
    WriteShortRecord(record, hall::kOwnMedia, hall::HallTimeNow(), own);
  } else {
    WriteShortRecord(record, hall::kAddressedMedia, hall::HallTimeNow(), own);
    Store(record, 10, channel);
    header = kAddressedHeader;
  }
  if (len > 0) std::memcpy(record + header, data, static_cast<size_t>(len));
  const int sent = adapter->SendTo(record, header + len, rtp ? rtp_address_ : rtcp_address_);
  if (sent > 0) {
    std::lock_guard counters(counter_lock_);
    sent_bytes_ += sent;
  }
  // Callers get the payload size or 0, never the record size. The counter above, however, includes
  // the header.
  return sent >= len ? len : 0;
}

void MediaSession::SendKeepAlive() {
  std::shared_lock lock(adapter_lock_);
  // Each keep-alive posts the next, so returning here is what ends the chain once the login or the
  // sockets are gone. OnConnectResult starts a new one.
  if (rtp_ == nullptr || rtcp_ == nullptr || !validated()) return;
  char record[hall::kShortRecordSize];
  WriteShortRecord(record, hall::kKeepAlive, hall::HallTimeNow(),
                   static_cast<uint16_t>(channel_id()));
  rtp_->SendTo(record, sizeof record, rtp_address_);
  rtcp_->SendTo(record, sizeof record, rtcp_address_);
  PostToSelf(kMessageKeepAlive, kKeepAliveMs);
}

void MediaSession::SendLogout() {
  std::shared_lock lock(adapter_lock_);
  if (rtp_ == nullptr || rtcp_ == nullptr || !validated()) return;
  char record[hall::kShortRecordSize];
  WriteShortRecord(record, hall::kLogout, hall::HallTimeNow(), static_cast<uint16_t>(channel_id()));
  // No answer to a logout is awaited, so three copies make up for lost packets. This must run
  // before TakeAdapters, which clears the sockets and the validated state tested above.
  for (int copy = 0; copy < 3; ++copy) {
    rtp_->SendTo(record, sizeof record, rtp_address_);
    rtcp_->SendTo(record, sizeof record, rtcp_address_);
  }
}

void MediaSession::SendStateRequest(int32_t type) {
  char record[12] = {};
  int size = hall::kShortRecordSize;
  {
    std::lock_guard lock(request_lock_);
    // Repeats carry the time of the original request, not the present one, because OnHallPacket
    // compares the answer with that stored time.
    WriteShortRecord(record, type, request_times_[type], static_cast<uint16_t>(channel_id()));
    if (type == hall::kExclusive) {
      Store(record, 10, exclusive_member_);
      size = 12;
    }
  }
  std::shared_lock lock(adapter_lock_);
  if (rtp_ == nullptr || rtcp_ == nullptr) return;
  rtp_->SendTo(record, size, rtp_address_);
  rtcp_->SendTo(record, size, rtcp_address_);
  const uint32_t repeat = type == hall::kPause    ? kMessagePause
                          : type == hall::kResume ? kMessageResume
                                                  : kMessageExclusive;
  // The request repeats every 50 ms, or 100 ms for an exclusive one, until an answer, an opposite
  // request or Close cancels the message.
  PostToSelf(repeat, type == hall::kExclusive ? kExclusiveRepeatMs : kPauseRepeatMs);
}

void MediaSession::RequestPause() {
  {
    std::shared_lock lock(adapter_lock_);
    if (!validated() || rtp_ == nullptr || rtcp_ == nullptr) return;
  }
  // Stops the repeats of an earlier resume, which would otherwise keep contradicting the pause at
  // the hall.
  CancelMessages(kMessageResume);
  {
    // Under the request lock, so that an answer to the replaced request
    // cannot come between.
    std::lock_guard lock(request_lock_);
    // Takes effect here at once, without waiting for the hall to confirm; the answer only ends the
    // repeats and sets the same flag again.
    rtcp_paused_.store(true);
    request_times_[hall::kPause] = hall::HallTimeNow();
    last_state_request_ = hall::kPause;
  }
  SendStateRequest(hall::kPause);
}

void MediaSession::RequestResume() {
  {
    std::shared_lock lock(adapter_lock_);
    if (!validated() || rtp_ == nullptr || rtcp_ == nullptr) return;
  }
  CancelMessages(kMessagePause);
  {
    // Under the request lock, so that an answer to the replaced request
    // cannot come between.
    std::lock_guard lock(request_lock_);
    // RTCP may flow again at once, before the hall has answered.
    rtcp_paused_.store(false);
    request_times_[hall::kResume] = hall::HallTimeNow();
    last_state_request_ = hall::kResume;
  }
  SendStateRequest(hall::kResume);
}

int MediaSession::RequestExclusive(int member, int timeout_ms) {
  {
    std::shared_lock lock(adapter_lock_);
    if (!validated() || rtp_ == nullptr || rtcp_ == nullptr) return -1;
  }
  CancelMessages(kMessageExclusive);
  {
    std::lock_guard lock(request_lock_);
    request_times_[hall::kExclusive] = hall::HallTimeNow();
    exclusive_member_ = static_cast<uint16_t>(member);
    // Reset under the same lock as the new time: an older answer has either set the event already
    // and is wiped here, or comes later and may be turned away as stale.
    exclusive_answered_.Reset();
  }
  SendStateRequest(hall::kExclusive);
  // Blocks the caller with no lock held, as OnHallPacket needs request_lock_ to set the event. On
  // the thread that delivers hall records this could only time out, since the answer could not get
  // through.
  return exclusive_answered_.Wait(timeout_ms) ? 0 : -1;
}

// ---- counters ---------------------------------------------------------------

int32_t MediaSession::GetRecvBytes() {
  std::lock_guard lock(counter_lock_);
  return received_bytes_;
}
int32_t MediaSession::GetSentBytes() {
  std::lock_guard lock(counter_lock_);
  return sent_bytes_;
}
void MediaSession::ResetRecvBytes() {
  std::lock_guard lock(counter_lock_);
  received_bytes_ = 0;
}
void MediaSession::ResetSentBytes() {
  std::lock_guard lock(counter_lock_);
  sent_bytes_ = 0;
}

// ---- messages and the full stop ---------------------------------------------

void MediaSession::HandleMessage(network::base::Message* msg) {
  if (HandlePeerMessage(msg)) return;
  switch (msg->message_id) {
    case kMessageLogin:
      SendLogin();
      break;
    case kMessageKeepAlive:
      SendKeepAlive();
      break;
    case kMessageClose:
      Close();
      break;
    case kMessageEnded:
      // The session is already down when the sink hears of it, so whatever the sink does next does
      // not meet a half-open login.
      Close();
      TellSinkChannelLost();
      break;
    case kMessageRelogin:
      if (auto* data = dynamic_cast<network::base::TypedMessageData<uint32_t>*>(msg->data)) {
        Relogin(data->data());
      }
      break;
    case kMessagePause:
      SendStateRequest(hall::kPause);
      break;
    case kMessageResume:
      SendStateRequest(hall::kResume);
      break;
    case kMessageExclusive:
      SendStateRequest(hall::kExclusive);
      break;
    // Posted after every successful login, but it emits only when Relogin has set
    // relogin_pending_, so a first login causes no reconnect signal. The emission again happens
    // outside the lock.
    case kMessageReconnected: {
      bool reconnected = false;
      {
        std::unique_lock lock(adapter_lock_);
        if (relogin_pending_) {
          login_time_.store(hall::HallTimeNow());
          relogin_pending_ = false;
          reconnected = true;
        }
      }
      if (reconnected) SignalReconnected.emit(this);
      break;
    }
    default:
      break;
  }
}

void MediaSession::Relogin(uint32_t hall_time) {
  {
    std::unique_lock lock(adapter_lock_);
    // While a relogin is already pending, the age check is skipped and the login is simply tried
    // again; login_time_ was moved forward by the first request and no longer tells old from new.
    if (!relogin_pending_) {
      if (!hall::HallTimeNotBefore(hall_time, login_time_.load())) return;  // stale
      set_validated(false);
      relogin_pending_ = true;
      login_time_.store(hall::HallTimeNow());
    }
  }
  // Clears retries, keep-alives and further queued relogin requests before Login queues its own
  // retry. The per-socket flags must then be cleared, or SendLogin would skip both sockets.
  CancelMessages(network::base::kMessageIdAny);
  rtp_validated_.store(false);
  rtcp_validated_.store(false);
  Login();
}

void MediaSession::TakeAdapters(AsyncSocketAdapter** rtp, AsyncSocketAdapter** rtcp) {
  // The pointers are moved out under the exclusive lock, so senders see null from then on. Closing
  // and deleting happen later without the lock: the delete waits for a delivery, and that delivery
  // may itself be waiting for adapter_lock_.
  std::unique_lock lock(adapter_lock_);
  *rtp = rtp_;
  *rtcp = rtcp_;
  rtp_ = rtcp_ = nullptr;
  rtp_validated_.store(false);
  rtcp_validated_.store(false);
  set_validated(false);
}

void MediaSession::ForgetLogin() {
  std::unique_lock lock(adapter_lock_);
  rtp_validated_.store(false);
  rtcp_validated_.store(false);
  set_validated(false);
  result_reported_.store(false);
}

void MediaSession::Close() {
  // Comes first because it needs the sockets and the validated state. A second Close finds null
  // adapters and passes over both loops.
  SendLogout();
  AsyncSocketAdapter* rtp = nullptr;
  AsyncSocketAdapter* rtcp = nullptr;
  TakeAdapters(&rtp, &rtcp);
  IChannelAdapter* peer_rtp = nullptr;
  IChannelAdapter* peer_rtcp = nullptr;
  TakePeerAdapters(&peer_rtp, &peer_rtcp);
  CancelMessages(network::base::kMessageIdAny);
  for (AsyncSocketAdapter* adapter : {rtp, rtcp}) {
    if (adapter == nullptr) continue;
    adapter->Close();
    delete adapter;  // waits for a delivery in progress
  }
  for (IChannelAdapter* adapter : {peer_rtp, peer_rtcp}) {
    if (adapter == nullptr) continue;
    UnwireAdapter(adapter);
    adapter->Close();
    delete adapter;
  }
  // Only now, with no record of the closed login still being delivered: one
  // that was (a late validation copy) may have validated the session again
  // and queued its keep-alive; a result left marked as reported would keep
  // the next Start's login from ever reporting.
  ForgetLogin();
  CancelMessages(network::base::kMessageIdAny);
  DisconnectSignals();
}

// ---- the two media --------------------------------------------------------------

VoiceSession::VoiceSession(network::base::MessageQueue* queue, network::base::Clock* clock,
                           SocketMaker maker)
    : MediaSession(true, queue, clock, std::move(maker)) {}

VoiceSession::~VoiceSession() {
  // Shutdown runs here as well as in the base destructor. By the time that one runs, the overrides
  // and signals of this class are gone, so message handling has to end before they are.
  Shutdown(network::base::kHandlerShutdownWaitMs);
  SignalRtpData.disconnect_all();
  SignalRtcpData.disconnect_all();
}

VoiceSession::VoiceSession(IChannelAdapter* rtp, IChannelAdapter* rtcp, PeerChannelMaker channels,
                           network::base::MessageQueue* queue, network::base::Clock* clock)
    : MediaSession(true, rtp, rtcp, std::move(channels), queue, clock) {}

MediaSession* VoiceSession::CreateSibling() {
  // A peer-to-peer session was built with a default SocketMaker, so its sibling takes one from the
  // base singletons; otherwise the sibling shares this session's maker. It also uses the same
  // message queue.
  return new VoiceSession(queue(), nullptr,
                          peer_to_peer() ? SocketMaker::FromBaseSingletons() : maker());
}

// Reached only from DeliverMedia when no sink is set, with the sink's shared lock held. A slot
// must therefore not call SetMediaChannel.
void VoiceSession::OnRtpData(uint16_t channel, char* data, int len) {
  SignalRtpData.emit(this, data, len, channel);
}

void VoiceSession::OnRtcpData(uint16_t channel, char* data, int len) {
  SignalRtcpData.emit(this, data, len, channel);
}

VideoSession::VideoSession(network::base::MessageQueue* queue, network::base::Clock* clock,
                           SocketMaker maker)
    : MediaSession(false, queue, clock, std::move(maker)) {}

VideoSession::~VideoSession() {
  // As for voice, handling stops before the signals are cut, so no queued message can emit into a
  // list that is being emptied.
  Shutdown(network::base::kHandlerShutdownWaitMs);
  SignalRtpData.disconnect_all();
  SignalRtcpData.disconnect_all();
}

VideoSession::VideoSession(IChannelAdapter* rtp, IChannelAdapter* rtcp, PeerChannelMaker channels,
                           network::base::MessageQueue* queue, network::base::Clock* clock)
    : MediaSession(false, rtp, rtcp, std::move(channels), queue, clock) {}

MediaSession* VideoSession::CreateSibling() {
  return new VideoSession(queue(), nullptr,
                          peer_to_peer() ? SocketMaker::FromBaseSingletons() : maker());
}

void VideoSession::OnRtpData(uint16_t channel, char* data, int len) {
  SignalRtpData.emit(this, data, len, channel);
}

void VideoSession::OnRtcpData(uint16_t channel, char* data, int len) {
  SignalRtcpData.emit(this, data, len, channel);
}

}  // namespace network::session
