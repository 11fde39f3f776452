// User, chat-group and meeting ids: text forms, equality and order.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "im/Types.h"
#include "imcore/Protocol.h"

namespace {

// Pins down how user, group and meeting ids read text, print it, compare and sort, and how service
// hosts and namespaces follow from two domains. The im domain is state outside the ids: a UID
// without a server answers and compares with it, so the fixture sets a fixed one before each test
// and puts the default back afterwards. Several tests run a table of cases; the last one checks
// the UID order over a mixed set, pair by pair and triple by triple.
class IdsTest : public ::testing::Test {
 protected:
  void SetUp() override { im::protocol::SetImDomain("im.example"); }
  void TearDown() override { im::protocol::SetImDomain(im::protocol::kDefaultImDomain); }
};

// Server() fills in the im domain, so the server field cannot tell an empty server from one that
// names that domain.
struct ParseCase {
  std::string text;
  std::string userName;
  std::string server;  // as Server() answers
  std::string resource;
  std::string bare;  // ToString()
  std::string full;  // Jid()
};

TEST_F(IdsTest, UidParsesJidText) {
  // An at sign counts only before the first slash: in "host/res@x" it belongs to the resource, and
  // the part before the slash is the server. With neither sign, as in "10001", the whole text is
  // the user name. Without a user name ToString() is empty even when a server is known, so Jid()
  // shrinks to the slash and the resource.
  const ParseCase cases[] = {
      {"", "", "im.example", "", "", ""},
      {"10001", "10001", "im.example", "", "10001@im.example", "10001@im.example"},
      {"alice@host.org", "alice", "host.org", "", "alice@host.org", "alice@host.org"},
      {"alice@host.org/windows", "alice", "host.org", "windows", "alice@host.org",
       "alice@host.org/windows"},
      {"alice@/windows", "alice", "im.example", "windows", "alice@im.example",
       "alice@im.example/windows"},
      {"meeting.im.example/room", "", "meeting.im.example", "room", "", "/room"},
      {"alice@host/res/more", "alice", "host", "res/more", "alice@host", "alice@host/res/more"},
      {"host/res@x", "", "host", "res@x", "", "/res@x"},
  };
  for (const auto& c : cases) {
    const im::UID uid(c.text);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(uid.UserName(), c.userName);
    EXPECT_EQ(uid.Server(), c.server);
    EXPECT_EQ(uid.Resource(), c.resource);
    EXPECT_EQ(uid.ToString(), c.bare);
    // The conversion gives the bare form, so the resource is lost when an id becomes a string this
    // way.
    EXPECT_EQ(static_cast<std::string>(uid), c.bare);
    EXPECT_EQ(uid.Jid(), c.full);
  }
}

TEST_F(IdsTest, AssignmentFromTextReplacesAllPartsAndReturnsTheText) {
  // Starts with a resource, so that one left over from the old id would fail the last check.
  im::UID uid("bob@host/phone");
  std::string text = "carol@other";
  const std::string returned = (uid = text);
  EXPECT_EQ(returned, "carol@other");
  EXPECT_EQ(uid.UserName(), "carol");
  EXPECT_EQ(uid.Server(), "other");
  EXPECT_TRUE(uid.Resource().empty());
}

TEST_F(IdsTest, UidEqualityIgnoresResourceAndTreatsEmptyServerAsImDomain) {
  im::UID bare;
  bare.SetUserName("alice");
  struct Case {
    im::UID a, b;
    bool equal;
  };
  const Case cases[] = {
      {bare, im::UID("alice@im.example"), true},
      {im::UID("alice@im.example/a"), im::UID("alice@im.example/b"), true},
      {im::UID("alice@host"), im::UID("alice@other"), false},
      {im::UID("alice@host"), im::UID("bob@host"), false},
      {im::UID("group.im.example"), im::UID("meeting.im.example"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a.Jid() + " vs " + c.b.Jid());
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.a != c.b, !c.equal);
    // The order agrees with equality: equivalent exactly when equal.
    EXPECT_EQ(!(c.a < c.b) && !(c.b < c.a), c.equal);
  }
}

TEST_F(IdsTest, UidOrderFollowsTheBareJidText) {
  // '@' sorts before 'b', so "a@x" precedes "ab@x". In the last check the user names decide before
  // the servers are reached.
  EXPECT_TRUE(im::UID("a@x") < im::UID("ab@x"));
  EXPECT_TRUE(im::UID("alice@a") < im::UID("alice@b"));
  EXPECT_FALSE(im::UID("bob@a") < im::UID("alice@b"));
}

TEST_F(IdsTest, UidMapKeysMergeEqualIdsOnly) {
  im::UID bare;
  bare.SetUserName("alice");
  // std::map finds keys through operator<, so ids that differ in the resource alone share an
  // entry. The three writes for alice overwrite each other and leave 3; the two hosts bring the
  // size to three.
  std::map<im::UID, int> map;
  map[im::UID("alice@im.example/one")] = 1;
  map[im::UID("alice@im.example/two")] = 2;
  map[bare] = 3;
  // Service hosts without a user name stay separate keys.
  map[im::UID("group.im.example")] = 4;
  map[im::UID("meeting.im.example")] = 5;
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(map[im::UID("alice@im.example")], 3);
}

// The range is tested at its edge: 9223372036854775807 is read, and one more gives 0 instead of
// being clamped. "0x1f" gives 0 because decimal reading stops at the x.
TEST_F(IdsTest, GidTextAndTruth) {
  struct Case {
    std::string text;
    int64_t id;
  };
  // As a stream reads a number: white space first, one sign, digits; a
  // number out of range is no number.
  const Case cases[] = {{"42", 42},
                        {"  -7", -7},
                        {"+15x", 15},
                        {"abc", 0},
                        {"", 0},
                        {"9223372036854775807", INT64_MAX},
                        {"-9223372036854775808", INT64_MIN},
                        {"9223372036854775808", 0},
                        {"\t\n\v\f\r 12", 12},
                        {"0x1f", 0},
                        {"007", 7},
                        {"+-5", 0},
                        {"-+5", 0},
                        {"- 5", 0},
                        {"+", 0},
                        {"-", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(im::GID(c.text).GetID(), c.id) << c.text;
  }
  EXPECT_EQ(im::GID(int64_t{-12}).ToString(), "-12");
  // A negative GID counts as set, whereas a negative MID does not.
  EXPECT_TRUE(static_cast<bool>(im::GID(int64_t{-1})));
  EXPECT_FALSE(static_cast<bool>(im::GID()));

  im::GID gid(int64_t{77});
  // On unreadable text SetID keeps the old id, where the constructor gives 0.
  EXPECT_EQ(gid.SetID(std::string("no digits")), 77);  // unchanged and returned
  EXPECT_EQ(gid.SetID(std::string(" 78")), 78);
  EXPECT_TRUE(im::GID(int64_t{-2}) < im::GID(int64_t{1}));
  EXPECT_TRUE(im::GID(int64_t{3}) > im::GID(int64_t{1}));
}

TEST_F(IdsTest, MidTextAndValidity) {
  struct Case {
    std::string text;
    int64_t id;
  };
  const Case cases[] = {{"123abc", 123}, {"  -5", -5}, {"abc", 0}, {"", 0}, {"0042", 42}};
  for (const auto& c : cases) {
    EXPECT_EQ(meeting::MID(c.text).GetID(), c.id) << c.text;
  }
  // The border lies above zero: -3 and the default are false, 1 is true. An id that is false can
  // still be printed and ordered, as the checks with -9 and -1 show.
  EXPECT_FALSE(static_cast<bool>(meeting::MID(int64_t{-3})));
  EXPECT_FALSE(static_cast<bool>(meeting::MID()));
  EXPECT_TRUE(static_cast<bool>(meeting::MID(int64_t{1})));
  // A const object proves that the conversion to bool works without a mutable id.
  const meeting::MID constId(int64_t{9});
  EXPECT_TRUE(static_cast<bool>(constId));
  EXPECT_EQ(static_cast<std::string>(meeting::MID(int64_t{-9})), "-9");

  meeting::MID mid(int64_t{5});
  mid.SetID(std::string("x"));
  EXPECT_EQ(mid.GetID(), 5);
  mid.SetID(std::string(" 6 "));
  EXPECT_EQ(mid.GetID(), 6);
  EXPECT_TRUE(meeting::MID(int64_t{-1}) < meeting::MID(int64_t{0}));
  EXPECT_NE(meeting::MID(int64_t{1}), meeting::MID(int64_t{2}));
}

TEST_F(IdsTest, ServiceHostsAndNamespacesFollowTheDomains) {
  EXPECT_EQ(im::protocol::GroupServiceHost(), "group.im.example");
  EXPECT_EQ(im::protocol::MeetingServiceHost(), "meeting.im.example");
  // This second domain feeds the namespaces; the hosts above came from the im domain.
  im::protocol::SetProtocolDomain("proto.example");
  EXPECT_EQ(im::protocol::MeetingNamespace(im::protocol::kMeetingOwner),
            "http://proto.example/protocol/meeting#owner");
  EXPECT_EQ(im::protocol::MeetingNamespace(im::protocol::kMeetingSpokesman),
            "http://proto.example/protocol/meeting#spokesman");
  EXPECT_EQ(im::protocol::RelayerNamespace(), "http://proto.example/protocol/client/relayer#info");
  // TearDown restores just the im domain, so this one is put back by hand. A failed EXPECT does
  // not leave the function, so this line still runs; a failed ASSERT above it would skip it.
  im::protocol::SetProtocolDomain(im::protocol::kDefaultProtocolDomain);
}

}  // namespace

namespace {

TEST_F(IdsTest, UidOrderIsAStrictWeakOrderOverMixedIds) {
  im::UID bare;
  bare.SetUserName("a");
  std::vector<im::UID> ids = {im::UID("a@b@c"),         im::UID("a@im.example"), bare,
                              im::UID("a!@x"),          im::UID("a@x"),          im::UID("ab@x"),
                              im::UID("host/res"),      im::UID("other/res"),    im::UID(""),
                              im::UID("a@im.example/r")};
  for (const auto& x : ids) {
    EXPECT_FALSE(x < x) << x.Jid();
    for (const auto& y : ids) {
      // Ordered containers take two ids for the same key when neither is less, so this has to
      // match operator== for each pair.
      const bool equivalent = !(x < y) && !(y < x);
      EXPECT_EQ(equivalent, x == y) << x.Jid() << " vs " << y.Jid();
      // Ids with user names follow the bare JID text.
      if (!x.UserName().empty() && !y.UserName().empty() && x.ToString() != y.ToString()) {
        EXPECT_EQ(x < y, x.ToString() < y.ToString()) << x.Jid() << " vs " << y.Jid();
      }
      for (const auto& z : ids) {
        // Transitivity over all triples: std::map and std::set rely on it to find their keys.
        if (x < y && y < z) {
          EXPECT_TRUE(x < z);
        }
      }
    }
  }
}

}  // namespace
