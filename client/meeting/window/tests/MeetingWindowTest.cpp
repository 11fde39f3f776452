// The meeting window on the headless window backend: the meeting events as
// queue records, what each record does to the window, controlled mode and
// full screen, the meeting chat with its alerts, leaving and ending on
// workers, and the chat session GUID. The meeting manager, the video grid,
// the full-screen frame and the main window are recording stand-ins; the
// chat pane and the contact cache are the real ones.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "FakeMeetingManager.h"
#include "MeetingWindowTestSupport.h"
#include "QuietContactHost.h"
#include "WidgetTestSupport.h"
#include "chat/ContactMgr.h"
#include "meetingwindow/ConferenceContainerWnd.h"
#include "meetingwindow/MeetingGuid.h"
#include "testsupport/TempDir.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace {

using meetingtest::Describe;
using meetingtest::FakeMeetingManager;
using meetingtest::QueueFrame;
using namespace wtest;
using Window = CUIConferenceContainerWnd;

// Both the window's now service and the contact host get this time, so nothing a test stores or
// compares depends on the day it runs. Later messages are kNow + 1 to kNow + 3, and the history
// reads go up to kNow + 10 to cover those made before them.
constexpr int64_t kNow = 1780315200;  // 2026-06-01 12:00 UTC

// What the grid is told from the window's workers (any thread).
struct SpeakerLog {
  void Add(const std::string& account) {
    std::lock_guard<std::mutex> hold(lock);
    marks.push_back(account);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> hold(lock);
    // The exchange empties the list in the same locked step that reads it, so a mark coming from a
    // worker lands in this batch or the next, never in both. The second-meeting test relies on
    // that to throw away the first meeting's marks.
    return std::exchange(marks, {});
  }
  std::mutex lock;
  std::vector<std::string> marks;
};

// Turns grid calls into lines of text, so that a test can compare order and arguments with one
// list. The list has no lock of its own, which is why speaker marks, made on workers, go to the
// locked SpeakerLog instead. The fixture owns both logs; this class only points at them.
class RecordingGrid : public IMeetingVideoGrid {
 public:
  explicit RecordingGrid(std::vector<std::string>* log, SpeakerLog* speakers = nullptr)
      : log_(log), speakers_(speakers) {}
  // A real child window is needed here, because tests hide it, show it and ask for its handle
  // through Window(). It starts with an empty rectangle and takes whatever size its owner gives it
  // later.
  bool Create(HWND parent) override {
    return wnd_.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, gdi::RGB(20, 20, 24)), "VideoList",
                         ui::WS_CHILD | ui::WS_VISIBLE, gdi::RECT{0, 0, 0, 0}, parent, 0);
  }
  HWND Window() const override { return wnd_.m_hWnd; }
  void SetFullScreenLayout(bool on) override { Log("FullScreenLayout", on); }
  // Writes the layout number first and then the video order, so layout 3 with the order {1, 2}
  // reads "Layout 3 1 2".
  void ApplyLayout(meeting::VideoLayoutType l, const std::list<int>& order) override {
    std::string s = "Layout " + std::to_string(l);
    for (int v : order) s += " " + std::to_string(v);
    log_->push_back(s);
  }
  void ExchangeVideos(int a, int b) override {
    log_->push_back("Exchange " + std::to_string(a) + " " + std::to_string(b));
  }
  // The quotes keep an empty account visible: emptying position 2 is logged as "Video 2 ''", which
  // differs from a missing call.
  void ShowMemberVideo(int p, const std::string& a) override {
    log_->push_back("Video " + std::to_string(p) + " '" + a + "'");
  }
  void ApplyVideoCommand(const std::string& a, const std::string& w) override {
    log_->push_back("Command " + a + " " + w);
  }
  void SetMeetingEnded(bool e) override { Log("Ended", e); }
  void ResetForLeave() override { log_->push_back("ResetForLeave"); }
  void ClearCells() override { log_->push_back("ClearCells"); }
  // Leaves no line in the log, so the exact lists the tests compare do not have to allow for it.
  void ResetSpeaker() override {}
  void MarkSpeaker(const std::string& account) override {
    if (speakers_) speakers_->Add(account);
  }
  void EnableToolButtons(bool e) override { Log("ToolButtons", e); }
  void SetCameraButton(bool e, bool c) override { Log("CameraButton", e, c); }
  void SetMicrophoneButton(bool e, bool c) override { Log("MicrophoneButton", e, c); }
  void SetSignalLevel(int level) override { level_ = level; }
  int SignalLevel() const override { return level_; }
  void Toggle() override { log_->push_back("Toggle"); }

 private:
  // The number of flags picks the overload: Log("Ended", true) gives "Ended 1", and
  // SetCameraButton(true, false) gives "CameraButton 1 0", enabled first and closed second.
  void Log(const char* what, bool a) { log_->push_back(std::string(what) + " " + (a ? "1" : "0")); }
  void Log(const char* what, bool a, bool b) {
    log_->push_back(std::string(what) + " " + (a ? "1" : "0") + " " + (b ? "1" : "0"));
  }
  CWnd wnd_;
  std::vector<std::string>* log_;
  SpeakerLog* speakers_;
  std::atomic<int> level_{2};
};

// A small state machine in place of the full-screen frame: showing a pane makes it visible, an
// exit makes it hidden, and the callback hears of both. The callback is a borrowed pointer and may
// be null, in which case the state still changes.
class FakeFullScreen : public IMeetingFullScreen {
 public:
  bool IsVisible() const override { return visible; }
  void RegisterPane(const std::string& name, HWND) override { registered.push_back(name); }
  void SetCallback(IMeetingFullScreenCallback* c) override { callback = c; }
  void ShowPane(const std::string& name) override {
    shown = name;
    // The state is set before the callback runs, so a callback that asks IsVisible() already gets
    // the new answer.
    visible = true;
    if (callback) callback->OnEnterFullScreen();
  }
  void SetControlled(bool c) override { controlled = c; }
  // Reason 0 is the exit that the callback may refuse through CanExitFullScreen; the tests use it
  // for Esc. Another reason, such as 1, goes through without asking. An exit while nothing is
  // shown returns early and tells the callback nothing.
  void ExitFullScreen(int reason) override {
    if (!visible) return;
    if (reason == 0 && callback && !callback->CanExitFullScreen(0)) return;
    visible = false;
    if (callback) callback->OnExitFullScreen();
  }
  bool visible = false;
  bool controlled = false;
  std::string shown;
  std::vector<std::string> registered;
  IMeetingFullScreenCallback* callback = nullptr;
};

// SetUp fills services_ with lambdas that record into the fixture's members, Open builds a window
// on them, and OpenInMeeting also takes up a meeting. Tests then post records or call the window's
// handlers, let frame_ deliver, and compare the recorded lists.
class MeetingWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The variable is set after the members are constructed, cache_ among them. A path that a
    // member read from it in its constructor would still be the old one, so the data folder must
    // be looked up later than that.
    setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    LoadSkin();
    // A fatal failure here makes gtest skip the test body but still run TearDown, so TearDown has
    // to work without an open window.
    ASSERT_TRUE(parent_.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, gdi::RGB(1, 2, 3)), "main",
                                 ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{0, 0, 600, 700}, nullptr,
                                 0));
    // The maker is shared by the whole process, not held by one window. Each window gets a new
    // grid, but all of them write to the same grid_ and speakers_, so lines from an earlier window
    // stay there until a test clears them.
    SetMeetingVideoGridMaker([this] { return std::make_unique<RecordingGrid>(&grid_, &speakers_); });
    services_.frame = &frame_;
    services_.contacts = &cache_;
    services_.fullScreen = &fullScreen_;
    // The call runs at once on the caller's thread with the fake manager, so manager_ can be asked
    // for its calls as soon as the window's code returns.
    services_.withManager = [this](const std::function<void(meeting::MeetingManager*)>& call) {
      call(&manager_);
    };
    // No arrange object is on offer: the callback still runs, but with a null pointer, so the
    // window's code has to check it before use.
    services_.withArrange = [](const std::function<void(meeting::MeetingArrange*)>& call) {
      call(nullptr);
    };
    // Answers immediately from answer_ instead of showing a box, so a test must set answer_ before
    // the action that asks.
    services_.confirm = [this](const std::string& text) {
      asked_.push_back(text);
      return answer_;
    };
    // Locked because the window may call this from a library thread: the screen-share answers
    // arrive straight from the handler's thread, and their test reads them without pumping.
    services_.inform = [this](const std::string& text) {
      std::lock_guard<std::mutex> hold(lock_);
      informed_.push_back(text);
    };
    // Status 1 counts as online, so all three members are. The information-text test swaps in a
    // list with a 6, which counts as a member but not as online.
    services_.members = [] {
      return std::map<std::string, int>{
          {"alice@localhost", 1}, {"bob@localhost", 1}, {"carol@localhost", 1}};
    };
    // The terminal decides who can be followed as spokesman: alice on "windows" and bob on
    // "windows:2.1" are, carol on "android" is not. Changing an entry changes the results of the
    // spokesman table.
    services_.terminals = [] {
      return std::map<std::string, std::string>{{"alice@localhost", "windows"},
                                                {"bob@localhost", "windows:2.1"},
                                                {"carol@localhost", "android"}};
    };
    services_.mainIsForeground = [this] { return foreground_.load(); };
    services_.flashMain = [this] { ++flashes_; };
    services_.playMessageSound = [this](const std::string& key, bool force) {
      std::lock_guard<std::mutex> hold(lock_);
      sounds_.push_back(key + (force ? " force" : ""));
    };
    // The flag is written as its enum number. In the expected lists 0 goes with video records, 1
    // with audio records and 2 with the spokesman, so "carol@localhost 1 on" is carol's microphone
    // being open.
    services_.setMemberFlag = [this](const std::string& a, MeetingMemberFlag f, bool on) {
      flags_.push_back(a + " " + std::to_string(static_cast<int>(f)) + (on ? " on" : " off"));
    };
    // The argument says whether the camera is off, so true is logged as "camera off"; the
    // microphone service below works the same way round.
    services_.setOwnCamera = [this](bool off) { own_.push_back(off ? "camera off" : "camera on"); };
    services_.setOwnMicrophone = [this](bool off) { own_.push_back(off ? "mic off" : "mic on"); };
    services_.onMeetingWindowClosed = [this] { ++closed_; };
    services_.ownCameraIdle = [this] { ++cameraIdle_; };
    services_.now = [] { return kNow; };
  }
  void TearDown() override {
    // The window goes first, while the queue, the manager and the callbacks it was given still
    // exist. Records it posts while closing are then still picked up by the loop below.
    window_.reset();
    for (const ui::MSG& m : frame_.Take()) Describe(m);  // frees what nobody delivered
    // The maker captured this fixture. Left in place, it would let a later window write into logs
    // that are already destroyed.
    SetMeetingVideoGridMaker({});
  }

  // Assigning to window_ builds the new window before the old one is destroyed, so a test that
  // opens a second one resets window_ first. Changes to services_ also belong before this call.
  // The check is an EXPECT because ASSERT cannot be used in a function that returns a value.
  Window& Open() {
    window_ = std::make_unique<Window>(services_);
    EXPECT_TRUE(window_->Create(parent_.m_hWnd, gdi::RECT{0, 0, 600, 700}));
    return *window_;
  }
  // Opens the window and takes up meeting 42 of alice, "周会".
  Window& OpenInMeeting(const std::string& owner = "alice@localhost") {
    Window& w = Open();
    w.SetConference("42", owner, "周会");
    // SetConference only starts the take-up; the meeting is running once messages have been
    // pumped. The PumpAll and Deliver that follow work off the records this start has left in the
    // queue.
    EXPECT_TRUE(PumpUntil([&] { return w.InMeeting(); }));
    PumpAll();
    frame_.Deliver();
    // The grid's visibility is reported now, not at some later tick.
    w.SendMessage(ui::WM_TIMER, Window::kVisibilityTimer, 0);
    // Forgets the calls and grid lines made by the start, the visibility report above included.
    // Tests that compare whole lists need this to be the last step.
    manager_.ClearCalls();
    grid_.clear();
    return w;
  }
  // Takes the records out of the queue without delivering them, so the window never acts on them.
  // Tests use it both to compare records and to drop those they do not care about.
  std::vector<std::string> Records() {
    std::vector<std::string> out;
    for (const ui::MSG& m : frame_.Take()) out.push_back(Describe(m));
    return out;
  }
  // Only queues the record; the window sees it at the next frame_.Deliver(). There must be an open
  // window, since its handle is read here.
  void Post(UINT message, WPARAM w, LPARAM l) {
    frame_.PostUIMessage(window_->m_hWnd, message, w, l);
  }
  // The string is allocated here and travels as a pointer in the LPARAM. It belongs to the record
  // from then on, so the test must not free or reuse it.
  void SpokesmanIs(const std::string& account) {
    Post(Window::kSpokesmanRecord, 0, reinterpret_cast<LPARAM>(new std::string(account)));
    frame_.Deliver();
  }
  // Joins text, enabled state and visibility into one string, such as "停止受控 enabled shown", so
  // that a single comparison covers all three.
  std::string ControlButton() {
    HWND b = window_->GetDlgItem(Window::kControlButton);
    return ui::GetWindowText(b) + (ui::IsWindowEnabled(b) ? " enabled" : " disabled") +
           (ui::IsWindowVisible(b) ? " shown" : " hidden");
  }
  // The grid's visibility report (timer 4) may come between any two calls.
  bool Called(const std::string& call) {
    // Keeps one copy of the list, because find needs its begin and end to come from the same
    // object.
    const auto calls = manager_.Calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
  std::vector<std::string> Informed() {
    std::lock_guard<std::mutex> hold(lock_);
    return informed_;
  }

  // Members are destroyed in reverse order, so the window, declared last, goes before everything
  // it uses, and the data folder goes after the cache. A new member the window refers to belongs
  // above window_.
  testsupport::TempDir data_{"qv-meetingwin"};
  QuietContactHost host_{kNow};
  CContactMgr cache_{host_, std::chrono::milliseconds(1)};
  CWnd parent_;
  QueueFrame frame_;
  FakeMeetingManager manager_;
  FakeFullScreen fullScreen_;
  MeetingWindowServices services_;
  std::vector<std::string> grid_, asked_, flags_, own_;
  std::mutex lock_;
  std::vector<std::string> informed_, sounds_;
  bool answer_ = true;
  std::atomic<bool> foreground_{false};
  std::atomic<int> flashes_{0};
  SpeakerLog speakers_;
  int closed_ = 0;
  int cameraIdle_ = 0;  // the own camera left the user panel
  std::unique_ptr<Window> window_;
};

TEST_F(MeetingWindowTest, EventsBecomeTheirRecordsOnTheMainWindowsQueue) {
  Window& w = OpenInMeeting();
  // Alice becomes spokesman by a delivered record. The table's events are only taken from the
  // queue, never delivered, so she keeps the role even after the case that announces carol, and
  // the later cases about her joining or leaving the list still hold.
  SpokesmanIs("alice@localhost");
  Records();
  const meeting::MID mid(42), other(43);
  const im::UID alice("alice@localhost"), bob("bob@localhost"), carol("carol@localhost");
  const struct {
    const char* name;
    std::function<void()> event;
    std::vector<std::string> records;
  } kCases[] = {
      {"spokesman", [&] { w.OnSpokesmanChanged(nullptr, mid, carol); }, {"+2 0 'carol@localhost'"}},
      {"spokesman joined",
       [&] { w.OnMemberPresenceChanged(nullptr, mid, alice, true, "windows"); },
       {"+3 1 0"}},
      {"another member left",
       [&] { w.OnMemberPresenceChanged(nullptr, mid, carol, false, ""); },
       {}},
      {"spokesman gone from the list",
       [&] { w.OnMemberListChanged(nullptr, meeting::MemberInfo(mid, alice)); },
       {"+2 0 ''"}},
      {"other member in the list",
       [&] { w.OnMemberListChanged(nullptr, meeting::MemberInfo(mid, carol)); },
       {}},
      {"video layout",
       [&] {
         // VideoLayout3 travels as the number 2, so the record reads 2 and then the order 4 2 1.
         // The layout's name and its number differ by one.
         w.OnVideoLayoutChanged(nullptr, mid, meeting::VideoLayout3, {4, 2, 1});
       },
       {"+4 2 4 2 1"}},
      {"meeting ended",
       [&] { w.OnMeetingStopped(nullptr, meeting::MeetingInfo(mid)); },
       {"+5 0 0"}},
      {"another meeting ended",
       [&] { w.OnMeetingStopped(nullptr, meeting::MeetingInfo(other)); },
       {}},
      {"own audio",
       [&] { w.OnNotifyAudioChanged(nullptr, mid, meeting::AudioStatusOpened, bob); },
       {"+6 1 0"}},
      {"own audio closed",
       [&] { w.OnNotifyAudioChanged(nullptr, mid, meeting::AudioStatusAvailable, bob); },
       {"+6 0 0"}},
      {"member audio",
       [&] { w.OnMemberAudioChanged(nullptr, mid, carol, meeting::AudioStatusOpened); },
       {"+7 2 'carol@localhost'"}},
      {"member video",
       [&] { w.OnMemberVideoChanged(nullptr, mid, carol, meeting::VideoStatusOpened, 3); },
       {"+8 2 'carol@localhost' '3'"}},
      {"videos exchanged",
       [&] { w.OnVideoExchanged(nullptr, mid, 1, nullptr, 3, nullptr); },
       {"+9 1 3"}},
      {"chat session closed",
       [&] { w.OnSessionClosed(nullptr, mid, meeting::MeetingServiceChat); },
       {"+10 0 0"}},
      {"video session disconnected",
       [&] { w.OnSessionDisconnected(nullptr, mid, meeting::MeetingServiceVideo); },
       {"+10 0 0"}},
      {"ui command",
       [&] {
         // The value of "option" becomes the third string of the record. Without that key the
         // string is empty, and a command coming from bob, the user himself, makes no record.
         w.OnUICommand(nullptr, mid, carol, "cmd_video_rotate_angle_90", {{"option", "x"}});
       },
       {"+11 0 'carol@localhost' 'cmd_video_rotate_angle_90' 'x'"}},
      {"ui command without option",
       [&] { w.OnUICommand(nullptr, mid, carol, "cmd_video_active", {}); },
       {"+11 0 'carol@localhost' 'cmd_video_active' ''"}},
      {"own ui command", [&] { w.OnUICommand(nullptr, mid, bob, "cmd_video_active", {}); }, {}},
      {"layout",
       [&] {
         w.OnLayoutChanged(nullptr, mid, meeting::MeetingLayoutFullScreen,
                           meeting::MeetingServiceVideo);
       },
       {"+1 1 3"}},
      {"subject", [&] { w.PostSubjectChanged("R&D"); }, {"+12 0 'R&D'"}},
  };
  for (const auto& c : kCases) {
    std::thread library(c.event);  // the handlers run on the library's threads
    // The handler has returned once the thread is joined, so whatever it posts itself is already
    // in the queue when Records() reads it.
    library.join();
    EXPECT_EQ(Records(), c.records) << c.name;
  }
  // None of the table's records was delivered, yet carol is listed: the handler updates this map
  // itself, on the calling thread, and does not wait for the record.
  EXPECT_EQ(w.VideoMembers(),
            (std::map<std::string, std::string>{{"carol@localhost", "carol@localhost"}}));
  std::thread([&] {
    w.OnMemberVideoChanged(nullptr, mid, carol, meeting::VideoStatusAvailable, 3);
  }).join();
  EXPECT_TRUE(w.VideoMembers().empty());
  Records();
}

TEST_F(MeetingWindowTest, AFullScreenLayoutKeepsTheStoredVideoLayoutUnlessItHasOne) {
  Window& w = OpenInMeeting();
  SpokesmanIs("alice@localhost");
  const meeting::MID mid(42);
  std::thread([&] {
    w.OnVideoLayoutChanged(nullptr, mid, meeting::VideoLayout2, {2, 1});
    w.OnLayoutChanged(nullptr, mid, meeting::MeetingLayoutFullScreen, meeting::MeetingServiceVideo);
    w.OnVideoLayoutChanged(nullptr, mid, meeting::VideoLayout1, {9});  // forwarded, not stored
  }).join();
  // Drops the records that the three events forwarded, so that the check below sees only what the
  // pause and resume post.
  Records();
  // Pausing and resuming the control re-applies what was stored.
  w.SetControlledMode(true);
  w.SetControlledMode(false);
  // The first record is the stored full-screen layout for the video pane. The second is
  // VideoLayout2 with the order 2 1, which shows that the later {9} did not replace it.
  EXPECT_EQ(Records(), (std::vector<std::string>{"+1 1 3", "+4 1 2 1"}));
}

TEST_F(MeetingWindowTest, SpokesmanRecordsSetControlledModeAndTheNotices) {
  const struct {
    const char* name;
    std::string self, before, after;
    std::string notice;
    bool controlled;
    std::string button;
  } kCases[] = {
      {"a member follows the owner", "bob@localhost", "", "alice@localhost", "进入受控模式", true,
       "正在受控... disabled shown"},
      {"the owner follows a member and may stop", "alice@localhost", "", "bob@localhost",
       "进入受控模式", true, "停止受控 enabled shown"},
      {"the user becomes spokesman", "bob@localhost", "", "bob@localhost", "您已成为主讲人", false,
       "正在受控... disabled hidden"},
      {"the user loses the role", "bob@localhost", "bob@localhost", "", "您的主讲人身份已被取消",
       false, "正在受控... disabled hidden"},
      {"a spokesman on a phone is not followed", "bob@localhost", "", "carol@localhost", "", false,
       "正在受控... disabled hidden"},
  };
  for (const auto& c : kCases) {
    // The user's account is chosen before the window opens. The meeting's owner stays alice, so
    // the same spokesman record gives bob a disabled button and alice one that can stop the
    // control.
    frame_.SetSelf(c.self);
    Window& w = OpenInMeeting();
    if (!c.before.empty()) SpokesmanIs(c.before);
    // An earlier spokesman may already have left a notice on screen. The text is kept to tell a
    // new notice from an old one: for carol on the phone nothing changes, and the comparison below
    // turns that into "".
    const std::string noticeBefore = w.LayerNotice().Text();
    flags_.clear();
    manager_.ClearCalls();
    SpokesmanIs(c.after);
    EXPECT_EQ(w.Spokesman(), c.after) << c.name;
    EXPECT_EQ(w.LayerNotice().Text() == noticeBefore ? "" : w.LayerNotice().Text(), c.notice)
        << c.name;
    EXPECT_EQ(w.IsControlled(), c.controlled) << c.name;
    EXPECT_EQ(ControlButton(), c.button) << c.name;
    std::vector<std::string> expectedFlags;
    // The old spokesman loses the mark before the new one gets it. When bob loses the role to
    // nobody, the list is just "bob@localhost 2 off".
    if (!c.before.empty()) expectedFlags.push_back(c.before + " 2 off");
    if (!c.after.empty()) expectedFlags.push_back(c.after + " 2 on");
    EXPECT_EQ(flags_, expectedFlags) << c.name;
    if (c.after == c.self) {
      // The new spokesman tells the members which pane he shows.
      EXPECT_EQ(manager_.Calls(), std::vector<std::string>({"SwitchLayout(42,0,6)"})) << c.name;
    }
    // The next case starts with no window and an empty queue, so no record addressed to this
    // window is left for the next Deliver.
    window_.reset();
    Records();
  }
}

TEST_F(MeetingWindowTest, AFollowerTakesTheSpokesmansLayoutUntilHePauses) {
  Window& w = OpenInMeeting();
  SpokesmanIs("alice@localhost");
  ASSERT_TRUE(w.ShouldFollowSpokesman());
  EXPECT_EQ(w.GetCurrentPaneName(), "eboard");
  Post(Window::kLayoutRecord, meeting::MeetingLayoutDefault, meeting::MeetingServiceChat);
  frame_.Deliver();
  EXPECT_EQ(w.GetCurrentPaneName(), "chat");
  EXPECT_TRUE(manager_.Calls().empty()) << "a follower sends no layout of his own";

  // The member cannot leave the spokesman's full screen with Esc.
  Post(Window::kLayoutRecord, meeting::MeetingLayoutFullScreen, meeting::MeetingServiceVideo);
  frame_.Deliver();
  EXPECT_TRUE(fullScreen_.visible);
  EXPECT_EQ(fullScreen_.shown, "switch_video");
  // The window passes its controlled state on to the full-screen frame as well as showing the
  // pane.
  EXPECT_TRUE(fullScreen_.controlled);
  // Reason 0 makes the fake ask the window, which refuses while its user follows as an ordinary
  // member. The call with reason 1 below skips the question and does close the full screen.
  fullScreen_.ExitFullScreen(0);
  EXPECT_TRUE(fullScreen_.visible) << "Esc refused while following";
  fullScreen_.ExitFullScreen(1);
  EXPECT_FALSE(fullScreen_.visible);

  // Button 1430 pauses: layouts no longer move the panes.
  w.SendMessage(ui::WM_COMMAND, Window::kControlButton, 0);
  // The command was sent straight to the window, so whether the button itself is enabled plays no
  // part in reaching the paused state.
  EXPECT_TRUE(w.IsControlPaused());
  EXPECT_EQ(ControlButton(), "继续受控 enabled shown");
  Records();
  Post(Window::kLayoutRecord, meeting::MeetingLayoutDefault, meeting::MeetingServiceWhiteBoard);
  frame_.Deliver();
  // The whiteboard layout was delivered, but the pane is still the chat from before the pause, so
  // the record was ignored rather than held up in the queue.
  EXPECT_EQ(w.GetCurrentPaneName(), "chat");
  // The video-grid button works only while not following.
  w.SendMessage(ui::WM_COMMAND, Window::kVideoButton, 0);
  EXPECT_EQ(grid_.back(), "Toggle");
}

TEST_F(MeetingWindowTest, TheOwnerLeavesTheSpokesmansFullScreenAndPausesHisControl) {
  frame_.SetSelf("alice@localhost");
  Window& w = OpenInMeeting();
  SpokesmanIs("bob@localhost");
  Post(Window::kLayoutRecord, meeting::MeetingLayoutFullScreen, meeting::MeetingServiceWhiteBoard);
  frame_.Deliver();
  ASSERT_TRUE(fullScreen_.visible);
  EXPECT_EQ(fullScreen_.shown, "switch_eboard");
  // The same exit that an ordinary follower is refused. Alice owns the meeting, so she may leave,
  // and doing so also pauses the control; otherwise the spokesman's next layout could move her
  // panes again.
  fullScreen_.ExitFullScreen(0);
  EXPECT_FALSE(fullScreen_.visible);
  EXPECT_TRUE(w.IsControlPaused());
  EXPECT_EQ(ControlButton(), "继续受控 enabled shown");
}

TEST_F(MeetingWindowTest, RecordsChangeTheGridTheMemberTreeAndTheTitle) {
  Window& w = OpenInMeeting();
  // Each record has its own payload shape: video carries an array of two strings, text a single
  // string, command an array of three. The shape must match the message it is posted with, because
  // the receiver gets only a bare pointer.
  auto video = [](const char* account, const char* number) {
    return reinterpret_cast<LPARAM>(new std::string[2]{account, number});
  };
  auto text = [](const char* t) { return reinterpret_cast<LPARAM>(new std::string(t)); };
  auto command = [](const char* word) {
    return reinterpret_cast<LPARAM>(new std::string[3]{"carol@localhost", word, ""});
  };
  const struct {
    const char* name;
    UINT message;
    WPARAM wParam;
    // A function rather than a value, so that the payload is allocated when its case is posted and
    // handed over exactly once.
    std::function<LPARAM()> lParam;
    // In the video and audio cases wParam 2 means open and 1 closed. The user's own video 0 drives
    // the camera button and the own-camera service, while his video 1 goes to the grid like
    // another member's and leaves that service alone.
    std::vector<std::string> grid, flags, own;
  } kCases[] = {
      {"own camera on video 0",
       Window::kMemberVideoRecord,
       2,
       [&] { return video("bob@localhost", "0"); },
       {"CameraButton 1 0"},
       {"bob@localhost 0 on"},
       {"camera on"}},
      {"own video number 1 goes to the grid",
       Window::kMemberVideoRecord,
       2,
       [&] { return video("bob@localhost", "1"); },
       {"Video 1 'bob@localhost'"},
       {"bob@localhost 0 on"},
       {}},
      {"member video closed",
       Window::kMemberVideoRecord,
       1,
       [&] { return video("carol@localhost", "2"); },
       {"Video 2 ''"},
       {"carol@localhost 0 off"},
       {}},
      {"record without account",
       Window::kMemberVideoRecord,
       2,
       [&] { return video("", "2"); },
       {"Video 2 ''"},
       {},
       {}},
      {"own microphone closed",
       Window::kMemberAudioRecord,
       1,
       [&] { return text("bob@localhost"); },
       {"MicrophoneButton 1 1"},
       {"bob@localhost 1 off"},
       {"mic off"}},
      {"member microphone open",
       Window::kMemberAudioRecord,
       2,
       [&] { return text("carol@localhost"); },
       {},
       {"carol@localhost 1 on"},
       {}},
      {"rotation",
       Window::kUICommandRecord,
       0,
       [&] { return command("cmd_video_rotate_angle_90"); },
       {"Command carol@localhost cmd_video_rotate_angle_90"},
       {},
       {}},
      {"a call window's word",
       Window::kUICommandRecord,
       0,
       [&] { return command("cmd_video_on"); },
       {},
       {},
       {}},
      {"exchange",
       Window::kVideoExchangeRecord,
       1,
       [] { return LPARAM(4); },
       {"Exchange 1 4"},
       {},
       {}},
      {"layout",
       Window::kVideoLayoutRecord,
       3,
       [] {
         return reinterpret_cast<LPARAM>(new std::list<int>{1, 2});
       },
       {"Layout 3 1 2"},
       {},
       {}},
  };
  for (const auto& c : kCases) {
    grid_.clear();
    flags_.clear();
    own_.clear();
    Post(c.message, c.wParam, c.lParam());
    frame_.Deliver();
    EXPECT_EQ(grid_, c.grid) << c.name;
    EXPECT_EQ(flags_, c.flags) << c.name;
    EXPECT_EQ(own_, c.own) << c.name;
  }

  Post(Window::kOwnAudioRecord, 1, 0);
  frame_.Deliver();
  EXPECT_EQ(w.LayerNotice().Text(), "麦克风已开启");
  Post(Window::kSubjectRecord, 0, text("R&D"));
  frame_.Deliver();
  EXPECT_EQ(w.Subject(), "R&D");
  EXPECT_EQ(ui::GetWindowText(w.GetDlgItem(Window::kTitleLabel)), "R&&D") << "one ampersand shown";
  // Only the label doubles the ampersand, since window text treats a single one as a shortcut
  // mark. The title keeps the plain subject.
  EXPECT_EQ(w.TitleText(), "R&D(免费)");
}

TEST_F(MeetingWindowTest, TheReconnectBarNamesTheClosedSessionOfTheShownPane) {
  Window& w = OpenInMeeting();
  const meeting::MID mid(42);
  std::thread([&] { w.OnSessionClosed(nullptr, mid, meeting::MeetingServiceWhiteBoard); }).join();
  PumpAll();
  frame_.Deliver();
  EXPECT_TRUE(w.NoticeBar().IsWindowVisible());
  EXPECT_EQ(w.NoticeBar().Text(), "白板网络断开重连中...");
  EXPECT_FALSE(w.ChatClosed()) << "a closed whiteboard leaves the chat input as it is";

  // The whiteboard session is still closed here. The bar hides because it speaks only for the pane
  // on show, and the chat's session is still up.
  w.ShowChatPane();
  frame_.Deliver();
  EXPECT_FALSE(w.NoticeBar().IsWindowVisible());
  std::thread([&] { w.OnSessionDisconnected(nullptr, mid, meeting::MeetingServiceChat); }).join();
  PumpAll();
  frame_.Deliver();
  EXPECT_TRUE(w.ChatClosed());
  EXPECT_EQ(w.NoticeBar().Text(), "文字聊天网络断开重连中...");
  EXPECT_TRUE(w.NoticeBar().IsWindowVisible());

  // The meeting ends: the bar always hides.
  Post(Window::kMeetingEndedRecord, 0, 0);
  frame_.Deliver();
  // Asks for another refresh after the end, so the check below also covers a refresh that would
  // otherwise bring the bar back for the closed chat.
  w.PostRefresh();
  frame_.Deliver();
  EXPECT_FALSE(w.NoticeBar().IsWindowVisible());
  EXPECT_FALSE(w.InMeeting());
  EXPECT_FALSE(w.SpeedWorkerRunning());
  EXPECT_EQ(w.TitleText(), "周会(免费) - 已结束");
  w.SetMeetingAttributes({{"type", "vip"}});
  // The type "vip" removes the "(免费)" part, while the ended mark stays.
  EXPECT_EQ(w.TitleText(), "周会 - 已结束");
}

TEST_F(MeetingWindowTest, ChatIsShownKeptStoredAndAlertedOncePerFiveSecondsInTheBackground) {
  // Opens the window without taking up a meeting, so the chat pane has no target yet and the first
  // message has to supply it.
  Window& w = Open();
  const im::UID carol("carol@localhost");
  std::thread([&] {
    w.OnChatMessage(nullptr, meeting::MID(42), carol, u"你好", kNow);
    w.OnChatMessage(nullptr, meeting::MID(42), carol, u"第二条", kNow + 1);
    w.OnChatMessage(nullptr, meeting::MID(43), carol, u"别的会议", kNow + 2);
  }).join();
  ASSERT_TRUE(PumpUntil([&] { return !w.ChatPane().Target().empty(); }));
  EXPECT_EQ(w.ChatPane().Target(), "42") << "the first message names the conversation";
  EXPECT_EQ(w.ChatPane().DisplayName(), "会议(42)");
  ASSERT_EQ(w.ChatHistory("42").size(), 2u);
  EXPECT_EQ(w.ChatHistory("42")[1].content, "第二条");
  EXPECT_EQ(w.ChatHistory("43").size(), 1u) << "kept under its own meeting";
  EXPECT_EQ(cache_.LoadMeetingMessages("42", 0, kNow + 10, 0).size(), 2u);
  EXPECT_EQ(cache_.LoadMeetingMessages("43", 0, kNow + 10, 0).size(), 1u);
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The window asks for a sound at each of the three messages, without force; the limit is left
    // to the player, which this fixture replaces with a plain list.
    EXPECT_EQ(sounds_, (std::vector<std::string>{"Conf|42", "Conf|42", "Conf|43"}))
        << "in the background the player's 5-second rule holds them back";
    sounds_.clear();
  }
  EXPECT_EQ(flashes_.load(), 3);
  foreground_ = true;
  std::thread([&] { w.OnChatMessage(nullptr, meeting::MID(42), carol, u"前台", kNow + 3); }).join();
  // Held until the end of the test. The mutex is not recursive, so Informed() or any service that
  // locks it must not be called on this thread after this line.
  std::lock_guard<std::mutex> hold(lock_);
  EXPECT_EQ(sounds_, std::vector<std::string>{"Conf|42 force"});
  // In the foreground the sound is forced and the main window does not flash, so the count stays
  // at the three background messages.
  EXPECT_EQ(flashes_.load(), 3);
}

TEST_F(MeetingWindowTest, AMessageWhileTheWhiteboardIsShownHighlightsTheChatTab) {
  Window& w = OpenInMeeting();
  ASSERT_EQ(w.GetCurrentPaneName(), "eboard");
  std::thread([&] {
    w.OnChatMessage(nullptr, meeting::MID(42), im::UID("carol@localhost"), u"看白板", kNow);
  }).join();
  EXPECT_TRUE(PumpUntil([&] { return w.PaneTabs().ChatTabHighlighted(); }));
  // The highlight is painted: a frame around the chat tab on the strip.
  auto frameShown = [&] {
    CUIConferenceChatDlg& strip = w.PaneTabs();
    gdi::RECT tab{};
    ui::GetWindowRect(strip.GetDlgItem(CUIConferenceChatDlg::kChatTab), &tab);
    const HWND top = ui::GetAncestorRoot(strip.m_hWnd);
    ui::UpdateWindow(top);
    for (HWND c : {strip.m_hWnd}) ui::UpdateWindow(c);
    auto shown = ui::CaptureWindowSurface(top);
    gdi::RECT topRect{};
    ui::GetWindowRect(top, &topRect);
    if (!shown) return false;
    // Looks one pixel left of the chat tab at half its height, moved from screen to top-window
    // coordinates. With the window at 0,0 and a tab whose left is 100, top 40 and bottom 64, that
    // is the pixel (99, 52). The mask in the next line drops the top byte and compares the colour
    // alone.
    const uint32_t p = shown->GetPixel(tab.left - 1 - topRect.left, (tab.top + tab.bottom) / 2 - topRect.top);
    return (p & 0xFFFFFF) == 0xFF8C00u;
  };
  EXPECT_TRUE(PumpUntil(frameShown));
  w.ShowChatPane();
  // Showing the chat removes the highlight at once; the painted frame is checked only after
  // pumping, when the strip has had a chance to repaint.
  EXPECT_FALSE(w.PaneTabs().ChatTabHighlighted());
  PumpAll();
  EXPECT_FALSE(frameShown());
  std::thread([&] {
    w.OnChatMessage(nullptr, meeting::MID(42), im::UID("carol@localhost"), u"聊天", kNow);
  }).join();
  PumpAll();
  PumpAll();
  EXPECT_FALSE(w.PaneTabs().ChatTabHighlighted());
}

// The tabs wear the skin's tab pictures; the current one its pressed
// picture with the mark along its bottom, the other its normal picture.
TEST_F(MeetingWindowTest, TheCurrentTabWearsItsPressedPicture) {
  Window& w = OpenInMeeting();
  CUIConferenceChatDlg& strip = w.PaneTabs();
  // Checks that the pictures loaded first, so a missing skin file is reported by its name and not
  // as a wrong pixel further down.
  for (size_t i = 0; i < CUIConferenceChatDlg::kTipPictures.size(); ++i)
    ASSERT_NE(strip.TipPicture(i), nullptr) << CUIConferenceChatDlg::kTipPictures[i];
  auto marked = [&](int id) {
    gdi::RECT tab{};
    ui::GetWindowRect(strip.GetDlgItem(id), &tab);
    const HWND top = ui::GetAncestorRoot(strip.m_hWnd);
    ui::UpdateWindow(top);
    // The tabs are child windows that paint themselves, so each child is updated before the
    // capture; otherwise the picture could show the state from before the switch.
    for (HWND c : ui::GetChildren(strip.m_hWnd)) ui::UpdateWindow(c);
    auto shown = ui::CaptureWindowSurface(top);
    gdi::RECT topRect{};
    ui::GetWindowRect(top, &topRect);
    if (!shown) return false;
    // Probes the middle of the tab, two pixels above its bottom edge, where the mark is. For a tab
    // from 100 to 180 with its bottom at 64 in a window at 0,0, that is (140, 62).
    const uint32_t p =
        shown->GetPixel((tab.left + tab.right) / 2 - topRect.left, tab.bottom - 2 - topRect.top);
    return (p & 0xFFFFFF) == 0xFFC85Au;
  };
  ASSERT_EQ(w.GetCurrentPaneName(), "eboard");
  PumpAll();
  EXPECT_TRUE(marked(CUIConferenceChatDlg::kBoardTab));
  EXPECT_FALSE(marked(CUIConferenceChatDlg::kChatTab));
  w.ShowChatPane();
  PumpAll();
  EXPECT_FALSE(marked(CUIConferenceChatDlg::kBoardTab));
  EXPECT_TRUE(marked(CUIConferenceChatDlg::kChatTab));
}

TEST_F(MeetingWindowTest, ClickingTheCurrentTabKeepsItCurrent) {
  Window& w = OpenInMeeting();
  w.ShowChatPane();
  frame_.Deliver();
  const HWND chatTab = w.PaneTabs().GetDlgItem(CUIConferenceChatDlg::kChatTab);
  // A click is a press and a release sent to the tab itself. Clicking the current tab must not
  // toggle it off, so the chat has to stay both current and visible.
  ui::SendMessage(chatTab, ui::WM_LBUTTONDOWN, 0, 0);
  ui::SendMessage(chatTab, ui::WM_LBUTTONUP, 0, 0);
  EXPECT_EQ(w.GetCurrentPaneName(), "chat");
  EXPECT_TRUE(w.ChatPane().IsWindowVisible());
  const HWND boardTab = w.PaneTabs().GetDlgItem(CUIConferenceChatDlg::kBoardTab);
  ui::SendMessage(boardTab, ui::WM_LBUTTONDOWN, 0, 0);
  ui::SendMessage(boardTab, ui::WM_LBUTTONUP, 0, 0);
  EXPECT_EQ(w.GetCurrentPaneName(), "eboard");
  EXPECT_FALSE(w.ChatPane().IsWindowVisible());
}

TEST_F(MeetingWindowTest, TheChatTabStaysReachableAboveTheWhiteboard) {
  // While the meeting runs the whiteboard is current; the tab strip is the
  // only way to the chat, so it shows, clear of the board, and its chat
  // tab brings the chat.
  Window& w = OpenInMeeting();
  ASSERT_EQ(w.GetCurrentPaneName(), "eboard");
  const HWND board = w.BoardPane().Window();
  ASSERT_NE(board, nullptr);
  ASSERT_TRUE(ui::IsWindowVisible(board));
  const HWND chatTab = w.PaneTabs().GetDlgItem(CUIConferenceChatDlg::kChatTab);
  ASSERT_NE(chatTab, nullptr);
  EXPECT_TRUE(w.PaneTabs().IsWindowVisible());
  EXPECT_TRUE(ui::IsWindowVisible(chatTab));
  gdi::RECT tab{}, boardRect{};
  ui::GetWindowRect(chatTab, &tab);
  ui::GetWindowRect(board, &boardRect);
  const gdi::RECT window = w.GetWindowRect();
  // A tab without width would pass the overlap check below without being reachable, so its size
  // and its place inside the window are checked first.
  EXPECT_GT(tab.right - tab.left, 0);
  EXPECT_GE(tab.top, window.top);
  EXPECT_LE(tab.bottom, window.bottom);
  const gdi::RECT shared = gdi::IntersectRects(tab, boardRect);
  // The two rectangles are apart when their intersection is empty in at least one direction, so
  // one of the two conditions is enough.
  EXPECT_TRUE(shared.right <= shared.left || shared.bottom <= shared.top)
      << "the board covers the chat tab";

  ui::SendMessage(chatTab, ui::WM_LBUTTONDOWN, 0, 0);
  ui::SendMessage(chatTab, ui::WM_LBUTTONUP, 0, 0);
  EXPECT_EQ(w.GetCurrentPaneName(), "chat");
  EXPECT_TRUE(w.ChatPane().IsWindowVisible());
  EXPECT_FALSE(ui::IsWindowVisible(board));

  w.ShowWhiteboardPane();
  EXPECT_EQ(w.GetCurrentPaneName(), "eboard");
  EXPECT_TRUE(w.PaneTabs().IsWindowVisible()) << "the way back to the chat stays";
}

TEST_F(MeetingWindowTest, LeavingAndEndingRunOnWorkersAndCleanUpOnlyOnSuccess) {
  // In this table result 0 is success and another number is the service's refusal. A refused or
  // cancelled case must leave the meeting running; only a successful one clears it.
  const struct {
    const char* name;
    bool end;
    bool confirm;
    int result;
    std::vector<std::string> informed;
    bool cleaned;
  } kCases[] = {
      {"leave cancelled", false, false, 0, {}, false},
      {"leave refused", false, true, 1025, {"离开会议失败"}, false},
      {"leave", false, true, 0, {}, true},
      {"end cancelled", true, false, 0, {}, false},
      {"end refused", true, true, 1004, {"结束会议失败"}, false},
      {"end", true, true, 0, {}, true},
  };
  for (const auto& c : kCases) {
    Window& w = OpenInMeeting();
    answer_ = c.confirm;
    asked_.clear();
    {
      std::lock_guard<std::mutex> hold(lock_);
      informed_.clear();
    }
    closed_ = 0;
    cameraIdle_ = 0;
    // Both results are set, although a case uses just one of them: leaving reads the first and
    // ending the second.
    manager_.leaveResult = c.result;
    manager_.stopResult = c.result;
    if (c.end) {
      w.EndConference();
    } else {
      w.LeaveConference(false);
    }
    EXPECT_EQ(asked_, std::vector<std::string>{c.end ? "确定结束会议吗？" : "确定离开会议吗？"})
        << c.name;
    if (c.confirm) {
      // The work runs on a worker, so the test waits for the last sign of each outcome: the
      // closing report on success, the failure message on refusal.
      ASSERT_TRUE(PumpUntil([&] { return c.cleaned ? closed_ == 1 : !Informed().empty(); }))
          << c.name;
      EXPECT_TRUE(Called(c.end ? "StopMeeting(42)" : "LeaveMeeting(42)")) << c.name;
    } else {
      // A cancelled question must stop before the manager is reached. The empty list means
      // something only because OpenInMeeting cleared the calls of the start.
      EXPECT_TRUE(manager_.Calls().empty()) << c.name;
    }
    EXPECT_EQ(Informed(), c.informed) << c.name;
    EXPECT_EQ(w.MeetingId().empty(), c.cleaned) << c.name;
    EXPECT_EQ(w.InMeeting(), !c.cleaned) << c.name;
    EXPECT_FALSE(w.WaitBox().IsWindowVisible()) << c.name;
    if (c.cleaned) {
      EXPECT_FALSE(w.SpeedWorkerRunning()) << c.name;
      EXPECT_EQ(frame_.meetingState.back(), false) << c.name;
      const bool reset = std::find(grid_.begin(), grid_.end(), "ResetForLeave") != grid_.end();
      // An ended meeting is cleared as well, but without "ResetForLeave" in the grid's log, so the
      // two ways out must not be merged into one cleanup.
      EXPECT_EQ(reset, !c.end) << c.name << ": only leaving resets the grid";
      // Left or ended, the user panel gets its meeting list back.
      EXPECT_GE(cameraIdle_, 1) << c.name;
    } else {
      EXPECT_EQ(cameraIdle_, 0) << c.name;
    }
    window_.reset();
    Records();
  }
}

TEST_F(MeetingWindowTest, ALostConnectionCleansUpWithoutAskingTheService) {
  Window& w = OpenInMeeting();
  // Makes sure the worker runs beforehand; without this, finding it stopped later would prove
  // nothing.
  ASSERT_TRUE(w.SpeedWorkerRunning());
  ui::SetTimer(w.m_hWnd, Window::kLeftTimer, 1);  // as the meetings tab does
  ASSERT_TRUE(PumpUntil([&] { return closed_ == 1; }));
  EXPECT_FALSE(w.SpeedWorkerRunning()) << "the worker ended first";
  EXPECT_TRUE(w.MeetingId().empty());
  // With the connection lost there is no one to answer, so the cleanup may make other calls to the
  // manager but neither a leave nor a stop.
  for (const std::string& call : manager_.Calls()) {
    EXPECT_EQ(call.find("LeaveMeeting"), std::string::npos) << call;
    EXPECT_EQ(call.find("StopMeeting"), std::string::npos) << call;
  }
}

TEST_F(MeetingWindowTest, TheServiceFailingEndsTheMeetingThroughTheLeaveWorker) {
  Window& w = OpenInMeeting();
  std::thread([&] {
    w.OnMeetingServiceUnavailable(nullptr, meeting::MID(43), meeting::MeetingServiceChat);
  }).join();
  PumpAll();
  EXPECT_TRUE(Informed().empty()) << "another meeting's service";
  std::thread([&] {
    w.OnMeetingServiceUnavailable(nullptr, meeting::MID(42), meeting::MeetingServiceChat);
  }).join();
  ASSERT_TRUE(PumpUntil([&] { return closed_ == 1; }));
  EXPECT_EQ(Informed(), std::vector<std::string>{"会议服务中断，会议已结束"});
  // Unlike a lost connection, a failed service still goes through the normal leave call before the
  // window closes.
  EXPECT_TRUE(Called("LeaveMeeting(42)"));
}

TEST_F(MeetingWindowTest, AMeetingKeepsItsChatSessionGuidAndPassesAllSixteenBytes) {
  // Stored before the window opens, so the meeting must find this GUID and not make a new one.
  cache_.SaveMeetingInfo("42", "{00112233-4455-6677-8899-AABBCCDDEEFF}");
  Open();
  window_->SetConference("42", "alice@localhost", "周会");
  ASSERT_TRUE(PumpUntil([&] { return window_->InMeeting(); }));
  const auto calls = manager_.Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "RequestChatHistory(42,16)"), calls.end());
  // The first three fields are stored with their low byte first: 00112233 becomes 33 22 11 00,
  // 4455 becomes 55 44 and 6677 becomes 77 66, while the last eight bytes keep their order. The
  // length 16 is given because the fourth byte is zero, and a plain C string would end there after
  // three bytes.
  EXPECT_EQ(manager_.lastChatSession,
            std::string("\x33\x22\x11\x00\x55\x44\x77\x66\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF", 16));
  EXPECT_EQ(cache_.GetMeetingSessionGuid("42"), "{00112233-4455-6677-8899-AABBCCDDEEFF}");

  // A new meeting stores a new GUID, and finds it again when the chat reconnects.
  window_.reset();
  Records();
  manager_.ClearCalls();
  Open();
  window_->SetConference("43", "alice@localhost", "新会");
  ASSERT_TRUE(PumpUntil([&] { return window_->InMeeting(); }));
  const std::string stored = cache_.GetMeetingSessionGuid("43");
  std::string bytes;
  ASSERT_TRUE(ParseGuidBytes(stored, &bytes)) << stored;
  EXPECT_EQ(manager_.lastChatSession, bytes);
  // Cleared so that the value checked below can only come from the reconnect.
  manager_.lastChatSession.clear();
  std::thread([&] {
    window_->OnSessionConnected(nullptr, meeting::MID(43), meeting::MeetingServiceChat);
  }).join();
  EXPECT_EQ(manager_.lastChatSession, bytes);
  EXPECT_EQ(cache_.GetMeetingSessionGuid("43"), stored);
}

// A meeting's network-quality level and speaker come from its own passes
// only: a second meeting's first level averages its own samples, and the
// one who spoke in the first meeting is never its speaker.
TEST_F(MeetingWindowTest, ASecondMeetingStartsWithFreshQualityAndSpeakerScores) {
  std::mutex levelsLock;
  std::vector<int> levels;
  services_.setOwnSignal = [&](int level) {
    std::lock_guard<std::mutex> hold(levelsLock);
    levels.push_back(level);
  };
  auto levelsShown = [&] {
    std::lock_guard<std::mutex> hold(levelsLock);
    return levels;
  };
  // Opens the account's video on a library thread, which puts it among the window's video members.
  // It uses window_ at the time of the call, so the same helper serves both meetings.
  auto videoOf = [&](int64_t meetingId, const char* account) {
    std::thread([&] {
      window_->OnMemberVideoChanged(nullptr, meeting::MID(meetingId), im::UID(account),
                                    meeting::VideoStatusOpened, 1);
    }).join();
    frame_.Deliver();
  };
  // The first meeting: a perfect link and carol speaking, for fewer
  // passes than make a level.
  manager_.quality = 100;
  manager_.SetAudioLevels({{im::UID("carol@localhost"), 60}});
  OpenInMeeting();
  videoOf(42, "carol@localhost");
  // Ten passes or so (about a second): carol marked in each.
  size_t carolMarks = 0;
  ASSERT_TRUE(PumpUntil([&] {
    // Each comparison adds 1 or 0, so only carol's marks count. Stopping at 8 keeps the first
    // meeting too short to produce a level, which the check after the loop confirms.
    for (const std::string& mark : speakers_.Take()) carolMarks += mark == "carol@localhost";
    return carolMarks >= 8;
  })) << "carol is marked";
  EXPECT_TRUE(levelsShown().empty()) << "no level yet";
  window_.reset();
  Records();
  // Marks made between the last count and the end of the first window are still in the log. They
  // are thrown away so that carol's name below could only come from the second meeting.
  speakers_.Take();

  // The second meeting: a dead link and bob speaking.
  manager_.quality = 0;
  manager_.SetAudioLevels({{im::UID("bob@localhost"), 60}});
  Open();
  window_->SetConference("43", "alice@localhost", "新会");
  ASSERT_TRUE(PumpUntil([&] { return window_->InMeeting(); }));
  PumpAll();
  frame_.Deliver();
  videoOf(43, "bob@localhost");
  ASSERT_TRUE(PumpUntil([&] { return !levelsShown().empty(); }, std::chrono::seconds(20)));
  // Every sample of this meeting has quality 0, so its own average is 0. Samples of 100 left over
  // from the first meeting would pull that average up.
  EXPECT_EQ(levelsShown().front(), 0) << "the first level of the second meeting is its own";
  const std::vector<std::string> marks = speakers_.Take();
  EXPECT_FALSE(marks.empty());
  for (const std::string& mark : marks) EXPECT_EQ(mark, "bob@localhost");
}

// A member's request to share the screen asks the owner, whose answer goes
// back to the member; the member is told the answer. Another meeting's
// request asks nothing.
TEST_F(MeetingWindowTest, AScreenShareRequestAsksTheOwnerAndTheAnswerIsTold) {
  Window& w = OpenInMeeting("bob@localhost");  // the user owns it
  // The question names the member by her nickname, as chat lines do.
  im::WideVCard card;
  card.setNickname(u"卡萝尔");
  cache_.SetContact("carol@localhost", card);
  std::thread([&] {
    w.OnScreenShareCommand(nullptr,
                           meeting::MemberInfo(meeting::MID(43), im::UID("carol@localhost")));
  }).join();
  PumpAll();
  // The same member asks, but in meeting 43, so the number alone decides that the user is not
  // bothered.
  EXPECT_TRUE(asked_.empty());
  for (bool agree : {true, false}) {
    answer_ = agree;
    asked_.clear();
    manager_.ClearCalls();
    std::thread([&] {
      w.OnScreenShareCommand(nullptr,
                             meeting::MemberInfo(meeting::MID(42), im::UID("carol@localhost")));
    }).join();
    // The question and its answer come after the handler has returned, so the test pumps until the
    // manager receives the approval or the refusal.
    ASSERT_TRUE(PumpUntil([&] { return Called(std::string("ApproveScreenShare(42,carol,") +
                                              (agree ? "yes)" : "no)")); }));
    EXPECT_EQ(asked_, std::vector<std::string>{"卡萝尔 申请开启屏幕共享，是否同意？"});
  }
  std::thread([&] {
    w.OnScreenShareAuthorized(nullptr, meeting::MID(42), im::UID("bob@localhost"), true);
    w.OnScreenShareAuthorized(nullptr, meeting::MID(42), im::UID("bob@localhost"), false);
    w.OnScreenShareAuthorized(nullptr, meeting::MID(43), im::UID("bob@localhost"), true);
  }).join();
  // The texts are there without pumping, because the handler reports on its own thread. The third
  // event belongs to meeting 43 and adds nothing, which leaves exactly two.
  EXPECT_EQ(Informed(), (std::vector<std::string>{"主持人同意了您的屏幕共享申请.",
                                                  "主持人拒绝了您的屏幕共享申请."}));
}

// Every member hears a request; only the owner is asked.
TEST_F(MeetingWindowTest, AScreenShareRequestAsksNoMemberButTheOwner) {
  Window& w = OpenInMeeting("carol@localhost");
  std::thread([&] {
    w.OnScreenShareCommand(nullptr,
                           meeting::MemberInfo(meeting::MID(42), im::UID("bob@localhost")));
  }).join();
  PumpAll();
  PumpAll();
  EXPECT_TRUE(asked_.empty());
  // answer_ is still true, so a question put to bob by mistake would have ended in a "yes" call,
  // the one looked for here.
  EXPECT_FALSE(Called("ApproveScreenShare(42,bob,yes)"));
}

TEST_F(MeetingWindowTest, TakingUpNothingStartsNothing) {
  Window& w = Open();
  w.SetConference("", "alice@localhost", "");
  // A time limit of zero ends this wait almost at once. The take-up timer is then sent by hand, so
  // its code runs with the empty meeting id without waiting for a tick.
  PumpUntil([] { return false; }, std::chrono::seconds(0));
  w.SendMessage(ui::WM_TIMER, Window::kTakeUpTimer, 0);
  EXPECT_FALSE(w.InMeeting());
  EXPECT_FALSE(w.SpeedWorkerRunning());
  EXPECT_TRUE(manager_.Calls().empty() ||
              manager_.Calls() == std::vector<std::string>({"AddHandler"}));
}

TEST_F(MeetingWindowTest, TheGridsVisibilityIsReportedOnlyWhenItChanges) {
  Window& w = OpenInMeeting();
  w.SendMessage(ui::WM_TIMER, Window::kVisibilityTimer, 0);  // shown since the meeting began
  manager_.ClearCalls();
  ui::ShowWindow(w.VideoGrid().Window(), ui::SW_HIDE);
  w.SendMessage(ui::WM_TIMER, Window::kVisibilityTimer, 0);
  // A second tick with the grid still hidden. A window that reported each tick and not each change
  // would add another "SetVideoRecvStatus(42,0)".
  w.SendMessage(ui::WM_TIMER, Window::kVisibilityTimer, 0);
  ui::ShowWindow(w.VideoGrid().Window(), ui::SW_SHOW);
  w.SendMessage(ui::WM_TIMER, Window::kVisibilityTimer, 0);
  std::vector<std::string> reports;
  for (const std::string& c : manager_.Calls())
    if (c.rfind("SetVideoRecvStatus", 0) == 0) reports.push_back(c);
  EXPECT_EQ(reports,
            (std::vector<std::string>{"SetVideoRecvStatus(42,0)", "SetVideoRecvStatus(42,1)"}));
}

TEST_F(MeetingWindowTest, TheInformationTextCountsMembersAndThoseOnline) {
  EXPECT_EQ(Open().GetConferenceInfoText(), "") << "no subject, no text";
  services_.members = [] {
    return std::map<std::string, int>{{"alice@localhost", 1}, {"bob@localhost", 6}};
  };
  window_.reset();
  Window& again = Open();
  again.SetConference("42", "alice@localhost", "周会");
  again.SetMeetingAttributes({{"maxmember", "10"}});
  // Nothing is pumped before this, so the text has to be ready as soon as the subject and
  // attributes are set. Alice with 1 and bob with 6 make two members and one online.
  EXPECT_EQ(again.GetConferenceInfoText(),
            "会议主题：周会\n会议类型：免费\n最大人数：10\n当前人数：2\n在线人数：1");
}

TEST_F(MeetingWindowTest, TheMeetingWindowLooksAsDrawn) {
  // The whiteboard shown while the meeting runs; the chat with a message
  // after the meeting ended.
  Window& w = OpenInMeeting();
  auto board = ShootWindow(parent_.m_hWnd);
  ASSERT_TRUE(board.has_value());
  EXPECT_TRUE(MatchesGolden(*board, "meeting_window.png"));

  w.ShowChatPane();
  frame_.Deliver();
  std::thread([&] {
    w.OnChatMessage(nullptr, meeting::MID(42), im::UID("carol@localhost"), u"大家好", kNow);
  }).join();
  Post(Window::kMeetingEndedRecord, 0, 0);
  frame_.Deliver();
  ASSERT_TRUE(PumpUntil([&] { return w.ChatPane().PageLoaded(); }));
  // The page loads on its own time and the message waits until then. Flushing after the load puts
  // it on the page before the picture is taken.
  w.ChatPane().FlushQueues();
  auto chat = ShootWindow(parent_.m_hWnd);
  ASSERT_TRUE(chat.has_value());
  EXPECT_TRUE(MatchesGolden(*chat, "meeting_window_chat_ended.png"));
}

}  // namespace
