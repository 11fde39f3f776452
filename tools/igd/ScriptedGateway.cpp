/*
 * Plays a UPnP gateway on two loopback sockets, each served by its own thread. A search answered
 * over UDP names a description URL, by default on the TCP port, where ServeConnection collects a
 * request and Answer replies with the description or lets Soap read and change the mapping table.
 * The script, the logs, the table and the close counter are shared under lock_, and changed_ is
 * notified when searches, requests or closes grow, so that the WaitFor calls look again.
 */
#include "ScriptedGateway.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace igd {
namespace {

constexpr int kHangBoundMs = 60000;  // no wait of the gateway lasts longer
constexpr size_t kMaxRequestBytes = 65536;

int BoundSocket(int type, uint16_t* port) {
  const int fd = socket(AF_INET, type, 0);
  if (fd < 0) throw std::runtime_error("igd: socket");
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0)
    throw std::runtime_error("igd: bind");
  // Port 0 in the bind lets the kernel pick a free port, which is read back here.
  socklen_t size = sizeof(at);
  getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
  *port = ntohs(at.sin_port);
  return fd;
}

// Takes the text between the first `open` and the next `close` after it: "<a>5</a>" with "<a>" and
// "</a>" gives "5". A missing marker and an empty value both give an empty string, so callers
// cannot tell them apart.
std::string Between(const std::string& text, const std::string& open, const std::string& close) {
  const size_t start = text.find(open);
  if (start == std::string::npos) return {};
  const size_t from = start + open.size();
  const size_t end = text.find(close, from);
  return end == std::string::npos ? std::string() : text.substr(from, end - from);
}

std::string Value(const std::string& request, const std::string& name) {
  return Between(request, "<" + name + ">", "</" + name + ">");
}

// Whether `request` holds its header block and the body its Content-Length
// announces.
bool Complete(const std::string& request) {
  const size_t head = request.find("\r\n\r\n");
  if (head == std::string::npos) return false;
  const std::string length = Between(request, "Content-Length: ", "\r\n");
  // Without the header the request ends at its blank line, as a GET does. With the blank line at
  // offset 100 and a length of 20, 124 bytes are needed.
  const size_t body = length.empty() ? 0 : std::stoul(length);
  return request.size() >= head + 4 + body;
}

// Answer recognises a failure by the <s:Fault> tag written here and turns it into status 500, so
// the two spellings must stay alike.
std::string Fault(int code, const std::string& text) {
  return "<?xml version=\"1.0\"?>\r\n<s:Envelope "
         "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
         "<faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
         "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" +
         std::to_string(code) + "</errorCode><errorDescription>" + text +
         "</errorDescription></UPnPError></detail></s:Fault></s:Body></s:Envelope>\r\n";
}

}  // namespace

ScriptedGateway::ScriptedGateway(Script script) : script_(std::move(script)) {
  // Both ports are known and the TCP socket listens before a thread starts, since the first search
  // answer may already send a client to http_port_.
  ssdp_fd_ = BoundSocket(SOCK_DGRAM, &ssdp_port_);
  http_fd_ = BoundSocket(SOCK_STREAM, &http_port_);
  listen(http_fd_, 8);
  wake_fd_ = eventfd(0, 0);
  ssdp_thread_ = std::thread(&ScriptedGateway::ServeSsdp, this);
  http_thread_ = std::thread(&ScriptedGateway::ServeHttp, this);
}

ScriptedGateway::~ScriptedGateway() {
  // The flag is set before the wake, so a woken thread finds it when it tests its loop condition.
  // Nothing reads the eventfd, so it stays readable and one write ends the polls of both threads,
  // including those inside ServeConnection. The descriptors are closed only after the joins, when
  // no thread polls them.
  stopping_.store(true);
  const uint64_t one = 1;
  (void)!write(wake_fd_, &one, sizeof(one));
  ssdp_thread_.join();
  http_thread_.join();
  close(ssdp_fd_);
  close(http_fd_);
  close(wake_fd_);
}

// A request in progress takes lock_ more than once and may see both scripts, so set the script
// before the client sends.
void ScriptedGateway::SetScript(const Script& script) {
  std::lock_guard<std::mutex> hold(lock_);
  script_ = script;
}

// The accessors return copies, which the caller can read while the threads go on appending.
std::vector<std::string> ScriptedGateway::searches() {
  std::lock_guard<std::mutex> hold(lock_);
  return searches_;
}
std::vector<std::string> ScriptedGateway::requests() {
  std::lock_guard<std::mutex> hold(lock_);
  return requests_;
}
std::vector<std::string> ScriptedGateway::actions() {
  std::lock_guard<std::mutex> hold(lock_);
  return actions_;
}
std::map<std::pair<uint16_t, std::string>, Mapping> ScriptedGateway::mappings() {
  std::lock_guard<std::mutex> hold(lock_);
  return mappings_;
}
void ScriptedGateway::AddMapping(uint16_t external_port, const std::string& protocol,
                                 const Mapping& mapping) {
  std::lock_guard<std::mutex> hold(lock_);
  mappings_[{external_port, protocol}] = mapping;
}
int ScriptedGateway::closed_by_client() {
  std::lock_guard<std::mutex> hold(lock_);
  return closed_by_client_;
}

// Counts run from construction, not from this call, so events that already happened satisfy the
// wait at once. The result is false if the count is not reached within the bound.
bool ScriptedGateway::WaitForClosedByClient(int count) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, std::chrono::milliseconds(kHangBoundMs),
                           [&] { return closed_by_client_ >= count; });
}

bool ScriptedGateway::WaitForSearches(size_t count) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, std::chrono::milliseconds(kHangBoundMs),
                           [&] { return searches_.size() >= count; });
}

bool ScriptedGateway::WaitForRequests(size_t count) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, std::chrono::milliseconds(kHangBoundMs),
                           [&] { return requests_.size() >= count; });
}

void ScriptedGateway::ServeSsdp() {
  while (!stopping_.load()) {
    pollfd waits[2] = {{ssdp_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (poll(waits, 2, -1) <= 0 || (waits[1].revents & POLLIN)) continue;
    char buffer[2048];
    sockaddr_in from{};
    socklen_t size = sizeof(from);
    const ssize_t got =
        recvfrom(ssdp_fd_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &size);
    if (got <= 0) continue;
    std::string answer;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // The search is logged before the script is asked for an answer, so WaitForSearches also
      // works with a gateway that stays silent.
      searches_.emplace_back(buffer, static_cast<size_t>(got));
      changed_.notify_all();
      if (script_.ssdp_status.empty()) continue;
      const std::string authority = script_.location_authority.empty()
                                        ? "127.0.0.1:" + std::to_string(http_port_)
                                        : script_.location_authority;
      answer = script_.ssdp_status +
               "\r\nCACHE-CONTROL: max-age=120\r\nST: " + script_.answer_target +
               "\r\nUSN: uuid:scripted::" + script_.answer_target +
               "\r\nEXT:\r\nSERVER: Scripted/1.0 UPnP/1.1\r\n" + script_.location_header +
               ": http://" + authority + script_.description_path + "\r\n\r\n";
    }
    // The answer goes straight to the address the search came from, after lock_ is released.
    sendto(ssdp_fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
  }
}

void ScriptedGateway::ServeHttp() {
  while (!stopping_.load()) {
    pollfd waits[2] = {{http_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (poll(waits, 2, -1) <= 0 || (waits[1].revents & POLLIN)) continue;
    const int fd = accept(http_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    // The connection is served on this thread, so others wait in the listen backlog until it is
    // released. One held open for a silent answer delays them too.
    ServeConnection(fd);
    close(fd);
  }
}

void ScriptedGateway::ServeConnection(int fd) {
  std::string request;
  // The poll bound starts anew with each piece received; this deadline limits the request as a
  // whole.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangBoundMs);
  // A request that reaches the size limit unfinished leaves the loop and is handled as it stands.
  while (!Complete(request) && request.size() < kMaxRequestBytes) {
    pollfd waits[2] = {{fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (poll(waits, 2, kHangBoundMs) <= 0 || (waits[1].revents & POLLIN)) return;
    char buffer[4096];
    const ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
    // A client that leaves before its request is complete adds nothing to requests_ or to
    // closed_by_client_.
    if (got <= 0) return;
    request.append(buffer, static_cast<size_t>(got));
    if (std::chrono::steady_clock::now() > give_up) return;
  }
  bool silent = false, close_after = true;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Only POST is silenced, so a client can still fetch the description. A silenced request never
    // reaches Answer: it appears in requests_, but not in actions_, and changes no mapping.
    silent = script_.silent_soap && request.rfind("POST ", 0) == 0;
    close_after = script_.close_after_answer;
  }
  // The request is done with (mappings changed) before it is counted, so a
  // test that waits for the count sees its effect.
  const std::string answer = silent ? std::string() : Answer(request);
  {
    std::lock_guard<std::mutex> hold(lock_);
    requests_.push_back(request);
    changed_.notify_all();
  }
  // If the client is already gone, the flag makes send fail instead of raising SIGPIPE, which
  // would end the process.
  if (!silent) send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
  if (close_after && !silent) return;
  // Hold the connection until the client lets go of it.
  for (;;) {
    pollfd waits[2] = {{fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    // Leaving through the bound or the shutdown skips the counter, as the client did not close
    // first.
    if (poll(waits, 2, kHangBoundMs) <= 0 || (waits[1].revents & POLLIN)) return;
    char buffer[256];
    // Further bytes are discarded. A result of 0 is an orderly close and a negative one an error
    // such as a reset; both count as closed by the client.
    if (recv(fd, buffer, sizeof(buffer), 0) <= 0) break;
  }
  std::lock_guard<std::mutex> hold(lock_);
  ++closed_by_client_;
  changed_.notify_all();
}

// Holds lock_ to the end, so a request sees one script and one state of the table. Description and
// Soap run under this lock and must not take it again, because the mutex is not recursive.
std::string ScriptedGateway::Answer(const std::string& request) {
  std::string status = "200 OK", body, type = "text/xml; charset=\"utf-8\"";
  std::lock_guard<std::mutex> hold(lock_);
  if (request.rfind("GET ", 0) == 0) {
    // The path lies between the method and the next space: in "GET /rootDesc.xml HTTP/1.1" that
    // space is at 17, so 13 characters are taken from offset 4.
    const std::string path = request.substr(4, request.find(' ', 4) - 4);
    if (path == script_.description_path) {
      body = Description();
    } else {
      status = "404 Not Found";
    }
  } else if (request.rfind("POST ", 0) == 0) {
    const std::string soap_action = Between(request, "SOAPAction: \"", "\"");
    // Without a '#', find gives npos, and adding 1 wraps to 0, so the whole header value becomes
    // the action.
    const std::string action = soap_action.substr(soap_action.find('#') + 1);
    actions_.push_back(action);
    body = Soap(action, request);
    if (body.find("<s:Fault>") != std::string::npos) status = "500 Internal Server Error";
  } else {
    status = "400 Bad Request";
  }
  std::string answer = "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\n";
  // When the length is left out, only the closing of the connection tells the client where the
  // body ends.
  if (script_.content_length) answer += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  answer += "Connection: close\r\n\r\n" + body;
  return answer;
}

// Nests the scripted service three devices deep, as IGD:1 does, so a client has to search the
// device lists and pass over two other services. The scripted values are inserted unescaped, and
// the root tag has to open an element named root to match the fixed end tag.
std::string ScriptedGateway::Description() {
  const std::string service = script_.service_type;
  const std::string url_base =
      script_.url_base.empty() ? std::string() : "<URLBase>" + script_.url_base + "</URLBase>";
  return "<?xml version=\"1.0\"?>\r\n" + script_.root_tag +
         "<specVersion><major>1</major><minor>0</minor></specVersion>" + url_base +
         "<device><deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>"
         "<friendlyName>Scripted gateway</friendlyName><modelName>Scripted</modelName>"
         "<serviceList><service><serviceType>urn:schemas-upnp-org:service:Layer3Forwarding:1"
         "</serviceType><controlURL>/ctl/L3F</controlURL></service></serviceList>"
         "<deviceList><device>"
         "<deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>"
         "<serviceList><service><serviceType>urn:schemas-upnp-org:service:"
         "WANCommonInterfaceConfig:1</serviceType><controlURL>/ctl/CmnIfCfg</controlURL>"
         "</service></serviceList><deviceList><device>"
         "<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>"
         "<serviceList><service><serviceType>" +
         service +
         "</serviceType><serviceId>urn:upnp-org:serviceId:WANConn1</serviceId>"
         "<controlURL>" +
         script_.control_url +
         "</controlURL>"
         "<eventSubURL>/evt/IPConn</eventSubURL><SCPDURL>/WANIPCn.xml</SCPDURL></service>"
         "</serviceList></device></deviceList></device></deviceList></device></root>\r\n";
}

std::string ScriptedGateway::Soap(const std::string& action, const std::string& request) {
  // The answer repeats the namespace the client used, so the same code serves WANIPConnection and
  // WANPPPConnection. It is not compared with the script's service type.
  const std::string namespace_text = Between(request, "xmlns:u=\"", "\"");
  auto ok = [&](const std::string& values) {
    return "<?xml version=\"1.0\"?>\r\n<s:Envelope "
           "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><u:" +
           action + "Response xmlns:u=\"" + namespace_text + "\">" + values + "</u:" + action +
           "Response></s:Body></s:Envelope>\r\n";
  };
  if (action == "GetExternalIPAddress")
    return ok("<NewExternalIPAddress>" + script_.external_ip + "</NewExternalIPAddress>");
  const std::string protocol = Value(request, "NewProtocol");
  const std::string port_text = Value(request, "NewExternalPort");
  // GetExternalIPAddress has returned by now; for the other actions a missing port is read as 0.
  const uint16_t port = port_text.empty() ? 0 : static_cast<uint16_t>(std::stoul(port_text));
  if (action == "AddPortMapping") {
    // A scripted error comes before the table is touched, so an existing mapping survives the
    // failed call.
    if (script_.add_error != 0) return Fault(script_.add_error, "Scripted");
    const std::string client = Value(request, "NewInternalClient");
    // The key holds port and protocol, so 5000 UDP and 5000 TCP are separate entries. The same
    // client may repeat its mapping and so replace the internal port and description; another
    // client asking for that key gets 718.
    auto it = mappings_.find({port, protocol});
    if (it != mappings_.end() && it->second.internal_client != client)
      return Fault(718, "ConflictInMappingEntry");
    mappings_[{port, protocol}] = {
        client, static_cast<uint16_t>(std::stoul(Value(request, "NewInternalPort"))),
        Value(request, "NewPortMappingDescription")};
    return ok("");
  }
  if (action == "GetSpecificPortMappingEntry") {
    auto it = mappings_.find({port, protocol});
    if (it == mappings_.end()) return Fault(714, "NoSuchEntryInArray");
    // Only the answer names the other host; the table keeps the real client, which mappings()
    // still shows.
    const std::string client =
        script_.report_other_client ? std::string("192.168.77.99") : it->second.internal_client;
    return ok("<NewInternalPort>" + std::to_string(it->second.internal_port) +
              "</NewInternalPort><NewInternalClient>" + client +
              "</NewInternalClient><NewEnabled>1</NewEnabled><NewPortMappingDescription>" +
              it->second.description +
              "</NewPortMappingDescription><NewLeaseDuration>0</NewLeaseDuration>");
  }
  if (action == "DeletePortMapping") {
    // erase returns how many entries it removed, so 0 means that nothing was mapped under this
    // key.
    if (mappings_.erase({port, protocol}) == 0) return Fault(714, "NoSuchEntryInArray");
    return ok("");
  }
  // Answer has already logged the action's name, so actions() also lists those refused here.
  return Fault(401, "Invalid Action");
}

}  // namespace igd
