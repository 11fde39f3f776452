// The peer-to-peer half of MediaSession: two channel adapters over
// transport channels instead of the hall sockets.
#include <cstring>
#include <memory>
#include <vector>

#include "network/session/MediaSession.h"

namespace network::session {

using network::transport::Candidate;

namespace {

using CandidateData = network::base::TypedMessageData<Candidate>;

// Received media are copied for the sink (which takes a writable buffer);
// ordinary RTP and RTCP packets fit on the stack.
constexpr int kStackPacket = 2048;

}  // namespace

// Connects one half's four signals to slots of its own, so that each slot knows from its name
// alone which half it serves and never has to compare adapter pointers. A missing half is skipped,
// which lets BindAdapters pass on whatever it found.
void MediaSession::WireAdapter(IChannelAdapter* adapter, bool rtp) {
  if (adapter == nullptr) return;
  if (rtp) {
    adapter->SignalRead.connect(this, &MediaSession::OnPeerRtpRead);
    adapter->SignalClosed.connect(this, &MediaSession::OnRtpChannelClosed);
    adapter->SignalWritable.connect(this, &MediaSession::OnRtpWritable);
    adapter->SignalCandidate.connect(this, &MediaSession::OnRtpCandidate);
  } else {
    adapter->SignalRead.connect(this, &MediaSession::OnPeerRtcpRead);
    adapter->SignalClosed.connect(this, &MediaSession::OnRtcpChannelClosed);
    adapter->SignalWritable.connect(this, &MediaSession::OnRtcpWritable);
    adapter->SignalCandidate.connect(this, &MediaSession::OnRtcpCandidate);
  }
}

// Shuts the adapter down before its four slots are disconnected. The adapter must not be null and
// still belongs to the caller. Call this without adapter_lock_ held, because disconnecting touches
// the same signals as connecting.
void MediaSession::UnwireAdapter(IChannelAdapter* adapter) {
  adapter->Shutdown();
  adapter->SignalRead.disconnect(this);
  adapter->SignalClosed.disconnect(this);
  adapter->SignalWritable.disconnect(this);
  adapter->SignalCandidate.disconnect(this);
}

void MediaSession::BindAdapters() {
  // Connecting takes the adapters' signal locks, which their emissions hold
  // while the slots here take adapter_lock_: never the other way round.
  IChannelAdapter* rtp = nullptr;
  IChannelAdapter* rtcp = nullptr;
  {
    std::shared_lock lock(adapter_lock_);
    rtp = peer_rtp_;
    rtcp = peer_rtcp_;
  }
  WireAdapter(rtp, true);
  WireAdapter(rtcp, false);
}

// Connects both halves once, and does nothing until both exist. ReplaceChannel sets
// channels_started_ too, so a call that follows a replacement returns early instead of connecting
// the new adapter again.
void MediaSession::StartChannel() {
  std::unique_lock lock(adapter_lock_);
  if (channels_started_ || peer_rtp_ == nullptr || peer_rtcp_ == nullptr) return;
  set_validated(true);
  channels_started_ = true;
  peer_rtp_->Connect();
  peer_rtcp_->Connect();
}

MediaSession::ChannelState MediaSession::rtp_channel_state() {
  std::lock_guard lock(writable_lock_);
  return rtp_state_;
}

MediaSession::ChannelState MediaSession::rtcp_channel_state() {
  std::lock_guard lock(writable_lock_);
  return rtcp_state_;
}

// ---- sends and receives -------------------------------------------------------

int MediaSession::SendRtpDirect(const char* data, int len) { return SendDirect(true, data, len); }

int MediaSession::SendRtcpDirect(const char* data, int len) { return SendDirect(false, data, len); }

// Returns 0 when the half has no adapter, as happens in the middle of a replacement, and -1 for a
// negative length or a null buffer with a positive length; otherwise the adapter's own result. The
// shared lock is held across SendTo, so ReplaceChannel, which needs it exclusively to take the
// adapter out, cannot delete the adapter during a send.
int MediaSession::SendDirect(bool rtp, const char* data, int len) {
  std::shared_lock lock(adapter_lock_);
  IChannelAdapter* adapter = rtp ? peer_rtp_ : peer_rtcp_;
  if (adapter == nullptr) return 0;
  if (len < 0 || (data == nullptr && len > 0)) return -1;
  const int sent = adapter->SendTo(data, len, rtp ? rtp_address_ : rtcp_address_);
  // Zero and negative results are not byte counts and must stay out of the total.
  if (sent >= 1) {
    std::lock_guard counters(counter_lock_);
    sent_bytes_ += sent;
  }
  return sent;
}

void MediaSession::OnPeerRtpRead(IChannelAdapter*, const char* data, int len, int*) {
  DeliverPeerMedia(true, data, len);
}

void MediaSession::OnPeerRtcpRead(IChannelAdapter*, const char* data, int len, int*) {
  DeliverPeerMedia(false, data, len);
}

// Bytes are counted before the sink is looked at, so media that arrive while no sink is set still
// show in received_bytes_. The shared sink_lock_ is held until the sink's callback returns, and
// the copy lives no longer than that call.
void MediaSession::DeliverPeerMedia(bool rtp, const char* data, int len) {
  if (len > 0) {
    std::lock_guard counters(counter_lock_);
    received_bytes_ += len;
  }
  if (data == nullptr || len <= 0) return;
  std::shared_lock lock(sink_lock_);
  if (sink_ == nullptr) return;
  char on_stack[kStackPacket];
  std::vector<char> on_heap;
  char* copy = on_stack;
  // The vector allocates nothing unless it is needed: 2048 bytes still use the stack buffer, 2049
  // go to the heap.
  if (len > kStackPacket) {
    on_heap.resize(static_cast<size_t>(len));
    copy = on_heap.data();
  }
  std::memcpy(copy, data, static_cast<size_t>(len));
  const uint16_t channel = static_cast<uint16_t>(channel_id());
  if (rtp) {
    sink_->OnRecvRTP(channel, copy, len);
  } else {
    sink_->OnRecvRTCP(channel, copy, len);
  }
}

// ---- candidates -----------------------------------------------------------------

void MediaSession::OnRtpCandidate(const Candidate& candidate) { OfferCandidate(true, candidate); }

void MediaSession::OnRtcpCandidate(const Candidate& candidate) { OfferCandidate(false, candidate); }

void MediaSession::OfferCandidate(bool rtp, const Candidate& candidate) {
  // A slot asks for another try by setting this to nonzero. If no slot writes it, it stays 0 and
  // the offer ends here.
  int result = 0;
  SignalCandidate.emit(this, rtp ? rtp_channel_name() : rtcp_channel_name(), candidate, &result);
  // Nobody took it yet: offered again every second.
  if (result != 0) {
    // The message comes back through HandlePeerMessage, which calls OfferCandidate again, so the
    // cycle repeats until the result is 0. It carries its own copy because the caller's reference
    // may be gone by then.
    PostToSelf(rtp ? kMessageOfferRtpCandidate : kMessageOfferRtcpCandidate, kCandidateOfferRetryMs,
               new CandidateData(candidate));
  }
}

void MediaSession::AddRtpCandidate(const Candidate& candidate) { AddCandidate(true, candidate); }

void MediaSession::AddRtcpCandidate(const Candidate& candidate) { AddCandidate(false, candidate); }

void MediaSession::AddCandidate(bool rtp, const Candidate& candidate) {
  {
    // Storing comes before the adapter is looked up. If a replacement has just emptied the half,
    // the candidate is already in the map and ReplaceChannel hands it to the new adapter. The map
    // keeps one candidate per kind, so a later one of the same kind overwrites the earlier.
    std::lock_guard lock(rtp ? rtp_candidates_lock_ : rtcp_candidates_lock_);
    (rtp ? rtp_candidates_ : rtcp_candidates_)[candidate.kind] = candidate;
  }
  std::shared_lock lock(adapter_lock_);
  IChannelAdapter* adapter = rtp ? peer_rtp_ : peer_rtcp_;
  if (adapter != nullptr) adapter->AddRemoteCandidate(candidate);
}

// ---- channel states ---------------------------------------------------------------

void MediaSession::OnRtpWritable(bool writable) {
  bool both = false;
  bool disconnected = false;
  {
    std::lock_guard lock(writable_lock_);
    // Repeated reports of the same value stop here, so everything below runs on real edges only.
    if (writable == rtp_writable_) return;
    rtp_writable_ = writable;
    if (writable) {
      rtp_state_ = kChannelWritable;
      rtp_replacements_ = 0;
      // Whichever half becomes writable second reports the pair. If RTP comes first,
      // rtcp_writable_ is still false and nothing is emitted; the RTCP edge then finds
      // rtp_writable_ true and emits.
      both = rtcp_writable_;
    } else {
      // Must be read before the state is overwritten. After GiveUpChannels the state is no longer
      // kChannelWritable, so a loss that follows is not reported as a disconnect.
      disconnected = rtp_state_ == kChannelWritable;
      rtp_state_ = kChannelLost;
      // Only the RTCP state is reset; rtcp_writable_ keeps its value, so a returning RTP half can
      // complete the pair without a new RTCP edge.
      rtcp_state_ = kChannelUnknown;
    }
  }
  // Posting and emitting wait until writable_lock_ is released, since a slot may ask for
  // rtp_channel_state(), which takes that lock.
  if (!writable) PostToSelf(kMessageReplaceRtp);
  if (both) SignalWritable.emit(this, true);
  if (disconnected) SignalDisconnected.emit(this, 0);
}

// Mirrors the RTP slot, except that losing RTCP leaves the RTP state alone and does not emit
// SignalDisconnected.
void MediaSession::OnRtcpWritable(bool writable) {
  bool both = false;
  {
    std::lock_guard lock(writable_lock_);
    if (writable == rtcp_writable_) return;
    rtcp_writable_ = writable;
    if (writable) {
      rtcp_replacements_ = 0;
      // A replacement channel is "lost" until this edge: its writability
      // completes the pair like the first channel's did.
      both = rtp_writable_;
      rtcp_state_ = kChannelWritable;
    } else {
      rtcp_state_ = kChannelLost;
    }
  }
  if (!writable) PostToSelf(kMessageReplaceRtcp);
  if (both) SignalWritable.emit(this, true);
}

void MediaSession::OnRtpChannelClosed(int) { OnPeerChannelClosed(true); }

void MediaSession::OnRtcpChannelClosed(int) { OnPeerChannelClosed(false); }

// The counter holds the closes since the half was last writable, because a writable edge sets it
// back to 0. With a limit of 2, for example, two closes each ask for a replacement and the third
// gives up. Replacements posted on loss of writability do not use up this allowance.
void MediaSession::OnPeerChannelClosed(bool rtp) {
  const int limit =
      rtp ? kRtpReplacements : (audio_ ? kVoiceRtcpReplacements : kVideoRtcpReplacements);
  bool replace = false;
  {
    std::lock_guard lock(writable_lock_);
    int& replacements = rtp ? rtp_replacements_ : rtcp_replacements_;
    if (replacements < limit) {
      ++replacements;
      replace = true;
    }
  }
  if (replace) {
    // Posted rather than done here: ReplaceChannel deletes the old adapter, which may be the one
    // now emitting the close.
    PostToSelf(rtp ? kMessageReplaceRtp : kMessageReplaceRtcp);
  } else {
    GiveUpChannels();
  }
}

// Marks both halves as given up even when only one failed. The sink is told before writable_lock_
// is taken, and the writable flags are left as they are.
void MediaSession::GiveUpChannels() {
  TellSinkChannelLost();
  std::lock_guard lock(writable_lock_);
  rtp_state_ = kChannelGivenUp;
  rtcp_state_ = kChannelGivenUp;
}

// ---- replacement ------------------------------------------------------------------

void MediaSession::ReplaceChannel(bool rtp) {
  // The new channel is made before the old one is touched, so when none can be made the current
  // adapter stays in place and only the states change.
  std::unique_ptr<ChannelTransport> channel;
  if (channel_maker_.make_pair) {
    PeerChannelPair pair =
        channel_maker_.make_pair(audio_, network::transport::kChannelPortsKinds1To5);
    channel = std::move(rtp ? pair.first : pair.second);  // the other goes at once
  }
  if (!channel) {
    GiveUpChannels();
    return;
  }
  const int32_t id = key().id;
  // The RTCP half is identified by the session id plus 2: id 10 gives 10 for RTP and 12 for RTCP.
  channel->Identify(rtp ? id : id + 2, key().name,
                    key().local_jid + ":" + key().name + ":" + key().id_text);

  IChannelAdapter* old = nullptr;
  {
    // Taking the lock exclusively waits for running sends and candidate hand-overs. Once the half
    // is null nobody can fetch the old pointer, so it can be unwired, closed and deleted below
    // with the lock free.
    std::unique_lock lock(adapter_lock_);
    IChannelAdapter*& half = rtp ? peer_rtp_ : peer_rtcp_;
    old = half;
    half = nullptr;
  }
  if (old != nullptr) {
    UnwireAdapter(old);
    old->Close();
    delete old;
  }
  if (channel_maker_.stop_ports) channel_maker_.stop_ports(audio_, rtp);
  // The half starts over before the new channel is wired: a channel that
  // becomes writable at once (its transport thread may answer before this
  // thread goes on) must not have that edge wiped out afterwards.
  {
    std::lock_guard lock(writable_lock_);
    (rtp ? rtp_writable_ : rtcp_writable_) = false;
    (rtp ? rtp_state_ : rtcp_state_) = kChannelLost;
  }

  auto* adapter = new BaseChannelAdapter(channel.release());
  WireAdapter(adapter, rtp);
  {
    std::unique_lock lock(adapter_lock_);
    // TakePeerAdapters may have run while this adapter was being built. Nobody would collect it
    // afterwards, so it is dropped here, with the lock released first because unwiring takes the
    // signal locks.
    if (peer_closed_) {
      lock.unlock();
      UnwireAdapter(adapter);
      delete adapter;
      return;
    }
    (rtp ? peer_rtp_ : peer_rtcp_) = adapter;
    set_validated(true);
    channels_started_ = true;
    adapter->Connect();
  }
  {
    std::lock_guard lock(rtp ? rtp_candidates_lock_ : rtcp_candidates_lock_);
    // The new channel has heard none of the remote candidates yet, so the remembered ones are
    // replayed.
    for (const auto& [kind, candidate] : rtp ? rtp_candidates_ : rtcp_candidates_) {
      adapter->AddRemoteCandidate(candidate);
    }
  }
}

// Hands both adapters to the caller, who must dispose of them; either may be null. Setting
// peer_closed_ under the same lock makes a ReplaceChannel still in progress discard its new
// adapter instead of installing it.
void MediaSession::TakePeerAdapters(IChannelAdapter** rtp, IChannelAdapter** rtcp) {
  std::unique_lock lock(adapter_lock_);
  *rtp = peer_rtp_;
  *rtcp = peer_rtcp_;
  peer_rtp_ = peer_rtcp_ = nullptr;
  if (peer_to_peer_) peer_closed_ = true;
}

bool MediaSession::HandlePeerMessage(network::base::Message* msg) {
  switch (msg->message_id) {
    case kMessageReplaceRtp:
      ReplaceChannel(true);
      return true;
    case kMessageReplaceRtcp:
      ReplaceChannel(false);
      return true;
    case kMessageOfferRtpCandidate:
    case kMessageOfferRtcpCandidate:
      // A message without candidate data is dropped but still counts as handled; false is returned
      // only for ids that do not belong here.
      if (auto* data = dynamic_cast<CandidateData*>(msg->data)) {
        OfferCandidate(msg->message_id == kMessageOfferRtpCandidate, data->data());
      }
      return true;
    default:
      return false;
  }
}

}  // namespace network::session
