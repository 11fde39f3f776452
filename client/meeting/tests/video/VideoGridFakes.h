// The meeting window and the meeting's video windows as the grid tests see
// them: a host answering from fields and a media side that records calls.
#pragma once

#include <string>
#include <vector>

#include "meetingui/video/VideoGridSeams.h"

namespace gridtest {

// Queries return whatever the test put in the public fields, and requests are appended to calls in
// the order they arrive. Nothing is carried out: EnterFullScreen only leaves its name in the list,
// so a test has to play the window's part itself.
class FakeHost : public IVideoGridHost {
 public:
  std::wstring DisplayName(const std::string& account) override {
    // Widens byte by byte, which keeps ASCII accounts intact but would split a multi-byte
    // character.
    return std::wstring(account.begin(), account.end());
  }
  bool IsSelfSpokesman() override { return selfSpokesman; }
  bool ShouldFollowSpokesman() override { return follow; }
  std::string Spokesman() override { return spokesman; }
  bool IsSelfOwner() override { return owner; }
  std::map<std::string, int> Members() override { return members; }
  void EnterFullScreen() override { calls.push_back("EnterFullScreen"); }
  void ExitFullScreen() override { calls.push_back("ExitFullScreen"); }
  void ShowMessage(const std::string& text) override { calls.push_back("Message " + text); }
  std::wstring SkinFolder() override { return L"/skin/"; }
  bool StartSwitchOwnVideo(bool open) override {
    // The request is logged before the answer, so it shows up even when videoSwitch makes the host
    // refuse.
    calls.push_back(std::string("Video ") + (open ? "1" : "0"));
    return videoSwitch;
  }
  bool SetOwnAudio(bool open) override {
    calls.push_back(std::string("Audio ") + (open ? "1" : "0"));
    return true;
  }

  // By default only the own video switch succeeds; the other answers are false until a test sets
  // them.
  bool selfSpokesman = false, follow = false, owner = false, videoSwitch = true;
  std::string spokesman;
  std::map<std::string, int> members;
  std::vector<std::string> calls;
};

// Each call becomes one line of text, such as "Active 2 1" for cell 2 switched on. Rectangles go
// to a separate list, so their order relative to the other calls is not kept.
class RecordingMedia : public IVideoGridMedia {
 public:
  bool MeetingRunning() override { return running; }
  void SetVideoRect(int cell, const meeting::VideoRegion& r) override {
    rects.push_back({cell, r});
  }
  // The second string is not recorded, so a test cannot check it here. The label is narrowed
  // character by character, which suits ASCII only.
  void SetVideoName(int cell, const std::wstring& label, const std::wstring&, int size) override {
    calls.push_back("Name " + std::to_string(cell) + " " + std::string(label.begin(), label.end()) +
                    " " + std::to_string(size));
  }
  void SetVideoActive(int cell, bool active) override {
    calls.push_back("Active " + std::to_string(cell) + " " + (active ? "1" : "0"));
  }
  void SetVideoRotation(int cell, int degrees) override {
    calls.push_back("Rotation " + std::to_string(cell) + " " + std::to_string(degrees));
  }
  int SetVideoWindowPosition(meeting::VideoLayoutType layout, const std::string& account,
                             int position) override {
    // The layout is written as its enum number, so expected lines must use the number too.
    calls.push_back("Position " + std::to_string(layout) + " " + account + " " +
                    std::to_string(position));
    return positionResult;
  }
  int EnableVideo(const std::string& account, bool open) override {
    // The line is recorded whatever enableResult says, so a failing call can still be found in the
    // list.
    calls.push_back("Enable " + account + (open ? " 1" : " 0"));
    return enableResult;
  }
  void SetVideoRecvExclusive(int cell) override {
    calls.push_back("Exclusive " + std::to_string(cell));
  }
  void SetVideoBackground(const std::wstring& path) override {
    calls.push_back("Background " + std::string(path.begin(), path.end()));
  }

  struct Rect {
    int cell;
    meeting::VideoRegion region;
  };
  bool running = true;
  // Returned unchanged for every account until the test sets another value.
  int positionResult = 0, enableResult = 0;
  std::vector<Rect> rects;
  std::vector<std::string> calls;
};

}  // namespace gridtest
