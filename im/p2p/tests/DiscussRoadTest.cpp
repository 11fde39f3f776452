// Discussion groups between clients, each an IM library with the real media
// engine in its own driver process, through Prosody with the operator's
// group service: a group is made and filled, its members hold a full voice
// mesh, ask who talks and get a lost session back, and share whiteboard
// records.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "WireTestSupport.h"
#include "crypto/Encoding.h"
#include "network/session/WhiteBoardRecord.h"
#include "testsupport/ChallengeGate.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/TempDir.h"

namespace {

using Driver = testsupport::ClientDriver;

// Runs real client processes against a local Prosody and steers them by text commands. The fixture
// starts the server, puts a gate in front of its client port and creates the accounts; Client logs
// one user in, and MakeGroup builds a group that all its members agree on before a test goes on.
// Commands answer "ok ..." or "error N". What a client reports is awaited with expect-event, and
// states without an event of their own, such as a voice level, are polled until a deadline.
const std::vector<std::string> kUsers = {"10001", "10002", "10003", "10004"};

// The account and the login must use the same value, so it is derived from the name: "10001" gives
// 64 times '1'. The last digits of kUsers differ, and so do the digests.
std::string Digest(const std::string& user) { return std::string(64, user.back()); }

// Holds what the clients of one test share. The members are built in the order they are declared:
// the gate needs the port of a running server. The clients are locals of the test body, so they
// are gone before the server is taken down.
class DiscussRoad : public ::testing::Test {
 protected:
  DiscussRoad() : server_(Options()), gate_(server_.c2s_port()) {
    for (const std::string& user : kUsers) server_.CreateAccount(user, Digest(user));
  }

  // Static, because the constructor calls it while the members are still being built.
  static testsupport::ProsodyOptions Options() {
    testsupport::ProsodyOptions options;
    options.extra_modules = {"quorvane_auth", "quorvane_calls", "quorvane_discussgroup"};
    return options;
  }

  std::string Jid(const std::string& user) const { return user + "@" + server_.domain(); }

  std::unique_ptr<Driver> Client(const std::string& user) {
    // Each user gets a directory of its own, so clients on one machine do not share files.
    auto client = std::make_unique<Driver>(Driver::Options{dir_.path() / user, {}});
    // Connects to the gate's port rather than the server's, but names the server's domain and
    // certificate, since the server is the one that must prove itself.
    const std::string connect = "connect 127.0.0.1 " + std::to_string(gate_.port()) + " " +
                                server_.domain() + " " + server_.ca_cert_path().string();
    // EXPECT rather than ASSERT, as ASSERT cannot be used in a function that returns a value;
    // after a failure the client is still returned.
    EXPECT_EQ(client->Command(connect), "ok") << client->Transcript();
    EXPECT_EQ(client->Command("login " + user + " " + Digest(user)), "ok") << client->Transcript();
    return client;
  }

  // The first client makes a group and invites the others, who learn of it
  // from the group service; the group's id.
  std::string MakeGroup(const std::vector<Driver*>& members) {
    // The client at position i must be the one logged in as kUsers[i], because the addresses are
    // taken from that list.
    const std::string made = members[0]->Command("dg-create team");
    EXPECT_EQ(made.rfind("ok {", 0), 0u) << made;
    // Drops the leading "ok " and keeps the id with its braces.
    const std::string id = made.substr(3);
    std::string listed = " " + Jid(kUsers[0]);
    for (size_t i = 1; i < members.size(); ++i) {
      EXPECT_EQ(members[0]->Command("dg-invite " + id + " " + Jid(kUsers[i])), "ok");
      // Each member must hold the group before the next one is invited, so that the notice about
      // the next one finds it there.
      Expect(*members[i], "dg-added " + id);
      listed += " " + Jid(kUsers[i]);
    }
    for (Driver* member : members) {
      // Earlier members hear of later ones through notices.
      for (int tries = 0; tries < 600 && member->Command("dg-members " + id) != "ok" + listed;
           ++tries) {
        // The reply does not matter. Waiting for the event is only a pause that ends early when a
        // member is added; the loop condition decides.
        member->Command("expect-event dg-user-added " + id + " 100");
      }
      // Asked once more after the loop, so that running out of tries shows up as a failure with
      // the client's transcript. The comparison also fixes the order: the maker first, then the
      // others as they were invited.
      EXPECT_EQ(member->Command("dg-members " + id), "ok" + listed) << member->Transcript();
    }
    return id;
  }

  // Waits until `listener` hears `speaker` in the group voice: the engine's
  // level of the speaker's channel rises above silence. A member without a
  // session yet answers 7. The deadline only bounds a hang.
  static bool Hears(Driver& listener, const std::string& speaker) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string reply = listener.Command("dg-voice-level " + speaker);
      // Any error other than 7 will not pass by waiting, so it ends the wait at once.
      if (reply != "error 7" && reply.rfind("ok ", 0) != 0) return false;
      // The check for "error 7" also protects std::stoi, which would throw on the "or 7" that
      // substr(3) leaves of it. A reply of "ok 12" gives 12 and counts as heard.
      if (reply != "error 7" && std::stoi(reply.substr(3)) > 0) return true;
      // Not yet: the driver waits a little before the next question.
      listener.Command("expect-event dg-never 50");
    }
    return false;
  }

  // Waits until the member's voice transport with `peer` is another than
  // the one of serial `lost`.
  static bool Replaced(Driver& member, const std::string& peer, const std::string& lost) {
    // A changed serial is the proof of a new transport; the voice level alone could still come
    // from the old one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string reply = member.Command("dg-voice-serial " + peer);
      // With lost "4", both "ok 4" and "ok 0" mean wait, while "ok 5" ends it.
      if (reply != "ok 0" && reply != "ok " + lost) return true;
      member.Command("expect-event dg-never 50");
    }
    return false;
  }

  // Waits until the member's whiteboard has sessions writable with `count` others.
  static bool BoardConnected(Driver& member, const std::string& id, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string reply = member.Command("dg-wb-peers " + id);
      // The peers follow "ok", each after one space, so the spaces count them: "ok a b" has two.
      // In a group of three, each member waits for two.
      if (static_cast<size_t>(std::count(reply.begin(), reply.end(), ' ')) == count) return true;
      // The pause ends early when a member's board changes, and the peers are counted again.
      member.Command("expect-event dg-wb-member " + id + " 200");
    }
    return false;
  }

  static void Expect(Driver& client, const std::string& event) {
    // The driver echoes the event it found, so the whole text is compared, arguments included.
    EXPECT_EQ(client.Command("expect-event " + event), "ok " + event) << client.Transcript();
  }

  testsupport::TempDir dir_;
  testsupport::ProsodyServer server_;
  testsupport::ChallengeGate gate_;
};

TEST_F(DiscussRoad, FourMembersHoldAFullVoiceMeshAskWhoTalksAndGetALostSessionBack) {
  std::vector<std::unique_ptr<Driver>> clients;
  std::vector<Driver*> members;
  for (const std::string& user : kUsers) {
    clients.push_back(Client(user));
    members.push_back(clients.back().get());
  }
  const std::string id = MakeGroup(members);

  // Nobody talks yet.
  ASSERT_EQ(members[0]->Command("dg-voice-query " + id), "ok");
  // The event carries the id with no addresses after it: nobody is in the voice.
  Expect(*members[0], "dg-voice-queried " + id);

  for (Driver* member : members) ASSERT_EQ(member->Command("dg-voice-start " + id), "ok");
  // Each direction is checked on its own, 4 times 3 pairs, since one side hearing the other does
  // not show the reverse.
  for (size_t listener = 0; listener < members.size(); ++listener) {
    for (size_t speaker = 0; speaker < members.size(); ++speaker) {
      if (listener == speaker) continue;
      EXPECT_TRUE(Hears(*members[listener], Jid(kUsers[speaker])))
          << kUsers[listener] << " does not hear " << kUsers[speaker] << "\n"
          << members[listener]->Transcript();
    }
  }

  ASSERT_EQ(members[1]->Command("dg-voice-query " + id), "ok");
  // The answer leaves out the member that asks and names the other three.
  Expect(*members[1], "dg-voice-queried " + id + " " + Jid(kUsers[0]) + " " + Jid(kUsers[2]) + " " +
                          Jid(kUsers[3]));

  // A lost session is negotiated again and carries voice both ways; so is a
  // second loss (no reconnection stays marked as running), from either side.
  for (const auto& [dropping, peer] : {std::pair{0, 1}, std::pair{0, 1}, std::pair{2, 0}}) {
    // Read before the drop: afterwards the old serial could no longer be told from the new one.
    const std::string peer_side =
        members[peer]->Command("dg-voice-serial " + Jid(kUsers[dropping]));
    // The reply names the serial of the transport that was dropped, which Replaced then compares
    // with.
    const std::string dropped = members[dropping]->Command("dg-voice-drop " + Jid(kUsers[peer]));
    ASSERT_EQ(dropped.rfind("ok ", 0), 0u) << members[dropping]->Transcript();
    // Voice is heard again only through a new transport.
    ASSERT_TRUE(Replaced(*members[dropping], Jid(kUsers[peer]), dropped.substr(3)))
        << members[dropping]->Transcript();
    // The peer must have its new transport too before either direction is listened to.
    ASSERT_TRUE(Replaced(*members[peer], Jid(kUsers[dropping]), peer_side.substr(3)))
        << members[peer]->Transcript();
    EXPECT_TRUE(Hears(*members[dropping], Jid(kUsers[peer]))) << members[dropping]->Transcript();
    EXPECT_TRUE(Hears(*members[peer], Jid(kUsers[dropping]))) << members[peer]->Transcript();
  }

  // A member that stops its voice leaves the others' meshes.
  ASSERT_EQ(members[3]->Command("dg-voice-stop"), "ok");
  // Waiting for all three events before the next question makes sure that member 2 has taken 10004
  // out of its voice.
  for (size_t i = 0; i < 3; ++i) Expect(*members[i], "dg-voice-left " + id + " " + Jid(kUsers[3]));
  ASSERT_EQ(members[2]->Command("dg-voice-query " + id), "ok");
  Expect(*members[2], "dg-voice-queried " + id + " " + Jid(kUsers[0]) + " " + Jid(kUsers[1]));
}

TEST_F(DiscussRoad, WhiteboardRecordsOfRandomSizesReachTheOtherMembersIntact) {
  std::vector<std::unique_ptr<Driver>> clients;
  std::vector<Driver*> members;
  for (size_t i = 0; i < 3; ++i) {
    clients.push_back(Client(kUsers[i]));
    members.push_back(clients.back().get());
  }
  const std::string id = MakeGroup(members);
  for (Driver* member : members) ASSERT_EQ(member->Command("dg-wb-open " + id), "ok");
  // Boards connect in pairs, so all three are opened before any is checked; a record sent earlier
  // could miss a member.
  for (Driver* member : members)
    ASSERT_TRUE(BoardConnected(*member, id, 2)) << member->Transcript();

  // The seed is fixed, so a failing run can be repeated with the same sizes and strokes.
  std::mt19937 random(20261218);
  for (int round = 0; round < 12; ++round) {
    // The sender rotates: rounds 0, 3, 6 and 9 belong to the first client, and each of the three
    // sends four records.
    const size_t sender = round % members.size();
    // Pen strokes of 1 to 600 points: records from a few bytes to ~5000.
    const int points = std::uniform_int_distribution<int>(1, 600)(random);
    const std::string record =
        wiretest::MakeRecord(network::session::DRAW_PEN, points, random()).bytes();
    // Commands and events are lines of text, so the bytes travel as hex between the test and the
    // drivers.
    const std::string hex = crypto::HexEncode(record);
    // The reply counts the bytes of the record, not the hex digits, which are twice as many.
    ASSERT_EQ(members[sender]->Command("dg-wb-all " + id + " " + hex),
              "ok " + std::to_string(record.size()));
    for (size_t receiver = 0; receiver < members.size(); ++receiver) {
      if (receiver == sender) continue;
      // Both receivers are awaited before the next round, and the hex in the event compares the
      // record byte for byte.
      Expect(*members[receiver], "dg-wb-data " + id + " " + Jid(kUsers[sender]) + " " + hex);
    }
  }
}

TEST_F(DiscussRoad, AFreeMeetingRefusesOtherMeetingsAndCarriesVoiceAndWhiteboardBothWays) {
  auto alice = Client(kUsers[0]);
  auto bob = Client(kUsers[1]);
  const std::string meeting = "{F2EE0000-1111-2222-3333-444455556666}";

  // Nobody answers for a meeting that is not open there, or another one.
  ASSERT_EQ(alice->Command("fm-open " + meeting), "ok");
  ASSERT_EQ(alice->Command("fm-join " + Jid(kUsers[1])), "ok");
  ASSERT_EQ(bob->Command("fm-open {OTHER-MEETING}"), "ok");
  // Joining adds a record for the other user right away; the refusal takes it out again, and a
  // bare "ok" is an empty list.
  for (int tries = 0; tries < 600 && alice->Command("fm-members") != "ok"; ++tries) {
    alice->Command("expect-event fm-never 50");
  }
  EXPECT_EQ(alice->Command("fm-members"), "ok") << "the refused member's record goes";
  // The refused join must not have left a member on the refusing side either.
  EXPECT_EQ(bob->Command("fm-members"), "ok");

  // The same meeting: both sides hold the member and hear each other.
  ASSERT_EQ(bob->Command("fm-leave"), "ok");
  // The meeting is opened here before alice joins: a join that finds another meeting, or none, is
  // refused, as above.
  ASSERT_EQ(bob->Command("fm-open " + meeting + " " + Jid(kUsers[0])), "ok");
  ASSERT_EQ(alice->Command("fm-join " + Jid(kUsers[1])), "ok");
  Expect(*bob, "fm-joined " + Jid(kUsers[0]));
  Expect(*alice, "fm-joined " + Jid(kUsers[1]));
  // Unlike Hears, an error of any kind only means another try, so a failure shows after the
  // deadline.
  auto hears = [](Driver& listener, const std::string& speaker) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string reply = listener.Command("fm-level " + speaker);
      if (reply.rfind("ok ", 0) == 0 && std::stoi(reply.substr(3)) > 0) return true;
      listener.Command("expect-event fm-never 50");
    }
    return false;
  };
  EXPECT_TRUE(hears(*alice, Jid(kUsers[1]))) << alice->Transcript();
  EXPECT_TRUE(hears(*bob, Jid(kUsers[0]))) << bob->Transcript();

  // Whiteboard records both ways, byte for byte, once the sessions are up.
  const std::string record = wiretest::MakeRecord(network::session::DRAW_PEN, 321, 5).bytes();
  const std::string hex = crypto::HexEncode(record);
  auto send = [&](Driver& from, const std::string& to) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    std::string reply;
    while (std::chrono::steady_clock::now() < deadline) {
      reply = from.Command("fm-wb " + to + " " + hex);
      // "ok -1" means the record could not be sent yet. Any other reply ends the loop, and if time
      // runs out the last "ok -1" is returned and fails the caller's comparison.
      if (reply != "ok -1") break;
      from.Command("expect-event fm-never 50");
    }
    return reply;
  };
  ASSERT_EQ(send(*alice, Jid(kUsers[1])), "ok " + std::to_string(record.size()));
  Expect(*bob, "fm-wb-data " + meeting + " " + Jid(kUsers[0]) + " " + hex);
  // The way back is sent separately, as a session that can be written from one side says nothing
  // about the other.
  ASSERT_EQ(send(*bob, Jid(kUsers[0])), "ok " + std::to_string(record.size()));
  Expect(*alice, "fm-wb-data " + meeting + " " + Jid(kUsers[1]) + " " + hex);
}

TEST_F(DiscussRoad, TheGroupServiceServesAndForwardsForMembersOnly) {
  auto alice = Client(kUsers[0]);
  auto bob = Client(kUsers[1]);
  auto mallory = Client(kUsers[2]);
  // The third client is logged in but not invited, which makes it the stranger in the rows below.
  const std::string id = MakeGroup({alice.get(), bob.get()});
  const std::string group = id + "@" + server_.domain();
  const std::string ns = "xmlns='quorvane:iq:discussgroup'";
  // Builds a raw list that says whatever a row needs, past the checks a client would make on its
  // own operations.
  auto list = [&](std::initializer_list<std::string> users) {
    std::string items;
    for (const std::string& user : users) items += "<item user='" + Jid(user) + "'/>";
    return "<query " + ns + "><list title='x'>" + items + "</list></query>";
  };
  auto notice = [&](const std::string& to, const std::string& guid) {
    return "dg-raw <iq type='set' to='" + Jid(to) + "'><query " + ns + "><guid>" + guid +
           "</guid><msg>hi</msg></query></iq>";
  };
  struct Row {
    std::string what;
    Driver* from;
    std::string command, reply;
  };
  // The leading "ok" says only that the stanza was answered; what follows is the service's
  // verdict. An unknown group gives item-not-found even to a stranger, and the last rows come from
  // a member, so they fail for their shape and not for their sender.
  const std::vector<Row> rows = {
      {"a member reads the list", bob.get(),
       "dg-raw <iq type='get' to='" + group + "'><query " + ns + "/></iq>", "ok result"},
      {"a stranger reads it", mallory.get(),
       "dg-raw <iq type='get' to='" + group + "'><query " + ns + "/></iq>", "ok error forbidden"},
      {"a stranger stores it", mallory.get(),
       "dg-raw <iq type='set' to='" + group + "'>" + list({kUsers[2]}) + "</iq>",
       "ok error forbidden"},
      {"a new group without its maker", mallory.get(),
       "dg-raw <iq type='set' to='{00000000-0000-0000-0000-000000000001}@" + server_.domain() +
           "'>" + list({kUsers[0]}) + "</iq>",
       "ok error forbidden"},
      {"an unknown group", mallory.get(),
       "dg-raw <iq type='get' to='{00000000-0000-0000-0000-000000000002}@" + server_.domain() +
           "'><query " + ns + "/></iq>",
       "ok error item-not-found"},
      {"a stranger's notice", mallory.get(), notice(kUsers[1], id), "ok error forbidden"},
      {"a notice to a stranger", alice.get(), notice(kUsers[2], id), "ok error forbidden"},
      {"a notice of an unknown group", alice.get(),
       notice(kUsers[1], "{00000000-0000-0000-0000-000000000003}"), "ok error item-not-found"},
      {"a notice without a group", alice.get(),
       "dg-raw <iq type='set' to='" + Jid(kUsers[1]) + "'><query " + ns + "/></iq>",
       "ok error bad-request"},
      {"a list of another shape", alice.get(),
       "dg-raw <iq type='set' to='" + group + "'><query " + ns + "><other/></query></iq>",
       "ok error bad-request"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.from->Command(row.command), row.reply) << row.what;
  }
  // Nothing the stranger tried reached the members or changed the group.
  EXPECT_EQ(bob->Command("dg-members " + id), "ok " + Jid(kUsers[0]) + " " + Jid(kUsers[1]));
  ASSERT_EQ(alice->Command("dg-message " + id + " still ours"), "ok");
  Expect(*bob, "dg-message " + id + " " + Jid(kUsers[0]) + " still ours");
  // Looked through only after the message sent last has arrived. The stranger's address must
  // appear in no event at all, whatever its kind.
  for (const std::string& event : bob->events()) {
    EXPECT_EQ(event.find(Jid(kUsers[2])), std::string::npos) << event;
  }
}

}  // namespace
