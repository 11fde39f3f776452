// A scripted video call object of the IM library and the P2P manager that
// hands it out: records every request as a line and answers with the
// results the test sets. Any thread.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "p2p/P2P.h"

namespace calltest {

// Invite, Cancel, Accept, Refuse, LeaveVideo, SendCommand, StopRender, VideoSetting3 and StartSend
// leave a line through Log, which Take hands over. The remaining overrides answer with a constant
// and leave no trace, so a test cannot see StopSend or EndVideo in the log.
class FakeVideo : public p2p::P2PVideo {
 public:
  int AddCallback(p2p::P2PCallback* c) override {
    std::lock_guard<std::mutex> hold(lock_);
    callbacks.push_back(c);
    return 0;
  }
  int RemoveCallback(p2p::P2PCallback* c) override {
    std::lock_guard<std::mutex> hold(lock_);
    std::erase(callbacks, c);
    return 0;
  }
  int Invite(const im::UID& peer, bool video, const std::string&) override {
    Log("Invite " + peer.ToString() + (video ? " video" : " voice"));
    // The line is logged first and lock_ is released again by now, so the hook may block, call
    // Take or change the callbacks without a deadlock. inviteResult is read after the hook, which
    // lets the hook itself choose the answer.
    if (duringInvite) duringInvite();
    return inviteResult;
  }
  int Cancel(const im::UID& peer) override {
    Log("Cancel " + peer.ToString());
    return cancelResult;
  }
  int Accept() override {
    Log("Accept");
    return acceptResult;
  }
  int Refuse(std::u16string reason) override {
    // Each UTF-16 unit is narrowed to one char, so an ASCII reason reads as written in the log
    // while other characters do not survive.
    Log("Refuse " + std::string(reason.begin(), reason.end()));
    return 0;
  }
  int LeaveVideo() override {
    Log("LeaveVideo");
    return 0;
  }
  int SendCommand(const im::UID& peer, const std::string& command,
                  const std::map<std::string, std::string>&) override {
    Log("SendCommand " + peer.ToString() + " " + command);
    return 0;
  }
  int InjectInvite(const std::string&, const std::string&, const im::UID&, bool) override { return 0; }
  int GetQuality() override { return 100; }
  int GetTraffic(int*, int*) override { return 0; }
  int SetLocalVideoWindow(ui::HWND, int, float, float, float, float) override { return 0; }
  int VoiceSetting1(const im::UID&, int) override { return 0; }
  int VoiceSetting2(const im::UID&, int) override { return 0; }
  int VoiceSetting3(const im::UID&, int) override { return 0; }
  int VoiceSetting4(int) override { return 0; }
  int VoiceSetting5(int*, const im::UID&) override { return 0; }
  int VoiceSetting6(const im::UID&, float) override { return 0; }
  int VoiceSetting7(const im::UID&, int) override { return 0; }
  int VoiceSetting8(const im::UID&, int) override { return 0; }
  int VoiceSetting9(const im::UID&, int) override { return 0; }
  int VideoSetting1(const im::UID&, int) override { return 0; }
  int SetRenderText(const std::u16string&) override { return 0; }
  int SetRenderWindow(ui::HWND, const im::UID&, int, float, float, float, float) override { return 0; }
  int ConfigureRenderer(const im::UID&, int, float, float, float, float) override { return 0; }
  int StopRender(const im::UID& user) override {
    Log("StopRender " + user.ToString());
    return 0;
  }
  int SelectVideoChannel(const im::UID&) override { return 0; }
  int SetVideoRotation(const im::UID&, int) override { return 0; }
  int VideoSetting2(const im::UID&, int) override { return 0; }
  // The own camera.
  int VideoSetting3() override {
    // The line carries this text and not the method's name, so a test has to look for
    // "StartCamera".
    Log("StartCamera");
    return cameraResult;
  }
  int EndVideo() override { return 0; }
  int StartSend(const im::UID& user) override {
    Log("StartSend " + user.ToString());
    return 0;
  }
  int StopSend(const im::UID&) override { return 0; }

  // Swapping with an empty vector clears the log in the same locked step, so each call returns
  // just the lines added since the previous one, in the order the threads got the lock.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::string> out;
    out.swap(log_);
    return out;
  }
  // The copy lets a test call the callbacks without holding lock_, so one that removes itself
  // through RemoveCallback does not deadlock or disturb the loop. The pointers stay owned by
  // whoever registered them.
  std::vector<p2p::P2PCallback*> Callbacks() {
    std::lock_guard<std::mutex> hold(lock_);
    return callbacks;
  }

  // Atomic, so a test may change an answer while another thread makes requests.
  std::atomic<int> inviteResult{0}, cancelResult{0}, acceptResult{0}, cameraResult{0};
  // Runs inside Invite, on the requesting thread (a slow network, say).
  std::function<void()> duringInvite;

 private:
  void Log(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock_);
    log_.push_back(line);
  }
  std::mutex lock_;
  std::vector<std::string> log_;
  std::vector<p2p::P2PCallback*> callbacks;
};

class FakeP2PManager : public p2p::P2PManager {
 public:
  p2p::DiscussionGroup* GetDiscussionGroup() override { return nullptr; }
  p2p::P2PVoice* GetP2PVoice() override { return nullptr; }
  // The address of a member: the caller does not own it, and it is valid as long as this manager
  // lives.
  p2p::P2PVideo* GetP2PVideo() override { return &video; }
  int QueryVideoPair(int pair[2]) override {
    pair[0] = pair[1] = 0;
    return 0;
  }
  FakeVideo video;
};

}  // namespace calltest
