// A seeded model of a network path for engines on the manual clock: loss
// independent or in Gilbert-Elliott bursts, a delay with uniform jitter,
// and a share of packets held back a further 5..20 ms (reordering). Send()
// takes a packet at the sender's time; Due() hands over those whose arrival
// time has come, in arrival order.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace mediabench {

struct PathShape {
  double loss = 0;     // average share lost
  double burst = 0;    // mean burst length; 0: each packet lost on its own
  int delayMs = 0;     // the least one-way delay
  int jitterMs = 0;    // plus a uniform 0..jitterMs
  double reorder = 0;  // share held back a further 5..20 ms
  unsigned seed = 1;
};

class NetworkModel {
 public:
  explicit NetworkModel(const PathShape& shape) : shape_(shape), random_(shape.seed) {}

  // Whether the packet got through (it arrives later).
  bool Send(int64_t nowMs, const void* data, int length, bool rtcp) {
    std::uniform_real_distribution<double> chance(0, 1);
    bool lost;
    if (shape_.burst > 0) {
      double leave = 1.0 / shape_.burst;
      double enter = shape_.loss * leave / (1.0 - shape_.loss);
      bad_ = chance(random_) < (bad_ ? 1.0 - leave : enter);
      lost = bad_;
    } else {
      lost = chance(random_) < shape_.loss;
    }
    if (lost) return false;
    int64_t at = nowMs + shape_.delayMs;
    if (shape_.jitterMs > 0) at += std::uniform_int_distribution<int>(0, shape_.jitterMs)(random_);
    if (chance(random_) < shape_.reorder) at += std::uniform_int_distribution<int>(5, 20)(random_);
    auto* b = static_cast<const uint8_t*>(data);
    pending_.emplace(std::pair{at, order_++}, Packet{std::vector<uint8_t>(b, b + length), rtcp});
    return true;
  }

  struct Packet {
    std::vector<uint8_t> bytes;
    bool rtcp = false;
  };
  // The packets due by nowMs, in arrival order.
  template <class Deliver>
  void Due(int64_t nowMs, Deliver&& deliver) {
    while (!pending_.empty() && pending_.begin()->first.first <= nowMs) {
      Packet p = std::move(pending_.begin()->second);
      pending_.erase(pending_.begin());
      deliver(p);
    }
  }

 private:
  PathShape shape_;
  std::mt19937 random_;
  bool bad_ = false;
  uint64_t order_ = 0;
  std::map<std::pair<int64_t, uint64_t>, Packet> pending_;
};

}  // namespace mediabench
