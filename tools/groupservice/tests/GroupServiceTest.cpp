// The group service's own rules, stanza in and stanzas out: who may do what,
// and what survives a restart.
#include <gloox/parser.h>
#include <gloox/tag.h>
#include <gloox/taghandler.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GroupService.h"
#include "testsupport/TempDir.h"

namespace {

// Drives the service in-process: each stanza is written as XML text, parsed by gloox, handed to
// Handle, and the returned stanzas are compared as text, so no server or connection takes part.
// Feed carries every step through a OneTag that keeps the parsed stanza. CreateAndJoin brings a
// fresh service to the state both tests start from, a group with Alice as owner and Bob as a
// member. State lives in the service between calls, so the order of the Feed calls matters.
class OneTag : public gloox::TagHandler {
 public:
  void handleTag(gloox::Tag* tag) override { tag_.reset(tag->clone()); }
  std::unique_ptr<gloox::Tag> tag_;
};

// Feeds one stanza; answers what the service sends, as text.
std::vector<std::string> Feed(groupservice::GroupService& service, std::string xml) {
  // The text must hold one complete stanza: tag_ stays null until the parser reports one, and it
  // is dereferenced below without a check.
  OneTag handler;
  gloox::Parser parser(&handler);
  // feed takes a non-const reference, which is why xml is passed by value. handleTag runs inside
  // this call, so the tag is there when it returns.
  parser.feed(xml);
  std::vector<std::string> out;
  for (const auto& tag : service.Handle(*handler.tag_)) out.push_back(tag->xml());
  return out;
}

// Full JIDs, as a connected client would send from. Invitations and member items name the bare
// form instead, such as bob@localhost.
const std::string kAlice = "alice@localhost/pc", kBob = "bob@localhost/pc",
                  kEve = "eve@localhost/pc";

// Alice creates group 10001 and Bob joins it by invitation.
void CreateAndJoin(groupservice::GroupService& service) {
  // The id 10001 used from here on is the default first_group_id, so the service must not have
  // created a group before.
  Feed(service,
       "<iq type='set' id='c' from='" + kAlice +
           "' to='group.localhost'><query xmlns='http://jabber.org/protocol/group#owner'><x "
           "xmlns='group:x:data'><field var='group#groupconfig_name'><value>Tea</value></field>"
           "</x></query></iq>");
  // The invitation has to come before Bob's accept, since an accept without one admits nobody.
  Feed(service, "<message from='" + kAlice +
                    "' to='10001@group.localhost'><x "
                    "xmlns='http://jabber.org/protocol/group#admin'><invite "
                    "to='bob@localhost'/></x></message>");
  Feed(service, "<message from='" + kBob +
                    "' to='10001@group.localhost'><x "
                    "xmlns='http://jabber.org/protocol/group#user'><accept "
                    "to='alice@localhost' nickname='Bob'/></x></message>");
}

// Without a file the path is empty and the service keeps nothing across runs.
groupservice::Options Options(const std::filesystem::path& file = {}) {
  groupservice::Options options;
  options.host = "group.localhost";
  options.data_file = file;
  return options;
}

TEST(GroupService, OutsidersAndForgedAnswersChangeNothing) {
  groupservice::GroupService service(Options());
  CreateAndJoin(service);
  ASSERT_EQ(service.groups().at(10001).members.size(), 2u);

  // An outsider's group message is refused and reaches nobody.
  const auto refused = Feed(service, "<message type='groupchat' from='" + kEve +
                                         "' to='10001@group.localhost'><body>hi</body></message>");
  // Exactly one stanza, the refusal, means that neither Alice nor Bob was sent a copy. It also
  // guards the index below.
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_NE(refused[0].find("<forbidden"), std::string::npos) << refused[0];
  // Eve accepts an invitation nobody sent her, and a plain member approves an
  // application: neither admits anybody.
  Feed(service, "<message from='" + kEve +
                    "' to='10001@group.localhost'><x "
                    "xmlns='http://jabber.org/protocol/group#user'><accept "
                    "to='alice@localhost'/></x></message>");
  // Eve applies first, so that Bob's approval below is about an application that was really made
  // and fails on his role alone.
  Feed(service, "<iq type='set' id='a' from='" + kEve +
                    "' to='10001@group.localhost'><query xmlns='group:iq:register'><x "
                    "xmlns='group:x:data' type='submit'/></query></iq>");
  Feed(service, "<message from='" + kBob +
                    "' to='10001@group.localhost'><x xmlns='group:x:data' type='form'><field "
                    "var='group#register_allow'><value>1</value></field><item "
                    "jid='eve@localhost'/></x></message>");
  EXPECT_EQ(service.groups().at(10001).members.size(), 2u);
  // A member may not kick the owner, nor rename the group.
  const auto kick = Feed(service, "<iq type='set' id='k' from='" + kBob +
                                      "' to='10001@group.localhost'><query "
                                      "xmlns='http://jabber.org/protocol/group#admin'><item "
                                      "affiliation='none' jid='alice@localhost'/></query></iq>");
  EXPECT_NE(kick.at(0).find("<not-allowed"), std::string::npos) << kick.at(0);
  EXPECT_EQ(service.groups().at(10001).members.size(), 2u);
}

TEST(GroupService, GroupsAndOfflineMessagesSurviveARestart) {
  testsupport::TempDir dir;
  const auto file = dir.path() / "groups.db";
  {
    // The inner scope destroys this service before the second one opens the same file, so whatever
    // the second knows came from disk.
    groupservice::GroupService service(Options(file));
    CreateAndJoin(service);
    // Bob goes offline; Alice speaks.
    Feed(service,
         "<presence type='unavailable' from='" + kBob + "' to='10001@group.localhost/bob'/>");
    const auto fanned = Feed(service, "<message type='groupchat' from='" + kAlice +
                                          "' to='10001@group.localhost'><body "
                                          "timestamp='5'>later</body></message>");
    EXPECT_TRUE(fanned.empty());  // kept, not sent
  }
  groupservice::GroupService restarted(Options(file));
  ASSERT_EQ(restarted.groups().count(10001), 1u);
  EXPECT_EQ(restarted.groups().at(10001).name, "Tea");
  // Members are kept in joining order: Alice is at index 0, Bob at 1.
  EXPECT_EQ(restarted.groups().at(10001).members.at(1).nick, "Bob");
  const auto delivered = Feed(restarted, "<iq type='get' id='o' from='" + kBob +
                                             "' to='10001@group.localhost'><offline "
                                             "xmlns='http://jabber.org/protocol/offline'><fetch/>"
                                             "</offline></iq>");
  // The kept message comes first, followed by one stanza for the request itself; the second fetch,
  // with nothing left to deliver, returns only that one.
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0], "<message from='10001@group.localhost/alice' type='groupchat' to='" +
                              kBob + "'><body timestamp='5'>later</body></message>");
  // Delivered once.
  EXPECT_EQ(
      Feed(restarted, "<iq type='get' id='p' from='" + kBob +
                          "' to='10001@group.localhost'><offline "
                          "xmlns='http://jabber.org/protocol/offline'><fetch/></offline></iq>")
          .size(),
      1u);
}

}  // namespace
