// Three clients, each an IM library in its own driver process, with the
// meeting service connected to Prosody as its external component: a meeting
// is arranged with an invited member, listed and read by members only,
// changed by its owner only, joined by a third member up to the service's
// limit, left, trimmed and deleted.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <memory>
#include <string>

#include "testsupport/ChallengeGate.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/MeetingServiceProcess.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/TempDir.h"

namespace {

const std::string kOwner = "10001", kMember = "10002", kThird = "10003";

std::string Digest(const std::string& user) { return std::string(64, user.back()); }

class ArrangedMeetings : public ::testing::Test {
 protected:
  ArrangedMeetings()
      : server_(Options()), gate_(server_.c2s_port()), meetings_(server_, {.max_members = 3}) {
    for (const std::string& user : {kOwner, kMember, kThird}) {
      server_.CreateAccount(user, Digest(user));
    }
  }

  static testsupport::ProsodyOptions Options() {
    testsupport::ProsodyOptions options;
    options.component_domain = "meeting.localhost";
    options.extra_modules = {"quorvane_auth", "private"};
    return options;
  }

  std::unique_ptr<testsupport::ClientDriver> Client(const std::string& user,
                                                    const std::string& folder) {
    auto client = std::make_unique<testsupport::ClientDriver>(
        testsupport::ClientDriver::Options{dir_.path() / folder, {}});
    const std::string connect = "connect 127.0.0.1 " + std::to_string(gate_.port()) + " " +
                                server_.domain() + " " + server_.ca_cert_path().string();
    EXPECT_EQ(client->Command(connect), "ok") << client->Transcript();
    EXPECT_EQ(client->Command("login " + user + " " + Digest(user)), "ok") << client->Transcript();
    return client;
  }

  static void Quit(testsupport::ClientDriver& client) {
    EXPECT_EQ(client.Command("quit"), "ok");
    const int status = client.Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << client.Transcript();
  }

  testsupport::TempDir dir_;
  testsupport::ProsodyServer server_;
  testsupport::ChallengeGate gate_;
  testsupport::MeetingServiceProcess meetings_;
};

TEST_F(ArrangedMeetings, ArrangeListReadChangeInviteQuitRemoveAndDelete) {
  auto owner = Client(kOwner, "owner");
  auto member = Client(kMember, "member");
  auto third = Client(kThird, "third");

  // The new meeting is stored and announced, and its announcement fetches
  // the member list; the invited member is told.
  const std::string created = owner->Command("meeting-create Plan " + kMember);
  ASSERT_EQ(created.rfind("ok ", 0), 0u) << owner->Transcript();
  const std::string mid = created.substr(3);
  EXPECT_EQ(owner->Command("expect-event meeting-updated " + mid + " Plan"),
            "ok meeting-updated " + mid + " Plan")
      << owner->Transcript();
  EXPECT_EQ(owner->Command("expect-event meeting-member " + mid + " " + kMember + " member"),
            "ok meeting-member " + mid + " " + kMember + " member")
      << owner->Transcript();
  EXPECT_EQ(member->Command("expect-event meeting-invited " + mid + " " + kOwner),
            "ok meeting-invited " + mid + " " + kOwner + " invited by " + kOwner)
      << member->Transcript();

  // Members list and read it; an outsider is refused.
  EXPECT_EQ(member->Command("meeting-list"), "ok " + mid) << member->Transcript();
  EXPECT_EQ(third->Command("meeting-list"), "ok") << third->Transcript();
  EXPECT_EQ(third->Command("meeting-details " + mid), "error 1004");
  EXPECT_EQ(member->Command("meeting-details " + mid), "ok Plan 0 " + kOwner + " no");

  // Only the owner changes it; the members hear of the change.
  EXPECT_EQ(member->Command("meeting-update " + mid + " Mine"), "error 1004");
  EXPECT_EQ(owner->Command("meeting-update " + mid + " Final"), "ok") << owner->Transcript();
  EXPECT_EQ(member->Command("expect-event meeting-updated " + mid + " Final"),
            "ok meeting-updated " + mid + " Final")
      << member->Transcript();
  EXPECT_EQ(member->Command("meeting-details " + mid), "ok Final 0 " + kOwner + " no");

  // Invitations up to the service's limit of three, the owner included.
  EXPECT_EQ(member->Command("meeting-invite " + mid + " " + kThird + " member"), "error 1004");
  EXPECT_EQ(owner->Command("meeting-invite " + mid + " " + kThird + " member"), "ok");
  EXPECT_EQ(third->Command("expect-event meeting-invited " + mid + " " + kOwner),
            "ok meeting-invited " + mid + " " + kOwner + " invited by " + kOwner);
  EXPECT_EQ(owner->Command("meeting-invite " + mid + " 10004 admin"), "error 1012 3 3 1");
  EXPECT_EQ(owner->Command("meeting-members " + mid),
            "ok " + kOwner + "=owner " + kMember + "=member " + kThird + "=member");
  // The member-list answer also filled the local list.
  EXPECT_EQ(owner->Command("meeting-cached-members " + mid),
            "ok " + kOwner + "=owner " + kMember + "=member " + kThird + "=member");

  // A member leaves and the others hear of it; the owner cannot leave.
  EXPECT_EQ(third->Command("meeting-quit " + mid), "ok");
  EXPECT_EQ(owner->Command("expect-event meeting-member-deleted " + mid + " " + kThird + " quit"),
            "ok meeting-member-deleted " + mid + " " + kThird + " quit");
  EXPECT_EQ(owner->Command("meeting-quit " + mid), "error 1010");
  // The owner invites again, reads the members (which the local list takes
  // over) and removes the third.
  EXPECT_EQ(owner->Command("meeting-invite " + mid + " " + kThird + " member"), "ok");
  EXPECT_EQ(owner->Command("meeting-members " + mid),
            "ok " + kOwner + "=owner " + kMember + "=member " + kThird + "=member");
  EXPECT_EQ(owner->Command("meeting-remove " + mid + " " + kThird), "ok");
  EXPECT_EQ(
      owner->Command("expect-event meeting-member-deleted " + mid + " " + kThird + " removed"),
      "ok meeting-member-deleted " + mid + " " + kThird + " removed");
  EXPECT_EQ(third->Command("meeting-list"), "ok");

  // Deletion: sent without waiting; the remaining member is told.
  EXPECT_EQ(owner->Command("meeting-destroy " + mid + " done"), "ok");
  EXPECT_EQ(member->Command("expect-event meeting-destroyed " + mid + " done"),
            "ok meeting-destroyed " + mid + " done")
      << member->Transcript();
  EXPECT_EQ(member->Command("meeting-list"), "ok");
  EXPECT_EQ(owner->Command("meeting-destroy 999"), "error -1") << "unknown to the local list";

  Quit(*owner);
  Quit(*member);
  Quit(*third);
}

}  // namespace
