// The built-in address choices of the personal information dialog: one
// country, its 34 first-level divisions in display order, and for each the
// ordered list of its second-level places. Texts are the program's 8-bit
// text and are compared byte for byte (no trimming, no case folding).
//
// Threads: read-only after construction; each dialog builds its own.
#pragma once

#include <map>
#include <string>
#include <vector>

class CRegionTable {
 public:
  static constexpr const char* kCountry = "中国";

  CRegionTable();
  // The first-level names in display order.
  const std::vector<std::string>& Provinces() const { return provinces_; }
  // The places of a first-level division of a country (possibly an empty
  // list); null when either name is unknown.
  const std::vector<std::string>* Places(const std::string& country,
                                         const std::string& province) const;

 private:
  std::vector<std::string> provinces_;
  std::map<std::string, std::map<std::string, std::vector<std::string>>> table_;
};
