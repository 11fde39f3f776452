// The paged user search.
#include <gtest/gtest.h>

#include "OpenClient.h"
#include "xmpp/Search.h"

namespace xmpptest {
namespace {

// Exercises the paged user search in both directions: the XML a request becomes, and the values
// the handler gets from the server's answer. Searching sends a request and returns its id, and the
// answering tests splice that id into the stanza they pass to Receive, so that the answer matches
// the request. SearchResults stores what the callbacks deliver under its monitor. Tests wait on
// that monitor, or for parsing to complete, before they look at the plain fields.
struct SearchResults : im::IMSearchHandler {
  void handleSearchResult(const std::string& from, const std::list<im::SearchResultItem>& list,
                          int t, int p) override {
    monitor.Update([&] {
      sender = from;
      items = list;
      total = t;
      page = p;
      ++calls;
    });
  }
  void handleSearchError(const std::string& from, gloox::Tag*) override {
    monitor.Update([&] {
      sender = from;
      ++errors;
    });
  }
  Monitor monitor;
  std::string sender;
  std::list<im::SearchResultItem> items;
  // The -1 start values tell "no callback yet" apart from a delivered total or page of 0.
  int total = -1, page = -1, calls = 0, errors = 0;
};

// The OpenClient base is built before search and destroyed after it, so the pointer to client
// stays valid for the whole life of search.
struct Searching : OpenClient {
  Searching() : search(&client) {}
  // Sends a search and returns the id of the request.
  std::string Search(const im::SearchResultItem& criteria) {
    search.search(criteria, "example.org", &results, 10, 2);
    // The request must be on the connection before Written() is read, or the lookups below would
    // find an earlier stanza or none.
    EXPECT_TRUE(client.waitForSendingCompleted(10000));
    const std::string written = connection->Written();
    // Written() holds everything sent so far, including earlier searches of the same test, so the
    // last iq is the one wanted.
    const auto iq = written.rfind("<iq ");
    // The 4 skips the characters id=' so that the id runs from there to the closing quote.
    const auto at = written.find("id='", iq) + 4;
    request = written.substr(iq);
    return written.substr(at, written.find('\'', at) - at);
  }

  im::IMSearch search;
  SearchResults results;
  std::string request;
};

TEST(Search, RequestCarriesTheNonEmptyCriteriaThenPaging) {
  Searching s;
  im::SearchResultItem criteria;
  criteria.nick = u"小明";
  criteria.phone = "13800000001";
  s.Search(criteria);
  EXPECT_NE(s.request.find("type='set'"), std::string::npos);
  EXPECT_NE(s.request.find("to='example.org'"), std::string::npos);
  // One string covers order and omission: unset criteria leave nothing between phone and pagesize.
  // The 10 and 2 come from Search().
  EXPECT_NE(s.request.find("<query xmlns='jabber:iq:search'><nick>小明</nick><phone>13800000001"
                           "</phone><pagesize>10</pagesize><pageindex>2</pageindex></query>"),
            std::string::npos);
}

TEST(Search, ItemsTotalAndPage) {
  Searching s;
  const std::string id = s.Search({});
  s.Receive("<iq type='result' id='" + id +
            "' from='example.org'><query xmlns='jabber:iq:search'>"
            "<item jid='10001@example.org'><username>10001</username><nick>小明</nick>"
            "<email>a@example.org</email></item>"
            "<item jid='10002@example.org'><username>10002</username></item>"
            "<result record='42' page='2'/></query></iq>");
  ASSERT_TRUE(s.results.monitor.WaitFor([&] { return s.results.calls == 1; }));
  ASSERT_EQ(s.results.items.size(), 2u);
  const auto& first = s.results.items.front();
  EXPECT_EQ(first.userName, "10001");
  EXPECT_EQ(first.nick, u"小明");
  EXPECT_EQ(first.email, "a@example.org");
  EXPECT_EQ(first.uid.UserName(), "10001");
  // The second item has no nick element, which must yield an empty string.
  EXPECT_EQ(s.results.items.back().nick, u"");
  EXPECT_EQ(s.results.total, 42);
  EXPECT_EQ(s.results.page, 2);
  EXPECT_EQ(s.results.sender, "example.org");
}

TEST(Search, WithoutResultElementTotalIsTheItemCountAndPageOne) {
  Searching s;
  const std::string id = s.Search({});
  s.Receive("<iq type='result' id='" + id +
            "'><query xmlns='jabber:iq:search'><item jid='a@example.org'/>"
            "<item jid='b@example.org'/><item jid='c@example.org'/></query></iq>");
  ASSERT_TRUE(s.results.monitor.WaitFor([&] { return s.results.calls == 1; }));
  // Three items give total 3, and the page is 1 even though the request asked for page 2.
  EXPECT_EQ(s.results.total, 3);
  EXPECT_EQ(s.results.page, 1);
}

TEST(Search, ErrorAndMissingQuery) {
  Searching s;
  const std::string failed = s.Search({});
  s.Receive("<iq type='error' id='" + failed + "' from='example.org'/>");
  ASSERT_TRUE(s.results.monitor.WaitFor([&] { return s.results.errors == 1; }));
  const std::string empty = s.Search({});
  // Two answers under one id: the first lacks a query, the second has an empty one. Neither may
  // count as a result.
  s.Receive("<iq type='result' id='" + empty + "' from='example.org'/>" + "<iq type='result' id='" +
            empty +
            "' from='example.org'>"
            "<query xmlns='jabber:iq:search'/></iq>");
  // No callback is expected, so there is no event to wait for; without this wait the zero below
  // could hold merely because nothing was parsed yet.
  EXPECT_TRUE(s.client.waitForParsingCompleted(10000));
  EXPECT_EQ(s.results.monitor.Read([&] { return s.results.calls; }), 0);
}

}  // namespace
}  // namespace xmpptest
