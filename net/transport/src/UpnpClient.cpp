/*
 * Finds the local gateway by SSDP, reads its device description over HTTP and sends it SOAP
 * requests to add, read back and delete port mappings. MapPort and FindGateway share a single
 * search; Discover and FetchDescription fill gateway_, and later requests go through Soap to
 * Exchange, which does the socket work under timeouts. The public calls take the recursive lock_,
 * so they can call one another, while cancelled_ is polled inside the waits so that another thread
 * can end them. cache_ remembers mappings for RemoveCachedMappings to delete later.
 */
#include "net/transport/UpnpClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "net/base/SocketAddress.h"
#include "net/transport/UpnpAnswers.h"

namespace network::transport {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSearchRoundMs = 3000;  // a new round of searches every 3 s
constexpr int kReceivePollMs = 500;   // an HTTP answer is read in steps of this
constexpr int kCancelCheckMs = 100;   // no wait lasts longer without a look at Cancel
constexpr int kConflictPortBase = 2049;
constexpr int kConflictPortSpan = 63486;

// Clamped at 0 because poll() takes a negative timeout as "wait for ever": a deadline already
// passed must give an immediate return instead.
int MsLeft(Clock::time_point until) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Owns a socket descriptor.
class Descriptor {
 public:
  // Takes a failed socket() result too, so callers construct first and then test get() for a
  // negative value.
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same descriptor twice, and the second close could hit a descriptor
  // reused elsewhere.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Takes the address and port in host byte order and converts both here; values already in network
// order would be swapped again.
sockaddr_in ToSockaddr(uint32_t ip, uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(ip);
  to.sin_port = htons(port);
  return to;
}

// Reads the present flags first, since F_SETFL replaces the whole set and would drop the others.
bool SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL, 0);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

// The timeout is read from the settings_ member, not from the moved parameter, so settings_ has to
// be declared before answer_timeout_ms_ in the class.
UPnPClient::UPnPClient(UpnpSettings settings)
    : settings_(std::move(settings)), answer_timeout_ms_(settings_.answer_timeout_ms) {}

// Holds the code only until the next SOAP request, which resets it. UPNPPort's mapping thread
// therefore reads it before asking for the external address, under one hold of the lock.
int32_t UPnPClient::gateway_error() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return gateway_error_;
}

void UPnPClient::set_answer_timeout_ms(int ms) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  answer_timeout_ms_ = ms;
}

int UPnPClient::answer_timeout_ms() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return answer_timeout_ms_;
}

size_t UPnPClient::cached_mappings() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return cache_.size();
}

std::string UPnPClient::control_url() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return gateway_.control_url;
}

std::string UPnPClient::service_type() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return gateway_.service_type;
}

// Unlike the getters above, the first call may list the adapters. The text is empty when no usable
// address was found.
std::string UPnPClient::local_address() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  FindLocalAddress();
  return local_text_;
}

// Expects lock_ to be held. Fills local_ip_, local_text_ and gateway_ip_; those it can't determine
// keep their earlier values.
void UPnPClient::FindLocalAddress() {
  if (local_known_) return;
  // Set before the lookup, so a failed one is not repeated either.
  local_known_ = true;
  auto adapters = settings_.adapters ? settings_.adapters() : network::base::ListSystemAdapters();
  if (!adapters || adapters->empty()) return;
  // The adapter with a default gateway, else the last one.
  const network::base::AdapterInfo* chosen = &adapters->back();
  // The first adapter whose gateway parses and is not 0 wins. Parsing into a local variable keeps
  // gateway_ip_ untouched by adapters that are passed over.
  for (const auto& adapter : *adapters) {
    uint32_t gateway = 0;
    if (!adapter.gateway.empty() &&
        network::base::SocketAddress::StringToIP(adapter.gateway, &gateway) && gateway != 0) {
      chosen = &adapter;
      gateway_ip_ = gateway;
      break;
    }
  }
  uint32_t ip = 0;
  if (chosen->ipv4.empty() || !network::base::SocketAddress::StringToIP(chosen->ipv4, &ip)) return;
  local_ip_ = ip;
  local_text_ = network::base::SocketAddress::IPToString(ip);
}

// Works on the caller's request in place: ports and client filled in here, and a port drawn after
// a conflict, are visible to the caller afterwards. kUpnpOk means that the mapping was read back
// with the expected client, not just that the gateway accepted it.
int32_t UPnPClient::MapPort(UpnpMappingRequest* request, bool allow_random_retry) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  FindLocalAddress();
  if (!upnp::IsPrivateOrUnknown(local_ip_)) return kUpnpNotPrivate;
  if (!gateway_.searched) {
    // Marked before the search, so a search that fails is not run again; later calls end at once
    // with kUpnpNoGateway.
    gateway_.searched = true;
    if (!Discover()) return kUpnpNoGateway;
  } else if (gateway_.control_url.empty()) {
    return kUpnpNoGateway;
  }
  if (request->external_port == 0) request->external_port = request->internal_port;
  if (request->internal_client.empty()) request->internal_client = local_text_;
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    // Built anew on each attempt because the external port goes into it and may have changed.
    const std::string description =
        upnp::MappingDescription(request->description, request->protocol, request->external_port);
    const int32_t added =
        AddPortMapping("", request->external_port, request->protocol, request->internal_port,
                       request->internal_client, description);
    if (added == kUpnpNoAnswer) {
      // It may have been made: remember it so that it is removed later.
      cache_.insert({request->external_port, request->protocol, ""});
      return added;
    }
    // A conflict is retried only when the caller allows another port. Otherwise it leaves below as
    // kUpnpGatewayError, with the code still in gateway_error_.
    if (added == kUpnpGatewayError && gateway_error_ == kUpnpErrorConflict && allow_random_retry) {
      const int r = std::rand() % 32768;
      // Scales r from 0..32767 to ports 2049..65533: r = 0 gives 2049, r = 16384 gives 31743 +
      // 2049 = 33792. The largest product, 32767 * 63486 = 2080245762, still fits a 32-bit int, so
      // a larger span or a wider r would need a wider type.
      request->external_port =
          static_cast<uint16_t>(kConflictPortBase + (r * kConflictPortSpan) / 32768);
      continue;
    }
    if (added != kUpnpOk) return added;
    std::string client;
    // Asks the gateway who owns the port now, since an entry there may point to another machine.
    if (GetSpecificPortMappingEntry(request->external_port, request->protocol, &client) ==
            kUpnpOk &&
        client == request->internal_client) {
      cache_.insert({request->external_port, request->protocol, ""});
      return kUpnpOk;
    }
    return kUpnpNotConfirmed;
  }
  return kUpnpConflicts;
}

// Sends search rounds until a datagram arrives, the time is up or the client is cancelled, then
// follows the answer's location to the description. True means that a control URL was found.
bool UPnPClient::Discover() {
  Descriptor udp(socket(AF_INET, SOCK_DGRAM, 0));
  if (udp.get() < 0 || !SetNonBlocking(udp.get())) return false;
  uint32_t destination = gateway_ip_;
  // With a known default gateway the search goes straight to it; the general SSDP address is used
  // only when there is none.
  if (destination == 0) network::base::SocketAddress::StringToIP(upnp::kSsdpAddress, &destination);
  const sockaddr_in to = ToSockaddr(destination, settings_.ssdp_port);
  const auto start = Clock::now();
  const auto give_up = start + std::chrono::milliseconds(settings_.discovery_ms);
  // Equal to start, so the first round goes out at once. With discovery_ms at 7000, rounds would
  // follow at 0, 3000 and 6000 ms.
  auto next_round = start;
  std::string datagram;
  while (Clock::now() < give_up && !cancelled_.load()) {
    if (Clock::now() >= next_round) {
      for (const char* target : upnp::kSearchTargets) {
        const std::string search = upnp::SearchRequest(target);
        sendto(udp.get(), search.data(), search.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof(to));
      }
      next_round += std::chrono::milliseconds(kSearchRoundMs);
    }
    pollfd wait{udp.get(), POLLIN, 0};
    // The nearest of the next round, the end of the search and the cancel check decides how long
    // to sleep.
    const int ms = std::min({MsLeft(next_round), MsLeft(give_up), kCancelCheckMs});
    // Timeouts and errors both go back to the loop condition, which looks at the deadline and at
    // Cancel again.
    if (poll(&wait, 1, ms) <= 0) continue;
    char buffer[upnp::kAnswerBufferBytes];
    const ssize_t got = recv(udp.get(), buffer, sizeof(buffer), 0);
    if (got < 0) continue;
    datagram.assign(buffer, static_cast<size_t>(got));
    break;
  }
  if (datagram.empty()) return false;
  // Only the first answer counts.
  const auto answer = upnp::ParseSsdpAnswer(datagram);
  if (!answer) return false;
  gateway_.service_type = answer->search_target;
  gateway_.description_url = answer->location;
  return FetchDescription();
}

// Calls Exchange directly because Soap needs the control URL that is only being learnt here. The
// URL authority is passed to the parser along with the answer.
bool UPnPClient::FetchDescription() {
  const auto url = upnp::SplitUrl(gateway_.description_url);
  if (!url) return false;
  uint32_t host = 0;
  if (!network::base::SocketAddress::StringToIP(url->host, &host)) return false;
  std::string answer;
  if (Exchange(url->host, url->port, upnp::DescriptionRequest(url->path, url->authority), &answer) <
      0)
    return false;
  const upnp::Description description = upnp::ParseDescription(answer, url->authority);
  gateway_.friendly_name = description.friendly_name;
  gateway_.model_name = description.model_name;
  gateway_.base_url = description.base_url;
  gateway_.control_url = description.control_url;
  // Speak to the service whose control URL was taken, whatever search
  // target the gateway happened to answer first.
  if (!description.service_type.empty()) gateway_.service_type = description.service_type;
  return !gateway_.control_url.empty();
}

// Runs one action on the control URL. A status outside 2xx becomes kUpnpGatewayError even when
// Exchange found no error code in the answer; gateway_error_ is then 0.
int32_t UPnPClient::Soap(const std::string& action, const upnp::Arguments& arguments,
                         std::string* answer) {
  answer->clear();
  // Cleared first so that a code left by an earlier request can't be taken for this one's, for
  // instance as a port conflict in MapPort.
  gateway_error_ = 0;
  const auto url = upnp::SplitUrl(gateway_.control_url);
  if (gateway_.control_url.empty() || !url) return kUpnpOk;
  const std::string body = upnp::SoapBody(action, gateway_.service_type, arguments);
  const std::string request =
      upnp::SoapRequest(url->path, url->authority, gateway_.service_type, action, body);
  const int32_t sent = Exchange(url->host, url->port, request, answer);
  if (sent < 0) return sent;
  if (!upnp::StatusIs2xx(*answer)) return kUpnpGatewayError;
  return kUpnpOk;
}

// One request and one answer over a fresh TCP connection. Connecting, sending and receiving each
// have their own deadline, so the whole call can last about the sum of the three. kUpnpNoAnswer
// also covers cancellation, after which the request may or may not have reached the gateway.
int32_t UPnPClient::Exchange(const std::string& host, uint16_t port, const std::string& request,
                             std::string* answer) {
  answer->clear();
  uint32_t ip = 0;
  if (!network::base::SocketAddress::StringToIP(host, &ip)) return kUpnpSocketFailure;
  Descriptor tcp(socket(AF_INET, SOCK_STREAM, 0));
  if (tcp.get() < 0 || !SetNonBlocking(tcp.get())) return kUpnpSocketFailure;
  const sockaddr_in to = ToSockaddr(ip, port);
  if (connect(tcp.get(), reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0) {
    // On a non-blocking socket EINPROGRESS means that the connection is still being made; other
    // errors are final.
    if (errno != EINPROGRESS) return kUpnpSocketFailure;
    const auto connect_until =
        Clock::now() + std::chrono::milliseconds(settings_.connect_timeout_ms);
    pollfd wait{tcp.get(), POLLOUT, 0};
    int ready = 0;
    // A poll result of 0 is just one slice run out, so the wait goes on; a positive or negative
    // result ends it.
    while (ready == 0 && MsLeft(connect_until) > 0 && !cancelled_.load())
      ready = poll(&wait, 1, std::min(kCancelCheckMs, MsLeft(connect_until)));
    if (ready <= 0) return kUpnpNoAnswer;
    int error = 0;
    socklen_t size = sizeof(error);
    // A refused connection also makes the socket writable, so only SO_ERROR tells success from
    // failure.
    if (getsockopt(tcp.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
      return kUpnpSocketFailure;
  }
  size_t sent = 0;
  const auto send_until = Clock::now() + std::chrono::milliseconds(settings_.connect_timeout_ms);
  while (sent < request.size()) {
    // send() may take part of the request, hence the offset. MSG_NOSIGNAL turns a connection
    // closed by the peer into an error; without it SIGPIPE would by default end the process.
    const ssize_t n = send(tcp.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    // A full send buffer is no failure: the code below waits for room, up to send_until.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return kUpnpSocketFailure;
    pollfd wait{tcp.get(), POLLOUT, 0};
    if (cancelled_.load() || poll(&wait, 1, std::min(kCancelCheckMs, MsLeft(send_until))) < 0)
      return kUpnpNoAnswer;
    if (Clock::now() >= send_until) return kUpnpNoAnswer;
  }
  // The answer fits one buffer, less its last byte; anything longer is cut
  // there (a gateway's answers are a few hundred bytes).
  const size_t limit = upnp::kAnswerBufferBytes - 1;
  const auto until = Clock::now() + std::chrono::milliseconds(answer_timeout_ms_);
  // With an answer timeout of 0 the loop body never runs: the request has been sent and the result
  // is kUpnpNoAnswer. UPNPPort's destructor uses this to delete mappings without waiting.
  while (Clock::now() < until && answer->size() < limit && !cancelled_.load()) {
    pollfd wait{tcp.get(), POLLIN, 0};
    if (poll(&wait, 1, std::min({kReceivePollMs, kCancelCheckMs, MsLeft(until)})) <= 0) continue;
    char buffer[upnp::kAnswerBufferBytes];
    // Asks for no more than the room left under limit, which also keeps the read within buffer.
    const ssize_t n = recv(tcp.get(), buffer, limit - answer->size(), 0);
    // The peer has closed its side, so what has arrived is the whole answer.
    if (n == 0) break;
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      break;
    }
    answer->append(buffer, static_cast<size_t>(n));
    // Ends the read as soon as the answer is complete; a gateway that keeps the connection open
    // would otherwise cost the full timeout.
    if (upnp::AnswerComplete(*answer)) break;
  }
  if (answer->empty()) return kUpnpNoAnswer;
  if (!upnp::StatusIs2xx(*answer)) {
    if (auto code = upnp::ErrorCode(*answer)) {
      gateway_error_ = *code;
      return kUpnpGatewayError;
    }
  }
  return kUpnpOk;
}

// Returns an empty string on failure, with no reason given.
std::string UPnPClient::GetExternalIPAddress() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  std::string answer;
  if (Soap("GetExternalIPAddress", {}, &answer) != kUpnpOk) return {};
  return upnp::ElementText(answer, "NewExternalIPAddress");
}

int32_t UPnPClient::AddPortMapping(const std::string& remote_host, uint16_t external_port,
                                   const std::string& protocol, uint16_t internal_port,
                                   const std::string& internal_client,
                                   const std::string& description) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  std::string answer;
  // A lease duration of 0 asks for a mapping without a time limit, so it has to be deleted
  // explicitly.
  return Soap("AddPortMapping",
              {{"NewRemoteHost", remote_host},
               {"NewExternalPort", std::to_string(external_port)},
               {"NewProtocol", protocol},
               {"NewInternalPort", std::to_string(internal_port)},
               {"NewInternalClient", internal_client},
               {"NewEnabled", "1"},
               {"NewPortMappingDescription", description},
               {"NewLeaseDuration", "0"}},
              &answer);
}

int32_t UPnPClient::DeletePortMapping(const std::string& remote_host, uint16_t external_port,
                                      const std::string& protocol) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  std::string answer;
  return Soap("DeletePortMapping",
              {{"NewRemoteHost", remote_host},
               {"NewExternalPort", std::to_string(external_port)},
               {"NewProtocol", protocol}},
              &answer);
}

// internal_client is written only on kUpnpOk, so the caller's string keeps its old value on
// failure.
int32_t UPnPClient::GetSpecificPortMappingEntry(uint16_t external_port, const std::string& protocol,
                                                std::string* internal_client) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  std::string answer;
  const int32_t result = Soap("GetSpecificPortMappingEntry",
                              {{"NewRemoteHost", ""},
                               {"NewExternalPort", std::to_string(external_port)},
                               {"NewProtocol", protocol}},
                              &answer);
  if (result == kUpnpOk) *internal_client = upnp::ElementText(answer, "NewInternalClient");
  return result;
}

// Reads the gateway's table by position. The fields, the port included, are handed over as the
// text found in the answer, and entry is untouched on failure.
int32_t UPnPClient::GetGenericPortMappingEntry(int index, GenericEntry* entry) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  std::string answer;
  const int32_t result =
      Soap("GetGenericPortMappingEntry", {{"NewPortMappingIndex", std::to_string(index)}}, &answer);
  if (result == kUpnpOk) {
    entry->external_port = upnp::ElementText(answer, "NewExternalPort");
    entry->protocol = upnp::ElementText(answer, "NewProtocol");
    entry->internal_client = upnp::ElementText(answer, "NewInternalClient");
    entry->description = upnp::ElementText(answer, "NewPortMappingDescription");
  }
  return result;
}

// Shares the searched mark with MapPort, so whichever runs first does the search and the other
// reuses its outcome.
bool UPnPClient::FindGateway() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!gateway_.searched) {
    gateway_.searched = true;
    FindLocalAddress();
    Discover();
  }
  return !gateway_.control_url.empty();
}

void UPnPClient::RemoveCachedMappings() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (cache_.empty() || !FindGateway()) return;
  size_t tried = 0;
  // The limit counts attempts, not successes, which bounds the time spent on a silent gateway.
  // Entries not reached stay cached for a later call.
  for (auto it = cache_.begin(); it != cache_.end() && tried < kMaxCachedRemovals; ++tried) {
    const auto& [port, protocol, remote_host] = *it;
    const int32_t result = DeletePortMapping(remote_host, port, protocol);
    // 714 NoSuchEntryInArray, 402 Invalid Args: the gateway has no such
    // mapping (any more).
    const bool gone = result == kUpnpOk || (result == kUpnpGatewayError &&
                                            (gateway_error_ == 714 || gateway_error_ == 402));
    // Entries the gateway may still hold are kept. erase() returns the following element, as the
    // iterator to the erased one is no longer valid.
    it = gone ? cache_.erase(it) : std::next(it);
  }
}

}  // namespace network::transport
