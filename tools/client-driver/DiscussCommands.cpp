/*
 * Runs the text commands for discussion groups and free meetings and reports their callbacks as
 * event lines. Run sends "fm-" commands to RunFreeMeeting, handles "dg-" commands itself and
 * declines the rest. One Events object serves both sides: the constructor registers it with the
 * discussion group, and "fm-open" hands it to the meeting. The manager must therefore outlive this
 * object, whose destructor detaches from both. RawRequest differs from the other commands in that
 * it blocks its caller until an answer arrives or the wait runs out.
 */
#include "DiscussCommands.h"

#include <gloox/parser.h>
#include <gloox/tag.h>
#include <gloox/taghandler.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "CommandText.h"
#include "DiscussionGroupImpl.h"
#include "P2PManagerImpl.h"
#include "crypto/Encoding.h"
#include "os/CodePage.h"
#include "p2p/P2P.h"
#include "xmpp/ClientBase.h"

namespace {

using driver::Rest;
using driver::Result;

// Sorts the users as text, so the result doesn't depend on the order of the list. Each one gets a
// leading blank, which lets callers append the result directly to "ok" or an id: users b and a
// give " a b", and an empty list gives nothing.
std::string Joined(std::list<im::UID> users) {
  std::vector<std::string> texts;
  for (const im::UID& user : users) texts.push_back(user.ToString());
  std::sort(texts.begin(), texts.end());
  std::string out;
  for (const std::string& text : texts) out += " " + text;
  return out;
}

}  // namespace

// Implements two callback interfaces that both have an OnWhiteBoardData. The overloads are told
// apart by parameter order: the group one takes the id first, the meeting one takes the member
// first.
class DiscussCommands::Events : public p2p::DiscussionGroupCallback,
                                public p2p::FreeMeetingListener {
 public:
  explicit Events(EventSink sink) : sink_(std::move(sink)) {}
  void OnGroupAdded(const std::string& id) override { sink_("dg-added " + id); }
  void OnMessage(const std::string& id, const im::UID& from, const std::u16string& text) override {
    sink_("dg-message " + id + " " + from.ToString() + " " + os::Utf16ToUtf8Lossy(text));
  }
  void OnGroupChanged(const std::string& id) override { sink_("dg-changed " + id); }
  void OnUserAdded(const std::string& id, const im::UID& user) override {
    sink_("dg-user-added " + id + " " + user.ToString());
  }
  void OnUserLeft(const std::string& id, const im::UID& user) override {
    sink_("dg-user-left " + id + " " + user.ToString());
  }
  void OnInvited(const std::string& id, const im::UID& from) override {
    sink_("dg-invited " + id + " " + from.ToString());
  }
  void OnVoiceQueried(const std::string& id, std::list<im::UID> members) override {
    sink_("dg-voice-queried " + id + Joined(members));
  }
  void OnVoiceJoined(const std::string& id, im::UID member) override {
    sink_("dg-voice-joined " + id + " " + member.ToString());
  }
  void OnVoiceLeft(const std::string& id, im::UID member) override {
    sink_("dg-voice-left " + id + " " + member.ToString());
  }
  void OnWhiteBoardData(const std::string& id, im::UID from, const char* data,
                        int length) override {
    // Hexadecimal keeps arbitrary bytes within one word of the line. A negative length is raised
    // to 0 first, because the cast to size_t would turn it into a huge size.
    sink_("dg-wb-data " + id + " " + from.ToString() + " " +
          crypto::HexEncode(std::string_view(data, static_cast<size_t>(std::max(length, 0)))));
  }
  void OnWhiteBoardMember(const std::string& id, const im::UID& member, bool connected,
                          int count) override {
    // The flag comes before the count, so a member who connects with a count of 3 ends the line
    // with " 1 3".
    sink_("dg-wb-member " + id + " " + member.ToString() + (connected ? " 1 " : " 0 ") +
          std::to_string(count));
  }
  // FreeMeetingListener.
  void OnWhiteBoardData(const im::UID& member, const std::string& meeting, const char* data,
                        int length) override {
    // The meeting is written before the member, the reverse of the parameter order, to match the
    // layout of the group event.
    sink_("fm-wb-data " + meeting + " " + member.ToString() + " " +
          crypto::HexEncode(std::string_view(data, static_cast<size_t>(std::max(length, 0)))));
  }
  void OnMemberJoined(const im::UID& member) override { sink_("fm-joined " + member.ToString()); }

 private:
  EventSink sink_;
};

DiscussCommands::DiscussCommands(p2p::P2PManager* manager, gloox::ClientBase* client,
                                 EventSink sink)
    : manager_(manager), client_(client), events_(std::make_unique<Events>(std::move(sink))) {
  // Without a manager or a discussion group nothing is registered, but the Events object still
  // exists.
  if (manager_ != nullptr && manager_->GetDiscussionGroup() != nullptr) {
    manager_->GetDiscussionGroup()->AddCallback(events_.get());
  }
}

DiscussCommands::~DiscussCommands() {
  if (manager_ == nullptr) return;
  if (manager_->GetDiscussionGroup() != nullptr) {
    manager_->GetDiscussionGroup()->RemoveCallback(events_.get());
  }
  // An opened meeting was given a raw pointer to the Events object, so it is left here, before
  // that member is destroyed. Leave is called whether or not "fm-open" was used.
  if (auto* impl = dynamic_cast<p2p::P2PManagerImpl*>(manager_)) {
    if (p2p::FreeMeetingPort* port = impl->free_meeting()) port->Leave();
  }
}

namespace {

// The answer to one request: its type and, for an error, its condition.
class OneAnswer : public gloox::IqHandler {
 public:
  bool handleIq(gloox::Tag*) override { return false; }
  // Builds the text that Wait returns: the stanza's type, followed for an error by its condition,
  // such as "error item-not-found".
  bool handleIqID(gloox::Tag* stanza, int) override {
    std::string text = stanza->findAttribute("type");
    if (const gloox::Tag* error = stanza->findChild("error")) {
      // The readable "text" element shares the namespace of the conditions, so it is excluded by
      // name. Elements from other namespaces are skipped as well.
      for (const gloox::Tag* condition : error->children()) {
        if (condition->xmlns() == "urn:ietf:params:xml:ns:xmpp-stanzas" &&
            condition->name() != "text") {
          text += " " + condition->name();
        }
      }
    }
    std::lock_guard lock(mutex_);
    answer_ = text;
    changed_.notify_all();
    return true;
  }
  // An empty answer_ means that nothing has arrived. The predicate is tested before sleeping, so
  // an answer that came before this call is still found. After 15 seconds without one, the empty
  // string is returned.
  std::string Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(15), [&] { return !answer_.empty(); });
    return answer_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string answer_;
};

class TagKeeper : public gloox::TagHandler {
 public:
  // The parser deletes its tag after this call, so a copy is kept. A later tag replaces an earlier
  // one.
  void handleTag(gloox::Tag* tag) override { tag_.reset(tag->clone()); }
  std::unique_ptr<gloox::Tag> tag_;
};

}  // namespace

// Parses the text into one stanza, gives it a fresh id, sends it and blocks until the answer with
// that id arrives or Wait gives up.
std::string DiscussCommands::RawRequest(const std::string& xml) {
  TagKeeper keeper;
  gloox::Parser parser(&keeper);
  // The parser takes a non-const string, hence the copy.
  std::string text = xml;
  // feed returns -1 on success and otherwise the position of the error. Text that breaks off
  // before its outer element closes can pass that test, but then no tag was delivered, which the
  // second condition catches.
  if (parser.feed(text) >= 0 || !keeper.tag_) return "error xml";
  const std::string id = client_->getID();
  keeper.tag_->addAttribute("id", id);
  OneAnswer answer;
  // Registered before sending, so that a quick answer already finds its handler.
  client_->trackID(&answer, id, 0);
  // gloox takes ownership of the sent tag and deletes it, so the keeper has to release it.
  client_->send(keeper.tag_.release());
  const std::string result = answer.Wait();
  // The handler is a local object, so its registration must end before this function returns, also
  // after a timeout.
  client_->removeIDHandler(&answer);
  // An error stanza still counts as an answer and gives, for example, "ok error item-not-found";
  // only a missing answer gives "error no answer".
  return result.empty() ? "error no answer" : "ok " + result;
}

bool DiscussCommands::RunFreeMeeting(const std::vector<std::string>& words, std::string* reply) {
  // A null manager needs no test of its own: dynamic_cast of a null pointer gives null, which ends
  // in the error below.
  auto* impl = dynamic_cast<p2p::P2PManagerImpl*>(manager_);
  p2p::FreeMeetingPort* port = impl != nullptr ? impl->free_meeting() : nullptr;
  if (port == nullptr) {
    *reply = "error no free meetings";
    return true;
  }
  const std::string& command = words[0];
  const size_t n = words.size();
  if (command == "fm-open" && n >= 2) {
    // Users start at the third word: "fm-open M A B" has four words and puts A and B in the set.
    // Repeated users collapse into one, and without users the set is empty.
    std::set<im::UID> allowed;
    for (size_t i = 2; i < n; ++i) allowed.insert(im::UID(words[i]));
    *reply = Result(port->Open(words[1], events_.get(), allowed));
  } else if (command == "fm-join" && n == 2) {
    *reply = Result(port->Join(im::UID(words[1])));
  } else if (command == "fm-leave" && n == 1) {
    *reply = Result(port->Leave());
  } else if (command == "fm-members" && n == 1) {
    std::string out;
    for (const im::UID& member : port->Members()) out += " " + member.ToString();
    *reply = "ok" + out;
  } else if (command == "fm-level" && n == 2) {
    int level = 0;
    const int result = port->VoiceLevel(im::UID(words[1]), &level);
    *reply = result == 0 ? "ok " + std::to_string(level) : Result(result);
  } else if (command == "fm-wb" && n == 3) {
    // Text that can't be decoded is refused before anything is sent. Otherwise the number returned
    // by SendWhiteBoard follows "ok" unchanged, whatever its value.
    std::optional<std::string> bytes = crypto::HexDecode(words[2]);
    *reply = !bytes ? "error hex"
                    : "ok " + std::to_string(port->SendWhiteBoard(im::UID(words[1]), bytes->data(),
                                                                  static_cast<int>(bytes->size())));
  } else {
    *reply = "error bad free-meeting command";
  }
  return true;
}

// `words` must not be empty. Both it and `line` are needed, because names, messages and raw XML
// are taken from the line with their blanks intact.
bool DiscussCommands::Run(const std::vector<std::string>& words, const std::string& line,
                          std::string* reply) {
  const std::string& command = words[0];
  if (command.rfind("fm-", 0) == 0) return RunFreeMeeting(words, reply);
  if (command.rfind("dg-", 0) != 0) return false;
  p2p::DiscussionGroup* groups = manager_ != nullptr ? manager_->GetDiscussionGroup() : nullptr;
  // The voice and board objects are reached through the implementation class, so a group object of
  // another class is refused for all "dg-" commands, even those that need only the interface.
  auto* impl = dynamic_cast<p2p::DiscussionGroupImpl*>(groups);
  if (groups == nullptr || impl == nullptr) {
    *reply = "error no discussion groups";
    return true;
  }
  const size_t n = words.size();
  if (command == "dg-create" && n >= 2) {
    // The name is everything after the command, so "dg-create My group" creates "My group". The id
    // is reported only when the result is 0.
    std::string id;
    const int result = groups->CreateGroup(os::Utf8ToUtf16Lossy(Rest(line, 1)), id);
    *reply = result == 0 ? "ok " + id : Result(result);
  } else if (command == "dg-invite" && n == 3) {
    *reply = Result(groups->InviteUser(words[1], im::UID(words[2])));
  } else if (command == "dg-request" && n == 2) {
    *reply = Result(groups->RequestGroup(words[1]));
  } else if (command == "dg-members" && n == 2) {
    std::string out;
    // Keeps the order GetMembers returns, unlike the replies built with Joined, which are sorted.
    for (const im::UID& user : groups->GetMembers(words[1])) out += " " + user.ToString();
    *reply = "ok" + out;
  } else if (command == "dg-message" && n >= 3) {
    *reply = Result(groups->SendGroupMessage(words[1], os::Utf8ToUtf16Lossy(Rest(line, 2))));
  } else if (command == "dg-leave" && n == 2) {
    *reply = Result(groups->LeaveGroup(words[1]));
  } else if (command == "dg-voice-start" && n == 2) {
    *reply = Result(groups->StartVoice(words[1]));
  } else if (command == "dg-voice-stop" && n == 1) {
    *reply = Result(groups->StopVoice());
  } else if (command == "dg-voice-query" && n == 2) {
    *reply = Result(groups->QueryVoice(words[1]));
  } else if (command == "dg-voice-level" && n == 2) {
    int level = 0;
    const int result = groups->VoiceSetting5(&level, im::UID(words[1]));
    *reply = result == 0 ? "ok " + std::to_string(level) : Result(result);
  } else if (command == "dg-voice-drop" && n == 2) {
    // Read before the drop, because the reply must name the transport that is about to be lost. It
    // is discarded when there was no session to drop.
    const uint64_t serial = impl->voice()->TransportSerial(im::UID(words[1]));
    *reply = impl->voice()->DropSession(im::UID(words[1])) ? "ok " + std::to_string(serial)
                                                           : "error no session";
  } else if (command == "dg-voice-serial" && n == 2) {
    *reply = "ok " + std::to_string(impl->voice()->TransportSerial(im::UID(words[1])));
  } else if (command == "dg-voice-linked" && n == 1) {
    *reply = "ok" + Joined(impl->voice()->LinkedMembers());
  } else if (command == "dg-wb-open" && n == 2) {
    *reply = Result(groups->OpenWhiteBoard(words[1]));
  } else if (command == "dg-wb-close" && n == 2) {
    *reply = Result(groups->CloseWhiteBoard(words[1]));
  } else if (command == "dg-wb-all" && n == 3) {
    // Decoded first, so that bad digits give "error hex" and no record goes out.
    std::optional<std::string> bytes = crypto::HexDecode(words[2]);
    if (!bytes) {
      *reply = "error hex";
    } else {
      *reply = "ok " + std::to_string(groups->WhiteBoardToAll(words[1], bytes->data(),
                                                              static_cast<int>(bytes->size())));
    }
  } else if (command == "dg-raw" && n >= 2) {
    *reply = RawRequest(Rest(line, 1));
  } else if (command == "dg-wb-peers" && n == 2) {
    *reply = "ok" + Joined(impl->board()->ConnectedMembers(words[1]));
  } else {
    *reply = "error bad discussion-group command: " + line;
  }
  // Unknown or malformed "dg-" commands are claimed as well, with the error text as their reply.
  return true;
}
