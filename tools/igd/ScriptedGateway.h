// A home gateway (UPnP IGD:1) on 127.0.0.1 for tests: SSDP on a UDP port,
// the device description and the WAN connection service's SOAP control on a
// TCP port. Its answers follow a script the test sets, so the odd gateways
// of the field (lower-case headers, PPP-only devices, relative control
// URLs, conflicts, silence) can be played on demand. It keeps a port
// mapping table and every request it received.
//
// Threads: one thread serves SSDP, one serves HTTP (one connection at a
// time); the accessors may be called from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace igd {

struct Script {
  // SSDP: the answer's status line, the LOCATION header's name and the
  // search target named in the answer; an empty status sends no answer.
  std::string ssdp_status = "HTTP/1.1 200 OK";
  std::string location_header = "LOCATION";
  std::string answer_target = "urn:schemas-upnp-org:service:WANIPConnection:1";
  // The description URL's path; the authority is ours unless set.
  std::string description_path = "/rootDesc.xml";
  std::string location_authority;  // empty: 127.0.0.1:<http port>
  // Description: the root start tag, the WAN connection service (WANIP or
  // WANPPP), URLBase (empty: none) and controlURL as written.
  std::string root_tag = "<root xmlns=\"urn:schemas-upnp-org:device-1-0\">";
  std::string service_type = "urn:schemas-upnp-org:service:WANIPConnection:1";
  std::string url_base;
  std::string control_url = "/ctl/IPConn";
  // SOAP: the external address reported; an errorCode every AddPortMapping
  // answers with (0: none); whether GetSpecificPortMappingEntry names
  // another host than the one mapped.
  std::string external_ip = "203.0.113.7";
  int add_error = 0;
  bool report_other_client = false;
  // HTTP: close after answering (else wait for the client to close), and
  // whether a Content-Length header is sent.
  bool close_after_answer = true;
  bool content_length = true;
  // Receive SOAP requests but never answer them.
  bool silent_soap = false;
};

struct Mapping {
  std::string internal_client;
  uint16_t internal_port = 0;
  std::string description;
};

class ScriptedGateway {
 public:
  explicit ScriptedGateway(Script script = {});
  ~ScriptedGateway();
  ScriptedGateway(const ScriptedGateway&) = delete;
  ScriptedGateway& operator=(const ScriptedGateway&) = delete;

  uint16_t ssdp_port() const { return ssdp_port_; }
  uint16_t http_port() const { return http_port_; }
  void SetScript(const Script& script);

  // Received SSDP searches and HTTP requests, in order.
  std::vector<std::string> searches();
  std::vector<std::string> requests();
  // The SOAP actions received (the SOAPAction header's text after "#").
  std::vector<std::string> actions();
  // (external port, protocol) to mapping.
  std::map<std::pair<uint16_t, std::string>, Mapping> mappings();
  void AddMapping(uint16_t external_port, const std::string& protocol, const Mapping& mapping);
  // Connections the client closed before the gateway did.
  int closed_by_client();
  // Waits until `count` connections were closed by the client (bounded only
  // against a hang).
  bool WaitForClosedByClient(int count);
  // Waits until `count` SSDP searches arrived (bounded only against a hang).
  bool WaitForSearches(size_t count);
  // Waits until `count` HTTP requests arrived (bounded only against a hang).
  bool WaitForRequests(size_t count);

 private:
  void ServeSsdp();
  void ServeHttp();
  void ServeConnection(int fd);
  std::string Answer(const std::string& request);
  std::string Description();
  std::string Soap(const std::string& action, const std::string& request);

  int ssdp_fd_ = -1;
  int http_fd_ = -1;
  int wake_fd_ = -1;
  uint16_t ssdp_port_ = 0;
  uint16_t http_port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex lock_;  // everything below
  std::condition_variable changed_;
  Script script_;
  std::vector<std::string> searches_, requests_, actions_;
  std::map<std::pair<uint16_t, std::string>, Mapping> mappings_;
  int closed_by_client_ = 0;
  std::thread ssdp_thread_, http_thread_;
};

}  // namespace igd
