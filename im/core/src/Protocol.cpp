// The deployment settings behind the protocol constants.
#include "imcore/Protocol.h"

#include <mutex>

namespace im::protocol {

namespace {

// Keeps two process-wide domain names and builds host names and XML namespaces from them on
// request. Getters and setters share one settings object under its mutex; the builders store
// nothing, so a changed domain shows in the next string built, not in those already handed out.
struct Settings {
  std::mutex mutex;
  std::string imDomain = kDefaultImDomain;
  std::string protocolDomain = kDefaultProtocolDomain;
};

Settings& TheSettings() {
  static Settings* settings = new Settings;  // lives to process exit, used by late destructors
  return *settings;
}

}  // namespace

// Returns a copy made under the lock, because a reference could change under the caller during
// SetImDomain.
std::string ImDomain() {
  Settings& s = TheSettings();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.imDomain;
}

void SetImDomain(const std::string& domain) {
  Settings& s = TheSettings();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.imDomain = domain;
}

std::string ProtocolDomain() {
  Settings& s = TheSettings();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.protocolDomain;
}

void SetProtocolDomain(const std::string& domain) {
  Settings& s = TheSettings();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.protocolDomain = domain;
}

std::string GroupServiceHost() { return kGroupServicePrefix + ImDomain(); }

std::string MeetingServiceHost() { return kMeetingServicePrefix + ImDomain(); }

// fragment is appended as it stands, with no separator or escaping, and must not be null.
std::string MeetingNamespace(const char* fragment) {
  return "http://" + ProtocolDomain() + kMeetingNamespaceBase + fragment;
}

std::string RelayerNamespace() { return "http://" + ProtocolDomain() + kRelayerNamespaceBase; }

}  // namespace im::protocol
