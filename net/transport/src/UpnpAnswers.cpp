/*
 * Builds the request texts and reads the answers used to find an internet gateway over SSDP and
 * control it over SOAP. A search answer yields a location, SplitUrl breaks that into host, port
 * and path for the description request, and ParseDescription extracts the control URL and service
 * type that the SOAP builders take. The functions keep no state and do no network work. The XML is
 * searched as plain text, not parsed into a tree, and missing pieces come back as nullopt, false
 * or empty strings.
 */
#include "net/transport/UpnpAnswers.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace network::transport::upnp {
namespace {

bool ContainsNoCase(std::string_view text, std::string_view word) {
  auto it = std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
    // The casts are needed because tolower is undefined for negative char values, which bytes
    // above 127 become where char is signed.
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
  return it != text.end();
}

size_t FindNoCase(std::string_view text, std::string_view word) {
  auto it = std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
  return it == text.end() ? std::string_view::npos : static_cast<size_t>(it - text.begin());
}

std::string Element(std::string_view name, std::string_view text) {
  std::string out;
  // The 5 covers the punctuation of both tags: "<", ">", "</" and ">".
  out.reserve(name.size() * 2 + text.size() + 5);
  out.append("<").append(name).append(">").append(text).append("</").append(name).append(">");
  return out;
}

// The position after `what`, searched from `from`; npos when absent.
size_t After(std::string_view text, std::string_view what, size_t from) {
  // Passing npos through lets calls be chained: once one step finds nothing, the later ones give
  // npos too, and a single check at the end is enough.
  if (from == std::string_view::npos || from > text.size()) return std::string_view::npos;
  const size_t at = text.find(what, from);
  return at == std::string_view::npos ? at : at + what.size();
}

// The root element's start tag must carry the UPnP device namespace;
// gateways add attributes of their own (configId) beside it.
size_t AfterRoot(std::string_view text) {
  size_t from = 0;
  for (;;) {
    const size_t at = text.find("<root", from);
    if (at == std::string_view::npos) return at;
    // 5 is the length of "<root". The character after it must be ">" or white space, so that a
    // longer name such as "<rootDevice" does not match.
    const size_t name_end = at + 5;
    if (name_end < text.size() &&
        (text[name_end] == '>' || std::isspace(static_cast<unsigned char>(text[name_end])))) {
      const size_t close = text.find('>', name_end);
      if (close == std::string_view::npos) return close;
      const std::string_view tag = text.substr(at, close - at);
      if (tag.find("xmlns=\"urn:schemas-upnp-org:device-1-0\"") != std::string_view::npos)
        return close + 1;
    }
    // Moves past the rejected match, so the loop advances each time and ends.
    from = name_end;
  }
}

}  // namespace

// The blank line at the end closes the headers; a search request has no body.
std::string SearchRequest(std::string_view target) {
  std::string out =
      "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: ";
  out += std::to_string(kSsdpMx);
  out += "\r\nST: ";
  out += target;
  out += "\r\n\r\n";
  return out;
}

std::string DescriptionRequest(std::string_view path, std::string_view authority) {
  std::string out = "GET ";
  out.append(path).append(" HTTP/1.1\r\nHOST: ").append(authority);
  out += "\r\nACCEPT-LANGUAGE: en\r\n\r\n";
  return out;
}

std::string SoapBody(std::string_view action, std::string_view service_type,
                     const Arguments& arguments) {
  std::string out =
      "<?xml version=\"1.0\"?><s:Envelope\r\n    "
      "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"\r\n    "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n  <s:Body>\r\n    <u:";
  out.append(action).append(" xmlns:u=\"").append(service_type).append("\">\r\n");
  // The arguments are written in the order given and their text is inserted unescaped, so values
  // must already be valid XML text.
  for (const auto& [name, value] : arguments) out += Element(name, value);
  out.append("    </u:").append(action).append(">\r\n  </s:Body>\r\n</s:Envelope>\r\n\r\n");
  return out;
}

std::string SoapRequest(std::string_view path, std::string_view authority,
                        std::string_view service_type, std::string_view action,
                        std::string_view body) {
  std::string out = "POST ";
  out.append(path).append(" HTTP/1.1\r\nHOST: ").append(authority);
  // Counts the body exactly as passed, including the line breaks SoapBody puts after the envelope,
  // so the body must not be altered after this.
  out.append("\r\nContent-Length: ").append(std::to_string(body.size()));
  out.append("\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nSOAPAction: \"");
  out.append(service_type).append("#").append(action).append("\"\r\n\r\n").append(body);
  return out;
}

// For example, tag "app", protocol "UDP" and port 5000 give "|app|UDP|5000|".
std::string MappingDescription(std::string_view tag, std::string_view protocol, uint16_t port) {
  std::string out = "|";
  out.append(tag).append("|").append(protocol).append("|").append(std::to_string(port)).append("|");
  return out;
}

// Finds the first element whose start tag is exactly "<name>"; a tag with attributes or a prefix
// does not match. The text is returned as it stands, with entities left undecoded, and an empty
// element looks the same as a missing one.
std::string ElementText(std::string_view text, std::string_view name) {
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  const size_t start = After(text, open, 0);
  if (start == std::string_view::npos) return {};
  const size_t end = text.find(close, start);
  if (end == std::string_view::npos) return {};
  return std::string(text.substr(start, end - start));
}

// Looks only at the first digit after the spaces in the status line: "HTTP/1.1 200 OK" passes and
// "HTTP/1.1 500 Error" does not.
bool StatusIs2xx(std::string_view answer) {
  const std::string_view line = answer.substr(0, answer.find("\r\n"));
  const size_t space = line.find(' ');
  if (space == std::string_view::npos) return false;
  size_t code = space;
  while (code < line.size() && line[code] == ' ') ++code;
  return code < line.size() && line[code] == '2';
}

std::optional<int32_t> ErrorCode(std::string_view answer) {
  const std::string text = ElementText(answer, "errorCode");
  // from_chars does not skip leading white space, so it is done by hand.
  size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  int32_t value = 0;
  auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
  // An absent element gives empty text, which from_chars rejects, so it ends here as nullopt. Text
  // after the digits is ignored: " 718 " gives 718.
  if (error != std::errc() || end == text.data() + start) return std::nullopt;
  return value;
}

// Tells whether a reply read in pieces is whole. Without a readable Content-Length, or before the
// blank line has arrived, the answer is false, so a caller also needs another way to stop waiting.
bool AnswerComplete(std::string_view answer) {
  const size_t header = FindNoCase(answer, "Content-Length:");
  if (header == std::string_view::npos) return false;
  // 15 is the length of "Content-Length:".
  size_t at = header + 15;
  while (at < answer.size() && (answer[at] == ' ' || answer[at] == '\t')) ++at;
  uint64_t length = 0;
  auto [end, error] = std::from_chars(answer.data() + at, answer.data() + answer.size(), length);
  if (error != std::errc() || end == answer.data() + at) return false;
  const size_t head_end = answer.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return false;
  // The 4 skips the blank line's "\r\n\r\n". With headers ending at offset 100 and 154 bytes
  // received, 50 bytes of body have arrived.
  const uint64_t body_arrived = answer.size() - (head_end + 4);
  return body_arrived >= length;
}

std::optional<SsdpAnswer> ParseSsdpAnswer(std::string_view datagram) {
  if (!StatusIs2xx(datagram)) return std::nullopt;
  const size_t line_end = datagram.find("\r\n");
  const std::string_view rest =
      line_end == std::string_view::npos ? std::string_view() : datagram.substr(line_end + 2);
  SsdpAnswer answer;
  // The order of kSearchTargets decides when several occur. The target is looked for anywhere
  // after the status line, not just in an ST header.
  for (const char* target : kSearchTargets) {
    if (rest.find(target) != std::string_view::npos) {
      answer.search_target = target;
      break;
    }
  }
  if (answer.search_target.empty()) return std::nullopt;
  size_t from = 0;
  while (from < rest.size()) {
    size_t end = rest.find("\r\n", from);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view line = rest.substr(from, end - from);
    // May step past the end after a last line without a line break; the loop condition then stops
    // it.
    from = end + 2;
    // The first colon ends the header name, so the colons inside the URL stay part of the value.
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (!ContainsNoCase(line.substr(0, colon + 1), "LOCATION:")) continue;
    size_t value = colon + 1;
    while (value < line.size() && line[value] == ' ') ++value;
    answer.location = std::string(line.substr(value));
    return answer;
  }
  return std::nullopt;
}

std::optional<Url> SplitUrl(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  const std::string_view rest = url.substr(scheme + 3);
  const size_t slash = rest.find('/');
  Url out;
  out.authority = std::string(rest.substr(0, slash));
  out.path = slash == std::string_view::npos ? std::string() : std::string(rest.substr(slash));
  const size_t colon = out.authority.find(':');
  out.host = out.authority.substr(0, colon);
  if (colon != std::string::npos) {
    const std::string_view digits = std::string_view(out.authority).substr(colon + 1);
    uint32_t port = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // The whole text after the colon must be a number from 1 to 65535, so "host:" and "host:80x"
    // are both refused.
    if (error != std::errc() || end != digits.data() + digits.size() || port == 0 || port > 65535)
      return std::nullopt;
    out.port = static_cast<uint16_t>(port);
  }
  if (out.host.empty()) return std::nullopt;
  return out;
}

Description ParseDescription(std::string_view text, std::string_view authority) {
  Description out;
  out.friendly_name = ElementText(text, "friendlyName");
  out.model_name = ElementText(text, "modelName");
  out.base_url = ElementText(text, "URLBase");
  // Without a URLBase the address the description came from serves as the base. The base ends in
  // exactly the slash that is needed for joining below.
  if (out.base_url.empty()) out.base_url = "http://" + std::string(authority) + "/";
  if (out.base_url.back() != '/') out.base_url += '/';

  // Walks down the nested devices in order, gateway, WAN device, WAN connection device, each
  // search starting where the last one ended. A level that is missing leaves at as npos, and only
  // the names and base URL are returned.
  size_t at = AfterRoot(text);
  at =
      After(text, Element("deviceType", "urn:schemas-upnp-org:device:InternetGatewayDevice:1"), at);
  at = After(text, "deviceList", at);
  at = After(text, Element("deviceType", "urn:schemas-upnp-org:device:WANDevice:1"), at);
  at = After(text, "deviceList", at);
  at = After(text, Element("deviceType", "urn:schemas-upnp-org:device:WANConnectionDevice:1"), at);
  at = After(text, "serviceList", at);
  if (at == std::string_view::npos) return out;
  // The IP service is preferred; the PPP service is tried only when the first is absent.
  size_t service = After(text, Element("serviceType", kWanIpService), at);
  std::string type = kWanIpService;
  if (service == std::string_view::npos) {
    service = After(text, Element("serviceType", kWanPppService), at);
    type = kWanPppService;
  }
  if (service == std::string_view::npos) return out;
  const size_t end = text.find("</service>", service);
  // Limits the search to this service, so that a missing controlURL is not filled from the next
  // one.
  const std::string_view block =
      text.substr(service, end == std::string_view::npos ? std::string_view::npos : end - service);
  std::string control = ElementText(block, "controlURL");
  if (!control.empty() && control.front() == '/') control = out.base_url + control.substr(1);
  out.control_url = control;
  if (!control.empty()) out.service_type = type;
  return out;
}

bool IsPrivateOrUnknown(uint32_t ip) {
  const uint32_t a = ip >> 24, b = (ip >> 16) & 0xFF;
  return ip == 0 || a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}

}  // namespace network::transport::upnp
