#include "ChatHostPane.h"

#include "ChatCallUi.h"
#include "chat/ContactMgr.h"
#include "media/Engine.h"
#include "skin/SkinFile.h"

#include <chrono>

#include "chat/ChatHistoryTools.h"
#include "im/Contacts.h"
#include "im/Groups.h"
#include "im/ManagerBase.h"
#include "p2p/P2P.h"
#include "ui/Flash.h"
#include "ui/Message.h"

namespace {

// The main window's chat host is this one, in every program that links this
// library.
const bool registered =
    (RegisterMainPaneMaker(MainPaneKind::kChatHost,
                           [](IMainFrame& frame) -> std::unique_ptr<IMainFramePane> {
                             return std::make_unique<ChatHostPane>(frame);
                           }),
     true);

}  // namespace

ChatHostPane::ChatHostPane(IMainFrame& frame) : frame_(frame) { (void)registered; }

ChatHostPane::~ChatHostPane() {
  alive_.reset();
  if (connectRegistered_) frame_.UnregisterChildPane(this);
  // The style the font bar changed is written out with the other settings.
  if (input_) {
    const ChatUserSettings settings = frame_.ChatSettings();
    StoreStyle();
    if (settings.fontStyle != nullptr && settings.save) settings.save();
  }
  Unregister();
  host_.reset();
  RemoveChatCallUi();
}

bool ChatHostPane::CreatePane(ui::HWND parent, const gdi::RECT& rect, int id) {
  ChatContext context;
  context.selfAccount = [this] { return frame_.GetSelfAccount(); };
  context.now = [this] { return frame_.CorrectedTime(); };
  context.sounds = &frame_.Sounds();
  context.startConference = [this](const std::string& target, int kind) {
    if (IMainFramePane* meetings = frame_.Pane(MainPaneKind::kMeetingList)) meetings->StartConference(target, kind);
  };
  // The header's avatar opens the contact's personal information, which
  // the contacts pane shows.
  context.showUserInfo = [this](const std::string& account) {
    if (auto* source = dynamic_cast<IChatContactSource*>(frame_.Pane(MainPaneKind::kContacts)))
      source->ShowUserInfo(account);
  };
  // The calls: the main window's meeting and login, and the IM library's
  // video call object for each use.
  context.isInMeeting = [this] { return frame_.IsMeeting(); };
  context.isLoggedIn = [this] { return !frame_.GetSelfAccount().empty(); };
  // A call arriving while the main window is behind others draws the
  // user's attention to it.
  context.flashMainWindow = [this] {
    const ui::HWND main = frame_.MainWindow();
    if (main && ui::GetForegroundWindow() != main) ui::FlashWindow(main, 1);
  };
  context.bringMainWindowForCall = [this] {
    frame_.DockIfEnabled();
    frame_.BringToFront();
  };
  context.acquireCallVideo = []() -> p2p::P2PVideo* {
    im::ManagerBase* root = im::ManagerBase::GetInstance();
    if (!root->IsRunning()) return nullptr;
    p2p::P2PManager* manager = root->GetP2PManager();
    if (manager == nullptr) return nullptr;
    p2p::P2PVideo* video = manager->GetP2PVideo();
    if (video == nullptr) root->Release();
    return video;
  };
  context.releaseCallVideo = [] { im::ManagerBase::GetInstance()->Release(); };
  InstallCallUi();
  host_ = std::make_unique<CUIChatContainerWnd>(std::move(context));
  if (!host_->Create(parent, rect)) return false;
  ui::SetWindowLongPtr(host_->m_hWnd, ui::GWLP_ID, id);
  host_->ShowWindow(ui::SW_SHOW);
  frame_.RegisterChildPane(this);
  connectRegistered_ = true;
  if (dynamic_cast<IChatContactSource*>(frame_.Pane(MainPaneKind::kContacts))) {
    Attach();
  } else {
    std::weak_ptr<bool> alive = alive_;
    ui::PostToThread(ui::GetCurrentThreadId(), [this, alive] {
      if (alive.lock()) Attach();
    });
  }
  return true;
}

void ChatHostPane::Attach() {
  if (registered_ || !host_) return;
  CContactMgr* contacts = nullptr;
  if (auto* source = dynamic_cast<IChatContactSource*>(frame_.Pane(MainPaneKind::kContacts)))
    contacts = source->ChatContacts();
  if (contacts) host_->SetContacts(contacts);
  // Chat windows made from now on get their send box, tools and send path.
  if (!input_) {
    const ChatUserSettings user = frame_.ChatSettings();
    ChatInputSettings settings;
    settings.sendMessageType = user.sendMessageType;
    if (user.fontStyle != nullptr) {
      RefreshStyle();
      settings.style = &style_;
      settings.refresh = [this] { RefreshStyle(); };
    }
    if (user.save) {
      settings.save = [this, save = user.save] {
        StoreStyle();
        save();
      };
    }
    input_ = std::make_unique<ChatInputSession>(frame_, contacts, std::move(settings));
    input_->Install();
  }
  Register();
}

void ChatHostPane::RefreshStyle() {
  const ChatUserSettings user = frame_.ChatSettings();
  if (user.fontStyle == nullptr || *user.fontStyle == styleText_) return;
  styleText_ = *user.fontStyle;
  style_ = ChatFontStyle{};
  CUIChatHistoryTools::CssToStyle(styleText_, style_);
}

void ChatHostPane::StoreStyle() {
  const ChatUserSettings user = frame_.ChatSettings();
  if (user.fontStyle == nullptr) return;
  styleText_ = CUIChatHistoryTools::StyleToCss(style_);
  *user.fontStyle = styleText_;
}

ui::HWND ChatHostPane::PaneWindow() const { return host_ ? host_->GetSafeHwnd() : nullptr; }

void ChatHostPane::Register() {
  // Wait (dispatching messages) for the start worker to finish Run.
  im::ManagerBase* root = im::ManagerBase::GetInstance();
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kLibraryStartWaitMs);
  while (!root->IsRunning() && std::chrono::steady_clock::now() < deadline) {
    ui::MSG m;
    while (ui::PeekMessage(&m)) {
      ui::TranslateMessage(&m);
      ui::DispatchMessage(&m);
    }
    ui::WaitMessageFor(std::chrono::milliseconds(5));
  }
  if (!root->IsRunning()) return;
  if (im::ContactManager* contacts = root->GetContactManager()) {
    contacts->AddCallback(host_.get());
    root->Release();
  }
  if (im::GroupManager* groups = root->GetGroupManager()) {
    groups->AddHandler(host_.get());
    root->Release();
  }
  // Call events come from both call objects; every request goes to the
  // video one.
  if (p2p::P2PManager* p2p = root->GetP2PManager()) {
    if (p2p::P2PVoice* voice = p2p->GetP2PVoice()) voice->AddCallback(&host_->Calls());
    if (p2p::P2PVideo* video = p2p->GetP2PVideo()) video->AddCallback(&host_->Calls());
    root->Release();
  }
  registered_ = true;
}

void ChatHostPane::Unregister() {
  if (!registered_) return;
  registered_ = false;
  im::ManagerBase* root = im::ManagerBase::GetInstance();
  if (!root->IsRunning()) return;
  if (p2p::P2PManager* p2p = root->GetP2PManager()) {
    if (p2p::P2PVoice* voice = p2p->GetP2PVoice()) voice->RemoveCallback(&host_->Calls());
    if (p2p::P2PVideo* video = p2p->GetP2PVideo()) video->RemoveCallback(&host_->Calls());
    root->Release();
  }
  if (im::GroupManager* groups = root->GetGroupManager()) {
    groups->RemoveHandler(host_.get());
    root->Release();
  }
  if (im::ContactManager* contacts = root->GetContactManager()) {
    contacts->RemoveCallback(host_.get());
    root->Release();
  }
}

void ChatHostPane::OnConnectionLost() {
  if (host_) host_->Calls().OnConnectionLost();
}

void ChatHostPane::OnSessionEnd() {
  if (host_) host_->Calls().OnSessionEnd();
}

void ChatHostPane::InstallCallUi() {
  callui::CallUiContext call;
  call.own_account = frame_.GetSelfAccount();
  // Names and avatars from the contacts pane's cache, looked up when shown.
  // The pane is made before the login has named the own account: an empty
  // account is the own one, as the main window knows it when the call comes.
  call.parties = [this](const std::string& asked) {
    const std::string account = asked.empty() ? frame_.GetSelfAccount() : asked;
    callui::CallParty party{account, ""};
    auto* source = dynamic_cast<IChatContactSource*>(frame_.Pane(MainPaneKind::kContacts));
    if (CContactMgr* contacts = source ? source->ChatContacts() : nullptr) {
      const ContactInfo record = contacts->GetContactOrAdd(account);
      if (const std::string name = GetContactDisplayName(record, ""); !name.empty()) party.name = name;
      party.avatar_path = record.avatarPath;
    }
    return party;
  };
  // The manager lives as long as the root object: one use, released at once.
  call.video = []() -> p2p::P2PVideo* {
    im::ManagerBase* root = im::ManagerBase::GetInstance();
    if (!root->IsRunning()) return nullptr;
    p2p::P2PManager* manager = root->GetP2PManager();
    if (manager == nullptr) return nullptr;
    p2p::P2PVideo* video = manager->GetP2PVideo();
    root->Release();
    return video;
  };
  call.engine = GetInterface();
  call.wrapper = GetEngineWrapper();
  // The speaker volume the call toolbar's pop-up shows and stores.
  call.config = frame_.Settings();
  call.skin_dir = LibUIDK::CUIMgr::GetUIResourcePath();
  call.main_window = [this] { return frame_.MainWindow(); };
  InstallChatCallUi(std::move(call));
}
