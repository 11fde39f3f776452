/*
 * Checks LocalMeetingList on its own, with no component, connection or server. A listener that
 * turns each notification into a text line stands beside the list, so a test can compare return
 * codes, stored records and announcements. Setup steps may announce things too, so the recorded
 * lines are cleared before the step whose notifications matter. Failures are told apart by code:
 * not found, invalid argument, already exists or plain -1, and which one comes back depends on the
 * operation.
 */
#include <gtest/gtest.h>

#include "LocalMeetingList.h"
#include "MeetingTestSupport.h"

namespace meeting {
namespace {

using Lines = std::vector<std::string>;

// The list is given the address of this fixture's own recorder, so a Fixture is used in place and
// not copied.
struct Fixture {
  Fixture() { list.AddListener(&recorder); }
  LocalMeetingList list;
  meetingtest::ListRecorder recorder;
};

MemberInfo Member(int64_t mid, const std::string& jid, int permission) {
  MemberInfo member{MID(mid), im::UID(jid)};
  member.permission = permission;
  return member;
}

// The last argument of UpdateMember decides whether listeners hear of the change. The meeting
// entry made on the way stays unannounced even when it is true, and holds only the id, with status
// -1 and an empty subject.
TEST(LocalMeetingList, MemberOfAnUnknownMeetingAddsABareMeetingSilently) {
  Fixture f;
  EXPECT_EQ(f.list.UpdateMember(Member(7, "20002@localhost", 2), true), 0);
  EXPECT_EQ(f.recorder.lines, (Lines{"member 7 20002 2"})) << "no meeting announcement";
  MeetingInfo info(MID(int64_t{7}));
  EXPECT_EQ(f.list.GetMeeting(info), 0);
  EXPECT_EQ(info.status, -1);
  EXPECT_TRUE(info.subject.empty());
  f.recorder.lines.clear();
  EXPECT_EQ(f.list.UpdateMember(Member(7, "20003@localhost", 1), false), 0);
  EXPECT_TRUE(f.recorder.lines.empty());
}

// Three updates for user name 20002 leave one entry holding the last values: server other.example,
// permission 0. The lookup with localhost therefore fails although the user name is in the list.
TEST(LocalMeetingList, MembersAreOnePerUserName) {
  Fixture f;
  f.list.UpdateMember(Member(7, "20002@localhost", 2), false);
  f.list.UpdateMember(Member(7, "20002@localhost", 1), false);
  // Another server, one user name: the same entry here ...
  f.list.UpdateMember(Member(7, "20002@other.example", 0), false);
  int count = -1;
  EXPECT_EQ(f.list.GetMemberCount(MID(int64_t{7}), count), 0);
  EXPECT_EQ(count, 1);
  // ... while GetMember matches user and server.
  MemberInfo probe(MID(int64_t{7}), im::UID("20002@localhost"));
  EXPECT_EQ(f.list.GetMember(probe), MeetingResultNotFound);
  MemberInfo other(MID(int64_t{7}), im::UID("20002@other.example"));
  EXPECT_EQ(f.list.GetMember(other), 0);
  EXPECT_EQ(other.permission, 0);
  std::list<std::string> names;
  EXPECT_EQ(f.list.GetMemberNames(MID(int64_t{7}), names), 0);
  EXPECT_EQ(names, (std::list<std::string>{"20002"}));
}

TEST(LocalMeetingList, DeletionsAndTheirResults) {
  Fixture f;
  MeetingInfo info(MID(int64_t{7}));
  info.subject = u"Plan";
  EXPECT_EQ(f.list.UpdateMeeting(info), 0);
  f.list.UpdateMember(Member(7, "20002@localhost", 2), false);
  f.recorder.lines.clear();

  // An unknown member of a known meeting gives -1, an unknown meeting gives not found, and neither
  // is announced.
  EXPECT_EQ(f.list.DeleteMember(MID(int64_t{7}), im::UID("20009@localhost"), 1), -1);
  EXPECT_EQ(f.list.DeleteMember(MID(int64_t{8}), im::UID("20002@localhost"), 1),
            MeetingResultNotFound);
  EXPECT_TRUE(f.recorder.lines.empty());
  // The 3 passed here reaches the listener unchanged as the last number of the line.
  EXPECT_EQ(f.list.DeleteMember(MID(int64_t{7}), im::UID("20002@localhost"), 3), 0);
  EXPECT_EQ(f.recorder.lines, (Lines{"member-deleted 7 20002 3"}));

  // The member is put back so that the meeting is deleted while it still has one; its members go
  // with it.
  f.list.UpdateMember(Member(7, "20002@localhost", 2), false);
  EXPECT_EQ(f.list.DeleteMeeting(MID(int64_t{7})), 0);
  std::list<MemberInfo> members;
  EXPECT_EQ(f.list.GetMembers(MID(int64_t{7}), members), MeetingResultNotFound);
  EXPECT_EQ(f.list.DeleteMeeting(MID(int64_t{7})), MeetingResultNotFound);
}

TEST(LocalMeetingList, MeetingRecordsAndStatus) {
  Fixture f;
  EXPECT_EQ(f.list.UpdateMeeting(MeetingInfo(MID())), MeetingResultInvalidArgument);
  EXPECT_EQ(f.list.SetMeetingStatus(MID(int64_t{9}), 1), -1);
  MeetingInfo absent(MID(int64_t{9}));
  EXPECT_EQ(f.list.GetMeeting(absent), -1) << "a failed status change creates nothing";
  EXPECT_EQ(f.list.SetMeetingStatus(MID(), 1), MeetingResultInvalidArgument);

  MeetingInfo info(MID(int64_t{9}));
  info.subject = u"Weekly";
  EXPECT_EQ(f.list.AddMeeting(info), 0);
  // Adding does not overwrite: the same id a second time is refused, whereas UpdateMeeting takes a
  // record in either state of the list it is used on here.
  EXPECT_EQ(f.list.AddMeeting(info), MeetingResultAlreadyExists);
  EXPECT_EQ(f.list.SetMeetingStatus(MID(int64_t{9}), 1), 0);
  EXPECT_EQ(f.recorder.lines, (Lines{"meeting 9 'Weekly' status 1"}));
  int count = -1;
  EXPECT_EQ(f.list.GetMemberCount(MID(int64_t{9}), count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(f.list.GetMemberCount(MID(), count), MeetingResultInvalidArgument);

  f.list.UpdateMember(Member(9, "20002@localhost", 2), false);
  f.list.UpdateMember(Member(9, "20003@localhost", 1), false);
  f.recorder.lines.clear();
  // Repeats the stored members to the listeners, one line each in the order they were added. The
  // unknown meeting 10 adds no line.
  f.list.NotifyAllMembers(MID(int64_t{9}));
  f.list.NotifyAllMembers(MID(int64_t{10}));
  EXPECT_EQ(f.recorder.lines, (Lines{"member 9 20002 2", "member 9 20003 1"}));

  f.list.Clear();
  EXPECT_EQ(f.list.GetMeeting(info), -1);
}

TEST(LocalMeetingList, Listeners) {
  LocalMeetingList list;
  meetingtest::ListRecorder recorder;
  EXPECT_EQ(list.RemoveListener(&recorder), MeetingResultNotFound);
  EXPECT_EQ(list.AddListener(nullptr), MeetingResultInvalidArgument);
  // Null is answered differently by the two calls: invalid argument when adding, -1 when removing.
  EXPECT_EQ(list.RemoveListener(nullptr), -1);
  EXPECT_EQ(list.AddListener(&recorder), 0);
  EXPECT_EQ(list.AddListener(&recorder), MeetingResultAlreadyExists);
  EXPECT_EQ(list.RemoveListener(&recorder), 0);
}

}  // namespace
}  // namespace meeting
