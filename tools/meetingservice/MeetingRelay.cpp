// The running meeting's commands: what a member reports of its own
// microphone and camera, screen sharing and window commands between
// members, a manager's commands for other members' devices, kicks and
// screen-share decisions, and the spokesman's layout switch. The service
// keeps what the probe answers with (audio and video state, video
// positions, screen-share state, the layout) and tells the change, as the
// event the clients read, to those it concerns.
#include <gloox/jid.h>

#include "MeetingService.h"

namespace meetingservice {
namespace {

// Reads a video position of exactly one character from 1 to 4 and gives 0 for the rest: "3" gives
// 3, while "", "0" and "12" give 0. Callers refuse a 0 as a malformed request, since a vid of 0
// means that no position is held.
int Position(const std::string& text) {
  if (text.size() != 1 || text[0] < '1' || text[0] > '4') return 0;
  return text[0] - '0';
}

}  // namespace

// Returns the lowest position that no joined member holds: with 1 and 3 taken it gives 2, with all
// four taken 0. Members who joined but are not present yet count as holders too.
int MeetingService::FreePosition(const MeetingData& meeting) {
  for (int position = 1; position <= 4; ++position) {
    bool held = false;
    for (const auto& entry : meeting.joined) held = held || entry.second.vid == position;
    if (!held) return position;
  }
  return 0;
}

// Sends the payload to present members at the full address kept in joined. An empty only means
// everybody and an empty except leaves nobody out; if both name the same member, nothing is sent.
// The payload stays the caller's, because every notice owns its own clone.
void MeetingService::ToPresent(const MeetingData& meeting, const std::string& from,
                               const std::string& ns, const gloox::Tag& payload, Out& out,
                               const std::string& only, const std::string& except) const {
  for (const auto& [name, state] : meeting.joined) {
    if (!state.present || name == except || (!only.empty() && name != only)) continue;
    auto notice = std::make_unique<gloox::Tag>("presence");
    notice->addAttribute("from", MeetingJid(meeting) + "/" + from);
    notice->addAttribute("to", state.jid);
    auto* x = new gloox::Tag(notice.get(), "x");
    x->setXmlns(ns);
    x->addChild(payload.clone());
    out.push_back(std::move(notice));
  }
}

// Handles a member's report on its own devices: the state changes first, then the sender gets its
// result, then the present members get the command. Audio is looked at first, so a command
// carrying both audio and video is handled as audio alone. Kind has already made sure that query
// and cmd exist.
void MeetingService::MemberDevice(const gloox::Tag& iq, MeetingData& meeting,
                                  const std::string& user, Out& out) {
  auto self = meeting.joined.find(user);
  if (self == meeting.joined.end() || !self->second.present) {
    out.push_back(Error(iq, "not-acceptable"));
    return;
  }
  Joined& state = self->second;
  // The event names the member the service heard it from.
  std::unique_ptr<gloox::Tag> cmd(iq.findChild("query")->findChild("cmd")->clone());
  // This replaces a uid the client may have sent. It needs the clone, because iq is const.
  cmd->addAttribute("uid", user);
  const std::string target = gloox::JID(iq.findAttribute("to")).resource();
  if (const gloox::Tag* audio = cmd->findChild("audio")) {
    const std::string action = audio->findAttribute("action");
    if (action.empty()) {
      // The state after a join ("opened"), answered and kept only.
      if (audio->cdata() == "opened") state.audio = "opened";
      out.push_back(Result(iq));
      return;
    }
    if (action != "open" && action != "close") {
      out.push_back(Error(iq, "bad-request"));
      return;
    }
    state.audio = action == "open" ? "opened" : "available";
    out.push_back(Result(iq));
    ToPresent(meeting, user, ns_ + "#user", *cmd, out);
    return;
  }
  const gloox::Tag* video = cmd->findChild("video");
  // Without a video element the action is empty and ends as bad-request, so the branches that read
  // video need no null check.
  const std::string action = video != nullptr ? video->findAttribute("action") : "";
  if (action == "alloc") {
    // A position for the member's camera, held until it opens or gives it back.
    if (state.vid == 0) state.vid = FreePosition(meeting);
    // A member who already holds a position gets the same one again, so a repeated alloc does not
    // use up a second place.
    if (state.vid == 0) {
      out.push_back(Error(iq, "resource-constraint"));
      return;
    }
    auto answer = Result(iq, ns_ + "#user");
    auto* given = new gloox::Tag(answer->findChild("query"), "cmd");
    given->addAttribute("var", "meeting#device");
    new gloox::Tag(given, "vid", std::to_string(state.vid));
    out.push_back(std::move(answer));
  } else if (action == "dealloc") {
    // A running camera keeps its place: dealloc then changes nothing but still gets a result.
    if (state.video != "opened") state.vid = 0;
    out.push_back(Result(iq));
  } else if (action == "open") {
    // The member may open at another place than the one it was given, and storing the new vid
    // frees the old one. Both checks come before any change: a member holding 1 that opens at 2
    // while another has 2 gets conflict and still holds 1.
    const int position = Position(video->findAttribute("vid"));
    for (const auto& [name, other] : meeting.joined) {
      if (position != 0 && name != user && other.vid == position) {
        out.push_back(Error(iq, "conflict"));
        return;
      }
    }
    if (position == 0) {
      out.push_back(Error(iq, "bad-request"));
      return;
    }
    state.vid = position;
    state.video = "opened";
    out.push_back(Result(iq));
    ToPresent(meeting, user, ns_ + "#user", *cmd, out);
  } else if (action == "close") {
    state.vid = 0;
    state.video = "available";
    out.push_back(Result(iq));
    ToPresent(meeting, user, ns_ + "#user", *cmd, out);
  } else if (action == "decline") {
    // To the member who asked for the camera (the command's resource).
    if (target.empty() || meeting.joined.count(target) == 0) {
      out.push_back(Error(iq, "item-not-found"));
      return;
    }
    out.push_back(Result(iq));
    ToPresent(meeting, user, ns_ + "#user", *cmd, out, target);
  } else if (action == "exchange_open" || action == "open_exchange_fail") {
    out.push_back(Result(iq));
    ToPresent(meeting, user, ns_ + "#user", *cmd, out, "", user);
  } else {
    out.push_back(Error(iq, "bad-request"));
  }
}

// Passes a member's screenshare or ui command on unchanged: to the member named by the resource of
// the to address, or without a resource to all present members but the sender. A screenshare
// command also sets the sender's own state, which Probe reports; a ui command needs both action
// and option and changes nothing in the meeting.
void MeetingService::MemberCommand(const gloox::Tag& iq, MeetingData& meeting,
                                   const std::string& user, const std::string& kind, Out& out) {
  auto self = meeting.joined.find(user);
  if (self == meeting.joined.end() || !self->second.present) {
    out.push_back(Error(iq, "not-acceptable"));
    return;
  }
  const gloox::Tag* cmd = iq.findChild("query")->findChild("cmd");
  const std::string target = gloox::JID(iq.findAttribute("to")).resource();
  if (!target.empty() && meeting.joined.count(target) == 0) {
    out.push_back(Error(iq, "item-not-found"));
    return;
  }
  if (kind == "screenshare") {
    if (cmd->findChild("start") != nullptr) {
      self->second.screenshare = "sharing";
    } else if (cmd->findChild("stop") != nullptr) {
      // Stopping leaves the same state as a manager's yes in AdminScreenShare.
      self->second.screenshare = "authorized";
    } else if (cmd->findChild("apply") != nullptr) {
      self->second.screenshare = "applying";
    } else {
      out.push_back(Error(iq, "bad-request"));
      return;
    }
  } else if (cmd->findChild("action") == nullptr || cmd->findChild("option") == nullptr) {
    out.push_back(Error(iq, "bad-request"));
    return;
  }
  out.push_back(Result(iq));
  ToPresent(meeting, user, ns_ + "#user", *cmd, out, target, user);
}

// Carries out a manager's command on a member's microphone or camera. Opening a device or closing
// a microphone is only requested: the state changes when the client's own report reaches
// MemberDevice. Closing a camera or moving a running one changes the state here at once.
void MeetingService::AdminDevice(const gloox::Tag& iq, MeetingData& meeting,
                                 const std::string& user, Out& out) {
  std::unique_ptr<gloox::Tag> cmd(iq.findChild("query")->findChild("cmd")->clone());
  std::string member = gloox::JID(iq.findAttribute("to")).resource();
  if (member.empty()) member = cmd->findAttribute("uid");
  const gloox::Tag* audio = cmd->findChild("audio");
  // This case comes before the lookup because it needs no present target: the name is merely
  // skipped, and an empty name means that everybody is told. The kept audio states wait for the
  // clients' reports.
  if (audio != nullptr && audio->cdata() == "closeexcept") {
    // Every microphone but the named member's closes.
    gloox::Tag close("cmd");
    close.addAttribute("var", "meeting#device");
    new gloox::Tag(&close, "audio", "action", "close");
    out.push_back(Result(iq));
    ToPresent(meeting, user, ns_ + "#admin", close, out, "", member);
    return;
  }
  auto target = meeting.joined.find(member);
  if (target == meeting.joined.end() || !target->second.present) {
    out.push_back(Error(iq, "item-not-found"));
    return;
  }
  cmd->addAttribute("uid", member);
  Joined& state = target->second;
  const gloox::Tag* video = cmd->findChild("video");
  const std::string action = video != nullptr ? video->findAttribute("action") : "";
  if (audio != nullptr) {
    const std::string open = audio->findAttribute("action");
    if (open != "open" && open != "close") {
      out.push_back(Error(iq, "bad-request"));
      return;
    }
    // The member's client opens or closes its microphone and reports it.
    out.push_back(Result(iq));
    ToPresent(meeting, user, ns_ + "#admin", *cmd, out, member);
  } else if (action == "set") {
    const int position = Position(video->findAttribute("pos"));
    if (position == 0) {
      out.push_back(Error(iq, "bad-request"));
      return;
    }
    for (const auto& [name, other] : meeting.joined) {
      if (name != member && other.vid == position) {
        out.push_back(Error(iq, "conflict"));
        return;
      }
    }
    gloox::Tag open("cmd");
    open.addAttribute("var", "meeting#device");
    open.addAttribute("uid", member);
    auto* opened = new gloox::Tag(&open, "video", "action", "open");
    opened->addAttribute("vid", std::to_string(position));
    out.push_back(Result(iq));
    // A camera running at 1 and set to 3 holds 3 from here on, and 1 becomes free. For a camera
    // that is not running nothing is reserved, so MemberDevice checks the position again when the
    // open is reported.
    if (state.video == "opened") {
      // A camera that runs moves: the others show it at its new place.
      state.vid = position;
      ToPresent(meeting, user, ns_ + "#admin", open, out, "", member);
    } else {
      // The member's client opens its camera there and reports it.
      ToPresent(meeting, user, ns_ + "#admin", open, out, member);
    }
  } else if (action == "close") {
    // The state is cleared without waiting for the member's client, so the position can be given
    // out again straight away.
    state.vid = 0;
    state.video = "available";
    out.push_back(Result(iq));
    ToPresent(meeting, user, ns_ + "#admin", *cmd, out, member);
    // The others stop showing it as if the member had closed it.
    gloox::Tag closed("cmd");
    closed.addAttribute("var", "meeting#device");
    closed.addAttribute("uid", member);
    new gloox::Tag(&closed, "video", "action", "close");
    ToPresent(meeting, member, ns_ + "#user", closed, out, "", member);
  } else {
    out.push_back(Error(iq, "bad-request"));
  }
}

// Removes a member at a manager's command. The owner can't be kicked and managers can't kick
// themselves, but an admin may kick another admin.
void MeetingService::Kick(const gloox::Tag& iq, MeetingData& meeting, const std::string& user,
                          Out& out) {
  const gloox::Tag* cmd = iq.findChild("query")->findChild("cmd");
  const std::string member = cmd->findAttribute("uid");
  // This points into meeting.members and goes stale with the erase below, so it may be read only
  // before that.
  const Member* kicked = FindMember(meeting, member);
  if (cmd->findChild("kick") == nullptr || kicked == nullptr) {
    out.push_back(Error(iq, kicked == nullptr ? "item-not-found" : "bad-request"));
    return;
  }
  if (kicked->permission == kOwner || member == user) {
    out.push_back(Error(iq, "not-allowed"));
    return;
  }
  out.push_back(Result(iq));
  // Everybody in hears of it (the kicked member too), then the kicked member
  // leaves the running meeting and the meeting's members.
  ToPresent(meeting, user, ns_ + "#admin", *cmd, out);
  // The notice has to be built before this erase, because ToPresent reads joined and would miss
  // the kicked member. The unavailable presences come after it and so reach just those who remain.
  // A member who had not joined causes none.
  const bool wasIn = meeting.joined.erase(member) != 0;
  for (auto it = meeting.members.begin(); it != meeting.members.end(); ++it) {
    if (it->user == member) {
      meeting.members.erase(it);
      break;
    }
  }
  if (!wasIn) return;
  for (const auto& [name, state] : meeting.joined) {
    if (!state.present) continue;
    auto left = std::make_unique<gloox::Tag>("presence");
    left->addAttribute("type", "unavailable");
    left->addAttribute("from", MeetingJid(meeting) + "/" + member);
    left->addAttribute("to", state.jid);
    out.push_back(std::move(left));
  }
}

// Records a manager's decision on a present member's screen sharing. Both commands store
// authorized or notauthorized and differ in who hears of it: authorize goes to everybody present,
// approve to that member alone.
void MeetingService::AdminScreenShare(const gloox::Tag& iq, MeetingData& meeting,
                                      const std::string& user, Out& out) {
  std::unique_ptr<gloox::Tag> cmd(iq.findChild("query")->findChild("cmd")->clone());
  const std::string member = gloox::JID(iq.findAttribute("to")).resource();
  auto target = meeting.joined.find(member);
  if (target == meeting.joined.end() || !target->second.present) {
    out.push_back(Error(iq, "item-not-found"));
    return;
  }
  if (gloox::Tag* authorize = cmd->findChild("authorize")) {
    const std::string allow = authorize->findAttribute("allow");
    if (allow != "yes" && allow != "no") {
      out.push_back(Error(iq, "bad-request"));
      return;
    }
    target->second.screenshare = allow == "yes" ? "authorized" : "notauthorized";
    // Everybody in learns who may share now.
    authorize->addAttribute("to", member);
    out.push_back(Result(iq));
    ToPresent(meeting, user, ns_ + "#admin", *cmd, out);
  } else if (const gloox::Tag* approve = cmd->findChild("approve")) {
    const std::string agree = approve->findAttribute("agree");
    if (agree != "yes" && agree != "no") {
      out.push_back(Error(iq, "bad-request"));
      return;
    }
    target->second.screenshare = agree == "yes" ? "authorized" : "notauthorized";
    out.push_back(Result(iq));
    ToPresent(meeting, user, ns_ + "#admin", *cmd, out, member);
  } else {
    out.push_back(Error(iq, "bad-request"));
  }
}

// Lets the spokesman or a manager change the layout. The spokesman may be a plain member, so the
// permission is settled here and not by HandleIq's manager checks. HandleIq has turned away
// non-members, so self is not null.
void MeetingService::SwitchLayout(const gloox::Tag& iq, MeetingData& meeting,
                                  const std::string& user, Out& out) {
  const Member* self = FindMember(meeting, user);
  const bool allowed = user == meeting.spokesman || self->permission == kOwner ||
                       self->permission == kAdmin;
  const gloox::Tag* cmd = iq.findChild("query")->findChild("cmd");
  const gloox::Tag* change = cmd->findChild("switch");
  if (!allowed) {
    out.push_back(Error(iq, "forbidden"));
    return;
  }
  if (change == nullptr || change->findAttribute("layout").empty() ||
      change->findAttribute("content").empty()) {
    out.push_back(Error(iq, "bad-request"));
    return;
  }
  // Probe hands these two out as the last layout, which is how a member who comes in later learns
  // it.
  meeting.layout = change->findAttribute("layout");
  meeting.content = change->findAttribute("content");
  out.push_back(Result(iq));
  ToPresent(meeting, user, ns_ + "#spokesman", *cmd, out, "", user);
}

}  // namespace meetingservice
