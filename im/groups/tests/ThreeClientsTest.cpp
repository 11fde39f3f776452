// Three clients (owner, member, outsider), each an IM library in its own
// driver process, with the group service connected to Prosody as its
// external component: a group is created, a member invited and another
// admitted by application, they chat, see presence and roles change, are
// kicked or leave, and an offline member gets the group's messages at its
// next login.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <memory>
#include <string>

#include "testsupport/ChallengeGate.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/GroupServiceProcess.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/TempDir.h"

namespace {

const std::string kOwner = "10001", kMember = "10002", kOutsider = "10003";

std::string Digest(const std::string& user) { return std::string(64, user.back()); }

class GroupsThroughTheService : public ::testing::Test {
 protected:
  GroupsThroughTheService() : server_(Options()), gate_(server_.c2s_port()), groups_(server_) {
    for (const std::string& user : {kOwner, kMember, kOutsider}) {
      server_.CreateAccount(user, Digest(user));
    }
  }

  static testsupport::ProsodyOptions Options() {
    testsupport::ProsodyOptions options;
    options.component_domain = "group.localhost";
    options.extra_modules = {"quorvane_auth", "private"};
    return options;
  }

  std::string Jid(const std::string& user) const { return user + "@" + server_.domain(); }

  // A logged-in client in its own process.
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
  testsupport::GroupServiceProcess groups_;
};

TEST_F(GroupsThroughTheService, InviteApproveChatRolesKickLeaveAndOfflineMessages) {
  auto owner = Client(kOwner, "owner");
  auto member = Client(kMember, "member");
  auto outsider = Client(kOutsider, "outsider");

  // Create: the owner's cache gains the group and, with its information,
  // its name.
  const std::string created = owner->Command("group-create Tea room");
  ASSERT_EQ(created.rfind("ok ", 0), 0u) << owner->Transcript();
  const std::string gid = created.substr(3);
  EXPECT_EQ(owner->Command("expect-event group-added " + gid), "ok group-added " + gid);
  EXPECT_EQ(owner->Command("expect-event group-updated " + gid + " Tea room"),
            "ok group-updated " + gid + " Tea room")
      << owner->Transcript();
  EXPECT_EQ(owner->Command("group-info " + gid), "ok Tea room");

  // The outsider can neither read the member list nor speak in the group.
  EXPECT_EQ(outsider->Command("group-members " + gid), "error 65540");  // forbidden

  // Invitation, accepted: every member hears of the join.
  ASSERT_EQ(owner->Command("group-invite " + gid + " " + Jid(kMember)), "ok");
  EXPECT_EQ(member->Command("expect-event group-invite " + gid),
            "ok group-invite " + gid + " " + Jid(kOwner))
      << member->Transcript();
  ASSERT_EQ(member->Command("group-accept " + gid + " " + Jid(kOwner)), "ok");
  EXPECT_EQ(owner->Command("expect-event group-invite-result " + gid),
            "ok group-invite-result " + gid + " " + Jid(kMember) + " accepted")
      << owner->Transcript();
  EXPECT_EQ(owner->Command("expect-event group-joined " + gid + " " + kMember),
            "ok group-joined " + gid + " " + kMember);
  EXPECT_EQ(member->Command("expect-event group-joined " + gid + " " + kMember),
            "ok group-joined " + gid + " " + kMember);
  EXPECT_EQ(member->Command("expect-event group-updated " + gid + " Tea room"),
            "ok group-updated " + gid + " Tea room")
      << member->Transcript();
  EXPECT_EQ(member->Command("group-members " + gid), "ok " + kOwner + " " + kMember);
  // The newcomer sees the owner of the new group online, as the owner sees
  // himself (the counts of the group's members agree on both sides).
  // (The owner's record may change more than once on the way: each change
  // is an event, until one shows the owner online.)
  std::string seen;
  for (int change = 0; change < 20; ++change) {
    seen = member->Command("expect-event member-updated " + gid + " " + kOwner);
    if (seen.rfind("ok ", 0) != 0 || seen.substr(seen.size() - 2) == " 1") break;
  }
  EXPECT_EQ(seen.substr(seen.size() - 2), " 1") << seen << member->Transcript();
  const std::string ownerSeen = member->Command("group-member " + gid + " " + kOwner);
  EXPECT_EQ(ownerSeen.substr(ownerSeen.size() - 2), " 1") << ownerSeen;
  // The owner's record of the newcomer likewise shows her online once her
  // presence in the group has reached him, which can come after her join.
  std::string memberSeen = owner->Command("group-member " + gid + " " + kMember);
  for (int change = 0; change < 20 && memberSeen != "ok member 1"; ++change) {
    const std::string event = owner->Command("expect-event member-updated " + gid + " " + kMember);
    if (event.rfind("ok ", 0) != 0) break;
    memberSeen = owner->Command("group-member " + gid + " " + kMember);
  }
  EXPECT_EQ(memberSeen, "ok member 1") << owner->Transcript();

  // A forged approval (by a plain member) admits nobody; the owner's does.
  ASSERT_EQ(outsider->Command("group-apply " + gid + " " + Jid(kOutsider) + " Tom"), "ok");
  EXPECT_EQ(owner->Command("expect-event group-apply " + gid),
            "ok group-apply " + gid + " " + Jid(kOutsider) + " Tom")
      << owner->Transcript();
  ASSERT_EQ(member->Command("group-approve " + gid + " " + Jid(kOutsider)), "ok");
  EXPECT_EQ(member->Command("group-members " + gid), "ok " + kOwner + " " + kMember);
  ASSERT_EQ(owner->Command("group-approve " + gid + " " + Jid(kOutsider)), "ok");
  EXPECT_EQ(outsider->Command("expect-event group-apply-result " + gid),
            "ok group-apply-result " + gid + " accepted")
      << outsider->Transcript();
  EXPECT_EQ(member->Command("expect-event group-approved " + gid),
            "ok group-approved " + gid + " " + kOwner + " " + kOutsider)
      << member->Transcript();

  // Group messages reach every other member; a temporary message one member.
  ASSERT_EQ(member->Command("group-say " + gid + " hello everyone"), "ok");
  EXPECT_EQ(owner->Command("expect-event group-message " + gid),
            "ok group-message " + gid + " " + kMember + " hello everyone")
      << owner->Transcript();
  EXPECT_EQ(outsider->Command("expect-event group-message " + gid),
            "ok group-message " + gid + " " + kMember + " hello everyone")
      << outsider->Transcript();
  ASSERT_EQ(owner->Command("group-temp " + gid + " " + kMember + " just you"), "ok");
  EXPECT_EQ(member->Command("expect-event group-temp " + gid),
            "ok group-temp " + gid + " " + kOwner + " just you")
      << member->Transcript();

  // Role change: the member becomes administrator in everybody's cache.
  ASSERT_EQ(owner->Command("group-role " + gid + " " + Jid(kMember) + " admin"), "ok")
      << owner->Transcript();
  const std::string promoted = "member-updated " + gid + " " + kMember + " admin";
  EXPECT_EQ(outsider->Command("expect-event " + promoted).rfind("ok " + promoted + " ", 0), 0u)
      << outsider->Transcript();
  EXPECT_EQ(member->Command("expect-event " + promoted).rfind("ok " + promoted + " ", 0), 0u)
      << member->Transcript();

  // Kick: the outsider is out again, and its cache drops the group.
  ASSERT_EQ(member->Command("group-kick " + gid + " " + Jid(kOutsider)), "ok")
      << member->Transcript();
  EXPECT_EQ(outsider->Command("expect-event group-kicked " + gid),
            "ok group-kicked " + gid + " " + kMember + " " + kOutsider);
  EXPECT_EQ(outsider->Command("expect-event group-removed " + gid), "ok group-removed " + gid);
  EXPECT_EQ(owner->Command("expect-event member-removed " + gid + " " + kOutsider),
            "ok member-removed " + gid + " " + kOutsider);
  Quit(*outsider);

  // Offline messages: the member logs out, the owner speaks, and the member
  // gets it at its next login, with the group-added events raised again.
  Quit(*member);
  ASSERT_EQ(owner->Command("group-say " + gid + " while you were away"), "ok");
  // The owner's next request is answered after the service has handled the
  // message (one stream, in order).
  EXPECT_EQ(owner->Command("group-info " + gid), "ok Tea room");
  member = Client(kMember, "member-again");
  EXPECT_EQ(member->Command("expect-event group-added " + gid), "ok group-added " + gid)
      << member->Transcript();
  EXPECT_EQ(member->Command("expect-event group-message " + gid),
            "ok group-message " + gid + " " + kOwner + " while you were away")
      << member->Transcript();

  // Leave: the owner's cache drops the member, the member's the group.
  ASSERT_EQ(member->Command("group-leave " + gid), "ok");
  EXPECT_EQ(member->Command("expect-event group-removed " + gid), "ok group-removed " + gid);
  EXPECT_EQ(owner->Command("expect-event group-left " + gid + " " + kMember),
            "ok group-left " + gid + " " + kMember);
  Quit(*member);

  // Destroy.
  EXPECT_EQ(owner->Command("group-destroy " + gid), "ok");
  EXPECT_EQ(owner->Command("expect-event group-destroyed " + gid),
            "ok group-destroyed " + gid + " " + kOwner)
      << owner->Transcript();
  Quit(*owner);
}

}  // namespace
