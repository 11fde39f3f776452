// A login asks for each joined group's member list once. The older sequence
// asked again when the group's information arrived, fetching every member
// twice; both run here against the group service and must leave the
// application the same picture.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "GroupService.h"
#include "GroupTestSupport.h"

namespace {

using grouptest::kHost;
constexpr int kGroups = 3;
constexpr int kMembers = 5;
const std::string kOwner = "10001@localhost";

// Sends what the manager sends to the group service and hands the service's
// stanzas for the user back to the client, as the server would.
class ServiceClient : public im::IMClient {
 public:
  explicit ServiceClient(groupservice::GroupService& service)
      : IMClient("localhost"), service_(service) {
    setJidUsername("10001");
    setResource("pc");
    markAuthed(true);  // as after the login: stanzas for the user are handled
  }
  void send(gloox::Tag* tag) override {
    ++sent;
    gloox::Tag* copy = tag->clone();
    copy->addAttribute("from", kOwner + "/pc");
    queue_.emplace_back(copy);
    // Unconnected, the client only notes where a request went, to accept
    // its answer from there alone.
    IMClient::send(tag);
  }
  // Until the manager asks nothing more.
  void Run() {
    while (!queue_.empty()) {
      std::unique_ptr<gloox::Tag> request = std::move(queue_.front());
      queue_.pop_front();
      if (request->findAttribute("to").find(kHost) == std::string::npos) continue;
      for (const auto& out : service_.Handle(*request)) {
        if (out->findAttribute("to").rfind(kOwner, 0) == 0) handleTag(out.get());
      }
    }
  }
  long sent = 0;

 private:
  groupservice::GroupService& service_;
  std::deque<std::unique_ptr<gloox::Tag>> queue_;
};

void Feed(groupservice::GroupService& service, const std::string& xml) {
  service.Handle(*grouptest::Parse(xml));
}

// The owner's groups, each with members who joined by invitation and one of
// them present in the group.
void MakeGroups(groupservice::GroupService& service) {
  const std::string owner = kOwner + "/pc";
  for (int g = 0; g < kGroups; ++g) {
    const std::string gid = std::to_string(10001 + g);
    Feed(service, "<iq type='set' id='c' from='" + owner + "' to='" + kHost +
                      "'><query xmlns='http://jabber.org/protocol/group#owner'><x "
                      "xmlns='group:x:data'><field var='group#groupconfig_name'><value>Group " +
                      gid + "</value></field></x></query></iq>");
    for (int m = 0; m < kMembers; ++m) {
      const std::string user = std::to_string(20001 + m) + "@localhost";
      Feed(service, "<message from='" + owner + "' to='" + gid + "@" + kHost +
                        "'><x xmlns='http://jabber.org/protocol/group#admin'><invite to='" + user +
                        "'/></x></message>");
      Feed(service, "<message from='" + user + "/pc' to='" + gid + "@" + kHost +
                        "'><x xmlns='http://jabber.org/protocol/group#user'><accept to='" +
                        kOwner + "' nickname='N" + std::to_string(m) + "'/></x></message>");
    }
    Feed(service, "<presence from='20001@localhost/pc' to='" + gid + "@" + kHost +
                      "/20001'><show>dnd</show><status>out</status><res>pc</res></presence>");
  }
}

struct Login {
  std::vector<std::string> log;    // every callback, in order
  std::vector<std::string> cache;  // the cache's groups and members afterwards
  long sent = 0;
};

Login LogIn(im::LoginSequence sequence) {
  groupservice::Options options;
  options.host = kHost;
  groupservice::GroupService service(options);
  MakeGroups(service);
  ServiceClient client(service);
  im::GroupManagerImpl manager(&client, kHost);
  grouptest::Recorder recorder;
  manager.Initialize();
  manager.SetLoginSequence(sequence);
  manager.AddHandler(&recorder);
  manager.AddGroupListHandler(&recorder);
  manager.OnLogin(im::UID(kOwner), "", "", "");
  client.Run();

  Login login;
  login.log = recorder.lines;
  login.sent = client.sent;
  for (const auto& [id, data] : service.groups()) {
    im::Group group{im::GID(id)};
    manager.Tree().GetGroup(group);
    login.cache.push_back(std::to_string(id) + " " + WideToUtf8(group.name) + " " +
                          group.owner.UserName());
    for (const groupservice::Member& m : data.members) {
      im::GroupMember member{im::GID(id), im::UID(m.user)};
      const int found = manager.Tree().GetMember(member);
      login.cache.push_back(std::to_string(id) + " " + m.user + " " + std::to_string(found) +
                            " " + WideToUtf8(member.nick) + " " + std::to_string(member.role) +
                            " " + std::to_string(member.show) + " " +
                            WideToUtf8(member.status) + " " + member.resource);
    }
  }
  manager.Stop();
  return login;
}

// The log without the lines that repeat an earlier one.
std::vector<std::string> FirstOccurrences(const std::vector<std::string>& log) {
  std::set<std::string> seen;
  std::vector<std::string> first;
  for (const std::string& line : log) {
    if (seen.insert(line).second) first.push_back(line);
  }
  return first;
}

// The second fetch of every member list repeats callbacks the first one
// already made, with the same contents: the application learns nothing new
// from them, and both sequences leave the same cache.
TEST(GroupLogin, EachMemberListOnceGivesTheSameCallbacks) {
  const Login twice = LogIn(im::LoginSequence::kMemberListTwice);
  const Login once = LogIn(im::LoginSequence::kMemberListOnce);

  // Each group saves one member list, its members' details and the probe
  // that follows the list.
  EXPECT_EQ(twice.sent - once.sent, kGroups * (1 + (kMembers + 1) + 1));
  // The repeats are real callbacks, not already filtered away.
  EXPECT_GT(twice.log.size(), once.log.size());
  EXPECT_EQ(FirstOccurrences(twice.log), FirstOccurrences(once.log));
  EXPECT_EQ(twice.cache, once.cache);
  // Every member, with nickname, role and the present one's show.
  ASSERT_EQ(once.cache.size(), static_cast<size_t>(kGroups * (kMembers + 2)));
  EXPECT_EQ(once.cache[0], "10001 Group 10001 10001");
  EXPECT_EQ(once.cache[2], "10001 20001@localhost 0 N0 2 4 out pc");
}

}  // namespace
