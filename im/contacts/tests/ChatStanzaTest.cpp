// The chat message as written and read, and the roster snapshot's grouping.
#include <gloox/parser.h>
#include <gloox/rosteritem.h>
#include <gloox/taghandler.h>
#include <gtest/gtest.h>

#include <memory>

#include "ChatStanza.h"
#include "RequestTable.h"
#include "WideRosterImpl.h"
#include "im/Types.h"

namespace im::contacts {
namespace {

struct Collector : gloox::TagHandler {
  // The parser keeps ownership of the tag it passes in and frees it later, so the test needs a
  // clone to hold on to.
  void handleTag(gloox::Tag* tag) override { tag_.reset(tag->clone()); }
  std::unique_ptr<gloox::Tag> tag_;
};

// Gives the last complete top-level element, or null when the parser delivered none; callers
// therefore assert the result before they use it.
std::unique_ptr<gloox::Tag> Parse(const std::string& xml) {
  Collector collector;
  gloox::Parser parser(&collector);
  // feed takes a non-const reference, so the const input has to be copied first.
  std::string copy = xml;
  parser.feed(copy);
  return std::move(collector.tag_);
}

TEST(ChatStanza, WritesTypeSenderTargetTimeAndBothBodiesAlsoWhenEmpty) {
  const std::unique_ptr<gloox::Tag> tag(
      BuildChatStanza("10001@localhost", "10002@localhost", u"", u"", -5));
  EXPECT_EQ(tag->findAttribute("type"), "chat");
  EXPECT_EQ(tag->findAttribute("from"), "10001@localhost");
  EXPECT_EQ(tag->findAttribute("to"), "10002@localhost");
  EXPECT_EQ(tag->findAttribute("time"), "-5");
  // Empty bodies must still produce their elements; findChild would return null if the writer
  // skipped them.
  ASSERT_NE(tag->findChild("body-text"), nullptr);
  ASSERT_NE(tag->findChild("body-quorvane"), nullptr);
  EXPECT_EQ(tag->findChild("body"), nullptr);
  // findAttribute returns an empty string for a missing attribute, so this expects that the
  // builder sets no id.
  EXPECT_EQ(tag->findAttribute("id"), "");
}

TEST(ChatStanza, TextSurvivesTheWireIntact) {
  // Covers three-byte characters, surrogate pairs, characters that XML must escape, and length:
  // 4000 times a three-byte character makes 12000 bytes of UTF-8 in each body.
  const std::u16string texts[] = {u"你好，世界", u"😀 emoji 🎉", u"<a href=\"x\">&amp;</a> ' \"",
                                  std::u16string(4000, u'长')};
  for (const std::u16string& text : texts) {
    const std::unique_ptr<gloox::Tag> sent(BuildChatStanza("a@h", "b@h", text, text, 1));
    const std::unique_ptr<gloox::Tag> received = Parse(sent->xml());
    ASSERT_NE(received, nullptr);
    ChatMessage message;
    ASSERT_TRUE(ReadChatStanza(received.get(), &message));
    // The receiver reads the standard body as plain text: ours has none.
    EXPECT_EQ(message.markup, text);
    EXPECT_EQ(message.text, u"");
  }
}

TEST(ChatStanza, ReceivedVariants) {
  struct Case {
    const char* xml;
    bool chat;
    std::u16string text, markup;
    int64_t time;
  };
  // The sender loses its resource ("b@h/r" becomes "b@h"). A time that is missing, not a number or
  // too large for 64 bits reads as 0, as with the twenty-digit value, while the message itself is
  // still accepted. body-text is never used as the text, even when it is the only body. Any type
  // other than "chat", a missing one included, is refused.
  const Case cases[] = {
      {"<message type='chat' from='b@h/r' time='42'><body>hi</body></message>", true, u"hi", u"",
       42},
      {"<message type='chat' from='b@h' time='7'><body-text>t</body-text>"
       "<body-quorvane>m</body-quorvane></message>",
       true, u"", u"m", 7},
      {"<message type='chat' from='b@h'><body-text>only</body-text></message>", true, u"", u"", 0},
      {"<message type='chat' from='b@h' time='soon'><body>x</body></message>", true, u"x", u"", 0},
      {"<message type='chat' from='b@h' time='99999999999999999999'/>", true, u"", u"", 0},
      {"<message type='chat' from='b@h' time='-12'><body>a</body><body-quorvane>b</body-quorvane>"
       "</message>",
       true, u"a", u"b", -12},
      {"<message type='normal' from='b@h'><body>n</body></message>", false, u"", u"", 0},
      {"<message type='groupchat' from='b@h'><body>g</body></message>", false, u"", u"", 0},
      {"<message from='b@h'><body>plain</body></message>", false, u"", u"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    const std::unique_ptr<gloox::Tag> tag = Parse(c.xml);
    ASSERT_NE(tag, nullptr);
    ChatMessage message;
    ASSERT_EQ(ReadChatStanza(tag.get(), &message), c.chat);
    // For a refused stanza only the return value is checked, not what the message holds.
    if (!c.chat) continue;
    EXPECT_EQ(message.sender, "b@h");
    EXPECT_EQ(message.text, c.text);
    EXPECT_EQ(message.markup, c.markup);
    EXPECT_EQ(message.time, c.time);
  }
}

TEST(ChatStanza, CharactersXmlCannotCarryAreReplacedNotDropped) {
  // U+0001 is not allowed in XML 1.0, and a lone 0xD800 is half a surrogate pair with no valid
  // UTF-8 form. Each becomes one U+FFFD, so the five units stay five.
  const std::u16string text = u"a\u0001b" + std::u16string(1, char16_t(0xD800)) + u"c";
  const std::unique_ptr<gloox::Tag> sent(BuildChatStanza("a@h", "b@h", u"", text, 0));
  EXPECT_EQ(Utf8ToWide(sent->findChild("body-quorvane")->cdata()), u"a\uFFFDb\uFFFDc");
}

// One roster entry as the roster manager keeps it.
std::unique_ptr<gloox::RosterItem> Entry(const std::string& jid, const std::string& subscription,
                                         const std::string& ask, const gloox::StringList& groups) {
  auto entry = std::make_unique<gloox::RosterEntry>(jid, "name of " + jid);
  entry->setSubscription(subscription, ask);
  entry->setGroups(groups);
  // Clears the entry's changed flag, so that a snapshot item reports a change only after an edit
  // made through it.
  entry->setSynchronized();
  return entry;
}

TEST(WideRoster, GroupsFollowTheSubscription) {
  std::vector<std::unique_ptr<gloox::RosterItem>> entries;
  entries.push_back(Entry("both@h", "both", "", {"Friends", "Work"}));
  entries.push_back(Entry("to@h", "to", "", {"Friends"}));
  entries.push_back(Entry("from@h", "from", "", {"Friends"}));
  // A pending request without a subscription: this entry must appear nowhere, although it names
  // the group "Friends".
  entries.push_back(Entry("none@h", "none", "subscribe", {"Friends"}));
  entries.push_back(Entry("nogroup@h", "both", "", {}));
  gloox::Roster roster;
  // The roster holds plain pointers; the vector above owns the entries and has to outlive the
  // snapshot's construction.
  for (auto& entry : entries) roster[entry->jidJID().bare()] = entry.get();

  WideRosterImpl snapshot(roster, std::make_shared<RosterEdits>());
  std::map<std::u16string, std::list<WideRosterItem*>> groups;
  snapshot.GetGroups(groups);
  const auto jids = [&](const std::u16string& name) {
    std::vector<std::string> out;
    for (WideRosterItem* item : groups[name]) out.push_back(item->jid());
    return out;
  };
  // The four are the empty name, "Friends", "Work" and the strangers. The count comes before the
  // lookups because the lambda indexes the map, which would add any name not found.
  EXPECT_EQ(groups.size(), 4u);
  EXPECT_EQ(jids(u"Friends"), (std::vector<std::string>{"both@h", "to@h"}));
  EXPECT_EQ(jids(u"Work"), (std::vector<std::string>{"both@h"}));
  EXPECT_EQ(jids(kStrangersGroup), (std::vector<std::string>{"from@h"}));
  EXPECT_EQ(jids(u""), (std::vector<std::string>{"nogroup@h"}));

  WideRosterImpl empty;
  // Reuses the filled map on purpose: GetGroups must clear the old groups and leave just the empty
  // name.
  empty.GetGroups(groups);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_TRUE(groups.begin()->first.empty() && groups.begin()->second.empty());
}

TEST(WideRoster, SnapshotIsACopyThatOutlivesTheEntriesAndRecordsEdits) {
  auto edits = std::make_shared<RosterEdits>();
  auto entry = Entry("to@h", "to", "subscribe", {"Friends"});
  static_cast<gloox::RosterEntry*>(entry.get())->setPresence("pc", gloox::Presence::Away);
  static_cast<gloox::RosterEntry*>(entry.get())->setStatus("pc", "外出");
  gloox::Roster roster{{"to@h", entry.get()}};
  auto snapshot = std::make_unique<WideRosterImpl>(roster, edits);
  const WideRosterImpl copy(*snapshot);
  entry.reset();     // the roster manager dropped the entry
  snapshot.reset();  // and the first snapshot was released

  std::map<std::u16string, std::list<WideRosterItem*>> groups;
  // GetGroups is not a const method, hence the cast. Both the gloox entry and the first snapshot
  // are gone here, so the checks below read only what the copy owns.
  const_cast<WideRosterImpl&>(copy).GetGroups(groups);
  ASSERT_EQ(groups[u"Friends"].size(), 1u);
  WideRosterItem& item = *groups[u"Friends"].front();
  // "to" with a pending request is S10nToIn, value 5, which GetGroups files under the contact's
  // own groups like a plain "to".
  EXPECT_EQ(item.subscription(), 5);
  EXPECT_TRUE(item.online());
  ASSERT_NE(item.resource("pc"), nullptr);
  EXPECT_EQ(item.resource("pc")->presence(), 3);
  EXPECT_EQ(item.resource("pc")->status(), u"外出");
  EXPECT_EQ(item.resource("unknown"), nullptr);
  EXPECT_FALSE(item.changed());

  item.setName(u"新名字");
  item.setGroups({u"Work"});
  EXPECT_TRUE(item.changed());
  // The edits were made on the copy, yet they arrive here, because copying a snapshot shares its
  // RosterEdits.
  const auto taken = edits->Take();
  ASSERT_EQ(taken.count("to@h"), 1u);
  EXPECT_EQ(taken.at("to@h").name, std::optional<std::string>("新名字"));
  EXPECT_EQ(taken.at("to@h").groups, std::optional<std::list<std::string>>({"Work"}));
}

TEST(RequestTable, AnAnswerAfterTheTimeOutIsDroppedAndTheNextCallGetsItsOwn) {
  RequestTable table;
  int destination = 0;
  auto first = table.Open("id1", [&](const gloox::Tag*) {
    destination = 1;
    return 0;
  });
  // A wait of 0 ms returns at once with the time-out result and closes "id1", so its reader can no
  // longer run.
  EXPECT_EQ(table.Wait(first, 0), 4);
  auto second = table.Open("id2", [&](const gloox::Tag*) {
    destination = 2;
    return 0;
  });
  gloox::Tag answer("iq");
  EXPECT_FALSE(table.Complete("id1", &answer));  // late: nobody waits
  EXPECT_EQ(destination, 0);
  // Runs the reader on this very thread, before anyone waits. The result is kept in the waiter,
  // which is why the Wait of 0 ms below gets 0 and not 4.
  EXPECT_TRUE(table.Complete("id2", &answer));
  EXPECT_EQ(table.Wait(second, 0), 0);
  EXPECT_EQ(destination, 2);
  // Fail never calls a reader, so a null one will do; Wait passes the given 38 through unchanged.
  auto third = table.Open("id3", nullptr);
  EXPECT_TRUE(table.Fail("id3", 38));
  EXPECT_EQ(table.Wait(third, 0), 38);
}

}  // namespace
}  // namespace im::contacts
