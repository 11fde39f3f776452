// The operator's group service: persistent chat groups with owner,
// administrator and member roles, invitations and applications with
// approval, group and temporary messages fanned out to members, member
// presence, offline group messages and search.
//
// It is transport-free: Handle takes one stanza addressed to the service's
// host and returns what to send. Every request is checked against the
// sender's membership and role; a non-member's or forged request is refused.
// One thread.
#pragma once

#include <gloox/tag.h>

#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace groupservice {

enum Role { kOwner = 0, kAdmin = 1, kMember = 2 };

struct Member {
  std::string user;  // bare JID
  Role role = kMember;
  std::string nick;
};

struct GroupData {
  int64_t id = 0;
  std::string owner;  // bare JID
  std::string name, summary, announcement, remark;
  std::vector<Member> members;  // in joining order
};

struct Options {
  std::string host;                 // the service's host ("group.example.org")
  std::filesystem::path data_file;  // empty: nothing is kept across runs
  int max_groups_per_owner = 100;
  int64_t first_group_id = 10001;
};

class GroupService {
 public:
  explicit GroupService(Options options);

  using Out = std::vector<std::unique_ptr<gloox::Tag>>;
  // One stanza from the server; returns the stanzas to send.
  Out Handle(const gloox::Tag& stanza);

  const std::map<int64_t, GroupData>& groups() const { return groups_; }

 private:
  struct Presence {
    std::string show, status, res;
  };

  void HandleIq(const gloox::Tag& iq, Out& out);
  void HandleMessage(const gloox::Tag& message, Out& out);
  void HandlePresence(const gloox::Tag& presence, Out& out);

  // Requests.
  void Create(const gloox::Tag& iq, const std::string& from, Out& out);
  void Configure(const gloox::Tag& iq, GroupData& group, const std::string& from, Out& out);
  void Destroy(const gloox::Tag& iq, GroupData& group, const std::string& from, Out& out);
  void ChangeMember(const gloox::Tag& iq, GroupData& group, const std::string& from,
                    const gloox::Tag& item, Out& out);
  void Apply(const gloox::Tag& iq, GroupData& group, const std::string& from, Out& out);
  void AnswerApplication(const gloox::Tag& x, GroupData& group, const std::string& from, Out& out);
  void Invite(const gloox::Tag& invite, GroupData& group, const std::string& from, Out& out);
  void AnswerInvitation(const gloox::Tag& x, GroupData& group, const std::string& from, Out& out);
  void Pending(const gloox::Tag& iq, const std::string& type, GroupData* group,
               const std::string& from, Out& out);

  // Answers and pushes.
  std::unique_ptr<gloox::Tag> Result(const gloox::Tag& iq) const;
  std::unique_ptr<gloox::Tag> Error(const gloox::Tag& iq, const std::string& type,
                                    const std::string& condition) const;
  // The same stanza to every member: online ones at their full JID, or,
  // with `keepOffline`, queued for the others.
  void ToMembers(const GroupData& group, const gloox::Tag& stanza, Out& out, bool keepOffline,
                 const std::string& except = "");
  // To the user's current full JID; false when it is not reachable.
  bool ToOnline(const std::string& user, const gloox::Tag& stanza, Out& out);
  // To the user's bare JID: the server delivers it, or keeps it offline.
  void ToBare(const std::string& user, const gloox::Tag& stanza, Out& out);
  std::unique_ptr<gloox::Tag> MembershipPresence(const GroupData& group, const std::string& actor,
                                                 const Member& member,
                                                 const std::string& affiliation,
                                                 const std::string& action) const;
  std::unique_ptr<gloox::Tag> MemberPresence(const GroupData& group, const std::string& user) const;
  std::unique_ptr<gloox::Tag> ApplicationForm(const GroupData& group, const std::string& user,
                                              const std::string& nick,
                                              const std::string& answer) const;

  std::string GroupJid(const GroupData& group) const;
  std::string Occupant(const GroupData& group, const std::string& user) const;
  GroupData* FindGroup(const std::string& to);
  Member* FindMember(GroupData& group, const std::string& user);
  void Save() const;
  void Load();

  Options options_;
  int64_t next_id_;
  std::map<int64_t, GroupData> groups_;
  // user (bare) → the full JID it last wrote from, until it goes offline
  std::map<std::string, std::string> reachable_;
  // (group, user) → the presence it announced in the group
  std::map<std::pair<int64_t, std::string>, Presence> presence_;
  // (group, user) → group messages kept while it was offline, in order
  std::map<std::pair<int64_t, std::string>, std::list<std::string>> offline_;
  // (group, invitee) → inviter
  std::map<std::pair<int64_t, std::string>, std::string> invitations_;
  // (group, applicant) → (nickname, answer)
  std::map<std::pair<int64_t, std::string>, std::pair<std::string, std::string>> applications_;
};

}  // namespace groupservice
