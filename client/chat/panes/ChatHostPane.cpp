#include "ChatHostPane.h"

#include <chrono>

#include "chat/ChatHistoryTools.h"
#include "im/Contacts.h"
#include "im/Groups.h"
#include "im/ManagerBase.h"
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
  // The style the font bar changed is written out with the other settings.
  if (input_) {
    const ChatUserSettings settings = frame_.ChatSettings();
    StoreStyle();
    if (settings.fontStyle != nullptr && settings.save) settings.save();
  }
  Unregister();
  host_.reset();
}

bool ChatHostPane::CreatePane(ui::HWND parent, const gdi::RECT& rect, int id) {
  ChatContext context;
  context.selfAccount = [this] { return frame_.GetSelfAccount(); };
  context.startConference = [this](const std::string& target, int kind) {
    if (IMainFramePane* meetings = frame_.Pane(MainPaneKind::kMeetingList)) meetings->StartConference(target, kind);
  };
  // The header's avatar opens the contact's personal information, which
  // the contacts pane shows.
  context.showUserInfo = [this](const std::string& account) {
    if (auto* source = dynamic_cast<IChatContactSource*>(frame_.Pane(MainPaneKind::kContacts)))
      source->ShowUserInfo(account);
  };
  host_ = std::make_unique<CUIChatContainerWnd>(std::move(context));
  if (!host_->Create(parent, rect)) return false;
  ui::SetWindowLongPtr(host_->m_hWnd, ui::GWLP_ID, id);
  host_->ShowWindow(ui::SW_SHOW);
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
  registered_ = true;
}

void ChatHostPane::Unregister() {
  if (!registered_) return;
  registered_ = false;
  im::ManagerBase* root = im::ManagerBase::GetInstance();
  if (!root->IsRunning()) return;
  if (im::GroupManager* groups = root->GetGroupManager()) {
    groups->RemoveHandler(host_.get());
    root->Release();
  }
  if (im::ContactManager* contacts = root->GetContactManager()) {
    contacts->RemoveCallback(host_.get());
    root->Release();
  }
}
