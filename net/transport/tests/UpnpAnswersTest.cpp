// Reading the gateway's answers: URLs, descriptions, status lines, fault
// codes and the end of an answer.
#include <gtest/gtest.h>

#include <string>

#include "net/transport/UpnpAnswers.h"

namespace network::transport::upnp {
namespace {

// Feeds literal text to the parsers for a UPnP gateway's answers and checks both the values read
// and the inputs refused. Together the functions cover a discovery: a datagram names a service and
// a description URL, the URL splits into parts, the description yields the control URL, and HTTP
// answers are checked for completeness, status and fault codes. Refusal shows as an empty
// optional, empty strings or false, depending on the function.
TEST(UpnpAnswers, DescriptionUrlsSplitIntoHostPortAndPath) {
  struct Case {
    const char* url;
    bool valid;
    const char* host;
    // The type holds at most 65535, so the row with port 99999 must be refused rather than wrapped
    // to 34463.
    uint16_t port;
    const char* path;
    // The host part as the URL wrote it: no port is added when none was given, although port then
    // reads 80.
    const char* authority;
  } cases[] = {
      {"http://192.168.1.1:5431/dyndev/uuid:0000", true, "192.168.1.1", 5431, "/dyndev/uuid:0000",
       "192.168.1.1:5431"},
      {"http://192.168.1.1/rootDesc.xml", true, "192.168.1.1", 80, "/rootDesc.xml", "192.168.1.1"},
      {"http://192.168.1.1", true, "192.168.1.1", 80, "", "192.168.1.1"},
      {"192.168.1.1:5431/rootDesc.xml", false, "", 0, "", ""},
      {"http:///rootDesc.xml", false, "", 0, "", ""},
      {"http://:5431/x", false, "", 0, "", ""},
      {"http://192.168.1.1:99999/x", false, "", 0, "", ""},
      {"http://192.168.1.1:80x/x", false, "", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto url = SplitUrl(c.url);
    ASSERT_EQ(url.has_value(), c.valid);
    // Refused URLs end here; the zeros and empty strings in their rows are not compared.
    if (!url) continue;
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->path, c.path);
    EXPECT_EQ(url->authority, c.authority);
  }
}

// Nests the services three devices deep: gateway, WAN device, WAN connection device. root is the
// opening tag alone, so a test can vary its namespace and attributes. An empty url_base leaves an
// empty URLBase element in the text, not a missing one.
std::string DescriptionText(const std::string& root, const std::string& url_base,
                            const std::string& services) {
  return root + "<URLBase>" + url_base +
         "</URLBase><device><deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1"
         "</deviceType><deviceList><device><deviceType>urn:schemas-upnp-org:device:WANDevice:1"
         "</deviceType><deviceList><device><deviceType>"
         "urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType><serviceList>" +
         services + "</serviceList></device></deviceList></device></deviceList></device></root>";
}

std::string Service(const std::string& type, const std::string& control) {
  return "<service><serviceType>" + type + "</serviceType><controlURL>" + control +
         "</controlURL></service>";
}

TEST(UpnpAnswers, TheDescriptionWalkFindsTheWanConnectionsControlUrl) {
  const std::string root = "<root xmlns=\"urn:schemas-upnp-org:device-1-0\">";
  struct Case {
    const char* name;
    std::string text;
    const char* control;
    const char* service;
  } cases[] = {
      {"base without a final slash",
       DescriptionText(root, "http://10.0.0.1:5431", Service(kWanIpService, "/ctl/IPConn")),
       "http://10.0.0.1:5431/ctl/IPConn", kWanIpService},
      {"base with a final slash",
       DescriptionText(root, "http://10.0.0.1:5431/", Service(kWanIpService, "/ctl/IPConn")),
       "http://10.0.0.1:5431/ctl/IPConn", kWanIpService},
      {"no base", DescriptionText(root, "", Service(kWanIpService, "/ctl/IPConn")),
       "http://gw:80/ctl/IPConn", kWanIpService},
      {"absolute control URL kept",
       DescriptionText(root, "", Service(kWanIpService, "http://10.0.0.9:1/c")),
       "http://10.0.0.9:1/c", kWanIpService},
      {"PPP only", DescriptionText(root, "", Service(kWanPppService, "/ctl/PPP")),
       "http://gw:80/ctl/PPP", kWanPppService},
      {"IP preferred over PPP",
       DescriptionText(root, "",
                       Service(kWanPppService, "/ctl/PPP") + Service(kWanIpService, "/ip")),
       "http://gw:80/ip", kWanIpService},
      {"root with more attributes",
       DescriptionText("<root xmlns=\"urn:schemas-upnp-org:device-1-0\" configId=\"1337\">", "",
                       Service(kWanIpService, "/ctl/IPConn")),
       "http://gw:80/ctl/IPConn", kWanIpService},
      {"root of another namespace",
       DescriptionText("<root xmlns=\"urn:example:other\">", "", Service(kWanIpService, "/c")), "",
       ""},
      {"IGD:2 only",
       DescriptionText(root, "", Service("urn:schemas-upnp-org:service:WANIPConnection:2", "/c")),
       "", ""},
      {"cut short", DescriptionText(root, "", Service(kWanIpService, "/c")).substr(0, 200), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second argument stands in when URLBase is empty, so /ctl/IPConn is resolved against
    // gw:80. With a base, a single slash joins the two whether or not the base ends in one. The
    // text cut at 200 characters stops before the first service, so both results are empty.
    const Description description = ParseDescription(c.text, "gw:80");
    EXPECT_EQ(description.control_url, c.control);
    EXPECT_EQ(description.service_type, c.service);
  }
}

TEST(UpnpAnswers, SsdpAnswersNeedA2xxStatusATargetAndALocation) {
  struct Case {
    const char* datagram;
    bool valid;
    const char* target;
    const char* location;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:service:WANIPConnection:1\r\n"
       "location:   http://192.168.1.1:5431/desc\r\n\r\n",
       true, kWanIpService, "http://192.168.1.1:5431/desc"},
      {"HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
       "USN: x::urn:schemas-upnp-org:service:WANPPPConnection:1\r\nLocation: http://h/d\r\n\r\n",
       true, kWanPppService, "http://h/d"},
      {"HTTP/1.1 404 Not Found\r\nST: urn:schemas-upnp-org:service:WANIPConnection:1\r\n"
       "LOCATION: http://h/d\r\n\r\n",
       false, "", ""},
      {"HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\nLOCATION: http://h/d\r\n\r\n", false, "", ""},
      {"HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:service:WANIPConnection:1\r\n\r\n", false, "",
       ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.datagram);
    // Header names match regardless of case, and spaces before the value are skipped. The second
    // row has a gateway device in ST and the PPP service at the end of USN, and the service is
    // what comes back as the target.
    const auto answer = ParseSsdpAnswer(c.datagram);
    ASSERT_EQ(answer.has_value(), c.valid);
    if (!answer) continue;
    EXPECT_EQ(answer->search_target, c.target);
    EXPECT_EQ(answer->location, c.location);
  }
}

TEST(UpnpAnswers, AnAnswerIsCompleteOnceItsAnnouncedBodyArrived) {
  const std::string head = "HTTP/1.1 200 OK\r\ncontent-length: 20\r\n\r\n";
  EXPECT_FALSE(AnswerComplete(head));
  // Twenty body bytes are announced: 19 are too few, 20 are enough.
  EXPECT_FALSE(AnswerComplete(head + std::string(19, 'x')));
  EXPECT_TRUE(AnswerComplete(head + std::string(20, 'x')));
  // Without a length the end cannot be told from the text, so the answer does not count as
  // complete even with a body.
  EXPECT_FALSE(AnswerComplete("HTTP/1.1 200 OK\r\n\r\nbody"));
  // Twenty nines exceed a 64-bit unsigned integer; the answer stays incomplete instead of the
  // length wrapping to a smaller one.
  EXPECT_FALSE(AnswerComplete("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n"));
  // The header has not ended, and more digits of the length may follow.
  EXPECT_FALSE(AnswerComplete("HTTP/1.1 200 OK\r\nContent-Length: 2"));
}

TEST(UpnpAnswers, StatusLinesAndFaultCodes) {
  EXPECT_TRUE(StatusIs2xx("HTTP/1.1 200 OK\r\n"));
  EXPECT_TRUE(StatusIs2xx("HTTP/1.0 204"));
  EXPECT_FALSE(StatusIs2xx("HTTP/1.1 500 Internal Server Error\r\n"));
  EXPECT_FALSE(StatusIs2xx("garbage"));
  EXPECT_FALSE(StatusIs2xx(""));
  EXPECT_EQ(ErrorCode("<errorCode>718</errorCode>"), 718);
  EXPECT_EQ(ErrorCode("<errorCode> 402</errorCode>"), 402);
  EXPECT_EQ(ErrorCode("<errorCode>x</errorCode>"), std::nullopt);
  // Too large for a 32-bit int, so there is no code rather than a wrapped one.
  EXPECT_EQ(ErrorCode("<errorCode>99999999999</errorCode>"), std::nullopt);
  // Without the closing tag the number may be cut short, so it is not used.
  EXPECT_EQ(ErrorCode("<errorCode>718"), std::nullopt);
  // The first of several matching elements wins.
  EXPECT_EQ(ElementText("<a>1</a><a>2</a>", "a"), "1");
  EXPECT_EQ(ElementText("<a>1", "a"), "");
  EXPECT_EQ(MappingDescription("QV UPNP 1.0.0.0", "UDP", 5000), "|QV UPNP 1.0.0.0|UDP|5000|");
}

}  // namespace
}  // namespace network::transport::upnp
