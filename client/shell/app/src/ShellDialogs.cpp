/*
 * Opens the modal dialogs of the main frame's commands and supplies the functions through which
 * they reach the server and the saved login. RunShellDialog picks the dialog, and the Make...
 * functions build its services as lambdas over the host, the frame and the login window. These
 * hold references, so they must not outlive those objects. Server access follows one pattern: get
 * the manager from the host, use one of its parts, then release it. Where a call yields a result,
 * 9 stands for a manager that could not be had.
 */
#include "app/ShellDialogs.h"

#include <atomic>
#include <ctime>
#include <memory>

#include "app/LoginPane.h"
#include "app/LoginWindow.h"
#include "im/ManagerBase.h"
#include "mfc/FileDialog.h"
#include "os/CodePage.h"
#include "properties/ClientConfig.h"
#include "shell/CoolingThread.h"
#include "shell/PumpMessages.h"
#include "widgets/AboutDlg.h"
#include "widgets/DeviceSettingDlg.h"
#include "widgets/ModifyAvatarDlg.h"
#include "widgets/MsgBox.h"
#include "widgets/SettingWnd.h"

PasswordChangeServices MakePasswordChangeServices(MainFrameHost& host, CUIMainFrame& frame,
                                                  CUILogin* login) {
  PasswordChangeServices services;
  services.changePassword = [&host](const std::string& oldDigest, const std::string& newDigest,
                                    int timeoutMs) {
    im::ManagerBase* root = host.GetManager();
    // Without a manager there is nothing to release, so this return skips the Release that
    // otherwise pairs with GetManager.
    if (!root) return 9;
    im::AccountManager* account = root->GetAccountManager();
    const int result = account ? account->ChangePassword(oldDigest, newDigest, timeoutMs) : 9;
    root->Release();
    return result;
  };
  // The frame's digest is updated even when there is no login window; the saved record needs the
  // window's pane as well.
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

namespace {

constexpr int kVCardTimeoutMs = 30000;
constexpr int kNoVCardYet = 19;

// Runs fn on a worker and handles the calling thread's messages until it
// has finished, so the UI thread never stops on the server.
template <class Fn>
void RunBesideTheLoop(Fn fn) {
  // The job lives on this function's stack and the worker gets its address, so the function may
  // not return while the worker still uses it.
  struct Job {
    Fn fn;
    // 1 until the work is done; set before the worker starts, so the wait
    // below cannot miss it.
    std::atomic<int32_t> pending{1};
    CoolingThread worker;
  } job{std::move(fn), {1}, {}};
  auto proc = [](void* p) -> unsigned {
    auto* j = static_cast<Job*>(p);
    j->worker.running = 1;
    j->fn();
    j->worker.running = 0;
    // Stored last, since the waiting thread leaves its message loop on this value and goes on to
    // end the worker.
    j->pending = 0;
    return 0;
  };
  // If the worker cannot begin, fn never runs and the caller's variables keep their initial
  // values.
  if (!job.worker.Begin(proc, &job)) return;
  PumpMessagesWhile(&job.pending);
  job.worker.End();
}

}  // namespace

// The own vCard is fetched before the services are returned, so the dialog opens with the answer
// at hand. While the fetch runs, the calling thread keeps handling messages.
UserInfoServices MakeOwnUserInfoServices(MainFrameHost& host, CUIMainFrame& frame) {
  // Shared, because the profile function is copied into the services and outlives this call. The
  // optional stays empty when the fetch fails.
  auto own = std::make_shared<std::optional<UserProfile>>();
  UserProfile profile;
  profile.account = frame.GetSelfAccount();
  profile.email = frame.LoginEmail();
  if (IMainFramePane* contacts = frame.Pane(MainPaneKind::kContacts))
    profile.avatarFile = contacts->OwnAvatarFile();
  // Remains 9 if the worker or a manager is missing, so the test below then leaves the profile
  // empty.
  int result = 9;
  // Capturing locals by reference works because the call returns only after the function has
  // finished or was never started.
  RunBesideTheLoop([&host, &profile, &result] {
    im::ManagerBase* root = host.GetManager();
    if (!root) return;
    if (im::AccountManager* account = root->GetAccountManager())
      result = account->GetOwnVCard(&profile.vcard, kVCardTimeoutMs);
    root->Release();
  });
  // 19: the server holds no vCard for the account yet; the user starts
  // from an empty profile.
  if (result == 0 || result == kNoVCardYet) {
    if (result == kNoVCardYet) profile.vcard = im::WideVCard();
    *own = std::move(profile);
  }
  UserInfoServices services;
  services.ownAccount = frame.GetSelfAccount();
  services.profile = [own](const std::string& account) -> std::optional<UserProfile> {
    // Only the account fetched above has a profile here; other accounts get nothing.
    if (!*own || (*own)->account != account) return std::nullopt;
    return **own;
  };
  services.changeAvatar = [&host, &frame]() -> std::vector<uint8_t> {
    auto uploaded = std::make_shared<std::vector<uint8_t>>();
    AvatarServices avatar = MakeAvatarServices(host, frame);
    // The original function is kept and called from its replacement, so the frame still learns of
    // the upload while the bytes are also kept for the caller.
    auto tellFrame = avatar.uploaded;
    avatar.uploaded = [uploaded, tellFrame](const std::vector<uint8_t>& bytes) {
      *uploaded = bytes;  // the worker ends before DoModal returns
      tellFrame(bytes);
    };
    CUIModifyAvatar dialog(frame.m_hWnd, std::move(avatar));
    // A dialog closed with another result returns no bytes, even if an upload had been noted.
    if (dialog.DoModal() != 1) return {};
    return *uploaded;
  };
  services.storeOwnVCard = [&host](const im::WideVCard& vcard, int timeoutMs) {
    im::ManagerBase* root = host.GetManager();
    if (!root) return 9;
    im::AccountManager* account = root->GetAccountManager();
    const int r = account ? account->StoreOwnVCard(vcard, timeoutMs) : 9;
    root->Release();
    return r;
  };
  return services;
}

AvatarServices MakeAvatarServices(MainFrameHost& host, CUIMainFrame& frame) {
  AvatarServices services;
  const HWND main = frame.m_hWnd;
  services.showMessage = [main](const std::string& text) { CMsgBox(text, 0, main).DoModal(); };
  services.choosePicture = [](HWND owner, const std::string& filter) {
    return mfc::AskFileToOpen(owner, filter);
  };
  // Lends the contact manager to fn for the length of one call; fn must not keep the reference,
  // since the manager is released right after. Without a manager fn is not called.
  const auto withContacts = [&host](const std::function<void(im::ContactManager&)>& fn) {
    im::ManagerBase* root = host.GetManager();
    if (!root) return;
    if (im::ContactManager* contacts = root->GetContactManager()) fn(*contacts);
    root->Release();
  };
  services.addCallback = [withContacts](im::ContactAvatarCallback* callback) {
    withContacts([callback](im::ContactManager& c) { c.AddAvatarCallback(callback); });
  };
  services.removeCallback = [withContacts](im::ContactAvatarCallback* callback) {
    withContacts([callback](im::ContactManager& c) { c.RemoveAvatarCallback(callback); });
  };
  services.upload = [withContacts](int tag, const std::vector<uint8_t>& bytes) {
    // Keeps the value 9 when the lambda below is not run.
    int result = 9;
    withContacts([&](im::ContactManager& c) {
      result = c.UploadAvatarAsync(tag, bytes.data(), static_cast<int>(bytes.size()));
    });
    return result;
  };
  services.uploaded = [&frame](const std::vector<uint8_t>& bytes) {
    frame.OnOwnAvatarUploaded(bytes);
  };
  return services;
}

SettingServices MakeSettingServices(CUIMainFrame& frame, CUILogin* login) {
  SettingServices services;
  // Without a login pane the saved login stays as it is.
  if (login && login->Pane())
    services.storeAutoLogin = [&frame, login](bool autoLogin) {
      // Tested again on each call, as the pane may have gone since the services were made.
      CUILoginPane* pane = login->Pane();
      if (!pane) return;
      LoginRecord saved = login->GetSavedLoginRecord(frame.LoginAccount());
      // An account without a saved record gets one here, unlike after a password change, which
      // leaves a missing record missing.
      if (saved.account.empty()) saved.account = frame.LoginAccount();
      saved.autoLogin = autoLogin;
      pane->SaveLoginRecord(saved);
    };
  return services;
}

// Returns the dialog's own result, or 0 for a command not handled here or when the configuration
// is missing.
int RunShellDialog(MainFrameCommand command, MainFrameHost& host, CUIMainFrame& frame,
                   CUILogin* login) {
  switch (command) {
    case MainFrameCommand::kChangePassword: {
      CUIPasswordChange dialog(frame.m_hWnd, frame.LoginDigest(),
                               MakePasswordChangeServices(host, frame, login));
      return dialog.DoModal();
    }
    case MainFrameCommand::kPersonalInfo: {
      CUIUpdateUserInfoDlg dialog(frame.GetSelfAccount(), frame.m_hWnd,
                                  MakeOwnUserInfoServices(host, frame),
                                  CUIUpdateUserInfoDlg::ThisYear());
      const int result = dialog.DoModal();
      // The vCard is applied only when one was stored and the dialog closed with 1. Taking it
      // passes ownership to this block, which frees it at the end.
      if (std::unique_ptr<im::WideVCard> stored = dialog.TakeStoredVCard(); stored && result == 1) {
        // The contact cache first: the own entry, the own chat lines and a
        // later avatar upload all read the own record there.
        if (IMainFramePane* contacts = frame.Pane(MainPaneKind::kContacts))
          contacts->OnOwnVCardStored(*stored);
        // An empty nickname leaves the name the frame shows now.
        if (!stored->nickname().empty())
          frame.SetAccountName(os::Utf16ToUtf8Lossy(stored->nickname()));
      }
      return result;
    }
    case MainFrameCommand::kSystemSettings: {
      ClientConfig* config = host.Config();
      if (!config) return 0;
      CUISettingWnd dialog(frame.m_hWnd, config, MakeSettingServices(frame, login));
      return dialog.DoModal();
    }
    case MainFrameCommand::kDeviceSettings: {
      ClientConfig* config = host.Config();
      if (!config) return 0;
      CUIDeviceSettingDlg dialog(frame.m_hWnd, config);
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
