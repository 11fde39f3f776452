// What the meeting service pushes: the dispatch of presences and messages
// from the meeting domain, and the meeting-wide commands (spokesman, video
// layouts, the spokesman's layout switch, screen sharing, UI commands, chat
// and invitation messages). All on "ClientBase::ParseThread".
#include <gloox/jid.h>
#include <log4cplus/loggingmacros.h>

#include <ctime>

#include "MeetingComponent.h"
#include "MeetingEventText.h"

namespace meeting {

using events::MidOf;
using events::SenderOf;
using events::Wide;

// Receives the stanzas pushed from the meeting domain and routes them by their content. A presence
// goes from handlePresence to OnPresenceAvailable, then by the namespace of its x element to the
// admin, spokesman or user branch, and from there by the var of a command to its handler. The
// command handlers here take the meeting from the sender's address, drop the event unless that
// meeting is the current one, change the Meeting inside WithMeeting where it holds the state, and
// then tell the handlers. handleMessage deals with chats and invitations, which need no running
// meeting. Both entry points record the parse thread's id first.
void MeetingComponent::handlePresence(gloox::Tag* stanza) {
  parseThread_ = std::this_thread::get_id();
  // Events are taken from the meeting service's own addresses only.
  if (gloox::JID(stanza->findAttribute("from")).server() != domain_) return;
  const std::string type = stanza->findAttribute("type");
  if (type == "unavailable") {
    OnPresenceUnavailable(*stanza);
  } else if (type.empty() || type == "available") {
    OnPresenceAvailable(*stanza);
  }
}

void MeetingComponent::OnPresenceAvailable(const gloox::Tag& presence) {
  // The meeting number is the user part of the address, so a presence from the bare domain names
  // no meeting and is dropped.
  if (gloox::JID(presence.findAttribute("from")).username().empty()) return;
  const gloox::Tag* x = presence.findChild("x");
  if (x == nullptr) {
    LOG4CPLUS_DEBUG(logger_, "invalid presence available packet");
    return;
  }
  // The namespace tells in which role the sender acts; a presence with any other namespace is
  // ignored without a log entry.
  const std::string ns = x->xmlns();
  if (ns == ns_.admin) {
    OnPreXAdmin(presence, *x);
  } else if (ns == ns_.spokesman) {
    // A spokesman presence is handled only when it carries a command; other children in this
    // namespace have no effect.
    if (const gloox::Tag* cmd = x->findChild("cmd")) OnPreXSpokesmanCmd(presence, *cmd);
  } else if (ns == ns_.user) {
    OnPreXUser(presence, *x);
  }
}

void MeetingComponent::OnPreXAdmin(const gloox::Tag& presence, const gloox::Tag& x) {
  // A command wins over a member list: when x holds both, only the command is handled.
  if (const gloox::Tag* cmd = x.findChild("cmd")) {
    OnPreXAdminCmd(presence, *cmd);
  } else if (const gloox::Tag* members = x.findChild("members")) {
    OnPreXAdminMembers(presence, *members);
  }
}

void MeetingComponent::OnPreXAdminCmd(const gloox::Tag& presence, const gloox::Tag& cmd) {
  const std::string var = cmd.findAttribute("var");
  // The var attribute picks exactly one handler, and an unknown value is logged and dropped, so a
  // new node needs a branch here.
  if (var == proto::kNodeDevice) {
    OnPreXAdminCmdDevice(presence, cmd);
  } else if (var == proto::kNodeData) {
    OnPreXAdminCmdData(presence, cmd);
  } else if (var == proto::kNodeLayout) {
    OnPreXAdminCmdLayout(presence, cmd);
  } else if (var == proto::kNodeMember) {
    OnPreXAdminCmdMember(presence, cmd);
  } else if (var == proto::kNodeScreenShare) {
    OnPreXAdminCmdScreenShare(presence, cmd);
  } else {
    LOG4CPLUS_ERROR_FMT(logger_, "不能识别的<cmd> var 属性:%s", var.c_str());
  }
}

void MeetingComponent::OnPreXUser(const gloox::Tag& presence, const gloox::Tag& x) {
  if (gloox::JID(presence.findAttribute("from")).username().empty()) return;
  // The first four kinds exclude one another: the first child found in this order ends the
  // dispatch, even if others follow in the same x.
  if (const gloox::Tag* cmd = x.findChild("cmd")) return OnPreXUserCmd(presence, *cmd);
  if (const gloox::Tag* join = x.findChild("join")) return OnPreXUserJoin(presence, *join);
  if (const gloox::Tag* invite = x.findChild("invite")) return OnPreXUserInvite(presence, *invite);
  if (const gloox::Tag* start = x.findChild("start")) return OnPreXUserStart(presence, *start);
  // No return here, unlike the lines above: an x with both update and members has the update
  // applied first and then the member list.
  if (const gloox::Tag* update = x.findChild("update")) OnPreXUserUpdate(presence, *update);
  if (const gloox::Tag* members = x.findChild("members")) {
    OnPreXUserMembers(presence, *members);
  } else if (const gloox::Tag* quit = x.findChild("quit")) {
    OnPreXUserQuit(presence, *quit);
  }
}

void MeetingComponent::OnPreXUserCmd(const gloox::Tag& presence, const gloox::Tag& cmd) {
  const std::string var = cmd.findAttribute("var");
  // The user namespace accepts fewer nodes than the admin one: a layout or data command sent here
  // ends in the error branch.
  if (var == proto::kNodeDevice) {
    OnPreXUserCmdDevice(presence, cmd);
  } else if (var == proto::kNodeScreenShare) {
    OnPreXUserCmdScreenShare(presence, cmd);
  } else if (var == proto::kNodeUI) {
    OnPreXUserCmdUI(presence, cmd);
  } else {
    LOG4CPLUS_ERROR(logger_, "不能识别的var：" << var);
  }
}

void MeetingComponent::OnPreXAdminCmdData(const gloox::Tag& presence, const gloox::Tag& cmd) {
  const MID mid = MidOf(presence);
  const im::UID sender = SenderOf(presence);
  if (gloox::JID(presence.findAttribute("from")).username().empty()) return;
  // Without this test a late command for a meeting already left would be announced to handlers as
  // if it concerned the running one.
  if (!IsCurrentMeeting(mid)) {
    LOG4CPLUS_WARN(logger_, "收到会议" << mid.ToString() << "管理员" << sender.ToString()
                                       << "数据更改命令，但是会议没启动");
    return;
  }
  const gloox::TagList fields = cmd.findChildren("field");
  if (fields.empty()) {
    LOG4CPLUS_DEBUG(logger_,
                    "[会议数据包变化] cmd[@var='meeting#data'] 数据包不完整，没有cmd/field节");
    return;
  }
  for (const gloox::Tag* field : fields) {
    // Only the spokesman field is used. Other fields are skipped without stopping the loop, so a
    // spokesman field that comes after them still counts.
    if (field->findAttribute("var") != "spokesman") continue;
    const im::UID spokesman(field->cdata());
    // The meeting takes the new spokesman before the notification goes out, so a handler that asks
    // the meeting during the callback finds the new value.
    WithMeeting(mid, [&](Meeting& meeting) {
      meeting.SetSpokesman(spokesman);
      return 0;
    });
    NotifySpokesmanChanged(mid, spokesman);
  }
}

void MeetingComponent::OnPreXAdminCmdLayout(const gloox::Tag& presence, const gloox::Tag& cmd) {
  const MID mid = MidOf(presence);
  if (gloox::JID(presence.findAttribute("from")).username().empty()) return;
  if (!IsCurrentMeeting(mid)) {
    LOG4CPLUS_WARN(logger_, "收到会议" << mid.ToString() << "管理员"
                                       << SenderOf(presence).ToString()
                                       << "设备命令，但是会议没启动");
    return;
  }
  const gloox::Tag* video = cmd.findChild("video");
  if (video == nullptr) return;
  // -1 stands for an unknown keyword; 0 passes this test as a valid layout.
  const int layout = VideoLayoutFromString(video->findAttribute("layout"));
  if (layout == -1) return;
  const gloox::Tag* text = video->findChild("layoutstring");
  if (text == nullptr || text->cdata().empty()) return;
  LOG4CPLUS_DEBUG_FMT(logger_, "[VideoLayoutString] 会议%sVideoLayoutString：%s",
                      mid.ToString().c_str(), text->cdata().c_str());
  std::list<int> positions;
  // The list is parsed completely before the meeting is touched, so a malformed text leaves the
  // stored positions as they were.
  if (proto::ParseIntList(text->cdata(), positions) != 0) {
    LOG4CPLUS_DEBUG_FMT(logger_, "不能解析布局描述字符串:%s", text->cdata().c_str());
    return;
  }
  const int stored = WithMeeting(
      mid, [&](Meeting& meeting) { return meeting.SetVideoLayoutList(layout, positions); });
  // Handlers hear of the layout only when the meeting accepted it, so what they show cannot run
  // ahead of what is stored.
  if (stored == 0) NotifyVideoLayoutChanged(mid, static_cast<VideoLayoutType>(layout), positions);
}

// Passes the spokesman's layout switch on to the handlers. Nothing is stored in the Meeting here,
// so a handler that needs the layout later has to keep it.
void MeetingComponent::OnPreXSpokesmanCmd(const gloox::Tag& presence, const gloox::Tag& cmd) {
  const MID mid = MidOf(presence);
  if (!IsCurrentMeeting(mid)) return;
  const std::string var = cmd.findAttribute("var");
  if (var != proto::kNodeLayout) {
    LOG4CPLUS_DEBUG_FMT(logger_, "不能解析的meeting#spokesman <cmd> var属性'%s'", var.c_str());
    return;
  }
  const gloox::Tag* change = cmd.findChild("switch");
  if (change == nullptr) return;
  const std::string layoutText = change->findAttribute("layout");
  const std::string contentText = change->findAttribute("content");
  if (layoutText.empty() || contentText.empty()) {
    LOG4CPLUS_DEBUG(logger_, "界面切换没有布局或者内容属性");
    return;
  }
  const int layout = MeetingLayoutFromString(layoutText);
  const int content = ServiceTypeFromString(contentText);
  // The two parsers report an unknown text differently, layout with -1 and content with 0. A
  // layout value of 0 is therefore accepted while a content value of 0 is not; the casts below
  // rely on this test.
  if (layout == -1 || content == 0) {
    LOG4CPLUS_DEBUG_FMT(logger_, "不能解析的布局'%s'或者内容'%s'", layoutText.c_str(),
                        contentText.c_str());
    return;
  }
  WalkHandlers([&](MeetingManagerHandler* h) {
    h->OnLayoutChanged(this, mid, static_cast<MeetingLayout>(layout),
                       static_cast<MeetingServiceType>(content));
  });
}

void MeetingComponent::OnPreXAdminCmdScreenShare(const gloox::Tag& presence,
                                                 const gloox::Tag& cmd) {
  const MID mid = MidOf(presence);
  const im::UID sender = SenderOf(presence);
  if (gloox::JID(presence.findAttribute("from")).username().empty()) return;
  if (!IsCurrentMeeting(mid)) return;
  // An authorize names its target in the to attribute and can concern any member; an approve,
  // below, answers the local user's own application. With both present only authorize is handled.
  if (const gloox::Tag* authorize = cmd.findChild("authorize")) {
    const std::string to = authorize->findAttribute("to");
    const std::string allow = authorize->findAttribute("allow");
    if (to.empty() || allow.empty()) {
      // The log prints 1 for an attribute that is missing: "1" and "0" mean that to was empty and
      // allow was there.
      LOG4CPLUS_ERROR_FMT(logger_, "<authorize/> to属性：%d allow属性:%d", to.empty() ? 1 : 0,
                          allow.empty() ? 1 : 0);
      return;
    }
    const im::UID target(to);
    if (allow == "yes") {
      NotifyScrshareAuthChanged(mid, target, ScrshareAuthorized);
    } else if (allow == "no") {
      // Who lost the right decides what stops: the local capture when it is this user, otherwise
      // the rendering of the other member's screen.
      const bool self = target == OwnUser();
      WithMeeting(mid, [&](Meeting& meeting) {
        return self ? meeting.StopScreenShare() : meeting.StopScreenShareRender();
      });
      // Sent whatever the stop returned, since the right is gone even if there was no sharing to
      // stop.
      NotifyScrshareAuthChanged(mid, target, ScrshareNotAuthorized);
    } else {
      LOG4CPLUS_ERROR_FMT(logger_, "未能解析数据包，cmd/authorize/ allow属性（'%s'）不能解析",
                          allow.c_str());
    }
  } else if (const gloox::Tag* approve = cmd.findChild("approve")) {
    const std::string agree = approve->findAttribute("agree");
    if (agree.empty()) return;
    LOG4CPLUS_DEBUG_FMT(logger_, "%s审批，屏幕共享授权申请结果：%s.", sender.ToString().c_str(),
                        agree.c_str());
    // Agreement reaches the handlers twice, as a changed right of the local user and as the answer
    // with the approver's id. A refusal gives only the answer, because the user's right has not
    // changed.
    if (agree == "yes") {
      NotifyScrshareAuthChanged(mid, OwnUser(), ScrshareAuthorized);
      WalkHandlers(
          [&](MeetingManagerHandler* h) { h->OnScreenShareAuthorized(this, mid, sender, true); });
    } else if (agree == "no") {
      WalkHandlers(
          [&](MeetingManagerHandler* h) { h->OnScreenShareAuthorized(this, mid, sender, false); });
    }
  }
}

void MeetingComponent::OnPreXUserCmdScreenShare(const gloox::Tag& presence, const gloox::Tag& cmd) {
  const gloox::JID from(presence.findAttribute("from"));
  if (from.username().empty()) return;
  const MID mid = MidOf(presence);
  const im::UID sender = SenderOf(presence);
  if (!IsCurrentMeeting(mid)) {
    LOG4CPLUS_WARN_FMT(logger_, "收到会议%s屏幕共享命令，但是会议没有启动。",
                       mid.ToString().c_str());
    return;
  }
  if (cmd.findChild("start") != nullptr) {
    // The local user's own start comes back as a presence too; rendering it would show the user
    // their own screen.
    if (from.resource().empty() || sender == OwnUser()) return;
    const int result =
        WithMeeting(mid, [](Meeting& meeting) { return meeting.StartScreenShareRender(); });
    // A renderer that did not start ends the event here, so no handler is told of a share that
    // cannot be seen.
    if (result != 0) return;
    LOG4CPLUS_DEBUG(logger_, "启动" << sender.ToString() << "屏幕共享成功.");
    NotifyScrshareAuthChanged(mid, sender, ScrshareStarted);
  } else if (cmd.findChild("stop") != nullptr) {
    const int result =
        WithMeeting(mid, [](Meeting& meeting) { return meeting.StopScreenShareRender(); });
    if (result != 0) {
      LOG4CPLUS_ERROR_FMT(logger_, "停止%s屏幕共享渲染失败，错误：%d.", sender.ToString().c_str(),
                          result);
    } else {
      LOG4CPLUS_DEBUG_FMT(logger_, "停止%s屏幕共享成功.", sender.ToString().c_str());
    }
    // Stopping a share leaves the right in place, so the member falls back to authorised rather
    // than not authorised, even when stopping the renderer failed.
    NotifyScrshareAuthChanged(mid, sender, ScrshareAuthorized);
  } else if (cmd.findChild("apply") != nullptr) {
    // The application is about its sender, so without a user name there is nobody to show to the
    // handlers.
    if (sender.UserName().empty()) {
      LOG4CPLUS_ERROR(logger_, "cmd/apply from jid's resource is empty.");
      return;
    }
    const MemberInfo member = MemberRecord(mid, sender);
    LOG4CPLUS_DEBUG_FMT(logger_, "%s收到请求：%s申请开启屏幕共享", OwnUser().ToString().c_str(),
                        sender.ToString().c_str());
    WalkHandlers([&](MeetingManagerHandler* h) { h->OnScreenShareCommand(this, member); });
  }
}

void MeetingComponent::OnPreXUserCmdUI(const gloox::Tag& presence, const gloox::Tag& cmd) {
  const gloox::JID from(presence.findAttribute("from"));
  if (from.username().empty()) return;
  const MID mid = MidOf(presence);
  if (!IsCurrentMeeting(mid)) {
    LOG4CPLUS_WARN_FMT(logger_, "收到会议%s UI命令，但是会议没有启动。", mid.ToString().c_str());
    return;
  }
  const gloox::Tag* action = cmd.findChild("action");
  const gloox::Tag* option = cmd.findChild("option");
  // Both elements must be present, but only the action must have text: an empty option is passed
  // on as an empty string.
  if (action == nullptr || option == nullptr) return;
  // The resource names the member as sent, unparsed.
  im::UID member;
  member.SetUserName(from.resource());
  if (action->cdata().empty()) {
    LOG4CPLUS_WARN_FMT(logger_, "iq/query/cmd/action/text() is empty.(mid:%s)",
                       mid.ToString().c_str());
    return;
  }
  // Handlers get a map with the single key "option", so they look the value up by that name.
  const std::map<std::string, std::string> options{{"option", option->cdata()}};
  WalkHandlers([&](MeetingManagerHandler* h) {
    h->OnUICommand(this, mid, member, action->cdata(), options);
  });
}

void MeetingComponent::handleMessage(gloox::Tag* stanza, gloox::MessageSession*) {
  parseThread_ = std::this_thread::get_id();
  const gloox::JID from(stanza->findAttribute("from"));
  if (from.server() != domain_) return;
  const std::string type = stanza->findAttribute("type");
  if (type == "error") return;
  bool anyHandler = false;
  // Walking the handlers serves as the test whether one is registered. Without one the message
  // ends here, before any text is converted, and this holds for invitations as well.
  WalkHandlers([&](MeetingManagerHandler*) { anyHandler = true; });
  if (!anyHandler) return;
  if (type == "chat" || type == "groupchat") {
    const gloox::Tag* body = stanza->findChild("body");
    if (body == nullptr) return;
    std::u16string text;
    // Conversion comes first because it fills text. The user part is then needed for the meeting
    // and the resource for the sender, so a message from the meeting itself, with no resource, is
    // dropped.
    if (!Wide(body->cdata(), text) || text.empty() || from.username().empty() ||
        from.resource().empty()) {
      return;
    }
    const MID mid = MidOf(*stanza);
    const im::UID sender(from.resource());
    // This is the local time of receipt in seconds, not a time sent by the service; it is read
    // once, so the handlers get the same value.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    WalkHandlers([&](MeetingManagerHandler* h) {
      // Reaching this point means chat or groupchat, so the else branch is the private message.
      if (type == "groupchat") {
        h->OnChatMessage(this, mid, sender, text, now);
      } else {
        h->OnPrivateChatMessage(this, mid, sender, text, now);
      }
    });
  } else if (type.empty() || type == "normal") {
    const gloox::Tag* x = stanza->findChild("x");
    if (x == nullptr || x->xmlns() != ns_.user) return;
    // The service spells the element so.
    const gloox::Tag* invitation = x->findChild("inivte");
    if (invitation == nullptr) return;
    // The meeting invited to comes from tomid, while the sender's address supplies only the
    // inviter.
    const std::string tomid = invitation->findAttribute("tomid");
    if (tomid.empty() || from.username().empty() || from.resource().empty()) return;
    std::u16string text;
    // Text that is not valid UTF-8 drops the invitation, but an empty text is accepted here,
    // unlike in a chat.
    if (!Wide(invitation->cdata(), text)) return;
    const MID mid(TextToInt64(tomid));
    const im::UID inviter(from.resource());
    WalkArrangementHandlers([&](ArrangementHandler* h) { h->OnInvited(mid, inviter, text); });
  }
}

}  // namespace meeting
