// The personal information dialog (skin layout 1278). For the own account
// it edits the nickname, sex, birthday, country and region and stores them
// as the user's own vCard; for another account it shows the profile read
// only and, for a friend, edits the remark (the contact's roster name).
//
// Threads: the dialog runs modally on the UI thread; its request runs on
// its worker, which posts the outcome back (WM_USER+3002 closes the dialog
// after a success), so the UI thread never waits for the server. Closing
// the dialog during a request waits (pumping messages) for the worker.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "im/Records.h"
#include "shell/CoolingThread.h"
#include "widgets/ModalBaseWnd.h"
#include "widgets/RegionTable.h"

class CTreatMentDlg;
namespace gdi::plus {
class Image;
}

// What the dialog knows of an account.
struct UserProfile {
  std::string account;     // the bare JID text
  std::string email;       // of the logged-in account (own mode), may be empty
  std::string remark;      // the name the user gives the contact
  std::string avatarFile;  // the cached avatar picture, may be empty
  bool friendOfUser = false;
  im::WideVCard vcard;
};

struct UserInfoServices {
  std::string ownAccount;
  // The profile of an account from the contact cache (dialog thread);
  // nullopt when it is not loaded.
  std::function<std::optional<UserProfile>(const std::string& account)> profile;
  // The own vCard stored on the server (worker thread): the account
  // manager's result code.
  std::function<int(const im::WideVCard& vcard, int timeoutMs)> storeOwnVCard;
  // The contact's roster name changed (worker thread): 0 when sent; -1
  // when the roster has no such contact.
  std::function<int(const std::string& account, const std::string& remark)> storeRemark;
  // Opens the avatar editor (dialog thread): the new avatar picture's bytes
  // after a successful upload, else none.
  std::function<std::vector<uint8_t>()> changeAvatar;
  // Tells `changed` (on any thread) the account of every contact record
  // that changes from now on, until the returned stop is called (the dialog
  // calls it when it goes; the stop waits for a call running meanwhile).
  // Empty: the dialog hears of no change.
  std::function<std::function<void()>(std::function<void(const std::string& account)> changed)>
      watchContacts;
};

class CUIUpdateUserInfoDlg : public CUIModalBaseWnd {
 public:
  static constexpr UINT kWindowId = 1278;
  enum : int {
    kAccountLine = 1181,
    kNickname = 1246,
    kSex = 1286,
    kYear = 1287,
    kMonth = 1288,
    kDay = 1289,
    kCountry = 1290,
    kProvince = 1291,
    kCity = 1292,
    kAvatar = 1300,
    kChangeAvatar = 1304,
    kRemarkLabel = 1285,
    kRemark = 1303,
    kRemarkNote = 1302,
    kStatus = 1283,
    kOk = 1172,
    kCloseOne = 1168,
    kCloseTwo = 1016,
  };
  static constexpr UINT kResultMessage = ui::WM_USER + 3002;
  static constexpr size_t kMaxNicknameBytes = 18;
  static constexpr int kStoreTimeoutMs = 30000;

  CUIUpdateUserInfoDlg(std::string account, HWND parent, UserInfoServices services,
                       int currentYear);
  ~CUIUpdateUserInfoDlg() override;
  UINT WindowID() override { return kWindowId; }

  bool IsOwn() const { return own_; }
  bool IsRequesting() const { return worker_.IsRunning(); }
  // The vCard stored by a successful own request (the opener takes it).
  std::unique_ptr<im::WideVCard> TakeStoredVCard() { return std::move(stored_); }
  // The contacts changed: the fields are filled again once (timer 1), on
  // the dialog's thread. Any thread may call it.
  void OnContactChanged();
  // The status text of a vCard store result; empty for codes without one.
  static std::string StoreResultText(int code);
  // The current year by the local clock (the dialog's birthday years end
  // there).
  static int ThisYear();
  // Days offered for a month text.
  static int DaysInMonth(const std::string& month);

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnTimer(UINT_PTR id) override;
  void OnPaint() override;
  bool PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  struct Values {
    std::string country, region, birthday, nickname, sex, remark;
  };
  static unsigned UpdateUserInfoProc(void* parameter);
  void EnableFields(bool enable);
  void FillFromContact();
  void FillDays();
  void FillCities(const std::string& province);
  void Select(int id, const std::string& text);
  std::string Text(int id) const;
  void SetText(int id, const std::string& text);
  void Show(int id, bool show);
  LibUIDK::CSkinCombo* Combo(int id) const;
  void Ok();
  void StartRequest();
  void RunOwnRequest();
  void RunRemarkRequest();
  void RequestFailed(const std::string& text);

  std::string account_;
  bool own_ = false;
  UserInfoServices services_;
  int currentYear_;
  CRegionTable regions_;
  std::unique_ptr<gdi::plus::Image> avatar_;
  gdi::RECT avatarRect_{};
  Values edited_;
  Values loaded_;
  bool friend_ = false;
  im::WideVCard vcard_;  // the profile's vCard as last filled
  std::unique_ptr<CTreatMentDlg> popup_;
  std::unique_ptr<im::WideVCard> stored_;
  // The dialog's window while it exists, for the threads that tell it of
  // changed contacts.
  std::atomic<HWND> window_{nullptr};
  std::function<void()> stopWatching_;
  CoolingThread worker_;  // last: ended before the members it uses go
};
