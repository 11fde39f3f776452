/*
 * Joins the chat windows and their host to the call pane and the incoming-call pop-up.
 * MakeChatCallUiMaker returns two factories, one for each. The pane's adapter passes the host's
 * orders down to the pane and carries the pane's requests back to the chat window or to the host's
 * ChatCalls. It finds those through g_hosts, which a pop-up fills when it is made and clears when
 * it is destroyed, so hanging up or asking for video reaches a host only while its pop-up exists.
 */
#include "callui/ChatCallUi.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "callui/CallWindow.h"
#include "callui/VAInviteWnd.h"
#include "chat/ChatCalls.h"
#include "chat/ChatWnd.h"
#include "ui/Window.h"
#include "widgets/MsgBox.h"
#include "widgets/Notices.h"

namespace callui {
namespace {

// The chat hosts' calls by the host's window, learnt when the host makes
// its pop-up (the pop-up reports to them), so that a conversation's pane
// finds the calls of the host it sits in.
std::mutex g_hostsLock;
// The pointers are not owned: a listener must outlive the pop-up that registered it.
std::map<HWND, ChatCalls*> g_hosts;  // guarded by g_hostsLock

// The search begins with the window itself and climbs its parents, so the nearest registered host
// wins. The lock covers only the lookup, not the caller's later use of the result.
ChatCalls* CallsAbove(HWND window) {
  std::lock_guard<std::mutex> hold(g_hostsLock);
  for (HWND h = window; h != nullptr; h = ui::GetParent(h)) {
    auto it = g_hosts.find(h);
    if (it != g_hosts.end()) return it->second;
  }
  return nullptr;
}

class ChatCallPane : public IChatCallPane, public ICallPaneOwner {
 public:
  // window_ is null when the chat is not a CUIChatWnd; requests that need one are then dropped. A
  // failed Create is not reported here but shows as a null Window(), which the factory tests.
  ChatCallPane(CWnd& chat, CallUiContext context)
      : chat_(chat), window_(dynamic_cast<CUIChatWnd*>(&chat)), pane_(this, std::move(context)) {
    pane_.Create(chat.m_hWnd);
  }

  // IChatCallPane
  HWND Window() const override { return pane_.m_hWnd; }
  void BeginCall(const std::string& peer, bool video) override { pane_.BeginCall(peer, video); }
  void ResetCallUi() override { pane_.ResetCallUi(); }
  void SetStatusText(const std::string& text) override {
    if (CUIP2PVideoDisplayWnd* area = pane_.PictureArea()) area->SetStatusText(text);
  }
  void OnCallConnected() override { pane_.OnCallConnected(); }
  void ShowVideoMode(bool video) override {
    // Video mode from the host: the pictures are taken up with it.
    pane_.ShowVideoMode(video);
  }
  void EnableVideoToggle(bool enable) override { pane_.Toolbar().EnableToggle(enable); }
  void SetVideoToggleState(bool checked) override { pane_.Toolbar().SetToggleState(checked ? 1 : 0); }
  void UpdateRemoteVideo() override { pane_.AttachVideos(); }
  void SetPartnerPortrait(bool portrait) override { pane_.OnPeerOrientation(portrait); }
  void OnPeerRotate(const std::string& word) override { pane_.OnPeerRotate(word); }
  void OnPeerInactive(const std::string& word) override { pane_.OnPeerInactive(word); }

  // ICallPaneOwner
  void OnCallPaneResized() override {
    if (window_) window_->Relayout();
  }
  int CallPaneLimit() override {
    // The pane may grow while the conversation keeps its least height below.
    const gdi::RECT client = chat_.GetClientRect();
    // The pane's own minimum wins in a low window: if only 100 pixels remain above the
    // conversation and the pane needs 180, the limit is 180.
    return std::max(client.Height() - CUIChatWnd::kMinHeight, pane_.MinHeight());
  }
  void ShowChatInput(bool show) override {
    if (window_) window_->ShowInput(!show);
  }
  // The chat leaves its call layout first, and does so even when no host is found to end the call.
  void HangUp() override {
    if (window_) window_->ExitVideoMode();
    if (ChatCalls* calls = CallsAbove(chat_.m_hWnd)) calls->EndCall();
  }
  bool AskForVideo() override {
    ChatCalls* calls = CallsAbove(chat_.m_hWnd);
    // False makes the pane send the request to the peer itself; true means the host has taken it
    // over, so it must not be sent twice.
    if (!calls) return false;
    calls->AskForVideo();
    return true;
  }
  void AddCallNotice(const std::string& text) override {
    if (window_) window_->AddNotice(text);
  }
  // Both boxes are modal, so the pane's code continues only after the box has closed.
  void ShowCallMessage(const std::string& text, bool self_closing) override {
    if (self_closing) {
      CUIMessageBox1 box(text);
      box.DoModal();
      return;
    }
    CMsgBox box(text, 0, chat_.m_hWnd);
    box.DoModal();
  }

 private:
  CWnd& chat_;
  CUIChatWnd* window_;
  CUIP2PVideoWnd pane_;
};

class ChatCallPopup : public IChatCallPopup {
 public:
  ChatCallPopup(CWnd& host, IVAInvite& listener, CallUiContext context)
      : host_(host.m_hWnd), popup_(std::move(context)) {
    if (popup_.Create()) popup_.SetListener(&listener);
    // Registration does not depend on the pop-up's window: a host whose pop-up could not be
    // created is still found by its panes. A listener that is not a ChatCalls is not recorded.
    if (auto* calls = dynamic_cast<ChatCalls*>(&listener)) {
      std::lock_guard<std::mutex> hold(g_hostsLock);
      g_hosts[host_] = calls;
    }
  }
  // The entry goes before popup_ is destroyed, as members are torn down after this body.
  ~ChatCallPopup() override {
    std::lock_guard<std::mutex> hold(g_hostsLock);
    g_hosts.erase(host_);
  }
  void SetCaller(const std::string& account, bool video) override { popup_.SetCaller(account, video); }
  void LayoutText(CWnd* anchor) override { popup_.LayoutText(anchor ? anchor->m_hWnd : nullptr); }
  void Hide() override {
    // The window may be missing after a failed Create, so it is tested here and in IsShown.
    if (popup_.m_hWnd) popup_.ShowWindow(ui::SW_HIDE);
  }
  bool IsShown() const override { return popup_.m_hWnd && popup_.IsWindowVisible(); }

 private:
  // Kept as a handle because the destructor needs it only as a map key and so need not touch the
  // host window.
  HWND host_;
  CUIVAInvite popup_;
};

}  // namespace

// `context` is called anew for each pane and pop-up, so the account is read when the window is
// made, not when the maker is installed. An empty function gives a default context.
ChatCallUiMaker MakeChatCallUiMaker(std::function<CallUiContext()> context) {
  ChatCallUiMaker maker;
  maker.makePane = [context](CWnd& chat) -> std::unique_ptr<IChatCallPane> {
    auto pane = std::make_unique<ChatCallPane>(chat, context ? context() : CallUiContext{});
    // A pane without a window is given up as null, so callers must test for it. The pop-up factory
    // makes no such test and returns its object either way.
    if (!pane->Window()) return nullptr;
    return pane;
  };
  maker.makePopup = [context](CWnd& host, IVAInvite& listener) -> std::unique_ptr<IChatCallPopup> {
    return std::make_unique<ChatCallPopup>(host, listener, context ? context() : CallUiContext{});
  };
  return maker;
}

}  // namespace callui
