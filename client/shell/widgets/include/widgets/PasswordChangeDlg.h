// The password change dialog (skin layout 1305): checks the three entries
// as the user leaves them (the confirmation also while it is typed), sends
// the change on a worker thread while the busy pop-up covers the dialog,
// and shows the outcome in its status line. The dialog stays open after a
// request; a success replaces the digest a second change is checked
// against and tells the program the new digest.
//
// Lengths count the bytes of the password's GBK form (the bytes the digest
// is made of). The request carries the digests of the old and the new
// password, which is what the server keeps; the typed texts never leave
// the dialog's thread.
//
// Threads: the dialog runs modally on the main window's UI thread; the
// request runs on the dialog's worker, which posts its result back
// (WM_USER+3002), so the UI thread never waits for the server. Closing the
// dialog during a request waits (pumping messages) for the worker.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/CoolingThread.h"
#include "widgets/ModalBaseWnd.h"

class CTreatMentDlg;

struct PasswordChangeServices {
  // The account manager's password change (worker thread): its result code
  // (0 changed, 4 time-out, 9, 10, 17 state, 31-53 server errors).
  std::function<int(const std::string& oldDigest, const std::string& newDigest, int timeoutMs)>
      changePassword;
  // After a success, on the dialog's thread: the digest now in force.
  std::function<void(const std::string& newDigest)> changed;
};

class CUIPasswordChange : public CUIModalBaseWnd {
 public:
  static constexpr UINT kWindowId = 1305;
  static constexpr int kOld = 1306, kNew = 1307, kConfirm = 1308;
  static constexpr int kOldHint = 1309, kNewHint = 1310, kConfirmHint = 1311;
  static constexpr int kStatus = 1283, kSubmit = 1172, kCloseOne = 1168, kCloseTwo = 1016;
  static constexpr UINT kResultMessage = ui::WM_USER + 3002;
  static constexpr int kTimeoutMs = 5000;
  static constexpr size_t kMaxBytes = 16, kMinBytes = 6;

  CUIPasswordChange(HWND parent, std::string currentDigest, PasswordChangeServices services);
  ~CUIPasswordChange() override;
  UINT WindowID() override { return kWindowId; }

  const std::string& CurrentDigest() const { return currentDigest_; }
  bool IsRequesting() const { return worker_.IsRunning(); }
  // The status text of a result code; empty for codes without one.
  static std::string ResultText(int code);

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT OnNcHitTest(gdi::POINT screen) override;
  bool PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  struct FieldTexts;
  static unsigned ChangePasswordProc(void* parameter);
  bool CheckField(int edit, int hint, const FieldTexts& texts, bool* valid);
  bool CheckOld();
  bool CheckNew();
  bool CheckConfirm();
  void Submit();
  void EnableInputs(bool enable);
  void SetText(int id, const std::string& text);
  std::string Text(int id) const;
  void Finished(int result);

  std::unique_ptr<CTreatMentDlg> popup_;
  bool oldValid_ = false;
  bool confirmValid_ = false;
  bool newValid_ = false;
  std::string currentDigest_;
  // The digests of the request, kept until the worker has sent them.
  std::string oldDigest_;
  std::string newDigest_;
  PasswordChangeServices services_;
  CoolingThread worker_;  // last: it is ended before the members it uses go
};
