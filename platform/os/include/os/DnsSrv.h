// DNS SRV look-ups (RFC 2782) through the system resolver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace os {

struct SrvRecord {
  std::string target;
  uint16_t port;
  uint16_t priority;
  uint16_t weight;
};

// Queries "_<service>._<proto>.<domain>". Empty when there is no answer (no
// record, resolver failure, malformed reply). Sorted by priority (lowest
// first), then by weight (heaviest first), then by target. Blocking; may be
// called from any thread.
std::vector<SrvRecord> QuerySrv(const std::string& service, const std::string& proto,
                                const std::string& domain);

// The same query sent to one name server only (tests use a local responder).
std::vector<SrvRecord> QuerySrvAt(const std::string& nameServerIpv4, uint16_t port,
                                  const std::string& service, const std::string& proto,
                                  const std::string& domain);

// Parses a DNS reply message and returns its SRV answers, sorted as above.
// Malformed input gives an empty list.
std::vector<SrvRecord> ParseSrvAnswer(const uint8_t* message, std::size_t length);

}  // namespace os
