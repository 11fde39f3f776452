// The countries, provinces and cities the personal information dialog
// offers: one country, its 34 first-level divisions in display order, and
// for each an ordered list of second-level names (prefecture-level cities,
// leagues, prefectures; districts and counties for the four municipalities).
// Built in memory; nothing is read from files or the server. Texts are the
// program's 8-bit strings, compared byte for byte.
//
// Threads: a built table is only read; any thread.
#pragma once

#include <map>
#include <string>
#include <vector>

class RegionTables {
 public:
  static constexpr char kCountry[] = "中国";

  RegionTables();

  // The first-level names in display order.
  const std::vector<std::string>& Provinces() const { return provinces_; }
  // The second-level names of a first-level name, in order (possibly none),
  // or null when the country or the first-level name is not known.
  const std::vector<std::string>* Lookup(const std::string& country, const std::string& province) const;

 private:
  std::vector<std::string> provinces_;
  std::map<std::string, std::map<std::string, std::vector<std::string>>> regions_;
};
