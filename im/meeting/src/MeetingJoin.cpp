// Starting, stopping, joining and leaving meetings: the requests, the join
// and probe answers, the start of the media services and the one clean-up
// every end of a meeting goes through.
#include <gloox/parser.h>
#include <gloox/taghandler.h>
#include <log4cplus/loggingmacros.h>

#include <chrono>

#include "MeetingComponent.h"
#include "os/Md5.h"
#include "xmpp/IMClient.h"

namespace meeting {
namespace {

using Clock = std::chrono::steady_clock;

// Takes a meeting from its request to its end. JoinMeeting lends a JoinContext to PreJoin,
// OnJoinMeeting fills it from the answer, and the meeting built from it is installed as meeting_
// and logged in by StartJoinedMeeting. After the join presence, a pool worker runs
// DoInitializeMeeting: it probes the members, OnProbeStatus stores what the answer says, and
// InitializeServices starts voice and the opened videos. meetingLock_ guards meeting_ and
// starting_, and pendingMutex_ guards the open requests. A failed join and LeaveMeeting both end
// in CleanMeeting.
bool Valid(const MID& mid) { return mid.GetID() > 0; }

// Empty means no password; otherwise the length counts bytes, so 6 and 16 pass while 5 and 17 are
// refused.
bool PasswordLength(const std::string& password) {
  return password.empty() || (password.size() >= 6 && password.size() <= 16);
}

long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Catches the root element of a parsed text. The parser deletes its own tag once handleTag
// returns, hence the clone.
class RootTag : public gloox::TagHandler {
 public:
  void handleTag(gloox::Tag* tag) override { tag_.reset(tag->clone()); }
  std::unique_ptr<gloox::Tag> tag_;
};

// Searches depth first and finds addr elements at any depth. The pointers belong to the parent's
// document and are valid only while it lives.
void CollectAddresses(const gloox::Tag& parent, std::vector<const gloox::Tag*>& out) {
  for (const gloox::Tag* child : parent.children()) {
    if (child->name() == "addr") out.push_back(child);
    CollectAddresses(*child, out);
  }
}

}  // namespace

// JoinMeeting copies the maker under the same mutex and calls the copy without it, so replacing
// the maker does not have to wait while a meeting is being built.
void MeetingComponent::SetMeetingMaker(MeetingMaker maker) {
  std::lock_guard<std::mutex> lock(makerMutex_);
  meetingMaker_ = std::move(maker);
}

// ---------------------------------------------------------------------------
// Start and stop of an arranged meeting

int MeetingComponent::StartMeeting(const MeetingRequest& request, MeetingAnswer* answer, int ms) {
  LOG4CPLUS_DEBUG(logger_, "用户" << OwnUser().ToString() << "请求启动会议"
                                  << request.mid.ToString() << ",Timeout=" << ms);
  if (!loggedIn_) return MeetingResultNoConnection;
  if (!PasswordLength(request.password) || !Valid(request.mid)) {
    return MeetingResultInvalidArgument;
  }
  // Only the presence of a meeting is read under the lock. It is released before the request,
  // whose wait may last as long as ms.
  if (meetingLock_.LockShared()) {
    const bool running = meeting_ != nullptr;
    meetingLock_.UnlockShared();
    if (running) return MeetingResultConflict;
  }
  const Clock::time_point start = Clock::now();
  const std::string id = NewId();
  gloox::Tag* iq = proto::MakeIq("set", id, MakeMeetingJID(OwnResource(), request.mid), ns_.owner);
  // A Tag built with a parent attaches itself to it, so these elements need neither an addChild
  // nor a delete.
  auto* element = new gloox::Tag(proto::QueryOf(iq), "start");
  element->addAttribute("mid", request.mid.ToString());
  if (!request.password.empty()) new gloox::Tag(element, "password", request.password);
  if (!request.message.empty()) new gloox::Tag(element, "message", WideToUtf8(request.message));
  const int result = SendRequest(MOStartMeeting, iq, id, true, answer, ms);
  // The service's start notice follows its answer: the local list takes the
  // running state now, so that a join right after the start is not refused
  // here as a meeting that has not started.
  if (result == 0) list_.SetMeetingStatus(request.mid, MeetingStatusRunning);
  // The seconds in the log are cut off, not rounded: 1999 ms is shown as 1.
  const long long elapsed = MillisecondsSince(start);
  LOG4CPLUS_DEBUG_FMT(logger_, "启动会议耗时：%lld毫秒（%lld秒）", elapsed, elapsed / 1000);
  return result;
}

int MeetingComponent::StopMeeting(const MID& mid, int ms) {
  if (!loggedIn_) return MeetingResultNoConnection;
  // The info goes in with only the id and comes back filled from the local list; a meeting missing
  // there or not running is refused without asking the service.
  MeetingInfo info(mid);
  if (list_.GetMeeting(info) != 0) return MeetingResultNotFound;
  if (info.status != MeetingStatusRunning) return MeetingResultConflict;
  const std::string id = NewId();
  const std::string jid = MakeMeetingJID("", mid);
  gloox::Tag* iq = proto::MakeIq("set", id, jid, ns_.owner);
  auto* stop = new gloox::Tag(proto::QueryOf(iq), "stop");
  stop->addAttribute("jid", jid);
  // The service's notices tell the members; a refusal changes nothing here.
  SendRequest(MOStopMeeting, iq, id, true, nullptr, ms);
  return 0;
}

// ---------------------------------------------------------------------------
// Join

int MeetingComponent::JoinMeeting(const MeetingRequest& request, MeetingAnswer* answer, int ms) {
  if (!loggedIn_) return MeetingResultNoConnection;
  const MID mid = request.mid;
  LOG4CPLUS_DEBUG(logger_,
                  "\n\n\n--join meeting---------------------------------------------------"
                  "用户"
                      << OwnUser().ToString() << "请求进入会议" << mid.ToString());
  if (!PasswordLength(request.password) || !Valid(mid)) return MeetingResultInvalidArgument;
  if (request.localVideoWnd == nullptr || request.videoListWnd == nullptr) {
    LOG4CPLUS_ERROR(logger_, "No video window handle for meeting " << mid.ToString());
    return MeetingResultInvalidArgument;
  }
  MeetingInfo info(mid);
  if (list_.GetMeeting(info) == 0) {
    // The local list spares a request that must fail: a finished meeting gives detail 406 with
    // MeetingResultServiceUnavailable. A running one yields 0 and goes on, and so does a meeting
    // the list does not know.
    const int refusal = info.status == MeetingStatusReady    ? 405
                        : info.status == MeetingStatusFinish ? 406
                        : info.status == MeetingStatusCancel ? 407
                                                             : 0;
    if (refusal != 0) {
      if (answer != nullptr) answer->detail = refusal;
      return MeetingResultServiceUnavailable;
    }
  }
  if (meetingLock_.LockShared()) {
    // The id is copied while the lock is held, because the meeting may be gone once it is
    // released. A default MID stands for no meeting.
    const MID running = meeting_ != nullptr ? meeting_->GetMID() : MID();
    meetingLock_.UnlockShared();
    if (running.GetID() != 0) {
      LOG4CPLUS_ERROR_FMT(logger_, "本地存在会议实例，会议%s已经运行", running.ToString().c_str());
      return MeetingResultAlreadyRunning;
    }
  }
  // The unique_ptr owns the context until a meeting takes it over, so the early returns below free
  // it.
  auto context = std::make_unique<JoinContext>();
  if (const int pools = context->InitPools(); pools != 0) return pools;
  context->request = request;
  // Only the digest of the password travels and is kept.
  if (!request.password.empty()) context->request.password = os::Md5Hex(request.password);
  const Clock::time_point start = Clock::now();
  // Stands in when the caller wants no answer, because the context still has to reach
  // OnJoinMeeting through one.
  MeetingAnswer scratch;
  MeetingAnswer* reply = answer != nullptr ? answer : &scratch;
  // The pointer is only lent for the request and cleared right after it, so that the caller's
  // answer does not keep an address that this function may free.
  reply->joinContext = context.get();
  const int allocated = PreJoin(reply, ms);
  reply->joinContext = nullptr;
  if (allocated != 0) {
    // Detail 401 under MeetingResultServiceUnavailable is logged as a meeting that has not
    // started; other details of that result are returned without a log entry here.
    if (allocated == MeetingResultServiceUnavailable && reply->detail == 401) {
      LOG4CPLUS_ERROR(logger_, "分配会议地址失败，会议" << mid.ToString() << "没有启动");
    } else if (allocated == MeetingResultResourceConstraint) {
      LOG4CPLUS_ERROR(logger_, "分配会议地址失败, 无法分配会议地址");
    } else if (allocated != MeetingResultServiceUnavailable) {
      LOG4CPLUS_ERROR(logger_, "分配会议地址失败，错误:" << allocated);
    }
    return allocated;
  }
  const long long allocation = MillisecondsSince(start);
  LOG4CPLUS_DEBUG(logger_,
                  "分配会议地址耗时:" << allocation << "毫秒，(" << allocation / 1000 << "秒)");

  int result = 0;
  const int mode = context->mode;
  SetAttribute(reply->values, "mode", MeetingModeToString(mode));
  SetAttribute(reply->values, "type", MeetingTypeToString(context->type));
  std::unique_ptr<Meeting> made;
  if (mode == MeetingModeForwarding) {
    MeetingMaker maker;
    {
      // The mutex covers only the copy; the maker itself runs outside it.
      std::lock_guard<std::mutex> lock(makerMutex_);
      maker = meetingMaker_;
    }
    if (maker) made = maker(context->request, OwnUser(), context.get());
    // Released only when a meeting was made. If the maker returned nothing, the unique_ptr still
    // frees the context.
    if (made) context.release();  // the meeting owns it now
  } else if (mode != MeetingModeP2P) {
    result = MeetingResultInvalidFormat;
  }
  if (result == 0 && !made) result = MeetingResultCreateFailed;
  if (result == 0) {
    // From here on the component owns the meeting, and made is empty. It is reached through
    // WithMeeting because another thread can end it at any time.
    InstallMeeting(std::move(made));
    const im::UID self = OwnUser();
    int audio = AudioStatusAvailable;
    result = WithMeeting(mid, [&](Meeting& meeting) {
      // The event handler is set before Initialize, so events raised during the initialisation
      // already have a receiver. The channel id was put in the context by OnJoinMeeting.
      meeting.SetEventHandler(this);
      if (const int initialised = meeting.Initialize(); initialised != 0) return initialised;
      meeting.SetChannelId(self, meeting.GetJoinContext()->channelId);
      return 0;
    });
    // Tells the two kinds of failure apart: a meeting already disposed of must not reach
    // CleanMeeting below, while a failed login leaves it installed and has to.
    bool ended = false;
    if (result == 0) result = StartJoinedMeeting(mid, ms, &ended);
    // A meeting ended during the login wait was disposed of already.
    if (ended) return MeetingResultNotRunning;
    if (result == 0) {
      result = WithMeeting(mid, [&](Meeting& meeting) {
        int known = 0;
        // The presence below reports the user's audio state as the meeting knows it;
        // AudioStatusAvailable remains when the meeting has no entry.
        if (meeting.GetMemberAudioStatus(self, known) == 0) audio = known;
        return 0;
      });
    }
    if (result == 0) {
      auto* presence = new gloox::Tag("presence");
      presence->addAttribute("to", MakeMeetingJID(OwnResource(), mid));
      auto* x = new gloox::Tag(presence, "x");
      x->setXmlns(ns_.user);
      auto* join = new gloox::Tag(x, "join");
      join->addAttribute("video", DefaultDeviceStatusText());
      join->addAttribute("audio", DeviceStatusToString(audio));
      join->addAttribute("terminal", request.terminal);
      client_->send(presence);
      // kAnyMeeting serves as the mark for "not read": it remains if the meeting ended before the
      // next call could reach it.
      uint64_t joined = kAnyMeeting;
      WithMeeting(mid, [&](Meeting& meeting) {
        // The generation is read in the same WithMeeting call that marks the user as joined, so
        // the number surely belongs to this meeting and not to a later one.
        joined = meetingGeneration_;
        return meeting.SetMemberJoined(self, true);
      });
      // The probe is tied to this meeting: should it end first, the probe
      // does not hold a worker for its long time-out. A meeting already
      // ended has nothing to initialise.
      if (joined != kAnyMeeting) {
        // Runs on the pool because the probe may wait for minutes; the join returns without it, so
        // member states and media arrive later.
        im::AlmightyThreadPool::Instance()->Post(this, &MeetingComponent::DoInitializeMeeting, mid,
                                                 joined);
      }
      RefreshMemberList(mid, false);
      return 0;
    }
  }
  LOG4CPLUS_ERROR(
      logger_, "进入会议" << mid.ToString() << "失败，错误：" << result << "，正在清理会议。。。");
  CleanMeeting();  // frees a meeting that was made, and with it the context
  return result;
}

int MeetingComponent::StartJoinedMeeting(const MID& mid, int ms, bool* ended) {
  // The login wait runs without the meeting lock, so that the parse thread
  // can end the meeting meanwhile (a stop or kick notice): it then takes the
  // meeting out, wakes the wait and leaves the meeting's disposal to here.
  *ended = false;
  // Checking the meeting and setting starting_ happen under one exclusive lock, so no end of the
  // meeting can slip in between.
  meetingLock_.Lock();
  Meeting* meeting = meeting_;
  if (meeting == nullptr || !(meeting->GetMID() == mid)) {
    meetingLock_.Unlock();
    *ended = true;
    return MeetingResultNotRunning;
  }
  // Marks the meeting as being logged in. Whoever ends it meanwhile changes this field, which is
  // how the check after the wait finds out.
  starting_ = meeting;
  meetingLock_.Unlock();

  const Clock::time_point login = Clock::now();
  // The plain pointer stays valid without the lock because the ending thread leaves the disposal
  // to this function.
  const int started = meeting->Start(ms);
  const long long took = MillisecondsSince(login);

  meetingLock_.Lock();
  // Compared and reset under the lock, so that either this thread sees the end or a later end sees
  // that the wait is over.
  const bool abandoned = starting_ != meeting;
  if (!abandoned) starting_ = nullptr;
  meetingLock_.Unlock();
  // Tested before the login result: a meeting that was ended must be disposed of here even if the
  // login itself succeeded.
  if (abandoned) {
    LOG4CPLUS_WARN(logger_, "登录会议服务器期间会议" << mid.ToString() << "已结束");
    DisposeMeeting(meeting);
    *ended = true;
    return MeetingResultNotRunning;
  }
  // The meeting is still installed on this path and *ended is false, so JoinMeeting cleans it up.
  if (started != 0) {
    LOG4CPLUS_ERROR_FMT(logger_, "登录会议服务器失败。错误：%d.（耗时%lld毫秒）", started, took);
    return started;
  }
  LOG4CPLUS_DEBUG_FMT(logger_, "登录会议服务器成功。耗时%lld毫秒（%lld秒）", took, took / 1000);
  return 0;
}

int MeetingComponent::PreJoin(MeetingAnswer* answer, int ms) {
  if (!loggedIn_) return MeetingResultNoConnection;
  // Needs answer->joinContext to be set. The request is read from there and not from the caller,
  // because that copy holds the digest.
  const MeetingRequest& request = answer->joinContext->request;
  LOG4CPLUS_DEBUG(logger_, "请求为会议" << request.mid.ToString() << "分配会议服务器地址...");
  const std::string id = NewId();
  gloox::Tag* iq = proto::MakeIq("set", id, MakeMeetingJID("", request.mid), ns_.user);
  auto* join = new gloox::Tag(proto::QueryOf(iq), "join");
  new gloox::Tag(join, "terminal", request.terminal);
  new gloox::Tag(join, "password", request.password);  // the digest, or empty
  return SendRequest(MOJoinMeeting, iq, id, true, answer, ms);
}

// Reads one service's entry from a resource document: its sessionID and the addr elements below
// listenAddr. Missing parts give -1, and list is written only at the end, so on a failure it keeps
// its former content.
int ParseAddressList(const gloox::Tag* document, const std::string& service,
                     ServerAddressList& list) {
  if (document == nullptr || service.empty()) return MeetingResultInvalidFormat;
  const gloox::Tag* entry = document->name() == "resource" ? document->findChild(service) : nullptr;
  if (entry == nullptr || !entry->hasAttribute("sessionID")) return -1;
  const int sessionId = StringToInt(entry->findAttribute("sessionID"));
  const gloox::Tag* listen = entry->findChild("listenAddr");
  if (listen == nullptr) return -1;
  std::vector<const gloox::Tag*> nodes;
  CollectAddresses(*listen, nodes);
  if (nodes.empty()) return -1;
  std::list<network::base::SocketAddress> addresses;
  // An addr without ip or port, or with an ip that does not parse, is skipped and the rest are
  // kept: of three entries with one bad ip, two remain.
  for (const gloox::Tag* node : nodes) {
    uint32_t ip = 0;
    if (!node->hasAttribute("ip") || !node->hasAttribute("port") ||
        !network::base::SocketAddress::StringToIP(node->findAttribute("ip"), &ip)) {
      continue;  // logged by the caller's answer check: the list may end up empty
    }
    addresses.emplace_back(ip, static_cast<uint16_t>(StringToInt(node->findAttribute("port"))));
  }
  list.addresses = std::move(addresses);
  list.sessionId = sessionId;
  return 0;
}

namespace {

std::unique_ptr<gloox::Tag> ParseDocument(const std::string& text) {
  RootTag root;
  gloox::Parser parser(&root);
  // feed takes a non-const reference, so the caller's text is copied first.
  std::string copy = text;
  // feed returns -1 on success and otherwise the position of the error, so 0 is a failure at the
  // first character and not a success.
  if (parser.feed(copy) >= 0) return nullptr;
  return std::move(root.tag_);
}

}  // namespace

// Forwarding needs the addresses of four services. The first that fails ends the parse with its
// code, though lists read before it stay filled in the context.
int ParseForwordingAddress(const std::string& text, JoinContext& context) {
  if (text.empty()) return MeetingResultInvalidArgument;
  const std::unique_ptr<gloox::Tag> document = ParseDocument(text);
  if (!document) return -1;
  ServerAddressList* lists[] = {&context.audio, &context.video, &context.whiteboard, &context.chat};
  const char* names[] = {"audio", "video", "whiteboard", "chat"};
  for (int i = 0; i < 4; ++i) {
    if (const int result = ParseAddressList(document.get(), names[i], *lists[i]); result != 0) {
      return result;
    }
  }
  return 0;
}

// A peer-to-peer answer is read for its chat entry only; the other three lists of the context are
// left alone.
int ParseP2PAddress(const std::string& text, JoinContext& context) {
  if (text.empty()) return MeetingResultInvalidArgument;
  const std::unique_ptr<gloox::Tag> document = ParseDocument(text);
  if (!document) return -1;
  return ParseAddressList(document.get(), "chat", context.chat);
}

void MeetingComponent::OnJoinMeeting(gloox::Tag* stanza) {
  // Held to the end, so that the pending entry and the reply behind it are not taken away while
  // the answer is being written.
  std::lock_guard<std::recursive_mutex> lock(pendingMutex_);
  PendingRequest* request = FindPending(stanza);
  // An answer that matches no open request, such as one that comes after the time-out, is dropped
  // here.
  if (request == nullptr) return;
  // The cast relies on PreJoin having passed a MeetingAnswer as the reply of this operation.
  auto* answer = static_cast<MeetingAnswer*>(request->reply);
  int code = -1;
  if (answer != nullptr && answer->joinContext != nullptr) {
    JoinContext& context = *answer->joinContext;
    // The lambda lets a check leave with its own code while still reaching Complete below, which
    // ends the wait.
    code = [&] {
      const gloox::Tag* join = stanza->findTag("/iq/query/join");
      if (join == nullptr) return static_cast<int>(MeetingResultInvalidFormat);
      const std::string type = join->findAttribute("type");
      const std::string mode = join->findAttribute("mode");
      const std::string channel = join->findAttribute("channelid");
      const int typeValue = MeetingTypeFromString(type);
      const int modeValue = MeetingModeFromString(mode);
      const int channelValue = StringToInt(channel);
      // The channel must lie between 1 and 65535, so the cast to uint16_t below loses nothing; 0
      // or 65536 makes the answer invalid.
      if (type.empty() || mode.empty() || channel.empty() || typeValue == 0 ||
          (modeValue != MeetingModeP2P && modeValue != MeetingModeForwarding) || channelValue < 1 ||
          channelValue > 0xFFFF) {
        return static_cast<int>(MeetingResultInvalidFormat);
      }
      context.type = typeValue;
      context.mode = modeValue;
      context.channelId = static_cast<uint16_t>(channelValue);
      const gloox::Tag* resource = join->findChild("resource");
      if (resource == nullptr) return -1;
      // The mode decides how many services the resource text must list: four for forwarding,
      // otherwise chat alone.
      const int parsed = modeValue == MeetingModeForwarding
                             ? ParseForwordingAddress(resource->cdata(), context)
                             : ParseP2PAddress(resource->cdata(), context);
      if (parsed != 0) return static_cast<int>(MeetingResultInvalidFormat);
      const gloox::Tag* settings = join->findChild("meeting");
      if (settings == nullptr) {
        LOG4CPLUS_ERROR(logger_, "数据包无会议配置信息");
        return static_cast<int>(MeetingResultInvalidFormat);
      }
      const gloox::TagList items = settings->findChildren("item");
      if (items.empty()) return static_cast<int>(MeetingResultInvalidFormat);
      for (const gloox::Tag* item : items) {
        const std::string key = item->findAttribute("key");
        // One item without key or value rejects the whole answer, unlike an unknown key, which is
        // only logged.
        if (key.empty() || item->cdata().empty()) {
          return static_cast<int>(MeetingResultInvalidFormat);
        }
        // These two settings are stored as integers for the caller; "resource" is passed over
        // without the warning.
        if (key == "wbpage" || key == "maxmember") {
          SetAttribute(answer->values, key, StringToInt(item->cdata()));
        } else if (key != "resource") {
          LOG4CPLUS_WARN(logger_, "忽略会议配置属性'" << key << "'");
        }
      }
      return 0;
    }();
  }
  // Comes last because JoinMeeting reads the context as soon as its request is completed.
  Complete(stanza, code);
}

// ---------------------------------------------------------------------------
// Member probe and media services

void MeetingComponent::DoInitializeMeeting(MID mid, uint64_t meeting) {
  const Clock::time_point start = Clock::now();
  // 400000 ms are 400 seconds. Passing the meeting's generation lets the wait end early together
  // with the meeting.
  const int result = ProbeMemberStatus(mid, 400000, meeting);
  if (result != 0) {
    LOG4CPLUS_ERROR(logger_, "ProbeMemberStatus failed with return error code " << result);
    return;
  }
  LOG4CPLUS_DEBUG_FMT(logger_, "刷新成员状态耗时%lld毫秒", MillisecondsSince(start));
  // Asked again because the meeting may have ended during the probe, and no media must then be
  // started.
  if (IsCurrentMeeting(mid)) InitializeServices(mid);
}

int MeetingComponent::ProbeMemberStatus(const MID& mid, int ms, uint64_t meeting) {
  if (!loggedIn_) return MeetingResultNoConnection;
  if (!Valid(mid)) return MeetingResultInvalidArgument;
  const std::string id = NewId();
  gloox::Tag* iq = proto::MakeIq("get", id, MakeMeetingJID("", mid), ns_.user);
  auto* probe = new gloox::Tag(proto::QueryOf(iq), "probe");
  probe->addAttribute("type", "all");
  return SendRequest(MOGetMemberStatus, iq, id, true, nullptr, ms, meeting);
}

void MeetingComponent::OnProbeStatus(gloox::Tag* stanza, int) {
  // Taken before meetingLock_, and that one is released again before Complete; code that needs
  // both has to keep this order to avoid a deadlock.
  std::lock_guard<std::recursive_mutex> lock(pendingMutex_);
  if (FindPending(stanza) == nullptr) return;
  bool success = false;
  if (!meetingLock_.LockShared()) return;
  Meeting* meeting = meeting_;
  if (meeting == nullptr) {
    // Completed as a failure at once rather than left to its time-out.
    meetingLock_.UnlockShared();
    Complete(stanza, -1);
    return;
  }
  // The early returns leave only the lambda, so the lock is released and the request completed on
  // these paths too.
  [&] {
    const gloox::Tag* query = stanza->findChild("query");
    if (query == nullptr || query->xmlns() != ns_.user) return;
    const gloox::Tag* probe = query->findChild("probe");
    if (probe == nullptr) {
      LOG4CPLUS_ERROR(logger_, "[probe] 没有query/probe节点");
      return;
    }
    const gloox::Tag* global = probe->findChild("global");
    if (global == nullptr) {
      LOG4CPLUS_ERROR(logger_, "[probe] 没有probe/global节点");
      return;
    }
    if (const gloox::Tag* data = global->findChild("data")) {
      for (const gloox::Tag* field : data->findChildren("field")) {
        if (field->findAttribute("var") == "spokesman")
          meeting->SetSpokesman(im::UID(field->cdata()));
      }
    }
    if (const gloox::Tag* layout = global->findTag("global/layout/last")) {
      const std::string window = layout->findAttribute("layout");
      const std::string content = layout->findAttribute("content");
      if (!window.empty() && !content.empty()) {
        meeting->layout = MeetingLayoutFromString(window);
        meeting->layoutContent = ServiceTypeFromString(content);
      }
    }
    const gloox::Tag* videoLayouts = global->findChild("videolayout");
    const gloox::TagList items =
        videoLayouts != nullptr ? videoLayouts->findChildren("item") : gloox::TagList();
    // Layout items are required: without them the probe fails and the members below are not read,
    // although the spokesman set above stays.
    if (items.empty()) {
      LOG4CPLUS_ERROR(logger_, "[probe] 没有global/videolayout/item节点");
      return;
    }
    for (const gloox::Tag* item : items) {
      const std::string keyword = item->findAttribute("layout");
      // An incomplete or unknown layout item is skipped and does not fail the probe, so the other
      // layouts are still stored.
      if (keyword.empty() || item->findAttribute("type").empty() || item->cdata().empty()) continue;
      const int layout = VideoLayoutFromString(keyword);
      if (layout < 0) {
        LOG4CPLUS_ERROR_FMT(logger_, "Unknown video 'layout' attribute '%s'.", keyword.c_str());
        continue;
      }
      std::list<int> positions;
      if (proto::ParseIntList(item->cdata(), positions) == 0) {
        meeting->SetVideoLayoutList(layout, positions);
      }
    }
    if (const gloox::Tag* last = videoLayouts->findChild("last")) {
      const int layout = VideoLayoutFromString(last->findAttribute("layout"));
      // An unknown keyword leaves the meeting's present video layout in place.
      if (layout != -1) meeting->videoLayout = layout;
    }
    const gloox::TagList members = probe->findChildren("item");
    // An empty member list is only logged; the probe still counts as a success and the services
    // are started.
    if (members.empty()) LOG4CPLUS_WARN(logger_, "[probe] <probe> 没有 <item> 子标签列表");
    const im::UID self = OwnUser();
    for (const gloox::Tag* item : members) {
      if (!item->hasAttribute("uid") || !item->hasAttribute("joined")) {
        LOG4CPLUS_WARN(logger_, "<item>的 joined 或者 uid 属性为空");
        continue;
      }
      const im::UID member(item->findAttribute("uid"));
      meeting->SetMemberJoined(member, item->findAttribute("joined") == "yes");
      const int channel = StringToInt(item->findAttribute("channelid"));
      // A channel outside 1 to 65535 is not stored, and the member's other states are still read.
      if (channel > 0 && channel <= 0xFFFF)
        meeting->SetChannelId(member, static_cast<uint16_t>(channel));
      const int vid = StringToInt(item->findAttribute("vid"));
      // Both conditions must hold: a member with vid 3 whose video is not "opened" gets neither an
      // opened state nor a video id, so InitializeServices does not start it.
      if (vid >= 1 && vid <= 4 && item->findAttribute("video") == "opened") {
        meeting->SetMemberVideoStatus(member, VideoStatusOpened, vid);
        meeting->SetVideoId(member, static_cast<unsigned>(vid));
      }
      const int audio = DeviceStatusFromString(item->findAttribute("audio"));
      // The user's own audio state is kept as it is known here; the service's view of it goes only
      // to the log.
      if (!(member == self)) {
        meeting->SetMemberAudioStatus(member, audio);
      } else {
        LOG4CPLUS_WARN(logger_, "会议" << meeting->GetMID().ToString() << "中我" << self.ToString()
                                       << "的音频状态：" << DeviceStatusToString(audio));
      }
      meeting->SetMemberScrshareAuth(member,
                                     ScrshareAuthFromString(item->findAttribute("screenshare")));
      meeting->SetMemberTerminal(member, item->findAttribute("terminal"));
    }
    success = true;
  }();
  // Released before the request is completed, since the worker woken by it goes on to use the
  // meeting itself.
  meetingLock_.UnlockShared();
  Complete(stanza, success ? 0 : -1);
}

// Starts the local voice and the videos the probe marked as opened. It has to run after a
// successful probe, because the member states it reads are filled there.
int MeetingComponent::InitializeServices(const MID& mid) {
  if (!IsCurrentMeeting(mid)) return MeetingResultNotRunning;
  const im::UID self = OwnUser();
  bool voice = false;
  std::map<im::UID, MemberState> states;
  const int result = WithMeeting(mid, [&](Meeting& meeting) {
    if (meeting.StartLocalVoice() == 0) {
      meeting.SetMemberAudioStatus(self, AudioStatusOpened);
      voice = true;
    }
    // The states are copied into a map, so starting videos cannot disturb the loop over them.
    if (meeting.GetMemberStatusMap(states) != 0) return -1;
    for (const auto& [member, state] : states) {
      if (state.video != VideoStatusOpened || state.videoId < 1 || state.videoId > 4) continue;
      // A video that fails to start is logged and the loop goes on, so the result stays 0 and the
      // other members are still shown.
      if (const int started = meeting.StartMemberVideo(member, state.videoId); started != 0) {
        LOG4CPLUS_ERROR(logger_, "[初始化服务] StartMemberVideo失败：错误号" << started);
      }
    }
    return 0;
  });
  // Sent after WithMeeting has returned and only if the voice really started; a failure to read
  // the member states does not hold the report back.
  if (voice) SendAudioStatus(mid, self, DeviceStatusToString(AudioStatusOpened));
  return result;
}

// ---------------------------------------------------------------------------
// Leave

int MeetingComponent::LeaveMeeting(const MID& mid, const std::u16string&) {
  if (!loggedIn_) return MeetingResultNoConnection;
  LOG4CPLUS_DEBUG(logger_,
                  "\n\n\n--leave meeting---------------------------------------------------");
  LOG4CPLUS_INFO(logger_, "用户" << OwnUser().ToString() << "请求离开会议" << mid.ToString());
  // The service is told before the local clean-up, and it is told even when mid is not the meeting
  // that runs here.
  auto* presence = new gloox::Tag("presence");
  presence->addAttribute("type", "unavailable");
  presence->addAttribute("to", MakeMeetingJID(OwnResource(), mid));
  auto* x = new gloox::Tag(presence, "x");
  x->setXmlns(ns_.user);
  client_->send(presence);
  // Leaving another meeting never ends the one that runs.
  if (IsCurrentMeeting(mid)) CleanMeeting();
  LOG4CPLUS_INFO(logger_, "用户" << OwnUser().ToString() << "成功离开会议" << mid.ToString());
  return 0;
}

}  // namespace meeting
