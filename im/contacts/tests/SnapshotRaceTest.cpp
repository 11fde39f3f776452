// Roster snapshots taken on one thread while the parse thread's roster
// pushes and presences change the roster (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ContactManagerImpl.h"
#include "managers/RosterManager.h"
#include "xmpp/IMClient.h"

namespace im::contacts {
namespace {

// Builds roster pushes and presences by hand and feeds them straight to the roster manager's
// handlers, so no server is involved. The test thread changes the roster while a second thread
// takes, walks and releases snapshots. The two share the managers plus an atomic stop flag and
// snapshot counter. Each helper returns a root tag the caller must delete, which frees its
// children too.
gloox::Tag* Push(const std::string& jid, const char* subscription, const std::string& group) {
  auto* iq = new gloox::Tag("iq");
  iq->addAttribute("type", "set");
  iq->addAttribute("id", "push");
  auto* query = new gloox::Tag(iq, "query");
  query->setXmlns("jabber:iq:roster");
  auto* item = new gloox::Tag(query, "item");
  item->addAttribute("jid", jid);
  item->addAttribute("subscription", subscription);
  new gloox::Tag(item, "group", group);
  return iq;
}

gloox::Tag* Presence(const std::string& from, const char* show) {
  auto* presence = new gloox::Tag("presence");
  presence->addAttribute("from", from);
  new gloox::Tag(presence, "show", show);
  new gloox::Tag(presence, "status", "状态");
  return presence;
}

TEST(RosterSnapshot, StaysReadableWhilePushesAndPresencesChangeTheRoster) {
  IMClient client("localhost");
  gloox::RosterManager roster(&client);
  ContactManagerImpl manager(&client, nullptr, nullptr, &roster);

  std::atomic<bool> stop{false};
  std::atomic<int> snapshots{0};
  std::thread reader([&] {
    // The counter check forces at least one full pass even if all 300 rounds finish before this
    // thread first runs.
    while (!stop.load() || snapshots.load() == 0) {
      WideRoster* snapshot = manager.GetRoster();
      std::map<std::u16string, std::list<WideRosterItem*>> groups;
      snapshot->GetGroups(groups);
      for (auto& [name, items] : groups) {
        for (WideRosterItem* item : items) {
          EXPECT_FALSE(item->jid().empty());
          for (const auto& [resource, state] : item->resources())
            EXPECT_FALSE(state->status().empty());
        }
      }
      // Comes after the walk because the item pointers in groups were obtained from this snapshot.
      manager.ReleaseRoster(snapshot);
      snapshots.fetch_add(1);
    }
  });

  // As the parse thread: contacts come and go, change groups and presence.
  for (int round = 0; round < 300; ++round) {
    // Seven contacts against three groups makes a returning contact switch group: c0 is in G0 in
    // round 0 and G1 in round 7.
    const std::string jid = "c" + std::to_string(round % 7) + "@localhost";
    std::unique_ptr<gloox::Tag> add(Push(jid, "both", "G" + std::to_string(round % 3)));
    roster.handleIq(add.get());
    std::unique_ptr<gloox::Tag> presence(Presence(jid + "/pc", round % 2 ? "away" : "dnd"));
    roster.handlePresence(presence.get());
    if (round % 5 == 0) {
      std::unique_ptr<gloox::Tag> remove(Push(jid, "remove", ""));
      roster.handleIq(remove.get());
    }
  }
  // Stop must precede join, or the reader would loop forever.
  stop.store(true);
  reader.join();
  EXPECT_GT(snapshots.load(), 0);
}

}  // namespace
}  // namespace im::contacts
