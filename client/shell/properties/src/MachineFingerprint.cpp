#include <cpuid.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>

#include "os/CodePage.h"
#include "properties/SavedLogins.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendHex(std::string& out, uint8_t byte) {
  out.push_back(kHexDigits[byte >> 4]);
  out.push_back(kHexDigits[byte & 0x0F]);
}

void AppendWordLittleEndian(std::string& out, uint32_t word) {
  for (int i = 0; i < 4; ++i) AppendHex(out, static_cast<uint8_t>(word >> (8 * i)));
}

// The text as UTF-16LE bytes in hex, four digits per unit, low byte first.
std::string Utf16Hex(const std::string& utf8) {
  std::u16string wide = os::Utf8ToUtf16Lossy(utf8);
  std::string out;
  for (char16_t unit : wide) {
    AppendHex(out, static_cast<uint8_t>(unit & 0xFF));
    AppendHex(out, static_cast<uint8_t>(unit >> 8));
  }
  return out;
}

std::string CpuPart() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  std::string out;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) eax = edx = 0;
  AppendWordLittleEndian(out, edx);
  AppendWordLittleEndian(out, eax);
  unsigned eax3 = 0, ebx3 = 0, ecx3 = 0, edx3 = 0;
  if (!__get_cpuid_count(3, 0, &eax3, &ebx3, &ecx3, &edx3)) ecx3 = edx3 = 0;
  AppendWordLittleEndian(out, edx3);
  AppendWordLittleEndian(out, ecx3);
  return out;
}

// The machine's identity: the installation's machine id where the system
// keeps one, else the host name in full (a short, truncated name would bind
// the rows to nothing but the processor model).
std::string MachineIdentity() {
  for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream in(file);
    std::string id;
    if (in && std::getline(in, id) && !id.empty()) return id;
  }
  std::array<char, 256> name{};
  if (gethostname(name.data(), name.size() - 1) == 0) return name.data();
  return {};
}

std::string UserName() {
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::array<char, 4096> buffer{};
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_name) {
    return found->pw_name;
  }
  return std::to_string(geteuid());
}

}  // namespace

std::string ComputeMachineFingerprint() {
  std::string fingerprint = "{";
  fingerprint += CpuPart();
  fingerprint += '-';
  fingerprint += Utf16Hex(MachineIdentity());
  fingerprint += '-';
  fingerprint += Utf16Hex(UserName());
  fingerprint += '}';
  return fingerprint;
}
