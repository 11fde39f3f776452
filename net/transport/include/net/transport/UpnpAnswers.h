// The texts of the UPnP gateway exchange: what the client sends (byte for
// byte as gateways expect it) and how it reads the gateway's answers. Plain
// functions over text, no I/O: answers are at most 10239 bytes and are
// searched, never handed to an XML parser, so no entity or external
// reference is ever resolved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace network::transport::upnp {

constexpr size_t kAnswerBufferBytes = 10240;  // answers keep at most one byte less
constexpr const char* kSsdpAddress = "239.255.255.250";
constexpr int kSsdpMx = 6;
// Search targets, in the order they are sent and matched.
constexpr const char* kSearchTargets[] = {
    "urn:schemas-upnp-org:service:WANPPPConnection:1",
    "urn:schemas-upnp-org:service:WANIPConnection:1",
    "urn:schemas-upnp-org:device:InternetGatewayDevice:1",
};
constexpr const char* kWanIpService = "urn:schemas-upnp-org:service:WANIPConnection:1";
constexpr const char* kWanPppService = "urn:schemas-upnp-org:service:WANPPPConnection:1";

using Arguments = std::vector<std::pair<std::string, std::string>>;

std::string SearchRequest(std::string_view target);
std::string DescriptionRequest(std::string_view path, std::string_view authority);
std::string SoapBody(std::string_view action, std::string_view service_type,
                     const Arguments& arguments);
std::string SoapRequest(std::string_view path, std::string_view authority,
                        std::string_view service_type, std::string_view action,
                        std::string_view body);
// "|tag|protocol|port|".
std::string MappingDescription(std::string_view tag, std::string_view protocol, uint16_t port);

// The text between the first "<name>" and the next "</name>"; empty when
// either is missing.
std::string ElementText(std::string_view text, std::string_view name);
// Whether the status line's code starts with 2.
bool StatusIs2xx(std::string_view answer);
// The number of an errorCode element, when there is one that reads as one.
std::optional<int32_t> ErrorCode(std::string_view answer);
// Whether the answer holds a Content-Length header and its whole body.
bool AnswerComplete(std::string_view answer);

struct SsdpAnswer {
  std::string search_target;  // the first search target the answer names
  std::string location;       // the description URL
};
// A 2xx answer naming one of the search targets and carrying a LOCATION
// header (the name in any letter case); nullopt otherwise.
std::optional<SsdpAnswer> ParseSsdpAnswer(std::string_view datagram);

struct Url {
  std::string authority;  // "host[:port]"
  std::string host;
  uint16_t port = 80;
  std::string path;  // from the first "/" after the authority; may be empty
};
// nullopt without "://", with an empty host or a port that is no number
// from 1 to 65535.
std::optional<Url> SplitUrl(std::string_view url);

struct Description {
  std::string friendly_name, model_name;
  std::string base_url;      // URLBase ending in "/", or "http://<authority>/"
  std::string control_url;   // absolute when it started with "/"; empty: none found
  std::string service_type;  // the service whose control URL was taken
};
// Walks an IGD:1 description down to its WAN connection service.
Description ParseDescription(std::string_view text, std::string_view authority);

// 10/8, 172.16/12, 192.168/16 or 0.0.0.0 (unknown), host order.
bool IsPrivateOrUnknown(uint32_t ip);

}  // namespace network::transport::upnp
