/*
 * Drives chat groups from text commands and reports group changes as event lines. Run picks a
 * branch by command name and word count, fills the matching request structure, calls the group
 * manager and turns its return code into the reply. Independently of that, one Events object
 * listens on both of the manager's handler interfaces and writes to the sink. Calls given kWaitMs
 * can hold up the command thread for that long, while events may arrive from the parse thread in
 * the meantime.
 */
#include "GroupCommands.h"

#include <map>

#include "CommandText.h"
#include "im/Groups.h"

namespace {

using driver::OneLine;
using driver::Rest;
using driver::Result;

constexpr int kWaitMs = 15000;  // bounds a hang only

std::string Text(const std::u16string& wide) { return WideToUtf8(wide); }

// Words, so that an expected event never ends in a number (which
// expect-event reads as its time-out).
std::string RoleName(int role) {
  // "none" is a role value of its own, whereas "unknown" covers numbers outside the four listed
  // here.
  switch (role) {
    case im::GroupRoleOwner:
      return "owner";
    case im::GroupRoleAdmin:
      return "admin";
    case im::GroupRoleMember:
      return "member";
    case im::GroupRoleNone:
      return "none";
    default:
      return "unknown";
  }
}

im::GID Gid(const std::string& text) { return im::GID(text); }

}  // namespace

// Both handler interfaces; fire on "ClientBase::ParseThread" (and on the
// command thread for changes an operation makes itself).
class GroupCommands::Events : public im::GroupManagerHandler, public im::GroupListHandler {
 public:
  // The sink is called from the parse thread and sometimes from the command thread, so it has to
  // cope with both.
  explicit Events(EventSink sink) : sink_(std::move(sink)) {}

  // The body is free text and could contain line breaks, so it passes through OneLine to keep the
  // event on a single line. The same goes for temporary messages and group names.
  void OnGroupMessage(const im::GroupChatMessage& m) override {
    sink_("group-message " + m.group.ToString() + " " + m.sender.UserName() + " " +
          OneLine(Text(m.body)));
  }
  void OnTempMessage(const im::GroupChatMessage& m) override {
    sink_("group-temp " + m.group.ToString() + " " + m.sender.UserName() + " " +
          OneLine(Text(m.body)));
  }
  void OnGroupDestroyed(const im::Group& group, const im::GroupMember& by) override {
    sink_("group-destroyed " + group.id.ToString() + " " + by.uid.UserName());
  }
  void OnGroupNotice() override {}
  // Gives the applicant's whole UID rather than the bare user name, because group-approve and
  // group-refuse build a UID from that word.
  void OnGroupApply(const im::GroupApplyData& a) override {
    sink_("group-apply " + a.gid.ToString() + " " + a.applicant.ToString() + " " + Text(a.nick));
  }
  void OnGroupApplyResult(const im::GroupApplyResult& r) override {
    sink_("group-apply-result " + r.gid.ToString() + (r.accepted ? " accepted" : " refused"));
  }
  // The inviter is likewise written as a whole UID, the form group-accept and group-decline take
  // as their second argument.
  void OnGroupInvite(const im::GroupInviteData& i) override {
    sink_("group-invite " + i.gid.ToString() + " " + i.inviter.ToString());
  }
  void OnGroupInviteResult(const im::GroupInviteResult& r) override {
    sink_("group-invite-result " + r.gid.ToString() + " " + r.secondUser.ToString() +
          (r.accepted ? " accepted" : " declined"));
  }
  void OnMemberKicked(const im::GID& gid, const im::GroupMember& by,
                      const im::GroupMember& kicked) override {
    sink_("group-kicked " + gid.ToString() + " " + by.uid.UserName() + " " + kicked.uid.UserName());
  }
  void OnMemberLeft(const im::GID& gid, const im::GroupMember& member) override {
    sink_("group-left " + gid.ToString() + " " + member.uid.UserName());
  }
  void OnMemberJoined(const im::GID& gid, const im::GroupMember& member) override {
    sink_("group-joined " + gid.ToString() + " " + member.uid.UserName());
  }
  void OnMemberApproved(const im::GID& gid, const im::GroupMember& by,
                        const im::GroupMember& admitted) override {
    sink_("group-approved " + gid.ToString() + " " + by.uid.UserName() + " " +
          admitted.uid.UserName());
  }

  void OnGroupAdded(const im::Group& group) override {
    sink_("group-added " + group.id.ToString());
  }
  void OnGroupUpdated(const im::Group& group) override {
    sink_("group-updated " + group.id.ToString() + " " + OneLine(Text(group.name)));
  }
  void OnGroupRemoved(const im::GID& gid) override { sink_("group-removed " + gid.ToString()); }
  void OnMemberNickChanged(const im::GroupMember&) override {}
  // The role is written as a word and the presence as its plain number, the same pair in the same
  // order as the group-member reply.
  void OnMemberUpdated(const im::GroupMember& m) override {
    sink_("member-updated " + m.gid.ToString() + " " + m.uid.UserName() + " " + RoleName(m.role) +
          " " + std::to_string(static_cast<int>(m.show)));
  }
  void OnMemberRemoved(const im::GID& gid, const std::string& userName) override {
    sink_("member-removed " + gid.ToString() + " " + userName);
  }

 private:
  EventSink sink_;
};

GroupCommands::GroupCommands(im::GroupManager* manager, EventSink sink)
    : manager_(manager), events_(std::make_unique<Events>(std::move(sink))) {
  // A null manager leaves the object usable: Run then answers every group command with an error,
  // and the destructor has nothing to undo.
  if (manager_ == nullptr) return;
  // The same object is registered twice, once for each interface; leaving out either call would
  // silence that half of the events.
  manager_->AddHandler(events_.get());
  manager_->AddGroupListHandler(events_.get());
}

GroupCommands::~GroupCommands() {
  if (manager_ == nullptr) return;
  // Both registrations are withdrawn here, before events_ is freed, since the manager would
  // otherwise keep dangling pointers. The manager must therefore outlive this object.
  manager_->RemoveHandler(events_.get());
  manager_->RemoveGroupListHandler(events_.get());
}

bool GroupCommands::Run(const std::vector<std::string>& words, const std::string& line,
                        std::string* reply) {
  // The caller must pass at least one word, as the first is read without a check.
  const std::string& command = words[0];
  // Searching backwards from position 0 can match only at the start, so this is a prefix test:
  // "group-say" passes and "regroup-say" does not. Returning false leaves reply untouched, so the
  // caller can offer the line to another command set.
  if (command.rfind("group-", 0) != 0) return false;
  if (manager_ == nullptr) {
    *reply = "error no group manager";
    return true;
  }
  const size_t n = words.size();
  // Built for every command before it is known whether the second word is an id. For group-create
  // and group-search that word is part of a name, and those branches ignore gid.
  const im::GID gid = n >= 2 ? Gid(words[1]) : im::GID();
  if (command == "group-create" && n >= 2) {
    im::Group group;
    // Taken from the whole line instead of words[1], so that a name may contain spaces.
    group.name = Utf8ToWide(Rest(line, 1));
    std::map<std::string, std::string> out;
    const int code = manager_->CreateGroup(group, out, kWaitMs);
    // A refusal may come with a limit in the answer's values. With code 7 and a "max" of 20 the
    // reply is "error 7 max 20"; without that value it is just "error 7".
    if (code != 0) {
      *reply = "error " + std::to_string(code) + (out.count("max") ? " max " + out["max"] : "");
      return true;
    }
    // Success alone is not enough, because the reply must carry the new group's id for later
    // commands to use.
    const auto id = out.find("groupid");
    *reply = id == out.end() ? "error no group id" : "ok " + id->second;
  } else if (command == "group-update" && n >= 3) {
    im::Group group(gid);
    // Loads the manager's record of the group first, so that UpdateGroup receives its other fields
    // along with the new name.
    manager_->GetGroup(group);
    group.name = Utf8ToWide(Rest(line, 2));
    *reply = Result(manager_->UpdateGroup(group, kWaitMs));
  } else if (command == "group-destroy" && n == 2) {
    *reply = Result(manager_->DestroyGroup(gid, u"", kWaitMs));
  } else if (command == "group-invite" && n == 3) {
    im::GroupInviteData invitation;
    invitation.gid = gid;
    invitation.invitee = im::UID(words[2]);
    *reply = Result(manager_->Invite(invitation));
  } else if ((command == "group-accept" || command == "group-decline") && n == 3) {
    // An answer to an invitation names the inviter in firstUser. An answer to an application,
    // further down, names the applicant in secondUser instead, so the two branches cannot share
    // their code.
    im::GroupInviteResult answer;
    answer.gid = gid;
    answer.firstUser = im::UID(words[2]);
    answer.accepted = command == "group-accept";
    *reply = Result(manager_->ReplyInvitation(answer));
  } else if (command == "group-apply" && n == 4) {
    // Both the applicant's address and the nickname come from the command, each as a single word;
    // a nickname with spaces changes the word count and the command is not recognised.
    im::GroupApplyData application;
    application.gid = gid;
    application.applicant = im::UID(words[2]);
    application.nick = Utf8ToWide(words[3]);
    *reply = Result(manager_->ApplyToJoin(application));
  } else if ((command == "group-approve" || command == "group-refuse") && n == 3) {
    im::GroupApplyResult answer;
    answer.gid = gid;
    answer.secondUser = im::UID(words[2]);
    answer.accepted = command == "group-approve";
    *reply = Result(manager_->ReplyApplication(answer));
  } else if (command == "group-say" && n >= 3) {
    *reply = Result(manager_->SendGroupMessage(gid, Utf8ToWide(Rest(line, 2)), u"", 1));
  } else if (command == "group-temp" && n >= 4) {
    *reply = Result(manager_->SendTempMessage(gid, words[2], Utf8ToWide(Rest(line, 3)), u"", 1));
  } else if (command == "group-role" && n == 4) {
    im::GroupMember member(gid, im::UID(words[2]));
    // Fetches the member's present record so that only the role differs in what is sent back. Any
    // word other than "admin" means an ordinary member.
    manager_->GetMember(member);
    member.role = words[3] == "admin" ? im::GroupRoleAdmin : im::GroupRoleMember;
    *reply = Result(manager_->ModifyMember(member, kWaitMs));
  } else if (command == "group-kick" && n == 3) {
    *reply = Result(manager_->Kick(gid, im::UID(words[2]), kWaitMs));
  } else if (command == "group-leave" && n == 2) {
    *reply = Result(manager_->LeaveGroup(gid, u"", kWaitMs));
  } else if (command == "group-members" && n == 2) {
    std::list<std::string> members;
    const int code = manager_->GetMemberList(gid, members, kWaitMs);
    *reply = Result(code);
    for (const std::string& member : members) *reply += " " + member;
  } else if (command == "group-member" && n == 3) {
    im::GroupMember member(gid, im::UID(words[2]));
    const int code = manager_->GetMember(member);
    *reply = code != 0 ? Result(code)
                       : "ok " + RoleName(member.role) + " " +
                             std::to_string(static_cast<int>(member.show));
  } else if ((command == "group-info" || command == "group-cached") && n == 2) {
    im::Group group(gid);
    // The two commands differ only in the source: group-info asks with a time limit, while
    // group-cached reads what the manager already holds. Both fill the same structure, so the
    // reply is built once.
    const int code = command == "group-info" ? manager_->GetGroupInfo(group, kWaitMs)
                                             : manager_->GetGroup(group);
    *reply = code != 0 ? Result(code) : "ok " + Text(group.name);
  } else if (command == "group-search" && n >= 2) {
    im::GroupSearchResult result;
    im::GroupSearchCriteria criteria;
    criteria.kind = 1;
    criteria.text = Utf8ToWide(Rest(line, 1));
    // Always requests the first page with a page size of 20, so this command cannot reach later
    // pages.
    criteria.pageIndex = 1;
    criteria.pageSize = 20;
    const int code = manager_->SearchGroup(result, criteria, kWaitMs);
    *reply = code != 0 ? Result(code)
                       : "ok " + std::to_string(result.record) + " " + std::to_string(result.page);
    // The ids are added only on success, which keeps a failed search's reply to the error alone.
    if (code == 0) {
      for (const im::GID& found : result.groups) *reply += " " + found.ToString();
    }
  } else {
    *reply = "error unknown command: " + line;
  }
  return true;
}
