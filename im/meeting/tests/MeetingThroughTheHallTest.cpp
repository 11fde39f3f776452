// Two members in one meeting through Prosody, the meeting service and the
// conference hall: the owner in a driver process, this process's IM library
// with its forwarding meeting on the process's media engine. The owner's
// voice reaches this process's engine, which gives the owner's channel an
// engine voice channel of its own; meeting chat travels both ways.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

#include "MeetingComponent.h"
#include "MeetingHallStack.h"
#include "MeetingTestSupport.h"
#include "im/ManagerBase.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/TempDir.h"

namespace {

using Lines = std::vector<std::string>;

using meetingtest::MeetingHallStack;
std::string Digest(const std::string& user) { return MeetingHallStack::Digest(user); }

// Waits until the recorder heard `line` (bounded only against a hang).
// Whether the handler was told a line that begins with `start` and, when
// `stamped`, ends in a time after it (the sender's, which varies).
bool Heard(meetingtest::HandlerRecorder& handler, const std::string& start, bool stamped = false) {
  const auto matches = [&](const std::string& line) {
    if (!stamped) return line == start;
    if (line.rfind(start, 0) != 0 || line.size() == start.size()) return false;
    const std::string rest = line.substr(start.size());
    return rest != "0" && std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  for (size_t want = 1;; ++want) {
    const Lines lines = handler.WaitLines(want);
    if (std::any_of(lines.begin(), lines.end(), matches)) return true;
    if (lines.size() < want) return false;
    want = lines.size();
  }
}

TEST(MeetingThroughTheHall, OwnersVoiceReachesTheEngineAndChatGoesBothWays) {
  testsupport::TempDir dir;
  MeetingHallStack stack({"10001", "10002"});
  testsupport::ProsodyServer& server = stack.server;
  hall::ConferenceHall& media = stack.media;
  hall::DataHall& chat = stack.chat;
  hall::DataHall& board = stack.board;

  // This process: member 10002 with the library's own forwarding meetings.
  stack.UseInThisProcess();
  im::ManagerBase* root = im::ManagerBase::GetInstance();
  ASSERT_EQ(root->Run(), 0);
  meeting::MeetingManager* manager = root->GetMeetingManager();
  auto* component = dynamic_cast<meeting::MeetingComponent*>(manager);
  ASSERT_NE(component, nullptr);
  meetingtest::HandlerRecorder handler;
  manager->AddHandler(&handler);
  meetingtest::StartNotices starts;
  meeting::MeetingArrange* arrange = root->GetMeetingArrange();  // released at the end
  ASSERT_EQ(arrange->AddHandler(&starts), 0);
  ASSERT_EQ(root->Connect("127.0.0.1", stack.gate.port(), 20000), 0);
  im::LoginInfo login;
  login.FillByUID(im::UID("10002@" + server.domain()), Digest("10002"), im::OnlineStatusAvailable,
                  u"", "windows");
  ASSERT_EQ(root->GetAccountManager()->Login(login, 20000), 0);

  // The owner arranges, starts and joins the meeting and opens its microphone.
  testsupport::ClientDriver owner({dir.path() / "owner", {}});
  ASSERT_EQ(owner.Command(stack.ConnectCommand()), "ok");
  ASSERT_EQ(owner.Command("login 10001 " + Digest("10001")), "ok") << owner.Transcript();
  const std::string created = owner.Command("meeting-create Plan 10002");
  ASSERT_EQ(created.rfind("ok ", 0), 0u) << owner.Transcript();
  const std::string mid = created.substr(3);
  ASSERT_EQ(owner.Command("meeting-start " + mid + " welcome"), "ok") << owner.Transcript();
  ASSERT_EQ(owner.Command("expect-event meeting-started " + mid + " welcome"),
            "ok meeting-started " + mid + " welcome")
      << owner.Transcript();
  ASSERT_EQ(owner.Command("meeting-join " + mid), "ok") << owner.Transcript();
  ASSERT_EQ(owner.Command("meeting-mic " + mid + " 10001@" + server.domain() + " on"), "ok")
      << owner.Transcript();

  // This member joins: four hall sessions log in and the engine is bound.
  // It joins once it heard of the start, as a user does: its own meeting
  // list refuses a join to a meeting it knows only as arranged (405).
  ASSERT_TRUE(starts.WaitFor(mid));
  engine::Engine* engine = engine::ProcessEngine();
  engine->EnableCallLog(true);
  engine->TakeCallLog();
  meeting::MeetingRequest request;
  request.mid = meeting::MID(mid);
  request.terminal = "windows";
  request.localVideoWnd = reinterpret_cast<ui::HWND>(1);
  request.videoListWnd = reinterpret_cast<ui::HWND>(2);
  meeting::MeetingAnswer answer;
  ASSERT_EQ(manager->JoinMeeting(request, &answer, 20000), 0);
  EXPECT_TRUE(component->IsCurrentMeeting(request.mid));
  // Both members logged in to the chat and the whiteboard halls.
  EXPECT_TRUE(chat.WaitForConnections(2));
  EXPECT_TRUE(board.WaitForConnections(2));

  // The owner's voice: its first packet here makes a remote engine channel.
  Lines calls;
  const bool remote = media.WaitFor([&](const std::vector<hall::ConferenceHall::Received>&) {
    for (std::string& call : engine->TakeCallLog()) calls.push_back(std::move(call));
    return std::find(calls.begin(), calls.end(), "CreateVoiceChannel(0)") != calls.end();
  });
  EXPECT_TRUE(remote) << testing::PrintToString(calls);

  // Chat from here to the owner, once the owner knows this member's channel.
  ASSERT_EQ(owner.Command("expect-event meeting-presence " + mid + " 10002 in"),
            "ok meeting-presence " + mid + " 10002 in")
      << owner.Transcript();
  ASSERT_EQ(manager->SendGroupMessage(request.mid, u"hello from 10002", 0), 0);
  EXPECT_EQ(owner.Command("expect-event meeting-chat " + mid + " 10002 hello from 10002"),
            "ok meeting-chat " + mid + " 10002 hello from 10002")
      << owner.Transcript();
  // And back, once this member's probe has learnt the owner's channel.
  ASSERT_EQ(component->ProbeMemberStatus(request.mid, 20000), 0);
  ASSERT_EQ(owner.Command("meeting-say " + mid + " hello from 10001"), "ok") << owner.Transcript();
  EXPECT_TRUE(Heard(handler, "chat " + mid + " 10001 hello from 10001 ", true));

  // The owner ends the meeting; this member's meeting and sessions go.
  ASSERT_EQ(owner.Command("meeting-stop " + mid), "ok") << owner.Transcript();
  EXPECT_EQ(owner.Command("quit"), "ok");
  const int status = owner.Finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << owner.Transcript();
  manager->RemoveHandler(&handler);
  arrange->RemoveHandler(&starts);
  root->Release();
  engine->EnableCallLog(false);
  root->Release();
  root->Release();
  root->Release();
  im::ManagerBase::DeleteInstance();
}

}  // namespace
