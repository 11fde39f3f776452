// Stanzas the managers build and answers they interpret, without a server;
// the control-service query against the stand-in service.
#include <gloox/parser.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "../src/ControlServiceQuery.h"
#include "../src/StanzaErrors.h"
#include "TestHelpers.h"
#include "managers/AccountName.h"
#include "managers/Registration.h"
#include "testsupport/Net.h"
#include "testsupport/Process.h"
#include "testsupport/ServerStart.h"
#include "testsupport/TempDir.h"

namespace managertest {
namespace {

// Parses one element.
class TagReader : public gloox::TagHandler {
 public:
  // The parser calls handleTag from within feed, so the result is ready when feed returns. The
  // text is copied because feed takes a modifiable string. Moving the tag out leaves the reader
  // empty, and XML that never completes an element gives null.
  std::unique_ptr<gloox::Tag> Read(const std::string& xml) {
    gloox::Parser parser(this);
    std::string text = xml;
    parser.feed(text);
    return std::move(tag_);
  }
  // The parser keeps ownership of the tag it passes, so only a clone can outlive the call.
  void handleTag(gloox::Tag* tag) override { tag_.reset(tag->clone()); }

 private:
  std::unique_ptr<gloox::Tag> tag_;
};

// A parse failure is recorded with its text but does not stop the test, so the caller may receive
// null. The caller owns the tag; a call such as Xml(text).get() is valid only until the end of
// that full expression.
std::unique_ptr<gloox::Tag> Xml(const std::string& text) {
  TagReader reader;
  auto tag = reader.Read(text);
  EXPECT_TRUE(tag) << text;
  return tag;
}

// An answer without an error element and an error without a condition both give 31. A condition
// that has no code, here policy-violation, gives -1, which keeps it apart from the positive codes.
TEST(StanzaErrors, ConditionsMapToTheirCodes) {
  struct Case {
    const char* xml;
    int code;
  } cases[] = {
      {"<iq type='error'/>", 31},
      {"<iq type='error'><error type='cancel'/></iq>", 31},
      {"<iq type='error'><error><bad-request xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
       "</error></iq>",
       32},
      {"<iq type='error'><error><conflict xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
       "</error></iq>",
       33},
      {"<iq type='error'><error><service-unavailable "
       "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>",
       50},
      {"<iq type='error'><error><unexpected-request "
       "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>",
       53},
      {"<iq type='error'><error><policy-violation "
       "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>",
       -1},
  };
  for (const Case& c : cases) EXPECT_EQ(im::StanzaErrorCode(Xml(c.xml).get()), c.code) << c.xml;
}

TEST(Registration, PhoneRegistrationSendsItsFieldsInFlagOrderWithTheCountryCodeLast) {
  gloox::RegistrationFields fields;
  fields.countrycode = "86";
  fields.phone = "13800000009";
  fields.password = std::string(64, 'c');
  fields.name = "Nick";
  fields.username = "never-sent";
  // The mask selects what is sent, not the filled-in fields: 0x1080C has the four bits 0x4, 0x8,
  // 0x800 and 0x10000, and four children come out. The username is set, yet it is left out because
  // its flag is not in the mask.
  std::unique_ptr<gloox::Tag> query(gloox::Registration::buildCreateQuery(0x1080C, fields));
  std::vector<std::string> names;
  for (const gloox::Tag* child : query->children()) names.push_back(child->name());
  EXPECT_EQ(names, (std::vector<std::string>{"password", "name", "phone", "countrycode"}));
  EXPECT_EQ(query->xmlns(), "jabber:iq:register");
}

// Turns the three result callbacks into text with different prefixes, so comparing one list checks
// which callback ran, how often and with what value.
struct Results : gloox::RegistrationHandler {
  void handleRegistrationFields(const gloox::JID&, int, std::string) override {}
  void handleAlreadyRegistered(const gloox::JID&) override {}
  // The blank before the text is written even when the text is empty, so a bare code 10 reads
  // "result 10 " with a trailing blank.
  void handleRegistrationResult(const gloox::JID&, int result, const std::string& text) override {
    seen.push_back("result " + std::to_string(result) + " " + text);
  }
  void handleDataForm(const gloox::JID&, const gloox::Tag&) override {}
  void handleOOB(const gloox::JID&, const gloox::Tag&) override {}
  void handleVerifyCodeResult(const gloox::JID&, int result) override {
    seen.push_back("code " + std::to_string(result));
  }
  void handleVerifyPhoneResult(const gloox::JID&, int result) override {
    seen.push_back("verify " + std::to_string(result));
  }
  std::vector<std::string> seen;
};

// The context picks the callback: 1 reports "result", 4 "code" and 5 "verify". A result without a
// query is silent for 1 and 5 but means "code 0" for 4. Errors are read from the numeric code or
// from the condition: code 409 and conflict both give 2, even when not-allowed stands before
// conflict, while gone gives 10.
TEST(Registration, AnswersBecomeHandlerResults) {
  struct Case {
    const char* xml;
    int context;
    const char* expected;  // "" = nothing reported
  } cases[] = {
      {"<iq type='result'><query xmlns='jabber:iq:register'><uid>20001</uid></query></iq>", 1,
       "result 0 20001"},
      {"<iq type='result'><query xmlns='jabber:iq:register'/></iq>", 1, "result 10 "},
      {"<iq type='result'/>", 1, ""},
      {"<iq type='result'><query xmlns='jabber:iq:register'><authcode status='timeout'/>"
       "</query></iq>",
       5, "verify 9"},
      {"<iq type='result'><query xmlns='jabber:iq:register'><authcode status='ok'/>"
       "</query></iq>",
       5, "verify 10"},
      {"<iq type='result'><query xmlns='jabber:iq:register'><authcode status='fail'/>"
       "</query></iq>",
       5, "verify 4"},
      {"<iq type='result'><query xmlns='jabber:iq:register'/></iq>", 5, "verify 10"},
      {"<iq type='result'/>", 5, ""},
      {"<iq type='error'><error code='409'/></iq>", 1, "result 2 "},
      {"<iq type='error'><error><not-allowed/><conflict/></error></iq>", 1, "result 2 "},
      {"<iq type='error'><error><gone/></error></iq>", 1, "result 10 "},
      {"<iq type='error'><error><conflict/></error></iq>", 4, "code 2"},
      {"<iq type='error'><error code='400'/></iq>", 5, "verify 4"},
      {"<iq type='result'/>", 4, "code 0"},
  };
  for (const Case& c : cases) {
    // No client is needed, because handleIqID is called directly with the parsed answer.
    gloox::Registration registration(nullptr);
    Results results;
    registration.registerRegistrationHandler(&results);
    registration.handleIqID(Xml(c.xml).get(), c.context);
    // The empty string has to become an empty list; a list holding one empty string would not
    // equal "nothing reported".
    const std::vector<std::string> expected = std::string(c.expected).empty()
                                                  ? std::vector<std::string>{}
                                                  : std::vector<std::string>{c.expected};
    EXPECT_EQ(results.seen, expected) << c.xml << " context " << c.context;
  }
}

// The control-service stand-in as a child process.
class ControlService {
 public:
  // The initialisers depend on the member order: the requests path is built from dir_, and the
  // lambda that starts the child uses that path. The extra options go after the fixed ones.
  explicit ControlService(std::vector<std::string> extra)
      : requests_(dir_.path() / "requests"),
        server_(testsupport::StartServer({.name = "controlservice"}, [&](uint16_t port) {
          std::vector<std::string> argv = {
              std::string(QUORVANE_TOOLS_DIR) + "/controlservice/controlservice", "--listen",
              std::to_string(port), "--requests-file", requests_.string()};
          argv.insert(argv.end(), extra.begin(), extra.end());
          return testsupport::ProcessGuard(argv);
        })) {}
  uint16_t port() const { return server_.port; }
  // Reads the file anew on each call, so it returns what the service has written up to that
  // moment.
  std::string Requests() const {
    std::ifstream in(requests_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  // Declared first and so destroyed last, after the server that writes into it.
  testsupport::TempDir dir_;
  std::filesystem::path requests_;
  testsupport::StartedServer server_;
};

// The outputs start as "unchanged" and -5, so a case shows whether each was written. The two are
// judged separately: "host.example.org" is taken while port 0 beside it is not, and 99999 is
// refused too. Result 0 means that the exchange worked, even if neither value was usable.
TEST(ControlServiceQuery, AnswerVariants) {
  struct Case {
    std::vector<std::string> options;
    // Matters in the slow case, where the service waits 3000 ms and the query gives up after 300
    // ms with -18, the same result as for an answer cut short.
    int timeoutMs;
    int result;
    std::string ip;
    int port;
  } cases[] = {
      {{"--ip", "10.1.2.3", "--port", "5223"}, 10000, 0, "10.1.2.3", 5223},
      {{"--variant", "missing"}, 10000, 0, "unchanged", -5},
      {{"--variant", "ip-only", "--ip", "10.1.2.4"}, 10000, 0, "10.1.2.4", -5},
      {{"--variant", "cut"}, 10000, -18, "unchanged", -5},
      {{"--variant", "slow", "--delay-ms", "3000"}, 300, -18, "unchanged", -5},
      {{"--variant", "huge"}, 10000, im::ControlServiceQuery::kAnswerTooLarge, "unchanged", -5},
      {{"--ip", "10.0.0.1;rm -rf", "--port", "99999"}, 10000, 0, "unchanged", -5},
      {{"--ip", "host.example.org", "--port", "0"}, 10000, 0, "host.example.org", -5},
  };
  for (const Case& c : cases) {
    // The variant is fixed on the command line, so each case needs its own service.
    ControlService service(c.options);
    im::ControlServiceQuery query;
    std::string ip = "unchanged";
    int port = -5;
    EXPECT_EQ(query.Query("127.0.0.1", service.port(), ip, port, c.timeoutMs), c.result)
        << c.options.back();
    EXPECT_EQ(ip, c.ip) << c.options.back();
    EXPECT_EQ(port, c.port) << c.options.back();
  }
}

TEST(ControlServiceQuery, TwoQueriesBothReachTheServiceWithTheRequestDocument) {
  ControlService service({"--ip", "10.9.8.7", "--port", "5222"});
  im::ControlServiceQuery query;
  // One query object is used for both rounds, which shows that neither a finished query nor the
  // Cancel after it spoils the next.
  for (int i = 0; i < 2; ++i) {
    std::string ip;
    int port = 0;
    ASSERT_EQ(query.Query("127.0.0.1", service.port(), ip, port, 10000), 0);
    EXPECT_EQ(ip, "10.9.8.7");
    EXPECT_EQ(port, 5222);
    query.Cancel();  // between queries: no effect
  }
  const std::string request = im::ControlServiceQuery::RequestDocument();
  // The document is compared byte for byte, including the attribute names as they are spelled
  // here.
  EXPECT_EQ(request,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<request clienttype=\"normal\" severtype=\"normal\"/>\n");
  // The start-up probe of the listener shows as an empty request.
  std::vector<std::string> received;
  std::stringstream all(service.Requests());
  // The requests are separated by the byte 0x1E. Empty pieces are dropped, so exactly two
  // documents must remain; a lost or repeated request would change the count.
  for (std::string one; std::getline(all, one, '\x1e');) {
    if (!one.empty()) received.push_back(one);
  }
  EXPECT_EQ(received, (std::vector<std::string>{request, request}));
}

TEST(ControlServiceQuery, EmptyHostRefusedConnectionAndCancel) {
  im::ControlServiceQuery query;
  std::string ip;
  int port = 0;
  EXPECT_EQ(query.Query("", 1, ip, port, 1000), -19);
  // Kept in a named object so that the port goes on refusing connections while the query runs.
  testsupport::RefusingTcpPort nobody;
  EXPECT_EQ(query.Query("127.0.0.1", nobody.port(), ip, port, 1000), -17);

  // The delay equals the query's timeout of 20000 ms, so without a cancel the query would last
  // about 20 s.
  ControlService slow({"--variant", "slow", "--delay-ms", "20000"});
  std::atomic<bool> done{false};
  std::thread canceller([&] {
    // Cancel until the query has given up; a cancel before the query started
    // does nothing, so repeat.
    while (!done.load()) {
      query.Cancel();
      std::this_thread::sleep_for(50ms);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  // The cancel breaks whichever step the query is in: mostly the wait for the
  // answer (-18), on a busy machine the connect (-17) or the send (-20).
  EXPECT_THAT(query.Query("127.0.0.1", slow.port(), ip, port, 20000),
              testing::AnyOf(-18, -17, -20));
  // The time limit is what proves the cancel: running into the timeout gives -18 as well, but only
  // after 20 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
  // The flag has to be set before the join, or the canceller would loop for ever. The checks above
  // are EXPECT and not ASSERT, since an early return would destroy a joinable thread.
  done.store(true);
  canceller.join();
}

}  // namespace
}  // namespace managertest

namespace managertest {
namespace {

TEST(AccountName, OnlyPlainNamesAreAccepted) {
  // Includes the longest accepted name, 64 characters; 65 is refused below. Single dots inside a
  // name are allowed, while a leading dot and two in a row are not.
  const std::vector<std::string> good_names = {"10001", "alice@example.org", "a.b-c_d+e",
                                               std::string(64, '1')};
  for (const std::string& good : good_names) {
    EXPECT_TRUE(im::IsSafeAccountName(good)) << good;
  }
  // The name with a zero byte is built with an explicit length of 3; from the plain literal the
  // string would end at the zero and hold only "a".
  const std::vector<std::string> bad_names = {
      std::string(), std::string(65, '1'),   "..",  "../x", "a/b", "a\\b", ".hidden", "a..b",
      "a b",         std::string("a\0b", 3), "名字"};
  for (const std::string& bad : bad_names) {
    EXPECT_FALSE(im::IsSafeAccountName(bad)) << bad;
  }
}

}  // namespace
}  // namespace managertest
