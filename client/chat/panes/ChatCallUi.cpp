// The call pane and the incoming-call pop-up of the call UI behind the
// chat's seams: the pane reports to its conversation window, the pop-up to
// the host's calls.
#include "ChatCallUi.h"

#include "callui/CallWindow.h"
#include "callui/VAInviteWnd.h"
#include "chat/ChatCallWindows.h"
#include "chat/ChatWnd.h"
#include "mfc/WinThread.h"
#include "widgets/MsgBox.h"
#include "widgets/Notices.h"

namespace {

// The pane, with its conversation as its owner. The video button of a
// call still in voice asks the partner for video: the calls hear of it.
class ChatCallPane final : public IChatCallPane, private ICallPaneOwner {
 public:
  ChatCallPane(CUIChatWnd& chat, callui::CallUiContext context)
      : chat_(chat), pane_(this, std::move(context)) {
    if (!pane_.Create(chat.m_hWnd)) made_ = false;
  }
  ~ChatCallPane() override {
    if (pane_.m_hWnd) pane_.DestroyWindow();
  }

  HWND Window() const override { return made_ ? pane_.m_hWnd : nullptr; }
  void BeginCall(const std::string& peer, bool video) override { pane_.BeginCall(peer, video); }
  void ResetCallUi() override { pane_.ResetCallUi(); }
  void SetStatusText(const std::string& text) override { pane_.SetStatusText(text); }
  void OnCallConnected() override { pane_.OnCallConnected(); }
  void ShowVideoMode(bool video) override { pane_.ShowVideoMode(video); }
  void EnableVideoToggle(bool enable) override { pane_.Toolbar().EnableToggle(enable); }
  void SetVideoToggleState(bool checked) override { pane_.Toolbar().SetToggleState(checked ? 1 : 0); }
  void UpdateRemoteVideo() override { pane_.AttachVideos(); }
  void SetPartnerPortrait(bool portrait) override { pane_.OnPeerOrientation(portrait); }
  void OnPeerRotate(const std::string& word) override { pane_.OnPeerRotate(word); }
  void OnPeerInactive(const std::string& word) override { pane_.OnPeerInactive(word); }

 private:
  // ICallPaneOwner
  void OnCallPaneResized() override { chat_.Relayout(); }
  int CallPaneLimit() override { return chat_.CallPaneLimit(); }
  void ShowChatInput(bool show) override { chat_.ShowInput(!show); }
  void HangUp() override { chat_.HangUpCall(); }
  // The pane sends the ask itself; the calls only note that an answer is due.
  bool AskForVideo() override {
    chat_.NoteVideoAsked();
    return false;
  }
  void AddCallNotice(const std::string& text) override { chat_.AddNotice(text); }
  void ShowCallMessage(const std::string& text, bool self_closing) override {
    if (self_closing) {
      CUIMessageBox1(text).DoModal();
    } else {
      CMsgBox(text, mfc::MB_OK, chat_.m_hWnd).DoModal();
    }
  }

  CUIChatWnd& chat_;
  CUIP2PVideoWnd pane_;
  bool made_ = true;
};

class ChatCallPopup final : public IChatCallPopup {
 public:
  ChatCallPopup(IVAInvite& listener, callui::CallUiContext context) : popup_(std::move(context)) {
    if (popup_.Create()) popup_.SetListener(&listener);
  }
  ~ChatCallPopup() override {
    if (popup_.m_hWnd) popup_.DestroyWindow();
  }
  HWND Window() const override { return popup_.m_hWnd; }
  void SetCaller(const std::string& account, bool video) override { popup_.SetCaller(account, video); }
  void LayoutText(CWnd* anchor) override { popup_.LayoutText(anchor ? anchor->m_hWnd : nullptr); }
  void Hide() override {
    if (popup_.m_hWnd) popup_.ShowWindow(ui::SW_HIDE);
  }
  bool IsShown() const override { return popup_.m_hWnd && popup_.IsWindowVisible(); }

 private:
  CUIVAInvite popup_;
};

}  // namespace

void InstallChatCallUi(callui::CallUiContext context) {
  ChatCallUiMaker maker;
  maker.makePane = [context](CWnd& chat) -> std::unique_ptr<IChatCallPane> {
    auto* window = dynamic_cast<CUIChatWnd*>(&chat);
    if (window == nullptr) return nullptr;
    return std::make_unique<ChatCallPane>(*window, context);
  };
  maker.makePopup = [context](CWnd&, IVAInvite& listener) -> std::unique_ptr<IChatCallPopup> {
    return std::make_unique<ChatCallPopup>(listener, context);
  };
  SetChatCallUiMaker(std::move(maker));
}

void RemoveChatCallUi() { SetChatCallUiMaker({}); }
