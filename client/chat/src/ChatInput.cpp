/*
 * Joins a chat window to its send box, voice player, send path and media fetch. Create builds the
 * hidden timer window, the box and the player; the send path and the fetch are made on first need,
 * once the window has a target. A message goes from the box through OnSend to the send path, while
 * the methods that show messages and pictures write into the window's view. Work for the UI thread
 * goes through PostToUi, which depends on the hidden window. Shutdown takes the parts down in a
 * fixed order, and the destructor calls it as well.
 */
#include "chat/ChatInput.h"

#include <ctime>

#include "chat/ChatHistoryTools.h"
#include "chat/ContactMgr.h"
#include "chat/WebBrowser.h"
#include "os/TickCount.h"
#include "shell/Common.h"

namespace {

constexpr UINT_PTR kShowFetchedTimer = 13;  // one fetched file into the page
constexpr UINT kShowFetchedMs = 50;
constexpr UINT_PTR kStartFetchTimer = 14;  // one new fetch
constexpr UINT kStartFetchMs = 100;

// Gives the time in the machine's own zone. localtime_r fills a local struct, so calls on
// different threads do not share a result. A four-digit year makes 19 characters, well within the
// buffer.
std::string LocalDateTime(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// When the program gives no history, messages still go out and nothing is stored.
class DroppingSender : public IChatMessageSender {
 public:
  Outcome Deliver(const ChatSendRecord&) override { return Outcome::Dropped; }
};

}  // namespace

// A hidden child of the chat window: the fetch timers, and the target of the
// tasks other threads hand to the UI thread.
class ChatInput::Timers : public CWnd {
 public:
  explicit Timers(ChatInput& input) : input_(input) {}

 protected:
  void OnTimer(UINT_PTR id) override {
    // The timers run from Create on, but media_ stays null until Media first makes it; ticks
    // before that do nothing.
    if (input_.media_ == nullptr) return;
    if (id == kShowFetchedTimer) input_.media_->OnShowTimer();
    if (id == kStartFetchTimer) input_.media_->OnStartTimer();
  }

 private:
  ChatInput& input_;
};

// Picks the sender in order: the one supplied, then one of its own over the contacts, then one
// that drops every record. sender_ is thus set on each path, and Path can use it unchecked. self_
// is read through services_, because the parameter has been moved from by then, and it is not read
// again later.
ChatInput::ChatInput(IChatWindow& window, ChatInputServices services)
    : window_(window),
      services_(std::move(services)),
      self_(services_.selfAccount ? services_.selfAccount() : std::string()) {
  if (services_.sender != nullptr) {
    sender_ = services_.sender;
    return;
  }
  if (services_.contacts != nullptr) {
    ownSender_ = std::make_unique<ImChatMessageSender>(*services_.contacts, self_, services_.inMeeting);
  } else {
    ownSender_ = std::make_unique<DroppingSender>();
  }
  sender_ = ownSender_.get();
}

ChatInput::~ChatInput() { Shutdown(); }

// The hidden window comes first, since the callbacks below post their tasks through it. If either
// window cannot be made the result is false, and no player, hot key or timer has been set up.
bool ChatInput::Create(HWND parent, const gdi::RECT& rect) {
  timers_ = std::make_unique<Timers>(*this);
  if (!timers_->CreateEx(0, CWnd::RegisterWndClass(0, nullptr, std::nullopt), "", ui::WS_CHILD,
                         gdi::RECT{0, 0, 0, 0}, parent, 0)) {
    return false;
  }
  ChatSendBoxHost host;
  host.send = [this] { OnSend(); };
  host.sendMessageType = services_.sendMessageType;
  host.minViewHeight = [this] { return window_.MinViewHeight(); };
  // The view's top as it stands: the split may not go above the view's
  // top plus its minimum height.
  host.viewTop = [this] {
    const HWND view = window_.View().GetSafeHwnd();
    gdi::RECT r{};
    // Without a view window the top counts as 0.
    if (view == nullptr || !ui::GetWindowRect(view, &r)) return 0;
    gdi::POINT topLeft{r.left, r.top};
    // GetWindowRect gives screen coordinates, while the split is measured inside the chat window.
    ui::ScreenToClient(window_.Handle(), &topLeft);
    return topLeft.y;
  };
  host.relayout = [this] { window_.Relayout(); };
  host.showMessage = services_.showMessage;
  host.choosePicture = services_.choosePicture;
  host.enableMainWindow = services_.enableMainWindow;
  host.showMainWindow = services_.showMainWindow;
  host.exitFullScreen = services_.exitFullScreen;
  // The box exists before the player, hence the null test. The two ask each other: the box whether
  // a voice is playing, the player whether one is being recorded.
  host.isPlayingVoice = [this] { return player_ && player_->IsPlaying(); };
  host.onVoiceRecorded = [this](const std::string& key, const std::string& path, int32_t ms) {
    // The arguments are captured by value, as the task runs after this callback has returned. The
    // send path is looked up only then, and the recording is not passed on if there is none.
    PostToUi([this, key, path, ms] {
      if (ChatSendPath* road = Path()) road->OnVoiceRecorded(key, path, ms);
    });
  };
  host.postToUi = [this](std::function<void()> task) { PostToUi(std::move(task)); };
  host.style = services_.style;
  // Before an account is known the folder is left empty instead of being built from an empty name.
  const std::string audios =
      self_.empty() ? std::string() : CommonUI::CCommon::GetUserSubDir(self_, "Audios");
  box_ = std::make_unique<CUIChatSendBox>(std::move(host), services_.tools, services_.files, services_.engine,
                                          audios);
  if (!box_->Create(parent, rect)) return false;

  VoicePlayerHooks hooks;
  hooks.inCall = services_.inCall;
  hooks.isRecording = [this] { return box_ && box_->Recorder().IsRecording(); };
  hooks.filePath = [this](const std::string& key) {
    return services_.files != nullptr ? services_.files->GetFilePath(key) : std::string();
  };
  hooks.showMessage = services_.showMessage;
  hooks.postToUi = [this](std::function<void()> task) { PostToUi(std::move(task)); };
  player_ = std::make_unique<VoicePlayer>(services_.device, services_.engine, std::move(hooks));
  if (services_.mainFrame != nullptr) {
    services_.mainFrame->AddHotKeyListener(box_.get());
    // Remembered so that Shutdown removes the listener only if it was added.
    hotKeyAdded_ = true;
  }
  timers_->SetTimer(kShowFetchedTimer, kShowFetchedMs);
  timers_->SetTimer(kStartFetchTimer, kStartFetchMs);
  return true;
}

// Makes the send path on first need and returns null while there is no box or no target. A path
// whose Start fails is thrown away, so the next call tries again; callers must expect null.
ChatSendPath* ChatInput::Path() {
  if (!path_ && box_ && !window_.Target().empty()) {
    IChatSendHost& host = *this;
    auto road = std::make_unique<ChatSendPath>(window_.Kind(), window_.Target(), host, services_.files, *sender_);
    if (road->Start()) path_ = std::move(road);
  }
  return path_.get();
}

// Made on first need like the send path, but with no start step that could fail. Methods that only
// act on existing transfers use media_ directly, so as not to create a fetch just to reset or
// count it.
ChatMediaFetch* ChatInput::Media() {
  if (!media_ && box_ && !window_.Target().empty()) {
    IChatMediaView& view = *this;
    media_ = std::make_unique<ChatMediaFetch>(window_.Kind(), window_.Target(), self_, services_.files, view,
                                              services_.skinFolder);
  }
  return media_.get();
}

HWND ChatInput::SendBox() const { return box_ ? box_->GetSafeHwnd() : nullptr; }

void ChatInput::OnSend() {
  ChatSendPath* road = Path();
  if (road == nullptr) return;
  ChatSendContent content;
  box_->Input().GetContent(content);
  road->OnSend(content, os::GetTickCount());
  // Read after the send, so that the fetch gets the id this send left behind.
  if (ChatMediaFetch* media = Media()) media->SetLastMediaId(road->LastMediaId());
}

// Without a getter the type is -1 and no menu is shown. The setter is called only for a real
// change, so choosing the current mode again stores nothing. The focus goes back to the input
// either way.
void ChatInput::OnSendMode() {
  const int type = services_.sendMessageType ? services_.sendMessageType() : -1;
  if (type >= 0 && services_.trackSendModeMenu && services_.setSendMessageType) {
    const int chosen = services_.trackSendModeMenu(SendBox(), SendModeMenuItems(type));
    const int after = ApplySendModeChoice(type, chosen);
    if (after != type) services_.setSendMessageType(after);
  }
  FocusInput();
}

void ChatInput::ClearInput() {
  if (box_) box_->ClearInput();
}

void ChatInput::OnHostShown(bool shown) {
  if (box_) box_->SyncFontBar(shown);
}

void ChatInput::ShowRecordButton(bool show) {
  if (!box_) return;
  if (HWND record = box_->GetDlgItem(CUIChatSendBox::kRecordButton)) {
    ui::ShowWindow(record, show ? ui::SW_SHOW : ui::SW_HIDE);
  }
  // With its button hidden, a recording must not go on.
  if (!show) box_->CancelRecording();
}

void ChatInput::OnMessageShown(const std::string& sender, const std::string& markup, bool history) {
  // The flag is turned round: history says the message is old, while the last argument is true for
  // a new one.
  if (ChatMediaFetch* media = Media()) media->QueueMessageMedia(markup, sender, !history);
}

void ChatInput::OnPageCleared(bool) {
  if (media_) media_->ResetTransfers();
}

bool ChatInput::HasFailedDownloads() { return media_ && media_->GetCounts().failed > 0; }

void ChatInput::RetryFailedDownloads() {
  if (media_) media_->RetryFailed();
}

bool ChatInput::OnAudioPlay(const std::string& id) { return player_ && player_->OnAudioPlay(id); }

bool ChatInput::OnAudioStop(const std::string& id) { return player_ && player_->OnAudioStop(id); }

void ChatInput::StopVoiceMessages(bool cancelRecording) {
  if (player_) player_->StopForCall();
  if (cancelRecording && box_) box_->CancelRecording();
}

// May run more than once: the flag and the null tests leave a second call nothing to do. The
// listener is removed while box_ still exists, and the hidden window goes last, so the parts can
// still post while they are taken down. Afterwards PostToUi drops its tasks.
void ChatInput::Shutdown() {
  if (hotKeyAdded_) services_.mainFrame->RemoveHotKeyListener(box_.get());
  hotKeyAdded_ = false;
  // What was queued goes out before the window goes.
  path_.reset();
  player_.reset();
  media_.reset();
  if (timers_ && timers_->GetSafeHwnd() != nullptr) timers_->DestroyWindow();
}

void ChatInput::ShowOwnMessage(const std::string& markup, const std::string& css, int64_t time) {
  std::string name = self_;
  std::string avatar;
  if (services_.contacts != nullptr && !self_.empty()) {
    const ContactInfo record = services_.contacts->GetContact(self_);
    // Only a group passes its key for the name lookup. Without contacts or an account, the name
    // stays the account itself and the avatar is empty.
    name = GetContactDisplayName(record, window_.Kind() == ChatTargetGroup ? window_.Target() : std::string());
    avatar = record.avatarPath;
  }
  window_.View().AppendChatMessage(self_, name, avatar, LocalDateTime(time), markup, css, true);
}

void ChatInput::ShowPicture(const std::string& fileKey, const std::string& path, bool scroll) {
  window_.View().SetImage(fileKey, path);
  // A loaded picture can change the page's height, so fitting and scrolling are asked for after it
  // is set.
  window_.FitImagesSoon();
  if (scroll) window_.ScrollToBottomSoon();
}

void ChatInput::AddNotice(const std::string& text) { window_.AddNotice(text); }

void ChatInput::FocusInput() {
  if (box_) ui::SetFocus(box_->Input().GetSafeHwnd());
}

std::string ChatInput::CurrentStyleCss() {
  return CUIChatHistoryTools::StyleToCss(services_.style != nullptr ? *services_.style : ChatFontStyle());
}

std::string ChatInput::WrapStyledText(const std::string& css, const std::string& markup) {
  // The leading :: picks the free function; without it this method would call itself.
  return ::WrapStyledText(css, markup);
}

std::string ChatInput::EmotionTooltip(const std::string& name) {
  if (services_.tools == nullptr || !services_.tools->emotion) return {};
  char tip[CEmotion::kNameBytes] = {};
  return services_.tools->emotion->GetSysEmotionTooltip(name.c_str(), tip) ? std::string(tip) : std::string();
}

int64_t ChatInput::CorrectedTime() {
  // Falls back to the machine's clock when no time service is given.
  return services_.now ? services_.now() : static_cast<int64_t>(std::time(nullptr));
}

void ChatInput::PostToUi(std::function<void()> task) {
  // Tasks are dropped, not kept, while there is no hidden window, that is before Create and after
  // Shutdown.
  if (timers_ && timers_->GetSafeHwnd() != nullptr) ui::PostToOwnerThread(timers_->GetSafeHwnd(), std::move(task));
}

// The maker keeps its own copy of services and gives each input another. Settings are refreshed
// before the input is made, because its constructor reads the account at once.
void InstallChatInput(ChatInputServices services) {
  SetChatInputMaker([services](IChatWindow& window) -> std::unique_ptr<ChatInputPart> {
    if (services.refreshSettings) services.refreshSettings();
    return std::make_unique<ChatInput>(window, services);
  });
}
