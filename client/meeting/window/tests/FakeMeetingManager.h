// A meeting manager that records what the meeting window asks of it and
// answers from fields the test sets. Every other operation answers 0.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "meeting/Meeting.h"

namespace meetingtest {

using namespace meeting;

// Takes the place of the meeting service behind the window: many operations append a line of text
// to one call log, and a test reads that log through Calls() and compares it with the lines it
// expects. What an operation answers comes from a fixed value or from a field the test can change
// between calls. The window may call from several threads, so the log and the audio levels sit
// behind one mutex and the adjustable results are atomics. Operations that record nothing cannot
// be told from Calls() to have run.
class FakeMeetingManager : public MeetingManager {
 public:
  // Calls as "Name(arguments)", in order.
  std::vector<std::string> Calls() const {
    // Returns a copy made under the lock, so a test can walk through it while other threads go on
    // recording.
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }
  void ClearCalls() {
    // Empties the log only; the set results, the audio levels and the last chat session stay.
    std::lock_guard<std::mutex> hold(lock_);
    calls_.clear();
  }
  // Starts at 0; a test sets another value to make leaving fail, and can do so while the window is
  // running.
  std::atomic<int> leaveResult{0};
  std::atomic<int> stopResult{0};
  std::atomic<int> quality{100};
  std::string lastChatSession;

  // The comma operator records first and then yields 0. The line is the bare name without
  // parentheses, and the handler is not kept, so this manager never calls it back.
  int AddHandler(MeetingManagerHandler*) override { return Record("AddHandler"), 0; }
  int RemoveHandler(MeetingManagerHandler*) override { return Record("RemoveHandler"), 0; }
  // Layout and content are logged as their numbers, so layout 1 with content 2 in meeting 42 reads
  // "SwitchLayout(42,1,2)". The last argument is not logged.
  int SwitchLayout(const MID& mid, MeetingLayout layout, MeetingServiceType content, int) override {
    Record("SwitchLayout(" + std::to_string(mid.GetID()) + "," + std::to_string(layout) + "," +
           std::to_string(content) + ")");
    return 0;
  }
  // Logs the member with its domain, as in bob@localhost, whereas EnableAudio, EnableVideo and
  // Kick log the user name alone; expected lines have to follow that difference.
  int SetSpokesman(const MID& mid, const im::UID& member, int ms) override {
    Record("SetSpokesman(" + std::to_string(mid.GetID()) + "," + member.ToString() + "," +
           std::to_string(ms) + ")");
    return 0;
  }
  int LeaveMeeting(const MID& mid, const std::u16string&) override {
    // Recorded before the answer is chosen, so a refused leave is in the log too. The text passed
    // along is not.
    Record("LeaveMeeting(" + std::to_string(mid.GetID()) + ")");
    return leaveResult.load();
  }
  int StopMeeting(const MID& mid, int) override {
    Record("StopMeeting(" + std::to_string(mid.GetID()) + ")");
    return stopResult.load();
  }
  int RequestChatHistory(const MID& mid, const std::string& session) override {
    // Takes the lock itself so that the log line and the session change together. Calling Record
    // here would lock the same mutex twice, which std::mutex does not allow.
    std::lock_guard<std::mutex> hold(lock_);
    // Only the length of the session is logged: five characters give "RequestChatHistory(42,5)".
    // The text itself goes to lastChatSession.
    calls_.push_back("RequestChatHistory(" + std::to_string(mid.GetID()) + "," +
                     std::to_string(session.size()) + ")");
    lastChatSession = session;
    return 0;
  }
  void SetVideoRecvStatus(const MID& mid, bool on) override {
    // Logged as 1 or 0, not as the on or off used for EnableAudio and EnableVideo.
    Record("SetVideoRecvStatus(" + std::to_string(mid.GetID()) + "," + (on ? "1" : "0") + ")");
  }
  // Not recorded, so asking repeatedly does not fill the log.
  int GetNetworkQuality(const MID&) override { return quality.load(); }
  // The members' audio levels the manager reports; none set: it fails.
  void SetAudioLevels(std::map<im::UID, int> levels) {
    std::lock_guard<std::mutex> hold(lock_);
    audioLevels_ = std::move(levels);
    // Set for an empty map as well: the query then succeeds with no levels, which differs from
    // never having set them.
    haveAudioLevels_ = true;
  }
  int GetMembersAudioLevel(const MID&, std::map<im::UID, int>* levels) override {
    std::lock_guard<std::mutex> hold(lock_);
    // Leaves before writing, so the caller's map keeps its content.
    if (!haveAudioLevels_) return -1;
    *levels = audioLevels_;
    return 0;
  }

  // Answers 0 without filling in the answer object.
  int StartMeeting(const MeetingRequest&, MeetingAnswer*, int) override { return 0; }
  int JoinMeeting(const MeetingRequest&, MeetingAnswer*, int) override { return 0; }
  int InitializeServices(const MID&) override { return 0; }
  int Reserved7(const MID&, int, int, int) override { return 0; }
  int RestartEngine(const MID&) override { return 0; }
  // Opening alice's microphone in meeting 42 reads "EnableAudio(42,alice,on)".
  int EnableAudio(const MID& mid, const im::UID& member, bool open, int) override {
    Record("EnableAudio(" + std::to_string(mid.GetID()) + "," + member.UserName() + "," +
           (open ? "on" : "off") + ")");
    return 0;
  }
  int CloseAudioExcept(const MID&, const im::UID&) override { return 0; }
  int SetVideoWindows(const MID&, const VideoRegion*) override { return 0; }
  // Separate from EnableAudio, which answers 0 regardless, so a test can refuse the camera alone.
  std::atomic<int> videoResult{0};
  int EnableVideo(const MID& mid, const im::UID& member, bool open, int) override {
    Record("EnableVideo(" + std::to_string(mid.GetID()) + "," + member.UserName() + "," +
           (open ? "on" : "off") + ")");
    return videoResult.load();
  }
  int ShowMemberVideo(const MID&, const im::UID&, int) override { return 0; }
  int HideMembersVideo(const MID&, int) override { return 0; }
  int ReplyOpenVideoRequest(const MID&, const im::UID&, bool, int) override { return 0; }
  int RefreshStatus(const MID&, int, int) override { return 0; }
  // The layout type and the last argument are not logged: bob at position 3 in meeting 42 reads
  // "SetVideoWindowPosition(42,bob,3)".
  int SetVideoWindowPosition(const MID& mid, VideoLayoutType, const im::UID& member, int position,
                             int) override {
    Record("SetVideoWindowPosition(" + std::to_string(mid.GetID()) + "," + member.UserName() + "," +
           std::to_string(position) + ")");
    return 0;
  }
  int SetMemberVideoOption(const MID&, const im::UID&, int) override { return 0; }
  int SetVideoWindowRect(const MID&, int, const VideoRegion*) override { return 0; }
  int SetVideoWindowParam(const MID&, int, const std::u16string&, const std::u16string&,
                          int) override {
    return 0;
  }
  int SetVideoWindowVisible(const MID&, int, bool) override { return 0; }
  int SetVideoWindowOption(const MID&, int, int) override { return 0; }
  int GetMemberAudioLevel(const MID&, const im::UID&, int*) override { return 0; }
  int GetTraffic(int*) override { return 0; }
  int GetLocalAudioLevel(int*) override { return 0; }
  int Reserved29(const MID&, int, int, int) override { return 0; }
  int Kick(const MID& mid, const im::UID& member, int) override {
    Record("Kick(" + std::to_string(mid.GetID()) + "," + member.UserName() + ")");
    return 0;
  }
  int SendGroupMessage(const MID&, const std::u16string&, int64_t) override { return 0; }
  int SendSingleMessage(const MID&, const im::UID&, const std::u16string&, int64_t) override {
    return 0;
  }
  // The whiteboard operations answer the length (SendWBData) or -1, as
  // the library does, and record the packet's first byte.
  int SendWBData(const MID& mid, network::session::_WhiteBoardPacket* p, int len) override {
    RecordPacket("SendWBData", mid, "", p, len);
    return len;
  }
  int SendWBData2(const MID& mid, const im::UID& to, network::session::_WhiteBoardPacket* p,
                  int len) override {
    RecordPacket("SendWBData2", mid, to.ToString(), p, len);
    // The answer is -1 although the packet was recorded, so a test has to look at Calls() to see
    // that it went out.
    return -1;
  }
  int SyncWBHistory(const MID& mid, const im::UID& to, network::session::_WhiteBoardPacket* p,
                    int len) override {
    RecordPacket("SyncWBHistory", mid, to.ToString(), p, len);
    return -1;
  }
  void SetAudioRecvStatus(const MID&, bool) override {}
  void SetVoiceSendStatus(const MID&, bool) override {}
  void SetVideoSendStatus(const MID&, bool) override {}
  void SetVideoRecvExlusive(const MID&, int) override {}
  void SetScreenShareOption(const MID&, int) override {}
  // The conference hall's forwarding meeting refuses to share a screen.
  std::atomic<int> shareResult{-1};
  // Logged even when refused, and refused unless the test has changed shareResult.
  int StartScreenShare(const MID& mid, int) override {
    Record("StartScreenShare(" + std::to_string(mid.GetID()) + ")");
    return shareResult.load();
  }
  int SetScreenShareLevel(const MID&, int) override { return 0; }
  int StopScreenShare(const MID&, int) override { return 0; }
  void RefreshScreenShare() override {}
  int ApplyScreenShare(const MID& mid) override {
    Record("ApplyScreenShare(" + std::to_string(mid.GetID()) + ")");
    return 0;
  }
  // The decision is logged as yes or no, for example "ApproveScreenShare(42,bob,yes)".
  int ApproveScreenShare(const MID& mid, const im::UID& member, bool agree) override {
    Record("ApproveScreenShare(" + std::to_string(mid.GetID()) + "," + member.UserName() + "," +
           (agree ? "yes" : "no") + ")");
    return 0;
  }
  int AuthorizeScreenShare(const MID& mid, const im::UID& member, bool allow) override {
    Record("AuthorizeScreenShare(" + std::to_string(mid.GetID()) + "," + member.UserName() + "," +
           (allow ? "yes" : "no") + ")");
    return 0;
  }
  // Neither of the two output numbers is written.
  int SetScreenShareView(const MID&, uint16_t*, uint16_t*) override { return 0; }
  int SendUICommand(const MID&, const std::string&, const std::string&) override { return 0; }
  int SendUICommandTo(const MID&, const im::UID&, const std::string&, const std::string&) override {
    return 0;
  }

 private:
  void RecordPacket(const char* name, const MID& mid, const std::string& to,
                    network::session::_WhiteBoardPacket* p, int len) {
    // Viewed as plain bytes so that the first one can be logged whatever the packet's layout; it
    // is read only when len is above 0, otherwise -1 is logged.
    const auto* bytes = reinterpret_cast<const unsigned char*>(p);
    // An empty recipient drops out together with its comma: 20 bytes starting with 7 give
    // "SendWBData(42,20,7)", and with a recipient "SendWBData2(42,bob@localhost,20,7)".
    Record(std::string(name) + "(" + std::to_string(mid.GetID()) + (to.empty() ? "" : "," + to) +
           "," + std::to_string(len) + "," + std::to_string(len > 0 ? bytes[0] : -1) + ")");
  }
  // Takes the lock, so it must not be called by code that already holds it.
  void Record(const std::string& call) {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(call);
  }
  std::map<im::UID, int> audioLevels_;
  // Tells "never set" apart from an empty map.
  bool haveAudioLevels_ = false;
  // Mutable so that the const Calls() can lock it.
  mutable std::mutex lock_;
  std::vector<std::string> calls_;
};

}  // namespace meetingtest
