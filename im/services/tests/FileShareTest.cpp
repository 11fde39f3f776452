// File sharing: the share list, the path split and the request on the wire.
#include <gtest/gtest.h>

#include <fstream>

#include "FileShareManagerImpl.h"
#include "ServiceTestSupport.h"
#include "im/ResultCodes.h"
#include "testsupport/TempDir.h"
#include "xmpp/Disco.h"

namespace {

using servicetest::RecordingClient;

// Checks how a path is split into folder and name, how a share lives from being added to being
// removed, and what the request for another user's shares looks like. Either kind of slash ends
// the folder, and the folder keeps it, so "/home/u/" and "a b.txt" join to the full path again.
// The share manager announces its feature in the client's service discovery from construction
// until Stop. Shares are looked up by id for members and activity, but removed by path.
TEST(FileSharePaths, SplitGivesFolderAndNameThatMakeThePathAgain) {
  struct Case {
    const char* path;
    bool ok;
    const char* folder;
    const char* name;
  } cases[] = {
      {"C:\\docs\\report.pdf", true, "C:\\docs\\", "report.pdf"},
      {"/home/u/a b.txt", true, "/home/u/", "a b.txt"},
      {"/home/u\\mixed.txt", true, "/home/u\\", "mixed.txt"},
      {"report.pdf", false, "", ""},
      {"/home/u/", false, "", ""},
      {"/home/u/..", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    // Filled beforehand because a path that cannot be split must leave both parts empty, not
    // untouched.
    std::string folder = "x", name = "x";
    EXPECT_EQ(im::FileShareManagerImpl::SplitPath(c.path, folder, name), c.ok) << c.path;
    EXPECT_EQ(folder, c.folder) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
    if (c.ok) {
      EXPECT_EQ(folder + name, c.path);
    }
  }
}

TEST(FileShares, AddListMembersAndRemove) {
  testsupport::TempDir dir;
  const std::string path = (dir.path() / "shared.bin").string();
  // The stream is a temporary, so the file is closed and complete at the end of this statement,
  // before it is shared.
  std::ofstream(path) << "data";
  RecordingClient client;
  im::FileShareManagerImpl manager(&client);
  EXPECT_TRUE(client.disco()->features().count("quorvane:iq:fileshare"));

  std::string id;
  // A missing file and a path without a folder give the same code, and neither may assign an id.
  EXPECT_EQ(manager.AddShare(id, (dir.path() / "missing.bin").string()), im::kResultFileUnreadable);
  EXPECT_EQ(manager.AddShare(id, "no-folder.bin"), im::kResultFileUnreadable);
  EXPECT_TRUE(id.empty());
  p2p::DGEntity group("g1", u"group one");
  ASSERT_EQ(manager.AddShareWithMembers(id, path, {group}), im::kResultSuccess);
  EXPECT_EQ(id.size(), 36u);

  // The stale entry shows that listing replaces the map's content and does not add to it.
  std::map<std::string, std::string> shares{{"stale", "x"}};
  EXPECT_EQ(manager.ListShares(shares), im::kResultSuccess);
  EXPECT_EQ(shares, (std::map<std::string, std::string>{{id, path}}));

  EXPECT_EQ(manager.AddShareMember(id, p2p::DGEntity("g2", u"two")), im::kResultSuccess);
  EXPECT_EQ(manager.AddShareMember("unknown", group), im::kResultUnknownShare);
  std::list<p2p::DGEntity> members;
  EXPECT_EQ(manager.GetShareMembers(id, members), im::kResultSuccess);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members.back().Guid(), "g2");
  EXPECT_EQ(manager.GetShareMembers("unknown", members), im::kResultUnknownShare);

  EXPECT_EQ(manager.RemoveShare(path + ".other"), im::kResultUnknownShare);
  // A share marked active refuses removal; only after the mark is cleared does the same call
  // succeed, and a repeat then finds nothing.
  ASSERT_TRUE(manager.SetShareActive(id, true));
  EXPECT_EQ(manager.RemoveShare(path), im::kResultShareBusy);
  manager.SetShareActive(id, false);
  EXPECT_EQ(manager.RemoveShare(path), im::kResultSuccess);
  EXPECT_EQ(manager.RemoveShare(path), im::kResultUnknownShare);

  manager.Stop();
  EXPECT_FALSE(client.disco()->features().count("quorvane:iq:fileshare"));
}

TEST(FileShares, TheRequestGoesToTheUsersFullAddress) {
  RecordingClient client;
  im::FileShareManagerImpl manager(&client);
  im::UID bob("bob@localhost/pc");
  EXPECT_EQ(manager.RequestFileShare(bob), im::kResultSuccess);
  client.WaitSent(1);
  EXPECT_EQ(client.Sent(0), "<iq type='set' id='ID' to='bob@localhost/pc'>"
                            "<query xmlns='quorvane:iq:fileshare'/></iq>");
  // An empty user gives no address to send to, so the request is not created.
  EXPECT_EQ(manager.RequestFileShare(im::UID()), im::kResultCreateFailed);
}

}  // namespace
