/*
 * Maps an IPv4 address to the name of the carrier whose ranges contain it. Load reads a whole
 * file, has Parse turn its "a.b.c.d/n" lines into network and mask pairs, and keeps them in
 * carriers_ under the carrier's name; LoadProgramFiles does this for the shipped names. Find then
 * scans those lists in order, so overlapping ranges resolve to the first match.
 */
#include "net/base/CarrierTable.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "net/base/SocketAddress.h"
#include "os/Log.h"

namespace network::base {

namespace {

// Enough for 255 or 32, and short enough that atoi cannot overflow.
constexpr size_t kMaxNumberChars = 3;
constexpr int kOctets = 4;
constexpr const char* kShippedCarriers[] = {"ChinaTelecom", "ChinaUnicom"};

// Zero is handled apart because shifting a 32-bit value by 32 is undefined; 24 gives 0xFFFFFF00.
uint32_t PrefixMask(int n) { return n == 0 ? 0 : 0xFFFFFFFFu << (32 - n); }

}  // namespace

// Stops at the first malformed line and returns the ranges completed before it, so a bad line
// hides everything after it.
std::vector<CarrierTable::Range> CarrierTable::Parse(std::string_view text) {
  enum State { kLineStart, kInNumber, kAfterSeparator };
  std::vector<Range> ranges;
  State state = kLineStart;
  std::string number;
  int octets[kOctets] = {0, 0, 0, 0};
  int count = 0;  // numbers ended on this line

  for (const char c : text) {
    const bool separator = c == '.' || c == '/';
    const bool line_end = c == '\r' || c == '\n';
    if (separator) {
      // "." or "/" at a line start or right after another separator, or a
      // fifth number before the prefix length: malformed.
      if (state != kInNumber || count >= kOctets) return ranges;
      const int value = std::atoi(number.c_str());
      if (value < 0 || value > 255) return ranges;
      octets[count++] = value;
      number.clear();
      state = kAfterSeparator;
    } else if (line_end) {
      // Skips blank lines, and the "\n" of a "\r\n" pair, whose "\r" already ended the line.
      if (state == kLineStart) continue;
      // The prefix length is still in number here, so count covers the four octets alone.
      if (state == kAfterSeparator || count != kOctets) return ranges;
      const int prefix = std::atoi(number.c_str());
      if (prefix < 0 || prefix > 32) return ranges;
      const uint32_t network =
          (static_cast<uint32_t>(octets[0]) << 24) | (static_cast<uint32_t>(octets[1]) << 16) |
          (static_cast<uint32_t>(octets[2]) << 8) | static_cast<uint32_t>(octets[3]);
      ranges.push_back(Range{network, PrefixMask(prefix)});
      number.clear();
      count = 0;
      state = kLineStart;
    } else {
      if (number.size() >= kMaxNumberChars) return ranges;
      number.push_back(c);
      state = kInNumber;
    }
  }
  return ranges;  // a last line without its line end is not used
}

size_t CarrierTable::Load(const std::string& carrier, const std::filesystem::path& file) {
  auto existing = carriers_.find(carrier);
  // The first successful load wins; a carrier that already has ranges is not extended.
  if (existing != carriers_.end() && !existing->second.empty()) return 0;
  std::ifstream in(file, std::ios::binary);
  if (!in) return 0;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Range> ranges = Parse(text);
  if (ranges.empty()) return 0;
  auto& list = carriers_[carrier];
  list.insert(list.end(), ranges.begin(), ranges.end());
  return ranges.size();
}

void CarrierTable::LoadProgramFiles(const std::filesystem::path& folder) {
  for (const char* carrier : kShippedCarriers) {
    const std::filesystem::path file = folder / (std::string(carrier) + ".ips");
    const size_t added = Load(carrier, file);
    if (added > 0) {
      os::Log("CarrierTable",
              std::to_string(added) + " ranges of " + carrier + " read from " + file.string());
    } else if (!std::ifstream(file, std::ios::binary)) {
      // Load also returns 0 for a carrier already loaded or a file without ranges, so the file is
      // reopened to log only real open failures.
      os::Log("CarrierTable", "cannot read the ranges of " + std::string(carrier) + ": " +
                                  file.string() + " cannot be opened");
    }
  }
}

std::string CarrierTable::Find(const std::string& ip_text) const {
  uint32_t ip = 0;
  if (!SocketAddress::StringToIP(ip_text, &ip)) return std::string(kCarrierUnknown);
  for (const auto& [name, ranges] : carriers_) {
    for (const Range& range : ranges) {
      if ((ip & range.mask) == (range.network & range.mask)) return name;
    }
  }
  return std::string(kCarrierUnknown);
}

const std::vector<CarrierTable::Range>* CarrierTable::Ranges(const std::string& carrier) const {
  auto it = carriers_.find(carrier);
  return it == carriers_.end() ? nullptr : &it->second;
}

}  // namespace network::base
