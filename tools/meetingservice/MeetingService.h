// The operator's meeting service: arranged meetings with an owner,
// administrators and members (each with a permission and a role), subject,
// summary, agenda, a password kept as its digest, begin and end time and a
// status; the lists, details, member lists, creation, change, deletion,
// quitting and member changes of the meeting protocol.
//
// Transport-free: Handle takes one stanza addressed to the service's domain
// (or a meeting in it) and returns what to send. Every request is checked
// against the sender's membership and permission. A controller account (an
// option) may push any stanza through the service and make the next request
// of a kind fail with a chosen error, so that tests reach every answer the
// client reads. One thread.
#pragma once

#include <gloox/tag.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace meetingservice {

inline constexpr const char* kControlNs = "urn:quorvane:meetingservice:control";

enum Permission { kOwner = 0, kAdmin = 1, kMember = 2 };

struct Member {
  std::string user;  // user name
  Permission permission = kMember;
  std::string role = "participant";
};

// A member in the running meeting.
struct Joined {
  std::string jid;  // the full address it joined from
  int channel = 0;
  int vid = 0;  // video position 1..4, 0 none
  std::string audio = "available", video = "available", terminal;
  std::string screenshare = "notauthorized";
  bool present = false;  // announced by its join presence
};

struct MeetingData {
  int64_t id = 0;
  std::string owner;  // user name
  std::string subject, summary, agenda;
  std::string password_digest;  // lowercase MD5 hex, empty: none
  int64_t begin = 0, end = 0;
  std::string status = "ready";
  std::vector<Member> members;           // the owner first
  std::map<std::string, Joined> joined;  // user name -> state, while running
  std::string spokesman;
  std::string layout = "default", content = "video";  // the spokesman's last switch
};

struct Options {
  std::string domain;         // "meeting.example.org"
  std::string protocol_host;  // in the namespaces; empty: the domain
  std::string controller;     // bare JID allowed to use the control hook
  int max_members = 100;      // per meeting, the owner included
  int64_t first_meeting_id = 1001;
  // The conference hall the join answers point at ("ip:port", the same for
  // every medium) and the hall session id of the meetings.
  std::string hall = "127.0.0.1:0";
  std::string chat_hall = {};        // the chat hall's, empty: `hall`
  std::string video_hall = {};       // the video medium's, empty: `hall`
  std::string whiteboard_hall = {};  // the whiteboard hall's, empty: `hall`
  int hall_session = 7001;
  int video_hall_session = 0;    // of the video medium; 0: hall_session
  int data_hall_session = 7002;  // of the chat and whiteboard halls
  // Tells the halls, before a join is answered, the pass the member's
  // sessions log in with (the meeting's password digest, empty for an open
  // meeting); once per hall session of the meeting.
  std::function<void(int session, int channel, const std::string& pass)> admit = {};
};

class MeetingService {
 public:
  explicit MeetingService(Options options);

  using Out = std::vector<std::unique_ptr<gloox::Tag>>;
  Out Handle(const gloox::Tag& stanza);

  const std::map<int64_t, MeetingData>& meetings() const { return meetings_; }

 private:
  struct Failure {
    std::string condition;
    std::string code;
    std::unique_ptr<gloox::Tag> text;  // the error's "text" element, if any
  };

  void HandleIq(const gloox::Tag& iq, Out& out);
  void HandlePresence(const gloox::Tag& presence, Out& out);
  void Start(const gloox::Tag& iq, MeetingData& meeting, const std::string& user, Out& out);
  void Stop(const gloox::Tag& iq, MeetingData& meeting, const std::string& user, Out& out);
  void Join(const gloox::Tag& iq, MeetingData& meeting, Out& out);
  void Probe(const gloox::Tag& iq, const MeetingData& meeting, Out& out);
  // The join notice of `user` (from the meeting with the user as resource).
  std::unique_ptr<gloox::Tag> JoinNotice(const MeetingData& meeting, const std::string& user,
                                         const std::string& to, bool newJoined) const;
  void SetSpokesman(const gloox::Tag& iq, MeetingData& meeting, const std::string& user, Out& out);
  void HandleControl(const gloox::Tag& iq, const gloox::Tag& control, Out& out);

  // Commands of a running meeting (MeetingRelay.cpp): a member's reports of
  // its own devices, screen sharing and window commands, a manager's device,
  // kick and screen-share decisions, the spokesman's layout switch. Each is
  // answered and told, as the pushed event, to those it concerns.
  void MemberDevice(const gloox::Tag& iq, MeetingData& meeting, const std::string& user, Out& out);
  void MemberCommand(const gloox::Tag& iq, MeetingData& meeting, const std::string& user,
                     const std::string& kind, Out& out);
  void AdminDevice(const gloox::Tag& iq, MeetingData& meeting, const std::string& user, Out& out);
  void Kick(const gloox::Tag& iq, MeetingData& meeting, const std::string& user, Out& out);
  void AdminScreenShare(const gloox::Tag& iq, MeetingData& meeting, const std::string& user,
                        Out& out);
  void SwitchLayout(const gloox::Tag& iq, MeetingData& meeting, const std::string& user, Out& out);
  // `payload` in an x of namespace `ns`, from the meeting with `from` as
  // resource, to every present member (only `only` when given, never
  // `except`).
  void ToPresent(const MeetingData& meeting, const std::string& from, const std::string& ns,
                 const gloox::Tag& payload, Out& out, const std::string& only = "",
                 const std::string& except = "") const;
  // The first video position 1..4 nobody holds, 0 when all are held.
  static int FreePosition(const MeetingData& meeting);
  // The request's kind for failure injection ("create", "quit", ...).
  std::string Kind(const gloox::Tag& iq) const;

  void Lists(const gloox::Tag& iq, const std::string& user, Out& out);
  void MemberList(const gloox::Tag& iq, const MeetingData& meeting, Out& out);
  void Details(const gloox::Tag& iq, const MeetingData& meeting, const std::string& user, Out& out);
  void Create(const gloox::Tag& iq, const std::string& user, Out& out);
  // Tells each of `invited` of the meeting, from the inviter.
  void Invite(const MeetingData& meeting, const std::string& inviter,
              const std::vector<Member>& invited, Out& out) const;
  void Update(const gloox::Tag& iq, MeetingData& meeting, Out& out);
  void Destroy(const gloox::Tag& iq, MeetingData& meeting, Out& out);
  void Quit(const gloox::Tag& iq, MeetingData& meeting, const std::string& user, Out& out);
  void AddMembers(const gloox::Tag& iq, MeetingData& meeting, const gloox::Tag& members, Out& out);
  void RemoveMembers(const gloox::Tag& iq, MeetingData& meeting, const gloox::Tag& members,
                     Out& out);

  // A presence from the meeting (with `member` as resource when given) to a
  // user, carrying an x in the user namespace with `payload`.
  std::unique_ptr<gloox::Tag> Notice(const MeetingData& meeting, const std::string& member,
                                     const std::string& to, gloox::Tag* payload,
                                     bool unavailable = false) const;
  // The meeting's fields as the client's form reader takes them.
  void AddFields(gloox::Tag* parent, const MeetingData& meeting) const;
  // To every member but `except`.
  void ToMembers(const MeetingData& meeting, const std::string& member, const std::string& except,
                 const gloox::Tag& payload, Out& out, bool unavailable = false) const;
  std::unique_ptr<gloox::Tag> Result(const gloox::Tag& iq, const std::string& ns = "") const;
  std::unique_ptr<gloox::Tag> Error(const gloox::Tag& iq, const std::string& condition,
                                    const std::string& code = "") const;
  // Applies the form's fields to the meeting; false for a field that breaks
  // the limits.
  static bool ApplyForm(const gloox::Tag& form, MeetingData& meeting);
  std::string MeetingJid(const MeetingData& meeting) const;
  std::string UserJid(const std::string& user) const;
  MeetingData* FindMeeting(const std::string& to);
  static Member* FindMember(MeetingData& meeting, const std::string& user);
  static const Member* FindMember(const MeetingData& meeting, const std::string& user);

  Options options_;
  std::string ns_;           // "http://<host>/protocol/meeting"
  std::string user_domain_;  // the users' domain, from the first sender
  int64_t next_id_;
  std::map<int64_t, MeetingData> meetings_;
  std::map<std::string, Failure> failures_;  // kind -> the next answer
  int next_channel_ = 1;
};

}  // namespace meetingservice
