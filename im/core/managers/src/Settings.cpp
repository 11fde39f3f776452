/*
 * Holds one copy of the client settings for the process; setter and getter copy it under one
 * mutex, so a half-written set is not seen.
 */
#include "managers/Settings.h"

#include <mutex>

namespace im {
namespace {

std::mutex& SettingsMutex() {
  static std::mutex mutex;
  return mutex;
}

ClientSettings& Stored() {
  static ClientSettings settings;
  return settings;
}

}  // namespace

void SetClientSettings(const ClientSettings& settings) {
  std::lock_guard<std::mutex> lock(SettingsMutex());
  Stored() = settings;
}

ClientSettings GetClientSettings() {
  std::lock_guard<std::mutex> lock(SettingsMutex());
  return Stored();
}

}  // namespace im
