/*
 * Turns text commands into calls on a voice and a video call object, and turns the callbacks of
 * those objects into event lines for the sink. Run offers a command to the voice handler and then
 * to the video handler; each claims it by its prefix and writes the reply. Callbacks go through
 * two Events objects that differ only in the prefix put before each line. They are registered on
 * construction and withdrawn on destruction, so both call objects must outlive this one.
 */
#include "CallCommands.h"

#include "CommandText.h"
#include "media/EngineHost.h"
#include "media/VideoFrame.h"
#include "os/CodePage.h"
#include "p2p/P2P.h"

namespace {

using driver::Rest;
using driver::Result;

// The pictures the process's engine decoded on its video channels, and the
// test card's number in the newest one.
std::string DecodedFrames() {
  // Counts are summed over all video channels, while the card is overwritten by each later channel
  // whose last picture has a readable number. Two channels with 10 and 5 pictures, where only the
  // second shows card 42, give "ok 15 42".
  engine::Engine* engine = engine::ProcessEngine();
  int count = 0;
  std::string card = "-";
  for (int channel : engine->VideoChannels()) {
    count += engine->DecodedFrameCount(channel);
    if (auto frame = engine->LastDecodedFrame(channel)) {
      if (auto number = engine::ReadTestCardNumber(*frame)) card = std::to_string(*number);
    }
  }
  return "ok " + std::to_string(count) + " " + card;
}

}  // namespace

// Events of one call object, each line starting with its prefix.
class CallCommands::Events : public p2p::P2PCallback {
 public:
  Events(std::string prefix, EventSink sink) : prefix_(std::move(prefix)), sink_(std::move(sink)) {}
  void OnInvite(bool video, const im::UID& from, bool with_video) override {
    // The trailing word depends on the `video` argument, not on the prefix: without it the line
    // ends after the inviter, with it " video" or " voice" follows.
    Send("invite " + from.ToString() + (video ? (with_video ? " video" : " voice") : ""));
  }
  void OnCancel(bool) override { Send("cancel"); }
  void OnAnsweredElsewhere(bool) override { Send("answered-elsewhere"); }
  void OnAccept(bool, const im::UID& peer) override { Send("accept " + peer.ToString()); }
  void OnRefuse(bool, const im::UID& peer, std::u16string reason) override {
    // An empty reason becomes "-", so the line still has a word in that place.
    Send("refuse " + peer.ToString() + " " +
         (reason.empty() ? std::string("-") : os::Utf16ToUtf8Lossy(reason)));
  }
  void OnAddUser(bool, const im::UID&) override {}
  void OnConnectFailed(bool, const im::UID& user) override { Send("failed " + user.ToString()); }
  void OnConnectionLost(bool, const im::UID& user) override { Send("lost " + user.ToString()); }
  void OnStatus(bool, const im::UID&) override {}
  void OnUserCommand(const im::UID& from, std::string command,
                     const std::map<std::string, std::string>&) override {
    Send("command " + from.ToString() + " " + command);
  }
  void QueryRenderWindow(const im::UID&, ui::HWND*, int*, float*, float*, float*, float*) override {
  }
  void OnConnected(const im::UID& peer, bool video, bool writable) override {
    // A connection that can't be written to yet gives no event, so whoever waits for "connected"
    // can send afterwards.
    if (!writable) return;
    // The video call object's voice transport connects as well.
    if (prefix_ == "video-") {
      Send("connected " + peer.ToString() + (video ? " video" : " voice"));
    } else {
      Send("connected " + peer.ToString());
    }
  }

 private:
  void Send(const std::string& text) { sink_(prefix_ + text); }

  const std::string prefix_;
  EventSink sink_;
};

CallCommands::CallCommands(p2p::P2PVoice* voice, p2p::P2PVideo* video, EventSink sink)
    : voice_(voice),
      video_(video),
      voice_events_(std::make_unique<Events>("call-", sink)),
      video_events_(std::make_unique<Events>("video-", sink)) {
  if (voice_ != nullptr) voice_->AddCallback(voice_events_.get());
  if (video_ != nullptr) video_->AddCallback(video_events_.get());
}

// The body runs before the members are destroyed, so the call objects drop their raw pointers
// while both Events still exist.
CallCommands::~CallCommands() {
  if (voice_ != nullptr) voice_->RemoveCallback(voice_events_.get());
  if (video_ != nullptr) video_->RemoveCallback(video_events_.get());
}

// `words` must not be empty, since both handlers read its first entry. The video handler runs only
// when the voice handler returns false, which leaves `reply` untouched.
bool CallCommands::Run(const std::vector<std::string>& words, const std::string& line,
                       std::string* reply) {
  return RunVoice(words, line, reply) || RunVideo(words, line, reply);
}

bool CallCommands::RunVoice(const std::vector<std::string>& words, const std::string& line,
                            std::string* reply) {
  const std::string& command = words[0];
  if (command.rfind("call-", 0) != 0) return false;
  // Tested after the prefix, so a missing voice object doesn't keep "video-" commands from
  // reaching their own handler.
  if (voice_ == nullptr) {
    *reply = "error no calls";
    return true;
  }
  // A wrong number of words matches no branch and ends in the error at the bottom. Only
  // "call-refuse" has no count check, because its reason is the rest of the line: "call-refuse not
  // now" passes "not now", and a bare "call-refuse" passes an empty text.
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
  // Malformed commands are claimed too, so that their error text stays the answer.
  return true;
}

bool CallCommands::RunVideo(const std::vector<std::string>& words, const std::string& line,
                            std::string* reply) {
  const std::string& command = words[0];
  if (command.rfind("video-", 0) != 0) return false;
  if (video_ == nullptr) {
    *reply = "error no calls";
    return true;
  }
  if (command == "video-invite" && (words.size() == 2 || words.size() == 3)) {
    // Only the exact third word "voice" turns video off; any other third word still makes a video
    // call.
    const bool video = words.size() == 2 || words[2] != "voice";
    *reply = Result(video_->Invite(im::UID(words[1]), video, ""));
  } else if (command == "video-accept" && words.size() == 1) {
    *reply = Result(video_->Accept());
  } else if (command == "video-refuse") {
    *reply = Result(video_->Refuse(os::Utf8ToUtf16Lossy(Rest(line, 1))));
  } else if (command == "video-cancel" && words.size() == 2) {
    *reply = Result(video_->Cancel(im::UID(words[1])));
  } else if (command == "video-hangup" && words.size() == 1) {
    *reply = Result(video_->LeaveVideo());
  } else if (command == "video-send" && words.size() == 2) {
    // Sending starts only if this step returns 0; otherwise its code is the answer and StartSend
    // isn't called.
    const int started = video_->VideoSetting3();
    *reply = Result(started != 0 ? started : video_->StartSend(im::UID(words[1])));
  } else if (command == "video-stop" && words.size() == 2) {
    *reply = Result(video_->StopSend(im::UID(words[1])));
  } else if (command == "video-command" && words.size() == 3) {
    *reply = Result(video_->SendCommand(im::UID(words[1]), words[2], {}));
  } else if (command == "video-inject" && words.size() == 5) {
    *reply =
        Result(video_->InjectInvite(words[1], words[2], im::UID(words[3]), words[4] == "video"));
  } else if (command == "video-frames" && words.size() == 1) {
    *reply = DecodedFrames();
  } else if (command == "video-level" && words.size() == 2) {
    int level = 0;
    // The level is reported only for result 0; any other result is answered as an error code.
    const int result = video_->VoiceSetting5(&level, im::UID(words[1]));
    *reply = result == 0 ? "ok " + std::to_string(level) : Result(result);
  } else {
    *reply = "error bad call command: " + line;
  }
  return true;
}
