/*
 * Builds what the chat inputs of a session share: the file manager, the emoticon and capture
 * tools, and the set of services each input receives. The constructor fills services_, and Install
 * hands it to the maker, which gives a copy to each new input. Those copies hold raw pointers to
 * the session's members and callbacks that capture it, so the session must outlive the inputs. The
 * account may still be unknown at the start; refreshSettings catches up before each input is made.
 */
#include "chat/ChatInputSession.h"
#include "chat/ChatPageHtml.h"

#include "emotion/EmotionDlg.h"

#include "im/ManagerBase.h"
#include "media/Engine.h"
#include "shell/MainFrameParts.h"
#include "widgets/MenuEx.h"
#include "mfc/FileDialog.h"
#include "mfc/WinThread.h"
#include "widgets/MsgBox.h"

namespace {

// The application's message box with the OK button.
void ShowMessage(HWND owner, const std::string& text) {
  CMsgBox box(text, mfc::MB_OK, owner);
  box.DoModal();
}

// TPM_RETURNCMD makes the call return the chosen command instead of posting it to the owner; 0
// means the menu was closed without a choice.
int TrackMenu(HWND owner, const std::vector<SendModeItem>& items) {
  CMenuEx menu;
  menu.Attach(mfc::CreatePopupMenu());
  for (const SendModeItem& item : items) {
    menu.AppendOwnerDrawItem(menu.m_hMenu, item.checked ? mfc::MF_CHECKED : mfc::MF_STRING, item.command,
                             item.text, nullptr, -1);
  }
  gdi::POINT at;
  ui::GetCursorPos(&at);
  const int chosen = menu.TrackPopup(menu.m_hMenu, mfc::TPM_RETURNCMD, at.x, at.y, owner);
  menu.DestroyMenu();
  return chosen;
}

}  // namespace

ChatInputSession::ChatInputSession(IMainFrame& frame, CContactMgr* contacts, ChatInputSettings settings)
    : frame_(frame), settings_(std::move(settings)) {
  const HWND main = frame_.MainWindow();
  files_ = std::make_unique<CFileMgr>(
      FileManagerAccess{[] {
                          im::ManagerBase* root = im::ManagerBase::GetInstance();
                          return root != nullptr ? root->GetFileManager() : nullptr;
                        },
                        [] { im::ManagerBase::GetInstance()->Release(); }},
      [main](const std::string& text) { ShowMessage(main, text); });
  const std::string account = frame_.GetSelfAccount();
  files_->Init(account);
  tools_.Init(main, account);
  SetUpEmotion();
  if (tools_.capture) {
    // The capture's Save asks where through the program's file dialog.
    tools_.capture->SetSaveDialog(
        [](HWND owner, const std::string& defaultName, const std::string& filter) {
          // The false asks for a save dialog rather than an open one. Cancelling gives an empty
          // path.
          CFileDialog dialog(false, "png", defaultName,
                             mfc::OFN_HIDEREADONLY | mfc::OFN_OVERWRITEPROMPT, filter, owner);
          return dialog.DoModal() == ui::IDOK ? dialog.GetPathName() : std::string();
        });
  }

  services_.mainFrame = &frame_;
  services_.contacts = contacts;
  services_.files = files_.get();
  services_.tools = &tools_;
  services_.device = GetInterface();
  services_.engine = GetEngineWrapper();
  // Without a style from the settings the session's own default is used, so the pointer is never
  // null.
  services_.style = settings_.style != nullptr ? settings_.style : &defaultStyle_;
  services_.refreshSettings = [this] {
    // The session may be made before the log-on named the account: received
    // files go into the account's own folders once it is known.
    const std::string self = frame_.GetSelfAccount();
    // An empty name leaves the folders as they are, and an unchanged account is not set again.
    if (!self.empty() && self != files_->Account()) files_->SetAccount(self);
    // And the emoticons come from the account's own catalogue.
    if (tools_.FollowAccount(self)) SetUpEmotion();
    if (settings_.refresh) settings_.refresh();
  };
  services_.selfAccount = [this] { return frame_.GetSelfAccount(); };
  services_.now = [this] { return frame_.CorrectedTime(); };
  // The callbacks keep the pointer, not the value, so a mode chosen in one chat window holds for
  // the others at once.
  int* sendMessageType = settings_.sendMessageType != nullptr ? settings_.sendMessageType : &defaultSendMessageType_;
  services_.sendMessageType = [sendMessageType] { return *sendMessageType; };
  services_.setSendMessageType = [this, sendMessageType](int type) {
    *sendMessageType = type;
    if (settings_.save) settings_.save();
  };
  services_.inMeeting = [this] { return frame_.IsMeeting(); };
  services_.trackSendModeMenu = &TrackMenu;
  services_.showMessage = [main](const std::string& text) { ShowMessage(main, text); };
  services_.choosePicture = [](HWND owner, const std::string& filter) {
    return mfc::AskFileToOpen(owner, filter);
  };
  services_.enableMainWindow = [main](bool on) { ui::EnableWindow(main, on); };
  services_.showMainWindow = [main](bool on) { ui::ShowWindow(main, on ? ui::SW_SHOW : ui::SW_HIDE); };
  services_.exitFullScreen = [this] { LeaveMainFullScreen(frame_); };
}

// Runs from the constructor and again from refreshSettings. The lookup is cleared first, so that
// none stays behind with an old pointer if there is now no emoticon object.
void ChatInputSession::SetUpEmotion() {
  const HWND main = frame_.MainWindow();
  SetChatEmoticonLookup({});
  if (tools_.emotion) {
    // Every chat page shows emoticon tags with the default group's pictures
    // (sent and received alike); the lookup goes with the session.
    CEmotion* emotion = tools_.emotion.get();
    SetChatEmoticonLookup([emotion](const std::string& name) {
      char path[CEmotion::kPathBytes] = {};
      // The path is copied out of the local buffer; a name without a picture gives an empty
      // string.
      return emotion->GetSysEmotionFilePath(name.c_str(), path) ? std::string(path) : std::string();
    });
  }
  if (tools_.emotion && tools_.emotion->GetPicker() != nullptr) {
    // The picker's questions and messages in the program's own message box.
    emotion::PickerDesktop desktop;
    // The box type is passed through and the pressed button returned, so the picker can ask
    // questions as well as show messages.
    desktop.messageBox = [main](const std::string& text, const std::string&, unsigned type) {
      CMsgBox box(text, type, main);
      return box.DoModal();
    };
    desktop.chooseFile = [](HWND owner, const std::string& filter) {
      return mfc::AskFileToOpen(owner, filter);
    };
    tools_.emotion->GetPicker()->SetDesktop(std::move(desktop));
  }
}

// The maker and the lookup are withdrawn first, as both lead to objects of this session; only then
// are the tools and the file manager closed.
ChatInputSession::~ChatInputSession() {
  SetChatInputMaker(nullptr);
  SetChatEmoticonLookup({});
  tools_.UnInit();
  files_->UnInit();
}

void ChatInputSession::Install() { InstallChatInput(services_); }
