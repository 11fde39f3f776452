// Three people hold a meeting through the program's meeting panes: the
// owner and a third member run in client-driver processes, this process is
// the member 10002 with the program's meetings tab and meeting host pane
// (its window, the meeting's whiteboard over the account's history, the own
// camera in the user panel) against Prosody, the meeting service and the
// halls. The member enters from the tab, sees the others arrive, chats
// both ways, draws on the whiteboard (the others receive it) and sees the
// third member's drawing, and its grid decodes the others' cameras; the
// third member leaves and the owner ends it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "MeetingBoardPaneHost.h"
#include "ProgramFrame.h"
#include "WidgetTestSupport.h"
#include "crypto/Encoding.h"
#include "media/EngineHost.h"
#include "mfc/Archive.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/TempDir.h"
#include "ui/Window.h"
#include "whiteboard/pane/PaneCanvas.h"

namespace {

using namespace wtest;
using meetingtest::MeetingHallStack;
using network::session::TOOL_TYPE;

constexpr unsigned kLeftButton = 0x1;

// A member's whiteboard outside the meeting: it draws and sends what it
// drew into `sent`, or takes packets another member sent.
class OfflineOwner : public wbhost::MeetingBoardOwner {
 public:
  explicit OfflineOwner(std::string self) : self_(std::move(self)) {}
  std::string MainUserId() const override { return self_; }
  void OnFullScreen(int) override {}
  void ShowMainWindow(bool) override {}
  std::string UserDataDir() const override { return {}; }

 private:
  std::string self_;
};

class CapturingLink : public wbhost::BoardLink {
 public:
  int SendWBPacket(const std::string&, uint8_t* packet, int length) override {
    std::lock_guard<std::mutex> hold(lock_);
    sent_.emplace_back(packet, packet + length);
    return length;
  }
  int SendWBPacketTo(const std::string&, const std::string&, uint8_t*, int length) override {
    return length;
  }
  int RequestWBHistory(const std::string&, const std::string&, uint8_t*, int length) override {
    return length;
  }
  std::vector<std::vector<uint8_t>> Sent() {
    std::lock_guard<std::mutex> hold(lock_);
    return sent_;
  }

 private:
  std::mutex lock_;
  std::vector<std::vector<uint8_t>> sent_;
};

// Its boxes are answered unseen.
class UnseenDialogs : public wbhost::BoardDialogs {
 public:
  void Tell(const std::string&) override {}
  Answer Ask(const std::string&, Buttons) override { return Answer::kCancel; }
  std::filesystem::path ChooseFolder(const std::string&) override { return {}; }
  bool OpenPrintPreview(CWhiteBoardPane&) override { return false; }
  void CloseAll() override {}
};

struct OfflineBoard {
  OfflineBoard(const std::string& account, const std::string& mid, const std::filesystem::path& dir)
      : owner(account),
        history([dir] {
          return std::optional<wbhost::BoardAccount>(wbhost::BoardAccount{dir, "k"});
        }),
        board(&owner, dialogs, link, history, Options()) {
    board.OnCreate();
    board.SetUserGuid(account);
    wbhost::MeetingBoardData data;
    data.meetingId = mid;
    data.mode = "forwarding";
    data.type = "vip";
    board.StartMeeting(data);
    // Nobody answers its history request: the wait ends after 5 s of its
    // own clock, and the board sends from then on.
    board.StartHistoryReplay();
    while (board.Host().Replaying()) board.OnTimer(wbhost::kReplayTimer);
    now += 5001;
    board.OnTimer(wbhost::kWatchdogTimer);
  }
  wbhost::BoardHostOptions Options() {
    wbhost::BoardHostOptions options;
    options.tick_count = [this] { return now.load(); };
    return options;
  }
  ~OfflineBoard() { board.OnDestroy(); }
  std::atomic<uint32_t> now{1000};
  OfflineOwner owner;
  UnseenDialogs dialogs;
  CapturingLink link;
  wbhost::CEBoardMgr history;
  wbhost::CUIConferenceEBoardWnd board;
};

whiteboard::pane::PaneCanvas* CanvasOf(CWhiteBoardPane& board, const whiteboard::Guid& id) {
  return dynamic_cast<whiteboard::pane::PaneCanvas*>(board.FindCanvas(id));
}

// A new page of the board's own canvas and one stroke on it.
void DrawStroke(CWhiteBoardPane& board, TOOL_TYPE tool, int x0, int y0, int x1, int y1) {
  board.OnBtnNew();
  whiteboard::pane::PaneCanvas* own = CanvasOf(board, board.GetUserID());
  ASSERT_NE(own, nullptr);
  CDrawCanvas& canvas = own->Canvas();
  canvas.SetPageArea(320, 240);
  canvas.Activate();
  ASSERT_EQ(board.SetTool(tool), 1);
  CDrawView* page = canvas.CurrentView();
  ASSERT_NE(page, nullptr);
  page->OnLButtonDown(kLeftButton, x0, y0);
  for (int step = 1; step <= 6; ++step)
    page->OnMouseMove(kLeftButton, x0 + (x1 - x0) * step / 6, y0 + (y1 - y0) * step / 6);
  page->OnLButtonUp(0, x1, y1);
}

std::vector<uint8_t> Stream(whiteboard::pane::PaneCanvas* canvas) {
  std::vector<uint8_t> stream;
  if (canvas == nullptr) return stream;
  CArchive ar(&stream);
  canvas->Canvas().Serialize(ar);
  return stream;
}

// The hex packet of a "meeting-wb MID HEX" event line.
std::vector<uint8_t> PacketOf(const std::string& reply) {
  const std::string hex = reply.substr(reply.rfind(' ') + 1);
  const std::optional<std::string> bytes = crypto::HexDecode(hex);
  return bytes ? std::vector<uint8_t>(bytes->begin(), bytes->end()) : std::vector<uint8_t>();
}

TEST(MeetingProgramRoad, ThreePeopleHoldAMeetingThroughTheProgramsPanes) {
  testsupport::TempDir dir;
  setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  MeetingHallStack stack({"10001", "10002", "10003"});
  const std::string domain = stack.server.domain();
  const std::string self = "10002@" + domain, third = "10003@" + domain;

  // This process: member 10002.
  im::ManagerBase* root = meetingtest::LogInThisProcess(stack, "10002");
  ASSERT_NE(root, nullptr);
  LoadSkin();
  meetingtest::ProgramFrame frame;
  CUIMinConferenceListPane* tab = frame.LogIn(self);
  ASSERT_NE(tab, nullptr);
  std::vector<std::string> told;
  tab->Services().tell = [&](const std::string& text) { told.push_back(text); };
  tab->Services().failed = [&](const std::string& text) {
    told.push_back(text);
    return false;
  };
  auto pump = [&](const std::function<bool()>& done) {
    return PumpUntil(
        [&] {
          frame.Deliver();
          return done();
        },
        std::chrono::seconds(90));
  };

  // The owner arranges the meeting with both members and starts it.
  testsupport::ClientDriver owner({dir.path() / "owner", {}});
  testsupport::ClientDriver carol({dir.path() / "carol", {}});
  const std::pair<testsupport::ClientDriver*, std::string> drivers[] = {{&owner, "10001"},
                                                                         {&carol, "10003"}};
  for (const auto& [driver, user] : drivers) {
    ASSERT_EQ(driver->Command(stack.ConnectCommand()), "ok");
    ASSERT_EQ(driver->Command("login " + user + " " + MeetingHallStack::Digest(user)), "ok")
        << driver->Transcript();
    // The server drops an invitation to an account it does not know to be
    // online yet: a round trip after the login makes sure it has this one.
    ASSERT_EQ(driver->Command("meeting-list").rfind("ok", 0), 0u) << driver->Transcript();
  }
  const std::string created = owner.Command("meeting-create Plan 10002 10003");
  ASSERT_EQ(created.rfind("ok ", 0), 0u) << owner.Transcript();
  const std::string mid = created.substr(3);
  const int64_t id = std::stoll(mid);
  ASSERT_EQ(owner.Command("meeting-start " + mid + " welcome"), "ok") << owner.Transcript();
  // Each member joins once it heard of the start, as a user does: its own
  // meeting list refuses a meeting it knows only as arranged.
  for (auto* driver : {&owner, &carol})
    ASSERT_EQ(driver->Command("expect-event meeting-started " + mid + " welcome"),
              "ok meeting-started " + mid + " welcome")
        << driver->Transcript();
  ASSERT_EQ(owner.Command("meeting-join " + mid), "ok") << owner.Transcript();

  // The member's tab hears of the running meeting and enters it (the
  // notice card's "进入会议"). The arranged meeting can be listed before the
  // notice of its start arrives; entering it then is refused as not started.
  ASSERT_TRUE(pump([&] {
    const auto listed = tab->Model().ListData().FindMeeting(id);
    return listed && listed->status == meeting::MeetingStatusRunning;
  }));
  tab->JoinConference(id);
  CUIConferenceContainerWnd* window = nullptr;
  ASSERT_TRUE(pump([&] {
    window = frame.MeetingWindow();
    return window != nullptr && window->InMeeting();
  })) << testing::PrintToString(told);
  EXPECT_EQ(window->MeetingId(), mid);
  EXPECT_EQ(tab->Model().CurrentMeeting(), id);
  // The own camera stands in the user panel in place of the meeting list.
  EXPECT_FALSE(ui::IsWindowVisible(frame.Pane(MainPaneKind::kMeetingList)->PaneWindow()));

  // The third member comes in: the window counts everyone.
  ASSERT_EQ(carol.Command("meeting-join " + mid), "ok") << carol.Transcript();
  EXPECT_TRUE(pump([&] {
    return window->GetConferenceInfoText().find("在线人数：3") != std::string::npos;
  })) << window->GetConferenceInfoText();
  for (auto* driver : {&owner, &carol})
    ASSERT_EQ(driver->Command("meeting-refresh-status " + mid), "ok") << driver->Transcript();

  // Chat: the third member's message reaches the window's pane, with the
  // date and time it was said (the pane shows them beside the line).
  ASSERT_EQ(carol.Command("meeting-say " + mid + " hello from 10003"), "ok");
  std::string said;
  EXPECT_TRUE(pump([&] {
    for (const ChatMessageItem& item : window->ChatHistory(mid))
      if (item.content == "hello from 10003") said = item.date + " " + item.time;
    return !said.empty();
  }));
  EXPECT_EQ(said.size(), std::string("2026-12-19 19:25:56").size()) << "'" << said << "'";

  // Cameras: the owner and the third member open theirs (the service gives
  // each a position); the window's grid decodes both members' pictures.
  for (const auto& [driver, user] : drivers) {
    ASSERT_EQ(driver->Command("meeting-camera " + mid + " " + user + "@" + domain + " on"), "ok")
        << driver->Transcript();
  }
  engine::Engine* engine = engine::ProcessEngine();
  EXPECT_TRUE(pump([&] {
    int showing = 0;
    for (int channel : engine->VideoChannels()) showing += engine->DecodedFrameCount(channel) >= 10;
    return showing >= 2;
  })) << "pictures decoded: " << [&] {
    std::string counts;
    for (int channel : engine->VideoChannels())
      counts += std::to_string(channel) + ":" + std::to_string(engine->DecodedFrameCount(channel)) + " ";
    return counts;
  }();

  // The whiteboard: once the window's board has its history, a stroke
  // drawn there reaches the third member as the same canvas.
  auto* board = dynamic_cast<MeetingBoardPaneHost*>(&window->BoardPane());
  ASSERT_NE(board, nullptr);
  ASSERT_NE(board->Board(), nullptr);
  ASSERT_TRUE(pump([&] { return !board->IsReadingHistory() && !board->IsSyncingHistory(); }));
  wbhost::CUIConferenceEBoardWnd& mine = board->Board()->Board();
  DrawStroke(mine, network::session::TOOL_PEN, 30, 30, 200, 150);
  const std::vector<uint8_t> drawn = Stream(CanvasOf(mine, mine.GetUserID()));
  ASSERT_FALSE(drawn.empty());
  OfflineBoard carols(third, mid, dir.path() / "carol-board");
  EXPECT_TRUE(pump([&] {
    const std::string reply = carol.Command("expect-event meeting-wb " + mid + " 100");
    if (reply.rfind("ok ", 0) == 0) {
      const std::vector<uint8_t> packet = PacketOf(reply);
      carols.board.Host().OnWBData(mid, packet.data(), static_cast<int>(packet.size()));
    }
    carols.board.OnTimer(wbhost::kDrainTimer);
    return Stream(CanvasOf(carols.board, mine.GetUserID())) == drawn;
  })) << "the third member's copy of the window's canvas";
  // The service acknowledged the window's records: they are in the
  // account's whiteboard history.
  ASSERT_NE(board->History(), nullptr);
  EXPECT_TRUE(pump([&] { return !board->History()->LoadHistory(true, mid, false, 0, 0).empty(); }));
  EXPECT_NE(board->History()->GetMeetingFolder(true, mid).string().find("/" + self + "/Meeting/"),
            std::string::npos)
      << board->History()->GetMeetingFolder(true, mid);

  // ...and the third member's stroke reaches the window's board.
  OfflineBoard drawing(third, mid, dir.path() / "carol-pen");
  DrawStroke(drawing.board, network::session::TOOL_RECT, 60, 40, 160, 120);
  const std::vector<uint8_t> theirs = Stream(CanvasOf(drawing.board, drawing.board.GetUserID()));
  size_t forwarded = 0;
  EXPECT_TRUE(pump([&] {
    const std::vector<std::vector<uint8_t>> sent = drawing.link.Sent();
    for (; forwarded < sent.size(); ++forwarded) {
      const std::string bytes(sent[forwarded].begin(), sent[forwarded].end());
      EXPECT_EQ(carol.Command("meeting-wb-send " + mid + " " + crypto::HexEncode(bytes)), "ok");
    }
    return !theirs.empty() && Stream(CanvasOf(mine, drawing.board.GetUserID())) == theirs;
  })) << "the window's copy of the third member's canvas: " << forwarded << " packets, "
         << mine.GetCanvasCount() << " canvases, " << theirs.size() << " bytes drawn, "
         << Stream(CanvasOf(mine, drawing.board.GetUserID())).size() << " shown";

  // The third member leaves; the owner ends the meeting.
  ASSERT_EQ(carol.Command("meeting-leave " + mid), "ok");
  EXPECT_TRUE(pump([&] {
    return window->GetConferenceInfoText().find("在线人数：2") != std::string::npos;
  })) << window->GetConferenceInfoText();
  ASSERT_EQ(owner.Command("meeting-stop " + mid), "ok") << owner.Transcript();
  EXPECT_TRUE(pump([&] { return !window->InMeeting(); }));
  EXPECT_EQ(window->TitleText(), "Plan(免费) - 已结束");
  window->LeaveConference(true);
  EXPECT_TRUE(pump([&] { return tab->Model().CurrentMeeting() == -1; }));
  EXPECT_TRUE(ui::IsWindowVisible(frame.Pane(MainPaneKind::kMeetingList)->PaneWindow()))
      << "the meeting list is back in the user panel";
  EXPECT_TRUE(told.empty()) << testing::PrintToString(told);

  for (auto* driver : {&owner, &carol}) {
    EXPECT_EQ(driver->Command("quit"), "ok");
    const int status = driver->Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << driver->Transcript();
  }
  if (auto* connect = dynamic_cast<IConnect*>(frame.Pane(MainPaneKind::kMeetingList)))
    connect->OnSessionEnd();
  frame.Close();
  root->Release();
  root->Release();
  im::ManagerBase::DeleteInstance();
}

}  // namespace
