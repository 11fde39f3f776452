// The meeting window of a member in a real meeting: Prosody, the meeting
// service, and the conference halls for voice, video, chat and whiteboard.
// The owner runs in a client-driver process; this process is the member,
// with the IM library's own meeting and its meeting window. Chat goes both
// ways through the window's chat pane and its send path, the owner makes
// this member the spokesman, the member leaves through the window and joins
// again, and the owner ends the meeting; the window follows each step.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <ctime>
#include <set>

#include "MeetingComponent.h"
#include "MeetingHallStack.h"
#include "MeetingWindowTestSupport.h"
#include "QuietContactHost.h"
#include "WidgetTestSupport.h"
#include "chat/ChatSendWorker.h"
#include "chat/ContactMgr.h"
#include "im/ManagerBase.h"
#include "meetingwindow/MeetingAccounts.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/TempDir.h"

namespace {

using namespace wtest;
using meetingtest::QueueFrame;
using Window = CUIConferenceContainerWnd;

std::string Digest(const std::string& user) { return meetingtest::MeetingHallStack::Digest(user); }

// Who is in the running meeting, as the meetings tab keeps it: the
// meeting's members from the local list, present once they joined.
class Presence : public meeting::MeetingManagerHandler {
 public:
  using Manager = meeting::MeetingManager;
  using MID = meeting::MID;
  std::set<std::string> Present() {
    std::lock_guard<std::mutex> hold(lock_);
    return present_;
  }
  void OnMemberPresenceChanged(Manager*, const MID&, const im::UID& member, bool joined,
                               const std::string&) override {
    Seen(member, joined);
  }
  void OnMemberInfoPresenceChanged(Manager*, const MID&, const meeting::MemberInfo& member,
                                   bool joined, const std::string&) override {
    Seen(member.member, joined);
  }
  void Seen(const im::UID& member, bool joined) {
    std::lock_guard<std::mutex> hold(lock_);
    if (joined) {
      present_.insert(member.ToString());
    } else {
      present_.erase(member.ToString());
    }
  }
  void OnChatMessage(Manager*, const MID&, const im::UID&, const std::u16string&,
                     int64_t) override {}
  void OnPrivateChatMessage(Manager*, const MID&, const im::UID&, const std::u16string&,
                            int64_t) override {}
  void OnVideoExchanged(Manager*, const MID&, int, void*, int, void*) override {}
  void OnMemberVideoChanged(Manager*, const MID&, const im::UID&, meeting::VideoStatus,
                            int) override {}
  void OnMemberAudioChanged(Manager*, const MID&, const im::UID&, meeting::AudioStatus) override {}
  void OnScrshareAuthChanged(Manager*, const MID&, const im::UID&,
                             meeting::ScrshareAuthStatus) override {}
  void OnScreenShareResolutionChanged(Manager*, const MID&, uint16_t, uint16_t) override {}
  void OnMemberListChanged(Manager*, const meeting::MemberInfo&) override {}
  void OnChatSessionActive(Manager*, const MID&) override {}
  void OnMeetingServiceUnavailable(Manager*, const MID&, meeting::MeetingServiceType) override {}
  void OnSessionClosed(Manager*, const MID&, meeting::MeetingServiceType) override {}
  void OnSessionConnected(Manager*, const MID&, meeting::MeetingServiceType) override {}
  void OnScreenShareCommand(Manager*, const meeting::MemberInfo&) override {}
  void OnScreenShareAuthorized(Manager*, const MID&, const im::UID&, bool) override {}
  void OnUICommand(Manager*, const MID&, const im::UID&, const std::string&,
                   const std::map<std::string, std::string>&) override {}

 private:
  std::mutex lock_;
  std::set<std::string> present_;
};

bool HasMessage(const std::vector<ChatMessageItem>& items, const std::string& text) {
  return std::any_of(items.begin(), items.end(),
                     [&](const ChatMessageItem& i) { return i.content == text; });
}

TEST(MeetingWindowRoad, ChatSpokesmanLeaveAndEndReachTheMembersWindow) {
  testsupport::TempDir dir;
  setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  meetingtest::MeetingHallStack stack({"10001", "10002"});
  const std::string owner = "10001@" + stack.server.domain();
  const std::string self = "10002@" + stack.server.domain();

  // This process: member 10002.
  stack.UseInThisProcess();
  im::ManagerBase* root = im::ManagerBase::GetInstance();
  ASSERT_EQ(root->Run(), 0);
  meeting::MeetingManager* manager = root->GetMeetingManager();
  auto* component = dynamic_cast<meeting::MeetingComponent*>(manager);
  ASSERT_NE(component, nullptr);
  Presence presence;
  manager->AddHandler(&presence);
  meetingtest::StartNotices starts;
  meeting::MeetingArrange* arrange = root->GetMeetingArrange();  // released at the end
  ASSERT_EQ(arrange->AddHandler(&starts), 0);
  ASSERT_EQ(root->Connect("127.0.0.1", stack.gate.port(), 20000), 0);
  im::LoginInfo login;
  login.FillByUID(im::UID(self), Digest("10002"), im::OnlineStatusAvailable, u"", "windows");
  ASSERT_EQ(root->GetAccountManager()->Login(login, 20000), 0);

  // The owner arranges and starts the meeting and joins it.
  testsupport::ClientDriver driver({dir.path() / "owner", {}});
  ASSERT_EQ(driver.Command(stack.ConnectCommand()), "ok");
  ASSERT_EQ(driver.Command("login 10001 " + Digest("10001")), "ok") << driver.Transcript();
  const std::string created = driver.Command("meeting-create Plan 10002");
  ASSERT_EQ(created.rfind("ok ", 0), 0u) << driver.Transcript();
  const std::string mid = created.substr(3);
  ASSERT_EQ(driver.Command("meeting-start " + mid + " welcome"), "ok") << driver.Transcript();
  ASSERT_EQ(driver.Command("expect-event meeting-started " + mid + " welcome"),
            "ok meeting-started " + mid + " welcome");

  // The member's window, registered with the library's meeting services.
  LoadSkin();
  CWnd main;
  ASSERT_TRUE(main.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, gdi::RGB(1, 2, 3)), "main",
                            ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{0, 0, 600, 700}, nullptr, 0));
  QueueFrame frame;
  frame.SetSelf(self);
  QuietContactHost host(0);
  CContactMgr contacts(host, std::chrono::milliseconds(1));
  MeetingWindowServices services;
  services.frame = &frame;
  services.contacts = &contacts;
  services.members = [&] {
    std::map<std::string, int> members;
    std::list<meeting::MemberInfo> list;
    if (auto* arrange = root->GetMeetingArrange()) arrange->GetMembers(meeting::MID(mid), list);
    root->Release();
    const std::set<std::string> present = presence.Present();
    for (const meeting::MemberInfo& m : list) {
      const std::string account = m.member.ToString();
      const bool in = std::any_of(present.begin(), present.end(),
                                  [&](const std::string& p) { return SameAccount(p, account); });
      members[account] = in || SameAccount(account, self) ? 1 : 6;
    }
    return members;
  };
  services.terminals = [&] { return std::map<std::string, std::string>{{owner, "windows"}}; };
  std::vector<std::string> informed;
  services.inform = [&](const std::string& text) { informed.push_back(text); };
  int closed = 0;
  services.onMeetingWindowClosed = [&] { ++closed; };
  auto window = std::make_unique<Window>(services);
  ASSERT_TRUE(window->Create(main.m_hWnd, gdi::RECT{0, 0, 600, 700}));
  auto pumpUntil = [&](const std::function<bool()>& done) {
    return PumpUntil([&] {
      frame.Deliver();
      return done();
    });
  };
  // Joining, as the meetings tab does it, then the window takes the meeting up.
  auto join = [&] {
    meeting::MeetingRequest request;
    request.mid = meeting::MID(mid);
    request.terminal = "windows";
    request.localVideoWnd = reinterpret_cast<ui::HWND>(1);
    request.videoListWnd = reinterpret_cast<ui::HWND>(2);
    meeting::MeetingAnswer answer;
    ASSERT_TRUE(starts.WaitFor(mid));
    ASSERT_EQ(manager->JoinMeeting(request, &answer, 20000), 0);
    window->SetMeetingAttributes(answer.values);
    window->SetConference(mid, owner, "Plan");
    ASSERT_TRUE(pumpUntil([&] { return window->InMeeting(); }));
  };
  join();
  // The owner comes in after the member: the member's window sees him arrive.
  ASSERT_EQ(driver.Command("meeting-join " + mid), "ok") << driver.Transcript();
  EXPECT_TRUE(pumpUntil([&] {
    return window->GetConferenceInfoText().find("当前人数：2\n在线人数：2") != std::string::npos;
  })) << window->GetConferenceInfoText();
  // The owner knows this member's channel once his probe has answered.
  ASSERT_EQ(driver.Command("meeting-refresh-status " + mid), "ok") << driver.Transcript();

  // Chat from the member's chat pane to the owner...
  ImChatMessageSender sender(contacts, self, [&] { return window->InMeeting(); });
  ChatSendRecord record;
  record.kind = ChatTargetMeeting;
  record.target = mid;
  record.plainText = "hello from the window";
  record.styledMarkup = "hello from the window";
  record.time = static_cast<int64_t>(std::time(nullptr));
  EXPECT_EQ(sender.Deliver(record), IChatMessageSender::Outcome::Sent);
  EXPECT_EQ(driver.Command("expect-event meeting-chat " + mid + " 10002 hello from the window"),
            "ok meeting-chat " + mid + " 10002 hello from the window")
      << driver.Transcript();
  // ...and back into the pane, once this member has learnt the owner's channel.
  ASSERT_EQ(component->ProbeMemberStatus(meeting::MID(mid), 20000), 0);
  ASSERT_EQ(driver.Command("meeting-say " + mid + " hello from 10001"), "ok");
  EXPECT_TRUE(pumpUntil([&] { return HasMessage(window->ChatHistory(mid), "hello from 10001"); }));
  EXPECT_EQ(window->ChatPane().Target(), mid);
  // Both directions are kept in the meeting history (the received message
  // right after it reached the pane, on the chat session's thread).
  std::string stored;
  EXPECT_TRUE(pumpUntil([&] {
    stored.clear();
    for (const auto& item : contacts.LoadMeetingMessages(mid, 0, int64_t{1} << 40, 0))
      stored += item.sender + ":" + item.content + ";";
    return stored.find(":hello from the window;") != std::string::npos &&
           stored.find(":hello from 10001;") != std::string::npos;
  })) << stored;

  // The owner makes this member the spokesman.
  ASSERT_EQ(driver.Command("meeting-spokesman " + mid + " 10002"), "ok") << driver.Transcript();
  EXPECT_TRUE(pumpUntil([&] { return window->IsSelfSpokesman(); })) << window->Spokesman();
  EXPECT_EQ(window->LayerNotice().Text(), "您已成为主讲人");
  EXPECT_FALSE(window->IsControlled());

  // The member leaves through the window; the owner sees him go.
  window->LeaveConference(true);
  ASSERT_TRUE(pumpUntil([&] { return closed == 1; })) << testing::PrintToString(informed);
  EXPECT_TRUE(window->MeetingId().empty());
  EXPECT_EQ(driver.Command("expect-event meeting-presence " + mid + " 10002 out"),
            "ok meeting-presence " + mid + " 10002 out")
      << driver.Transcript();
  const std::string guid = contacts.GetMeetingSessionGuid(mid);
  EXPECT_FALSE(guid.empty());

  // He joins again (the same chat session GUID), and the owner ends the meeting.
  join();
  EXPECT_EQ(contacts.GetMeetingSessionGuid(mid), guid);
  ASSERT_EQ(driver.Command("expect-event meeting-presence " + mid + " 10002 in"),
            "ok meeting-presence " + mid + " 10002 in");
  ASSERT_EQ(driver.Command("meeting-stop " + mid), "ok") << driver.Transcript();
  EXPECT_TRUE(pumpUntil([&] { return !window->InMeeting(); }));
  EXPECT_EQ(window->TitleText(), "Plan(免费) - 已结束");
  EXPECT_FALSE(window->SpeedWorkerRunning());
  EXPECT_TRUE(informed.empty()) << testing::PrintToString(informed);

  EXPECT_EQ(driver.Command("quit"), "ok");
  const int status = driver.Finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << driver.Transcript();
  window.reset();
  for (const ui::MSG& m : frame.Take()) meetingtest::Describe(m);
  manager->RemoveHandler(&presence);
  arrange->RemoveHandler(&starts);
  root->Release();
  root->Release();
  root->Release();
  im::ManagerBase::DeleteInstance();
}

}  // namespace
