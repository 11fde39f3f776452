#include "CallCommands.h"

#include "CommandText.h"
#include "os/CodePage.h"
#include "p2p/P2P.h"

namespace {

using driver::Rest;
using driver::Result;

}  // namespace

class CallCommands::Events : public p2p::P2PCallback {
 public:
  explicit Events(EventSink sink) : sink_(std::move(sink)) {}
  void OnInvite(bool, const im::UID& from, bool) override {
    sink_("call-invite " + from.ToString());
  }
  void OnCancel(bool) override { sink_("call-cancel"); }
  void OnAccept(bool, const im::UID& peer) override { sink_("call-accept " + peer.ToString()); }
  void OnRefuse(bool, const im::UID& peer, std::u16string reason) override {
    sink_("call-refuse " + peer.ToString() + " " +
          (reason.empty() ? std::string("-") : os::Utf16ToUtf8Lossy(reason)));
  }
  void OnAddUser(bool, const im::UID&) override {}
  void OnConnectFailed(bool, const im::UID& user) override {
    sink_("call-failed " + user.ToString());
  }
  void OnConnectionLost(bool, const im::UID& user) override {
    sink_("call-lost " + user.ToString());
  }
  void OnStatus(bool, const im::UID&) override {}
  void OnUserCommand(const im::UID&, std::string,
                     const std::map<std::string, std::string>&) override {}
  void QueryRenderWindow(const im::UID&, ui::HWND*, int*, float*, float*, float*, float*) override {
  }
  void OnConnected(const im::UID& peer, bool, bool writable) override {
    if (writable) sink_("call-connected " + peer.ToString());
  }

 private:
  EventSink sink_;
};

CallCommands::CallCommands(p2p::P2PVoice* voice, EventSink sink)
    : voice_(voice), events_(std::make_unique<Events>(std::move(sink))) {
  if (voice_ != nullptr) voice_->AddCallback(events_.get());
}

CallCommands::~CallCommands() {
  if (voice_ != nullptr) voice_->RemoveCallback(events_.get());
}

bool CallCommands::Run(const std::vector<std::string>& words, const std::string& line,
                       std::string* reply) {
  const std::string& command = words[0];
  if (command.rfind("call-", 0) != 0) return false;
  if (voice_ == nullptr) {
    *reply = "error no calls";
    return true;
  }
  if (command == "call-invite" && words.size() == 2) {
    *reply = Result(voice_->Invite(im::UID(words[1]), ""));
  } else if (command == "call-accept" && words.size() == 1) {
    *reply = Result(voice_->Accept());
  } else if (command == "call-refuse") {
    *reply = Result(voice_->Refuse(os::Utf8ToUtf16Lossy(Rest(line, 1))));
  } else if (command == "call-cancel" && words.size() == 2) {
    *reply = Result(voice_->Cancel(im::UID(words[1])));
  } else if (command == "call-hangup" && words.size() == 1) {
    *reply = Result(voice_->Hangup());
  } else if (command == "call-level" && words.size() == 2) {
    int level = 0;
    const int result = voice_->VoiceSetting5(&level, im::UID(words[1]));
    *reply = result == 0 ? "ok " + std::to_string(level) : Result(result);
  } else {
    *reply = "error bad call command: " + line;
  }
  return true;
}
