// The dialogs the main window's menus open: the program's answer to the
// main window's commands, with the services each dialog needs (the IM
// library's account manager, the saved logins).
//
// Threads: the handler runs on the main window's UI thread; each dialog
// runs modally there and keeps its requests on its own workers.
#pragma once

#include "app/MainFrame.h"
#include "widgets/ModifyAvatarDlg.h"
#include "widgets/PasswordChangeDlg.h"
#include "widgets/SettingWnd.h"
#include "widgets/UserInfoDlg.h"

class CUILogin;

// What a password change asks of the program: the change through the
// account manager, and afterwards the new digest for reconnects and for the
// saved login of the account, which takes it only when it remembered the
// password.
PasswordChangeServices MakePasswordChangeServices(MainFrameHost& host, CUIMainFrame& frame,
                                                  CUILogin* login);

// The own profile for the personal information dialog: the own vCard,
// fetched on a worker while the UI thread keeps handling its messages, and
// stored through the account manager.
UserInfoServices MakeOwnUserInfoServices(MainFrameHost& host, CUIMainFrame& frame);

// What the avatar editor asks of the program: the upload through the
// contact manager and its avatar callbacks, and the main window's note of
// the new own avatar.
AvatarServices MakeAvatarServices(MainFrameHost& host, CUIMainFrame& frame);

// What the settings dialog asks of the program: the automatic-login flag
// goes into the account's saved login through the login pane (nothing
// without one).
SettingServices MakeSettingServices(CUIMainFrame& frame, CUILogin* login);

// Runs the dialog a command names; 0 for a command no dialog serves yet.
int RunShellDialog(MainFrameCommand command, MainFrameHost& host, CUIMainFrame& frame,
                   CUILogin* login);
