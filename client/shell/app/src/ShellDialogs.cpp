#include "app/ShellDialogs.h"

#include "app/LoginPane.h"
#include "app/LoginWindow.h"
#include "im/ManagerBase.h"
#include "widgets/AboutDlg.h"

PasswordChangeServices MakePasswordChangeServices(MainFrameHost& host, CUIMainFrame& frame,
                                                  CUILogin* login) {
  PasswordChangeServices services;
  services.changePassword = [&host](const std::string& oldDigest, const std::string& newDigest,
                                    int timeoutMs) {
    im::ManagerBase* root = host.GetManager();
    if (!root) return 9;
    im::AccountManager* account = root->GetAccountManager();
    const int result = account ? account->ChangePassword(oldDigest, newDigest, timeoutMs) : 9;
    root->Release();
    return result;
  };
  services.changed = [&frame, login](const std::string& newDigest) {
    // Reconnects log in with the new password.
    frame.SetLoginDigest(newDigest);
    CUILoginPane* pane = login ? login->Pane() : nullptr;
    if (!pane) return;
    LoginRecord saved = login->GetSavedLoginRecord(frame.LoginAccount());
    // A login saved without its password stays so.
    if (saved.account.empty() || saved.digest.empty()) return;
    saved.digest = newDigest;
    pane->SaveLoginRecord(saved);
  };
  return services;
}

int RunShellDialog(MainFrameCommand command, MainFrameHost& host, CUIMainFrame& frame,
                   CUILogin* login) {
  switch (command) {
    case MainFrameCommand::kChangePassword: {
      CUIPasswordChange dialog(frame.m_hWnd, frame.LoginDigest(),
                               MakePasswordChangeServices(host, frame, login));
      return dialog.DoModal();
    }
    case MainFrameCommand::kAbout: {
      CUIAbout about(frame.m_hWnd);
      return about.DoModal();
    }
    default:
      return 0;
  }
}
