// Discussion groups against a client that records what it sends: the
// stored lists and notices byte for byte, the notices taken from members
// only, notices for groups not held yet, and the merge of stored lists.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "CallTestSupport.h"
#include "DiscussionGroupImpl.h"
#include "imcore/Protocol.h"

namespace p2p {
namespace {

using calltest::Parse;
using calltest::RecordingClient;

// Drives a DiscussionGroupImpl with no network at all. Fixture feeds it stanzas parsed from text,
// and the tests compare two logs: the stanzas RecordingClient took instead of sending, and the
// lines Events wrote for each callback. Reading a log with Take also empties it, so every
// comparison covers just what happened since the last one, and the order of calls within a test
// matters. The own user is 10001, the default of RecordingClient, and time stands still unless a
// test moves it.
constexpr char kGroup[] = "{0A1B2C3D-0000-1111-2222-33334444AAAA}";

// Turns callbacks into lines of text, so one vector comparison checks their kind, arguments and
// order together. The voice query, voice join and whiteboard callbacks are empty here, so these
// tests would not notice them.
class Events : public DiscussionGroupCallback {
 public:
  void OnGroupAdded(const std::string& id) override { Add("added " + id); }
  void OnMessage(const std::string& id, const im::UID& from, const std::u16string& text) override {
    // Each UTF-16 unit is cut down to one char, which keeps the text readable for ASCII only; the
    // texts in these tests stay within that.
    Add("msg " + id + " " + from.UserName() + " " + std::string(text.begin(), text.end()));
  }
  void OnGroupChanged(const std::string& id) override { Add("changed " + id); }
  void OnUserAdded(const std::string& id, const im::UID& user) override {
    Add("user " + id + " " + user.UserName());
  }
  void OnUserLeft(const std::string& id, const im::UID& user) override {
    Add("left " + id + " " + user.UserName());
  }
  void OnInvited(const std::string& id, const im::UID& from) override {
    Add("invited " + id + " " + from.UserName());
  }
  void OnVoiceQueried(const std::string&, std::list<im::UID>) override {}
  void OnVoiceJoined(const std::string&, im::UID) override {}
  void OnVoiceLeft(const std::string& id, im::UID member) override {
    Add("voice-left " + id + " " + member.UserName());
  }
  void OnWhiteBoardData(const std::string&, im::UID, const char*, int) override {}
  void OnWhiteBoardMember(const std::string&, const im::UID&, bool, int) override {}
  // Moving out leaves the vector empty, so an empty result means nothing was reported since the
  // previous call.
  std::vector<std::string> Take() { return std::move(lines); }

 private:
  void Add(std::string line) { lines.push_back(std::move(line)); }
  std::vector<std::string> lines;
};

struct Fixture {
  // The clock is a lambda that reads the member now on each call, so adding to now is enough to
  // make time pass for the groups.
  Fixture() : groups(&client, {}, [this] { return now; }) {
    im::protocol::SetImDomain("localhost");
    EXPECT_EQ(groups.AddCallback(&events), 0);
    // Adding the same callback twice is refused with 6; a second registration would double the
    // lines in the log.
    EXPECT_EQ(groups.AddCallback(&events), 6);
  }
  ~Fixture() { groups.RemoveCallback(&events); }

  // A notice from `from` (a user name) with `payload` after the guid.
  bool Notice(const std::string& from, const std::string& payload, const std::string& id = kGroup) {
    // The sender is a full address with a resource, while member lists hold bare ones, so the
    // membership check has to match across that difference.
    std::unique_ptr<gloox::Tag> tag = Parse("<iq type='set' from='" + from +
                                            "@localhost/pc' to='10001@localhost/pc' id='n1'>"
                                            "<query xmlns='quorvane:iq:discussgroup'><guid>" +
                                            id + "</guid>" + payload + "</query></iq>");
    return groups.handleIq(tag.get());
  }
  // The group service's stored list for `id`, answering the last request.
  void StoredList(const std::string& id, const std::string& items, const std::string& title = "t") {
    // The list comes from the group's address in lower case, as XMPP servers fold the part before
    // the @. For kGroup that is "{0a1b2c3d-...", and the group must still be found under its
    // upper-case id.
    std::string lower = id;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::unique_ptr<gloox::Tag> tag = Parse("<iq type='result' from='" + lower +
                                            "@localhost' id='x'><query "
                                            "xmlns='quorvane:iq:discussgroup'><list title='" +
                                            title + "'>" + items + "</list></query></iq>");
    // The answer is recognised by its context, not by its stanza id: 'x' belongs to no request,
    // and Hold delivers a list that nobody asked for.
    groups.handleIqID(tag.get(), DiscussionGroupImpl::kRequestContext);
  }
  static std::string Items(std::initializer_list<const char*> users) {
    std::string out;
    for (const char* user : users) out += "<item user='" + std::string(user) + "@localhost'/>";
    return out;
  }
  // A held group of these members (the own user first).
  void Hold(std::initializer_list<const char*> users) {
    // The group is kept only because the list names 10001; one without the own user would be
    // ignored.
    StoredList(kGroup, Items(users));
    // Both logs are emptied so that a test sees nothing of this setup.
    events.Take();
    client.Take();
  }

  std::chrono::steady_clock::time_point now{};
  RecordingClient client;
  Events events;
  // Declared last, so the client, the events and the clock's time exist before it and outlive it.
  DiscussionGroupImpl groups;
};

// The expected request that stores a list. The id reads 'ID' because RecordingClient replaces the
// generated one. An empty list gives a self-closed query, the form sent when no member is left.
std::string Store(const std::string& id, const std::string& list) {
  return "<iq type='set' to='" + id +
         "@localhost' id='ID'><query xmlns='quorvane:iq:discussgroup'" +
         (list.empty() ? "/>" : ">" + list + "</query>") + "</iq>";
}

// The expected notice to one member: from the full own address to the bare address of the member.
// An empty payload leaves the guid alone.
std::string NoticeTo(const std::string& to, const std::string& payload) {
  return "<iq type='set' from='10001@localhost/pc' to='" + to +
         "@localhost' id='ID'><query "
         "xmlns='quorvane:iq:discussgroup'><guid>" +
         std::string(kGroup) + "</guid>" + payload + "</query></iq>";
}

TEST(DiscussGroups, OwnOperationsStoreTheListAndSendNoticesByteForByte) {
  Fixture f;
  std::string id;
  // An empty id asks for a new one, which is written back into id.
  ASSERT_EQ(f.groups.CreateGroup(u"team", id), 0);
  EXPECT_TRUE(std::regex_match(id, std::regex(R"(\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\})")))
      << id;
  EXPECT_EQ(f.client.Take(), std::vector<std::string>{Store(
                                 id, "<list title='team'><item user='10001@localhost'/></list>")});
  // The variable now holds the id just made, so this asks for a group that exists: 2, and nothing
  // is sent.
  EXPECT_EQ(f.groups.CreateGroup(u"again", id), 2);
  EXPECT_TRUE(f.client.Take().empty());

  id = kGroup;
  ASSERT_EQ(f.groups.CreateGroup(u"team", id), 0);
  ASSERT_EQ(f.groups.InviteUser(kGroup, im::UID("10002@localhost")), 0);
  EXPECT_EQ(f.groups.InviteUser(kGroup, im::UID("10002@localhost")), 4);
  ASSERT_EQ(f.groups.InviteUser(kGroup, im::UID("10003@localhost")), 0);
  const std::string two =
      "<list title='team'><item user='10001@localhost'/><item user='10002@localhost'/>";
  // For 10003 the order is: tell 10002, store the longer list, then tell 10003. The newcomer comes
  // last because a client that does not hold the group asks for the stored list, and must find
  // itself in it. The refused second invitation of 10002 leaves no stanza.
  EXPECT_EQ(f.client.Take(),
            (std::vector<std::string>{
                Store(kGroup, "<list title='team'><item user='10001@localhost'/></list>"),
                Store(kGroup, two + "</list>"),
                NoticeTo("10002", ""),
                NoticeTo("10002", "<user jid='10003@localhost'/>"),
                Store(kGroup, two + "<item user='10003@localhost'/></list>"),
                NoticeTo("10003", ""),
            }));

  ASSERT_EQ(f.groups.SendGroupMessage(kGroup, u""), 0);
  ASSERT_EQ(f.groups.SendGroupMessage(kGroup, u"hi"), 0);
  // An empty user means all other members, so one call gives two invitations; a named user who is
  // no member gives 4.
  ASSERT_EQ(f.groups.SendInvite(kGroup, im::UID()), 0);
  EXPECT_EQ(f.groups.SendInvite(kGroup, im::UID("10009@localhost")), 4);
  // Each call sends one notice per other member and none to 10001. An empty text still sends the
  // notice, with the guid alone.
  EXPECT_EQ(f.client.Take(),
            (std::vector<std::string>{
                NoticeTo("10002", ""), NoticeTo("10003", ""), NoticeTo("10002", "<msg>hi</msg>"),
                NoticeTo("10003", "<msg>hi</msg>"), NoticeTo("10002", "<invite/>"),
                NoticeTo("10003", "<invite/>")}));
  EXPECT_EQ(f.groups.SendGroupMessage("{NOT-HELD}", u"hi"), 2);
  EXPECT_TRUE(f.events.Take().empty());
}

TEST(DiscussGroups, LeavingStoresTheListWithoutTheUserAndTheLastLeavesNoList) {
  Fixture f;
  f.Hold({"10001", "10002"});
  ASSERT_EQ(f.groups.LeaveGroup(kGroup), 0);
  // The notice goes out before the shorter list is stored. The group service forwards for members
  // only, so after the store the leaving user could no longer reach the others.
  EXPECT_EQ(f.client.Take(),
            (std::vector<std::string>{
                NoticeTo("10002", "<leave>10001@localhost/pc</leave>"),
                Store(kGroup, "<list title='t'><item user='10002@localhost'/></list>")}));
  EXPECT_TRUE(f.groups.GetGroupIds().empty());
  EXPECT_EQ(f.groups.LeaveGroup(kGroup), 2);

  f.Hold({"10001"});
  ASSERT_EQ(f.groups.LeaveGroup(kGroup), 0);
  // With nobody left to tell there is no notice, and the query is stored without a list.
  EXPECT_EQ(f.client.Take(), std::vector<std::string>{Store(kGroup, "")});
}

TEST(DiscussGroups, NoticesOfHeldGroupsAreTakenFromMembersOnly) {
  struct Row {
    std::string what, from, payload;
    std::vector<std::string> events;
    std::vector<std::string> members_after;  // empty: unchanged
  };
  const std::string g = kGroup;
  // Who sent a notice decides as much as its content: a leave removes its sender, whatever text it
  // carries, and a stranger's notice changes nothing. In the row with several payloads the second
  // guid is skipped and the order is kept.
  const std::vector<Row> rows = {
      {"a new name", "10002", "<name>new</name>", {"changed " + g}, {}},
      {"the same name", "10002", "<name>t</name>", {}, {}},
      {"a new member",
       "10002",
       "<user jid='10004@localhost'/>",
       {"user " + g + " 10004"},
       {"10001", "10002", "10003", "10004"}},
      {"a present member", "10002", "<user jid='10003@localhost'/>", {}, {}},
      {"a member leaves",
       "10003",
       "<leave>ignored</leave>",
       {"left " + g + " 10003"},
       {"10001", "10002"}},
      {"a text", "10002", "<msg>hello</msg>", {"msg " + g + " 10002 hello"}, {}},
      {"an invitation", "10003", "<invite/>", {"invited " + g + " 10003"}, {}},
      {"several in order",
       "10002",
       "<msg>a</msg><guid>x</guid><invite/>",
       {"msg " + g + " 10002 a", "invited " + g + " 10002"},
       {}},
      {"a stranger renames", "10009", "<name>mine</name>", {}, {}},
      {"a stranger adds", "10009", "<user jid='10009@localhost'/>", {}, {}},
      {"a stranger leaves", "10009", "<leave/>", {}, {}},
      {"a stranger writes", "10009", "<msg>spam</msg>", {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A new fixture for each row, so no change carries over to the next.
    Fixture f;
    f.Hold({"10001", "10002", "10003"});
    // True means the stanza was consumed, not that it was obeyed; a stranger's notice gives true
    // as well.
    EXPECT_TRUE(f.Notice(row.from, row.payload));
    EXPECT_EQ(f.events.Take(), row.events);
    std::vector<std::string> members;
    for (const im::UID& user : f.groups.GetMembers(kGroup)) members.push_back(user.UserName());
    const std::vector<std::string> unchanged = {"10001", "10002", "10003"};
    EXPECT_EQ(members, row.members_after.empty() ? unchanged : row.members_after);
    EXPECT_TRUE(f.client.Take().empty()) << "a notice is never answered";
  }
  // A group id in lower case finds the held group; other stanzas are not handled.
  Fixture f;
  f.Hold({"10001", "10002"});
  std::string lower = kGroup;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_TRUE(f.Notice("10002", "<invite/>", lower));
  // The event carries the id as the group holds it, not the lower-case spelling of the notice.
  EXPECT_EQ(f.events.Take(), std::vector<std::string>{"invited " + std::string(kGroup) + " 10002"});
  EXPECT_FALSE(f.Notice("10002", "<invite/>", ""));
}

TEST(DiscussGroups, ANoticeForAGroupNotHeldWaitsForTheStoredList) {
  Fixture f;
  // The sender cannot be checked against a member list yet, so the notice is kept until the list
  // arrives.
  EXPECT_TRUE(f.Notice("10002", "<msg>early</msg>"));
  EXPECT_TRUE(f.Notice("10002", "<invite/>"));
  // One request for the group, however many notices wait.
  EXPECT_EQ(f.client.Take(), std::vector<std::string>{"<iq type='get' to='" + std::string(kGroup) +
                                                      "@localhost' id='ID'><query "
                                                      "xmlns='quorvane:iq:discussgroup'/></iq>"});
  EXPECT_EQ(f.groups.deferred_count(), 2u);
  f.StoredList(kGroup, Fixture::Items({"10002", "10001"}), "team");
  const std::string g = kGroup;
  // The group is announced first, then the waiting notices follow in the order they came, so a
  // listener knows the group before its first message.
  EXPECT_EQ(f.events.Take(),
            (std::vector<std::string>{"added " + g, "changed " + g, "msg " + g + " 10002 early",
                                      "invited " + g + " 10002"}));
  EXPECT_EQ(f.groups.deferred_count(), 0u);
  std::u16string name;
  ASSERT_EQ(f.groups.GetGroupName(kGroup, name), 0);
  EXPECT_EQ(name, u"team");

  // Waited too long: dropped without a trace.
  Fixture late;
  EXPECT_TRUE(late.Notice("10002", "<msg>late</msg>"));
  // Exactly the full age already counts as too old. The list below still adds the group; only the
  // notice is lost.
  late.now += DiscussionGroupImpl::kDeferredAge;
  late.StoredList(kGroup, Fixture::Items({"10001", "10002"}));
  EXPECT_EQ(late.events.Take(), (std::vector<std::string>{"added " + g, "changed " + g}));

  // A burst for many unknown groups stays bounded and asks once per group.
  Fixture burst;
  // 1000 notices over 300 ids: ids 0 to 99 get four each, the rest three. The clock does not move,
  // so only the limits keep the number down, not age.
  for (int i = 0; i < 1000; ++i) {
    burst.Notice("10002", "<msg>x</msg>", "{BURST-" + std::to_string(i % 300) + "}");
  }
  // One request for each group admitted to the queue; ids beyond the limit are not asked for.
  EXPECT_EQ(burst.client.Take().size(), DiscussionGroupImpl::kMaxDeferredGroups);
  EXPECT_LE(burst.groups.deferred_count(),
            DiscussionGroupImpl::kMaxDeferredGroups * DiscussionGroupImpl::kMaxDeferredPerGroup);
}

TEST(DiscussGroups, StoredListsMergeIntoHeldGroupsAndDropTheUserWhenUnlisted) {
  Fixture f;
  f.Hold({"10001", "10002", "10003"});
  // Adds the members it names, keeps the others; changed but not added.
  f.StoredList(kGroup, Fixture::Items({"10001", "10004"}), "renamed");
  // The new member 10004 is covered by the one changed event; no separate user event is raised for
  // it.
  EXPECT_EQ(f.events.Take(), std::vector<std::string>{"changed " + std::string(kGroup)});
  std::vector<std::string> members;
  for (const im::UID& user : f.groups.GetMembers(kGroup)) members.push_back(user.UserName());
  EXPECT_EQ(members, (std::vector<std::string>{"10001", "10002", "10003", "10004"}));

  // A contact going offline leaves the voice of each group that has it.
  f.groups.OnUserOffline(im::UID("10004@localhost"));
  // No voice was started here: being a member is enough for the event.
  EXPECT_EQ(f.events.Take(),
            std::vector<std::string>{"voice-left " + std::string(kGroup) + " 10004"});

  // A list without the user: the group goes without any event.
  f.StoredList(kGroup, Fixture::Items({"10002"}));
  EXPECT_TRUE(f.events.Take().empty());
  EXPECT_TRUE(f.groups.GetGroupIds().empty());
  // A list for a group not held that does not name the user is not kept.
  f.StoredList("{OTHER-GROUP}", Fixture::Items({"10002"}));
  EXPECT_TRUE(f.groups.GetGroupIds().empty());
}

}  // namespace
}  // namespace p2p
