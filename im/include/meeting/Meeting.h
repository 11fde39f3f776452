// Meetings: the meeting manager (running meetings), the arranged-meeting
// interface, their callbacks, the records they exchange, the meeting
// vocabulary and the meeting result codes.
//
// Results of the meeting operations: 0 success, -1 failure, 1000..1022 the
// service's stanza errors, 1023..1040 the meeting client's own results
// (MeetingResult below). A time-out of 0 sends without waiting.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "im/Types.h"

namespace ui {
struct HWND__;
using HWND = HWND__*;
}  // namespace ui

namespace network::session {
struct _WhiteBoardPacket;
}

namespace engine {
class Interface;
class EngineWrapper;
}  // namespace engine

namespace meeting {

// The media engine that running meetings bind their media to. The program
// that joins meetings sets it before the IM library runs; without one a
// join fails (1032). Any thread; the engine outlives the library.
void SetMeetingMediaEngine(engine::Interface* engine_interface, engine::EngineWrapper* wrapper);


// ---------------------------------------------------------------------------
// Vocabulary (each a signed 32-bit value; keywords in comments)

enum MeetingServiceType : int32_t {
  MeetingServiceUnknown = 0,
  MeetingServiceChat = 1,             // "chat"
  MeetingServiceAudio = 2,            // "audio"
  MeetingServiceVideo = 3,            // "video"
  MeetingServiceVideoFullScreen = 4,  // "videofullscreen"
  MeetingServiceScreenShare = 5,      // "screenshare"
  MeetingServiceWhiteBoard = 6,       // "whiteboard"
};

enum VideoLayoutType : int32_t {
  VideoLayoutUnknown = -1,
  VideoLayout1 = 0,  // "layout1"
  VideoLayout2 = 1,  // "layout2"
  VideoLayout3 = 2,  // "layout3"
  VideoLayout4 = 3,  // "layout4"
};

enum MeetingLayout : int32_t {
  MeetingLayoutUnknown = -1,
  MeetingLayoutDefault = 0,     // "default"
  MeetingLayoutFullScreen = 1,  // "fullscreen"
};

// Audio and video share one numbering and one set of keywords.
enum AudioStatus : int32_t {
  AudioStatusUnknown = -1,
  AudioStatusUnavailable = 0,  // "unavailable": no device
  AudioStatusAvailable = 1,    // "available": device present, not sending
  AudioStatusOpened = 2,       // "opened": sending
};

enum VideoStatus : int32_t {
  VideoStatusUnknown = -1,
  VideoStatusUnavailable = 0,
  VideoStatusAvailable = 1,
  VideoStatusOpened = 2,
};

enum ScrshareAuthStatus : int32_t {
  ScrshareNotAuthorized = 0,  // "notauthorized"
  ScrshareApplying = 1,       // "applying"
  ScrshareAuthorized = 2,     // "authorized"
  ScrshareStarted = 3,        // "started"
};

enum MeetingStatus : int32_t {
  MeetingStatusUnknown = -1,
  MeetingStatusReady = 0,    // "ready"
  MeetingStatusRunning = 1,  // "running"
  MeetingStatusFinish = 2,   // "finish"
  MeetingStatusCancel = 3,   // "cancel"
};

enum MeetingPermission : int32_t {
  MeetingPermissionUnknown = -1,
  MeetingPermissionOwner = 0,   // "owner"
  MeetingPermissionAdmin = 1,   // "admin"
  MeetingPermissionMember = 2,  // "member"
  MeetingPermissionNone = 3,    // "none"
};

enum MemberRole : int32_t {
  MemberRoleNone = 0,         // "none"
  MemberRoleHost = 1,         // "host"
  MemberRoleSpokesman = 2,    // "spokesman"
  MemberRoleParticipant = 3,  // "participant"
};

enum MeetingResult : int32_t {
  MeetingResultUnknown = 1000,
  MeetingResultBadRequest = 1001,
  MeetingResultConflict = 1002,
  MeetingResultFeatureNotImplemented = 1003,
  MeetingResultForbidden = 1004,
  MeetingResultGone = 1005,
  MeetingResultInternalServerError = 1006,
  MeetingResultItemNotFound = 1007,
  MeetingResultJidMalformed = 1008,
  MeetingResultNotAcceptable = 1009,
  MeetingResultNotAllowed = 1010,
  MeetingResultNotAuthorized = 1011,
  MeetingResultPaymentRequired = 1012,
  MeetingResultRecipientUnavailable = 1013,
  MeetingResultRedirect = 1014,
  MeetingResultRegistrationRequired = 1015,
  MeetingResultRemoteServerNotFound = 1016,
  MeetingResultRemoteServerTimeout = 1017,
  MeetingResultResourceConstraint = 1018,
  MeetingResultServiceUnavailable = 1019,
  MeetingResultSubscriptionRequired = 1020,
  MeetingResultUndefinedCondition = 1021,
  MeetingResultUnexpectedRequest = 1022,
  MeetingResultInvalidArgument = 1023,
  MeetingResultTimeout = 1025,
  MeetingResultNoConnection = 1026,
  MeetingResultAlreadyExists = 1027,
  MeetingResultNotFound = 1028,
  MeetingResultAlreadyRunning = 1029,
  MeetingResultOutOfService = 1030,
  MeetingResultCreateFailed = 1031,
  MeetingResultJoinFailed = 1032,
  MeetingResultNotRunning = 1033,
  MeetingResultNoMedia = 1034,
  MeetingResultAlreadyInitialized = 1035,
  MeetingResultInvalidFormat = 1036,
  MeetingResultNoSuchVideo = 1037,
  MeetingResultCaptureFailed = 1038,
  MeetingResultCaptureNotStarted = 1039,
  MeetingResultVideoFailed = 1040,
};

// ---------------------------------------------------------------------------
// Records

// One arranged meeting.
struct MeetingInfo {
  MeetingInfo() = default;
  explicit MeetingInfo(const MID& id) : mid(id) {}

  MID mid;
  im::UID owner;  // the service's "owner" fills only the user name
  std::u16string subject;
  std::u16string summary;
  std::u16string agenda;
  std::string password;
  int32_t status = MeetingStatusUnknown;  // MeetingStatus
  int64_t beginTime = 0;
  int64_t endTime = 0;
  bool isProtected = false;  // "protected" is "yes", or a password is present
};

// One invited member of an arranged meeting.
struct MemberInfo {
  MemberInfo() = default;
  explicit MemberInfo(const MID& id) : mid(id) {}
  MemberInfo(const MID& id, const im::UID& uid) : mid(id), member(uid) {}

  MID mid;
  im::UID member;
  int32_t permission = MeetingPermissionUnknown;  // MeetingPermission
  int32_t role = MemberRoleNone;                  // MemberRole
};

// Where a video is drawn: a render parameter and a rectangle in fractions of
// the window (0, 0, 1, 1 is the whole window).
struct VideoRegion {
  int32_t flag = 0;
  float left = 0.0f;
  float top = 0.0f;
  float right = 1.0f;
  float bottom = 1.0f;
};

class WBDataHandler;
struct JoinContext;  // the meeting client's per-join context

// What a start or join asks for. A join needs both window handles.
struct MeetingRequest {
  MID mid;
  std::string password;
  std::u16string message;  // sent with a start
  WBDataHandler* wbDataHandler = nullptr;
  ui::HWND localVideoWnd = nullptr;  // the local preview
  int32_t localFlag = 0;
  float localRect[4] = {0.0f, 0.0f, 1.0f, 1.0f};  // left, top, right, bottom
  ui::HWND videoListWnd = nullptr;                // where the members' videos are drawn
  int32_t videoListFlag = 0;
  float videoListRect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  std::map<int, VideoRegion> videoRegions;  // by video position 1..4
  std::string terminal;                     // the client platform, "windows"
  std::u16string videoBackground;           // picture path; may be empty
  std::u16string reserved;
  std::u16string screenShareBackground;
  ui::HWND screenShareWnd = nullptr;
};

// What a start or join answers beside its result.
struct MeetingAnswer {
  int code = 0;    // left alone by the library
  int detail = 0;  // the service's error code
  std::map<std::string, std::string> values;
  JoinContext* joinContext = nullptr;  // the main program passes null
};

// ---------------------------------------------------------------------------
// Callbacks

class MeetingManager;

// Whiteboard data of the running meeting, called synchronously on the
// network poll thread with an empty sender; `data` is valid only during the
// call: copy and queue, never block here.
class WBDataHandler {
 public:
  virtual ~WBDataHandler() = default;
  virtual void OnWBData(const MID& mid, const im::UID& sender, const char* data,
                        int32_t length) = 0;

 protected:
  WBDataHandler() = default;
  WBDataHandler(const WBDataHandler&) {}
  WBDataHandler& operator=(const WBDataHandler&) { return *this; }
};

// Events of running meetings. Threads per event: "ClientBase::ParseThread"
// for what comes from the meeting service, "AlmightyThread" tasks for the
// notifications of member states, the network message threads for session
// events. Copy what is kept and hand work to the UI thread.
class MeetingManagerHandler {
 public:
  virtual void OnChatMessage(MeetingManager* manager, const MID& mid, const im::UID& sender,
                             const std::u16string& text, int64_t time) = 0;
  virtual void OnPrivateChatMessage(MeetingManager* manager, const MID& mid, const im::UID& sender,
                                    const std::u16string& text, int64_t time) = 0;
  virtual void OnMemberPresenceChanged(MeetingManager* manager, const MID& mid,
                                       const im::UID& member, bool joined,
                                       const std::string& terminal) = 0;
  virtual void OnMemberTerminalChanged(MeetingManager* manager, const MID& mid,
                                       const im::UID& member, const std::string& terminal) {
    (void)manager, (void)mid, (void)member, (void)terminal;
  }
  // The two pointers are always null.
  virtual void OnVideoExchanged(MeetingManager* manager, const MID& mid, int firstPosition,
                                void* first, int secondPosition, void* second) = 0;
  virtual void OnMemberVideoChanged(MeetingManager* manager, const MID& mid, const im::UID& member,
                                    VideoStatus status, int position) = 0;
  virtual void OnMemberAudioChanged(MeetingManager* manager, const MID& mid, const im::UID& member,
                                    AudioStatus status) = 0;
  virtual void OnScrshareAuthChanged(MeetingManager* manager, const MID& mid, const im::UID& member,
                                     ScrshareAuthStatus status) = 0;
  virtual void OnScreenShareResolutionChanged(MeetingManager* manager, const MID& mid,
                                              uint16_t width, uint16_t height) = 0;
  virtual void OnMemberListChanged(MeetingManager* manager, const MemberInfo& member) = 0;
  virtual void OnAdminOpenVideoRequest(MeetingManager* manager, const MID& mid,
                                       const im::UID& member) {
    (void)manager, (void)mid, (void)member;
  }
  virtual void OnVideoLayoutChanged(MeetingManager* manager, const MID& mid, VideoLayoutType layout,
                                    const std::list<int>& positions) {
    (void)manager, (void)mid, (void)layout, (void)positions;
  }
  virtual void OnSpokesmanChanged(MeetingManager* manager, const MID& mid,
                                  const im::UID& spokesman) {
    (void)manager, (void)mid, (void)spokesman;
  }
  virtual void OnChatSessionActive(MeetingManager* manager, const MID& mid) = 0;
  virtual void OnMeetingServiceUnavailable(MeetingManager* manager, const MID& mid,
                                           MeetingServiceType service) = 0;
  virtual void OnSessionDisconnected(MeetingManager* manager, const MID& mid,
                                     MeetingServiceType service) {
    (void)manager, (void)mid, (void)service;
  }
  virtual void OnSessionClosed(MeetingManager* manager, const MID& mid,
                               MeetingServiceType service) = 0;
  virtual void OnSessionConnected(MeetingManager* manager, const MID& mid,
                                  MeetingServiceType service) = 0;
  virtual void OnMemberInfoPresenceChanged(MeetingManager* manager, const MID& mid,
                                           const MemberInfo& member, bool joined,
                                           const std::string& terminal) = 0;
  virtual void OnScreenShareCommand(MeetingManager* manager, const MemberInfo& member) = 0;
  virtual void OnScreenShareAuthorized(MeetingManager* manager, const MID& mid,
                                       const im::UID& sender, bool allowed) = 0;
  virtual void OnUICommand(MeetingManager* manager, const MID& mid, const im::UID& sender,
                           const std::string& action,
                           const std::map<std::string, std::string>& options) = 0;
  virtual void OnNotifyDeclineOpenVideo(MeetingManager* manager, const MID& mid,
                                        const im::UID& member) {
    (void)manager, (void)mid, (void)member;
  }
  virtual void OnLayoutChanged(MeetingManager* manager, const MID& mid, MeetingLayout layout,
                               MeetingServiceType content) {
    (void)manager, (void)mid, (void)layout, (void)content;
  }
  virtual void OnNotifyAudioChanged(MeetingManager* manager, const MID& mid, AudioStatus status,
                                    const im::UID& by) {
    (void)manager, (void)mid, (void)status, (void)by;
  }

 protected:
  MeetingManagerHandler() = default;
  MeetingManagerHandler(const MeetingManagerHandler&) {}
  MeetingManagerHandler& operator=(const MeetingManagerHandler&) { return *this; }
  ~MeetingManagerHandler() = default;
};

// Notices about arranged meetings, on "ClientBase::ParseThread"
// (OnMeetingStopped also on the caller of the logout).
class ArrangementHandler {
 public:
  virtual void OnInvited(const MID& mid, const im::UID& inviter, const std::u16string& text) = 0;
  virtual void OnMeetingDestroyed(const MID& mid, const std::u16string& reason) = 0;
  virtual void OnMeetingStarted(MeetingManager* manager, const MID& mid,
                                const std::u16string& message) = 0;
  virtual void OnMeetingStopped(MeetingManager* manager, const MeetingInfo& info) = 0;

 protected:
  ArrangementHandler() = default;
  ArrangementHandler(const ArrangementHandler&) {}
  ArrangementHandler& operator=(const ArrangementHandler&) { return *this; }
  ~ArrangementHandler() = default;
};

// Changes of the local meeting list, on the thread that changes it and under
// the list's locks: a listener must not wait for another thread that needs
// the list. Records are valid only during the call.
class MeetingListHandler {
 public:
  virtual void OnMeetingChanged(const MID& mid) = 0;
  virtual void OnMeetingUpdated(const MeetingInfo& info) = 0;
  virtual void OnMeetingDeleted(const MID& mid) = 0;
  virtual void OnMemberChanged(const MemberInfo& member) = 0;
  virtual void OnMemberUpdated(const MemberInfo& member) = 0;
  // reason: 1 removed by an update or delete answer, 2 quit, 3 kicked.
  virtual void OnMemberDeleted(const MID& mid, const im::UID& member, int reason) = 0;

 protected:
  MeetingListHandler() = default;
  MeetingListHandler(const MeetingListHandler&) {}
  MeetingListHandler& operator=(const MeetingListHandler&) { return *this; }
  ~MeetingListHandler() = default;
};

// ---------------------------------------------------------------------------
// Managers

// Running meetings.
class MeetingManager {
 public:
  virtual int AddHandler(MeetingManagerHandler* handler) = 0;
  virtual int RemoveHandler(MeetingManagerHandler* handler) = 0;
  virtual int StartMeeting(const MeetingRequest& request, MeetingAnswer* answer, int ms) = 0;
  virtual int StopMeeting(const MID& mid, int ms) = 0;
  virtual int JoinMeeting(const MeetingRequest& request, MeetingAnswer* answer, int ms) = 0;
  virtual int LeaveMeeting(const MID& mid, const std::u16string& ignored) = 0;
  virtual int InitializeServices(const MID& mid) = 0;
  // Not supported: returns -1.
  virtual int Reserved7(const MID& mid, int, int, int) = 0;
  virtual int SetSpokesman(const MID& mid, const im::UID& member, int ms) = 0;
  virtual int RestartEngine(const MID& mid) = 0;
  virtual int EnableAudio(const MID& mid, const im::UID& member, bool open, int ms) = 0;
  virtual int CloseAudioExcept(const MID& mid, const im::UID& member) = 0;
  // The local preview's render parameter and rectangle.
  virtual int SetVideoWindows(const MID& mid, const VideoRegion* preview) = 0;
  virtual int EnableVideo(const MID& mid, const im::UID& member, bool open, int ms) = 0;
  virtual int ShowMemberVideo(const MID& mid, const im::UID& member, int ignored) = 0;
  virtual int HideMembersVideo(const MID& mid, int ignored) = 0;
  virtual int ReplyOpenVideoRequest(const MID& mid, const im::UID& requester, bool accept,
                                    int ms) = 0;
  virtual int RefreshStatus(const MID& mid, int kind, int ms) = 0;
  virtual int SetVideoWindowPosition(const MID& mid, VideoLayoutType layout, const im::UID& member,
                                     int position, int ms) = 0;
  virtual int SetMemberVideoOption(const MID& mid, const im::UID& member, int code) = 0;
  virtual int SetVideoWindowRect(const MID& mid, int position, const VideoRegion* region) = 0;
  virtual int SetVideoWindowParam(const MID& mid, int position, const std::u16string& label,
                                  const std::u16string& font, int size) = 0;
  virtual int SetVideoWindowVisible(const MID& mid, int position, bool visible) = 0;
  virtual int SetVideoWindowOption(const MID& mid, int position, int angle) = 0;
  virtual int GetMemberAudioLevel(const MID& mid, const im::UID& member, int* level) = 0;
  virtual int GetNetworkQuality(const MID& mid) = 0;
  // Twelve traffic counters; words 0 and 1 are bytes sent and received.
  virtual int GetTraffic(int* traffic12) = 0;
  virtual int GetLocalAudioLevel(int* level) = 0;
  virtual int GetMembersAudioLevel(const MID& mid, std::map<im::UID, int>* levels) = 0;
  // Not supported: returns MeetingResultFeatureNotImplemented.
  virtual int Reserved29(const MID& mid, int, int, int) = 0;
  virtual int Kick(const MID& mid, const im::UID& member, int ms) = 0;
  virtual int SendGroupMessage(const MID& mid, const std::u16string& text, int64_t time) = 0;
  virtual int SendSingleMessage(const MID& mid, const im::UID& receiver, const std::u16string& text,
                                int64_t time) = 0;
  virtual int RequestChatHistory(const MID& mid, const std::string& session) = 0;
  // The packet must be writable: the session writes its kind into it.
  virtual int SendWBData(const MID& mid, network::session::_WhiteBoardPacket* packet,
                         int length) = 0;
  virtual int SendWBData2(const MID& mid, const im::UID& member,
                          network::session::_WhiteBoardPacket* packet, int length) = 0;
  virtual int SyncWBHistory(const MID& mid, const im::UID& member,
                            network::session::_WhiteBoardPacket* packet, int length) = 0;
  virtual void SetVideoRecvStatus(const MID& mid, bool on) = 0;
  virtual void SetAudioRecvStatus(const MID& mid, bool on) = 0;
  virtual void SetVoiceSendStatus(const MID& mid, bool on) = 0;
  virtual void SetVideoSendStatus(const MID& mid, bool on) = 0;
  virtual void SetVideoRecvExlusive(const MID& mid, int position) = 0;
  virtual void SetScreenShareOption(const MID& mid, int option) = 0;
  virtual int StartScreenShare(const MID& mid, int ignored) = 0;
  virtual int SetScreenShareLevel(const MID& mid, int level) = 0;
  virtual int StopScreenShare(const MID& mid, int ignored) = 0;
  virtual void RefreshScreenShare() = 0;
  virtual int ApplyScreenShare(const MID& mid) = 0;
  virtual int ApproveScreenShare(const MID& mid, const im::UID& member, bool agree) = 0;
  virtual int AuthorizeScreenShare(const MID& mid, const im::UID& member, bool allow) = 0;
  virtual int SetScreenShareView(const MID& mid, uint16_t* first, uint16_t* second) = 0;
  virtual int SendUICommand(const MID& mid, const std::string& action,
                            const std::string& option) = 0;
  virtual int SendUICommandTo(const MID& mid, const im::UID& member, const std::string& action,
                              const std::string& option) = 0;
  virtual int SwitchLayout(const MID& mid, MeetingLayout layout, MeetingServiceType content,
                           int ms) = 0;

 protected:
  MeetingManager() = default;
  MeetingManager(const MeetingManager&) = default;
  MeetingManager& operator=(const MeetingManager&) = default;
  ~MeetingManager() = default;
};

// Arranged meetings and the local meeting list.
class MeetingArrange {
 public:
  virtual int AddHandler(ArrangementHandler* handler) = 0;
  virtual int RemoveHandler(ArrangementHandler* handler) = 0;
  virtual int AddListHandler(MeetingListHandler* handler) = 0;
  virtual int RemoveListHandler(MeetingListHandler* handler) = 0;
  virtual int QueryMeetingListByTime(std::list<MID>* meetings, int64_t begin, int64_t end,
                                     int ms) = 0;
  // status: a MeetingStatus, -1 for any.
  virtual int QueryMeetingListByStatus(std::list<MID>* meetings, int status, int index, int size,
                                       int ms) = 0;
  virtual int QueryMeetingList(std::list<MID>* meetings, int index, int size, int ms) = 0;
  virtual int GetMembers(const MID& mid, std::list<MemberInfo>& members) = 0;
  virtual int QueryMemberList(const MID& mid, std::list<MemberInfo>* members, int ignored,
                              int ms) = 0;
  // Not supported.
  virtual int Reserved9() = 0;
  virtual int RefreshMeetingList(int size, int index) = 0;
  virtual int RefreshMemberList(const MID& mid, bool local) = 0;
  virtual int RefreshMeeting(const MID& mid) = 0;
  virtual int RefreshMember(const MID& mid, const std::string& member) = 0;
  virtual int QueryMeeting(const MID& mid, MeetingInfo* info, int ms) = 0;
  virtual int CreateMeetingWithMembers(MeetingInfo& info, const std::list<MemberInfo>& members,
                                       int ms) = 0;
  virtual int CreateMeeting(MeetingInfo& info, int ms) = 0;
  virtual int DestroyMeeting(const MID& mid, const std::u16string& reason, int ignored) = 0;
  virtual int ModifyMeeting(const MeetingInfo& info, int ms) = 0;
  virtual int QuitMeeting(const MID& mid, int ms) = 0;
  virtual int AddMembers(const MID& mid, std::list<MemberInfo> members, MeetingAnswer* answer,
                         int ms) = 0;
  virtual int RemoveMembers(const MID& mid, std::list<MemberInfo> members, int ms) = 0;
  virtual int GetMemberCount(const MID& mid, int* count, bool local) = 0;

 protected:
  MeetingArrange() = default;
  MeetingArrange(const MeetingArrange&) = default;
  MeetingArrange& operator=(const MeetingArrange&) = default;
  ~MeetingArrange() = default;
};

}  // namespace meeting
