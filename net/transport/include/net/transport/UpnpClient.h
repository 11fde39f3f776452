// Asks the home gateway to forward a public UDP port to a local socket:
// SSDP discovery, the device description over HTTP and the SOAP actions of
// its WANIPConnection:1 (or WANPPPConnection:1) service, over blocking
// sockets of its own. One client per UPnP port; discovery runs once per
// client.
//
// Threads: every operation takes the client lock (recursive), which the
// mapping task holds for its whole run; no signal fires from here.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "net/base/NetworkManager.h"

namespace network::transport {

// Result codes of the client.
constexpr int32_t kUpnpOk = 0;
constexpr int32_t kUpnpNotPrivate = static_cast<int32_t>(0x80040201);
constexpr int32_t kUpnpNoGateway = static_cast<int32_t>(0x80040202);
constexpr int32_t kUpnpNoAnswer = static_cast<int32_t>(0x80040203);
constexpr int32_t kUpnpNotConfirmed = static_cast<int32_t>(0x80040205);
constexpr int32_t kUpnpConflicts = static_cast<int32_t>(0x80040207);
constexpr int32_t kUpnpSocketFailure = static_cast<int32_t>(0x80040209);
constexpr int32_t kUpnpGatewayError = static_cast<int32_t>(0x80040211);

constexpr int32_t kUpnpErrorConflict = 718;  // ConflictInMappingEntry

// Where the client looks for the gateway and how long it waits.
struct UpnpSettings {
  // The adapters (the one with a default gateway gives the local address
  // and the SSDP destination); empty: the system's.
  network::base::AdapterProvider adapters;
  uint16_t ssdp_port = 1900;
  int discovery_ms = 15000;      // give up on SSDP after this long
  int answer_timeout_ms = 9000;  // one HTTP exchange
  int connect_timeout_ms = 3000;
};

struct UpnpMappingRequest {
  uint16_t internal_port = 0;
  uint16_t external_port = 0;  // 0: the internal port
  std::string protocol = "UDP";
  std::string description = "QV UPNP 1.0.0.0";
  std::string internal_client;  // dotted IPv4; empty: the client's local address
};

// What a mapping task reports.
struct CUPnpAsynThreadsResult {
  int32_t kind = 2;
  bool swept = false;
  int32_t gateway_error = 0;  // when result is kUpnpGatewayError
  int32_t result = 0;
  char external_address[16] = {};  // dotted IPv4, empty when unknown
  UpnpMappingRequest request;
};

class UPnPClient {
 public:
  static constexpr int kMaxAttempts = 5;
  static constexpr size_t kMaxCachedRemovals = 10;

  explicit UPnPClient(UpnpSettings settings = {});

  // Maps request->external_port (0: the internal port) to the internal
  // client; fills in the request as used. 0 or a result code.
  int32_t MapPort(UpnpMappingRequest* request, bool allow_random_retry);
  // Runs discovery unless it ran already; whether the gateway has a control
  // URL.
  bool FindGateway();
  // NewExternalIPAddress, empty on any failure.
  std::string GetExternalIPAddress();
  int32_t AddPortMapping(const std::string& remote_host, uint16_t external_port,
                         const std::string& protocol, uint16_t internal_port,
                         const std::string& internal_client, const std::string& description);
  int32_t DeletePortMapping(const std::string& remote_host, uint16_t external_port,
                            const std::string& protocol);
  int32_t GetSpecificPortMappingEntry(uint16_t external_port, const std::string& protocol,
                                      std::string* internal_client);
  struct GenericEntry {
    std::string external_port, protocol, internal_client, description;
  };
  int32_t GetGenericPortMappingEntry(int index, GenericEntry* entry);
  // Deletes up to 10 cached mappings on the gateway, forgetting those it
  // removed (or no longer has).
  void RemoveCachedMappings();

  // Ends a running discovery or exchange within 100 ms, and every later one
  // at once until Resume (the port that owns the client is going).
  void Cancel() { cancelled_.store(true); }
  void Resume() { cancelled_.store(false); }

  // Held by every operation and by a whole mapping task.
  std::recursive_mutex& lock() { return lock_; }
  int32_t gateway_error();
  void set_answer_timeout_ms(int ms);
  int answer_timeout_ms();
  size_t cached_mappings();
  std::string control_url();
  std::string service_type();
  std::string local_address();

 private:
  struct Gateway {
    bool searched = false;
    std::string service_type, description_url, base_url, control_url, friendly_name, model_name;
  };
  // (remote host, external port, protocol), ordered by port, protocol, host.
  using CachedMapping = std::tuple<uint16_t, std::string, std::string>;

  void FindLocalAddress();
  bool Discover();
  bool FetchDescription();
  int32_t Soap(const std::string& action,
               const std::vector<std::pair<std::string, std::string>>& arguments,
               std::string* answer);
  int32_t Exchange(const std::string& host, uint16_t port, const std::string& request,
                   std::string* answer);

  const UpnpSettings settings_;
  std::atomic<bool> cancelled_{false};
  std::recursive_mutex lock_;  // everything below
  bool local_known_ = false;
  std::string local_text_;
  uint32_t local_ip_ = 0;
  uint32_t gateway_ip_ = 0;
  int answer_timeout_ms_;
  int32_t gateway_error_ = 0;
  Gateway gateway_;
  std::set<CachedMapping> cache_;
};

}  // namespace network::transport
