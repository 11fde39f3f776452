// The contacts pane as the main window hosts it: the pane's host made from
// the main window's seam (IMainFrame), the IM root object, the sounds and
// the notices raised while no notice pop-up shows them. Registered as the
// main window's contacts pane maker by this library.
//
// Threads: made and called by the main window on the UI thread; the host
// operations follow IContactsPaneHost.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chat/ChatContainerWnd.h"
#include "chat/ChatContext.h"
#include "chat/ContactsPaneHost.h"
#include "chat/GroupNoticeWnds.h"
#include "chat/NewContactDlg.h"
#include "chat/MainMemberListPane.h"
#include "shell/MainFrameParts.h"
#include "shell/SoundPlayer.h"
#include "widgets/MsgTipWnd.h"

class ContactsMainPane : public IMainFramePane,
                         public IContactsPaneHost,
                         public IChatContactSource,
                         public IMsgTipListener {
 public:
  // How long the pane waits for the IM library to start before it registers
  // its callbacks (the program starts it on a worker at the same time).
  static constexpr int kLibraryStartWaitMs = 10000;

  explicit ContactsMainPane(IMainFrame& frame);
  ~ContactsMainPane() override;

  // ---- IMainFramePane
  bool CreatePane(ui::HWND parent, const gdi::RECT& rect, int id) override;
  ui::HWND PaneWindow() const override;
  void StopWorkers() override;
  void RestartWorkers() override;
  void OnClickAnywhere(gdi::POINT screen) override;
  void OnOwnPresence(int presence) override;
  void OnOwnAvatarUploaded(const std::vector<uint8_t>& picture) override;
  void OnOwnVCardStored(const im::WideVCard& vcard) override;
  std::string OwnAvatarFile() override;

  // ---- IContactsPaneHost
  im::ManagerBase* GetManagerRoot() override;
  std::string GetSelfAccount() override { return frame_.GetSelfAccount(); }
  std::string GetSkinFolder() override;
  std::string GetUserDatabaseKey() override { return frame_.GetUserDatabaseKey(); }
  int64_t GetCorrectedTime() override;
  bool IsSessionAlive() override { return pane_ && pane_->GetSafeHwnd(); }
  bool IsLoggedIn() override { return !frame_.GetSelfAccount().empty(); }
  // The main window's meeting first, then the chat host's call.
  int GetMediaState() override;
  void RaiseNotice(const ContactNotice& notice) override;
  void RemoveNoticeSender(const std::string& id) override;
  void DismissLastNotice() override;
  void PlaySystemSound() override { frame_.Sounds().PlaySystem(); }
  void PlayMessageSound(const std::string& key, bool playAtOnce) override {
    frame_.Sounds().PlayMessage(key, playAtOnce);
  }
  // Any thread: the main window demands attention while it is not in front.
  void FlashMainWindow() override;
  bool IsMainWindowForeground() override;
  void ShowMainWindowText(const std::string& text, bool once) override;
  // Group notices open their windows; other kinds go to the main window's
  // text box.
  void ShowNoticeWindow(const NoticeWindowRequest& request) override;
  int OpenGroupDialog(const GroupDialogRequest& request) override;
  void OpenContactSearch() override;
  void SetAccountName(const std::string& nickname) override { frame_.SetAccountName(nickname); }
  bool OpenChat(const OpenChatRequest& request) override;
  bool IsChatVisible(const std::string& key) override;
  void CloseChat(const std::string& key) override;
  void RetitleChat(const std::string& key, const std::string& title) override;
  void PlaceCall(const std::string& account, bool video) override;

  // ---- IChatContactSource: the chat host stores and shows through the
  // pane's contact cache.
  CContactMgr* ChatContacts() override;
  CUIMainMemberListPane* MemberListPane() override { return pane_.get(); }
  void ShowUserInfo(const std::string& account) override;
  std::map<std::string, std::string> MeetingInvitees(const std::string& key, int kind) override;
  bool StartConference(const std::string& key, int kind) override;
  bool CreateConference(ui::HWND parent) override;
  void BringMainWindowToFront() override;
  void ShowMainWindowRestored() override;

  // ---- IMsgTipListener: a clicked row of the main window's message tip
  // acts on its notice.
  bool OnMsgTipClicked(int code, int kind, const std::string& key, const std::string& name, int a,
                       int b) override;

  CUIMainMemberListPane* Pane() { return pane_.get(); }
  // The notices raised and not yet acted on, oldest first.
  std::vector<ContactNotice> PendingNotices();

 private:
  // The main window's chat host, or null (none hosted, or not made yet).
  CUIChatContainerWnd* ChatHost();
  // The tray icon flashes while notices wait; off also hides the message
  // tip and ends the main window's flash. Any thread: the main window's
  // thread does it.
  void SetNoticesWaiting(bool waiting);

  IMainFrame& frame_;
  std::mutex noticesLock_;
  std::vector<ContactNotice> notices_;  // guarded by noticesLock_
  // The id of the notice a click on its row is handling (UI thread): it
  // still counts among notices_ while its handler runs.
  std::string handling_;
  std::unique_ptr<CUIMainMemberListPane> pane_;
  std::unique_ptr<GroupNoticeWindows> groupNotices_;  // made with the pane's window
  std::unique_ptr<CUINewContactDlg> search_;           // made on first use
};
