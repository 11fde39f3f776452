// The client driver's chat-group commands and events.
//
// Commands (answered "ok [detail]" or "error <what>"; GID is a group id,
// JID a bare user address, USER a user name):
//   group-create NAME                 create a group; "ok GID"
//   group-update GID NAME             rename it
//   group-destroy GID                 destroy it (owner)
//   group-invite GID JID              invite JID
//   group-accept GID INVITER_JID      accept an invitation
//   group-decline GID INVITER_JID     decline it
//   group-apply GID NICK              apply to join
//   group-approve GID JID             approve JID's application
//   group-refuse GID JID              refuse it
//   group-say GID TEXT...             send a group message
//   group-temp GID USER TEXT...       send a temporary message to a member
//   group-role GID JID admin|member   change a member's role
//   group-kick GID JID                kick a member
//   group-leave GID                   leave the group
//   group-members GID                 the service's member list; "ok USER..."
//   group-member GID USER             the cached member; "ok ROLE SHOW" (role
//                                     owner|admin|member|none|unknown)
//   group-info GID                    the service's group record; "ok NAME"
//   group-cached GID                  the cached group; "ok NAME" or "error 4"
//   group-search TEXT                 search by name; "ok RECORDS PAGES GID..."
// Events ("event " and then):
//   group-message GID SENDER TEXT     group-temp GID SENDER TEXT
//   group-invite GID INVITER          group-invite-result GID INVITEE accepted|declined
//   group-apply GID APPLICANT NICK    group-apply-result GID accepted|refused
//   group-joined GID USER             group-approved GID BY USER
//   group-left GID USER               group-kicked GID BY USER
//   group-destroyed GID BY
//   group-added GID                   group-updated GID NAME
//   group-removed GID                 member-updated GID USER ROLE SHOW
//   member-removed GID USER
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace im {
class GroupManager;
}

class GroupCommands {
 public:
  using EventSink = std::function<void(const std::string&)>;
  // `manager` may be null (no group manager): every command then fails.
  GroupCommands(im::GroupManager* manager, EventSink sink);
  ~GroupCommands();

  // True when `words[0]` is a group command; `reply` then holds the answer.
  bool Run(const std::vector<std::string>& words, const std::string& line, std::string* reply);

 private:
  class Events;
  im::GroupManager* manager_;
  std::unique_ptr<Events> events_;
};
