// A whole meeting stack on 127.0.0.1 for tests with running meetings:
// Prosody with the meeting component's domain, the challenge gate, the
// meeting service, and open halls (no conference pass) for voice, video,
// chat and whiteboard. Voice and video get a hall each, as the hall
// stand-in keeps one address per channel and medium socket.
//
//   meetingtest::MeetingHallStack stack({"10001", "10002"});
//   stack.UseInThisProcess();          // before the IM library runs
//   driver.Command(stack.ConnectCommand());
//   driver.Command("login 10001 " + meetingtest::MeetingHallStack::Digest("10001"));
//
// HallPackets::kCountedOnly makes the halls keep nothing of what they
// receive (their received() stays empty; received_count() counts): a long
// run then measures only this process's client, not the halls' records.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "hall/ConferenceHall.h"
#include "hall/DataHall.h"
#include "imcore/Protocol.h"
#include "managers/Settings.h"
#include "media/EngineHost.h"
#include "meeting/Meeting.h"
#include "testsupport/ChallengeGate.h"
#include "testsupport/MeetingServiceProcess.h"
#include "testsupport/ProsodyServer.h"

namespace meetingtest {

enum class HallPackets { kKept, kCountedOnly };

class MeetingHallStack {
 public:
  explicit MeetingHallStack(const std::vector<std::string>& users,
                            HallPackets packets = HallPackets::kKept)
      : server(ServerOptions()),
        gate(server.c2s_port()),
        media(OpenHall(packets)),
        video(OpenHall(packets)),
        chat(OpenData(hall::DataHall::Content::kChat, packets)),
        board(OpenData(hall::DataHall::Content::kWhiteboard, packets)),
        service(server, {.hall = Address(media.discovery_port(0)),
                         .chat_hall = Address(chat.discovery_port(0)),
                         .video_hall = Address(video.discovery_port(0)),
                         .whiteboard_hall = Address(board.discovery_port(0))}) {
    for (const std::string& user : users) server.CreateAccount(user, Digest(user));
  }

  // The test accounts' password digests.
  static std::string Digest(const std::string& user) { return std::string(64, user.back()); }

  // Points this process's IM library at the server and the process's media
  // engine; before it runs.
  void UseInThisProcess() const {
    im::protocol::SetImDomain(server.domain());
    im::ClientSettings settings;
    settings.caCerts = {server.ca_cert_path().string()};
    settings.connectionKey = testsupport::ChallengeGate::DefaultKey();
    im::SetClientSettings(settings);
    meeting::SetMeetingMediaEngine(GetInterface(), GetEngineWrapper());
  }

  // The client driver's "connect" command for this server.
  std::string ConnectCommand() const {
    return "connect 127.0.0.1 " + std::to_string(gate.port()) + " " + server.domain() + " " +
           server.ca_cert_path().string();
  }

  testsupport::ProsodyServer server;
  testsupport::ChallengeGate gate;
  hall::ConferenceHall media;
  hall::ConferenceHall video;
  hall::DataHall chat;
  hall::DataHall board;
  testsupport::MeetingServiceProcess service;

 private:
  static testsupport::ProsodyOptions ServerOptions() {
    testsupport::ProsodyOptions options;
    options.component_domain = "meeting.localhost";
    options.extra_modules = {"quorvane_auth", "private"};
    return options;
  }
  // A meeting without password: the sessions' conference pass is empty.
  static hall::ConferenceHall::Options OpenHall(HallPackets packets) {
    hall::ConferenceHall::Options options;
    options.password = "";
    options.keep_received = packets == HallPackets::kKept;
    return options;
  }
  static hall::DataHall::Options OpenData(hall::DataHall::Content content, HallPackets packets) {
    hall::DataHall::Options options;
    options.password = "";
    options.content = content;
    options.keep_received = packets == HallPackets::kKept;
    // The whiteboard hosts keep each record until the service acknowledges it.
    options.acknowledge_whiteboard = content == hall::DataHall::Content::kWhiteboard;
    return options;
  }
  static std::string Address(int port) { return "127.0.0.1:" + std::to_string(port); }
};

// The meetings whose start this member heard of; told on the parse thread,
// waited for on the caller's. A member joins a meeting it knows to run, as a
// user does: its own meeting list refuses a join to one it knows only as
// arranged (405), and its start notice may come after the owner's.
class StartNotices : public meeting::ArrangementHandler {
 public:
  bool WaitFor(const std::string& mid) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30),
                             [&] { return started_.count(mid) != 0; });
  }
  void OnMeetingStarted(meeting::MeetingManager*, const meeting::MID& mid,
                        const std::u16string&) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      started_.insert(mid.ToString());
    }
    changed_.notify_all();
  }
  void OnInvited(const meeting::MID&, const im::UID&, const std::u16string&) override {}
  void OnMeetingDestroyed(const meeting::MID&, const std::u16string&) override {}
  void OnMeetingStopped(meeting::MeetingManager*, const meeting::MeetingInfo&) override {}

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> started_;
};

}  // namespace meetingtest
