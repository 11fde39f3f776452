// The meetings tab over the real IM library (this process, alice) with the
// meeting service on Prosody and a second client (bob, a driver process):
// alice arranges a meeting inviting bob through the form's checks and
// submission, bob arranges one inviting alice and alice's tab shows the
// invitation card and lists both; bob starts his and alice gets the enter
// card; alice changes hers, deletes a spare one, and starts hers through the
// start and join road.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <condition_variable>
#include <ctime>
#include <mutex>

#include "imcore/Protocol.h"
#include "managers/Settings.h"
#include "meetinglist/MeetingEntry.h"
#include "meetinglist/MeetingEntryJob.h"
#include "meetinglist/MeetingSubmission.h"
#include "meetinglist/MeetingTabModel.h"
#include "testsupport/ChallengeGate.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/MeetingServiceProcess.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/TempDir.h"

namespace meetinglist {
namespace {

constexpr std::chrono::seconds kHangBound{60};
std::string Digest(const std::string& user) { return std::string(64, user.back()); }

// What the tab tells the window: cards and row changes, with a wait.
class TabWatch : public MeetingNoticeSink {
 public:
  void PushNotice(const MeetingNotice& notice) override {
    std::lock_guard<std::mutex> hold(lock_);
    notices_.push_back(notice);
    changed_.notify_all();
  }
  void Changed() {
    std::lock_guard<std::mutex> hold(lock_);
    changed_.notify_all();
  }
  // Waits for a card of the meeting whose HTML holds `part`.
  std::optional<MeetingNotice> WaitForNotice(const std::string& key, const std::string& part) {
    std::unique_lock<std::mutex> hold(lock_);
    std::optional<MeetingNotice> found;
    changed_.wait_for(hold, kHangBound, [&] {
      for (const MeetingNotice& notice : notices_) {
        if (notice.key == key && notice.html.find(part) != std::string::npos) found = notice;
      }
      return found.has_value();
    });
    return found;
  }
  template <typename Predicate>
  bool WaitFor(Predicate predicate) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, kHangBound, predicate);
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<MeetingNotice> notices_;
};

// The meeting window as the entry job sees it: already made, with window
// handles the library only hands on (this process renders nothing).
class ReadyWindow : public MeetingWindowSeam {
 public:
  int WaitUntilCreated(std::chrono::milliseconds) override { return 1; }
  EntryWindows Windows() override {
    EntryWindows windows;
    windows.localVideo = reinterpret_cast<ui::HWND>(1);
    windows.videoList = reinterpret_cast<ui::HWND>(2);
    return windows;
  }
  void ApplyJoinSettings(const JoinSettings&) override { ++applied; }
  int applied = 0;
};

std::string Tomorrow() {
  const std::time_t later = std::time(nullptr) + 86400;
  std::tm local{};
  localtime_r(&later, &local);
  return std::to_string(local.tm_year + 1900) + "-" + std::to_string(local.tm_mon + 1) + "-" +
         std::to_string(local.tm_mday);
}

TEST(MeetingTabOnProsody, ArrangeNoticeListStartChangeAndDelete) {
  testsupport::TempDir dir;
  testsupport::ProsodyOptions options;
  options.component_domain = "meeting.localhost";
  options.extra_modules = {"quorvane_auth", "private"};
  testsupport::ProsodyServer server(options);
  for (const std::string user : {"30001", "30002", "30003"})
    server.CreateAccount(user, Digest(user));
  testsupport::ChallengeGate gate(server.c2s_port());
  // Joins are pointed at a local port where no hall listens: this process
  // never reaches another test's hall.
  testsupport::MeetingServiceProcess service(server, {.hall = "127.0.0.1:1"});
  const std::string alice = "30001@" + server.domain(), bobId = "30002@" + server.domain(),
                    carol = "30003@" + server.domain();

  im::protocol::SetImDomain(server.domain());
  im::ClientSettings settings;
  settings.caCerts = {server.ca_cert_path().string()};
  settings.connectionKey = testsupport::ChallengeGate::DefaultKey();
  im::SetClientSettings(settings);
  im::ManagerBase* root = im::ManagerBase::GetInstance();
  ASSERT_EQ(root->Run(), 0);
  ASSERT_EQ(root->Connect("127.0.0.1", gate.port(), 20000), 0);
  im::LoginInfo login;
  login.FillByUID(im::UID(alice), Digest("30001"), im::OnlineStatusAvailable, u"", "windows");
  {
    im::AccountManager* account = root->GetAccountManager();
    ASSERT_EQ(account->Login(login, 20000), 0);
    root->Release();
  }

  TabWatch watch;
  int reminders = 0;
  MeetingTabModel::Services services;
  services.root = [root] { return root; };
  services.ownId = alice;
  services.nameOf = [](const std::string& id) { return "name " + id.substr(0, id.find('@')); };
  services.notices = &watch;
  services.iconPath = "conf_icon.png";
  services.reminder = [&reminders] { ++reminders; };
  services.changed = [&watch] { watch.Changed(); };
  services.meetingFolder = dir.path() / "Meeting";
  auto tab = std::make_unique<MeetingTabModel>(services);
  ASSERT_TRUE(tab->Start());
  auto hasRow = [&tab](int64_t mid, const std::string& subject) {
    return tab->WithRows([&](MeetingRowList& rows) {
      const ConferenceListRow* row = rows.Find(mid);
      return row != nullptr && row->texts[0] == subject;
    });
  };

  testsupport::ClientDriver bob({dir.path() / "bob", {}});
  ASSERT_EQ(bob.Command("connect 127.0.0.1 " + std::to_string(gate.port()) + " " + server.domain() +
                        " " + server.ca_cert_path().string()),
            "ok");
  ASSERT_EQ(bob.Command("login 30002 " + Digest("30002")), "ok") << bob.Transcript();
  // The login answers once bob's initial presence is out, so the server
  // delivers what is pushed to his account from here on; his roster came and
  // a request of his went round the service.
  ASSERT_EQ(bob.Command("expect-event roster 30000").rfind("ok roster", 0), 0u) << bob.Transcript();
  ASSERT_EQ(bob.Command("meeting-list"), "ok") << bob.Transcript();

  // Alice arranges a meeting inviting bob: the form's checks, then the
  // submission. Bob is invited; alice's list shows the meeting.
  ConferenceInfo info;
  const MeetingForm form{"Weekly", "plans", Tomorrow(), "09", "30", {{bobId, "Bob"}}};
  ASSERT_EQ(CheckMeetingForm(info, form, AccountLimits{10, 10, 2}, std::time(nullptr)).outcome,
            FormVerdict::kAccept);
  CompleteConferenceInfo(info, form, alice);
  {
    ArrangeUse arrange(services.root);
    ASSERT_TRUE(arrange);
    ASSERT_EQ(SubmitMeeting(*arrange, info, 10), "");
  }
  const std::string mine = info.meetingId;
  ASSERT_GT(MeetingIdFromText(mine), 0);
  const std::string invited = bob.Command("expect-event meeting-invited " + mine + " 30001 30000");
  EXPECT_EQ(invited.rfind("ok meeting-invited " + mine + " 30001", 0), 0u) << bob.Transcript();
  EXPECT_EQ(bob.Command("meeting-details " + mine), "ok Weekly 0 30001 no");
  EXPECT_TRUE(watch.WaitFor([&] { return hasRow(MeetingIdFromText(mine), "Weekly"); }));

  // Bob arranges one inviting alice: the invitation card, and both rows
  // after a refresh, running first, then the later begin.
  const std::string created = bob.Command("meeting-create Review 30001");
  ASSERT_EQ(created.rfind("ok ", 0), 0u) << bob.Transcript();
  const std::string his = created.substr(3);
  const std::optional<MeetingNotice> card = watch.WaitForNotice(his, "邀请您加入会议");
  ASSERT_TRUE(card.has_value());
  EXPECT_EQ(card->html, MeetingCards("conf_icon.png").Invited("name 30002", "Review", false));
  EXPECT_EQ(card->kind, kNoticePlain);
  ASSERT_TRUE(tab->RefreshList());
  EXPECT_TRUE(watch.WaitFor([&] {
    return hasRow(MeetingIdFromText(mine), "Weekly") && hasRow(MeetingIdFromText(his), "Review");
  }));
  tab->WithRows([&](MeetingRowList& rows) {
    const ConferenceListRow* row = rows.Find(MeetingIdFromText(his));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->texts[2], "name 30002");
    EXPECT_EQ(row->texts[3], "未开始");
  });

  // Bob starts his meeting: alice is called in with the enter card.
  ASSERT_EQ(bob.Command("meeting-start " + his + " hi"), "ok") << bob.Transcript();
  const std::optional<MeetingNotice> started = watch.WaitForNotice(his, "正在进行");
  ASSERT_TRUE(started.has_value());
  EXPECT_EQ(started->kind, kNoticeEnter);
  EXPECT_GE(reminders, 1);

  // Alice changes hers: a new subject and carol added; bob hears of it.
  ConferenceInfo change;
  change.meetingId = mine;
  change.state = 0;
  change.members = {{alice, "Alice"}, {bobId, "Bob"}};
  const MeetingForm changed{"Weekly2", "plans", Tomorrow(),
                            "10",      "00",    {{bobId, "Bob"}, {carol, "Carol"}}};
  ASSERT_EQ(CheckMeetingForm(change, changed, AccountLimits{10, 10, 2}, std::time(nullptr)).outcome,
            FormVerdict::kAccept);
  CompleteConferenceInfo(change, changed, alice);
  EXPECT_EQ(change.members.size(), 1u);
  EXPECT_TRUE(change.removedMembers.empty());
  {
    ArrangeUse arrange(services.root);
    ASSERT_EQ(SubmitMeeting(*arrange, change, 10), "");
  }
  EXPECT_EQ(bob.Command("expect-event meeting-updated " + mine + " Weekly2"),
            "ok meeting-updated " + mine + " Weekly2")
      << bob.Transcript();
  {
    ArrangeUse arrange(services.root);
    std::list<meeting::MemberInfo> members;
    ASSERT_EQ(arrange->QueryMemberList(meeting::MID(MeetingIdFromText(mine)), &members, 0, 10000),
              0);
    EXPECT_EQ(members.size(), 3u);
  }

  // A spare meeting deleted through the tab leaves the list; bob is told.
  ConferenceInfo spare;
  CompleteConferenceInfo(spare, {"Spare", "", Tomorrow(), "11", "00", {{bobId, "Bob"}}}, alice);
  {
    ArrangeUse arrange(services.root);
    ASSERT_EQ(SubmitMeeting(*arrange, spare, 10), "");
  }
  const int64_t spareId = MeetingIdFromText(spare.meetingId);
  ASSERT_TRUE(watch.WaitFor([&] { return hasRow(spareId, "Spare"); }));
  EXPECT_TRUE(tab->DeleteMeeting(spareId));
  EXPECT_FALSE(tab->WithRows([&](MeetingRowList& rows) { return rows.Has(spareId); }));
  const std::string destroyed =
      bob.Command("expect-event meeting-destroyed " + spare.meetingId + " 30000");
  EXPECT_EQ(destroyed.rfind("ok meeting-destroyed " + spare.meetingId, 0), 0u) << bob.Transcript();

  // Alice enters her own ready meeting through the entry job: she starts it
  // first (bob is told), then the join reaches the service.
  const meeting::MeetingInfo record = tab->ListData().GetMeeting(MeetingIdFromText(mine));
  EntryJob job;
  job.mid = MeetingIdFromText(mine);
  job.starts = StartsMeeting(record.owner.ToString(), alice, record.status);
  ASSERT_TRUE(job.starts);
  std::vector<std::string> titles;
  job.waitTitle = [&titles](const std::string& title) { titles.push_back(title); };
  ReadyWindow window;
  const EntryOutcome outcome = RunMeetingEntry(services.root, window, job);
  EXPECT_TRUE(outcome.started);
  EXPECT_EQ(titles, (std::vector<std::string>{"正在启动会议...", "正在进入会议..."}));
  const std::string startedMine = bob.Command("expect-event meeting-started " + mine + " 30000");
  EXPECT_EQ(startedMine.rfind("ok meeting-started " + mine, 0), 0u) << bob.Transcript();
  // The service admits the join and the library makes the running meeting;
  // this process gives it no media engine, so that meeting cannot start its
  // media and the join ends there, with the join table's text.
  EXPECT_FALSE(outcome.joined);
  EXPECT_EQ(outcome.result, meeting::MeetingResultJoinFailed);
  EXPECT_EQ(outcome.failText,
            JoinFailureText(meeting::MeetingResultJoinFailed, meeting::MeetingAnswer()));

  // Deleting all own meetings: the running one cannot go, bob's is not
  // hers; only the ready one is deleted. Records fetched once are known
  // without a request afterwards.
  ConferenceInfo another;
  CompleteConferenceInfo(another, {"Another", "", Tomorrow(), "12", "00", {{bobId, "Bob"}}}, alice);
  {
    ArrangeUse arrange(services.root);
    ASSERT_EQ(SubmitMeeting(*arrange, another, 10), "");
  }
  const int64_t anotherId = MeetingIdFromText(another.meetingId);
  ASSERT_TRUE(watch.WaitFor([&] { return hasRow(anotherId, "Another"); }));
  ASSERT_TRUE(watch.WaitFor([&] {
    const std::optional<meeting::MeetingInfo> weekly =
        tab->ListData().FindMeeting(MeetingIdFromText(mine));
    return weekly && weekly->status == meeting::MeetingStatusRunning;
  }));
  EXPECT_EQ(tab->DeleteOwnMeetings(), (std::vector<int64_t>{anotherId}));
  tab->WithRows([&](MeetingRowList& rows) {
    EXPECT_FALSE(rows.Has(anotherId));
    EXPECT_TRUE(rows.Has(MeetingIdFromText(mine)));
    EXPECT_TRUE(rows.Has(MeetingIdFromText(his)));
  });
  EXPECT_EQ(tab->ListData().CopyListedMeetings().count(anotherId), 0u);
  EXPECT_TRUE(tab->ListData().FindMeeting(anotherId).has_value());
  // A meeting the service does not know: the default record, asked again
  // each time.
  EXPECT_EQ(tab->ListData().GetMeeting(999999).mid.GetID(), 0);
  EXPECT_EQ(tab->ListData().GetMeeting(999999).status, -1);
  EXPECT_FALSE(tab->ListData().FindMeeting(999999).has_value());

  EXPECT_EQ(bob.Command("quit"), "ok");
  const int status = bob.Finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << bob.Transcript();
  tab->Stop();
  tab.reset();
  im::ManagerBase::DeleteInstance();
}

}  // namespace
}  // namespace meetinglist
