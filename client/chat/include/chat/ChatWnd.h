// The window of one conversation: a header (contact or group), the history
// bar, the message view with the chat page, and the input part (send box,
// tools, send path; see ChatInputPart.h). Received messages and notice lines
// are queued from any thread and put on the page by the window's timers,
// one per tick, once the page has loaded. History is loaded by period.
//
// Threads: the window lives on the UI thread; AppendMessage and AddNotice may
// be called from any thread.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "chat/ChatCallWindows.h"
#include "chat/ChatContext.h"
#include "chat/ChatGroupHeaderWnd.h"
#include "chat/ChatHeaderWnd.h"
#include "chat/ChatHistoryTools.h"
#include "chat/ChatInputPart.h"
#include "chat/ChatTypes.h"
#include "chat/WebBrowser.h"
#include "skin/UIWnd.h"

// Where the parts of a chat window go for a client size (client
// coordinates). Pure, so tests check the numbers without windows.
struct ChatLayoutInput {
  int width = 0;
  int height = 0;
  bool hasHeader = false;  // contact, temporary or group header
  bool hasSendBox = false;
  gdi::SIZE sendBox{};  // the send box keeps its size
  bool hasSendButton = false;
  gdi::SIZE sendButton{};
  bool hasSendMode = false;
  gdi::SIZE sendMode{};
  bool callLayout = false;  // the call pane stands in for the header
  int callPaneHeight = 0;
  bool inputHidden = false;
  int historyBarHeight = 20;
  int minViewHeight = 100;
};

struct ChatLayout {
  gdi::RECT header{};
  gdi::RECT callPane{};
  gdi::RECT historyBar{};
  gdi::RECT view{};
  gdi::RECT sendBox{};
  gdi::RECT sendButton{};
  gdi::RECT sendMode{};
  int historyBandHeight = 0;
};

ChatLayout ComputeChatLayout(const ChatLayoutInput& in);

// The first second of a history period, from the local midnight that began
// the day of `now`.
int64_t ChatHistoryStart(ChatHistoryPeriod period, int64_t now);

// The wait pop-up's title after `done` of `total` records: "正在读取聊天记录 N%".
std::string HistoryProgressTitle(size_t done, size_t total);

class CUIChatWnd : public LibUIDK::CUIWnd,
                   public IChatWindow,
                   public IChatHistoryListener,
                   public IUIChatHeaderEvent,
                   public IUIChatGroupHeaderEvent,
                   public IWebBrowserCallback {
 public:
  enum : int { kView = 1226, kSendButton = 1227, kSendBoxPlace = 1228, kSendMode = 1229 };
  enum : UINT_PTR {
    kShowMessageTimer = 11,
    kShowNoticeTimer = 15,
    kScrollTimer = 16,
    kFitTimer = 18,
    kFirstHistoryTimer = 19,
  };
  // Posted by AppendMessage so that a message arriving between two ticks is
  // shown at once.
  static constexpr UINT kShowMessageNow = ui::WM_APP + 11;
  static constexpr int kMinHeight = 280;
  static constexpr int kMinViewHeight = 100;
  static constexpr int kHeaderHeight = 95;

  explicit CUIChatWnd(ChatContext context = {});
  ~CUIChatWnd() override;
  UINT WindowID() override { return 1225; }

  // A WS_CHILD | WS_CLIPCHILDREN child of `parent` (hidden until shown).
  bool Create(HWND parent);

  // Builds the kind's panes (header) and lays out.
  void SetKind(ChatTargetKind kind);
  // Stores the key, hands it to the header and starts the first history
  // load (the newest five records of a hundred days).
  void SetTarget(const std::string& key);
  void RefreshHeader();
  void SetDisplayName(const std::string& name) { displayName_ = name; }

  // IChatWindow
  ChatTargetKind Kind() const override { return kind_; }
  std::string Target() const override { return target_; }
  std::string DisplayName() const override { return displayName_; }
  HWND Handle() const override { return m_hWnd; }
  CWebBrowser2& View() override { return view_; }
  void AppendMessage(const ChatMessageItem& item) override;
  void AddNotice(const std::string& text) override;
  void ScrollToBottomSoon() override;
  void FitImagesSoon() override;
  void Relayout() override;
  int MinViewHeight() const override { return kMinViewHeight; }
  int HistoryBandHeight() const override { return historyBandHeight_; }

  // Call notices (any thread; the call pane's own part is the call
  // layout's): the peer cancelled, a call ended with a text, a call ended
  // after `seconds`.
  void NotifyCallCancelled(bool video);
  void EndCallWithNotice(const std::string& text);
  void NotifyCallEnded(int64_t seconds);
  // The call layout: the call pane (when the call UI made one) takes the
  // header's place while a call with this conversation's contact runs.
  // UI thread.
  void EnterCallMode(bool video);
  void ExitVideoMode();
  bool InCallMode() const { return callLayout_; }
  // The conversation's call pane, null without the call UI.
  IChatCallPane* CallPane() const { return callPane_.get(); }
  static constexpr int kCallPaneHeight = 180;
  // What the call pane asks of its conversation: the user's hang-up (the
  // text layout and the host's end of the call), the partner asked for
  // video, the lowest bottom edge of the pane (the view keeps its least
  // height and the send box its own below it).
  void HangUpCall();
  void NoteVideoAsked();
  int CallPaneLimit() const;

  // Empties the input, the history bar's choice and the page.
  void ClearMessages();
  // Loads a period of the history into the page, newest first (count 0:
  // all of it). A load with a count gives up while messages wait to be
  // shown.
  void LoadHistory(ChatHistoryPeriod period, int count);
  void EnableInput(bool enable);
  void ShowInput(bool hide);
  void RecalcLayout(UINT type, int width, int height);
  // WM_GETMINMAXINFO: at most the screen's size, at least kMinHeight high
  // (the message view and the send box both keep their least height).
  void OnGetMinMaxInfo(ui::MINMAXINFO* info);
  // Shows everything queued now (timers' work, for the host and tests).
  void FlushQueues();

  bool PageLoaded() const { return pageLoaded_; }
  size_t QueuedMessages();
  CUIChatHistoryTools& HistoryBar() { return historyBar_; }
  CUIChatHeaderWnd* Header() const { return header_.get(); }
  CUIChatGroupHeaderWnd* GroupHeader() const { return groupHeader_.get(); }
  ChatInputPart* Input() const { return input_.get(); }
  const ChatLayout& Layout() const { return layout_; }
  // The wait titles of the last history load (for tests).
  const std::vector<std::string>& LastHistoryTitles() const { return historyTitles_; }
  // History loads that ran (for tests).
  int HistoryLoadCount() const { return historyLoads_; }

  // IChatHistoryListener
  void OnHistoryPeriod(ChatHistoryItem item) override;
  // IUIChatHeaderEvent
  void OnMeetingClick(const std::string& peer) override;
  void OnVoiceClick(const std::string& peer) override;
  void OnVideoClick(const std::string& peer) override;
  void OnMeetingDropDown(const std::string&) override {}
  // IUIChatGroupHeaderEvent: the start button opens the create-meeting
  // dialog for the group.
  void OnStartMeetingClick(const std::string& groupId) override;
  void OnStartMeetingDropDown(const std::string&) override {}
  void OnVoiceDropDown(const std::string& peer) override;
  void OnVideoDropDown(const std::string&) override {}
  void OnAvatarClick(const std::string& peer) override;
  // IWebBrowserCallback
  void OnContextMenu(int kind) override;
  void OnScrollToTop() override {}
  bool OnAudioPlay(const std::string& id) override;
  bool OnAudioStop(const std::string& id) override;

  // The page menu's command (1000 copy, 1002 select all, 1004 clear all,
  // 1005 top, 1006 bottom, 1007 fetch failed pictures again).
  void RunPageCommand(int command);

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnDestroy() override;
  void OnTimer(UINT_PTR id) override;
  void OnSize(UINT type, int cx, int cy) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnSetFocus(HWND old) override;
  void OnShowWindow(bool show, UINT status) override;
  void OnPaint() override;
  bool PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  bool ShowOneMessage();
  bool ShowOneNotice();
  void ShowMessage(const ChatMessageItem& item);
  void ClearPage(bool history);
  void RestartTimer(UINT_PTR id, UINT ms);

  ChatContext context_;
  ChatTargetKind kind_ = ChatTargetContact;
  std::string target_;
  std::string displayName_;
  CWebBrowser2 view_;
  bool pageLoaded_ = false;

  std::atomic<HWND> wakeTarget_{nullptr};  // the window's handle while it exists
  std::mutex displayLock_;                 // guards displayQueue_
  std::deque<ChatMessageItem> displayQueue_;
  std::mutex noticeLock_;  // guards noticeQueue_
  std::deque<std::string> noticeQueue_;

  CUIChatHistoryTools historyBar_;
  std::unique_ptr<CUIChatHeaderWnd> header_;  // contact and temporary chats
  std::unique_ptr<CUIChatGroupHeaderWnd> groupHeader_;  // group chats
  std::unique_ptr<ChatInputPart> input_;
  std::unique_ptr<IChatCallPane> callPane_;
  bool callLayout_ = false;
  bool inputHidden_ = false;
  int historyBandHeight_ = 0;
  ChatLayout layout_;
  std::vector<std::string> historyTitles_;
  int historyLoads_ = 0;
  // Live messages shown, and their number when the target was set: the
  // opening load never clears a message shown since.
  int liveShown_ = 0;
  int liveShownAtTarget_ = 0;
};
