// A group manager on an XMPP client that records what it sends instead of
// sending it, stanzas parsed from text, and a recorder of every callback.
#pragma once

#include <gloox/parser.h>
#include <gloox/tag.h>
#include <gloox/taghandler.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "GroupManagerImpl.h"
#include "xmpp/IMClient.h"

namespace grouptest {

constexpr const char* kHost = "group.localhost";

// Records every stanza the manager sends, with its id replaced by "ID".
class RecordingClient : public im::IMClient {
 public:
  RecordingClient() : IMClient("localhost") {
    // These two make the own address 10001@localhost/pc; the expected stanzas and callbacks of the
    // tests repeat both parts.
    setJidUsername("10001");
    setResource("pc");
  }
  void send(gloox::Tag* tag) override {
    // As with gloox's own send, the callee owns the tag, so it is freed when this returns. The
    // base class is not called, so nothing leaves the process.
    std::unique_ptr<gloox::Tag> owned(tag);
    std::lock_guard<std::mutex> lock(mutex_);
    ids_.push_back(tag->findAttribute("id"));
    // The id differs from request to request, so id='uid1f' becomes id='ID' to let a test compare
    // whole stanzas. The real id stays in ids_, where WaitSent finds it for building an answer.
    sent_.push_back(std::regex_replace(tag->xml(), std::regex("id='uid[0-9a-f]+'"), "id='ID'"));
    changed_.notify_all();
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Both lists are emptied together, so WaitSent counts from zero again after a Take.
    ids_.clear();
    return std::move(sent_);
  }
  // Waits until `count` stanzas were sent; the id of the last one.
  std::string WaitSent(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Gives up after 30 seconds instead of hanging the test; the id returned is then that of the
    // last stanza that did go out, or empty when there was none.
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return sent_.size() >= count; });
    return ids_.empty() ? std::string() : ids_.back();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> sent_;
  std::vector<std::string> ids_;
};

class OneTag : public gloox::TagHandler {
 public:
  // The parser deletes its tag after this call, so a clone is kept. A second top-level element
  // would replace the first.
  void handleTag(gloox::Tag* tag) override { tag_.reset(tag->clone()); }
  std::unique_ptr<gloox::Tag> tag_;
};

// Null when the text does not hold a complete element. The text is taken by value because the
// parser's feed wants a string it may modify.
inline std::unique_ptr<gloox::Tag> Parse(std::string xml) {
  OneTag handler;
  gloox::Parser parser(&handler);
  parser.feed(xml);
  return std::move(handler.tag_);
}

// Every callback of both interfaces as one line, in order.
class Recorder : public im::GroupManagerHandler, public im::GroupListHandler {
 public:
  // Tests compare this whole list, so a missing, additional or reordered callback fails them. It
  // has no lock of its own.
  std::vector<std::string> lines;

  void OnGroupMessage(const im::GroupChatMessage& m) override {
    lines.push_back("message " + m.group.ToString() + " " + m.sender.UserName() + " " +
                    WideToUtf8(m.body) + " " + std::to_string(m.timestamp));
  }
  void OnTempMessage(const im::GroupChatMessage& m) override {
    lines.push_back("temp " + m.group.ToString() + " " + m.sender.UserName() + " " +
                    WideToUtf8(m.body));
  }
  void OnGroupDestroyed(const im::Group& g, const im::GroupMember& by) override {
    lines.push_back("destroyed " + g.id.ToString() + " " + WideToUtf8(g.name) + " by " +
                    by.uid.UserName());
  }
  // Leaves no line, and neither does OnMemberNickChanged, so a test cannot see these two callbacks
  // here.
  void OnGroupNotice() override {}
  void OnGroupApply(const im::GroupApplyData& a) override {
    lines.push_back("apply " + a.gid.ToString() + " " + a.applicant.UserName() + " " +
                    WideToUtf8(a.nick) + " " + WideToUtf8(a.answer));
  }
  void OnGroupApplyResult(const im::GroupApplyResult& r) override {
    lines.push_back("apply-result " + r.gid.ToString() + " " + r.firstUser.UserName() + " " +
                    (r.accepted ? "yes" : "no") + " " + WideToUtf8(r.reason));
  }
  void OnGroupInvite(const im::GroupInviteData& i) override {
    lines.push_back("invite " + i.gid.ToString() + " " + i.inviter.UserName() + " " +
                    WideToUtf8(i.reason));
  }
  void OnGroupInviteResult(const im::GroupInviteResult& r) override {
    lines.push_back("invite-result " + r.gid.ToString() + " " + r.secondUser.UserName() + " " +
                    (r.accepted ? "yes" : "no") + " " + WideToUtf8(r.text));
  }
  void OnMemberKicked(const im::GID& gid, const im::GroupMember& by,
                      const im::GroupMember& kicked) override {
    lines.push_back("kicked " + gid.ToString() + " " + by.uid.UserName() + " " +
                    kicked.uid.UserName());
  }
  void OnMemberLeft(const im::GID& gid, const im::GroupMember& m) override {
    lines.push_back("left " + gid.ToString() + " " + m.uid.UserName());
  }
  void OnMemberJoined(const im::GID& gid, const im::GroupMember& m) override {
    lines.push_back("joined " + gid.ToString() + " " + m.uid.UserName() + " " +
                    std::to_string(m.role));
  }
  void OnMemberApproved(const im::GID& gid, const im::GroupMember& by,
                        const im::GroupMember& m) override {
    lines.push_back("approved " + gid.ToString() + " " + by.uid.UserName() + " " +
                    m.uid.UserName());
  }
  void OnGroupAdded(const im::Group& g) override { lines.push_back("added " + g.id.ToString()); }
  void OnGroupUpdated(const im::Group& g) override {
    lines.push_back("updated " + g.id.ToString() + " " + WideToUtf8(g.name));
  }
  void OnGroupRemoved(const im::GID& gid) override { lines.push_back("removed " + gid.ToString()); }
  void OnMemberNickChanged(const im::GroupMember&) override {}
  // With an empty status and resource the line ends in two quotes and a space, as in "member 42
  // 10002 role 2 show 0 '' "; the expected texts need that last space.
  void OnMemberUpdated(const im::GroupMember& m) override {
    lines.push_back("member " + m.gid.ToString() + " " + m.uid.UserName() + " role " +
                    std::to_string(m.role) + " show " + std::to_string(m.show) + " '" +
                    WideToUtf8(m.status) + "' " + m.resource);
  }
  void OnMemberRemoved(const im::GID& gid, const std::string& user) override {
    lines.push_back("member-removed " + gid.ToString() + " " + user);
  }
};

// A started, logged-in manager for user 10001 with a recorder registered.
struct LoggedIn {
  LoggedIn() : manager(&client, kHost) {
    manager.Initialize();
    manager.AddHandler(&recorder);
    manager.AddGroupListHandler(&recorder);
    manager.OnLogin(im::UID("10001@localhost"), "", "", "");
    // Drops what the login itself sent, so the first stanza a test sees comes from its own call.
    client.Take();
  }
  ~LoggedIn() { manager.Stop(); }

  // The parsed stanza lives until the end of this statement, so it is freed as soon as the handler
  // has returned.
  void Presence(const std::string& xml) { manager.handlePresence(Parse(xml).get()); }
  void Message(const std::string& xml) { manager.handleMessage(Parse(xml).get(), nullptr); }
  // The context number is the one gloox hands back with an answer; it has to match the kind of
  // request being answered.
  void Answer(const std::string& xml, int context) {
    manager.handleIqID(Parse(xml).get(), context);
  }
  // Puts a member into the cache without recording it.
  void Cache(const std::string& user, im::GroupRole role) {
    im::GroupMember member(im::GID(int64_t{42}), im::UID(user + "@localhost"));
    member.role = role;
    manager.Tree().SetMember(member);
    // The first member cached also adds group 42, and both callbacks are wiped here together with
    // earlier lines. Call this before the steps whose callbacks are to be checked.
    recorder.lines.clear();
  }

  // The order of these members matters: the manager holds a pointer to the client, so the client
  // is built before it and destroyed after it. The recorder goes first, but Stop has run in the
  // destructor's body by then.
  RecordingClient client;
  im::GroupManagerImpl manager;
  Recorder recorder;
};

}  // namespace grouptest
