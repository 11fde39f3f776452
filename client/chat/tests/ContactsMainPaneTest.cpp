// The contacts pane as the main window hosts it: the pane's notices become
// rows of the main window's message tip, a sender's rows add up, and a
// sender's removal takes its row away.
#include <gtest/gtest.h>

#include "ContactsMainPane.h"
#include "NullMainFrame.h"
#include "WidgetTestSupport.h"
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

}  // namespace
