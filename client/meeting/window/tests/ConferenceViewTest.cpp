// The participants view and the failure box of the meetings tab on the
// headless window backend, with a scripted meeting arrangement.
#include <gtest/gtest.h>

#include <future>

#include "FakeMeetingArrange.h"
#include "WidgetTestSupport.h"
#include "meetingwindow/ConferenceView.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace {

using namespace wtest;

// Runs both dialogs modally and works them from inside their own message loop. Each test hands
// InsideLoop a callback before DoModal; the callback waits for the dialog's state, copies what it
// needs into locals and closes the dialog, and most expectations follow once DoModal has returned.
// The participants view gets its meeting arrangement through the callable from Use(), which lends
// it the fixture's fake, so a test sets the fake up before it opens the view.
meeting::MemberInfo Member(const char* uid, int permission) {
  meeting::MemberInfo m(meeting::MID(42), im::UID(uid));
  m.permission = permission;
  return m;
}

class ConferenceViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadSkin();
    // Permissions 0, 1 and 2 are expected in the tree and 3 is not, so dave is the one left out;
    // the order is deliberately not alphabetical.
    arrange_.queryMembers = {Member("carol@localhost", 2), Member("alice@localhost", 0),
                             Member("dave@localhost", 3), Member("bob@localhost", 1)};
  }
  // The callable holds a pointer to the fixture and runs the call at once, on whichever thread
  // asks.
  CUIConferenceView::ArrangeUse Use() {
    return [this](const std::function<void(meeting::MeetingArrange*)>& call) { call(&arrange_); };
  }
  ConferenceViewRow Row() { return {42, "R&D 周会", "2026-06-01 09:00", "A&B", "进行中", "议程"}; }
  meetingtest::FakeMeetingArrange arrange_;
};

TEST_F(ConferenceViewTest, MembersWithoutPermissionAreLeftOutAndTextsKeepTheirAmpersands) {
  CUIConferenceView view(Row(), nullptr, nullptr, Use());
  std::vector<std::string> listed;
  std::string subject, owner;
  InsideLoop([&] {
    // Waits for the worker to end and for its three rows to be in the tree, so the list is not
    // read half filled.
    ASSERT_TRUE(PumpUntil(
        [&] { return !view.FetchRunning() && view.MemberTree().GetChildIds("").size() == 3; }));
    listed = view.MemberTree().GetChildIds("");
    subject = ui::GetWindowText(view.GetDlgItem(CUIConferenceView::kSubject));
    owner = ui::GetWindowText(view.GetDlgItem(CUIConferenceView::kOwner));
    view.SendMessage(ui::WM_COMMAND, CUIConferenceView::kOk, 0);
  });
  EXPECT_EQ(view.DoModal(), 1);
  // Sorted because the order of the tree is not what is checked here.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed,
            (std::vector<std::string>{"alice@localhost", "bob@localhost", "carol@localhost"}));
  // A lone ampersand in a label marks the next letter as its shortcut, so the control's text must
  // hold two for "R&D" to show.
  EXPECT_EQ(subject, "R&&D 周会") << "shown with one ampersand";
  EXPECT_EQ(owner, "A&&B");
}

TEST_F(ConferenceViewTest, EscapeWhileTheMembersLoadClosesAndWaitsForTheWorker) {
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<bool> asked{false};
  // Runs inside QueryMemberList on the view's worker, hence the atomic flag, and holds the query
  // open until release is set.
  arrange_.beforeAnswer = [&] {
    asked = true;
    gate.wait();
  };
  auto view = std::make_unique<CUIConferenceView>(Row(), nullptr, nullptr, Use());
  bool loadingWhenClosed = false;
  InsideLoop([&] {
    // Escape may go out only once the worker is inside the query; earlier, the close might find
    // nothing to wait for.
    ASSERT_TRUE(PumpUntil([&] { return asked.load(); }));
    ui::PostMessage(view->m_hWnd, ui::WM_KEYDOWN, ui::VK_ESCAPE, 0);
    // Runs after the Escape, while the closing view waits for its worker.
    ui::PostToThread(ui::GetCurrentThreadId(), [&] {
      // Sampled before the release: the other way round, the worker could finish first and the
      // flag would read false.
      loadingWhenClosed = view->FetchRunning();
      release.set_value();
    });
  });
  EXPECT_EQ(view->DoModal(), 1);
  EXPECT_TRUE(loadingWhenClosed);
  EXPECT_FALSE(view->FetchRunning()) << "the close waited for the worker";
  view.reset();
}

TEST_F(ConferenceViewTest, AFailedFetchLeavesTheTreeEmpty) {
  // Any result but 0 makes the fake leave the list unfilled, although queryMembers still has four
  // entries.
  arrange_.queryResult = 1025;
  CUIConferenceView view(Row(), nullptr, nullptr, Use());
  // Starts at a value no check expects, so a callback that never got to count cannot pass as an
  // empty tree.
  size_t count = 99;
  InsideLoop([&] {
    // The tree is empty before the fetch as well, so the end is recognised by the worker and the
    // wait box, not by the count.
    ASSERT_TRUE(
        PumpUntil([&] { return !view.FetchRunning() && !view.WaitBox().IsWindowVisible(); }));
    count = view.MemberTree().GetChildIds("").size();
    view.EndDialog(1);
  });
  view.DoModal();
  EXPECT_EQ(count, 0u);
}

TEST(ConfFailedMsgBox, OnlyRetryAnswersOne) {
  LoadSkin();
  for (const auto& [button, result] :
       {std::pair{CUIConfFailedMsgBox::kRetry, 1}, std::pair{CUIConfFailedMsgBox::kCancel, 2}}) {
    CUIConfFailedMsgBox box("加入会议失败 & 重试?", nullptr);
    std::string text, retry;
    // The button is copied by name because C++17 does not let a lambda capture a structured
    // binding by reference.
    InsideLoop([&, button = button] {
      text = ui::GetWindowText(box.GetDlgItem(CUIConfFailedMsgBox::kText));
      retry = ui::GetWindowText(box.GetDlgItem(CUIConfFailedMsgBox::kRetry));
      box.SendMessage(ui::WM_COMMAND, static_cast<WPARAM>(button), 0);
    });
    EXPECT_EQ(box.DoModal(), result);
    EXPECT_EQ(text, "加入会议失败 && 重试?");
    EXPECT_EQ(retry, "重 试");
  }
}

}  // namespace
