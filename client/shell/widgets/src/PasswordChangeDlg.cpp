/*
 * Runs a dialog that changes a password: it checks the three fields, compares the old password's
 * digest with the known one, and hands both digests to a service on a worker thread. Submit
 * disables the inputs and starts ChangePasswordProc; that posts kResultMessage, and Finished shows
 * the outcome on the dialog's own thread. Controls are touched on that thread alone. The digests
 * are members because the worker reads them through the dialog, so they must stay unchanged while
 * it runs.
 */
#include "widgets/PasswordChangeDlg.h"

#include <optional>

#include "os/CodePage.h"
#include "os/PasswordDigest.h"
#include "shell/PumpMessages.h"
#include "widgets/TreatMentDlg.h"

namespace {

// The byte length of the GBK form; nullopt for a character GBK lacks.
std::optional<size_t> GbkLength(const std::string& text) {
  try {
    return os::Utf8ToGbk(text).size();
  } catch (const os::CodePageError&) {
    return std::nullopt;
  }
}

}  // namespace

CUIPasswordChange::CUIPasswordChange(HWND parent, std::string currentDigest,
                                     PasswordChangeServices services)
    : CUIModalBaseWnd(parent),
      currentDigest_(std::move(currentDigest)),
      services_(std::move(services)) {}

CUIPasswordChange::~CUIPasswordChange() {
  // A request still running finishes first; its result message then finds
  // no window.
  PumpMessagesWhile(&worker_.running);
  worker_.End();
}

// A code without a text gives an empty string, on which Finished leaves the status line as it was.
std::string CUIPasswordChange::ResultText(int code) {
  switch (code) {
    case 0:
      return "修改密码成功!";
    case -1:
      return "修改密码失败：未知错误!";
    case 4:
      return "修改密码失败：连接超时!";
    case 9:
      return "修改密码失败：管理器尚未运行!";
    case 10:
      return "修改密码失败：尚未连接到服务器!";
    case 17:
      return "修改密码失败：尚未登录!";
    case 41:
      return "修改密码失败：服务器不允许修改密码!";
    case 53:
      return "修改密码失败：意外请求!";
    default:
      return {};
  }
}

void CUIPasswordChange::SetText(int id, const std::string& text) {
  if (CWnd* c = GetSkinControl(id)) c->SetWindowText(text);
}

std::string CUIPasswordChange::Text(int id) const {
  CWnd* c = GetSkinControl(id);
  return c ? c->GetWindowText() : std::string();
}

int CUIPasswordChange::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIModalBaseWnd::OnCreate(cs) == -1) return -1;
  for (int id : {kOld, kNew, kConfirm})
    if (CWnd* e = GetSkinControl(id)) e->SendMessage(mfc::EM_LIMITTEXT, kMaxBytes);
  // The main window stays usable while the dialog is open.
  if (parent_) ui::EnableWindow(parent_, true);
  EnableInputs(true);
  popup_ = std::make_unique<CTreatMentDlg>("quorvane.gif", this, false);
  // If creation fails, popup_ still holds an object but no window, which is why later uses test
  // m_hWnd as well.
  if (popup_->Create()) {
    popup_->SetTitle("正在修改密码...");
    popup_->ShowDialog(false);
  }
  EnableWindow(true);
  return 0;
}

// Both directions clear the hints but not the status line, so a result set just before inputs are
// enabled again stays readable.
void CUIPasswordChange::EnableInputs(bool enable) {
  for (int id : {kOldHint, kNewHint, kConfirmHint}) SetText(id, "");
  for (int id : {kOld, kNew, kConfirm, kSubmit, kCloseTwo, kCloseOne})
    if (CWnd* c = GetSkinControl(id)) c->EnableWindow(enable);
}

// The texts of one password field's check, in the order they apply.
struct CUIPasswordChange::FieldTexts {
  const char* empty;
  const char* unusable;
  const char* tooLong;
  const char* tooShort;
};

bool CUIPasswordChange::CheckField(int edit, int hint, const FieldTexts& texts, bool* valid) {
  *valid = false;
  const std::string text = Text(edit);
  const std::optional<size_t> n = GbkLength(text);
  // The order matters: n must be known to hold a value before it is read, and an empty text would
  // otherwise count as too short. Lengths are GBK bytes, so two Chinese characters count as 4 and
  // fall under the minimum of 6 named in the texts, though they take 6 bytes in UTF-8.
  const char* message = text.empty()     ? texts.empty
                        : !n             ? texts.unusable
                        : *n > kMaxBytes ? texts.tooLong
                        : *n < kMinBytes ? texts.tooShort
                                         : "";
  SetText(hint, message);
  *valid = *message == '\0';
  return *valid;
}

bool CUIPasswordChange::CheckOld() {
  static constexpr FieldTexts kTexts{"旧密码不能为空!", "旧密码含有不能使用的字符!",
                                     "密码长度不能超过16!", "密码长度不能小于6!"};
  return CheckField(kOld, kOldHint, kTexts, &oldValid_);
}

bool CUIPasswordChange::CheckNew() {
  static constexpr FieldTexts kTexts{"新密码不能为空!", "新密码含有不能使用的字符!",
                                     "新密码长度不能超过16!", "新密码长度不能小于6!"};
  return CheckField(kNew, kNewHint, kTexts, &newValid_);
}

bool CUIPasswordChange::CheckConfirm() {
  confirmValid_ = false;
  // Two empty fields count as equal here; an empty new password is caught by CheckNew, which
  // Submit runs first.
  if (Text(kNew) != Text(kConfirm)) {
    SetText(kConfirmHint, "两次输入密码不一致!");
  } else {
    SetText(kConfirmHint, "");
    confirmValid_ = true;
  }
  return confirmValid_;
}

void CUIPasswordChange::Submit() {
  for (int id : {kOldHint, kNewHint, kConfirmHint}) SetText(id, "");
  if (!CheckOld()) return;
  const std::string oldPassword = Text(kOld);
  if (!CheckNew()) return;
  const std::string newPassword = Text(kNew);
  if (!CheckConfirm()) return;
  if (oldPassword == newPassword) {
    SetText(kStatus, "新旧密码不能相同!");
    return;
  }
  // The old password is checked locally against the digest, so a wrong one costs no request.
  if (os::HashPassword(oldPassword) != currentDigest_) {
    SetText(kStatus, "旧密码错误!");
    return;
  }
  oldDigest_ = currentDigest_;
  newDigest_ = os::HashPassword(newPassword);
  // Emptying kConfirm while kNew still has text can raise EN_CHANGE and bring up the mismatch
  // hint. EnableInputs comes afterwards and clears it.
  for (int id : {kOld, kConfirm, kNew}) SetText(id, "");
  EnableInputs(false);
  if (popup_ && popup_->m_hWnd) popup_->ShowDialog(true);
  if (!worker_.Begin(&ChangePasswordProc, this)) {
    EnableInputs(true);
    SetText(kStatus, "修改失败!");
    if (popup_ && popup_->m_hWnd) popup_->ShowDialog(false);
  }
}

unsigned CUIPasswordChange::ChangePasswordProc(void* parameter) {
  auto* self = static_cast<CUIPasswordChange*>(parameter);
  self->worker_.running = 1;
  // Without a service the result is 9, which ResultText turns into the message that the manager is
  // not running.
  const int result =
      self->services_.changePassword
          ? self->services_.changePassword(self->oldDigest_, self->newDigest_, kTimeoutMs)
          : 9;
  // The dialog's thread shows the result; a closed dialog drops it.
  ui::PostMessage(self->m_hWnd, kResultMessage, static_cast<WPARAM>(result), 0);
  // The destructor waits for this flag, so the dialog must not be touched after it drops to 0.
  self->worker_.running = 0;
  return 0;
}

void CUIPasswordChange::Finished(int result) {
  if (popup_ && popup_->m_hWnd) popup_->ShowDialog(false);
  const std::string text = ResultText(result);
  if (!text.empty()) SetText(kStatus, text);
  if (result == 0) {
    // The next change in the same dialog is checked against the new password.
    currentDigest_ = newDigest_;
    if (services_.changed) services_.changed(currentDigest_);
  }
  oldDigest_.clear();
  newDigest_.clear();
  EnableInputs(true);
}

LRESULT CUIPasswordChange::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kResultMessage) {
    // The cast through intptr_t brings a negative code such as -1 back from the unsigned WPARAM.
    Finished(static_cast<int>(static_cast<intptr_t>(wParam)));
    return 0;
  }
  return CUIModalBaseWnd::WindowProc(msg, wParam, lParam);
}

bool CUIPasswordChange::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(ui::LOWORD(wParam));
  const UINT code = static_cast<UINT>(ui::HIWORD(wParam));
  if (id == kOld || id == kNew || id == kConfirm) {
    if (code == mfc::EN_KILLFOCUS) {
      if (id == kOld) CheckOld();
      if (id == kNew) CheckNew();
      if (id == kConfirm) CheckConfirm();
    } else if (code == mfc::EN_CHANGE && id == kConfirm) {
      CheckConfirm();
    } else if (code == mfc::EN_SETFOCUS) {
      SetText(kStatus, "");
      SetText(id == kOld ? kOldHint : id == kNew ? kNewHint : kConfirmHint, "");
    }
    return true;
  }
  switch (id) {
    case kSubmit:
      Submit();
      return true;
    case kCloseOne:
      EndDialog(1);
      return true;
    case kCloseTwo:
      EndDialog(2);
      return true;
    default:
      return CUIModalBaseWnd::OnCommand(wParam, lParam);
  }
}

LRESULT CUIPasswordChange::OnNcHitTest(gdi::POINT screen) {
  const gdi::RECT r = GetWindowRect();
  // Reporting the caption for the dialog's whole area lets the user drag it by its background.
  if (r.Contains(screen)) return mfc::HTCAPTION;
  return CUIModalBaseWnd::OnNcHitTest(screen);
}

bool CUIPasswordChange::PreTranslateMessage(MSG* msg) {
  // Escape works even while the buttons are disabled during a request; the destructor then waits
  // for the worker. The result 2 is the same as for kCloseTwo.
  if (msg->message == ui::WM_KEYDOWN && msg->wParam == ui::VK_ESCAPE) {
    EndDialog(2);
    return true;
  }
  const bool onEdit =
      msg->hwnd && (msg->hwnd == GetDlgItem(kOld) || msg->hwnd == GetDlgItem(kNew) ||
                    msg->hwnd == GetDlgItem(kConfirm));
  // No context menu and no Ctrl shortcuts (copy, cut, paste, select-all)
  // on the password edits.
  if (onEdit && msg->message == ui::WM_RBUTTONUP) return true;
  if (onEdit && msg->message == ui::WM_KEYDOWN && (ui::GetKeyState(ui::VK_CONTROL) & 0x8000))
    return true;
  return CUIModalBaseWnd::PreTranslateMessage(msg);
}
