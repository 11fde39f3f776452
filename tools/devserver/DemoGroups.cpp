/*
 * Writes the group service's data file as lines of text: a "next" line one above the demo group's
 * id, the group record, then one member line per demo account. The owner is the first account of
 * the list, so its order matters.
 */
#include "DemoGroups.h"

#include <fstream>
#include <stdexcept>

#include "DevAccounts.h"

namespace devserver {
namespace {

// The group service's data file keeps its texts in hexadecimal, "-" for empty.
std::string Hex(const std::string& text) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The unsigned type keeps UTF-8 bytes above 127 positive, so the shift below stays within 0 to
  // 15: 0xE6 becomes "e6".
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out.empty() ? "-" : out;
}

constexpr int kDemoGroupId = 20001;
constexpr int kOwnerRole = 0;
constexpr int kMemberRole = 2;

}  // namespace

void WriteDemoGroups(const std::filesystem::path& data_file, const std::string& domain) {
  if (std::filesystem::exists(data_file)) return;
  const auto& accounts = Accounts(AccountSet::kDemo);
  const std::string owner = accounts.front().user + "@" + domain;
  std::ofstream out(data_file);
  out << "next " << kDemoGroupId + 1 << "\n"
      << "group " << kDemoGroupId << " " << Hex(owner) << " " << Hex(kDemoGroupName) << " "
      << Hex("爱丽丝、鲍勃和卡萝尔的群") << " " << Hex("欢迎来到演示群") << " -\n";
  for (size_t i = 0; i < accounts.size(); ++i) {
    out << "member " << kDemoGroupId << " " << Hex(accounts[i].user + "@" + domain) << " "
        << (i == 0 ? kOwnerRole : kMemberRole) << " " << Hex(accounts[i].nickname) << "\n";
  }
  // A file that could not be opened is caught here too, as the stream stays failed.
  if (!out.flush()) throw std::runtime_error("cannot write " + data_file.string());
}

}  // namespace devserver
