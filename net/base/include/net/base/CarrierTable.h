// Carrier address ranges: which Chinese carrier's ranges hold an IPv4
// address. Read from the range files "ChinaTelecom.ips" and "ChinaUnicom.ips":
// lines "a.b.c.d/n" ended by CR, LF or both ("." and "/" are both
// separators; an empty line is skipped; the last line counts only with its
// line end). A malformed line ends the parse; the ranges before it stay.
//
// Written once during start-up, read afterwards without a lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace network::base {

inline constexpr std::string_view kCarrierUnknown = "unknown";

class CarrierTable {
 public:
  struct Range {
    uint32_t network;  // host byte order
    uint32_t mask;
    bool operator==(const Range&) const = default;
  };

  // Reads `file` unless the carrier already has ranges. A missing file adds
  // nothing. Answers the number of ranges added.
  size_t Load(const std::string& carrier, const std::filesystem::path& file);
  // Loads the range files of the carriers the program ships
  // ("<carrier>.ips") from `folder`, the program's own, and writes to the
  // program's log how many ranges each gave or that it could not be read.
  void LoadProgramFiles(const std::filesystem::path& folder);
  // The name of the first carrier (in name order) with a range that holds
  // the address; "unknown" when none does or the text is not an address.
  std::string Find(const std::string& ip_text) const;
  const std::vector<Range>* Ranges(const std::string& carrier) const;

  // The ranges of one file's text, up to its first malformed line.
  static std::vector<Range> Parse(std::string_view text);

 private:
  std::map<std::string, std::vector<Range>> carriers_;
};

}  // namespace network::base
