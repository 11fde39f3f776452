// The notice pop-ups' queue with recording cards, the card text, and the
// meeting lists' hover tooltip content.
#include <gtest/gtest.h>

#include "WidgetTestSupport.h"
#include "meetingwindow/ConferenceNotify.h"
#include "ui/Window.h"

namespace {

using namespace wtest;

constexpr gdi::RECT kWork{0, 0, 1000, 800};
constexpr int kHeight = 140;

// Kept by the fixture rather than by the card, so a test can still read it after the queue has
// disposed of the card.
struct CardState {
  std::string meetingId;
  int kind = 0;
  int offset = 0;
  bool exists = true;
  bool slid = false;
  gdi::RECT rect{};
};

// Exists() stands for the card's window: a test clears the flag to act as if the user had closed
// the card.
class FakeCard : public IConferenceCard {
 public:
  explicit FakeCard(CardState* state) : s_(state) {}
  bool Exists() const override { return s_->exists; }
  const std::string& MeetingId() const override { return s_->meetingId; }
  int Kind() const override { return s_->kind; }
  void Close() override { s_->exists = false; }
  gdi::RECT Rect() const override { return s_->rect; }
  void SlideDown() override { s_->slid = true; }

 private:
  CardState* s_;
};

class NoticeQueueTest : public ::testing::Test {
 protected:
  // Builds cards as the queue asks for them, so cards_ lists them in order of appearance. The
  // offset shifts the rectangle from the bottom right corner: 0 gives 660 to 800, and -140 gives
  // 520 to 660.
  ConferenceNoticeQueue queue_{[this](const ConferenceNoticeItem& item, int offset) {
    auto state = std::make_unique<CardState>();
    state->meetingId = item.meetingId;
    state->kind = item.kind;
    state->offset = offset;
    state->rect = gdi::RECT{kWork.right - 260, kWork.bottom - kHeight + offset, kWork.right,
                            kWork.bottom + offset};
    cards_.push_back(std::move(state));
    return std::make_unique<FakeCard>(cards_.back().get());
  }};
  // Held by pointer because each FakeCard keeps the address of its state, which must survive the
  // vector growing.
  std::vector<std::unique_ptr<CardState>> cards_;
};

TEST_F(NoticeQueueTest, TwoCardsAtATimeTheSecondAboveTheFirst) {
  // Push returns true only when the caller has to start the timer, and Tick returns whether it
  // must keep running.
  EXPECT_TRUE(queue_.Push({"<b>邀请</b>", "1", 0})) << "the first notice starts the timer";
  EXPECT_FALSE(queue_.Push({"邀请", "2", 0}));
  EXPECT_FALSE(queue_.Push({"邀请", "3", 0}));
  EXPECT_TRUE(queue_.Tick(kWork));
  EXPECT_TRUE(queue_.Tick(kWork));
  EXPECT_TRUE(queue_.Tick(kWork));
  ASSERT_EQ(cards_.size(), 2u) << "the third waits";
  EXPECT_EQ(cards_[0]->offset, 0);
  EXPECT_EQ(cards_[1]->offset, -kHeight) << "directly above the first";

  // The lower card goes: the third card takes the corner; with nothing
  // pending the upper card then slides down.
  cards_[0]->exists = false;
  // One tick both disposes of the closed card and shows the waiting one.
  EXPECT_TRUE(queue_.Tick(kWork));
  ASSERT_EQ(cards_.size(), 3u);
  EXPECT_EQ(cards_[2]->offset, 0) << "the first card with a window is not in the corner";
  cards_[2]->exists = false;
  EXPECT_TRUE(queue_.Tick(kWork));
  EXPECT_TRUE(cards_[1]->slid);

  cards_[1]->exists = false;
  EXPECT_FALSE(queue_.Tick(kWork)) << "the last card disposed of: the timer stops";
  EXPECT_TRUE(queue_.Push({"邀请", "4", 0})) << "and starts again";
}

TEST_F(NoticeQueueTest, EndedAndEnteredMeetingsCloseTheirCards) {
  queue_.Push({"进行中", "7", 1});
  queue_.Tick(kWork);
  // Kind 4 closes the meeting's card without bringing one of its own, so the count stays at 1.
  queue_.Push({"", "7", 4});  // entered: the enter card goes, no card comes
  queue_.Tick(kWork);
  EXPECT_FALSE(cards_[0]->exists);
  EXPECT_EQ(cards_.size(), 1u);

  // Meetings 8 and 9 become cards_[1] and cards_[2], filling both places again.
  queue_.Push({"进行中", "8", 1});
  queue_.Push({"邀请", "9", 0});
  queue_.Tick(kWork);
  queue_.Tick(kWork);
  ASSERT_EQ(cards_.size(), 3u);
  // Two cards on screen: the end of meeting 8 closes its card at once but
  // waits for room for its own.
  queue_.Push({"结束", "8", 2});
  // This tick only closes the card for meeting 8. Its place isn't free until the next tick, so the
  // end notice is still pending.
  queue_.Tick(kWork);
  EXPECT_FALSE(cards_[1]->exists);
  EXPECT_EQ(queue_.Pending(), 1u);
  queue_.Tick(kWork);  // disposes of the closed card, then shows the end
  ASSERT_EQ(cards_.size(), 4u);
  EXPECT_EQ(cards_[3]->kind, 2);
  EXPECT_TRUE(cards_[2]->exists) << "another meeting's card stays";
}

// The entities have to be decoded after the tags are stripped, or the bracketed 1 would vanish as
// a tag itself. The paragraph end and the break together leave two line breaks.
TEST(ConferenceNoticeText, TagsGoEntitiesAreRead) {
  EXPECT_EQ(ConferenceNoticeText("<p>会议<b>周会</b>已开始</p><br>R&amp;D &lt;1&gt;"),
            "会议周会已开始\n\nR&D <1>");
}

TEST(ConferenceInfoTooltip, SixFieldsGoToTheirLabels) {
  LoadSkin();
  CUIConferenceInfoTooltip tip;
  ASSERT_TRUE(
      tip.CreateEx(0, LibUIDK::kUIWndClass, "", ui::WS_POPUP, gdi::RECT{0, 0, 10, 10}, nullptr, 0));
  // Reads the labels in the order of kLabels, which is also the order of the fields.
  auto texts = [&] {
    std::vector<std::string> out;
    for (int id : CUIConferenceInfoTooltip::kLabels)
      out.push_back(ui::GetWindowText(tip.GetDlgItem(id)));
    return out;
  };
  // Fields are split at "#@". The seventh has no label and is ignored, and the ampersand is
  // doubled so that the label shows it.
  tip.SetText("周会#@09:00#@A&B#@进行中#@议程#@摘要#@多余");
  EXPECT_EQ(texts(), (std::vector<std::string>{"周会", "09:00", "A&&B", "进行中", "议程", "摘要"}));
  // A single field replaces the first label only.
  tip.SetText("只有主题");
  EXPECT_EQ(texts(),
            (std::vector<std::string>{"只有主题", "09:00", "A&&B", "进行中", "议程", "摘要"}))
      << "labels without a field keep their text";
}

}  // namespace
