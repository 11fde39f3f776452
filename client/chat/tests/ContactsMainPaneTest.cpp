// The contacts pane as the main window hosts it: the pane's notices become
// rows of the main window's message tip, a sender's rows add up, and a
// sender's removal takes its row away.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "ContactsMainPane.h"
#include "FakeCallObjects.h"
#include "NullMainFrame.h"
#include "WidgetTestSupport.h"
#include "chat/ChatWnd.h"
#include "ui/Flash.h"
#include "widgets/MsgTipWnd.h"

namespace {

class TipFrame : public NullMainFrame {
 public:
  CMsgTipWnd* MsgTip() const override { return tip.get(); }
  std::unique_ptr<CMsgTipWnd> tip = std::make_unique<CMsgTipWnd>();
};

TEST(ContactsMainPane, NoticesBecomeRowsOfTheMessageTip) {
  wtest::LoadSkin();
  CWnd owner;
  ASSERT_TRUE(owner.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, 0x1E1E22), "main", ui::WS_POPUP,
                             gdi::RECT{0, 0, 100, 100}, nullptr, 0));
  TipFrame frame;
  ASSERT_TRUE(frame.tip->Create(owner.m_hWnd));
  ContactsMainPane pane(frame);
  const ContactNotice request{NoticeFriendRequest, "3|bob@localhost|hi", "添加好友请求", NoticeSource::kPane,
                              {"bob@localhost", "hi"}};
  const ContactNotice invitation{NoticeGroupInvitation, "9|42|carol@localhost|alice@localhost|", "群组通知",
                                 NoticeSource::kPane, {"42", "carol@localhost", "alice@localhost", ""}};
  pane.RaiseNotice(request);
  pane.RaiseNotice(request);
  pane.RaiseNotice(invitation);
  ASSERT_TRUE(wtest::PumpUntil([&] { return frame.tip->PendingNotices() == 0 && frame.tip->GetState() == 2; }));
  std::vector<CMsgTipWnd::RowInfo> rows = frame.tip->Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].key, request.id);
  EXPECT_EQ(rows[0].count, 2);
  EXPECT_EQ(rows[1].key, invitation.id);
  EXPECT_EQ(pane.PendingNotices().size(), 3u);

  // A click on a row goes to the notice; without a pane window nothing acts
  // on it and it stays.
  EXPECT_FALSE(pane.OnMsgTipClicked(0, request.kind, request.id, request.name, 0, 0));
  EXPECT_FALSE(pane.OnMsgTipClicked(0, 0, "unknown", "", 0, 0));

  pane.RemoveNoticeSender(request.id);
  ASSERT_TRUE(wtest::PumpUntil([&] { return frame.tip->GetState() == 1; }));
  EXPECT_EQ(frame.tip->Rows()[0].key, invitation.id);
  EXPECT_EQ(pane.PendingNotices().size(), 1u);
}

// A main window whose tray flashing the test watches.
class TrayFrame : public TipFrame {
 public:
  ui::HWND MainWindow() const override { return main; }
  void SetTrayFlash(bool on) override { flashes.push_back(on); }
  ui::HWND main = nullptr;
  std::vector<bool> flashes;
};

// The first notice of a quiet period starts the tray's flashing and makes
// the main window demand attention; the last one's removal stops the
// flashing and hides the emptied tip.
TEST(ContactsMainPane, NoticesFlashTheTrayAndTheMainWindowUntilTheLastIsGone) {
  wtest::LoadSkin();
  CWnd owner, front;
  for (CWnd* w : {&owner, &front})
    ASSERT_TRUE(w->CreateEx(0, CWnd::RegisterWndClass(0, nullptr, 0x1E1E22), "main",
                            ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{0, 0, 100, 100}, nullptr, 0));
  ui::SetActiveWindow(front.m_hWnd);
  TrayFrame frame;
  frame.main = owner.m_hWnd;
  ASSERT_TRUE(frame.tip->Create(owner.m_hWnd));
  ContactsMainPane pane(frame);
  const ContactNotice chat{NoticeContactChat, "bob@localhost", "bob", NoticeSource::kFriendsTree, {}};
  const ContactNotice request{NoticeFriendRequest, "3|carol@localhost|hi", "添加好友请求", NoticeSource::kPane,
                              {"carol@localhost", "hi"}};
  pane.RaiseNotice(chat);
  EXPECT_TRUE(ui::IsWindowFlashing(owner.m_hWnd));
  pane.RaiseNotice(chat);
  pane.RaiseNotice(request);
  EXPECT_EQ(frame.flashes, std::vector<bool>{true});
  frame.tip->ShowWindow(ui::SW_SHOWNOACTIVATE);
  ASSERT_TRUE(wtest::PumpUntil([&] { return frame.tip->GetState() == 2; }));

  // One of two senders handled: the tray goes on flashing.
  pane.RemoveNoticeSender(chat.id);
  ASSERT_TRUE(wtest::PumpUntil([&] { return frame.tip->GetState() == 1; }));
  EXPECT_EQ(frame.flashes, std::vector<bool>{true});
  EXPECT_TRUE(ui::IsWindowVisible(frame.tip->m_hWnd));
  // The last: the flashing stops and the tip goes.
  pane.RemoveNoticeSender(request.id);
  ASSERT_TRUE(wtest::PumpUntil([&] { return frame.tip->GetState() == 0; }));
  EXPECT_EQ(frame.flashes, (std::vector<bool>{true, false}));
  EXPECT_FALSE(ui::IsWindowVisible(frame.tip->m_hWnd));
  // The next quiet period starts again.
  pane.RaiseNotice(chat);
  EXPECT_EQ(frame.flashes, (std::vector<bool>{true, false, true}));
  // Activated, the main window is seen.
  ui::SetActiveWindow(owner.m_hWnd);
  EXPECT_FALSE(ui::IsWindowFlashing(owner.m_hWnd));
}

// An emptied message tip hides itself.
TEST(ContactsMainPane, TheMessageTipHidesWhenItsLastRowGoes) {
  wtest::LoadSkin();
  CWnd owner;
  ASSERT_TRUE(owner.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, 0x1E1E22), "main", ui::WS_POPUP,
                             gdi::RECT{0, 0, 100, 100}, nullptr, 0));
  CMsgTipWnd tip;
  ASSERT_TRUE(tip.Create(owner.m_hWnd));
  tip.PushNotice(0, "bob@localhost", "bob", 0, 0);
  tip.PushNotice(0, "carol@localhost", "carol", 0, 0);
  ASSERT_TRUE(wtest::PumpUntil([&] { return tip.GetState() == 2; }));
  tip.ShowWindow(ui::SW_SHOWNOACTIVATE);
  tip.RemoveSender("bob@localhost");
  EXPECT_TRUE(ui::IsWindowVisible(tip.m_hWnd));
  tip.RemoveSender("carol@localhost");
  EXPECT_FALSE(ui::IsWindowVisible(tip.m_hWnd));
}

TEST(ContactsMainPane, ItsClockIsTheMainWindowsCorrectedOne) {
  // The time service put the main window's clock an hour ahead.
  NullMainFrame frame;
  frame.clockOffset = 3600;
  ContactsMainPane pane(frame);
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  EXPECT_NEAR(static_cast<double>(pane.GetCorrectedTime()), static_cast<double>(now + 3600), 2.0);
}

// A main window whose meeting the test switches, hosting a chat host over
// a scripted video call object.
class MeetingFrame : public NullMainFrame {
 public:
  bool IsMeeting() const override { return meeting; }
  IMainFramePane* Pane(MainPaneKind kind) const override {
    return kind == MainPaneKind::kChatHost ? chatPane : nullptr;
  }
  bool meeting = false;
  IMainFramePane* chatPane = nullptr;
};

class CallHostPane : public IMainFramePane, public IChatHostPane {
 public:
  CallHostPane(const MeetingFrame& frame, calltest::FakeVideo& video) {
    ChatContext context;
    context.isInMeeting = [&frame] { return frame.IsMeeting(); };
    context.acquireCallVideo = [&video]() -> p2p::P2PVideo* { return &video; };
    context.releaseCallVideo = [] {};
    context.inform = [this](const std::string& text) { informed.push_back(text); };
    host = std::make_unique<CUIChatContainerWnd>(std::move(context));
  }
  bool CreatePane(ui::HWND parent, const gdi::RECT& rect, int) override { return host->Create(parent, rect); }
  ui::HWND PaneWindow() const override { return host->GetSafeHwnd(); }
  CUIChatContainerWnd* ChatHost() override { return host.get(); }

  std::unique_ptr<CUIChatContainerWnd> host;
  std::vector<std::string> informed;
};

TEST(ContactsMainPane, TheMediaStateIsTheMainWindowsMeeting) {
  wtest::LoadSkin();
  CWnd owner;
  ASSERT_TRUE(owner.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, 0x1E1E22), "main", ui::WS_POPUP,
                             gdi::RECT{0, 0, 600, 600}, nullptr, 0));
  MeetingFrame frame;
  calltest::FakeVideo video;
  CallHostPane chat(frame, video);
  ASSERT_TRUE(chat.CreatePane(owner.m_hWnd, gdi::RECT{0, 0, 600, 600}, 1));
  frame.chatPane = &chat;
  ContactsMainPane pane(frame);
  std::vector<std::string> requests;
  auto requested = [&](const std::string& line) {
    return wtest::PumpUntil([&] {
      for (std::string& r : video.Take()) requests.push_back(std::move(r));
      return std::find(requests.begin(), requests.end(), line) != requests.end();
    });
  };

  EXPECT_EQ(pane.GetMediaState(), 0);
  frame.meeting = true;
  EXPECT_EQ(pane.GetMediaState(), 1);
  // An invitation during the meeting is answered busy and shows nothing.
  chat.host->Calls().OnInvite(true, im::UID("carol@localhost"), true);
  ASSERT_TRUE(requested("Refuse busy"));
  EXPECT_FALSE(chat.host->Calls().IsInCall());
  // A call placed during the meeting is refused here.
  chat.host->CreateChat(ChatTargetContact, "bob@localhost", "Bob");
  EXPECT_FALSE(chat.host->Calls().StartCall("bob@localhost", false));
  EXPECT_EQ(chat.informed, std::vector<std::string>{"正在会议，无法进行该操作。"});

  frame.meeting = false;
  ASSERT_TRUE(chat.host->Calls().StartCall("bob@localhost", false));
  EXPECT_EQ(pane.GetMediaState(), 2);
  ASSERT_TRUE(requested("Invite bob@localhost voice"));
  EXPECT_TRUE(chat.host->FindChat("bob@localhost")->InCallMode());
  // An invitation during the call is answered busy; the call stays.
  requests.clear();
  chat.host->Calls().OnInvite(true, im::UID("carol@localhost"), false);
  ASSERT_TRUE(requested("Refuse busy"));
  EXPECT_EQ(chat.host->Calls().CallPartner(), "bob@localhost");
  frame.meeting = true;  // the meeting's state comes first
  EXPECT_EQ(pane.GetMediaState(), 1);
  frame.meeting = false;
  chat.host->Calls().EndCall();
  EXPECT_EQ(pane.GetMediaState(), 0);
  EXPECT_FALSE(chat.host->FindChat("bob@localhost")->InCallMode());
  ASSERT_TRUE(requested("Cancel bob@localhost"));
}

}  // namespace
