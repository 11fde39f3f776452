// Test helpers of the call windows: a call video object that records what
// the windows ask of it and answers with set levels, and a chat window that
// records what the pane asks of it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "callui/CallWindow.h"
#include "p2p/P2P.h"
#include "ui/Message.h"

namespace calltest {

// Stands in for the two interfaces a call pane talks to, so a test can drive the pane without a
// real call or chat window. Requests that matter become text lines in call order, which lets a
// test compare a whole sequence at once; the other overrides return 0 and leave no trace. Public
// fields set what the pane gets back and may be changed between steps. Pump delivers posted
// messages, so a test runs it before checking effects that arrive through the queue.
class RecordingVideo : public p2p::P2PVideo {
 public:
  // What the windows asked, one line per call with the words that matter.
  std::vector<std::string> log;
  int input_level = 0;
  int playout_level = 0;
  int quality = 100;
  // Returned by VideoSetting3; the pane tests use a nonzero value such as 5 for a camera that
  // can't be started.
  int camera_result = 0;

  // Hands over the lines so far and leaves the log empty, so the next check sees only what came
  // after.
  std::vector<std::string> Take() { return std::exchange(log, {}); }
  // Matches a whole line exactly and removes nothing, so earlier steps still count until Take is
  // called.
  bool Saw(const std::string& line) const {
    for (const std::string& l : log)
      if (l == line) return true;
    return false;
  }

  int AddCallback(p2p::P2PCallback*) override { return 0; }
  int RemoveCallback(p2p::P2PCallback*) override { return 0; }
  int Invite(const im::UID&, bool, const std::string&) override { return 0; }
  int Cancel(const im::UID&) override { return 0; }
  int Accept() override { return 0; }
  int Refuse(std::u16string) override { return 0; }
  int LeaveVideo() override { return 0; }
  int SendCommand(const im::UID& peer, const std::string& command,
                  const std::map<std::string, std::string>&) override {
    // Only the user name is logged, so a command to 20002@localhost reads "command 20002
    // cmd_video_on". The extra parameters are left out.
    log.push_back("command " + peer.UserName() + " " + command);
    return 0;
  }
  int InjectInvite(const std::string&, const std::string&, const im::UID&, bool) override {
    return 0;
  }
  int GetQuality() override { return quality; }
  int GetTraffic(int*, int*) override { return 0; }
  // Records the z value but not the window or the rectangle, so expected lines don't depend on the
  // layout.
  int SetLocalVideoWindow(ui::HWND, int z, float, float, float, float) override {
    log.push_back("local window " + std::to_string(z));
    return 0;
  }
  int VoiceSetting1(const im::UID&, int) override { return 0; }
  int VoiceSetting2(const im::UID&, int) override { return 0; }
  int VoiceSetting3(const im::UID&, int) override { return 0; }
  int VoiceSetting4(int) override { return 0; }
  // One call serves both speaking frames: an empty peer asks for the own input level, any other
  // for the playout level. The level goes out through the pointer, which must not be null; the
  // return value is just a status.
  int VoiceSetting5(int* result, const im::UID& peer) override {
    *result = peer.ToString().empty() ? input_level : playout_level;
    return 0;
  }
  int VoiceSetting6(const im::UID&, float) override { return 0; }
  int VoiceSetting7(const im::UID&, int) override { return 0; }
  int VoiceSetting8(const im::UID& peer, int value) override {
    log.push_back("mute " + peer.UserName() + " " + std::to_string(value));
    return 0;
  }
  int VoiceSetting9(const im::UID&, int) override { return 0; }
  int VideoSetting1(const im::UID&, int) override { return 0; }
  int SetRenderText(const std::u16string&) override { return 0; }
  int SetRenderWindow(ui::HWND, const im::UID& user, int z, float, float, float, float) override {
    log.push_back("render window " + user.UserName() + " " + std::to_string(z));
    return 0;
  }
  int ConfigureRenderer(const im::UID&, int, float, float, float, float) override { return 0; }
  int StopRender(const im::UID& user) override {
    log.push_back("stop render " + user.UserName());
    return 0;
  }
  int SelectVideoChannel(const im::UID&) override { return 0; }
  int SetVideoRotation(const im::UID& user, int value) override {
    log.push_back("rotate " + user.UserName() + " " + std::to_string(value));
    return 0;
  }
  int VideoSetting2(const im::UID& user, int value) override {
    log.push_back("inactive " + user.UserName() + " " + std::to_string(value));
    return 0;
  }
  int VideoSetting3() override {
    // Logged before the result is returned, so a failed start shows up in the log too.
    log.push_back("start camera");
    return camera_result;
  }
  int EndVideo() override {
    log.push_back("end video");
    return 0;
  }
  int StartSend(const im::UID& user) override {
    log.push_back("start send " + user.UserName());
    return 0;
  }
  int StopSend(const im::UID& user) override {
    log.push_back("stop send " + user.UserName());
    return 0;
  }
};

class RecordingOwner : public ICallPaneOwner {
 public:
  // Both kinds share one list, which keeps their order relative to each other. Boxes that close by
  // themselves are stored as "short box: …".
  std::vector<std::string> messages;  // "box: …" and "notice: …"
  int resized = 0;
  int limit = 600;
  // Keeps each value passed in, not just the last, so hiding and then showing the input reads
  // {false, true}.
  std::vector<bool> input_shown;
  int hang_ups = 0;

  void OnCallPaneResized() override { ++resized; }
  // Reads the field at each call, so a test can change the limit after the pane has been created.
  int CallPaneLimit() override { return limit; }
  void ShowChatInput(bool show) override { input_shown.push_back(show); }
  void HangUp() override { ++hang_ups; }
  // With false, the default, the pane sends the request to the peer itself; with true it sends
  // nothing, as the owner has taken over the asking.
  bool AskForVideo() override {
    ++asks;
    return asks_itself;
  }
  int asks = 0;
  bool asks_itself = false;
  void AddCallNotice(const std::string& text) override { messages.push_back("notice: " + text); }
  void ShowCallMessage(const std::string& text, bool self_closing) override {
    messages.push_back((self_closing ? "short box: " : "box: ") + text);
  }
  // Empties the messages only; the counters and input_shown keep adding up for the whole test.
  std::vector<std::string> Take() { return std::exchange(messages, {}); }
};

// Runs what is queued for this thread through the windows' pre-translation,
// as the program's message loop does.
inline void Pump() {
  ui::MSG msg;
  // Returns once the queue is empty instead of waiting. Messages posted by a handler during the
  // loop are served in the same call.
  while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) {
    // A message handled here must not be dispatched as well. Keys such as Escape and Alt+F4 are
    // posted by the tests because a sent message would bypass this step.
    if (ui::PreTranslateMessage(msg)) continue;
    ui::TranslateMessage(&msg);
    ui::DispatchMessage(&msg);
  }
}

}  // namespace calltest
