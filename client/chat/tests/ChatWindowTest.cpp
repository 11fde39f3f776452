// The chat host, chat windows, header and history bar on the headless
// window backend, with the real chat page view and a real contact cache
// over its encrypted history databases.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ChatHostPane.h"
#include "FakeCallObjects.h"
#include "callui/CallWindow.h"
#include "callui/VideoTool.h"
#include "NullMainFrame.h"
#include "QuietContactHost.h"
#include "WidgetTestSupport.h"
#include "chat/ChatContainerWnd.h"
#include "chat/ChatMarkup.h"
#include "chat/ChatInputSession.h"
#include "chat/ChatPageHtml.h"
#include "chat/ChatSendBox.h"
#include "chat/ChatSendWorker.h"
#include "chat/ChatUndelivered.h"
#include "gdi/Codec.h"
#include "mfc/FileDialog.h"
#include "chat/ChatWnd.h"
#include "emotion/EmotionDlg.h"
#include "shell/Common.h"
#include "chat/ContactMgr.h"
#include "im/ManagerBase.h"
#include "os/Shell.h"
#include "widgets/Notices.h"
#include "properties/ClientConfig.h"
#include "shell/TextConvert.h"
#include "skin/SkinFile.h"
#include "testsupport/TempDir.h"
#include "ui/Message.h"

namespace {

// The clock of the fixture and the contact cache's host stands still at this moment, so message
// times, history periods and the golden pictures do not depend on the day the tests run.
constexpr int64_t kNow = 1780315200;  // 2026-06-01 12:00 UTC

// A stand-in for the send side, recording what the window asks of it.
class RecordingInput : public ChatInputPart {
 public:
  // Holds a plain reference to the window it serves, so it must not be used once that window is
  // gone; the window owns the part through the maker's unique_ptr.
  explicit RecordingInput(IChatWindow& window) : window_(window) {}
  // Makes a real child window, so that SendBox() gives the layout a handle it can move, and keeps
  // the rectangle it was given for the test to compare with the expected place.
  bool Create(HWND parent, const gdi::RECT& rect) override {
    created = rect;
    return box.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, gdi::RGB(255, 255, 255)), "box",
                        ui::WS_CHILD | ui::WS_VISIBLE, rect, parent, 0);
  }
  HWND SendBox() const override { return box.m_hWnd; }
  void OnSend() override {
    ++sends;
    // Answers through the window itself, so a test can follow a send command all the way round:
    // WM_COMMAND, OnSend, the notice queue, and the page text after FlushQueues().
    window_.AddNotice("sent from " + window_.Target());
  }
  void OnSendMode() override { ++modes; }
  void ClearInput() override { ++clears; }
  void OnHostShown(bool) override {}
  void ShowRecordButton(bool) override {}
  void OnMessageShown(const std::string& sender, const std::string& markup, bool history) override {
    // One string holds sender, text and origin, for example "bob@localhost:第1条" for a live message
    // and the same with " (history)" behind it for a loaded record.
    shown.push_back(sender + ":" + markup + (history ? " (history)" : ""));
  }
  void OnPageCleared(bool history) override { cleared.push_back(history); }
  bool HasFailedDownloads() override { return false; }
  void RetryFailedDownloads() override {}
  bool OnAudioPlay(const std::string&) override { return false; }
  bool OnAudioStop(const std::string&) override { return false; }
  void Shutdown() override {}

  CWnd box;
  gdi::RECT created{};
  int sends = 0, modes = 0, clears = 0;
  std::vector<std::string> shown;
  std::vector<bool> cleared;

 private:
  IChatWindow& window_;
};

// Gives each test a parent window, a real contact cache and a context wired to recorders. Members
// are destroyed in reverse order, so the cache goes before the host it was built on and before the
// temporary folder. Chat hosts and windows are locals of the test bodies and are therefore gone
// before TearDown() and before anything the context points to.
class ChatWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The members, cache_ included, are already constructed here, so only lookups of this variable
    // made from now on see the temporary folder. It has to be set before a test stores its first
    // message.
    setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    // A fatal failure in SetUp() makes gtest skip the test body but still run TearDown(), so
    // TearDown() may rely on nothing made below this line.
    ASSERT_TRUE(LibUIDK::CUIMgr::SetUIPath(QV_SKIN_FILE)) << LibUIDK::CUIMgr::LastError();
    ASSERT_TRUE(parent_.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, gdi::RGB(1, 2, 3)), "main",
                                 ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{0, 0, 800, 700}, nullptr,
                                 0));
    context_.contacts = &cache_;
    context_.now = [] { return kNow; };
    context_.selfAccount = [] { return std::string("alice@localhost"); };
    context_.requestVCard = [this](const std::string& key) { vCards_.push_back(key); };
    context_.clearUnread = [this](const std::string& key) { unread_.push_back(key); };
    // Replaces the process-wide maker of input parts. The window takes ownership of the part;
    // inputs_ keeps a raw pointer in order of creation, which is valid just as long as that window
    // lives.
    SetChatInputMaker([this](IChatWindow& w) {
      auto input = std::make_unique<RecordingInput>(w);
      inputs_.push_back(input.get());
      return input;
    });
  }
  // The maker captured this fixture, so it must be taken out before the fixture is destroyed; a
  // window made later would otherwise call into a dead object.
  void TearDown() override { SetChatInputMaker({}); }

  // Reads the page as plain text, without its markup. A window whose page view does not exist
  // gives an empty string. Messages still queued are not in it, so tests call FlushQueues() first.
  static std::string PageText(CUIChatWnd* chat) {
    web::HtmlView* view = chat->View().View();
    return view ? view->Text() : std::string();
  }

  testsupport::TempDir data_{"qv-chatwin"};
  QuietContactHost host_{kNow};
  // Takes host_ by reference, so it must stay declared after it.
  CContactMgr cache_{host_, std::chrono::milliseconds(1)};
  ChatContext context_;
  CWnd parent_;
  std::vector<std::string> vCards_, unread_;
  std::vector<RecordingInput*> inputs_;
};

// Finds the text `needle` in `hay` after `from`; npos when absent.
size_t After(const std::string& hay, const std::string& needle, size_t from) {
  // An npos start is handed on, so nested calls check an order: After(t, "b", t.find("a")) is npos
  // when "a" is missing or when no "b" follows it. The search begins at the given match itself,
  // not behind it, so neighbouring needles in a chain must differ.
  return from == std::string::npos ? std::string::npos : hay.find(needle, from);
}

// Messages come in on another thread before there is a window for them. They are stored in the
// history and held per conversation key; creating the window for a key moves that key's messages
// to it and leaves the others waiting, so bob's count falls from 3 to 0 while carol's stays 1.
TEST_F(ChatWindowTest, MessagesWaitForTheirConversationAndAreStoredOnArrival) {
  CUIChatContainerWnd host(context_);
  ASSERT_TRUE(host.Create(parent_.m_hWnd, gdi::RECT{0, 0, 600, 600}));
  std::thread parse([&] {
    for (int i = 1; i <= 3; ++i)
      host.OnChatMessage(im::UID("bob@localhost"), u"",
                         u"第" + Utf8ToWide(std::to_string(i)) + u"条", kNow - 10 + i);
    host.OnChatMessage(im::UID("carol@localhost"), u"", u"other", kNow);
  });
  // Nothing is pumped between the join and the checks, so OnChatMessage must have both queued and
  // stored the message by the time it returned on the calling thread.
  parse.join();
  EXPECT_EQ(host.PendingCount("bob@localhost"), 3u);
  EXPECT_EQ(host.FindChat("bob@localhost"), nullptr);
  EXPECT_EQ(cache_.LoadContactHistory("bob@localhost", 0, kNow, 0).size(), 3u);

  CUIChatWnd* chat = host.CreateChat(ChatTargetContact, "bob@localhost", "Bob");
  ASSERT_NE(chat, nullptr);
  EXPECT_EQ(host.CreateChat(ChatTargetContact, "bob@localhost", "Bob"),
            chat);  // one window per key
  EXPECT_EQ(host.PendingCount("bob@localhost"), 0u);
  EXPECT_EQ(host.PendingCount("carol@localhost"), 1u);
  // The opening history load leaves the page to the waiting messages.
  chat->LoadHistory(ChatHistoryHundredDays, 5);
  EXPECT_TRUE(chat->LastHistoryTitles().empty());
  chat->FlushQueues();
  const std::string text = PageText(chat);
  EXPECT_NE(After(text, "第3条", After(text, "第2条", text.find("第1条"))), std::string::npos)
      << text;
  ASSERT_EQ(inputs_.size(), 1u);
  // The entry has no " (history)" suffix: the text came from the waiting messages, although the
  // same three records are in the database too.
  EXPECT_EQ(inputs_[0]->shown.front(), "bob@localhost:第1条");
}

// A message the server took away with it is marked in its conversation and
// in the history, after the message itself.
TEST_F(ChatWindowTest, AnUndeliveredMessageIsMarkedInItsChatAndItsHistory) {
  CUIChatContainerWnd host(context_);
  ASSERT_TRUE(host.Create(parent_.m_hWnd, gdi::RECT{0, 0, 600, 600}));
  CUIChatWnd* chat = host.CreateChat(ChatTargetContact, "bob@localhost", "Bob");
  ASSERT_NE(chat, nullptr);
  cache_.SaveContactMessage("bob@localhost", "alice@localhost", "see you at 5", kNow - 1);
  // Sixty characters exceed the quote limit, which the expected text below shows: the first
  // kUndeliveredQuoteChars characters followed by "…".
  const std::u16string long_text(60, u'长');
  std::thread parse([&] {
    // The styled form starts with "[b]", yet the notice must quote the plain text. The calls come
    // from another thread, as message arrivals do, so the window shows them after its queue is
    // flushed.
    host.OnChatMessageUndelivered(im::UID("bob@localhost"), u"see you at 5", u"[b]see you at 5",
                                  kNow - 1);
    host.OnChatMessageUndelivered(im::UID("bob@localhost"), long_text, u"", kNow);
  });
  parse.join();
  chat->FlushQueues();
  const std::string text = PageText(chat);
  EXPECT_NE(text.find(std::string(kUndeliveredNotice) + "see you at 5"), std::string::npos) << text;
  const std::string cut = std::string(kUndeliveredNotice) +
                          WideToAnsi(long_text.substr(0, kUndeliveredQuoteChars)) + "…";
  std::string unwrapped = text;  // the page breaks the long line
  // The expected quote is one unbroken run, so the line breaks are taken out of a copy; the
  // untouched text is kept for the failure message.
  std::erase(unwrapped, '\n');
  EXPECT_NE(unwrapped.find(cut), std::string::npos) << text;
  const auto history = cache_.LoadContactHistory("bob@localhost", 0, kNow, 0);
  // The message saved above and one notice for each of the two calls: the notices are added to the
  // history and do not replace the message.
  ASSERT_EQ(history.size(), 3u);
  std::vector<std::string> contents;
  for (const auto& item : history) contents.push_back(item.content);
  EXPECT_NE(std::find(contents.begin(), contents.end(),
                      std::string(kUndeliveredNotice) + "see you at 5"),
            contents.end());
}

// Races the creation of a window against messages for the same key. A message that comes before
// the handover waits in the pending list, a later one goes straight to the window's queue, and one
// that fell between the two would leave the final sum below 400.
TEST_F(ChatWindowTest, NoMessageIsLostWhileItsWindowIsMade) {
  context_.contacts = nullptr;  // only the delivery counts here
  CUIChatContainerWnd host(context_);
  ASSERT_TRUE(host.Create(parent_.m_hWnd, gdi::RECT{0, 0, 600, 600}));
  constexpr int kRounds = 20;
  constexpr int kMessages = 400;  // below the pending limit
  for (int round = 0; round < kRounds; ++round) {
    // A key has one window for the life of the host, so each round needs a fresh key to race a
    // real creation.
    const std::string key = "bob" + std::to_string(round) + "@localhost";
    // Holds the thread back until the main thread is about to create the window, so that starting
    // the thread does not use up the time in which the two overlap.
    std::atomic<bool> go{false};
    std::thread parse([&] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < kMessages; ++i) host.OnChatMessage(im::UID(key), u"", u"x", kNow);
    });
    go = true;
    CUIChatWnd* chat = host.CreateChat(ChatTargetContact, key, key);
    // Join before the ASSERT below: a failed ASSERT returns from the function, and destroying a
    // thread that is still joinable ends the whole process.
    parse.join();
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(host.PendingCount(key), 0u) << round;
    // No message loop has run and nothing was flushed, so the window's queue still holds all it
    // was given, and the count is exact.
    EXPECT_EQ(chat->QueuedMessages(), static_cast<size_t>(kMessages)) << round;
  }
}

TEST_F(ChatWindowTest, PendingMessagesAreBoundedWhileTheHistoryKeepsAll) {
  CUIChatContainerWnd host(context_);
  ASSERT_TRUE(host.Create(parent_.m_hWnd, gdi::RECT{0, 0, 600, 600}));
  // Twenty more than the limit: the waiting list drops its oldest entries m0 to m19 and keeps m20
  // up to m(total - 1), while the history holds the full total.
  const size_t total = CUIChatContainerWnd::kPendingPerKey + 20;
  for (size_t i = 0; i < total; ++i)
    host.OnChatMessage(im::UID("spam@localhost"), u"", Utf8ToWide("m" + std::to_string(i)), kNow);
  EXPECT_EQ(host.PendingCount("spam@localhost"), CUIChatContainerWnd::kPendingPerKey);
  EXPECT_EQ(cache_.LoadContactHistory("spam@localhost", 0, kNow, 0).size(), total);
  CUIChatWnd* chat = host.CreateChat(ChatTargetContact, "spam@localhost", "spam");
  chat->FlushQueues();
  const std::string text = PageText(chat);
  // The numbers are written without leading zeros, so among the messages "m0" can match the first
  // one and no other.
  EXPECT_EQ(text.find("m0"), std::string::npos);   // the first went
  EXPECT_NE(text.find("m20"), std::string::npos);  // the oldest kept
  EXPECT_NE(text.find("m" + std::to_string(total - 1)), std::string::npos);
}

// Messages of group 42 use three routes: one sent by the own account is neither queued nor stored,
// one from a member goes under the key "42", and one sent privately through the group goes under
// "42|mike@localhost". The last key keeps such a talk apart from an ordinary conversation with
// mike.
TEST_F(ChatWindowTest, GroupEchoesAreDroppedAndTemporaryChatsHaveTheirOwnKey) {
  CUIChatContainerWnd host(context_);
  ASSERT_TRUE(host.Create(parent_.m_hWnd, gdi::RECT{0, 0, 600, 600}));
  im::GroupChatMessage own;
  own.group = im::GID(42);
  own.sender = im::UID("alice@localhost");
  own.body = u"mine";
  own.timestamp = kNow;
  host.OnGroupMessage(own);
  EXPECT_EQ(host.PendingCount("42"), 0u);
  EXPECT_TRUE(cache_.LoadGroupHistory("42", 0, kNow, 0).empty());

  // Copied from the echo, so group and time are equal and the changed sender alone decides that
  // this message is kept.
  im::GroupChatMessage m = own;
  m.sender = im::UID("mike@localhost");
  m.body = u"to the group";
  host.OnGroupMessage(m);
  m.body = u"just to you";
  host.OnTempMessage(m);
  EXPECT_EQ(host.PendingCount("42"), 1u);
  EXPECT_EQ(host.PendingCount("42|mike@localhost"), 1u);
  EXPECT_EQ(host.PendingCount("mike@localhost"), 0u);
  EXPECT_EQ(cache_.LoadGroupHistory("42", 0, kNow, 0).front().content, "to the group");
  // The temporary chat is stored among the contact histories under its combined key, not among the
  // group's records.
  EXPECT_EQ(cache_.LoadContactHistory("42|mike@localhost", 0, kNow, 0).front().content,
            "just to you");
}

// Closing a tab brings its right neighbour forward, or the left one when nothing stands to its
// right. With tabs a, b, c: closing b shows c, closing c shows b, and closing a shows b even
// though c was in front.
TEST_F(ChatWindowTest, ClosingATabShowsItsNeighbour) {
  struct Case {
    std::vector<std::string> open;  // shown in this order; the last is current
    std::string close;
    std::string shownAfter;
  } cases[] = {
      {{"a@x"}, "a@x", ""},
      {{"a@x", "b@x", "c@x", "b@x"}, "b@x", "c@x"},
      {{"a@x", "b@x", "c@x"}, "c@x", "b@x"},
      {{"a@x", "b@x", "c@x"}, "a@x", "b@x"},  // a tab that was not shown
  };
  for (const Case& c : cases) {
    CUIChatContainerWnd host(context_);
    ASSERT_TRUE(host.Create(parent_.m_hWnd, gdi::RECT{0, 0, 600, 600}));
    host.ShowWindow(ui::SW_SHOW);
    for (const std::string& key : c.open) {
      // A key may be listed twice to bring an earlier tab back to the front; the window is made
      // the first time only.
      if (!host.FindChat(key)) host.CreateChat(ChatTargetContact, key, key);
      host.ShowChat(key, true);
    }
    // Each ShowChat above reported its key as read. They are forgotten here so that the check
    // below sees just the neighbour that the close brought forward.
    unread_.clear();
    host.CloseChat(c.close);
    EXPECT_EQ(host.CurrentKey(), c.shownAfter) << c.close;
    EXPECT_FALSE(host.Tabs().Has(c.close));
    // Closing removes the tab and hides the window but does not destroy it: FindChat() still
    // returns it, which is what lets a conversation be reopened with its page.
    EXPECT_FALSE(host.FindChat(c.close)->IsWindowVisible());
    // With the last tab closed the host hides itself as well, as in the first case, where nothing
    // is left to show.
    EXPECT_EQ(host.IsWindowVisible(), !c.shownAfter.empty()) << c.close;
    if (!c.shownAfter.empty()) {
      EXPECT_TRUE(host.FindChat(c.shownAfter)->IsWindowVisible());
      EXPECT_EQ(unread_, std::vector<std::string>{c.shownAfter});
    }
  }
}

// Follows one conversation through close and reopen. The window object and its page survive, and a
// message that arrives meanwhile is added to the same page.
TEST_F(ChatWindowTest, AReopenedConversationKeepsItsPageAndContactsAskForTheirVCard) {
  CUIChatContainerWnd host(context_);
  ASSERT_TRUE(host.Create(parent_.m_hWnd, gdi::RECT{0, 0, 600, 600}));
  host.ShowWindow(ui::SW_SHOW);
  CUIChatWnd* bob = host.CreateChat(ChatTargetContact, "bob@localhost", "Bob");
  host.CreateChat(ChatTargetGroup, "42", "Team");
  host.ShowChat("bob@localhost", true);
  host.ShowChat("bob@localhost", true);  // already in front: nothing happens
  host.ShowChat("42", true);
  host.OnChatMessage(im::UID("bob@localhost"), u"", u"still here", kNow);
  bob->FlushQueues();
  host.CloseChat("bob@localhost");
  EXPECT_EQ(host.CurrentKey(), "42");
  // A click on the tab of a closed conversation shows it again, with the same window as before.
  host.OnTabClick("bob@localhost");
  EXPECT_EQ(host.FindChat("bob@localhost"), bob);
  EXPECT_NE(PageText(bob).find("still here"), std::string::npos);
  // Two requests for four shows: the first show of bob and the reopening each ask once, the
  // repeated show asks nothing, and the group asks for no vCard.
  EXPECT_EQ(vCards_, (std::vector<std::string>{"bob@localhost", "bob@localhost"}));
  // Showing a key that has no window is harmless and returns an empty string.
  EXPECT_EQ(host.ShowChat("nobody@x", true), "");
}

// In a host 300 wide, the drop button takes the rightmost 25 pixels and the tab strip the 275 left
// of it. The strip is 27 high against the button's 26, and the chat starts at 27, directly below
// the strip.
TEST_F(ChatWindowTest, TheStripAndDropButtonTakeTheHostsTop) {
  CUIChatContainerWnd host(context_);
  ASSERT_TRUE(host.Create(parent_.m_hWnd, gdi::RECT{0, 0, 300, 400}));
  EXPECT_EQ(host.DropButtonRect(), (gdi::RECT{275, 0, 300, 26}));
  EXPECT_EQ(host.StripRect(), (gdi::RECT{0, 0, 275, 27}));
  CUIChatWnd* chat = host.CreateChat(ChatTargetContact, "bob@localhost", "Bob");
  host.ShowChat("bob@localhost", true);
  gdi::RECT r = chat->GetWindowRect();
  // GetWindowRect() gives screen coordinates, while the expected rectangle is counted from the
  // host's own corner.
  host.ScreenToClient(&r);
  EXPECT_EQ(r, (gdi::RECT{0, 27, 300, 400}));
}

TEST_F(ChatWindowTest, HistoryLoadsOldestFirstWithItsProgress) {
  for (int i = 1; i <= 4; ++i)
    ASSERT_TRUE(cache_.SaveContactMessage("bob@localhost",
                                          i % 2 ? "bob@localhost" : "alice@localhost",
                                          "记录" + std::to_string(i), kNow - 100 + i));
  // Two hundred days back lies outside the requested period, so this record must add neither text
  // nor a progress step.
  ASSERT_TRUE(
      cache_.SaveContactMessage("bob@localhost", "bob@localhost", "太旧", kNow - 200 * 86400));
  CUIChatContainerWnd host(context_);
  ASSERT_TRUE(host.Create(parent_.m_hWnd, gdi::RECT{0, 0, 600, 600}));
  CUIChatWnd* chat = host.CreateChat(ChatTargetContact, "bob@localhost", "Bob");
  chat->LoadHistory(ChatHistoryToday, 0);
  // One title per record, with the share done before that record: with four records 0/4, 1/4, 2/4
  // and 3/4, so the row ends at 75% and not at 100%. The old record is not counted in the total.
  EXPECT_EQ(chat->LastHistoryTitles(),
            (std::vector<std::string>{"正在读取聊天记录 0%", "正在读取聊天记录 25%",
                                      "正在读取聊天记录 50%", "正在读取聊天记录 75%"}));
  std::string text = PageText(chat);
  EXPECT_NE(After(text, "记录4", After(text, "记录3", After(text, "记录2", text.find("记录1")))),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("太旧"), std::string::npos);
  // An unknown sender shows with the user part of the account.
  EXPECT_NE(text.find("bob"), std::string::npos);
  // A later message continues below the newest record.
  chat->AppendMessage(ChatMessageItem{
      ChatTargetContact, "bob@localhost", "bob@localhost", "新的", "2026-06-01", "12:00:01", {}});
  chat->FlushQueues();
  text = PageText(chat);
  EXPECT_GT(text.find("新的"), text.find("记录4"));
  // A chosen period reloads even while messages wait.
  chat->AppendMessage(ChatMessageItem{
      ChatTargetContact, "bob@localhost", "bob@localhost", "等待", "2026-06-01", "12:00:02", {}});
  // Unlike the opening load, which gives way to waiting messages, a period chosen by the user
  // reloads at once. The second message is still in the window's queue at this point.
  chat->OnHistoryPeriod(ChatHistoryItem{"7天", {}, ChatHistoryWeek});
  // Still four: the messages appended above were given to the window alone and never reached the
  // cache, so the reload finds the same records as before.
  EXPECT_EQ(chat->LastHistoryTitles().size(), 4u);
  chat->FlushQueues();
  text = PageText(chat);
  // For the same reason the reload cannot bring this text back, while "等待", still queued when the
  // page was cleared, is shown below the reloaded records.
  EXPECT_EQ(text.find("新的"), std::string::npos);  // the reload cleared the page
  EXPECT_GT(text.find("等待"), text.find("记录4"));
  ASSERT_EQ(inputs_.size(), 1u);
  // The input part is told that the page was emptied for a history load, so this clearing differs
  // from the one by the user's menu command, which reports false.
  EXPECT_EQ(inputs_[0]->cleared.back(), true);
}

// Text from the other side holds tags, a script handler, a word in braces and closing table cells,
// and its style holds a quote that would end the attribute. All of the text must be readable on
// the page: had it been taken as markup, the tags would be missing from the page text.
TEST_F(ChatWindowTest, PeerTextReachesThePageAsText) {
  CUIChatWnd chat(context_);
  ASSERT_TRUE(chat.Create(parent_.m_hWnd));
  chat.SetKind(ChatTargetContact);
  ASSERT_TRUE(chat.PageLoaded());
  const std::string evil = "<img src=x onerror=alert(1)>{Content}</td></tr>";
  chat.AppendMessage(
      ChatMessageItem{ChatTargetContact,
                      "bob@localhost",
                      "bob@localhost",
                      WrapStyledText("font-family:x' onload='y; color:#ff0000; ", evil),
                      "2026-06-01",
                      "12:00:00",
                      {}});
  // Notices take a separate way to the page, so they are checked for the same treatment.
  chat.AddNotice("<b>notice</b>");
  chat.FlushQueues();
  const std::string text = PageText(&chat);
  EXPECT_NE(text.find(evil), std::string::npos) << text;
  EXPECT_NE(text.find("<b>notice</b>"), std::string::npos) << text;
}

// The window answers WM_GETMINMAXINFO by cutting the largest size to the screen and raising the
// least height to kMinHeight. The least width of 120 that it was handed is left alone.
TEST_F(ChatWindowTest, ItsSizeStaysWithinTheScreenAndItsLeastHeight) {
  CUIChatWnd chat(context_);
  ASSERT_TRUE(chat.Create(parent_.m_hWnd));
  ui::MINMAXINFO info{};
  info.ptMinTrackSize = gdi::POINT{120, 40};
  info.ptMaxSize = gdi::POINT{100000, 100000};
  info.ptMaxTrackSize = gdi::POINT{INT32_MAX, INT32_MAX};
  // The message carries a pointer to the local structure; that works because SendMessage returns
  // after the window has filled it in.
  chat.SendMessage(ui::WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  const gdi::POINT screen{ui::GetSystemMetrics(ui::SM_CXSCREEN), ui::GetSystemMetrics(ui::SM_CYSCREEN)};
  // Guards the comparisons below, which would mean nothing with a screen of no size.
  ASSERT_GT(screen.x, 0);
  EXPECT_EQ(info.ptMaxSize, screen);
  EXPECT_EQ(info.ptMaxTrackSize, screen);
  EXPECT_EQ(info.ptMinTrackSize, (gdi::POINT{120, CUIChatWnd::kMinHeight}));
}

TEST_F(ChatWindowTest, TheInputPartSitsInItsPlaceAndGetsTheSendCommands) {
  CUIChatWnd chat(context_);
  ASSERT_TRUE(chat.Create(parent_.m_hWnd));
  chat.SetKind(ChatTargetContact);
  chat.SetTarget("bob@localhost");
  ASSERT_EQ(inputs_.size(), 1u);
  RecordingInput* input = inputs_[0];
  // The place of control 1228 with its top raised by 25.
  EXPECT_EQ(input->created, (gdi::RECT{40, 375, 500, 510}));
  // The send buttons reach the window as ordinary commands. The window passes them on to the input
  // part and does no sending itself.
  chat.SendMessage(ui::WM_COMMAND, CUIChatWnd::kSendButton, 0);
  chat.SendMessage(ui::WM_COMMAND, CUIChatWnd::kSendMode, 0);
  EXPECT_EQ(input->sends, 1);
  EXPECT_EQ(input->modes, 1);
  chat.FlushQueues();
  EXPECT_NE(PageText(&chat).find("sent from bob@localhost"), std::string::npos);
  // Clearing the messages empties both the page and the typed input.
  chat.ClearMessages();
  EXPECT_EQ(input->clears, 1);
  EXPECT_EQ(PageText(&chat).find("sent from"), std::string::npos);
  // The layout keeps the box's height and puts it above the bottom margin,
  // from the left margin to the send buttons.
  chat.SetWindowPos(nullptr, 0, 0, 600, 520, ui::SWP_NOZORDER);
  // The box was created 510 - 375 = 135 high and keeps that height: in a window 520 high its
  // bottom is at 510, 10 above the edge, which puts its top at 375 again. Its sides now come from
  // the layout and no longer from the creation rectangle.
  EXPECT_EQ(chat.Layout().sendBox, (gdi::RECT{10, 375, 505, 510}));
  EXPECT_EQ(chat.Layout().header, (gdi::RECT{0, 0, 600, 95}));
  EXPECT_EQ(chat.HistoryBandHeight(), 40);
}

// Writes each event as its kind and the peer it names, so one vector comparison checks which event
// came, for whom, how often and in what order.
class RecordingHeaderListener : public IUIChatHeaderEvent {
 public:
  void OnMeetingClick(const std::string& p) override { events.push_back("meeting " + p); }
  void OnVoiceClick(const std::string& p) override { events.push_back("voice " + p); }
  void OnVideoClick(const std::string& p) override { events.push_back("video " + p); }
  void OnMeetingDropDown(const std::string& p) override { events.push_back("meeting-drop " + p); }
  void OnVoiceDropDown(const std::string& p) override { events.push_back("voice-drop " + p); }
  void OnVideoDropDown(const std::string& p) override { events.push_back("video-drop " + p); }
  void OnAvatarClick(const std::string& p) override { events.push_back("avatar " + p); }
  std::vector<std::string> events;
};

// A header accepts a click only when the clock shows a later second than that of the last accepted
// click, and that second is shared by all headers and all their buttons. At 1000 the first voice
// click passes and the next two are refused; 1001 lets one through; back at 1000 the meeting click
// is refused.
TEST_F(ChatWindowTest, HeaderClicksAreThrottledAcrossEveryHeader) {
  int64_t now = 1000;
  // The last accepted second belongs to the throttle, not to a header, so it outlives the windows
  // of earlier tests and has to be forgotten first.
  ChatClickThrottle::Reset();
  ChatClickThrottle::SetClock([&] { return now; });
  CUIChatHeaderWnd one(0, &cache_), two(0, &cache_);
  RecordingHeaderListener l1, l2;
  std::vector<std::string> refused;
  for (auto* h : {&one, &two}) {
    ASSERT_TRUE(h->Create(parent_.m_hWnd, gdi::RECT{0, 0, 600, 95}));
    // Called in place of the listener when a click is refused; with three refusals the text is
    // recorded three times.
    h->onRefused = [&](const std::string& text) { refused.push_back(text); };
  }
  one.AddListener(&l1);
  two.AddListener(&l2);
  one.SetPeer("bob@localhost", "");
  two.SetPeer("carol@localhost", "");
  one.OnDropButtonClick(one.VoiceButton());
  one.OnDropButtonClick(one.VoiceButton());  // same second
  two.OnDropButtonClick(two.VideoButton());  // another window, same second
  now = 1001;
  two.OnDropButtonDropDown(two.VoiceButton());
  now = 1000;  // the clock went back
  one.OnDropButtonClick(one.MeetingButton());
  EXPECT_EQ(l1.events, std::vector<std::string>{"voice bob@localhost"});
  EXPECT_EQ(l2.events, std::vector<std::string>{"voice-drop carol@localhost"});
  EXPECT_EQ(refused, (std::vector<std::string>(3, "操作太频繁")));
  // The clock captured a local variable by reference, so it must be removed before the test
  // returns.
  ChatClickThrottle::SetClock({});
}

// Kind 1 makes the group form of the header with the meeting button alone; kind 0 is for a single
// person and has the voice and video buttons.
TEST_F(ChatWindowTest, HeaderTitlesAndButtonsByKind) {
  CUIChatHeaderWnd group(1, &cache_), temp(0, &cache_);
  ASSERT_TRUE(group.Create(parent_.m_hWnd, gdi::RECT{0, 0, 600, 95}));
  ASSERT_TRUE(temp.Create(parent_.m_hWnd, gdi::RECT{0, 0, 600, 95}));
  EXPECT_NE(group.MeetingButton(), nullptr);
  EXPECT_EQ(group.VoiceButton(), nullptr);
  EXPECT_EQ(group.VideoButton(), nullptr);
  EXPECT_NE(temp.VoiceButton(), nullptr);
  EXPECT_NE(temp.VideoButton(), nullptr);
  temp.SetPeer("mike@localhost", "");
  // The title is the user part of the account followed by a space; without a group nothing comes
  // after that space.
  EXPECT_EQ(temp.Title(), "mike ");
  temp.SetPeer("", "42");  // no peer: unchanged
  EXPECT_EQ(temp.Peer(), "mike@localhost");
  temp.SetPeer("mike@localhost", "42");
  // Group 42 is not in the cache, so its number is shown in place of its name as well as in the
  // brackets. A cached group shows its name there, as in "Rock & Roll(42)".
  EXPECT_EQ(temp.Title(), "mike 来自群组 42(42)");
  EXPECT_EQ(temp.AvatarRect(), (gdi::RECT{20, 10, 95, 85}));

  // A temporary chat's key gives the header the member and the group.
  CUIChatWnd chat(context_);
  ASSERT_TRUE(chat.Create(parent_.m_hWnd));
  chat.SetKind(ChatTargetTemporary);
  // The key is split at the bar: 42 becomes the group and mike@localhost the peer.
  chat.SetTarget("42|mike@localhost");
  EXPECT_EQ(chat.Header()->Peer(), "mike@localhost");
  EXPECT_EQ(chat.Header()->Title(), "mike 来自群组 42(42)");
  chat.SetTarget("mike@localhost");
  // A key without a bar also removes the group that the earlier key had set.
  EXPECT_EQ(chat.Header()->Title(), "mike ");
}

// The start button has two parts, the face and its drop arrow, and each has its own event.
class RecordingGroupHeaderListener : public IUIChatGroupHeaderEvent {
 public:
  void OnStartMeetingClick(const std::string& g) override { events.push_back("start " + g); }
  void OnStartMeetingDropDown(const std::string& g) override { events.push_back("drop " + g); }
  std::vector<std::string> events;
};

// The group header: its lines from the cached group, and each part of the
// start button taking one click a second across every group header.
TEST_F(ChatWindowTest, GroupHeaderLinesAndItsTwoClickParts) {
  // The header takes its lines from the cached group, so the groups are stored before SetGroup()
  // names them. The "&" in the name checks that the title is passed through unchanged, and group
  // 43 has no announcement, so that its line shows the bare label.
  cache_.SetGroup("42", im::Group(im::GID(42), u"Rock & Roll", u"", u"Friday 8pm", u""));
  cache_.SetGroup("43", im::Group(im::GID(43), u"Quiet", u"", u"", u""));
  int64_t now = 2000;
  ChatClickThrottle::Reset();
  ChatClickThrottle::SetClock([&] { return now; });
  CUIChatGroupHeaderWnd one(&cache_), two(&cache_);
  RecordingGroupHeaderListener l1, l2;
  std::vector<std::string> refused;
  for (auto* h : {&one, &two}) {
    ASSERT_TRUE(h->Create(parent_.m_hWnd, gdi::RECT{0, 0, 600, 95}));
    h->onRefused = [&](const std::string& text) { refused.push_back(text); };
  }
  one.AddListener(&l1);
  two.AddListener(&l2);
  one.SetGroup("42");
  two.SetGroup("43");
  EXPECT_EQ(one.Title(), "Rock & Roll(42)");
  EXPECT_EQ(one.AnnouncementLine(), "公告：Friday 8pm");
  EXPECT_EQ(two.AnnouncementLine(), "公告：");
  ASSERT_NE(one.StartButton(), nullptr);
  // Each part of the button has its own last second, shared by all group headers. At 2000 the face
  // and the arrow of the first header both pass, and the face of the second is refused because the
  // face was already used. At 2001 the second header's face passes. The call with a null button
  // gives neither an event nor a refusal.
  one.OnDropButtonClick(one.StartButton());
  one.OnDropButtonDropDown(one.StartButton());  // the other part, same second
  two.OnDropButtonClick(two.StartButton());     // another header, same second
  one.OnDropButtonClick(nullptr);                // not its button
  now = 2001;
  two.OnDropButtonClick(two.StartButton());
  EXPECT_EQ(l1.events, (std::vector<std::string>{"start 42", "drop 42"}));
  EXPECT_EQ(l2.events, std::vector<std::string>{"start 43"});
  EXPECT_EQ(refused, std::vector<std::string>{"操作太频繁"});
  ChatClickThrottle::SetClock({});

  // A group conversation carries the group header, which starts a meeting
  // for the group.
  std::vector<std::string> started;
  // Set in the context before the window is made from it, so that the window's group header finds
  // the hook.
  context_.startConference = [&](const std::string& target, int kind) {
    started.push_back(target + "/" + std::to_string(kind));
  };
  CUIChatWnd chat(context_);
  ASSERT_TRUE(chat.Create(parent_.m_hWnd));
  chat.SetKind(ChatTargetGroup);
  chat.SetTarget("42");
  // A window has one of two headers, by its kind: a group conversation has no contact header, so
  // callers must expect null from Header().
  EXPECT_EQ(chat.Header(), nullptr);
  ASSERT_NE(chat.GroupHeader(), nullptr);
  EXPECT_EQ(chat.GroupHeader()->Title(), "Rock & Roll(42)");
  ChatClickThrottle::Reset();
  chat.GroupHeader()->OnDropButtonClick(chat.GroupHeader()->StartButton());
  EXPECT_EQ(started, std::vector<std::string>{"42/" + std::to_string(ChatTargetGroup)});
}

class PeriodListener : public IChatHistoryListener {
 public:
  void OnHistoryPeriod(ChatHistoryItem item) override { periods.push_back(item.period); }
  std::vector<ChatHistoryPeriod> periods;
};

// Packs a point as mouse messages carry it: x in the low 16 bits, y above them. For example, (5,
// 3) gives 3 * 65536 + 5 = 196613. The mask keeps a negative x from spilling into y.
LPARAM At(gdi::POINT p) { return static_cast<LPARAM>((p.y << 16) | (p.x & 0xFFFF)); }

gdi::POINT Centre(const gdi::RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// The bar is a row of nine texts, and those with a period act as links. A click counts when button
// down and button up fall on the same link.
TEST_F(ChatWindowTest, HistoryBarRangesAreLinksAndTheRestIsText) {
  CUIChatHistoryTools bar;
  PeriodListener listener;
  ASSERT_TRUE(bar.Create(parent_.m_hWnd, gdi::RECT{0, 0, 600, 20}));
  bar.SetListener(&listener);
  ASSERT_EQ(bar.HitTest({-100, -100}), -1);
  const auto& items = bar.Items();
  ASSERT_EQ(items.size(), 9u);
  // Checks each text at its centre: a text with a period must give an index, one without must give
  // -1.
  for (size_t i = 0; i < items.size(); ++i)
    EXPECT_EQ(bar.HitTest(Centre(items[i].place)) >= 0, items[i].period != 0) << items[i].text;

  auto click = [&](size_t down, size_t up) {
    bar.SendMessage(ui::WM_LBUTTONDOWN, 0, At(Centre(items[down].place)));
    bar.SendMessage(ui::WM_LBUTTONUP, 0, At(Centre(items[up].place)));
  };
  // Of these three clicks the first alone reports a period. The second is released on another link
  // and the third is on plain text, so the listener's count stays at one.
  click(7, 7);  // 30天
  EXPECT_EQ(listener.periods, std::vector<ChatHistoryPeriod>{ChatHistoryMonth});
  EXPECT_EQ(bar.Selected(), 7);
  click(1, 3);  // pressed on 今天, released on 昨天
  click(0, 0);  // plain text
  EXPECT_EQ(listener.periods.size(), 1u);
  bar.ClearSelection();
  EXPECT_EQ(bar.Selected(), -1);

  // A bar narrower than its texts starts left of its edge.
  CUIChatHistoryTools narrow;
  ASSERT_TRUE(narrow.Create(parent_.m_hWnd, gdi::RECT{0, 0, 40, 20}));
  narrow.HitTest({0, 0});
  EXPECT_LT(narrow.Items().front().place.left, 0);
}

TEST_F(ChatWindowTest, PageMenuCommands) {
  CUIChatWnd chat(context_);
  ASSERT_TRUE(chat.Create(parent_.m_hWnd));
  chat.SetKind(ChatTargetContact);
  chat.SetTarget("bob@localhost");
  chat.AppendMessage(ChatMessageItem{
      ChatTargetContact, "bob@localhost", "bob@localhost", "一行", "2026-06-01", "12:00:00", {}});
  chat.FlushQueues();
  // The bar is used before the page is cleared, so that the later check for no selection is made
  // on a bar that has been pressed.
  chat.HistoryBar().SendMessage(ui::WM_LBUTTONDOWN, 0,
                                At(Centre(chat.HistoryBar().Items()[1].place)));
  chat.RunPageCommand(1002);  // select all
  EXPECT_TRUE(chat.View().HasSelection());
  chat.RunPageCommand(1004);  // clear all
  EXPECT_EQ(PageText(&chat).find("一行"), std::string::npos);
  EXPECT_EQ(chat.HistoryBar().Selected(), -1);
  ASSERT_EQ(inputs_.size(), 1u);
  // Exactly one clearing was reported, with false: it came from the user and not from a history
  // load.
  EXPECT_EQ(inputs_[0]->cleared, std::vector<bool>{false});
  chat.RunPageCommand(0);  // the menu closed without a choice
}

TEST_F(ChatWindowTest, ScreenshotMatchesGolden) {
  // The picture is taken from the parent window, so the parent gets the same 700 by 600 as the
  // host; SetUp() made it larger.
  parent_.SetWindowPos(nullptr, 0, 0, 700, 600, ui::SWP_NOZORDER);
  CUIChatContainerWnd host(context_);
  ASSERT_TRUE(host.Create(parent_.m_hWnd, gdi::RECT{0, 0, 700, 600}));
  host.ShowWindow(ui::SW_SHOW);
  CUIChatWnd* chat = host.CreateChat(ChatTargetContact, "bob@localhost", "Bob");
  host.ShowChat("bob@localhost", true);
  // The messages below have to come after this load. Without the wait, the load could find
  // messages waiting or run between them, and the page would depend on timing.
  ASSERT_TRUE(wtest::PumpUntil([&] { return chat->HistoryLoadCount() == 1; }));  // the opening load
  host.OnChatMessage(im::UID("bob@localhost"), u"", u"你好，Alice！", kNow - 60);
  host.OnChatMessage(
      im::UID("bob@localhost"), u"",
      Utf8ToWide(WrapStyledText(
          "font-family:Arial; font-size:16; color:#c00000; font-weight:bold; ", "红色的粗体字")),
      kNow - 30);
  host.OnChatMessage(im::UID("bob@localhost"), u"",
                     u"[a:0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9:qva&3200]", kNow - 20);
  chat->AddNotice("对方取消了语音通话.");
  // Order matters for the picture: the flush puts the queued messages on the page, the pump
  // handles what that posted, and the forced update then paints the windows.
  chat->FlushQueues();
  wtest::PumpAll();
  // Paints a window before its children, so that the children end up on top. A std::function is
  // needed because the lambda calls itself through its captured reference.
  std::function<void(HWND)> update = [&](HWND w) {
    ui::UpdateWindow(w);
    for (HWND c : ui::GetChildren(w)) update(c);
  };
  update(parent_.m_hWnd);
  std::optional<gdi::Bitmap> shot = ui::CaptureWindowSurface(parent_.m_hWnd);
  ASSERT_TRUE(shot.has_value());
  EXPECT_TRUE(wtest::MatchesGolden(*shot, "chat-window.png"));
}

// A call placed from the header's voice button that the partner finds
// busy: the conversation is back in its text layout with the notice.
TEST_F(ChatWindowTest, ACallNoticeMatchesGolden) {
  parent_.SetWindowPos(nullptr, 0, 0, 700, 600, ui::SWP_NOZORDER);
  // Declared before the host, so it outlives it: the host's calls reach this object through the
  // hooks below.
  calltest::FakeVideo video;
  context_.acquireCallVideo = [&video]() -> p2p::P2PVideo* { return &video; };
  context_.releaseCallVideo = [] {};
  CUIChatContainerWnd host(context_);
  ASSERT_TRUE(host.Create(parent_.m_hWnd, gdi::RECT{0, 0, 700, 600}));
  host.ShowWindow(ui::SW_SHOW);
  CUIChatWnd* chat = host.CreateChat(ChatTargetContact, "bob@localhost", "Bob");
  host.ShowChat("bob@localhost", true);
  ASSERT_TRUE(wtest::PumpUntil([&] { return chat->HistoryLoadCount() == 1; }));
  chat->OnVoiceClick("bob@localhost");
  EXPECT_TRUE(chat->InCallMode());
  // The invitation reaches the video object some time after the click, so the test waits for it
  // before it lets the partner refuse.
  ASSERT_TRUE(wtest::PumpUntil([&] { return !video.Take().empty(); }));  // the invitation went out
  host.Calls().OnRefuse(true, im::UID("bob@localhost"), u"busy");
  // The refusal also takes effect through the message loop and not inside OnRefuse(), so the state
  // is checked after pumping.
  ASSERT_TRUE(wtest::PumpUntil([&] { return !host.Calls().IsInCall(); }));
  EXPECT_FALSE(chat->InCallMode());
  chat->FlushQueues();
  wtest::PumpAll();
  EXPECT_NE(PageText(chat).find("对方正忙，无法接听您的呼叫，请稍后重试."), std::string::npos);
  std::function<void(HWND)> update = [&](HWND w) {
    ui::UpdateWindow(w);
    for (HWND c : ui::GetChildren(w)) update(c);
  };
  update(parent_.m_hWnd);
  std::optional<gdi::Bitmap> shot = ui::CaptureWindowSurface(parent_.m_hWnd);
  ASSERT_TRUE(shot.has_value());
  EXPECT_TRUE(wtest::MatchesGolden(*shot, "call-notice.png"));
}

// The host's ring timer: each tick of timer 11 is one ring of the minute;
// the 20th withdraws the call with its notice.
TEST_F(ChatWindowTest, TheHostsRingTimerWithdrawsAnUnansweredCall) {
  calltest::FakeVideo video;
  context_.acquireCallVideo = [&video]() -> p2p::P2PVideo* { return &video; };
  context_.releaseCallVideo = [] {};
  CUIChatContainerWnd host(context_);
  ASSERT_TRUE(host.Create(parent_.m_hWnd, gdi::RECT{0, 0, 600, 600}));
  CUIChatWnd* chat = host.CreateChat(ChatTargetContact, "bob@localhost", "Bob");
  ASSERT_TRUE(host.Calls().StartCall("bob@localhost", true));
  std::vector<std::string> requests;
  // Take() hands over the requests gathered so far and empties the recorder, so they are collected
  // in a list that lives across calls. A line that arrived together with an earlier one is then
  // still found.
  auto requested = [&](const std::string& line) {
    return wtest::PumpUntil([&] {
      for (std::string& r : video.Take()) requests.push_back(std::move(r));
      return std::find(requests.begin(), requests.end(), line) != requests.end();
    });
  };
  ASSERT_TRUE(requested("Invite bob@localhost video"));
  // The timer message is sent directly, so no real time passes. Nineteen ticks leave the call
  // ringing, one short of the limit.
  for (int tick = 1; tick < 20; ++tick) host.SendMessage(ui::WM_TIMER, ChatCalls::kOutgoingRingTimer);
  EXPECT_EQ(host.Calls().OutgoingTicks(), 19);
  EXPECT_TRUE(host.Calls().IsInCall());
  host.SendMessage(ui::WM_TIMER, 99);  // not a ring
  EXPECT_EQ(host.Calls().OutgoingTicks(), 19);
  host.SendMessage(ui::WM_TIMER, ChatCalls::kOutgoingRingTimer);
  EXPECT_FALSE(host.Calls().IsInCall());
  EXPECT_FALSE(chat->InCallMode());
  ASSERT_TRUE(requested("Cancel bob@localhost"));
  // The notice passes through the window's queue, so the queue is flushed on each turn of the
  // wait.
  EXPECT_TRUE(wtest::PumpUntil([&] {
    chat->FlushQueues();
    return PageText(chat).find("呼叫无人接听.") != std::string::npos;
  })) << PageText(chat);
}

// Events of the strip are answered later through the message loop, because the strip is still
// working with its items when it reports them. After a, b and c are opened: a click shows a,
// closing a shows b, and a middle click closes b and shows c.
TEST_F(ChatWindowTest, StripEventsReachTheHostAfterTheStripsOwnHandling) {
  CUIChatContainerWnd host(context_);
  ASSERT_TRUE(host.Create(parent_.m_hWnd, gdi::RECT{0, 0, 600, 600}));
  host.ShowWindow(ui::SW_SHOW);
  for (const char* key : {"a@x", "b@x", "c@x"}) {
    host.CreateChat(ChatTargetContact, key, key);
    host.ShowChat(key, true);
  }
  // Gives the first item with that key, or null. The handlers take the item itself, so it is
  // looked up again for each event.
  auto item = [&](const std::string& key) -> CUITabItem* {
    for (CUITabItem* i : host.Strip().GetItems())
      if (i->Key() == key) return i;
    return nullptr;
  };
  host.OnItemClick(&host.Strip(), item("a@x"));
  EXPECT_EQ(host.CurrentKey(), "c@x");  // not inside the strip's handler
  ASSERT_TRUE(wtest::PumpUntil([&] { return host.CurrentKey() == "a@x"; }));
  host.OnCloseClick(&host.Strip(), item("a@x"));
  ASSERT_TRUE(wtest::PumpUntil([&] { return host.CurrentKey() == "b@x"; }));
  host.OnItemMClick(&host.Strip(), item("b@x"));
  ASSERT_TRUE(wtest::PumpUntil([&] { return host.CurrentKey() == "c@x"; }));
  // Reopened before the strip removed its tab: one tab again, after the removal.
  host.ShowChat("a@x", true);
  ASSERT_TRUE(wtest::PumpUntil([&] { return !host.Strip().HasItem("b@x"); }));
  std::vector<std::string> keys;
  for (CUITabItem* i : host.Strip().GetItems()) keys.push_back(i->Key());
  // Reopening a put it behind c, at the end of the strip, and not back in its old place.
  EXPECT_EQ(keys, (std::vector<std::string>{"c@x", "a@x"}));
  EXPECT_EQ(host.Tabs().Items().size(), 2u);
  // Choices count from 1, so this is the first tab of the strip, c.
  host.OnDropDownChoice(1);
  EXPECT_EQ(host.CurrentKey(), "c@x");
  // Closed and opened again before the strip's removal ran.
  host.CloseChat("a@x");
  host.ShowChat("a@x", true);
  // For a moment the strip holds c, the closed tab of a and the new tab of a. The delayed removal
  // must take the closed one and leave the new one, although both have the same key.
  EXPECT_EQ(host.Strip().GetItems().size(), 3u);
  ASSERT_TRUE(wtest::PumpUntil([&] { return host.Strip().GetItems().size() == 2; }));
  EXPECT_TRUE(host.Strip().HasItem("a@x"));
  EXPECT_EQ(host.CurrentKey(), "a@x");
}

TEST_F(ChatWindowTest, CallNoticesReadAsTheUserSeesThem) {
  CUIChatWnd chat(context_);
  ASSERT_TRUE(chat.Create(parent_.m_hWnd));
  chat.NotifyCallCancelled(true);
  chat.NotifyCallCancelled(false);
  // 3 * 3600 + 4 * 60 + 5 = 11045 seconds, shown as 03:04:05. Hours have at least two digits and
  // are not wrapped at a day: 360000 seconds below read 100:00:00.
  chat.NotifyCallEnded(3 * 3600 + 4 * 60 + 5);
  chat.NotifyCallEnded(59);
  chat.NotifyCallEnded(100 * 3600);
  // There is no call at this moment, and the notice is shown all the same.
  chat.EndCallWithNotice("对方已挂断.");
  chat.FlushQueues();
  const std::string text = PageText(&chat);
  size_t at = 0;
  for (const char* line :
       {"对方取消了视频通话.", "对方取消了语音通话.", "通话结束，持续时间03:04:05",
        "通话结束，持续时间00:00:59", "通话结束，持续时间100:00:00", "对方已挂断."}) {
    // The search goes on from the last match, so the notices must stand in the order they were
    // given. Once a line is missing, the checks for those after it fail too.
    at = After(text, line, at);
    EXPECT_NE(at, std::string::npos) << line << "\n" << text;
  }
}

TEST_F(ChatWindowTest, ADoubleClickOpensOnlyAPictureTheWindowShowed) {
  // The desktop opener is a recorder that writes down its one argument.
  const std::filesystem::path log = data_.path() / "opened.txt";
  const std::filesystem::path opener = data_.path() / "opener.sh";
  // Appends one line for each start, so the number of lines in the log is the number of pictures
  // opened.
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log.string() << "'\n";
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  os::SetDesktopOpener(opener.string());
  const std::filesystem::path picture = data_.path() / "picture.png";
  std::filesystem::copy_file(
      std::filesystem::path(QV_SKIN_FILE).parent_path() / "tool" / "conf_btn_n.png", picture);

  CUIChatWnd chat(context_);
  ASSERT_TRUE(chat.Create(parent_.m_hWnd));
  chat.SetKind(ChatTargetContact);
  chat.SetWindowPos(nullptr, 0, 0, 600, 520, ui::SWP_NOZORDER);
  // The two ids differ only in their first character. Just this one is given a picture file below;
  // the other stays a placeholder.
  const std::string shown = "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";
  const std::string fetching = "1a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";
  for (const std::string& id : {shown, fetching})
    chat.AppendMessage(ChatMessageItem{ChatTargetContact,
                                       "bob@localhost",
                                       "bob@localhost",
                                       ChatMarkup::FormatTag({"i", id, "png"}),
                                       "2026-06-01",
                                       "12:00:00",
                                       {}});
  chat.FlushQueues();
  ASSERT_TRUE(chat.View().SetImage(shown, picture));
  web::HtmlView* view = chat.View().View();
  // The place of the picture on the page is not known to the test, so it double-clicks the whole
  // view on a grid of 8 by 4 pixels, which covers the shown picture, the placeholder and the text
  // around them.
  for (int y = 0; y < view->Height(); y += 4)
    for (int x = 0; x < view->Width(); x += 8) view->DoubleClick(x, y);
  // Every double-click on the shown picture opened it; the one still
  // fetching (its placeholder named by the page) opened nothing.
  ASSERT_TRUE(wtest::PumpUntil([&] { return std::filesystem::exists(log); }));
  std::ifstream in(log);
  std::string line;
  int opens = 0;
  while (std::getline(in, line)) {
    EXPECT_EQ(line, picture.string());
    ++opens;
  }
  // The number is not compared with the clicks that hit: it depends on the size of the picture on
  // the page, and the log is read as soon as it exists.
  EXPECT_GT(opens, 0);
  os::SetDesktopOpener("xdg-open");
}

// A main window as its panes see it, with a contacts pane that lends its
// contact cache.
class FakeFrame : public NullMainFrame {
 public:
  // One object serves both as a pane of the main window and as the source of the contact cache,
  // and it writes down whose information it was asked to show.
  class ContactsPane : public IMainFramePane, public IChatContactSource {
   public:
    explicit ContactsPane(CContactMgr* cache) : cache_(cache) {}
    bool CreatePane(ui::HWND, const gdi::RECT&, int) override { return true; }
    ui::HWND PaneWindow() const override { return nullptr; }
    CContactMgr* ChatContacts() override { return cache_; }
    void ShowUserInfo(const std::string& account) override { shownInfo.push_back(account); }
    std::vector<std::string> shownInfo;

   private:
    CContactMgr* cache_;
  };
  explicit FakeFrame(CContactMgr* cache) : contacts(cache) {}
  IMainFramePane* Pane(MainPaneKind kind) const override {
    // Pane() is const but has to return a pane that can be changed, hence the cast. The other
    // kinds give null, so the chat host must manage without them.
    return kind == MainPaneKind::kContacts ? const_cast<ContactsPane*>(&contacts) : nullptr;
  }
  bool IsMeeting() const override { return meeting; }
  ClientConfig* Settings() override { return settings; }
  ChatUserSettings ChatSettings() override {
    // Without the flag a test gets empty settings with no places to write to. With it, the
    // pointers lead to this frame's own fields, so the frame must outlive the pane that uses them.
    if (!withSettings) return {};
    return {&sendType, &fontStyle, [this] { ++saves; }};
  }
  ContactsPane contacts;
  ClientConfig* settings = nullptr;
  bool withSettings = false;
  // Atomic because the meeting question is asked on the sending thread while the test changes the
  // answer.
  std::atomic<bool> meeting{false};
  int sendType = 0;
  std::string fontStyle;
  int saves = 0;
};

TEST_F(ChatWindowTest, TheUsersTextStyleIsReadFromTheSettingsWhenTheyArriveAndWrittenBack) {
  im::ManagerBase* root = im::ManagerBase::GetInstance();
  ASSERT_EQ(root->Run(), 0);
  FakeFrame frame(&cache_);
  frame.withSettings = true;
  const std::string chosen = "font-family:黑体; font-size:16; color:#0a141e; font-weight:bold; ";
  {
    // The pane lives in an inner block so that it is destroyed before the IM library is released,
    // and because its destruction is the moment the style is written back.
    std::unique_ptr<IMainFramePane> pane = MakeMainPane(MainPaneKind::kChatHost, frame);
    ASSERT_TRUE(pane->CreatePane(parent_.m_hWnd, gdi::RECT{0, 0, 600, 500}, 77));
    wtest::PumpAll();
    // The account's settings load after the chat host has started.
    frame.fontStyle = chosen;
    CUIChatContainerWnd* host = dynamic_cast<IChatHostPane*>(pane.get())->ChatHost();
    ASSERT_TRUE(host->OpenChat(ChatTargetContact, "bob@localhost", "Bob"));
    frame.fontStyle.clear();  // what the main window holds is replaced at the end
  }
  // The field was emptied after the window had opened, so the text found here must have been
  // written by the pane as it closed, and it was saved once.
  EXPECT_EQ(frame.fontStyle, chosen);
  EXPECT_EQ(frame.saves, 1);
  root->Release();
  im::ManagerBase::DeleteInstance();
}

// The running program makes its input session when the chat host joins the
// main window, which may be before the log-on has named the account.
class LateAccountFrame : public FakeFrame {
 public:
  using FakeFrame::FakeFrame;
  // Empty until the test assigns self, which plays the part of the log-on.
  std::string GetSelfAccount() const override { return self; }
  std::string self;
};

// The call pane of a chat host made before the log-on named the account
// names the own side as the account is known when the call starts, and its
// speaker volume is the program's setting.
TEST_F(ChatWindowTest, TheCallPaneNamesTheOwnAccountNamedLaterAndKeepsTheVolumeInTheSettings) {
  im::ManagerBase* root = im::ManagerBase::GetInstance();
  ASSERT_EQ(root->Run(), 0);
  LateAccountFrame frame(&cache_);
  // Declared outside the inner block so that it outlives the pane that writes the volume to it.
  // Its folders all lie in the temporary directory.
  ClientConfig config(ClientConfig::Folders{
      data_.path(), [this](const std::string& name) { return data_.path() / name; }});
  frame.settings = &config;
  {
    std::unique_ptr<IMainFramePane> pane = MakeMainPane(MainPaneKind::kChatHost, frame);
    ASSERT_TRUE(pane->CreatePane(parent_.m_hWnd, gdi::RECT{0, 0, 600, 500}, 77));
    // Lets the work posted during creation run while the account is still empty, so the name can
    // only have been taken up later.
    wtest::PumpAll();
    frame.self = "alice@localhost";
    CUIChatContainerWnd* host = dynamic_cast<IChatHostPane*>(pane.get())->ChatHost();
    ASSERT_TRUE(host->OpenChat(ChatTargetContact, "bob@localhost", "Bob"));
    CUIChatWnd* chat = host->FindChat("bob@localhost");
    ASSERT_NE(chat, nullptr);
    chat->OnVoiceClick("bob@localhost");
    ASSERT_NE(chat->CallPane(), nullptr);
    // The call pane is known to the chat window by its handle; the object behind it is looked up
    // by that handle and checked for its type.
    auto* call = dynamic_cast<CUIP2PVideoWnd*>(CWnd::FromHandle(chat->CallPane()->Window()));
    ASSERT_NE(call, nullptr);
    ASSERT_NE(call->PictureArea(), nullptr);
    EXPECT_NE(call->PictureArea()->own_name().find("alice"), std::string::npos)
        << call->PictureArea()->own_name();
    EXPECT_NE(call->PictureArea()->peer_name(), "");
    call->Toolbar().OnVolumeChanged(77);
    EXPECT_EQ(config.m_audioOutputVolume, 77);
    // Ends the call before the pane and the library behind it are taken down.
    ui::SendMessage(chat->CallPane()->Window(), ui::WM_COMMAND, CUIVideoTool::kHangUp, 0);
  }
  root->Release();
  im::ManagerBase::DeleteInstance();
}

// While the session lasts, emoticon tags on every page show the default
// group's pictures; files received go into the account's folders once the
// account is known, which the session takes up before each window's input.
TEST_F(ChatWindowTest, TheInputSessionShowsEmoticonsAndFollowsTheAccountNamedLater) {
  im::ManagerBase* root = im::ManagerBase::GetInstance();
  ASSERT_EQ(root->Run(), 0);
  LateAccountFrame frame(&cache_);
  {
    ChatInputSession session(frame, &cache_, ChatInputSettings{});
    const std::string html = ChatMarkupToHtml("[e:smile:]");
    // rfind() with position 0 matches at the very start or not at all, so this asks whether the
    // result begins with the image tag.
    EXPECT_EQ(html.rfind("<img src='", 0), 0u) << html;
    EXPECT_NE(html.find("Emotion"), std::string::npos) << html;
    EXPECT_EQ(session.Services().files->Account(), "");

    // A send box made before the account was known listens to the picker.
    struct Listener : IEmotionEventListener {
      void OnEmotionSelected(const char*, const char* name, const char*, bool, void*) override {
        heard.push_back(name);
      }
      std::vector<std::string> heard;
    } box;
    ChatTools& tools = *session.Services().tools;
    tools.AddEmotionListener(&box);
    ASSERT_TRUE(tools.emotion && tools.emotion->GetPicker());
    // The catalogue used while no account is known, kept for comparison with the one used after
    // the log-on.
    const std::string shared = tools.emotion->GetPicker()->Catalogue().CataloguePath();

    frame.self = "alice@localhost";
    // This is the step at which the session reads the account again. It then changes the receive
    // folders and replaces the emoticon catalogue.
    session.Services().refreshSettings();
    EXPECT_EQ(session.Services().files->Account(), "alice@localhost");
    // The emoticons come from alice's own catalogue now, and the box still
    // hears the picker.
    ASSERT_TRUE(tools.emotion && tools.emotion->GetPicker());
    const std::string own = tools.emotion->GetPicker()->Catalogue().CataloguePath();
    EXPECT_NE(own, shared);
    EXPECT_EQ(std::filesystem::path(own).parent_path(),
              std::filesystem::path(CommonUI::CCommon::GetUserSubDir("alice@localhost", "Emotions")));
    EXPECT_EQ(ChatMarkupToHtml("[e:smile:]").rfind("<img src='", 0), 0u);
    CEmotionDlg* picker = tools.emotion->GetPicker();
    tools.emotion->DoSelectEmotion({0, 0}, &box);
    // Eighteen pixels right and down from the matrix's origin, a point inside its first cell.
    // Press and release go to the same point, as a choice needs both.
    const gdi::POINT firstCell{CEmotionDlg::kMatrixOrigin.x + 18, CEmotionDlg::kMatrixOrigin.y + 18};
    const ui::LPARAM at = ui::MAKELPARAM(firstCell.x, firstCell.y);
    ui::SendMessage(picker->Window(), ui::WM_LBUTTONDOWN, ui::MK_LBUTTON, at);
    ui::SendMessage(picker->Window(), ui::WM_LBUTTONUP, 0, at);
    // Heard exactly once: the listener was carried over to the new picker and not registered
    // twice, although it was also named in DoSelectEmotion().
    EXPECT_EQ(box.heard, std::vector<std::string>{"smile"});
    // Named again, the same account changes nothing.
    session.Services().refreshSettings();
    // The same pointer shows that the picker was not made anew for an unchanged account.
    EXPECT_EQ(tools.emotion->GetPicker(), picker);
    // The listener is a local of this block and is destroyed before the session, so it has to be
    // taken off the list first.
    tools.RemoveEmotionListener(&box);
  }
  EXPECT_EQ(ChatMarkupToHtml("[e:smile:]"), "");  // the lookup went with the session
  root->Release();
  im::ManagerBase::DeleteInstance();
}

TEST_F(ChatWindowTest, MeetingChatGoesOutOnlyWhileTheMainWindowIsInAMeeting) {
  im::ManagerBase* root = im::ManagerBase::GetInstance();
  ASSERT_EQ(root->Run(), 0);
  FakeFrame frame(&cache_);
  {
    ChatInputSession session(frame, &cache_, ChatInputSettings{});
    // The sender gets a function and not a value, so it asks anew for each message; that is how
    // the changes of frame.meeting below take effect on the same sender.
    ImChatMessageSender sender(cache_, frame.GetSelfAccount(), session.Services().inMeeting);
    ChatSendRecord record;
    record.kind = ChatTargetMeeting;
    record.target = "4242";
    record.plainText = "大家好";
    record.styledMarkup = "<p>大家好</p>";
    record.time = kNow;
    // The send worker asks on its own thread.
    auto deliverElsewhere = [&] {
      IChatMessageSender::Outcome outcome{};
      // The result is written through a reference to a local; the join on the next line makes that
      // sound and orders the write before the read.
      std::thread worker([&] { outcome = sender.Deliver(record); });
      worker.join();
      return outcome;
    };
    EXPECT_EQ(deliverElsewhere(), IChatMessageSender::Outcome::Dropped);
    // In a meeting the message goes to the meeting manager (which, with no
    // meeting joined here, refuses it) instead of being dropped.
    frame.meeting = true;
    EXPECT_NE(deliverElsewhere(), IChatMessageSender::Outcome::Dropped);
    frame.meeting = false;
    // The answer follows the flag back: having been in a meeting once does not let later messages
    // through.
    EXPECT_EQ(deliverElsewhere(), IChatMessageSender::Outcome::Dropped);
  }
  root->Release();
  im::ManagerBase::DeleteInstance();
}

TEST_F(ChatWindowTest, TheMainWindowsChatHostStoresWhatArrivesAndOpensWhatTheContactsPaneAsks) {
  im::ManagerBase* root = im::ManagerBase::GetInstance();
  ASSERT_EQ(root->Run(), 0);
  FakeFrame frame(&cache_);
  {
    std::unique_ptr<IMainFramePane> pane = MakeMainPane(MainPaneKind::kChatHost, frame);
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(pane->CreatePane(parent_.m_hWnd, gdi::RECT{0, 0, 600, 500}, 77));
    auto* hosted = dynamic_cast<IChatHostPane*>(pane.get());
    ASSERT_NE(hosted, nullptr);
    CUIChatContainerWnd* host = hosted->ChatHost();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(pane->PaneWindow(), host->m_hWnd);
    // The id passed to CreatePane() becomes the host's control id, so the main window can find it
    // among its children.
    EXPECT_EQ(ui::GetDlgItem(parent_.m_hWnd, 77), host->m_hWnd);

    host->OnChatMessage(im::UID("bob@localhost"), u"", u"到了", kNow);
    EXPECT_EQ(cache_.LoadContactHistory("bob@localhost", 0, kNow, 0).front().content, "到了");
    im::GroupChatMessage echo;
    echo.group = im::GID(7);
    echo.sender = im::UID("alice@localhost");  // the frame's own account
    echo.body = u"mine";
    host->OnGroupMessage(echo);
    EXPECT_EQ(host->PendingCount("7"), 0u);

    ASSERT_TRUE(host->OpenChat(ChatTargetContact, "bob@localhost", "Bob"));
    EXPECT_TRUE(host->IsChatVisible("bob@localhost"));
    // Opening the conversation hands over the message that came before it, and nothing has been
    // pumped since, so it is still in the queue.
    EXPECT_EQ(host->FindChat("bob@localhost")->QueuedMessages(), 1u);
  }
  root->Release();
  im::ManagerBase::DeleteInstance();
}

// The main window's chat host, made with the IM library started, with a
// conversation with bob open in it.
class HostedChatTest : public ChatWindowTest {
 protected:
  void SetUp() override {
    // The base part comes first: the parent window, the cache and the data folder must be ready
    // before the pane is made with them.
    ChatWindowTest::SetUp();
    root_ = im::ManagerBase::GetInstance();
    ASSERT_EQ(root_->Run(), 0);
    pane_ = MakeMainPane(MainPaneKind::kChatHost, frame_);
    ASSERT_TRUE(pane_->CreatePane(parent_.m_hWnd, gdi::RECT{0, 0, 600, 500}, 77));
    CUIChatContainerWnd* host = dynamic_cast<IChatHostPane*>(pane_.get())->ChatHost();
    ASSERT_TRUE(host->OpenChat(ChatTargetContact, "bob@localhost", "Bob"));
    chat_ = host->FindChat("bob@localhost");
    ASSERT_NE(chat_, nullptr);
  }
  void TearDown() override {
    // Reverse of SetUp(): the pane goes while the library still runs, then the library, and the
    // base part last. root_ is still null when SetUp() stopped before getting the library.
    pane_.reset();
    if (root_) {
      root_->Release();
      im::ManagerBase::DeleteInstance();
    }
    ChatWindowTest::TearDown();
  }

  FakeFrame frame_{&cache_};
  im::ManagerBase* root_ = nullptr;
  std::unique_ptr<IMainFramePane> pane_;
  CUIChatWnd* chat_ = nullptr;
};

// A click on the avatar in a conversation's header opens the contact's
// personal information through the contacts pane.
TEST_F(HostedChatTest, TheHeadersAvatarOpensTheContactsInformation) {
  CUIChatHeaderWnd* header = chat_->Header();
  ASSERT_NE(header, nullptr);
  const gdi::RECT avatar = header->AvatarRect();
  // Two pixels inside the avatar's corner; with the usual rectangle starting at (20, 10) that is
  // (22, 12).
  const LPARAM at = ui::MAKELPARAM(avatar.left + 2, avatar.top + 2);
  header->SendMessage(ui::WM_LBUTTONDOWN, 0, at);
  header->SendMessage(ui::WM_LBUTTONUP, 0, at);
  EXPECT_EQ(frame_.contacts.shownInfo, std::vector<std::string>{"bob@localhost"});
}

// The header's voice button in the running program: the call goes to the
// IM library's video call object (a request with nobody to answer it), the
// conversation shows the call UI's pane, and its hang-up button withdraws
// the call.
TEST_F(HostedChatTest, TheHeadersVoiceButtonPlacesTheCallThroughTheLibrary) {
  CUIChatContainerWnd* host = dynamic_cast<IChatHostPane*>(pane_.get())->ChatHost();
  chat_->OnVoiceClick("bob@localhost");
  EXPECT_TRUE(chat_->InCallMode());
  EXPECT_EQ(host->Calls().CallPartner(), "bob@localhost");
  // 2 while the call rings, and 0 again once it has been withdrawn, as the end of the test checks.
  EXPECT_EQ(host->Calls().MediaState(), 2);
  // The call UI's pane stands in the header's place.
  ASSERT_NE(chat_->CallPane(), nullptr);
  const HWND pane = chat_->CallPane()->Window();
  ASSERT_NE(pane, nullptr);
  EXPECT_TRUE(ui::IsWindowVisible(pane));
  EXPECT_FALSE(ui::IsWindowVisible(chat_->Header()->m_hWnd));
  EXPECT_GT(chat_->Layout().callPane.Height(), 0);
  // A second call is refused while this one rings.
  chat_->OnVideoClick("bob@localhost");
  EXPECT_EQ(host->Calls().CallPartner(), "bob@localhost");
  // The pane's hang-up button, once the pane has been painted over the
  // history bar's usual place.
  std::function<void(HWND)> update = [&](HWND w) {
    ui::UpdateWindow(w);
    for (HWND c : ui::GetChildren(w)) update(c);
  };
  wtest::PumpAll();
  update(parent_.m_hWnd);
  // Remembered while the pane is shown, so that the check below can tell that the bar has really
  // moved up and the pixel is read where the pane had painted.
  const gdi::RECT barInCall = chat_->Layout().historyBar;
  ui::SendMessage(pane, ui::WM_COMMAND, CUIVideoTool::kHangUp, 0);
  EXPECT_FALSE(ui::IsWindowVisible(pane));
  EXPECT_TRUE(ui::IsWindowVisible(chat_->Header()->m_hWnd));
  // The history bar, moved up into the pane's place, shows itself there,
  // not what the pane last painted.
  const gdi::RECT bar = chat_->Layout().historyBar;
  ASSERT_LT(bar.top, barInCall.top);
  wtest::PumpAll();
  update(parent_.m_hWnd);
  std::optional<gdi::Bitmap> shot = ui::CaptureWindowSurface(parent_.m_hWnd);
  ASSERT_TRUE(shot.has_value());
  // A point near the bar's left end at half its height. The bitmap belongs to the parent window,
  // so the point goes from the chat's coordinates to the screen's and then to the parent's.
  gdi::POINT at{2, (bar.top + bar.bottom) / 2};
  ui::ClientToScreen(chat_->m_hWnd, &at);
  ui::ScreenToClient(parent_.m_hWnd, &at);
  // The mask drops the alpha byte. The colour has three equal parts, so the order of the channels
  // plays no role.
  EXPECT_EQ(shot->GetPixel(at.x, at.y) & 0xFFFFFF, 0xE1E1E1u);
  EXPECT_FALSE(chat_->InCallMode());
  EXPECT_FALSE(host->Calls().IsInCall());
  EXPECT_EQ(host->Calls().MediaState(), 0);
}

// A refused second press of a guarded toolbar button in the running
// program: the call pane tells the user in the box that closes itself.
TEST_F(HostedChatTest, ATooFrequentPressIsToldInTheSelfClosingBox) {
  chat_->OnVoiceClick("bob@localhost");
  ASSERT_NE(chat_->CallPane(), nullptr);
  const HWND pane = chat_->CallPane()->Window();
  std::string shown;
  // Runs while the box has its own message loop: the SendMessage() below returns only when that
  // box is closed, so the box must be looked at and closed from inside the loop.
  wtest::InsideLoop([&] {
    // Whatever box runs is closed; only the self-closing one counts.
    for (HWND w : ui::GetTopLevelWindows()) {
      auto* modal = dynamic_cast<LibUIDK::CUIWnd*>(CWnd::FromHandle(w));
      if (modal == nullptr || !modal->IsModal()) continue;
      // Set first and overwritten just for the expected class, so a wrong box fails the comparison
      // with a readable name and is still closed below.
      shown = "another box";
      if (dynamic_cast<CUIMessageBox1*>(modal) != nullptr)
        if (CWnd* label = modal->GetSkinControl(1166)) shown = label->GetWindowText();
      modal->EndDialog(ui::IDCANCEL);
    }
  });
  ui::SendMessage(pane, ui::WM_COMMAND, CUIVideoTool::kTooFrequent, 0);
  EXPECT_EQ(shown, "操作太频繁");
  // Withdraws the call so that the fixture does not take down the pane with a call still ringing.
  ui::SendMessage(pane, ui::WM_COMMAND, CUIVideoTool::kHangUp, 0);
}

// In the running program the send box's picture button opens the file
// dialog over the send box's window; the picture chosen there goes into
// the input.
TEST_F(HostedChatTest, ThePictureButtonChoosesThroughTheFileDialog) {
  gdi::Bitmap bitmap(8, 8);
  std::vector<uint8_t> png;
  ASSERT_EQ(gdi::EncodeImage(bitmap, gdi::ImageFormat::Png, 90, png), gdi::CodecError::None);
  const std::string picture = (data_.path() / "cat.png").string();
  std::ofstream(picture, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // The input here is the program's real send box and not the recorder that the base fixture
  // installs; making the pane has put another maker in its place.
  auto* box = dynamic_cast<CUIChatSendBox*>(CWnd::FromHandle(chat_->Input()->SendBox()));
  ASSERT_NE(box, nullptr);
  std::string filter;
  bool ownerDisabled = false;
  // The dialog is modal, so it is filled in from inside its loop while the SendMessage() for the
  // picture button waits.
  wtest::InsideLoop([&] {
    CFileDialog* dialog = nullptr;
    for (HWND h : ui::GetTopLevelWindows())
      if (auto* d = dynamic_cast<CFileDialog*>(CWnd::FromHandle(h))) dialog = d;
    // This returns from the lambda alone; the checks after the dialog still run.
    ASSERT_NE(dialog, nullptr);
    filter = dialog->Filters().front().description;
    ownerDisabled = !parent_.IsWindowEnabled();
    // Types the path byte by byte. The cast keeps bytes above 127 from turning into negative
    // values on the way into the message.
    for (char c : picture) dialog->SendMessage(ui::WM_CHAR, static_cast<unsigned char>(c));
    dialog->SendMessage(ui::WM_KEYDOWN, ui::VK_RETURN);
  });
  box->SendMessage(ui::WM_COMMAND, CUIChatSendBox::kPictureButton, 0);
  EXPECT_NE(filter.find("*.png"), std::string::npos);
  EXPECT_TRUE(ownerDisabled);
  // The owner is disabled only while the dialog is open; left disabled, the main window would take
  // no more input.
  EXPECT_TRUE(parent_.IsWindowEnabled());
  // The choice must have reached the input itself, so the content is read back from it in the same
  // form a message would be sent.
  ChatSendContent content;
  box->Input().GetContent(content);
  EXPECT_EQ(content.pictures.size(), 1u);
}

TEST_F(ChatWindowTest, ClosingTheCallPartnersConversationAsksFirst) {
  std::vector<std::string> asked;
  // Captured by reference, so setting it later changes what the same confirm hook answers: first
  // Cancel, then OK.
  bool answer = false;
  int ended = 0;
  context_.callPartner = [] { return std::string("bob@localhost"); };
  context_.confirm = [&](const std::string& text) {
    asked.push_back(text);
    return answer;
  };
  context_.endCall = [&] { ++ended; };
  CUIChatContainerWnd host(context_);
  ASSERT_TRUE(host.Create(parent_.m_hWnd, gdi::RECT{0, 0, 600, 600}));
  host.ShowWindow(ui::SW_SHOW);
  for (const char* key : {"bob@localhost", "carol@localhost"}) {
    host.CreateChat(ChatTargetContact, key, key);
    host.ShowChat(key, true);
  }
  host.CloseChat("carol@localhost");  // not in the call: closes without asking
  EXPECT_TRUE(asked.empty());
  host.CloseChat("bob@localhost");  // Cancel keeps the tab and the call
  EXPECT_EQ(asked, std::vector<std::string>{"确定关闭吗？"});
  EXPECT_EQ(ended, 0);
  // Closing carol had brought bob, its left neighbour, to the front, and the refused close left
  // him there.
  EXPECT_EQ(host.CurrentKey(), "bob@localhost");
  answer = true;
  host.CloseChat("bob@localhost");  // OK ends the call and closes the tab
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(host.CurrentKey(), "");
}

TEST_F(ChatWindowTest, AWaitingBatchIsShownWithoutATickPerMessage) {
  // Without a cache there is no history to write or load, so the time spent is that of the queue
  // alone.
  context_.contacts = nullptr;
  CUIChatContainerWnd host(context_);
  ASSERT_TRUE(host.Create(parent_.m_hWnd, gdi::RECT{0, 0, 600, 600}));
  for (int i = 0; i < 300; ++i) host.OnChatMessage(im::UID("bob@localhost"), u"", u"x", kNow);
  // At one message per 50 ms tick, 300 messages would take 15 seconds. The loop below pumps at
  // most 100 times without waiting, so it can empty the queue only if the window keeps posting
  // itself work while messages are left.
  CUIChatWnd* chat = host.CreateChat(ChatTargetContact, "bob@localhost", "Bob");
  // Only what is posted now is dispatched: the 50-ms tick alone would need
  // 300 ticks.
  for (int i = 0; i < 100 && chat->QueuedMessages() > 0; ++i) wtest::PumpAll();
  EXPECT_EQ(chat->QueuedMessages(), 0u);
}

}  // namespace
