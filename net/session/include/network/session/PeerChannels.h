// The peer-to-peer channels of the session layer: a channel adapter's view
// of a transport channel (TransportChannelLink), and where peer-to-peer
// media sessions get their channel pairs (PeerChannelMaker), by default the
// transport context's factories.
//
// Threads: the link's signals fire on the transport's threads (see
// BaseChannel); the maker is called on the caller's thread (a session
// manager's creation, a session's message thread for a replacement).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "net/transport/BaseChannel.h"
#include "network/session/ChannelAdapter.h"

namespace network::session {

class TransportChannelLink final : public ChannelTransport, public qvsigslot::has_slots<> {
 public:
  // `dispose_queue` deletes the channel when it is disposed of (nullptr:
  // deleted on the disposing thread).
  TransportChannelLink(std::unique_ptr<network::transport::BaseChannel> channel,
                       network::base::MessageQueue* dispose_queue);
  ~TransportChannelLink() override;

  void Connect() override;
  int SendPacket(const char* data, int len) override;
  void OnRemoteCandidate(const ChannelCandidate& candidate) override;
  int GetRtt() override;
  int WaitAllAcked(int ms) override;
  // Deletes the link; the channel goes to the dispose queue.
  void Dispose() override;
  void Identify(int32_t channel_id, const std::string& session_id,
                const std::string& session_key) override;

  network::transport::BaseChannel* channel() { return channel_.get(); }

 private:
  void OnRead(network::transport::BaseChannel*, const uint8_t* data, uint32_t len, int* result);
  void OnCandidate(network::transport::BaseChannel*, const network::transport::Candidate& c);
  void OnEvent(network::transport::BaseChannel*, uint32_t event);
  void OnWritable(network::transport::BaseChannel*, bool writable);

  std::unique_ptr<network::transport::BaseChannel> channel_;
  network::base::MessageQueue* const dispose_queue_;
};

// A new (RTP, RTCP) channel pair; either may be missing when it could not be
// made.
using PeerChannelPair =
    std::pair<std::unique_ptr<ChannelTransport>, std::unique_ptr<ChannelTransport>>;

struct PeerChannelMaker {
  // A voice (audio) or video channel pair with the transport's channel
  // flags.
  std::function<PeerChannelPair(bool audio, int flags)> make_pair;
  // Retires the ports of the allocator that serves the RTP (or RTCP) half
  // of the medium.
  std::function<void(bool audio, bool rtp)> stop_ports;
  // One whiteboard channel with the transport's channel flags; null when it
  // could not be made.
  std::function<std::unique_ptr<ChannelTransport>(int flags)> make_whiteboard;

  // Over the session context's transport context: voice pairs from the
  // allocators of kinds 3 and 4, video pairs from 1 and 2, whiteboard
  // channels from 5.
  static PeerChannelMaker FromTransportContext();
};

}  // namespace network::session
