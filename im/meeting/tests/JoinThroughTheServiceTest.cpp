// A member joins a started meeting through Prosody and the meeting service:
// this process's IM library (with a running meeting that has no media) and
// the owner's in a driver process. The member is told of the start, joins,
// is announced back by the service, has its members probed and its voice
// reported, and is ended by the owner's stop.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <condition_variable>
#include <mutex>

#include "MeetingComponent.h"
#include "MeetingTestSupport.h"
#include "im/ManagerBase.h"
#include "imcore/Protocol.h"
#include "managers/Settings.h"
#include "testsupport/ChallengeGate.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/MeetingServiceProcess.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/TempDir.h"

namespace {

using Lines = std::vector<std::string>;

std::string Digest(const std::string& user) { return std::string(64, user.back()); }

// A media-less meeting owning its join context; it records the voice start.
class QuietMeeting : public meetingtest::StateOnlyMeeting {
 public:
  QuietMeeting(const meeting::MeetingRequest& request, const im::UID& self,
               meeting::JoinContext* context)
      : StateOnlyMeeting(request.mid, self, context), owned_(context) {}

 private:
  std::unique_ptr<meeting::JoinContext> owned_;
};

// Arranged-meeting notices, waitable.
class Notices : public meeting::ArrangementHandler {
 public:
  void OnInvited(const meeting::MID& mid, const im::UID&, const std::u16string&) override {
    Add("invited " + mid.ToString());
  }
  void OnMeetingDestroyed(const meeting::MID&, const std::u16string&) override {}
  void OnMeetingStarted(meeting::MeetingManager*, const meeting::MID& mid,
                        const std::u16string& message) override {
    Add("started " + mid.ToString() + " " + WideToUtf8(message));
  }
  void OnMeetingStopped(meeting::MeetingManager*, const meeting::MeetingInfo& info) override {
    Add("stopped " + info.mid.ToString() + " status " + std::to_string(info.status));
  }
  bool WaitFor(const std::string& line) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
      return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    });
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

TEST(JoinThroughTheService, StartJoinAnnounceProbeAndStop) {
  testsupport::TempDir dir;
  testsupport::ProsodyOptions options;
  options.component_domain = "meeting.localhost";
  options.extra_modules = {"quorvane_auth", "private"};
  testsupport::ProsodyServer server(options);
  for (const std::string user : {"10001", "10002"}) server.CreateAccount(user, Digest(user));
  testsupport::ChallengeGate gate(server.c2s_port());
  testsupport::MeetingServiceProcess service(server, {.hall = "127.0.0.1:9"});

  // This process: member 10002, whose running meetings have no media.
  im::protocol::SetImDomain(server.domain());
  im::ClientSettings settings;
  settings.caCerts = {server.ca_cert_path().string()};
  settings.connectionKey = testsupport::ChallengeGate::DefaultKey();
  im::SetClientSettings(settings);
  im::ManagerBase* root = im::ManagerBase::GetInstance();
  ASSERT_EQ(root->Run(), 0);
  im::AccountManager* account = root->GetAccountManager();
  meeting::MeetingManager* manager = root->GetMeetingManager();
  meeting::MeetingArrange* arrange = root->GetMeetingArrange();
  auto* component = dynamic_cast<meeting::MeetingComponent*>(manager);
  ASSERT_NE(component, nullptr);
  component->SetMeetingMaker([](const meeting::MeetingRequest& request, const im::UID& self,
                                meeting::JoinContext* context) {
    return std::make_unique<QuietMeeting>(request, self, context);
  });
  Notices notices;
  meetingtest::HandlerRecorder handler;
  arrange->AddHandler(&notices);
  manager->AddHandler(&handler);
  ASSERT_EQ(root->Connect("127.0.0.1", gate.port(), 20000), 0);
  im::LoginInfo login;
  login.FillByUID(im::UID("10002@" + server.domain()), Digest("10002"), im::OnlineStatusAvailable,
                  u"", "windows");
  ASSERT_EQ(account->Login(login, 20000), 0);

  // The owner in a driver process arranges and starts the meeting.
  testsupport::ClientDriver owner({dir.path() / "owner", {}});
  ASSERT_EQ(owner.Command("connect 127.0.0.1 " + std::to_string(gate.port()) + " " +
                          server.domain() + " " + server.ca_cert_path().string()),
            "ok");
  ASSERT_EQ(owner.Command("login 10001 " + Digest("10001")), "ok") << owner.Transcript();
  const std::string created = owner.Command("meeting-create Plan 10002");
  ASSERT_EQ(created.rfind("ok ", 0), 0u) << owner.Transcript();
  const std::string mid = created.substr(3);
  ASSERT_TRUE(notices.WaitFor("invited " + mid));
  ASSERT_EQ(owner.Command("meeting-start " + mid + " welcome"), "ok") << owner.Transcript();
  ASSERT_TRUE(notices.WaitFor("started " + mid + " welcome"));

  // The join: address from the service, the running meeting, the presence
  // that the service announces back, the probe and the voice report.
  meeting::MeetingRequest request;
  request.mid = meeting::MID(mid);
  request.terminal = "windows";
  request.localVideoWnd = reinterpret_cast<ui::HWND>(1);
  request.videoListWnd = reinterpret_cast<ui::HWND>(2);
  meeting::MeetingAnswer answer;
  ASSERT_EQ(manager->JoinMeeting(request, &answer, 20000), 0);
  EXPECT_EQ(answer.values["mode"], "forwarding");
  EXPECT_EQ(answer.values["maxmember"], "100");
  EXPECT_TRUE(component->IsCurrentMeeting(request.mid));
  const Lines heard = handler.WaitLines(3);
  EXPECT_NE(std::find(heard.begin(), heard.end(), "presence " + mid + " 10002 in windows"),
            heard.end());
  EXPECT_NE(std::find(heard.begin(), heard.end(), "terminal 10002 windows"), heard.end());

  // The owner stops it: the member's meeting ends.
  ASSERT_EQ(owner.Command("meeting-stop " + mid), "ok") << owner.Transcript();
  ASSERT_TRUE(notices.WaitFor("stopped " + mid + " status 2"));
  EXPECT_FALSE(component->IsCurrentMeeting(request.mid));

  EXPECT_EQ(owner.Command("quit"), "ok");
  const int status = owner.Finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << owner.Transcript();
  manager->RemoveHandler(&handler);
  arrange->RemoveHandler(&notices);
  root->Release();
  root->Release();
  root->Release();
  im::ManagerBase::DeleteInstance();
}

}  // namespace
