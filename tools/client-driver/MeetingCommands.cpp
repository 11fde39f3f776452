/*
 * Drives meetings from text commands and reports what happens in them as event lines. Run sends
 * arranging work, such as creating, listing and inviting, to arrange_, and work on a running
 * meeting, such as joining, devices and layout, to manager_. Three listeners feed the sink: one
 * for the meeting list and arrangement notices, one for the running meeting, and one for
 * whiteboard data, which is handed over only when joining. A password set by an update is
 * remembered in passwords_ and used again when that meeting is started.
 */
#include "MeetingCommands.h"

#include <cctype>
#include <ctime>

#include <vector>

#include "CommandText.h"
#include "crypto/Encoding.h"
#include "media/EngineHost.h"
#include "meeting/Meeting.h"

namespace {

using driver::Rest;
using driver::Result;

constexpr int kWaitMs = 15000;  // bounds a hang only

// Shared by the member lists and the meeting-member event, so a script sees the same word for a
// permission in both.
std::string PermissionName(int permission) {
  switch (permission) {
    case meeting::MeetingPermissionOwner:
      return "owner";
    case meeting::MeetingPermissionAdmin:
      return "admin";
    case meeting::MeetingPermissionMember:
      return "member";
    default:
      return "unknown";
  }
}

// Words, so that an expected event never ends in a number.
std::string ReasonName(int reason) {
  switch (reason) {
    case 1:
      return "removed";
    case 2:
      return "quit";
    case 3:
      return "kicked";
    default:
      return "other";
  }
}

bool IsNumber(const std::string& text) {
  if (text.empty()) return false;
  // The cast matters: std::isdigit is undefined for negative values, which a plain char can hold
  // for non-ASCII bytes. An empty string was already refused, since the loop alone would accept
  // it.
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Device states as the meeting protocol writes them.
std::string StatusName(int status) {
  // Takes a plain int because both audio and video states are passed in. Video states are matched
  // against the audio constants by number, so the two enumerations have to keep the same values
  // for these names to hold.
  switch (status) {
    case meeting::AudioStatusUnavailable:
      return "unavailable";
    case meeting::AudioStatusAvailable:
      return "available";
    case meeting::AudioStatusOpened:
      return "opened";
    default:
      return "unknown";
  }
}

std::string ShareName(meeting::ScrshareAuthStatus status) {
  switch (status) {
    case meeting::ScrshareNotAuthorized:
      return "notauthorized";
    case meeting::ScrshareApplying:
      return "applying";
    case meeting::ScrshareAuthorized:
      return "authorized";
    // Every state other than the three above is reported as "started", so a state added to the
    // enumeration would also appear under that name until it gets its own case.
    default:
      return "started";
  }
}

// Read in both directions: ContentName looks up the word for a value, and meeting-layout looks up
// the value for a word. One new row here therefore serves the event and the command together.
const std::pair<const char*, meeting::MeetingServiceType> kContents[] = {
    {"chat", meeting::MeetingServiceChat},
    {"video", meeting::MeetingServiceVideo},
    {"videofullscreen", meeting::MeetingServiceVideoFullScreen},
    {"screenshare", meeting::MeetingServiceScreenShare},
    {"whiteboard", meeting::MeetingServiceWhiteBoard}};

std::string ContentName(meeting::MeetingServiceType content) {
  for (const auto& [name, value] : kContents) {
    if (value == content) return name;
  }
  return "unknown";
}

// The pictures the process's engine decoded: how many of its video channels
// have shown at least `least` of them, then each channel's count.
std::string ChannelsShowing(int least) {
  engine::Engine* engine = engine::ProcessEngine();
  int channels = 0;
  std::string counts;
  // Every channel is listed, but only those that reached the threshold are counted. With a
  // threshold of 10, channel 0 at 12 pictures and channel 1 at 3, the reply is "ok 1 0:12 1:3".
  for (int channel : engine->VideoChannels()) {
    const int decoded = engine->DecodedFrameCount(channel);
    if (decoded >= least) ++channels;
    counts += " " + std::to_string(channel) + ":" + std::to_string(decoded);
  }
  return "ok " + std::to_string(channels) + counts;
}

// Builds the whole success reply, for example "ok ann=owner bob=member", and just "ok" for an
// empty list. Callers use it only when the query returned 0.
std::string Members(const std::list<meeting::MemberInfo>& members) {
  std::string reply = "ok";
  for (const meeting::MemberInfo& m : members) {
    reply += " " + m.member.UserName() + "=" + PermissionName(m.permission);
  }
  return reply;
}

}  // namespace

// The local list's changes and the notices about arranged meetings; fire on
// "ClientBase::ParseThread".
class MeetingCommands::Events : public meeting::MeetingListHandler,
                                public meeting::ArrangementHandler {
 public:
  // Each listener keeps its own copy of the sink, and they are called from different threads, so
  // the target behind it must accept concurrent calls.
  explicit Events(EventSink sink) : sink_(std::move(sink)) {}
  void OnMeetingChanged(const meeting::MID&) override {}
  void OnMeetingUpdated(const meeting::MeetingInfo& info) override {
    sink_("meeting-updated " + info.mid.ToString() + " " + WideToUtf8(info.subject));
  }
  void OnMeetingDeleted(const meeting::MID& mid) override {
    sink_("meeting-deleted " + mid.ToString());
  }
  void OnMemberChanged(const meeting::MemberInfo&) override {}
  void OnMemberUpdated(const meeting::MemberInfo& m) override {
    sink_("meeting-member " + m.mid.ToString() + " " + m.member.UserName() + " " +
          PermissionName(m.permission));
  }
  // The reason is written as a word from ReasonName, so the line does not end in a bare number.
  void OnMemberDeleted(const meeting::MID& mid, const im::UID& member, int reason) override {
    sink_("meeting-member-deleted " + mid.ToString() + " " + member.UserName() + " " +
          ReasonName(reason));
  }
  void OnInvited(const meeting::MID& mid, const im::UID& inviter,
                 const std::u16string& text) override {
    sink_("meeting-invited " + mid.ToString() + " " + inviter.UserName() + " " + WideToUtf8(text));
  }
  void OnMeetingDestroyed(const meeting::MID& mid, const std::u16string& reason) override {
    sink_("meeting-destroyed " + mid.ToString() + " " + WideToUtf8(reason));
  }
  void OnMeetingStarted(meeting::MeetingManager*, const meeting::MID& mid,
                        const std::u16string& message) override {
    sink_("meeting-started " + mid.ToString() + " " + WideToUtf8(message));
  }
  void OnMeetingStopped(meeting::MeetingManager*, const meeting::MeetingInfo& info) override {
    sink_("meeting-stopped " + info.mid.ToString());
  }

 private:
  EventSink sink_;
};

// The running meeting's whiteboard data, as hex; fires on the whiteboard
// session's thread.
class MeetingCommands::BoardData : public meeting::WBDataHandler {
 public:
  explicit BoardData(EventSink sink) : sink_(std::move(sink)) {}
  void OnWBData(const meeting::MID& mid, const im::UID&, const char* data,
                int32_t length) override {
    // Also guards the conversion below, where a negative length would turn into an enormous
    // size_t. Whiteboard data is binary, so it is sent as hexadecimal to fit in a line of text.
    if (data == nullptr || length <= 0) return;
    sink_("meeting-wb " + mid.ToString() + " " +
          crypto::HexEncode(std::string_view(data, static_cast<size_t>(length))));
  }

 private:
  EventSink sink_;
};

// The running meeting's chat; the other notices are not reported.
class MeetingCommands::RunningEvents : public meeting::MeetingManagerHandler {
 public:
  explicit RunningEvents(EventSink sink) : sink_(std::move(sink)) {}
  using MID = meeting::MID;
  using Manager = meeting::MeetingManager;
  // The message's time is dropped, so the event holds only the meeting, the sender and the text.
  void OnChatMessage(Manager*, const MID& mid, const im::UID& sender, const std::u16string& text,
                     int64_t) override {
    sink_("meeting-chat " + mid.ToString() + " " + sender.UserName() + " " + WideToUtf8(text));
  }
  void OnPrivateChatMessage(Manager*, const MID&, const im::UID&, const std::u16string&,
                            int64_t) override {}
  void OnMemberPresenceChanged(Manager*, const MID& mid, const im::UID& member, bool joined,
                               const std::string&) override {
    sink_("meeting-presence " + mid.ToString() + " " + member.UserName() +
          (joined ? " in" : " out"));
  }
  void OnVideoExchanged(Manager*, const MID&, int, void*, int, void*) override {}
  // The position is the last word of the event, after the state, so one line shows both whether
  // the camera is on and where it is placed.
  void OnMemberVideoChanged(Manager*, const MID& mid, const im::UID& member,
                            meeting::VideoStatus status, int position) override {
    sink_("meeting-video " + mid.ToString() + " " + member.UserName() + " " + StatusName(status) +
          " " + std::to_string(position));
  }
  void OnMemberAudioChanged(Manager*, const MID& mid, const im::UID& member,
                            meeting::AudioStatus status) override {
    sink_("meeting-audio " + mid.ToString() + " " + member.UserName() + " " + StatusName(status));
  }
  void OnScrshareAuthChanged(Manager*, const MID& mid, const im::UID& member,
                             meeting::ScrshareAuthStatus status) override {
    sink_("meeting-screenshare " + mid.ToString() + " " + member.UserName() + " " +
          ShareName(status));
  }
  void OnSpokesmanChanged(Manager*, const MID& mid, const im::UID& spokesman) override {
    sink_("meeting-spokesman " + mid.ToString() + " " + spokesman.UserName());
  }
  // Only full screen is singled out; any other layout value is reported as "default", while an
  // unlisted content value becomes "unknown".
  void OnLayoutChanged(Manager*, const MID& mid, meeting::MeetingLayout layout,
                       meeting::MeetingServiceType content) override {
    sink_("meeting-layout " + mid.ToString() + " " +
          (layout == meeting::MeetingLayoutFullScreen ? "fullscreen" : "default") + " " +
          ContentName(content));
  }
  void OnNotifyAudioChanged(Manager*, const MID& mid, meeting::AudioStatus status,
                            const im::UID& by) override {
    if (by.UserName().empty()) return;  // the member's own change
    sink_("meeting-audio-by " + mid.ToString() + " " + by.UserName() + " " + StatusName(status));
  }
  void OnScreenShareResolutionChanged(Manager*, const MID&, uint16_t, uint16_t) override {}
  void OnMemberListChanged(Manager*, const meeting::MemberInfo&) override {}
  void OnChatSessionActive(Manager*, const MID&) override {}
  void OnMeetingServiceUnavailable(Manager*, const MID&, meeting::MeetingServiceType) override {}
  void OnSessionClosed(Manager*, const MID&, meeting::MeetingServiceType) override {}
  void OnSessionConnected(Manager*, const MID&, meeting::MeetingServiceType) override {}
  void OnMemberInfoPresenceChanged(Manager*, const MID&, const meeting::MemberInfo&, bool,
                                   const std::string&) override {}
  // The meeting's id comes from the member record here, since this callback has no separate
  // parameter for it.
  void OnScreenShareCommand(Manager*, const meeting::MemberInfo& member) override {
    sink_("meeting-screen-apply " + member.mid.ToString() + " " + member.member.UserName());
  }
  void OnScreenShareAuthorized(Manager*, const MID& mid, const im::UID& by,
                               bool allowed) override {
    sink_("meeting-screen-approved " + mid.ToString() + " " + by.UserName() +
          (allowed ? " yes" : " no"));
  }
  void OnUICommand(Manager*, const MID& mid, const im::UID& sender, const std::string& action,
                   const std::map<std::string, std::string>& options) override {
    // Of all the options only the one keyed "option" is reported. When it is absent the event
    // still goes out and simply ends in a space after the action.
    auto option = options.find("option");
    sink_("meeting-ui " + mid.ToString() + " " + sender.UserName() + " " + action + " " +
          (option != options.end() ? option->second : std::string()));
  }

 private:
  EventSink sink_;
};

MeetingCommands::MeetingCommands(meeting::MeetingArrange* arrange, meeting::MeetingManager* manager,
                                 EventSink sink)
    : arrange_(arrange),
      manager_(manager),
      events_(std::make_unique<Events>(sink)),
      running_(std::make_unique<RunningEvents>(sink)),
      board_(std::make_unique<BoardData>(sink)) {
  // The two services are independent, and either may be null, so each registration has its own
  // check.
  if (manager_ != nullptr) manager_->AddHandler(running_.get());
  if (arrange_ != nullptr) {
    arrange_->AddListHandler(events_.get());
    // The object has two handler bases, and the cast names the one meant here. The destructor
    // repeats the same cast so that the pointer withdrawn is the one that was added.
    arrange_->AddHandler(static_cast<meeting::ArrangementHandler*>(events_.get()));
  }
}

MeetingCommands::~MeetingCommands() {
  // The services hold plain pointers to the listeners, so these are withdrawn before the members
  // are freed. Both services must outlive this object.
  if (manager_ != nullptr) manager_->RemoveHandler(running_.get());
  if (arrange_ != nullptr) {
    arrange_->RemoveListHandler(events_.get());
    arrange_->RemoveHandler(static_cast<meeting::ArrangementHandler*>(events_.get()));
  }
}

bool MeetingCommands::Run(const std::vector<std::string>& words, const std::string& line,
                          std::string* reply) {
  const std::string& command = words[0];
  if (command.rfind("meeting-", 0) != 0) return false;
  // Checked before any command is looked at, so even commands that need only the running-meeting
  // manager fail without an arranging client.
  if (arrange_ == nullptr) {
    *reply = "error no meeting client";
    return true;
  }
  // The branches that act on one meeting require this flag. If the id is missing or not all
  // digits, they are skipped and the line ends in the usage error. The same happens when manager_
  // is null and the command needs it, because that test is part of the branch conditions.
  const bool hasMid = words.size() >= 2 && IsNumber(words[1]);
  const meeting::MID mid = hasMid ? meeting::MID(words[1]) : meeting::MID();
  if (command == "meeting-create" && words.size() >= 2) {
    meeting::MeetingInfo info;
    // The subject is a single word here, as every word after it names a member to invite.
    info.subject = Utf8ToWide(words[1]);
    // Begins now, for an hour, as the program's own form arranges one (a
    // meeting without a time is listed as beginning on the first of January).
    info.beginTime = static_cast<int64_t>(std::time(nullptr)) / 60 * 60;
    // The start was rounded down to a whole minute by integer division: 1000000 / 60 gives 16666,
    // and times 60 that is 999960. The end is then 1003560, exactly one hour later.
    info.endTime = info.beginTime + 3600;
    std::list<meeting::MemberInfo> members;
    for (size_t i = 2; i < words.size(); ++i) {
      // The members carry an empty meeting id because the meeting does not exist yet. The new id
      // is read back from info after the call succeeds.
      meeting::MemberInfo member{meeting::MID(), im::UID(words[i])};
      member.role = meeting::MemberRoleParticipant;
      members.push_back(member);
    }
    const int code = arrange_->CreateMeetingWithMembers(info, members, kWaitMs);
    *reply = code == 0 ? "ok " + info.mid.ToString() : Result(code);
  } else if (command == "meeting-update" && hasMid && (words.size() == 3 || words.size() == 4)) {
    meeting::MeetingInfo info(mid);
    info.subject = Utf8ToWide(words[2]);
    if (words.size() == 4) info.password = words[3];
    const int code = arrange_->ModifyMeeting(info, kWaitMs);
    // Remembered only once the change was accepted, so a refused password never replaces the one
    // in use. The key is the id exactly as typed, and meeting-start must write it the same way to
    // find it.
    if (code == 0 && words.size() == 4) passwords_[words[1]] = words[3];
    *reply = Result(code);
  } else if (command == "meeting-destroy" && hasMid) {
    *reply = Result(arrange_->DestroyMeeting(mid, Utf8ToWide(Rest(line, 2)), 0));
  } else if (command == "meeting-list" && words.size() == 1) {
    std::list<meeting::MID> meetings;
    const int code = arrange_->QueryMeetingList(&meetings, 1, 20, kWaitMs);
    *reply = Result(code);
    // The ids follow "ok" only on success; a failure reply is left as the error alone.
    if (code == 0) {
      for (const meeting::MID& m : meetings) *reply += " " + m.ToString();
    }
  } else if (command == "meeting-details" && hasMid) {
    meeting::MeetingInfo info;
    const int code = arrange_->QueryMeeting(mid, &info, kWaitMs);
    *reply = code != 0 ? Result(code)
                       : "ok " + WideToUtf8(info.subject) + " " + std::to_string(info.status) +
                             " " + info.owner.UserName() + (info.isProtected ? " yes" : " no");
  } else if (command == "meeting-members" && hasMid) {
    std::list<meeting::MemberInfo> members;
    const int code = arrange_->QueryMemberList(mid, &members, 0, kWaitMs);
    *reply = code == 0 ? Members(members) : Result(code);
  } else if (command == "meeting-cached-members" && hasMid) {
    std::list<meeting::MemberInfo> members;
    // Unlike meeting-members, this call takes no time limit, and it shares the reply format so
    // that the two lists can be compared directly.
    const int code = arrange_->GetMembers(mid, members);
    *reply = code == 0 ? Members(members) : Result(code);
  } else if (command == "meeting-invite" && hasMid && words.size() == 4) {
    meeting::MemberInfo member{mid, im::UID(words[2])};
    // Anything but "admin" invites an ordinary member.
    member.permission =
        words[3] == "admin" ? meeting::MeetingPermissionAdmin : meeting::MeetingPermissionMember;
    meeting::MeetingAnswer answer;
    const int code = arrange_->AddMembers(mid, {member}, &answer, kWaitMs);
    *reply = Result(code);
    // This one failure has details worth showing: three values from the answer are added after the
    // error, in the order current, max, new. A value missing from the answer comes out as an empty
    // string, which leaves only its space.
    if (code == meeting::MeetingResultPaymentRequired) {
      *reply +=
          " " + answer.values["current"] + " " + answer.values["max"] + " " + answer.values["new"];
    }
  } else if (command == "meeting-remove" && hasMid && words.size() == 3) {
    *reply = Result(
        arrange_->RemoveMembers(mid, {meeting::MemberInfo{mid, im::UID(words[2])}}, kWaitMs));
  } else if (command == "meeting-quit" && hasMid) {
    *reply = Result(arrange_->QuitMeeting(mid, kWaitMs));
  } else if (command == "meeting-start" && hasMid && manager_ != nullptr) {
    meeting::MeetingRequest request;
    request.mid = mid;
    request.message = Utf8ToWide(Rest(line, 2));
    // Without a remembered password the request keeps its default one. The lookup uses find so
    // that a miss adds no empty entry to the map.
    if (auto it = passwords_.find(words[1]); it != passwords_.end()) request.password = it->second;
    meeting::MeetingAnswer answer;
    *reply = Result(manager_->StartMeeting(request, &answer, kWaitMs));
  } else if (command == "meeting-stop" && hasMid && manager_ != nullptr) {
    *reply = Result(manager_->StopMeeting(mid, kWaitMs));
  } else if (command == "meeting-join" && hasMid && manager_ != nullptr) {
    meeting::MeetingRequest request;
    request.mid = mid;
    request.terminal = "windows";
    // Windows the driver never shows: the meeting renders no video here.
    request.localVideoWnd = reinterpret_cast<ui::HWND>(1);
    request.videoListWnd = reinterpret_cast<ui::HWND>(2);
    // Four video positions side by side: the members' cameras are decoded
    // on their engine channels.
    for (int position = 1; position <= 4; ++position) {
      // Each position takes a quarter of the width and the full height: position 1 spans 0 to 0.25
      // and position 4 spans 0.75 to 1.
      const float left = 0.25f * static_cast<float>(position - 1);
      request.videoRegions[position] = meeting::VideoRegion{0, left, 0.0f, left + 0.25f, 1.0f};
    }
    // Whiteboard data reaches the sink through this pointer in the request, not through the
    // handler registered with the manager.
    request.wbDataHandler = board_.get();
    meeting::MeetingAnswer answer;
    *reply = Result(manager_->JoinMeeting(request, &answer, kWaitMs));
  } else if (command == "meeting-wb-send" && hasMid && words.size() == 3 && manager_ != nullptr) {
    const std::optional<std::string> bytes = crypto::HexDecode(words[2]);
    // Malformed hexadecimal and an empty packet get the same refusal, so nothing without content
    // is passed to the session.
    if (!bytes || bytes->empty()) {
      *reply = "error bad packet";
    } else {
      // The session writes into the packet.
      std::vector<uint8_t> packet(bytes->begin(), bytes->end());
      const int length = static_cast<int>(packet.size());
      // The return value is a byte count, not a result code, so success means that it equals the
      // packet's length. If 3 bytes were given and 2 came back, the reply is "error 2".
      const int sent = manager_->SendWBData(
          mid, reinterpret_cast<network::session::_WhiteBoardPacket*>(packet.data()), length);
      *reply = sent == length ? "ok" : "error " + std::to_string(sent);
    }
  } else if (command == "meeting-leave" && hasMid && manager_ != nullptr) {
    *reply = Result(manager_->LeaveMeeting(mid, u""));
  } else if (command == "meeting-mic" && hasMid && words.size() == 4 && manager_ != nullptr) {
    *reply = Result(manager_->EnableAudio(mid, im::UID(words[2]), words[3] == "on", kWaitMs));
  } else if (command == "meeting-spokesman" && hasMid && words.size() == 3 &&
             manager_ != nullptr) {
    *reply = Result(manager_->SetSpokesman(mid, im::UID(words[2]), kWaitMs));
  } else if (command == "meeting-camera" && hasMid && words.size() == 4 && manager_ != nullptr) {
    *reply = Result(manager_->EnableVideo(mid, im::UID(words[2]), words[3] == "on", kWaitMs));
  } else if (command == "meeting-place" && hasMid && words.size() == 4 && IsNumber(words[3]) &&
             manager_ != nullptr) {
    *reply = Result(manager_->SetVideoWindowPosition(mid, meeting::VideoLayout1, im::UID(words[2]),
                                                     std::stoi(words[3]), kWaitMs));
  } else if (command == "meeting-kick" && hasMid && words.size() == 3 && manager_ != nullptr) {
    *reply = Result(manager_->Kick(mid, im::UID(words[2]), kWaitMs));
  } else if (command == "meeting-mics-off" && hasMid && words.size() == 3 && manager_ != nullptr) {
    *reply = Result(manager_->CloseAudioExcept(mid, im::UID(words[2])));
  } else if (command == "meeting-layout" && hasMid && words.size() == 4 && manager_ != nullptr) {
    // An unlisted word leaves this value in place. Unrecognised layouts and contents are passed on
    // as unknown instead of being refused here, so the reply shows how the manager answers them.
    meeting::MeetingServiceType content = meeting::MeetingServiceUnknown;
    for (const auto& [name, value] : kContents) {
      if (words[3] == name) content = value;
    }
    const meeting::MeetingLayout layout =
        words[2] == "fullscreen" ? meeting::MeetingLayoutFullScreen
        : words[2] == "default"  ? meeting::MeetingLayoutDefault
                                 : meeting::MeetingLayoutUnknown;
    *reply = Result(manager_->SwitchLayout(mid, layout, content, kWaitMs));
  } else if (command == "meeting-ui" && hasMid && words.size() == 4 && manager_ != nullptr) {
    *reply = Result(manager_->SendUICommand(mid, words[2], words[3]));
  } else if (command == "meeting-screen-apply" && hasMid && manager_ != nullptr) {
    *reply = Result(manager_->ApplyScreenShare(mid));
  } else if (command == "meeting-screen-approve" && hasMid && words.size() == 4 &&
             manager_ != nullptr) {
    *reply = Result(manager_->ApproveScreenShare(mid, im::UID(words[2]), words[3] == "yes"));
  } else if (command == "meeting-screen-authorize" && hasMid && words.size() == 4 &&
             manager_ != nullptr) {
    *reply = Result(manager_->AuthorizeScreenShare(mid, im::UID(words[2]), words[3] == "yes"));
  } else if (command == "meeting-levels" && hasMid && manager_ != nullptr) {
    // Being a map keyed by member, it lists the levels in the order of the UIDs, not by loudness
    // or by who joined first.
    std::map<im::UID, int> levels;
    const int result = manager_->GetMembersAudioLevel(mid, &levels);
    *reply = Result(result);
    if (result == 0) {
      for (const auto& [member, level] : levels) {
        *reply += " " + member.UserName() + "=" + std::to_string(level);
      }
    }
  } else if (command == "meeting-showing" && words.size() == 2 && IsNumber(words[1])) {
    *reply = ChannelsShowing(std::stoi(words[1]));
  } else if (command == "meeting-refresh-status" && hasMid && manager_ != nullptr) {
    *reply = Result(manager_->RefreshStatus(mid, 0, kWaitMs));
  } else if (command == "meeting-say" && hasMid && manager_ != nullptr) {
    // Stamped with the time it is said, as the program's chat stamps its lines.
    *reply = Result(manager_->SendGroupMessage(mid, Utf8ToWide(Rest(line, 2)),
                                               static_cast<int64_t>(std::time(nullptr))));
  } else if (command == "meeting-refresh" && words.size() == 1) {
    *reply = Result(arrange_->RefreshMeetingList(20, 1));
  } else {
    *reply = "error usage: " + line;
  }
  return true;
}
