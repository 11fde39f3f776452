// A meeting component on an XMPP client that records what it sends instead
// of sending it, stanzas parsed from text, a meeting without media and
// recorders of the list and handler callbacks.
#pragma once

#include <gloox/parser.h>
#include <gloox/tag.h>
#include <gloox/taghandler.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "MeetingComponent.h"
#include "imcore/Protocol.h"
#include "xmpp/IMClient.h"

namespace meetingtest {

constexpr const char* kDomain = "meeting.localhost";

// Records every stanza the component sends, with its id replaced by "ID".
class RecordingClient : public im::IMClient {
 public:
  RecordingClient() : IMClient("localhost") {
    setJidUsername("10001");
    setResource("pc");
  }
  void send(gloox::Tag* tag) override {
    std::unique_ptr<gloox::Tag> owned(tag);
    std::function<void(const std::string&)> hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ids_.push_back(tag->findAttribute("id"));
      sent_.push_back(std::regex_replace(tag->xml(), std::regex(" id='[^']*'"), " id='ID'"));
      hook = sendHook_;
    }
    changed_.notify_all();
    if (hook) hook(tag->xml());
  }
  // Runs on the sending thread after each stanza is recorded, with its text.
  void SetSendHook(std::function<void(const std::string&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    sendHook_ = std::move(hook);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    ids_.clear();
    return std::move(sent_);
  }
  // The ids of the stanzas not taken yet, in order.
  std::vector<std::string> SentIds() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ids_;
  }
  // Waits (bounded) until `count` stanzas were sent; the id of the last one.
  std::string WaitSent(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return sent_.size() >= count; });
    return ids_.empty() ? std::string() : ids_.back();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> sent_;
  std::vector<std::string> ids_;
  std::function<void(const std::string&)> sendHook_;
};

class OneTag : public gloox::TagHandler {
 public:
  void handleTag(gloox::Tag* tag) override { tag_.reset(tag->clone()); }
  std::unique_ptr<gloox::Tag> tag_;
};

inline std::unique_ptr<gloox::Tag> Parse(const std::string& xml) {
  OneTag handler;
  gloox::Parser parser(&handler);
  std::string copy = xml;
  parser.feed(copy);
  return std::move(handler.tag_);
}

// A running meeting without media: the base's state only.
class StateOnlyMeeting : public meeting::Meeting {
 public:
  using Meeting::Meeting;
  int Initialize() override { return 0; }
  int Destroy() override { return 0; }
  int Start(int) override { return 0; }
  void Stop() override {}
  int StartLocalVoice() override { return 0; }
  int StopLocalVoice() override { return 0; }
  int StartCapture() override { return 0; }
  int StopCapture() override { return 0; }
  int StartLocalVideo() override { return 0; }
  int StopLocalVideo() override { return 0; }
  int SetMemberVideoOption(const im::UID&, int) override { return 0; }
  int GetMemberAudioLevel(const std::string&, int& level) override {
    level = 0;
    return 0;
  }
  int GetLocalAudioLevel(int& level) override {
    level = 7;
    return 0;
  }
  int StartMemberVideo(const im::UID&, int) override { return 0; }
  int StopMemberVideo(const im::UID&) override { return 0; }
  int GetNetworkQuality() override { return 0; }
  int SendWBData(network::session::_WhiteBoardPacket*, int) override { return 0; }
  int SendWBData2(const im::UID&, network::session::_WhiteBoardPacket*, int) override { return -1; }
  bool IsRunning() override { return true; }
};

// Every list callback as one line.
class ListRecorder : public meeting::MeetingListHandler {
 public:
  std::vector<std::string> lines;
  void OnMeetingChanged(const meeting::MID& mid) override {
    lines.push_back("changed " + mid.ToString());
  }
  void OnMeetingUpdated(const meeting::MeetingInfo& info) override {
    lines.push_back("meeting " + info.mid.ToString() + " '" + WideToUtf8(info.subject) +
                    "' status " + std::to_string(info.status));
  }
  void OnMeetingDeleted(const meeting::MID& mid) override {
    lines.push_back("deleted " + mid.ToString());
  }
  void OnMemberChanged(const meeting::MemberInfo& m) override {
    lines.push_back("member-changed " + m.member.UserName());
  }
  void OnMemberUpdated(const meeting::MemberInfo& m) override {
    lines.push_back("member " + m.mid.ToString() + " " + m.member.UserName() + " " +
                    std::to_string(m.permission));
  }
  void OnMemberDeleted(const meeting::MID& mid, const im::UID& member, int reason) override {
    lines.push_back("member-deleted " + mid.ToString() + " " + member.UserName() + " " +
                    std::to_string(reason));
  }
};

// Every handler call as one line; waits (bounded) for a number of lines.
class HandlerRecorder : public meeting::MeetingManagerHandler {
 public:
  using MeetingManager = meeting::MeetingManager;
  using MID = meeting::MID;
  using MemberInfo = meeting::MemberInfo;
  using Lines = std::vector<std::string>;

  Lines WaitLines(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return lines_.size() >= count; });
    return lines_;
  }
  Lines Now() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

  void OnChatMessage(MeetingManager*, const MID& mid, const im::UID& sender,
                     const std::u16string& text, int64_t time) override {
    Add("chat " + mid.ToString() + " " + sender.UserName() + " " + WideToUtf8(text) + " " +
        std::to_string(time));
  }
  void OnPrivateChatMessage(MeetingManager*, const MID& mid, const im::UID& sender,
                            const std::u16string& text, int64_t) override {
    Add("private " + mid.ToString() + " " + sender.UserName() + " " + WideToUtf8(text));
  }
  void OnMemberPresenceChanged(MeetingManager*, const MID& mid, const im::UID& member, bool joined,
                               const std::string& terminal) override {
    Add("presence " + mid.ToString() + " " + member.UserName() + (joined ? " in " : " out ") +
        terminal);
  }
  void OnMemberTerminalChanged(MeetingManager*, const MID&, const im::UID& member,
                               const std::string& terminal) override {
    Add("terminal " + member.UserName() + " " + terminal);
  }
  void OnVideoExchanged(MeetingManager*, const MID&, int first, void* a, int second,
                        void* b) override {
    Add("exchanged " + std::to_string(first) + " " + std::to_string(second) +
        (a == nullptr && b == nullptr ? " null" : " windows"));
  }
  void OnMemberVideoChanged(MeetingManager*, const MID&, const im::UID& member,
                            meeting::VideoStatus status, int position) override {
    Add("video " + member.UserName() + " " + std::to_string(status) + " " +
        std::to_string(position));
  }
  void OnMemberAudioChanged(MeetingManager*, const MID&, const im::UID& member,
                            meeting::AudioStatus status) override {
    Add("audio " + member.UserName() + " " + std::to_string(status));
  }
  void OnScrshareAuthChanged(MeetingManager*, const MID&, const im::UID& member,
                             meeting::ScrshareAuthStatus status) override {
    Add("screenshare " + member.UserName() + " " + std::to_string(status));
  }
  void OnScreenShareResolutionChanged(MeetingManager*, const MID&, uint16_t w,
                                      uint16_t h) override {
    Add("resolution " + std::to_string(w) + "x" + std::to_string(h));
  }
  void OnMemberListChanged(MeetingManager*, const MemberInfo& m) override {
    Add("member-list " + m.mid.ToString() + " " + m.member.UserName() + " " +
        std::to_string(m.permission));
  }
  void OnVideoLayoutChanged(MeetingManager*, const MID&, meeting::VideoLayoutType layout,
                            const std::list<int>& positions) override {
    std::string text = "layout " + std::to_string(layout);
    for (int p : positions) text += " " + std::to_string(p);
    Add(text);
  }
  void OnSpokesmanChanged(MeetingManager*, const MID&, const im::UID& spokesman) override {
    Add("spokesman " + spokesman.UserName());
  }
  void OnChatSessionActive(MeetingManager*, const MID&) override { Add("chat-active"); }
  void OnMeetingServiceUnavailable(MeetingManager*, const MID& mid,
                                   meeting::MeetingServiceType s) override {
    Add("unavailable " + mid.ToString() + " " + std::to_string(s));
  }
  void OnSessionDisconnected(MeetingManager*, const MID&, meeting::MeetingServiceType s) override {
    Add("disconnected " + std::to_string(s));
  }
  void OnSessionClosed(MeetingManager*, const MID&, meeting::MeetingServiceType s) override {
    Add("closed " + std::to_string(s));
  }
  void OnSessionConnected(MeetingManager*, const MID&, meeting::MeetingServiceType s) override {
    Add("connected " + std::to_string(s));
  }
  void OnMemberInfoPresenceChanged(MeetingManager*, const MID&, const MemberInfo& m, bool joined,
                                   const std::string&) override {
    Add("member-presence " + m.member.UserName() + " " + std::to_string(m.permission) +
        (joined ? " in" : " out"));
  }
  void OnScreenShareCommand(MeetingManager*, const MemberInfo& m) override {
    Add("apply " + m.member.UserName() + " " + std::to_string(m.permission));
  }
  void OnScreenShareAuthorized(MeetingManager*, const MID&, const im::UID& by,
                               bool allowed) override {
    Add("authorized " + by.UserName() + (allowed ? " yes" : " no"));
  }
  void OnUICommand(MeetingManager*, const MID&, const im::UID& member, const std::string& action,
                   const std::map<std::string, std::string>& options) override {
    Add("ui " + member.UserName() + " " + action + " '" + options.at("option") + "'");
  }
  void OnLayoutChanged(MeetingManager*, const MID&, meeting::MeetingLayout layout,
                       meeting::MeetingServiceType content) override {
    Add("switch " + std::to_string(layout) + " " + std::to_string(content));
  }
  void OnNotifyDeclineOpenVideo(MeetingManager*, const MID&, const im::UID& member) override {
    Add("declined " + member.UserName());
  }
  void OnNotifyAudioChanged(MeetingManager*, const MID&, meeting::AudioStatus status,
                            const im::UID& by) override {
    Add("own-audio " + std::to_string(status) + " by " + by.UserName());
  }

 private:
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  Lines lines_;
};

// Every arrangement handler call as one line.
class ArrangementRecorder : public meeting::ArrangementHandler {
 public:
  std::vector<std::string> lines;
  void OnInvited(const meeting::MID& mid, const im::UID& inviter,
                 const std::u16string& text) override {
    lines.push_back("invited " + mid.ToString() + " by " + inviter.UserName() + " " +
                    WideToUtf8(text));
  }
  void OnMeetingDestroyed(const meeting::MID& mid, const std::u16string& reason) override {
    lines.push_back("destroyed " + mid.ToString() + " " + WideToUtf8(reason));
  }
  void OnMeetingStarted(meeting::MeetingManager*, const meeting::MID& mid,
                        const std::u16string& message) override {
    lines.push_back("started " + mid.ToString() + " " + WideToUtf8(message));
  }
  void OnMeetingStopped(meeting::MeetingManager*, const meeting::MeetingInfo& info) override {
    lines.push_back("stopped " + info.mid.ToString() + " status " + std::to_string(info.status));
  }
};

// A started, logged-in component for user 10001 on kDomain.
struct LoggedIn {
  explicit LoggedIn(bool login = true)
      : domainSet((im::protocol::SetImDomain("localhost"), true)),
        component(&client, meeting::MeetingSettings{kDomain, "proto.localhost"}) {
    component.Init();
    component.AddListHandler(&list);
    if (login) component.OnLogin(im::UID("10001@localhost"), "", "", "");
    client.Take();
  }

  void Answer(const std::string& xml, int op) { component.handleIqID(Parse(xml).get(), op); }
  // Runs `call` on its own thread (it waits for an answer); `answer` is
  // handed in once the request has left, with the request's id.
  template <class Call, class AnswerFn>
  int Waiting(Call call, AnswerFn answer) {
    int result = -2;
    std::thread caller([&] { result = call(); });
    const std::string id = client.WaitSent(1);
    answer(id);
    caller.join();
    return result;
  }

  bool domainSet;  // bare user names in events belong to "localhost"
  RecordingClient client;
  meeting::MeetingComponent component;
  ListRecorder list;
};

}  // namespace meetingtest
