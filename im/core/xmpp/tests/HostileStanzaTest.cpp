// A hostile server's stanzas: nesting and size limits checked before the
// parser builds anything, the stream ended with policy-violation; repeated
// attributes ended as not well-formed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include <fstream>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of the bytes handed out (its allocator
// replaces the C library's).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "../src/StanzaLimits.h"
#include "OpenClient.h"

namespace xmpptest {
namespace {

using Limits = gloox::StanzaLimits;

// A complete message stanza of exactly `bytes` bytes.
std::string Exactly(size_t bytes) {
  const std::string open = "<message><body>", close = "</body></message>";
  return open + std::string(bytes - open.size() - close.size(), 'a') + close;
}

std::string Nested(size_t levels, bool closed = true) {
  std::string text = "<message from='a@example.org'>";
  for (size_t i = 1; i < levels; ++i) text += "<x>";
  if (!closed) return text;
  for (size_t i = 1; i < levels; ++i) text += "</x>";
  return text + "</message>";
}

// A message of `count` empty children ("<a/>"), 4 bytes each.
std::string ManyEmptyChildren(size_t count) {
  std::string text = "<message>";
  text.reserve(count * 4 + 32);
  for (size_t i = 0; i < count; ++i) text += "<a/>";
  return text + "</message>";
}

// A message of `count` distinct empty attributes, about 12 bytes each.
std::string ManyAttributes(size_t count) {
  std::string text = "<message ";
  text.reserve(count * 13 + 32);
  for (size_t i = 0; i < count; ++i) text += "a" + std::to_string(i) + "='' ";
  return text + "/>";
}

std::string Roster(int contacts) {
  std::string t = "<iq type='result' id='r1'><query xmlns='jabber:iq:roster'>";
  for (int i = 0; i < contacts; ++i)
    t += "<item jid='" + std::to_string(10000 + i) + "@example.org' subscription='both' name='" +
         "\xe5\xbc\xa0\xe4\xb8\x89'><group>Friends</group></item>";
  return t + "</query></iq>";
}

// Markup that only looks like nesting must not count, and real nesting
// hidden behind it must.
TEST(StanzaLimitsScan, CountsElementsNotLookalikes) {
  const std::string stream = std::string(kStreamHeaderFromServer);
  struct Case {
    const char* what;
    std::string text;
    Limits::Verdict verdict;
  };
  const std::string deep_open = Nested(Limits::kMaxStanzaDepth + 1, false);
  const Case cases[] = {
      {"64 levels", Nested(Limits::kMaxStanzaDepth), Limits::Verdict::kOk},
      {"65 levels", Nested(Limits::kMaxStanzaDepth + 1), Limits::Verdict::kTooDeep},
      {"many shallow stanzas", [] {
         std::string t;
         for (int i = 0; i < 200; ++i) t += "<presence><x/><y a='1'/></presence>";
         return t;
       }(), Limits::Verdict::kOk},
      {"'>' and '<' in attribute values", [] {
         std::string t = "<message>";
         for (int i = 0; i < 70; ++i) t += "<x a='>' b=\"<y>\"/>";
         return t + "</message>";
       }(), Limits::Verdict::kOk},
      {"comments, CDATA and instructions", [] {
         std::string t = "<message>";
         for (int i = 0; i < 70; ++i) t += "<!-- <x> ---><![CDATA[<x>]]]><?pi <x>?>";
         return t + "</message>";
       }(), Limits::Verdict::kOk},
      {"deep after a comment", "<!-- <<< -->" + deep_open, Limits::Verdict::kTooDeep},
      {"a stanza at the limit", "<message><body>" + std::string(Limits::kMaxStanzaBytes - 32, 'a') +
                           "</body></message>",
       Limits::Verdict::kOk},
      {"a stanza past the limit", "<message><body>" + std::string(Limits::kMaxStanzaBytes, 'a'),
       Limits::Verdict::kTooLarge},
      {"the roster answer of 20,000 contacts", [] {
         std::string t = "<iq type='result' id='r1'><query xmlns='jabber:iq:roster'>";
         for (int i = 0; i < 20000; ++i)
           t += "<item jid='contact" + std::to_string(i) +
                "@localhost' subscription='both' name='Contact " + std::to_string(i) +
                "'><group>Friends</group></item>";
         return t + "</query></iq>";
       }(), Limits::Verdict::kOk},
      {"endless start tag", "<message a='" + std::string(Limits::kMaxStanzaBytes, 'a'),
       Limits::Verdict::kTooLarge},
      // Every byte from the first '<' to the last '>' counts.
      {"exactly the limit", Exactly(Limits::kMaxStanzaBytes), Limits::Verdict::kOk},
      {"exactly the limit + 1", Exactly(Limits::kMaxStanzaBytes + 1), Limits::Verdict::kTooLarge},
      {"blanks between stanzas do not count",
       std::string(100, ' ') + Exactly(Limits::kMaxStanzaBytes) + "\n " +
           Exactly(Limits::kMaxStanzaBytes),
       Limits::Verdict::kOk},
      {"4,000,000 empty children", ManyEmptyChildren(4000000), Limits::Verdict::kTooManyParts},
      {"1,300,000 attributes", ManyAttributes(1300000), Limits::Verdict::kTooManyParts},
      {"the roster answer of 25,000 contacts with names and groups", Roster(25000),
       Limits::Verdict::kOk},
      {"a stanza of many small elements",
       [] {
         std::string t = "<iq type='result'><query xmlns='http://jabber.org/protocol/disco#info'>";
         for (int i = 0; i < 2000; ++i) t += "<feature var='urn:x:" + std::to_string(i) + "'/>";
         return t + "</query></iq>";
       }(),
       Limits::Verdict::kOk},
      {"distinct attributes", "<message to='a' from='b' id='c' xml:lang='en'/>",
       Limits::Verdict::kOk},
      {"'a=' inside a value", "<message a='b=c a=d' b=\"a='x'\"/>", Limits::Verdict::kOk},
      {"repeated attribute", "<message to='a@example.org' to='b@example.org'/>",
       Limits::Verdict::kDuplicateAttribute},
      {"repeated with blanks around '='",
       "<message from='a'><body\n  x = \"1\"\ty\t=\t'2' x='3'>hi</body></message>",
       Limits::Verdict::kDuplicateAttribute},
      {"repeated namespace declaration", "<iq><q xmlns:a='1' xmlns:a='2'/></iq>",
       Limits::Verdict::kDuplicateAttribute},
      {"repeated in the stream's next stanza", "<presence/><message id='1' type='chat' id='2'/>",
       Limits::Verdict::kDuplicateAttribute},
  };
  for (const Case& c : cases) {
    Limits limits;
    // Byte by byte and whole give the same verdict.
    Limits bytewise;
    Limits::Verdict one = bytewise.Feed(stream);
    for (const char ch : c.text) one = bytewise.Feed(std::string_view(&ch, 1));
    limits.Feed(stream);
    EXPECT_EQ(limits.Feed(c.text), c.verdict) << c.what;
    EXPECT_EQ(one, c.verdict) << c.what;
  }
}

TEST(StanzaLimitsScan, ManyStanzasOfHalfTheLimitStayWithinIt) {
  Limits limits;
  limits.Feed(kStreamHeaderFromServer);
  const std::string stanza =
      "<message><body>" + std::string(Limits::kMaxStanzaBytes / 2, 'a') + "</body></message>";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(limits.Feed(stanza), Limits::Verdict::kOk) << i;
}

struct Hostile {
  const char* what;
  std::string text;
};

// Each is sent in pieces as a slow server would; the client refuses it, tells
// the server why and ends the stream as malformed, without a crash.
TEST(HostileServer, DeepOrHugeStanzasEndTheStreamWithPolicyViolation) {
  const Hostile cases[] = {
      {"65 levels", Nested(Limits::kMaxStanzaDepth + 1)},
      {"60,000 levels", Nested(60000)},
      {"2,000,000 unclosed levels", Nested(2000000, false)},
      {"the limit + 1 of text", "<message><body>" + std::string(Limits::kMaxStanzaBytes + 1, 'a')},
  };
  for (const Hostile& c : cases) {
    OpenClient open;
    constexpr size_t kPiece = 2048;  // one socket read
    for (size_t at = 0; at < c.text.size(); at += kPiece) open.Receive(c.text.substr(at, kPiece));
    open.Settle();
    ASSERT_TRUE(open.listener.WaitDisconnected()) << c.what;
    EXPECT_EQ(open.listener.Disconnects(), std::vector{gloox::ConnParseError}) << c.what;
    EXPECT_NE(open.connection->Written().find(
                  "<stream:error><policy-violation xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"),
              std::string::npos)
        << c.what;
  }
}

// The process's resident memory.
long ResidentBytes() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// The bytes the process's allocator hands out now.
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

// Stanzas within the size limit whose parsed tree would cost many times
// their size: the heap stays within 64 MB above the idle client while each
// is received (looked at after each piece, when the parser holds the most
// of it), the stream ends as a policy violation, and the memory is free
// again afterwards.
TEST(HostileServer, StanzasOfManyPartsCostLittleMemory) {
  const Hostile cases[] = {
      {"4,000,000 empty children", ManyEmptyChildren(4000000)},
      {"1,300,000 attributes", ManyAttributes(1300000)},
  };
  constexpr size_t kBound = 64u * 1000u * 1000u;
  for (const Hostile& c : cases) {
    ASSERT_LE(c.text.size(), Limits::kMaxStanzaBytes) << c.what;
    OpenClient open;
    open.Settle();
    const size_t idle = HeapInUse();
    size_t peak = idle;
    constexpr size_t kPiece = 64 * 1024;
    for (size_t at = 0; at < c.text.size(); at += kPiece) {
      open.Receive(c.text.substr(at, kPiece));
      open.Settle();
      peak = std::max(peak, HeapInUse());
    }
    ASSERT_TRUE(open.listener.WaitDisconnected()) << c.what;
    EXPECT_EQ(open.listener.Disconnects(), std::vector{gloox::ConnParseError}) << c.what;
    EXPECT_NE(open.connection->Written().find(
                  "<stream:error><policy-violation xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"),
              std::string::npos)
        << c.what;
    EXPECT_LT(peak - idle, kBound) << c.what;
    EXPECT_LT(HeapInUse(), idle + kBound / 16) << c.what;
  }
}

// A roster answer as large as a stanza may be is still delivered, and its
// tree's memory goes back to the system once it was handled.
TEST(HostileServer, ALargeRosterIsDeliveredAndItsMemoryReturned) {
  OpenClient open;
  open.Settle();
  const std::string roster = Roster(25000);
  const long idle = ResidentBytes();
  constexpr size_t kPiece = 64 * 1024;
  for (size_t at = 0; at < roster.size(); at += kPiece) open.Receive(roster.substr(at, kPiece));
  open.Settle();
  EXPECT_TRUE(open.listener.Disconnects().empty());
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' allocators keep freed memory for themselves.
  (void)idle;
#else
  EXPECT_LT(ResidentBytes() - idle, 16l * 1000 * 1000);
#endif
}

// A repeated attribute makes the XML malformed; the parser alone would keep
// one of the two values and hand the stanza on.
TEST(HostileServer, RepeatedAttributeEndsTheStreamAsNotWellFormed) {
  OpenClient open;
  struct Messages : gloox::MessageHandler {
    void handleMessage(gloox::Tag*, gloox::MessageSession*) override {
      monitor.Update([&] { ++count; });
    }
    Monitor monitor;
    int count = 0;
  } messages;
  open.client.registerMessageHandler(&messages);
  open.Receive(
      "<message from='friend@example.org/pc' from='boss@example.org/pc' type='chat'>"
      "<body>pay</body></message>");
  open.Settle();
  ASSERT_TRUE(open.listener.WaitDisconnected());
  EXPECT_EQ(open.listener.Disconnects(), std::vector{gloox::ConnParseError});
  EXPECT_NE(open.connection->Written().find(
                "<stream:error><not-well-formed xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"),
            std::string::npos);
  EXPECT_EQ(messages.monitor.Read([&] { return messages.count; }), 0);
  open.client.removeMessageHandler(&messages);
}

// The same nesting within the limit is an ordinary stanza.
TEST(HostileServer, SixtyFourLevelsAreStillDelivered) {
  OpenClient open;
  struct Messages : gloox::MessageHandler {
    void handleMessage(gloox::Tag*, gloox::MessageSession*) override {
      monitor.Update([&] { ++count; });
    }
    Monitor monitor;
    int count = 0;
  } messages;
  open.client.registerMessageHandler(&messages);
  open.Receive(Nested(Limits::kMaxStanzaDepth));
  open.Settle();
  EXPECT_EQ(messages.monitor.Read([&] { return messages.count; }), 1);
  EXPECT_TRUE(open.listener.Disconnects().empty());
  open.client.removeMessageHandler(&messages);
}

}  // namespace
}  // namespace xmpptest
