// RTP packets (RFC 3550) and the RTCP reports the engine sends and reads:
// sender and receiver reports with report blocks, picture loss indications
// (RFC 4585) asking a video sender for a key frame, and generic NACKs
// (RFC 4585 §6.2.1) asking it for lost packets again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace engine::rtp {

constexpr size_t kHeaderSize = 12;
constexpr size_t kMaxPacket = 1500;
constexpr uint8_t kOpusPayloadType = 111;
constexpr uint8_t kVp8PayloadType = 96;

struct Header {
  bool marker = false;
  uint8_t payloadType = 0;
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  size_t payloadOffset = 0;
  size_t payloadLength = 0;
};

void WriteHeader(uint8_t* out, bool marker, uint8_t payloadType, uint16_t sequence,
                 uint32_t timestamp, uint32_t ssrc);
// nullopt for anything that is not a well-formed RTP version 2 packet.
std::optional<Header> ParseHeader(const uint8_t* data, size_t length);

struct ReportBlock {
  uint32_t ssrc = 0;
  uint8_t fractionLost = 0;  // of 256, since the last report
  int32_t cumulativeLost = 0;
  uint32_t highestSequence = 0;
  uint32_t jitter = 0;  // timestamp units
};

// What a receiver knows about one sender's stream.
class ReceiveStats {
 public:
  // arrival in the stream's timestamp units.
  void OnPacket(uint32_t ssrc, uint16_t sequence, uint32_t timestamp, uint32_t arrival);
  bool HasPackets() const { return received_ > 0; }
  uint32_t Ssrc() const { return ssrc_; }
  // A report block for the next RTCP report; starts a new interval.
  ReportBlock TakeReport();
  // Recent loss, 0..1 (moving average over the last few dozen packets).
  double RecentLoss() const { return lossAverage_; }
  double JitterUnits() const { return jitter_; }
  uint64_t Received() const { return received_; }
  uint64_t Expected() const;

 private:
  uint32_t ssrc_ = 0;
  uint16_t maxSeq_ = 0;
  uint32_t cycles_ = 0;
  uint32_t baseSeq_ = 0;
  uint64_t received_ = 0;
  uint64_t expectedPrior_ = 0;
  uint64_t receivedPrior_ = 0;
  double jitter_ = 0;
  int64_t lastTransit_ = 0;
  double lossAverage_ = 0;
};

void AppendSenderReport(std::vector<uint8_t>& out, uint32_t ssrc, uint64_t ntp,
                        uint32_t rtpTimestamp, uint32_t packets, uint32_t octets,
                        const ReportBlock* block);
void AppendReceiverReport(std::vector<uint8_t>& out, uint32_t ssrc, const ReportBlock& block);
void AppendPictureLossIndication(std::vector<uint8_t>& out, uint32_t senderSsrc,
                                 uint32_t mediaSsrc);

// The sequence numbers as packet id and bitmask pairs (each covers the id
// and the 16 after it).
void AppendNack(std::vector<uint8_t>& out, uint32_t senderSsrc, uint32_t mediaSsrc,
                std::span<const uint16_t> sequences);

struct RtcpInfo {
  bool senderReport = false;
  // A sender report's clock pair: its wall clock (NTP) and the RTP time
  // stamp of the same instant.
  uint64_t senderNtp = 0;
  uint32_t senderRtp = 0;
  bool pictureLoss = false;
  uint32_t pictureLossSsrc = 0;  // the stream that lost a picture: its sender's SSRC
  uint32_t nackSsrc = 0;         // the stream whose packets are asked for again
  std::vector<uint16_t> nacked;  // their sequence numbers
  std::vector<ReportBlock> blocks;
};
// Reads a compound RTCP packet; nullopt when it is malformed.
std::optional<RtcpInfo> ParseRtcp(const uint8_t* data, size_t length);

// Milliseconds of an NTP time (as the engines write it: since their start).
inline int64_t NtpToMs(uint64_t ntp) {
  return int64_t(ntp >> 32) * 1000 + int64_t(((ntp & 0xFFFFFFFFu) * 1000) >> 32);
}

// The 0..100 quality figure (100 best) from loss (0..1) and jitter in ms.
int QualityFigure(double loss, double jitterMs);

}  // namespace engine::rtp
