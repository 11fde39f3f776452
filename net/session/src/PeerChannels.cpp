/*
 * Wraps transport channels as the channel transports that sessions use, and supplies the factory
 * functions that make them. A link owns its channel, passes calls down to it, and re-emits the
 * channel's signals with itself as the sender. The factory functions look up the transport context
 * at every call, so they give an empty result when the session layer has none to offer. On
 * destruction a link lets go of the signals and then hands its channel to the dispose queue it was
 * built with.
 */
#include "network/session/PeerChannels.h"

#include <algorithm>

#include "network/session/SessionContext.h"

namespace network::session {

using network::transport::BaseChannel;
using network::transport::Candidate;
using network::transport::TransportContext;

TransportChannelLink::TransportChannelLink(std::unique_ptr<BaseChannel> channel,
                                           network::base::MessageQueue* dispose_queue)
    : channel_(std::move(channel)), dispose_queue_(dispose_queue) {
  // The channel must not be null, as it is dereferenced here; the makers below check before they
  // wrap one.
  channel_->SignalReadPacket.connect(this, &TransportChannelLink::OnRead);
  channel_->SignalCandidateReady.connect(this, &TransportChannelLink::OnCandidate);
  channel_->SignalChannelEvent.connect(this, &TransportChannelLink::OnEvent);
  channel_->SignalWritableState.connect(this, &TransportChannelLink::OnWritable);
}

TransportChannelLink::~TransportChannelLink() {
  // Leaving the channel's signals waits for an emission in progress.
  disconnect_all();
  // The channel is given away after the slots are gone, so that nothing it emits during its own
  // disposal can reach a half-destroyed link.
  network::transport::DisposeChannel(dispose_queue_, std::move(channel_));
}

void TransportChannelLink::Connect() { channel_->Connect(); }

int TransportChannelLink::SendPacket(const char* data, int len) {
  // A null buffer passes only with length 0. A negative length is refused because the cast to
  // size_t would turn it into a huge count.
  if (len < 0 || (data == nullptr && len > 0)) return -1;
  const int sent = channel_->SendPacket(data, static_cast<size_t>(len));
  // A plain channel counts its 5-byte head; the session counts payload.
  if (sent < 0 || channel_->reliable()) return sent;
  // 105 bytes reported for a 100-byte payload become 100. A result below the head size, such as 0,
  // is held at 0 so that it does not read as an error.
  return std::max(0, sent - static_cast<int>(network::transport::kChannelHeadSize));
}

void TransportChannelLink::OnRemoteCandidate(const ChannelCandidate& candidate) {
  channel_->OnRemoteCandidate(candidate);
}

int TransportChannelLink::GetRtt() { return channel_->GetRtt(); }

int TransportChannelLink::WaitAllAcked(int ms) {
  // A negative wait becomes 0, since the cast would otherwise turn -1 into 4294967295 ms.
  return static_cast<int>(channel_->WaitAllAcked(ms < 0 ? 0u : static_cast<uint32_t>(ms)));
}

// The link must come from new and must not be touched after this call; a unique_ptr holding it has
// to release it first.
void TransportChannelLink::Dispose() { delete this; }

void TransportChannelLink::Identify(int32_t channel_id, const std::string& session_id,
                                    const std::string& session_key) {
  channel_->set_channel_id(channel_id);
  channel_->SetSessionId(session_id);
  channel_->SetSessionKey(session_key);
}

void TransportChannelLink::OnRead(BaseChannel*, const uint8_t* data, uint32_t len, int* result) {
  // The result pointer is passed on as it is, so a value written there by the session's slot is
  // what the channel's emitter sees.
  SignalReadPacket.emit(this, reinterpret_cast<const char*>(data), static_cast<int>(len), result);
}

void TransportChannelLink::OnCandidate(BaseChannel*, const Candidate& candidate) {
  SignalCandidateReady.emit(this, candidate);
}

void TransportChannelLink::OnEvent(BaseChannel*, uint32_t event) {
  // Only the loss of the channel concerns the session; the destruction
  // notice comes after the link has let go.
  if (event == network::transport::kChannelEventLost) SignalChannelClosed.emit(this, event);
}

void TransportChannelLink::OnWritable(BaseChannel*, bool writable) {
  SignalWritableState.emit(this, writable);
}

namespace {

// A missing channel leaves its half of the pair null, so callers must test first and second
// separately.
template <class Channel>
PeerChannelPair Wrap(std::unique_ptr<Channel> rtp, std::unique_ptr<Channel> rtcp) {
  network::base::MessageQueue* dispose = TransportContext::GetMessageThreadPool();
  PeerChannelPair pair;
  if (rtp) pair.first = std::make_unique<TransportChannelLink>(std::move(rtp), dispose);
  if (rtcp) pair.second = std::make_unique<TransportChannelLink>(std::move(rtcp), dispose);
  return pair;
}

// May create the session context on first use. The answer is null without a context, and also
// while the layer is marked as shut down.
TransportContext* Context() {
  SessionContext* session = SessionContext::Instance();
  return session != nullptr ? session->GetTransportContext() : nullptr;
}

}  // namespace

PeerChannelMaker PeerChannelMaker::FromTransportContext() {
  PeerChannelMaker maker;
  maker.make_pair = [](bool audio, int flags) -> PeerChannelPair {
    TransportContext* context = Context();
    if (context == nullptr) return {};
    if (audio) {
      std::unique_ptr<network::transport::VoiceChannel> rtp, rtcp;
      context->CreateVoiceChannels(flags, &rtp, &rtcp);
      return Wrap(std::move(rtp), std::move(rtcp));
    }
    std::unique_ptr<network::transport::VideoChannel> rtp, rtcp;
    context->CreateVideoChannels(flags, &rtp, &rtcp);
    return Wrap(std::move(rtp), std::move(rtcp));
  };
  maker.stop_ports = [](bool audio, bool rtp) {
    TransportContext* context = Context();
    if (context == nullptr) return;
    using namespace network::transport;
    // With audio false and rtp false, for example, this picks kMediaVideoSecond.
    context->StopPortAllocator(audio ? (rtp ? kMediaVoice : kMediaVoiceSecond)
                                     : (rtp ? kMediaVideo : kMediaVideoSecond));
  };
  maker.make_whiteboard = [](int flags) -> std::unique_ptr<ChannelTransport> {
    TransportContext* context = Context();
    if (context == nullptr) return nullptr;
    std::unique_ptr<network::transport::WBChannel> channel = context->CreateWBChannel(flags);
    if (!channel) return nullptr;
    return std::make_unique<TransportChannelLink>(std::move(channel),
                                                  TransportContext::GetMessageThreadPool());
  };
  return maker;
}

}  // namespace network::session
