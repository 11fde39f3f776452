// The running meeting in the contacts pane's meeting tree: the meeting's
// group item and one item per member (MeetingTreeGroup, the meetings tab's
// MeetingGroupView, also setting the flags the meeting window reports), and
// the meeting tree's context menu with its commands (MemberMenuEntries,
// RunMemberCommand).
//
// Threads: MeetingTreeGroup may be called on any thread (the tree changes
// its records under its own lock and only queues repaints); the menu runs
// on the UI thread, its meeting commands wait for the meeting service.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "meeting/Meeting.h"
#include "meetinglist/MeetingEvents.h"
#include "meetinglist/MeetingMenus.h"

class CMemberTree;
struct MemberTreeItem;

namespace meetinglist {

// A member item's key: the group key, "|" and the member's id text.
std::string MeetingMemberKey(const std::string& memberId);
// The member's id text of a member item's key ("" for the group item).
std::string MemberIdOfKey(const std::string& key);

class MeetingTreeGroup : public MeetingGroupView {
 public:
  using NameOf = std::function<std::string(const std::string& account)>;
  // ownId: the signed-in account; nameOf: contact display names (the id
  // text when it answers "").
  MeetingTreeGroup(CMemberTree& tree, std::string ownId, NameOf nameOf);

  void ShowMeetingGroup(const std::string& subject, bool isOwner) override;
  void SetMeetingGroupName(const std::string& subject) override;
  void MarkMeetingFinished() override;
  void AddMember(const std::string& memberId, bool ownerMark) override;
  void SetMemberPresent(const std::string& memberId, bool present) override;
  void RemoveMember(const std::string& memberId) override;
  void RemoveMeetingGroup() override;

  // What the meeting window reports of a member (its account in any form
  // the library gives: with or without the server part).
  void SetMemberFlag(const std::string& account, int flag, bool on);  // CMemberTree::Flag
  void SetMemberVoiceLevel(const std::string& account, int level);
  void SetMemberVideoWindow(const std::string& account, int position);

 private:
  // The item key of a member by account, "" when the tree has none.
  std::string KeyOf(const std::string& account) const;

  CMemberTree& tree_;
  std::string ownId_;
  NameOf nameOf_;
};

// What the meeting tree's menu looks at.
struct MemberMenuState {
  bool groupItem = false;     // the meeting's group item (else a member item)
  bool meetingItem = true;    // the item is the meeting's (its no-enlarge flag)
  bool userIsOwner = false;   // the user owns the running meeting
  bool windowVisible = true;  // the meeting window is shown
  bool memberIsUser = false;
  bool memberIsSpokesman = false;
  bool memberIsFriend = false;
  int status = 0;       // the member item's status (1 in the meeting)
  int videoWindow = 0;  // 0 none, 1 to 4
  bool video = false;
  bool audio = false;
};

enum MemberMenuCommand : int {
  kMemberAddFriend = 5,
  kMemberLeave = 51,
  kMemberBackToMeeting = 52,
  kMemberPutOut = 53,
  kMemberEndMeeting = 54,
  kMemberInvite = 55,
  kMemberVideo1 = 57,
  kMemberVideo2 = 58,
  kMemberVideo3 = 59,
  kMemberVideo4 = 60,
  kMemberVideoOff = 61,
  kMemberViewMeeting = 64,
  kMemberProfile = 65,
  kMemberAudioOff = 72,
  kMemberOthersAudioOff = 73,
  kMemberAllAudioOff = 74,
  kMemberAudioOn = 75,
  kMemberOthersAudioOn = 76,
  kMemberAllAudioOn = 77,
  kMemberMakeSpokesman = 78,
  kMemberCancelSpokesman = 79,
  kMemberScreenShareApply = 80,
  kMemberScreenShareStart = 81,
  kMemberScreenShareAuthorize = 82,
  kMemberScreenShareView = 83,
};

// The menu's entries; MenuEntry::checked marks the video position.
struct MemberMenuEntry : MenuEntry {
  bool checked = false;
};
std::vector<MemberMenuEntry> MemberMenuEntries(const MemberMenuState& state);

// What the commands use; every member may be empty (the command then does
// nothing).
struct MemberMenuServices {
  int64_t mid = -1;  // the running meeting
  std::string member;  // the chosen member's id text ("" for the group item)
  std::string memberName;
  std::function<void(const std::function<void(meeting::MeetingManager*)>&)> withManager;
  std::function<bool(const std::string& question)> confirm;
  std::function<void(const std::string& text)> tell;
  // Every member of the running meeting (the meetings tab's member map).
  std::function<std::vector<std::string>()> members;
  // The running meeting lets members manage their own video.
  std::function<bool()> freeVideoMode;
  // The meeting window's and the panes' operations.
  std::function<void(const std::string& account)> setSpokesman;
  std::function<void()> leave;
  std::function<void()> showWindow;
  std::function<void()> end;
  std::function<void()> invite;
  std::function<void()> viewMeeting;
  std::function<void()> viewScreenShare;
  std::function<void(const std::string& account)> showProfile;
  std::function<void(const std::string& account)> addFriend;
};
// Runs command id; false for an id that is not the menu's.
bool RunMemberCommand(int id, const MemberMenuServices& services);

}  // namespace meetinglist
