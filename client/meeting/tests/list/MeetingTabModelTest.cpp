// The meetings tab's event side without the IM library: what each handler
// queues or shows, how the event worker applies the records to the rows and
// to the running meeting's members, and the stale meeting folders.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "meetinglist/MeetingTabModel.h"
#include "testsupport/TempDir.h"

namespace meetinglist {
namespace {

// Drives MeetingTabModel through its event handlers and looks at what comes out: rows, cards,
// callbacks and the current meeting's members. Handlers queue work for the model's worker, so a
// test starts the model, raises events, waits until it is idle and only then compares. The
// fixture's services record cards, reminders, put-outs and subjects. One test builds its own model
// to hold the worker in the middle of its work, and the last checks the folder cleaning with real
// directories. The bound here only limits how long a wait may hang.
constexpr std::chrono::seconds kHangBound{30};
const std::string kMe = "alice@localhost";

// Collects the model's cards for the test. Both methods take the lock, since a card may be pushed
// from the worker while the test thread reads.
class NoticeLog : public MeetingNoticeSink {
 public:
  void PushNotice(const MeetingNotice& notice) override {
    std::lock_guard<std::mutex> hold(lock_);
    notices_.push_back(notice);
  }
  std::vector<MeetingNotice> Take() {
    std::lock_guard<std::mutex> hold(lock_);
    // The exchange empties the log in the same locked step, so each call returns only the cards
    // pushed since the last one.
    return std::exchange(notices_, {});
  }

 private:
  std::mutex lock_;
  std::vector<MeetingNotice> notices_;
};

meeting::MeetingInfo Meeting(int64_t mid, int32_t status, const std::string& owner,
                             const std::u16string& subject) {
  meeting::MeetingInfo info{meeting::MID(mid)};
  info.owner = im::UID(owner);
  info.status = status;
  info.subject = subject;
  // The begin time follows from the id, which makes the row order predictable: meeting 8 begins at
  // 1008, meeting 7 at 1007 and meeting 3000000000 at 1000.
  info.beginTime = 1000 + mid % 1000;
  return info;
}

class MeetingTabModelTest : public ::testing::Test {
 protected:
  // No root service is set, so the model has no IM library and requests to it fail. The tests rely
  // on that where they expect a refresh to return false or an unknown meeting to have no subject.
  MeetingTabModelTest() {
    MeetingTabModel::Services services;
    services.ownId = kMe;
    services.nameOf = [](const std::string& id) { return "name:" + id.substr(0, id.find('@')); };
    services.notices = &notices_;
    services.iconPath = "icon.png";
    services.reminder = [this] { ++reminders_; };
    services.putOut = [this] { ++putOuts_; };
    services.subjectChanged = [this](const std::string& subject) {
      std::lock_guard<std::mutex> hold(subjectsLock_);
      subjects_.push_back(subject);
    };
    model_ = std::make_unique<MeetingTabModel>(services);
  }

  // Copies the ids out inside the callback, so no reference to a row is used after WithRows
  // returns.
  std::vector<int64_t> RowIds() {
    return model_->WithRows([](MeetingRowList& rows) {
      std::vector<int64_t> ids;
      for (const ConferenceListRow& row : rows.Rows()) ids.push_back(row.mid);
      return ids;
    });
  }
  // ASSERT_TRUE returns from the function it stands in, so this helper must return void. A timeout
  // marks the test as failed, but the caller runs on.
  void Idle() { ASSERT_TRUE(model_->WaitUntilIdle(kHangBound)); }

  NoticeLog notices_;
  std::atomic<int> reminders_{0}, putOuts_{0};
  std::mutex subjectsLock_;
  std::vector<std::string> subjects_;  // told on the model's worker
  // Declared last and so destroyed first: the callbacks given to the model write to the members
  // above, which must outlive its worker.
  std::unique_ptr<MeetingTabModel> model_;
};

TEST_F(MeetingTabModelTest, ListEventsBecomeRowsAndADeletionClosesTheEnterCards) {
  ASSERT_TRUE(model_->Start());
  // Larger than a signed 32-bit number can hold, so an id cut to 32 bits on its way to the row
  // would be noticed.
  const int64_t big = 3000000000LL;
  model_->OnMeetingUpdated(Meeting(big, 0, kMe, u"大"));
  model_->OnMeetingUpdated(Meeting(7, 1, "bob@localhost", u"seven"));
  model_->OnMeetingUpdated(Meeting(8, 0, kMe, u"eight"));
  model_->OnMeetingUpdated(Meeting(8, 2, kMe, u"eight, finished"));  // replaces the row
  Idle();
  // Meeting 7 runs and comes first; 8 begins at 1008 and so stands before the big id, which begins
  // at 1000.
  EXPECT_EQ(RowIds(), (std::vector<int64_t>{7, 8, big}));
  model_->WithRows([](MeetingRowList& rows) {
    EXPECT_EQ(rows.Find(8)->texts[0], "eight, finished");
    EXPECT_EQ(rows.Find(8)->texts[3], "已结束");
    EXPECT_EQ(rows.Find(7)->texts[2], "name:bob");
  });
  ASSERT_TRUE(model_->ListData().FindMeeting(big).has_value());

  model_->OnMeetingDeleted(meeting::MID(7));
  Idle();
  EXPECT_EQ(RowIds(), (std::vector<int64_t>{8, big}));
  const std::vector<MeetingNotice> notices = notices_.Take();
  // The log was not emptied before, so the single card also proves that the four updates pushed
  // none.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].kind, kNoticeCloseEnter);
  EXPECT_EQ(notices[0].key, "7");
  EXPECT_EQ(notices[0].html, "");
  // The record stays known after it left the list.
  EXPECT_TRUE(model_->ListData().FindMeeting(7).has_value());
}

// A rename of the meeting the user is in reaches the meeting window; one of
// another meeting only changes its row.
TEST_F(MeetingTabModelTest, ARenameOfTheCurrentMeetingIsToldToTheWindow) {
  ASSERT_TRUE(model_->Start());
  model_->OnEnteredMeeting(12, kMe, "周会");
  model_->OnMeetingUpdated(Meeting(13, 1, kMe, u"别的会"));
  model_->OnMeetingUpdated(Meeting(12, 1, kMe, u"周会 (改)"));
  Idle();
  EXPECT_EQ(model_->CurrentSubject(), "周会 (改)");
  std::lock_guard<std::mutex> hold(subjectsLock_);
  // Exactly one entry: neither entering the meeting nor the rename of meeting 13 was reported.
  EXPECT_EQ(subjects_, (std::vector<std::string>{"周会 (改)"}));
}

TEST_F(MeetingTabModelTest, MemberEventsApplyOnlyToTheCurrentMeeting) {
  ASSERT_TRUE(model_->Start());
  const int64_t mid = 3000000001LL;
  const im::UID bob("bob@localhost"), carol("carol@localhost");
  meeting::MemberInfo bobMember{meeting::MID(mid), bob};
  bobMember.permission = meeting::MeetingPermissionMember;

  // No current meeting: nothing is queued or kept.
  model_->OnMemberUpdated(bobMember);
  model_->OnMemberPresenceChanged(nullptr, meeting::MID(mid), bob, true, "pc:1234");
  Idle();
  EXPECT_TRUE(model_->CopyMeetingMap().empty());
  EXPECT_TRUE(model_->CopyMemberTerminals().empty());

  model_->OnEnteredMeeting(mid, kMe, "大会");  // no library: no members loaded
  EXPECT_EQ(model_->CurrentMeeting(), mid);
  model_->OnMemberUpdated(bobMember);
  meeting::MemberInfo gone{meeting::MID(mid), carol};
  gone.permission = meeting::MeetingPermissionNone;
  model_->OnMemberUpdated(gone);  // no longer a member: ignored
  meeting::MemberInfo other{meeting::MID(5), carol};
  other.permission = meeting::MeetingPermissionMember;
  model_->OnMemberUpdated(other);  // another meeting: ignored
  // The terminal is the part before the colon, so "pc:1234" gives "pc". A colon in first place
  // cuts nothing, and a resource without one is taken whole.
  const std::pair<const char*, const char*> terminals[] = {
      {"pc:1234", "pc"}, {":pc", ":pc"}, {"phone", "phone"}};
  for (const auto& [resource, terminal] : terminals) {
    model_->OnMemberPresenceChanged(nullptr, meeting::MID(mid), bob, true, resource);
    // Each presence overwrites bob's terminal, so the worker has to finish one before the next is
    // sent.
    Idle();
    EXPECT_EQ(model_->CopyMemberTerminals().at(bob.ToString()), terminal) << resource;
  }
  // Bob alone is listed, with 1 for present. Neither carol without a permission nor carol in
  // meeting 5 got an entry.
  EXPECT_EQ(model_->CopyMeetingMap(), (std::map<std::string, int>{{bob.ToString(), 1}}));
  // A member that is not in the map gets no entry from a presence.
  model_->OnMemberPresenceChanged(nullptr, meeting::MID(mid), carol, true, "pc");
  model_->OnMemberPresenceChanged(nullptr, meeting::MID(mid), bob, false, "pc");
  Idle();
  // Going offline sets the value to 0 and keeps the entry; only the deletion below removes bob
  // from both maps.
  EXPECT_EQ(model_->CopyMeetingMap(), (std::map<std::string, int>{{bob.ToString(), 0}}));
  model_->OnMemberDeleted(meeting::MID(mid), bob, 2);
  Idle();
  EXPECT_TRUE(model_->CopyMeetingMap().empty());
  EXPECT_EQ(model_->CopyMemberTerminals().count(bob.ToString()), 0u);
  EXPECT_EQ(model_->CurrentSubject(), "大会");
}

TEST_F(MeetingTabModelTest, CardsOfInvitationsStartsRemovalsAndEnds) {
  ASSERT_TRUE(model_->Start());
  const MeetingCards cards("icon.png");
  // The records are put straight into the list data, so the cards find their subjects without a
  // request to the library.
  model_->ListData().AddMeeting(Meeting(11, 1, "bob@localhost", u"running"));
  model_->ListData().AddMeeting(Meeting(12, 0, "bob@localhost", u"ready"));
  model_->ListData().AddMeeting(Meeting(13, 0, kMe, u"mine"));
  struct Case {
    // Kept as a function because the event must be raised after the loop has set the current
    // meeting for its case.
    std::function<void()> event;
    int64_t current;
    std::string html;
    int kind;
    int reminders;
  };
  // An invitation to running meeting 11 can be entered when the user is in no meeting or in that
  // one; in meeting 99 the card is plain, but the reminder still sounds. Meeting 12 has not
  // started, so its invitation is plain and silent. A start gives the enter card too, except for
  // meeting 13, which the user owns.
  const Case cases[] = {
      {[&] { model_->OnInvited(meeting::MID(11), im::UID("bob@localhost"), u""); }, -1,
       cards.Invited("name:bob", "running", true), kNoticeEnter, 1},
      {[&] { model_->OnInvited(meeting::MID(11), im::UID("bob@localhost"), u""); }, 11,
       cards.Invited("name:bob", "running", true), kNoticeEnter, 1},
      {[&] { model_->OnInvited(meeting::MID(11), im::UID("bob@localhost"), u""); }, 99,
       cards.Invited("name:bob", "running", true), kNoticePlain, 1},
      {[&] { model_->OnInvited(meeting::MID(12), im::UID("bob@localhost"), u""); }, -1,
       cards.Invited("name:bob", "ready", false), kNoticePlain, 0},
      {[&] { model_->OnMeetingStarted(nullptr, meeting::MID(12), u""); }, -1,
       cards.Started("ready"), kNoticeEnter, 1},
      {[&] { model_->OnMeetingStarted(nullptr, meeting::MID(12), u""); }, 99,
       cards.Started("ready"), kNoticePlain, 1},
      {[&] { model_->OnMeetingStarted(nullptr, meeting::MID(13), u""); }, -1, cards.Started("mine"),
       kNoticePlain, 0},
      {[&] { model_->OnMeetingDestroyed(meeting::MID(12), u""); }, -1, cards.Deleted("ready"),
       kNoticePlain, 0},
      // An unknown meeting that cannot be fetched still gets its card.
      {[&] { model_->OnMeetingDestroyed(meeting::MID(404), u""); }, -1, cards.Deleted(""),
       kNoticePlain, 0},
      {[&] {
         model_->OnMemberListChanged(nullptr, meeting::MemberInfo(meeting::MID(12), im::UID(kMe)));
       },
       99, cards.PutOut("您", "ready"), kNoticePutOut, 0},
      {[&] {
         model_->OnMemberListChanged(
             nullptr, meeting::MemberInfo(meeting::MID(12), im::UID("dan@localhost")));
       },
       12, cards.PutOut("name:dan", "ready"), kNoticePlain, 0},
      {[&] { model_->OnMeetingStopped(nullptr, Meeting(11, 2, "bob@localhost", u"running")); }, -1,
       cards.Finished("running"), kNoticeFinished, 0},
      {[&] {
         model_->OnMemberInfoPresenceChanged(
             nullptr, meeting::MID(11),
             meeting::MemberInfo(meeting::MID(11), im::UID("dan@localhost")), true, "");
       },
       11, cards.Entered("name:dan"), kNoticePlain, 0},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(index++);
    model_->SetCurrentMeeting(c.current);
    // The counter runs across the whole table, so it is set back before each event.
    reminders_ = 0;
    c.event();
    Idle();
    const std::vector<MeetingNotice> notices = notices_.Take();
    // Exactly one card per event; the log was emptied by the previous case, so nothing carries
    // over.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].html, c.html);
    EXPECT_EQ(notices[0].kind, c.kind);
    EXPECT_EQ(reminders_.load(), c.reminders);
  }

  // The user put out of the current meeting: no card, the window leaves.
  model_->SetCurrentMeeting(12);
  model_->OnMemberListChanged(nullptr, meeting::MemberInfo(meeting::MID(12), im::UID(kMe)));
  Idle();
  EXPECT_TRUE(notices_.Take().empty());
  // This counter is not set back in the loop, so 1 also shows that being put out of meeting 12
  // while in 99 gave a card and did not call the callback.
  EXPECT_EQ(putOuts_.load(), 1);
  // Member entries of a meeting that is not current show nothing.
  model_->OnMemberInfoPresenceChanged(
      nullptr, meeting::MID(11), meeting::MemberInfo(meeting::MID(11), im::UID("dan@localhost")),
      false, "");
  EXPECT_TRUE(notices_.Take().empty());
}

TEST_F(MeetingTabModelTest, ARefreshDropsQueuedEventsAndAStoppedTabTakesNoMore) {
  // The model is not started yet, so both events stay queued and the refresh is sure to find them
  // there.
  model_->OnMeetingUpdated(Meeting(1, 0, kMe, u"one"));
  model_->OnMeetingUpdated(Meeting(2, 0, kMe, u"two"));
  EXPECT_FALSE(model_->RefreshList());  // no library: the request fails after the queue was cleared
  ASSERT_TRUE(model_->Start());
  Idle();
  EXPECT_TRUE(RowIds().empty());
  model_->Stop();
  model_->OnMeetingUpdated(Meeting(3, 0, kMe, u"three"));
  model_->OnInvited(meeting::MID(3), im::UID("bob@localhost"), u"");
  // A stopped model counts as idle, so the wait returns true at once or soon instead of running
  // into the bound.
  EXPECT_TRUE(model_->WaitUntilIdle(kHangBound));
  EXPECT_TRUE(RowIds().empty());
  EXPECT_TRUE(notices_.Take().empty());
  EXPECT_FALSE(model_->ListData().FindMeeting(3).has_value());
}

TEST_F(MeetingTabModelTest, ARefreshDropsEventsTheWorkerHasTakenButNotAppliedYet) {
  // The worker takes every queued event at once; a refresh while it applies
  // the first of them drops the others, as it drops those still queued.
  std::mutex lock;
  std::condition_variable changed;
  int changes = 0;
  bool open = false;
  MeetingTabModel::Services services;
  services.ownId = kMe;
  services.nameOf = [](const std::string& id) { return id; };
  services.notices = &notices_;
  // Holds the worker inside its first change. The wait releases the lock, so the test thread can
  // see the count and later open the gate.
  services.changed = [&] {
    std::unique_lock<std::mutex> hold(lock);
    // The worker keeps its own number, so only the first change waits; later ones pass whatever
    // the shared count has become.
    const int change = ++changes;
    changed.notify_all();
    // The worker's first change (meeting 1 applied) waits for the refresh.
    if (change == 1) changed.wait(hold, [&] { return open; });
  };
  // Made after the lock, the condition and the flags its callback uses, and so destroyed before
  // them.
  MeetingTabModel tab(services);
  // All three are queued before the start, so the worker takes them in one go and 2 and 3 are
  // already out of the queue when the refresh comes.
  for (int64_t mid : {1, 2, 3}) tab.OnMeetingUpdated(Meeting(mid, 0, kMe, u"m"));
  ASSERT_TRUE(tab.Start());
  {
    std::unique_lock<std::mutex> hold(lock);
    ASSERT_TRUE(changed.wait_for(hold, kHangBound, [&] { return changes == 1; }));
  }
  // The worker is still held in the callback here, so the refresh has to return without waiting
  // for it; otherwise the gate below would never open.
  EXPECT_FALSE(tab.RefreshList());  // no library: only the clearing is done
  {
    std::lock_guard<std::mutex> hold(lock);
    // Set under the lock, so the change cannot fall between the worker's check of the flag and its
    // wait and be missed.
    open = true;
    changed.notify_all();
  }
  ASSERT_TRUE(tab.WaitUntilIdle(kHangBound));
  // Meeting 1 was already a row and was cleared by the refresh; 2 and 3 were taken but must not be
  // applied afterwards.
  EXPECT_TRUE(tab.WithRows([](MeetingRowList& rows) { return rows.Rows().empty(); }));
  tab.Stop();
}

TEST(StaleMeetingFolders, OnlyMeetingFoldersOlderThanTheCompleteList) {
  struct Case {
    std::list<meeting::MID> listed;
    std::size_t pageSize;
    std::vector<std::string> kept;
  };
  // With 50 and 70 listed and room for 20, the list is complete: 10 and 40 are below the lowest
  // listed id and go, while 99 is unlisted but newer and stays. An empty list removes every folder
  // with a purely numeric name. Two listed at a page size of 2 is a full page, so nothing is
  // removed.
  const Case cases[] = {
      {{meeting::MID(50), meeting::MID(70)},
       20,
       {"50", "70", "99", "notes", "12x", "file40", "link10"}},
      {{}, 20, {"notes", "12x", "file40", "link10"}},
      // A full page: older meetings may just be on later pages.
      {{meeting::MID(50), meeting::MID(70)},
       2,
       {"10", "40", "50", "70", "99", "notes", "12x", "file40", "link10"}},
  };
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    const std::filesystem::path root = dir.path() / "Meeting";
    testsupport::TempDir outside;
    for (const char* name : {"10", "40", "50", "70", "99", "notes", "12x"}) {
      std::filesystem::create_directories(root / name);
      // A file in each folder means that removing one has to take its contents along.
      std::ofstream(root / name / "board.db") << "x";
    }
    std::ofstream(root / "file40") << "x";
    std::ofstream(outside.path() / "keep") << "x";
    // The link leads out of the meeting folder; the check on "keep" below shows that cleaning does
    // not reach through it.
    std::filesystem::create_directory_symlink(outside.path(), root / "link10");
    CleanStaleMeetingFolders(root, c.listed, c.pageSize);
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(root))
      kept.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order, so both lists are sorted before they are
    // compared.
    std::sort(kept.begin(), kept.end());
    std::vector<std::string> want = c.kept;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(kept, want) << c.listed.size() << " listed, page " << c.pageSize;
    EXPECT_TRUE(std::filesystem::exists(outside.path() / "keep"));
  }
}

}  // namespace
}  // namespace meetinglist
