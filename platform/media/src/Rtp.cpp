/*
 * Writes and parses RTP headers and RTCP packets byte by byte in network order, and keeps the
 * counters behind reception reports. ReceiveStats takes every arriving packet in OnPacket, and
 * TakeReport turns its totals into a ReportBlock covering the time since the previous TakeReport.
 * The Append functions add their packet to the end of the caller's vector, so successive calls
 * build one compound packet, which ParseRtcp walks and merges into a single RtcpInfo. Nothing here
 * locks, so a ReceiveStats shared between threads needs its owner's lock.
 */
#include "Rtp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace engine::rtp {

namespace {

void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
void Put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The loss count travels as a signed 24-bit number, so it is clamped to that range before masking;
// -1 is written as 0xFFFFFF. ReadBlock reverses this.
void AppendBlock(std::vector<uint8_t>& out, const ReportBlock& b) {
  uint8_t p[24];
  Put32(p, b.ssrc);
  int32_t lost = std::clamp(b.cumulativeLost, -0x800000, 0x7FFFFF);
  Put32(p + 4, uint32_t(b.fractionLost) << 24 | (uint32_t(lost) & 0xFFFFFF));
  Put32(p + 8, b.highestSequence);
  Put32(p + 12, b.jitter);
  Put32(p + 16, 0);  // last sender report
  Put32(p + 20, 0);  // delay since it
  out.insert(out.end(), p, p + 24);
}

ReportBlock ReadBlock(const uint8_t* p) {
  ReportBlock b;
  b.ssrc = Get32(p);
  b.fractionLost = p[4];
  uint32_t lost = Get32(p + 4) & 0xFFFFFF;
  // Bit 23 is the sign: 0xFFFFFF is extended to 0xFFFFFFFF, which is -1 again.
  b.cumulativeLost = (lost & 0x800000) ? int32_t(lost | 0xFF000000u) : int32_t(lost);
  b.highestSequence = Get32(p + 8);
  b.jitter = Get32(p + 12);
  return b;
}

}  // namespace

void WriteHeader(uint8_t* out, bool marker, uint8_t payloadType, uint16_t sequence,
                 uint32_t timestamp, uint32_t ssrc) {
  out[0] = 0x80;
  out[1] = uint8_t((marker ? 0x80 : 0) | (payloadType & 0x7F));
  Put16(out + 2, sequence);
  Put32(out + 4, timestamp);
  Put32(out + 8, ssrc);
}

std::optional<Header> ParseHeader(const uint8_t* data, size_t length) {
  if (!data || length < kHeaderSize || (data[0] >> 6) != 2) return std::nullopt;
  Header h;
  h.marker = data[1] & 0x80;
  h.payloadType = data[1] & 0x7F;
  // RTCP has its type in the whole second byte, so a sender report's 200 shows up here as 200 &
  // 0x7F = 72.
  if (h.payloadType >= 72 && h.payloadType <= 76) return std::nullopt;  // RTCP
  h.sequence = Get16(data + 2);
  h.timestamp = Get32(data + 4);
  h.ssrc = Get32(data + 8);
  // The low four bits count contributing sources of 4 bytes each. Every optional part is checked
  // against the length before the next read depends on it.
  size_t offset = kHeaderSize + 4 * size_t(data[0] & 0x0F);
  if (offset > length) return std::nullopt;
  if (data[0] & 0x10) {  // header extension
    if (offset + 4 > length) return std::nullopt;
    // The extension's length field counts 32-bit words after its own 4-byte head, so a field of 2
    // skips 12 bytes.
    offset += 4 + 4 * size_t(Get16(data + offset + 2));
    if (offset > length) return std::nullopt;
  }
  size_t end = length;
  if (data[0] & 0x20) {  // padding
    size_t pad = data[length - 1];
    // The last byte counts the padding including itself, so 0 is malformed. Padding may fill the
    // whole rest, leaving an empty payload.
    if (pad == 0 || pad > end - offset) return std::nullopt;
    end -= pad;
  }
  h.payloadOffset = offset;
  h.payloadLength = end - offset;
  return h;
}

void ReceiveStats::OnPacket(uint32_t ssrc, uint16_t seq, uint32_t timestamp, uint32_t arrival) {
  // The first packet, or a new SSRC, starts all counters afresh; totals of two streams must not
  // mix.
  if (received_ == 0 || ssrc != ssrc_) {
    *this = ReceiveStats{};
    ssrc_ = ssrc;
    baseSeq_ = seq;
    maxSeq_ = seq;
  } else {
    // The difference is taken modulo 65536: after 65534, sequence 1 gives 3, a step forward that
    // also adds a cycle. Late packets give 0x8000 or more and duplicates 0; both leave the maximum
    // alone but still count as received.
    uint16_t delta = uint16_t(seq - maxSeq_);
    if (delta > 0 && delta < 0x8000) {
      // Every skipped number enters the average as one loss, so a delta of 3 adds two. The cap of
      // 63 steps bounds the work after a large jump.
      for (uint16_t i = 1; i < delta && i < 64; ++i) lossAverage_ = lossAverage_ * 0.95 + 0.05;
      if (seq < maxSeq_) cycles_ += 0x10000;
      maxSeq_ = seq;
    }
  }
  lossAverage_ *= 0.95;
  ++received_;
  // Only the change between successive transit values is used, so the two clocks need no common
  // zero.
  int64_t transit = int64_t(arrival) - int64_t(timestamp);
  if (received_ > 1) {
    double d = std::abs(double(transit - lastTransit_));
    // Smoothing by one sixteenth: from a jitter of 0, a change of 160 units gives 10.
    jitter_ += (d - jitter_) / 16.0;
  }
  lastTransit_ = transit;
}

uint64_t ReceiveStats::Expected() const {
  // With base 65534, maximum 1 and one cycle this is 65536 + 1 - 65534 + 1 = 4 packets.
  return received_ == 0 ? 0 : uint64_t(cycles_) + maxSeq_ - baseSeq_ + 1;
}

ReportBlock ReceiveStats::TakeReport() {
  ReportBlock b;
  b.ssrc = ssrc_;
  uint64_t expected = Expected();
  // Duplicates can make this negative.
  b.cumulativeLost = int32_t(int64_t(expected) - int64_t(received_));
  uint64_t expectedInterval = expected - expectedPrior_;
  uint64_t receivedInterval = received_ - receivedPrior_;
  expectedPrior_ = expected;
  receivedPrior_ = received_;
  int64_t lostInterval = int64_t(expectedInterval) - int64_t(receivedInterval);
  // Lost share in 256ths: 5 lost of 50 gives 1280 / 50 = 25. A loss of everything would be 256,
  // hence the cap at 255.
  b.fractionLost = (expectedInterval == 0 || lostInterval <= 0)
                       ? 0
                       : uint8_t(std::min<int64_t>(255, (lostInterval << 8) / expectedInterval));
  b.highestSequence = cycles_ + maxSeq_;
  b.jitter = uint32_t(jitter_);
  return b;
}

void AppendSenderReport(std::vector<uint8_t>& out, uint32_t ssrc, uint64_t ntp,
                        uint32_t rtpTimestamp, uint32_t packets, uint32_t octets,
                        const ReportBlock* block) {
  uint8_t p[28];
  int count = block ? 1 : 0;
  p[0] = uint8_t(0x80 | count);
  p[1] = 200;
  // RTCP lengths are in 32-bit words minus one: 6 without a block, 12 with one.
  Put16(p + 2, uint16_t((28 + 24 * count) / 4 - 1));
  Put32(p + 4, ssrc);
  Put32(p + 8, uint32_t(ntp >> 32));
  Put32(p + 12, uint32_t(ntp));
  Put32(p + 16, rtpTimestamp);
  Put32(p + 20, packets);
  Put32(p + 24, octets);
  out.insert(out.end(), p, p + 28);
  if (block) AppendBlock(out, *block);
}

void AppendReceiverReport(std::vector<uint8_t>& out, uint32_t ssrc, const ReportBlock& block) {
  uint8_t p[8];
  p[0] = 0x81;
  p[1] = 201;
  Put16(p + 2, uint16_t((8 + 24) / 4 - 1));
  Put32(p + 4, ssrc);
  out.insert(out.end(), p, p + 8);
  AppendBlock(out, block);
}

void AppendPictureLossIndication(std::vector<uint8_t>& out, uint32_t senderSsrc,
                                 uint32_t mediaSsrc) {
  uint8_t p[12];
  p[0] = 0x81;  // feedback message type 1: picture loss
  p[1] = 206;
  Put16(p + 2, 2);
  Put32(p + 4, senderSsrc);
  Put32(p + 8, mediaSsrc);
  out.insert(out.end(), p, p + 12);
}

void AppendNack(std::vector<uint8_t>& out, uint32_t senderSsrc, uint32_t mediaSsrc,
                std::span<const uint16_t> sequences) {
  if (sequences.empty()) return;
  std::vector<std::pair<uint16_t, uint16_t>> items;  // packet id, bitmask of the 16 after
  for (uint16_t seq : sequences) {
    if (!items.empty()) {
      // Ascending input packs best: 10, 11, 14, 30 become id 10 with mask 0x0009 and id 30 with
      // mask 0. A number before the current id wraps to a large offset and normally opens a new
      // item.
      uint16_t offset = uint16_t(seq - items.back().first);
      if (offset == 0) continue;
      if (offset <= 16) {
        items.back().second = uint16_t(items.back().second | (1u << (offset - 1)));
        continue;
      }
    }
    items.emplace_back(seq, uint16_t(0));
  }
  size_t size = 12 + 4 * items.size();
  size_t at = out.size();
  out.resize(at + size);
  uint8_t* p = out.data() + at;
  p[0] = 0x81;  // feedback message type 1: generic NACK
  p[1] = 205;
  Put16(p + 2, uint16_t(size / 4 - 1));
  Put32(p + 4, senderSsrc);
  Put32(p + 8, mediaSsrc);
  for (size_t i = 0; i < items.size(); ++i) {
    Put16(p + 12 + 4 * i, items[i].first);
    Put16(p + 14 + 4 * i, items[i].second);
  }
}

std::optional<RtcpInfo> ParseRtcp(const uint8_t* data, size_t length) {
  if (!data || length < 4) return std::nullopt;
  RtcpInfo info;
  size_t at = 0;
  while (at < length) {
    if (length - at < 4 || (data[at] >> 6) != 2) return std::nullopt;
    // The size is at least 4, so the loop always advances; types not handled below are skipped by
    // it.
    size_t size = 4 * (size_t(Get16(data + at + 2)) + 1);
    if (size > length - at) return std::nullopt;
    const uint8_t* p = data + at;
    int count = p[0] & 0x1F;
    size_t blocksAt = 0;
    if (p[1] == 200) {
      info.senderReport = true;
      blocksAt = 28;
    } else if (p[1] == 201) {
      blocksAt = 8;
    } else if (p[1] == 206 && count == 1 && size >= 12) {
      info.pictureLoss = true;
      info.pictureLossSsrc = Get32(p + 8);
    } else if (p[1] == 205 && count == 1 && size >= 12) {
      info.nackSsrc = Get32(p + 8);
      for (size_t item = 12; item + 4 <= size; item += 4) {
        uint16_t id = Get16(p + item), mask = Get16(p + item + 2);
        info.nacked.push_back(id);
        for (int bit = 0; bit < 16; ++bit)
          if (mask & (1u << bit)) info.nacked.push_back(uint16_t(id + bit + 1));
      }
    }
    if (blocksAt) {
      // This also covers the fixed part, so the sender's clock fields are within the packet even
      // when count is 0.
      if (blocksAt + 24 * size_t(count) > size) return std::nullopt;
      if (p[1] == 200) {
        info.senderNtp = (uint64_t(Get32(p + 8)) << 32) | Get32(p + 12);
        info.senderRtp = Get32(p + 16);
      }
      for (int i = 0; i < count; ++i) info.blocks.push_back(ReadBlock(p + blocksAt + 24 * i));
    }
    at += size;
  }
  return info;
}

int QualityFigure(double loss, double jitterMs) {
  // Loss costs 2 points per percent and jitter half a point per millisecond beyond 20: 5% loss
  // with 40 ms gives 100 - 10 - 10 = 80.
  double q = 100.0 - 200.0 * std::clamp(loss, 0.0, 1.0) - std::max(0.0, jitterMs - 20.0) / 2.0;
  return std::clamp(static_cast<int>(std::lround(q)), 0, 100);
}

}  // namespace engine::rtp
