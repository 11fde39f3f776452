// CUIConferenceContainerWnd: the meeting window. One child of the meeting
// host window in which the user takes part in one meeting at a time: the
// video grid, the whiteboard pane, the meeting chat pane with its tab strip,
// the painted title with its information tooltip and the reconnect notice
// bar. It is the meeting layer's event sink: the handlers run on the IM
// library's threads, keep a little state under the window's locks and hand
// each event to the UI thread as a record on the main window's queue
// (WM_USER+1 .. WM_USER+12, below), which OnUserMessage applies.
//
// Opening the window for a joined meeting (the meetings tab, UI thread):
//
//   CUIConferenceContainerWnd window(services);
//   window.Create(hostWindow, rect);                 // once
//   window.SetConference("42", "alice@localhost", "weekly");  // per meeting
//   // (timer 9 takes the meeting up 100 ms later)
//
// Threads: the window lives on the UI thread; the handler operations of
// meeting::MeetingManagerHandler and meeting::ArrangementHandler are called
// on the library's threads; PostSubjectChanged on any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "chat/ChatTypes.h"
#include "chat/ChatWnd.h"
#include "meeting/Meeting.h"
#include "meetingwindow/ConferenceChatDlg.h"
#include "meetingwindow/MeetingPanes.h"
#include "meetingwindow/MeetingWindowServices.h"
#include "meetingwindow/SessionDisconnectNotifyWnd.h"
#include "meetingwindow/UiStallRecorder.h"
#include "os/Sync.h"
#include "os/ThreadSafety.h"
#include "shell/CoolingThread.h"
#include "shell/MainFrameParts.h"
#include "skin/UIWnd.h"
#include "widgets/Notices.h"
#include "widgets/TextToolTip.h"
#include "widgets/TreatMentDlg.h"

// The window's workers (CoolingThread procedures; the argument is the window).
unsigned LeaveMeetingProc(void* window);
unsigned EndMeetingProc(void* window);
unsigned GetNetworkSpeedProc(void* window);
unsigned SetSpokesmanProc(void* window);

class CUIConferenceContainerWnd : public LibUIDK::CUIWnd,
                                  public meeting::MeetingManagerHandler,
                                  public meeting::ArrangementHandler,
                                  public IMeetingFullScreenCallback,
                                  public IUserMessage {
 public:
  // The records of the window on the main window's queue.
  enum : UINT {
    kLayoutRecord = ui::WM_USER + 1,       // wParam MeetingLayout, lParam content
    kSpokesmanRecord = ui::WM_USER + 2,    // lParam heap std::string
    kSpokesmanPresence = ui::WM_USER + 3,  // wParam 1 joined
    kVideoLayoutRecord = ui::WM_USER + 4,  // wParam layout, lParam heap std::list<int>
    kMeetingEndedRecord = ui::WM_USER + 5,
    kOwnAudioRecord = ui::WM_USER + 6,       // wParam 1 opened
    kMemberAudioRecord = ui::WM_USER + 7,    // wParam status, lParam heap std::string
    kMemberVideoRecord = ui::WM_USER + 8,    // wParam status, lParam heap std::string[2]
    kVideoExchangeRecord = ui::WM_USER + 9,  // wParam, lParam the two video numbers
    kRefreshRecord = ui::WM_USER + 10,
    kUICommandRecord = ui::WM_USER + 11,  // lParam heap std::string[3]
    kSubjectRecord = ui::WM_USER + 12,    // lParam heap std::string
    kMainWindowMoved = 3,                 // the main window's WM_MOVE relay
  };
  enum : UINT_PTR {
    kVisibilityTimer = 4,
    kServiceLostTimer = 5,
    kChatActiveTimer = 6,
    kLeftTimer = 7,
    kEndedTimer = 8,
    kTakeUpTimer = 9,
    kChatHighlightTimer = 10,
    kBoardSyncTimer = 11,
  };
  enum : int {
    kMembersButton = 1428,
    kTitleLabel = 1429,
    kControlButton = 1430,
    kVideoButton = 1431,
    kBoardPaneId = 1007,
  };
  // The meeting group of the main window's member tree.
  static constexpr const char* kMemberGroupId = "{AA3F61C1-2E88-4dfe-AAF6-FDF196E53F2F}";
  // How long the spokesman worker waits for the service's answer.
  static constexpr int kSpokesmanWaitMs = 3000;

  explicit CUIConferenceContainerWnd(MeetingWindowServices services);
  ~CUIConferenceContainerWnd() override;
  UINT WindowID() override { return 1427; }

  // A visible child of parent at rect (parent's client coordinates).
  bool Create(HWND parent, const gdi::RECT& rect);

  // 11.101 interface (UI thread unless marked).
  void SetConference(const std::string& meetingId, const std::string& ownerAccount,
                     const std::string& subject);
  // The join answer's attributes: "type" ("vip"), "mode" ("p2p"),
  // "maxmember", "wbpage".
  void SetMeetingAttributes(const std::map<std::string, std::string>& values);
  std::string GetCurrentPaneName() const;
  void ShowChatPane();
  void ShowWhiteboardPane();
  void PublishLayout();
  void ShowFullScreen(bool controlled, bool videoOnly);
  void LeaveFullScreen();
  void OnWhiteboardFullScreen(int mode);
  std::string GetConferenceInfoText() const;
  // Asks the service to make the member the spokesman on a worker; a
  // refusal is told when the answer comes, the new spokesman arrives as
  // the meeting's event. While one request runs another is refused.
  void SetSpokesman(const std::string& account);
  bool SpokesmanRequestRunning() const { return m_spokesmanJob.running.load() != 0; }
  bool IsSelfSpokesman() const;
  bool ShouldFollowSpokesman() const;
  bool CanFollowSpokesman() const;
  bool IsSpokesmanOnDesktop() const;
  void SetControlledUI(bool controlled);
  void SetControlledMode(bool paused);
  void PostRefresh();
  // Any thread.
  void PostSubjectChanged(const std::string& subject);
  // The video grid went into its floating frame, or came back (UI thread).
  void OnFloatFrameOpened();
  void OnFloatFrameClosed();
  bool VideoFloated() const { return m_videoFloated; }

  // 11.121
  void LeaveConference(bool noConfirm);
  void EndConference();
  static void DeleteTask(std::list<int>* list) { delete list; }

  // IUserMessage (UI thread): applies one record; always true.
  bool OnUserMessage(ui::MSG msg) override;

  // meeting::MeetingManagerHandler (library threads)
  void OnChatMessage(meeting::MeetingManager*, const meeting::MID& mid, const im::UID& sender,
                     const std::u16string& text, int64_t time) override;
  void OnPrivateChatMessage(meeting::MeetingManager*, const meeting::MID&, const im::UID&,
                            const std::u16string&, int64_t) override {}
  void OnMemberPresenceChanged(meeting::MeetingManager*, const meeting::MID& mid,
                               const im::UID& member, bool joined,
                               const std::string& terminal) override;
  void OnVideoExchanged(meeting::MeetingManager*, const meeting::MID& mid, int firstPosition, void*,
                        int secondPosition, void*) override;
  void OnMemberVideoChanged(meeting::MeetingManager*, const meeting::MID& mid,
                            const im::UID& member, meeting::VideoStatus status,
                            int position) override;
  void OnMemberAudioChanged(meeting::MeetingManager*, const meeting::MID& mid,
                            const im::UID& member, meeting::AudioStatus status) override;
  void OnScrshareAuthChanged(meeting::MeetingManager*, const meeting::MID&, const im::UID&,
                             meeting::ScrshareAuthStatus) override {}
  void OnScreenShareResolutionChanged(meeting::MeetingManager*, const meeting::MID&, uint16_t,
                                      uint16_t) override {}
  void OnMemberListChanged(meeting::MeetingManager*, const meeting::MemberInfo& member) override;
  void OnVideoLayoutChanged(meeting::MeetingManager*, const meeting::MID& mid,
                            meeting::VideoLayoutType layout,
                            const std::list<int>& positions) override;
  void OnSpokesmanChanged(meeting::MeetingManager*, const meeting::MID& mid,
                          const im::UID& spokesman) override;
  void OnChatSessionActive(meeting::MeetingManager*, const meeting::MID& mid) override;
  void OnMeetingServiceUnavailable(meeting::MeetingManager*, const meeting::MID& mid,
                                   meeting::MeetingServiceType service) override;
  void OnSessionDisconnected(meeting::MeetingManager*, const meeting::MID& mid,
                             meeting::MeetingServiceType service) override;
  void OnSessionClosed(meeting::MeetingManager*, const meeting::MID& mid,
                       meeting::MeetingServiceType service) override;
  void OnSessionConnected(meeting::MeetingManager*, const meeting::MID& mid,
                          meeting::MeetingServiceType service) override;
  void OnMemberInfoPresenceChanged(meeting::MeetingManager*, const meeting::MID&,
                                   const meeting::MemberInfo&, bool, const std::string&) override {}
  // A member asks to share the screen: the owner is asked and the answer
  // goes back; the member is told the answer.
  void OnScreenShareCommand(meeting::MeetingManager*, const meeting::MemberInfo& member) override;
  void OnScreenShareAuthorized(meeting::MeetingManager*, const meeting::MID& mid, const im::UID&,
                               bool agreed) override;
  void OnUICommand(meeting::MeetingManager*, const meeting::MID& mid, const im::UID& sender,
                   const std::string& action,
                   const std::map<std::string, std::string>& options) override;
  void OnLayoutChanged(meeting::MeetingManager*, const meeting::MID& mid,
                       meeting::MeetingLayout layout, meeting::MeetingServiceType content) override;
  void OnNotifyAudioChanged(meeting::MeetingManager*, const meeting::MID& mid,
                            meeting::AudioStatus status, const im::UID& by) override;

  // meeting::ArrangementHandler (the XMPP parse thread)
  void OnInvited(const meeting::MID&, const im::UID&, const std::u16string&) override {}
  void OnMeetingDestroyed(const meeting::MID&, const std::u16string&) override {}
  void OnMeetingStarted(meeting::MeetingManager*, const meeting::MID& mid,
                        const std::u16string& message) override;
  void OnMeetingStopped(meeting::MeetingManager*, const meeting::MeetingInfo& info) override;

  // IMeetingFullScreenCallback (UI thread)
  void OnEnterFullScreen() override;
  void OnFullScreenShown() override;
  bool CanExitFullScreen(int reason) override;
  void OnWindowRestored(const std::string& name, HWND window) override;
  void OnWindowSwitched(const std::string& name, HWND window, bool shown) override;
  void OnExitFullScreen() override;

  // State for the meetings tab, the benches and the tests (UI thread).
  const std::string& MeetingId() const { return m_meetingId; }
  const std::string& Spokesman() const { return m_spokesman; }
  const std::string& Subject() const { return m_subject; }
  const std::string& OwnerAccount() const { return m_ownerAccount; }
  bool InMeeting() const { return m_inMeeting; }
  bool IsControlled() const { return m_controlled; }
  bool IsControlPaused() const;
  bool ChatClosed() const { return m_chatClosed.load(); }
  bool WhiteboardClosed() const { return m_whiteboardClosed.load(); }
  // The painted title: the subject, "(免费)" for a free meeting, " - 已结束".
  std::string TitleText() const;
  std::vector<ChatMessageItem> ChatHistory(const std::string& meetingId) const;
  std::map<std::string, std::string> VideoMembers() const;
  bool SpeedWorkerRunning() const { return m_speedJob.running.load() != 0; }
  CUIChatWnd& ChatPane() { return m_chatWnd; }
  CUIConferenceChatDlg& PaneTabs() { return m_paneTabs; }
  IMeetingVideoGrid& VideoGrid() { return *m_videoList; }
  IMeetingBoardPane& BoardPane() { return *m_whiteboardPane; }
  CSessionDisconnectNotifyWnd& NoticeBar() { return m_disconnectNotice; }
  CUILayerNotify& LayerNotice() { return m_layerNotice; }
  CTreatMentDlg& WaitBox() { return m_waitBox; }
  const MeetingWindowServices& Services() const { return services_; }
  // What the join answer said: 0 peer-to-peer, 1 forwarded; 1 VIP, 0 free;
  // the free meeting's whiteboard page limit.
  int MeetingMode() const { return m_meetingMode; }
  int MeetingType() const { return m_meetingType; }
  int WhiteboardPageLimit() const { return m_whiteboardPageLimit; }

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnDestroy() override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnTimer(UINT_PTR id) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnPaint() override;
  void OnMouseMove(UINT flags, gdi::POINT point) override;
  void OnMouseLeave() override;

 private:
  friend unsigned LeaveMeetingProc(void* window);
  friend unsigned EndMeetingProc(void* window);
  friend unsigned GetNetworkSpeedProc(void* window);
  friend unsigned SetSpokesmanProc(void* window);

  // Records and helpers shared by the parts.
  void Post(UINT message, WPARAM wParam, LPARAM lParam) const;
  void WithManager(const std::function<void(meeting::MeetingManager*)>& call) const;
  std::string SelfAccount() const;
  void SwitchLayout(meeting::MeetingLayout layout, meeting::MeetingServiceType content) const;
  bool FullScreenVisible() const;
  void ExitFullScreenIfVisible();
  void SetControlButton(const std::string& text, bool enabled, bool visible);
  void ShowControlButtonForSpokesman();
  void SetTitleLabel(const std::string& text);
  void Inform(const std::string& text) const;
  void UseChatSessionGuid(bool disableInputFirst);
  void PlaceNoticeBarAtBottom(bool topmost);
  // The handlers' copies of m_meetingId and m_spokesman (any thread).
  std::string CurrentMeetingId() const;
  std::string CurrentSpokesman() const;
  void SetSpokesmanText(const std::string& account);
  // Runs fn on the UI thread later (dropped once the window is gone).
  void OnUIThread(std::function<void()> fn) const;
  void ApplyChatInputState();
  void Relayout();

  // Record handlers (UI thread).
  void OnSpokesmanRecord(std::string account);
  void OnSpokesmanPresenceRecord(bool joined);
  void OnMeetingEndedRecord();
  void OnMemberAudioRecord(int status, const std::string& account);
  void OnMemberVideoRecord(int status, const std::string& account, const std::string& position);
  // The member left: every cell showing the member's video empties.
  void DropMemberVideo(const std::string& account);
  void OnRefreshRecord();
  void OnUICommandRecord(const std::string& sender, const std::string& word);

  // 11.121 steps.
  void TakeUpMeeting();
  void CleanUp(bool afterLeave);
  void StopSpeedWorkerAndWait();
  void StartLeaveWorker();

  MeetingWindowServices services_;
  std::unique_ptr<IMeetingVideoGrid> m_videoList;
  std::unique_ptr<gdi::Bitmap> m_videoBackground;
  std::unique_ptr<IMeetingBoardPane> m_whiteboardPane;
  std::atomic<bool> m_whiteboardClosed{false};
  std::atomic<bool> m_chatClosed{false};
  CUIChatWnd m_chatWnd;
  mutable os::PlainMutex m_chatHistoryLock;
  std::map<std::string, std::vector<ChatMessageItem>> m_chatHistory GUARDED_BY(m_chatHistoryLock);
  CUIConferenceChatDlg m_paneTabs;
  bool m_inMeeting = false;
  int m_meetingType = 0;
  int m_meetingMode = 0;
  int m_maxMembers = 4;
  int m_whiteboardPageLimit = 3;
  // Written on the UI thread while no worker runs; read by the handlers.
  std::string m_meetingId;
  std::string m_ownerAccount;
  std::string m_spokesman;
  mutable os::PlainMutex m_spokesmanLock;  // the handlers compare with m_spokesman
  std::string m_spokesmanCopy GUARDED_BY(m_spokesmanLock);
  mutable os::PlainMutex m_meetingIdLock;
  std::string m_meetingIdCopy GUARDED_BY(m_meetingIdLock);
  std::string m_subject;
  std::string m_fullScreenPane;
  mutable os::PlainMutex m_layoutLock;
  bool m_controlPaused GUARDED_BY(m_layoutLock) = false;
  meeting::VideoLayoutType m_videoLayout GUARDED_BY(m_layoutLock) = meeting::VideoLayout1;
  std::list<int> m_videoOrder GUARDED_BY(m_layoutLock);
  meeting::MeetingLayout m_meetingLayout GUARDED_BY(m_layoutLock) = meeting::MeetingLayoutDefault;
  meeting::MeetingServiceType m_layoutContent GUARDED_BY(m_layoutLock) =
      meeting::MeetingServiceUnknown;
  mutable os::PlainMutex m_videoMembersLock;
  std::map<std::string, std::string> m_videoMembers GUARDED_BY(m_videoMembersLock);
  CTreatMentDlg m_waitBox;
  bool m_videoFloated = false;
  CUILayerNotify m_layerNotice;
  bool m_controlled = false;
  os::PlainMutex m_sessionGuidLock;
  gdi::Font m_titleFont;
  gdi::RECT m_titleRect{};
  bool m_infoTipShown = false;
  CUITextToolTip m_infoTooltip;
  CSessionDisconnectNotifyWnd m_disconnectNotice;
  bool m_videoListVisible = false;
  int m_mouseTracking = 0;
  std::atomic<bool> m_stopSpeedJob{false};
  std::unique_ptr<UiStallRecorder> m_stallRecorder;
  // Declared last: their destructors wait for the workers, which use
  // everything above.
  CoolingThread m_endJob;
  CoolingThread m_leaveJob;
  CoolingThread m_speedJob;
  // The member the spokesman worker asks for, and the meeting.
  std::string m_spokesmanRequest;
  std::string m_spokesmanRequestMeeting;
  CoolingThread m_spokesmanJob;
};
