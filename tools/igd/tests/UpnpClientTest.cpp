// The UPnP client against the scripted gateway on loopback: the exact texts
// it sends, and how it reads gateways that answer in the field's odd ways.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScriptedGateway.h"
#include "net/transport/UpnpAnswers.h"
#include "net/transport/UpnpClient.h"

namespace network::transport {
namespace {

// A LAN adapter at `local` whose default gateway is the scripted one.
UpnpSettings SettingsFor(const igd::ScriptedGateway& gateway,
                         const std::string& local = "192.168.77.2") {
  UpnpSettings settings;
  // The lambda keeps its own copy of `local`, because the client calls it after this function has
  // returned and the reference parameter may be gone by then.
  settings.adapters = [local] {
    return std::optional<std::vector<network::base::AdapterInfo>>(
        {{"lo-as-lan", local, "127.0.0.1", false}});
  };
  settings.ssdp_port = gateway.ssdp_port();
  return settings;
}

// Only the ports are filled in. The client's address and the description are left to the code
// under test, and the exact-text test below shows what it puts there: the adapter's address and
// the QV UPNP text.
UpnpMappingRequest Request(uint16_t port) {
  UpnpMappingRequest request;
  request.internal_port = port;
  request.external_port = port;
  return request;
}

TEST(UpnpClient, PrivateOrUnknownLocalAddressesAreMappedOthersRefusedWithoutTraffic) {
  struct Case {
    const char* local;
    int32_t result;
  } cases[] = {
      {"10.1.2.3", kUpnpOk},           {"172.20.0.5", kUpnpOk},
      {"192.168.0.10", kUpnpOk},       {"0.0.0.0", kUpnpOk},
      {"172.32.0.1", kUpnpNotPrivate}, {"192.169.0.1", kUpnpNotPrivate},
      {"8.8.8.8", kUpnpNotPrivate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.local);
    // A fresh gateway for each case, so that the searches, requests and mappings counted below
    // belong to this address alone.
    igd::ScriptedGateway gateway;
    UPnPClient client(SettingsFor(gateway, c.local));
    UpnpMappingRequest request = Request(5000);
    EXPECT_EQ(client.MapPort(&request, false), c.result);
    // The refusal has to come before discovery: neither a search nor an HTTP request may have
    // reached the gateway.
    if (c.result == kUpnpNotPrivate) {
      EXPECT_TRUE(gateway.searches().empty());
      EXPECT_TRUE(gateway.requests().empty());
    } else {
      EXPECT_EQ(gateway.mappings().count({5000, "UDP"}), 1u);
    }
  }
}

TEST(UpnpClient, AMappingSendsTheGatewayTheExactTextsAndIsConfirmed) {
  igd::ScriptedGateway gateway;
  UPnPClient client(SettingsFor(gateway));
  UpnpMappingRequest request = Request(5000);
  ASSERT_EQ(client.MapPort(&request, false), kUpnpOk);

  // The searches are read by index up to 2, so all three must have been recorded before the list
  // is copied.
  ASSERT_TRUE(gateway.WaitForSearches(3));
  const auto searches = gateway.searches();
  // HOST names the standard multicast group and port 1900 even though the search goes to the
  // scripted gateway's own port; the text does not follow ssdp_port. The order of the three
  // targets is fixed too: PPP connection, IP connection, then the device.
  EXPECT_EQ(searches[0],
            "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
            "MX: 6\r\nST: urn:schemas-upnp-org:service:WANPPPConnection:1\r\n\r\n");
  EXPECT_NE(searches[1].find("ST: urn:schemas-upnp-org:service:WANIPConnection:1\r\n"),
            std::string::npos);
  EXPECT_NE(searches[2].find("ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"),
            std::string::npos);

  const std::string authority = "127.0.0.1:" + std::to_string(gateway.http_port());
  const auto requests = gateway.requests();
  // The description, AddPortMapping and the confirming look-up. The external address is not among
  // them: MapPort alone does not ask for it.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0],
            "GET /rootDesc.xml HTTP/1.1\r\nHOST: " + authority + "\r\nACCEPT-LANGUAGE: en\r\n\r\n");
  // Compared byte for byte, odd spacing included. The two line ends after the closing Envelope tag
  // belong to the body, so the Content-Length expected below counts them.
  const std::string body =
      "<?xml version=\"1.0\"?><s:Envelope\r\n    "
      "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"\r\n    "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n  <s:Body>\r\n"
      "    <u:AddPortMapping xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">\r\n"
      "<NewRemoteHost></NewRemoteHost><NewExternalPort>5000</NewExternalPort>"
      "<NewProtocol>UDP</NewProtocol><NewInternalPort>5000</NewInternalPort>"
      "<NewInternalClient>192.168.77.2</NewInternalClient><NewEnabled>1</NewEnabled>"
      "<NewPortMappingDescription>|QV UPNP 1.0.0.0|UDP|5000|</NewPortMappingDescription>"
      "<NewLeaseDuration>0</NewLeaseDuration>    </u:AddPortMapping>\r\n  </s:Body>\r\n"
      "</s:Envelope>\r\n\r\n";
  EXPECT_EQ(requests[1], "POST /ctl/IPConn HTTP/1.1\r\nHOST: " + authority +
                             "\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nSOAPAction: "
                             "\"urn:schemas-upnp-org:service:WANIPConnection:1#AddPortMapping\""
                             "\r\n\r\n" +
                             body);
  EXPECT_EQ(gateway.actions(),
            (std::vector<std::string>{"AddPortMapping", "GetSpecificPortMappingEntry"}));
  // The gateway stores the description wrapped with protocol and port between bars, not the bare
  // text that the request carries.
  EXPECT_EQ(gateway.mappings().at({5000, "UDP"}).description, "|QV UPNP 1.0.0.0|UDP|5000|");
  EXPECT_EQ(client.GetExternalIPAddress(), "203.0.113.7");
  EXPECT_EQ(client.cached_mappings(), 1u);

  // Removal works on both sides: the entry is deleted at the gateway and dropped from the client's
  // own list.
  client.RemoveCachedMappings();
  EXPECT_TRUE(gateway.mappings().empty());
  EXPECT_EQ(client.cached_mappings(), 0u);
}

// A 718 comes about in two ways here: from a real entry of another host on port 5000, which a
// different port avoids, and from add_error, which refuses whatever port is asked for. With
// retries the first ends in success and the second in kUpnpConflicts once the client gives up.
TEST(UpnpClient, GatewayFaultsAndUnconfirmedMappingsGiveTheirResultCodes) {
  struct Case {
    const char* name;
    int add_error;
    bool taken_by_other;
    // The gateway accepts the mapping but its look-up names another client. That is no gateway
    // fault, so the code expected is kUpnpNotConfirmed with a gateway error of 0.
    bool report_other_client;
    bool random_retry;
    int32_t result;
    int32_t gateway_error;
  } cases[] = {
      {"conflict", 0, true, false, false, kUpnpGatewayError, 718},
      {"scripted 718", 718, false, false, false, kUpnpGatewayError, 718},
      {"other fault", 606, false, false, false, kUpnpGatewayError, 606},
      {"reported for another host", 0, false, true, false, kUpnpNotConfirmed, 0},
      {"conflict with retries moves the port", 0, true, false, true, kUpnpOk, 0},
      {"always 718 with retries", 718, false, false, true, kUpnpConflicts, 718},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    igd::Script script;
    script.add_error = c.add_error;
    script.report_other_client = c.report_other_client;
    igd::ScriptedGateway gateway(script);
    if (c.taken_by_other) gateway.AddMapping(5000, "UDP", {"192.168.77.50", 5000, "theirs"});
    UPnPClient client(SettingsFor(gateway));
    UpnpMappingRequest request = Request(5000);
    EXPECT_EQ(client.MapPort(&request, c.random_retry), c.result);
    // After a retry that succeeds this is 0 again, although the first attempt met a 718.
    EXPECT_EQ(client.gateway_error(), c.gateway_error);
    // MapPort writes the port it moved to back into the request. 5000 lies within these bounds
    // itself, so it is the look-up that proves the move: under 5000 the gateway still holds
    // 192.168.77.50.
    if (c.random_retry && c.result == kUpnpOk) {
      EXPECT_GE(request.external_port, 2049);
      EXPECT_LE(request.external_port, 65533);
      EXPECT_EQ(gateway.mappings().at({request.external_port, "UDP"}).internal_client,
                "192.168.77.2");
    }
  }
}

TEST(UpnpClient, DiscoveryReadsTheGatewaysOddAnswers) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything. That is why
    // the gateway's port is written as %PORT% there and filled in by the loop.
    void (*script)(igd::Script*);
    const char* service;
  } cases[] = {
      {"lower-case location header", [](igd::Script* s) { s->location_header = "location"; },
       upnp::kWanIpService},
      {"PPP-only gateway", [](igd::Script* s) { s->service_type = upnp::kWanPppService; },
       upnp::kWanPppService},
      // The first answer names the device; the control URL is the IP
      // connection's, and so are the namespace and SOAPAction.
      {"answer for the device",
       [](igd::Script* s) {
         s->answer_target = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";
       },
       upnp::kWanIpService},
      // UPnP 1.1 gateways add attributes to the root element.
      {"root with configId",
       [](igd::Script* s) {
         s->root_tag = "<root xmlns=\"urn:schemas-upnp-org:device-1-0\" configId=\"1337\">";
       },
       upnp::kWanIpService},
      {"absolute control URL",
       [](igd::Script* s) { s->control_url = "http://127.0.0.1:%PORT%/ctl/IPConn"; },
       upnp::kWanIpService},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    igd::ScriptedGateway gateway;
    igd::Script script;
    c.script(&script);
    const std::string port = std::to_string(gateway.http_port());
    if (size_t at = script.control_url.find("%PORT%"); at != std::string::npos)
      script.control_url.replace(at, 6, port);
    gateway.SetScript(script);
    UPnPClient client(SettingsFor(gateway));
    UpnpMappingRequest request = Request(6000);
    ASSERT_EQ(client.MapPort(&request, false), kUpnpOk);
    EXPECT_EQ(client.service_type(), c.service);
    // The same absolute URL is expected whether the description gave a path or a full address. The
    // PPP case keeps this path as well, since its script changes only the service type.
    EXPECT_EQ(client.control_url(), "http://127.0.0.1:" + port + "/ctl/IPConn");
    const auto requests = gateway.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(requests[1].find("SOAPAction: \"" + std::string(c.service) + "#AddPortMapping\""),
              std::string::npos);
    EXPECT_NE(requests[1].find("xmlns:u=\"" + std::string(c.service) + "\""), std::string::npos);
  }
}

TEST(UpnpClient, AFailedDiscoveryAnswersNoGatewayAgainWithoutSendingAnything) {
  igd::Script script;
  script.ssdp_status = "HTTP/1.1 404 Not Found";
  igd::ScriptedGateway gateway(script);
  UPnPClient client(SettingsFor(gateway));
  UpnpMappingRequest request = Request(5000);
  EXPECT_EQ(client.MapPort(&request, false), kUpnpNoGateway);
  // One round of three searches went out before the answer came.
  ASSERT_TRUE(gateway.WaitForSearches(3));
  const size_t searches = gateway.searches().size();
  // From here on the gateway would answer properly, so a second kUpnpNoGateway can only come from
  // the failure the client remembers. The unchanged search count confirms that it did not ask
  // again.
  gateway.SetScript({});
  EXPECT_EQ(client.MapPort(&request, false), kUpnpNoGateway);
  EXPECT_EQ(gateway.searches().size(), searches);
  EXPECT_TRUE(gateway.requests().empty());
}

TEST(UpnpClient, AnAnswerEndsAtItsContentLengthWhileTheGatewayKeepsTheConnection) {
  igd::Script script;
  // With the connection left open, the end of the stream never marks the end of an answer.
  script.close_after_answer = false;
  igd::ScriptedGateway gateway(script);
  UpnpSettings settings = SettingsFor(gateway);
  settings.answer_timeout_ms = 600000;  // only the announced length can end the reading
  UPnPClient client(settings);
  UpnpMappingRequest request = Request(5000);
  ASSERT_EQ(client.MapPort(&request, false), kUpnpOk);
  // The description, AddPortMapping and the confirming look-up.
  EXPECT_TRUE(gateway.WaitForClosedByClient(3));
  EXPECT_EQ(gateway.requests().size(), 3u);
}

// A missing answer leaves open whether the gateway made the mapping, unlike a fault, which says it
// did not. The client therefore has to keep the entry in its list and delete it later, or a
// mapping could stay behind on the gateway.
TEST(UpnpClient, AnUnansweredMappingIsRememberedAndRemovedLater) {
  igd::Script script;
  // Discovery and the description are still answered; only the SOAP actions get silence, so the
  // failure is kUpnpNoAnswer and not kUpnpNoGateway.
  script.silent_soap = true;
  igd::ScriptedGateway gateway(script);
  UpnpSettings settings = SettingsFor(gateway);
  settings.answer_timeout_ms = 200;
  UPnPClient client(settings);
  UpnpMappingRequest request = Request(5000);
  EXPECT_EQ(client.MapPort(&request, false), kUpnpNoAnswer);
  EXPECT_EQ(client.cached_mappings(), 1u);
  // The gateway made it after all; it answers now.
  gateway.SetScript({});
  gateway.AddMapping(5000, "UDP", {"192.168.77.2", 5000, "ours"});
  // The 200 ms were only there to make the first wait short. The deletion gets the longer limit,
  // which must be set before it is sent.
  client.set_answer_timeout_ms(9000);
  client.RemoveCachedMappings();
  EXPECT_EQ(client.cached_mappings(), 0u);
  EXPECT_TRUE(gateway.mappings().empty());
}

TEST(UpnpClient, AGatewayThatCannotBeReachedAnswersNoGateway) {
  uint16_t closed_port = 0;
  {
    // Made only to learn a port number: the gateway is destroyed at the end of this block, which
    // leaves the port with no listener.
    igd::ScriptedGateway gone;
    closed_port = gone.ssdp_port();
  }
  UpnpSettings settings;
  settings.adapters = [] {
    return std::optional<std::vector<network::base::AdapterInfo>>(
        {{"lan", "192.168.77.2", "127.0.0.1", false}});
  };
  settings.ssdp_port = closed_port;
  // Nothing will answer, so this limit is what keeps the test short.
  settings.discovery_ms = 300;
  UPnPClient client(settings);
  UpnpMappingRequest request = Request(5000);
  EXPECT_EQ(client.MapPort(&request, false), kUpnpNoGateway);
}

}  // namespace
}  // namespace network::transport
