/*
 * Supplies the texts that open the shared store and the account stores, taken from settings or
 * else built from digits at first request. One process-wide state under a mutex holds them. The
 * first request for either text closes the door to new settings, so stores opened earlier and
 * later in a run use the same texts.
 */
#include "properties/DatabaseKeys.h"

#include <array>
#include <mutex>
#include <optional>

namespace {

// Digits of the built-in key texts, one hexadecimal digit each.
constexpr std::array<int, 32> kSharedKeyDigits = {
    0x3, 0xB, 0x7, 0xE, 0x1, 0x9, 0xC, 0x4, 0xA, 0x0, 0x5, 0xD, 0x2, 0xF, 0x8, 0x6,
    0xE, 0x4, 0x1, 0xB, 0x9, 0x3, 0x7, 0xC, 0x0, 0xD, 0x6, 0xA, 0x5, 0x2, 0xF, 0x8};
constexpr std::array<int, 32> kAccountKeyDigits = {
    0x9, 0x1, 0xF, 0x5, 0xC, 0x2, 0x8, 0xE, 0x6, 0xA, 0x3, 0x7, 0x0, 0xB, 0x4, 0xD,
    0x2, 0xC, 0x9, 0x6, 0xF, 0x1, 0xA, 0x5, 0xE, 0x3, 0x8, 0x0, 0x7, 0xB, 0x4, 0xD};

std::string BuildKeyText(const std::array<int, 32>& digits) {
  static const char kUpper[] = "0123456789ABCDEF";
  static const char kLower[] = "0123456789abcdef";
  std::string text;
  size_t index = 0;
  int group = 0;
  // Group lengths add up to the 32 digits; the fourth group alone takes lower-case letters.
  for (size_t length : {8, 4, 4, 4, 12}) {
    if (!text.empty()) text.push_back('-');
    const char* table = group == 3 ? kLower : kUpper;
    for (size_t i = 0; i < length; ++i) text.push_back(table[digits[index++]]);
    ++group;
  }
  return text;
}

struct KeyState {
  std::mutex mutex;
  std::optional<std::string> sharedKey;
  std::optional<std::string> accountKeyPart;
  bool used = false;
};

KeyState& State() {
  static KeyState state;
  return state;
}

}  // namespace

std::string GetSharedDatabaseKey() {
  KeyState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.used = true;
  if (!state.sharedKey) state.sharedKey = BuildKeyText(kSharedKeyDigits);
  return *state.sharedKey;
}

std::string GetAccountDatabaseKey(const std::string& account) {
  KeyState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.used = true;
  if (!state.accountKeyPart) state.accountKeyPart = BuildKeyText(kAccountKeyDigits);
  // The account name is appended, so each account's store has its own key text.
  return *state.accountKeyPart + "-" + account;
}

bool SetDatabaseKeySettings(const std::string& sharedKey, const std::string& accountKeyPart) {
  KeyState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // One flag covers both texts: asking for either one freezes both.
  if (state.used) return false;
  if (!sharedKey.empty()) state.sharedKey = sharedKey;
  if (!accountKeyPart.empty()) state.accountKeyPart = accountKeyPart;
  return true;
}
