/*
 * Shows one account's profile in a modal dialog, where the user edits either their own vCard or
 * the remark for a friend. OnCreate sets up the lists and FillFromContact fills the fields,
 * keeping what it read in loaded_. Ok gathers the fields into edited_, ends the dialog if nothing
 * differs, and otherwise starts a worker thread that stores them. The worker touches no controls
 * and posts its result: success is picked up in PreTranslateMessage, failure in WindowProc.
 * Contact changes may come from any thread and are turned into a posted message, then a short
 * timer, then a refill.
 */
#include "widgets/UserInfoDlg.h"

#include <cstdio>
#include <ctime>

#include "gdi/Plus.h"
#include "mfc/WinThread.h"
#include "os/CodePage.h"
#include "shell/PictureHelpers.h"
#include "shell/PumpMessages.h"
#include "widgets/MsgBox.h"
#include "widgets/TreatMentDlg.h"

namespace {

constexpr UINT_PTR kRefillTimer = 1;
// A request that did not succeed: wParam the result, lParam 0 for the own
// vCard, 1 for the remark.
constexpr UINT kFailedMessage = ui::WM_USER + 3003;
// A contact record changed (posted by OnContactChanged from any thread).
constexpr UINT kContactChangedMessage = ui::WM_USER + 3004;

std::string Trim(const std::string& s) {
  const char* blanks = " \t\r\n";
  // For " ab " the first kept index is 1 and the last is 2, so the length is 2 - 1 + 1 = 2. Text
  // made only of blanks gives an empty string.
  const size_t b = s.find_first_not_of(blanks);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

std::string Narrow(const std::u16string& s) { return os::Utf16ToUtf8Lossy(s); }
std::u16string Wide(const std::string& s) { return os::Utf8ToUtf16Lossy(s); }

// "05" gives "5"; other texts stay.
std::string DropLeadingZero(const std::string& s) {
  return s.size() >= 2 && s[0] == '0' ? s.substr(1, 1) : s;
}

}  // namespace

CUIUpdateUserInfoDlg::CUIUpdateUserInfoDlg(std::string account, HWND parent,
                                           UserInfoServices services, int currentYear)
    : CUIModalBaseWnd(parent),
      account_(std::move(account)),
      services_(std::move(services)),
      currentYear_(currentYear) {
  // Only the dialog's own account refills it: a friend's presence changing
  // meanwhile must not overwrite what the user is typing.
  if (services_.watchContacts)
    stopWatching_ = services_.watchContacts([this](const std::string& changed) {
      if (changed == account_) OnContactChanged();
    });
}

CUIUpdateUserInfoDlg::~CUIUpdateUserInfoDlg() {
  // The watcher's callback holds this pointer, so it is cancelled first. The worker holds it too,
  // so the members must stay until running has dropped to 0.
  if (stopWatching_) stopWatching_();
  PumpMessagesWhile(&worker_.running);
  worker_.End();
}

// Codes without a text give an empty string, and WindowProc then leaves the status line alone.
std::string CUIUpdateUserInfoDlg::StoreResultText(int code) {
  switch (code) {
    case 4:
      return "修改失败：连接超时.";
    case 9:
      return "修改失败：管理器尚未运行.";
    case 10:
      return "修改失败：尚未连接到服务器.";
    case 17:
      return "修改失败：尚未登录.";
    case 19:
      return "修改失败：其他错误.";
    default:
      return {};
  }
}

int CUIUpdateUserInfoDlg::ThisYear() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900, so 124 means 2024.
  return local.tm_year + 1900;
}

int CUIUpdateUserInfoDlg::DaysInMonth(const std::string& month) {
  for (const char* m : {"1", "3", "5", "7", "8", "10", "12"})
    if (month == m) return 31;
  // The year plays no part: February offers 29 days, and a text that matches no month gives 30.
  return month == "2" ? 29 : 30;
}

LibUIDK::CSkinCombo* CUIUpdateUserInfoDlg::Combo(int id) const {
  return GetSkinControl<LibUIDK::CSkinCombo>(id);
}

std::string CUIUpdateUserInfoDlg::Text(int id) const {
  CWnd* c = GetSkinControl(id);
  return c ? c->GetWindowText() : std::string();
}

void CUIUpdateUserInfoDlg::SetText(int id, const std::string& text) {
  if (CWnd* c = GetSkinControl(id)) c->SetWindowText(text);
}

void CUIUpdateUserInfoDlg::Show(int id, bool show) {
  if (CWnd* c = GetSkinControl(id)) c->ShowWindow(show ? ui::SW_SHOW : ui::SW_HIDE);
}

// The list's own prefix search picks the entry; its edit part shows the
// text either way.
void CUIUpdateUserInfoDlg::Select(int id, const std::string& text) {
  if (auto* c = Combo(id)) {
    c->SelectString(-1, text);
    c->SetWindowText(text);
  }
}

int CUIUpdateUserInfoDlg::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIModalBaseWnd::OnCreate(cs) == -1) return -1;
  // From here a change read too late for the first filling refills it.
  window_ = m_hWnd;
  own_ = account_ == services_.ownAccount;
  // Without a profile there is nothing to show. Returning -1 makes the creation of the window
  // fail, so the message box belongs to parent_ and not to this window.
  std::optional<UserProfile> profile =
      services_.profile ? services_.profile(account_) : std::nullopt;
  if (!profile) {
    CMsgBox("获取个人信息失败，请稍后重试", mfc::MB_OK, parent_).DoModal();
    return -1;
  }
  if (CWnd* a = GetSkinControl(kAvatar)) {
    // The placeholder's rectangle is kept in client coordinates, because OnPaint draws the avatar
    // there itself.
    gdi::RECT r = a->GetWindowRect();
    ScreenToClient(&r);
    avatarRect_ = r;
  }
  // The pop-up is created once, hidden, with this dialog as its owner. Showing it in StartRequest
  // therefore disables the dialog, and hiding it enables the dialog again.
  popup_ = std::make_unique<CTreatMentDlg>("quorvane.gif", this, false);
  if (popup_->Create()) {
    popup_->SetTitle("正在修改个人信息...");
    popup_->ShowDialog(false);
  }
  EnableWindow(true);
  if (auto* c = Combo(kCountry)) {
    c->AddString(CRegionTable::kCountry);
    c->SetCurSel(0);
    c->SetWindowText(CRegionTable::kCountry);
  }
  if (auto* p = Combo(kProvince))
    for (const std::string& name : regions_.Provinces()) p->AddString(name);
  if (auto* s = Combo(kSex)) {
    s->AddString("男");
    s->AddString("女");
  }
  // Both ends are included: a currentYear_ of 2024 gives 1924 to 2024, which is 101 entries.
  if (auto* y = Combo(kYear))
    for (int year = currentYear_ - 100; year <= currentYear_; ++year)
      y->AddString(std::to_string(year));
  if (auto* m = Combo(kMonth))
    for (int month = 1; month <= 12; ++month) m->AddString(std::to_string(month));
  if (auto* d = Combo(kDay))
    for (int day = 1; day <= 31; ++day) d->AddString(std::to_string(day));
  for (int id : {kRemark, kNickname})
    if (CWnd* e = GetSkinControl(id)) e->SendMessage(mfc::EM_LIMITTEXT, kMaxNicknameBytes);
  // For another account, friend_ decides whether the remark fields appear and whether Ok does
  // anything.
  friend_ = profile->friendOfUser;
  if (own_) {
    EnableFields(true);
    for (int id : {kRemarkLabel, kRemark, kRemarkNote}) Show(id, false);
  } else {
    Show(kChangeAvatar, false);
    EnableFields(false);
    SetText(kCloseOne, "关闭");
    for (int id : {kRemarkLabel, kRemark, kRemarkNote}) Show(id, friend_);
  }
  if (CWnd* c = GetSkinControl(kCloseOne)) c->EnableWindow(true);
  FillFromContact();
  return 0;
}

// The remark is the reverse of the other fields: an own profile edits the vCard fields, another
// person's only the remark.
void CUIUpdateUserInfoDlg::EnableFields(bool enable) {
  for (int id : {kNickname, kYear, kMonth, kDay, kCountry, kProvince, kCity, kSex})
    if (CWnd* c = GetSkinControl(id)) c->EnableWindow(enable);
  if (CWnd* r = GetSkinControl(kRemark)) r->EnableWindow(!enable);
}

void CUIUpdateUserInfoDlg::FillCities(const std::string& province) {
  const std::vector<std::string>* places = regions_.Places(CRegionTable::kCountry, province);
  auto* city = Combo(kCity);
  // A province the table does not know leaves the present city list in place, since the reset
  // comes after this check.
  if (!places || !city) return;
  city->ResetContent();
  for (const std::string& p : *places) city->AddString(p);
}

void CUIUpdateUserInfoDlg::FillDays() {
  auto* day = Combo(kDay);
  if (!day) return;
  // The length comes from the month control's text, so callers must set that text first.
  const int days = DaysInMonth(Text(kMonth));
  day->ResetContent();
  for (int d = 1; d <= days; ++d) day->AddString(std::to_string(d));
  // The day goes back to 1, because the former one may not exist in the new month, such as 31
  // after a change to February.
  Select(kDay, "1");
}

// Serves both the first filling and the later refills. If the profile cannot be read, the fields
// and loaded_ stay as they were.
void CUIUpdateUserInfoDlg::FillFromContact() {
  std::optional<UserProfile> profile =
      services_.profile ? services_.profile(account_) : std::nullopt;
  if (!profile) return;
  // The whole card is kept, as RunOwnRequest starts from a copy of it.
  vcard_ = profile->vcard;
  avatar_ = profile->avatarFile.empty() ? nullptr : LoadImageFromFile(profile->avatarFile);
  // A picture that failed to decode is dropped, so the null check in OnPaint covers both a missing
  // and a broken file.
  if (avatar_ && avatar_->GetLastStatus() != gdi::plus::Ok) avatar_.reset();
  SetText(kAccountLine, own_ && !profile->email.empty()
                            ? profile->account + " <" + profile->email + ">"
                            : profile->account);
  loaded_.remark = profile->remark;
  SetText(kRemark, loaded_.remark);
  loaded_.nickname = Narrow(vcard_.nickname());
  if (!loaded_.nickname.empty()) {
    SetText(kNickname, loaded_.nickname);
    // The control shows the nickname as stored, but the copy for comparison is trimmed because Ok
    // trims the field too. Otherwise outer blanks alone would count as an edit.
    loaded_.nickname = Trim(loaded_.nickname);
  }
  if (!vcard_.addresses().empty()) {
    const im::WideVCard::Address& first = vcard_.addresses().front();
    loaded_.country = Trim(Narrow(first.ctry));
    Select(kCountry, loaded_.country);
    loaded_.region = Trim(Narrow(first.locality));
    if (!loaded_.region.empty()) {
      // Province and city share one string and are split at the first blank: "A B C" gives
      // province "A" and city "B C". With no blank, the whole text is the province and the city is
      // empty.
      const size_t blank = loaded_.region.find(' ');
      const std::string province = loaded_.region.substr(0, blank);
      const std::string city = blank == std::string::npos ? "" : loaded_.region.substr(blank + 1);
      if (regions_.Places(CRegionTable::kCountry, province)) {
        // The cities must be listed before Select, which searches the list for the entry.
        FillCities(province);
        Select(kProvince, province);
        Select(kCity, city);
      }
    }
  }
  const std::string sex = Narrow(vcard_.sex());
  // The card holds English words and the list Chinese ones; RunOwnRequest maps them back. Other
  // values show as empty.
  loaded_.sex = sex == "male" ? "男" : sex == "female" ? "女" : "";
  Select(kSex, loaded_.sex);
  const std::string birthday = Narrow(vcard_.bday());
  if (!birthday.empty()) {
    loaded_.birthday = birthday;
    // "1990-05-07 00:00" splits into "1990", "05" and "07 00:00"; the day is cut at the blank to
    // "07". With fewer than two dashes d2 is npos and the date lists are left alone.
    const size_t d1 = birthday.find('-');
    const size_t d2 = d1 == std::string::npos ? d1 : birthday.find('-', d1 + 1);
    if (d2 != std::string::npos) {
      std::string year = birthday.substr(0, d1);
      std::string month = birthday.substr(d1 + 1, d2 - d1 - 1);
      std::string day = birthday.substr(d2 + 1);
      day = day.substr(0, day.find_first_of(" \t"));
      if (!year.empty() && !month.empty() && !day.empty()) {
        Select(kYear, Trim(year));
        // The lists hold plain numbers such as "5", so the padding zero must go before the entry
        // can be found.
        Select(kMonth, Trim(DropLeadingZero(month)));
        Select(kDay, Trim(DropLeadingZero(day)));
      }
    }
  }
  Invalidate(false);
}

void CUIUpdateUserInfoDlg::OnContactChanged() {
  // May run on any thread, so it only reads window_ and posts; the controls are left to the
  // dialog's own thread. After WM_DESTROY window_ is null and nothing is posted.
  if (HWND window = window_.load()) ui::PostMessage(window, kContactChangedMessage, 0, 0);
}

void CUIUpdateUserInfoDlg::OnTimer(UINT_PTR id) {
  if (id == kRefillTimer) {
    // A window timer repeats until it is killed, and one refill is enough.
    KillTimer(kRefillTimer);
    FillFromContact();
  }
  CUIModalBaseWnd::OnTimer(id);
}

void CUIUpdateUserInfoDlg::OnPaint() {
  // The base class paints first, since the avatar has to lie on top of the skin.
  CUIModalBaseWnd::OnPaint();
  if (!avatar_ || avatarRect_.Width() <= 0) return;
  gdi::DC* dc = ui::GetDC(m_hWnd);
  if (!dc) return;
  {
    // The inner block destroys the Graphics object before its device context is released below.
    gdi::plus::Graphics g(dc);
    gdi::plus::GraphicsPath clip;
    const auto f = [](int v) { return static_cast<float>(v); };
    // A rounded rectangle with 3 x 3 corners.
    const float l = f(avatarRect_.left), t = f(avatarRect_.top), r = f(avatarRect_.right),
                b = f(avatarRect_.bottom), d = 3;
    // Angles run clockwise from the right-hand side, so 180 starts at the left of the top-left
    // corner. GDI+ joins the arcs with straight lines and CloseFigure adds the left edge. A box of
    // 3 gives a corner radius of 1.5.
    clip.AddArc(gdi::plus::RectF(l, t, d, d), 180, 90);
    clip.AddArc(gdi::plus::RectF(r - d, t, d, d), 270, 90);
    clip.AddArc(gdi::plus::RectF(r - d, b - d, d, d), 0, 90);
    clip.AddArc(gdi::plus::RectF(l, b - d, d, d), 90, 90);
    clip.CloseFigure();
    g.SetClip(clip);
    g.DrawImage(*avatar_, gdi::plus::RectF(f(avatarRect_.left), f(avatarRect_.top),
                                           f(avatarRect_.Width()), f(avatarRect_.Height())));
  }
  ui::ReleaseDC(m_hWnd, dc);
}

// Checks the input and leaves in one of three ways: it stays open with a status text or without
// one, ends with 2 when nothing changed, or starts the request.
void CUIUpdateUserInfoDlg::Ok() {
  SetText(kStatus, "");
  if (!own_) {
    if (!friend_) return;
    edited_.remark = Text(kRemark);
    // The remark is compared as typed, without trimming, so added blanks count as a change.
    if (edited_.remark == loaded_.remark) {
      EndDialog(2);
      return;
    }
    StartRequest();
    return;
  }
  const std::string nickname = Trim(Text(kNickname));
  // size() counts bytes, not characters: a common Chinese character takes three in UTF-8. The
  // check follows the trimming, so outer blanks do not use up the limit.
  if (nickname.size() > kMaxNicknameBytes) {
    SetText(kStatus, "昵称长度不能超过18.");
    return;
  }
  if (nickname.empty()) {
    SetText(kStatus, "昵称不能为空.");
    return;
  }
  edited_.nickname = nickname;
  const std::string year = Trim(Text(kYear)), month = Trim(Text(kMonth)), day = Trim(Text(kDay));
  // Each true adds 1, so the sum is the number of filled parts. Only an empty date or a complete
  // one goes on; a year without a day gives 1 and stops here.
  const int set = !year.empty() + !month.empty() + !day.empty();
  if (set != 0 && set != 3) return;
  if (set == 3) edited_.birthday = year + "-" + month + "-" + day;
  edited_.country = Trim(Text(kCountry));
  const std::string province = Trim(Text(kProvince)), city = Trim(Text(kCity));
  // Joined with one blank, the form that FillFromContact splits again.
  if (!province.empty()) edited_.region = city.empty() ? province : province + " " + city;
  edited_.sex = Trim(Text(kSex));
  const bool allEmpty = edited_.nickname.empty() && edited_.sex.empty() &&
                        edited_.country.empty() && edited_.region.empty() &&
                        edited_.birthday.empty();
  const bool unchanged = edited_.nickname == loaded_.nickname && edited_.sex == loaded_.sex &&
                         edited_.country == loaded_.country && edited_.region == loaded_.region &&
                         edited_.birthday == loaded_.birthday;
  if (allEmpty || unchanged) {
    EndDialog(2);
    return;
  }
  StartRequest();
}

void CUIUpdateUserInfoDlg::StartRequest() {
  // The pop-up comes first, because it disables the dialog and so keeps the user from starting a
  // second request.
  if (popup_ && popup_->m_hWnd) popup_->ShowDialog(true);
  if (!worker_.Begin(&UpdateUserInfoProc, this)) {
    SetText(kStatus, "修改失败!");
    // No worker means no result message will come, so the pop-up is hidden here to make the dialog
    // usable again.
    if (popup_ && popup_->m_hWnd) popup_->ShowDialog(false);
  }
}

// Runs on the worker thread with the dialog as its parameter. running drops to 0 only after the
// result has been posted, because the destructor waits for it.
unsigned CUIUpdateUserInfoDlg::UpdateUserInfoProc(void* parameter) {
  auto* self = static_cast<CUIUpdateUserInfoDlg*>(parameter);
  self->worker_.running = 1;
  if (self->own_)
    self->RunOwnRequest();
  else
    self->RunRemarkRequest();
  self->worker_.running = 0;
  return 0;
}

void CUIUpdateUserInfoDlg::RunOwnRequest() {
  // Built from the vCard the fields were filled from (read on the dialog's
  // thread, which does not change it while the worker runs: the refill
  // timer waits for the request).
  auto vcard = std::make_unique<im::WideVCard>(vcard_);
  // Only the edited parts are replaced; the rest of the card goes back as it was read.
  vcard->setBday(Wide(edited_.birthday));
  vcard->setNickname(Wide(edited_.nickname));
  vcard->setSex(edited_.sex == "男" ? u"male" : edited_.sex == "女" ? u"female" : u"");
  im::WideVCard::Address address;
  // Starting from the present first address keeps its other parts, as only country and locality
  // are overwritten below.
  if (!vcard->addresses().empty()) {
    address = vcard->addresses().front();
    vcard->addresses().pop_front();
  }
  address.ctry = Wide(edited_.country);
  address.locality = Wide(edited_.region);
  vcard->addresses().push_back(address);
  // Without a store service the result is 9, for which StoreResultText has a text.
  const int result = services_.storeOwnVCard ? services_.storeOwnVCard(*vcard, kStoreTimeoutMs) : 9;
  if (result == 0) {
    // stored_ is set before the message is posted, so it is in place when the dialog's thread sees
    // the result.
    stored_ = std::move(vcard);
    ui::PostMessage(m_hWnd, kResultMessage, 1, 0);
  } else {
    ui::PostMessage(m_hWnd, kFailedMessage, static_cast<WPARAM>(result), 0);
  }
}

void CUIUpdateUserInfoDlg::RunRemarkRequest() {
  // -1 also stands for a missing service, and WindowProc shows no text for it.
  const int result = services_.storeRemark ? services_.storeRemark(account_, edited_.remark) : -1;
  if (result == 0)
    ui::PostMessage(m_hWnd, kResultMessage, 1, 0);
  else
    ui::PostMessage(m_hWnd, kFailedMessage, static_cast<WPARAM>(result), 1);
}

LRESULT CUIUpdateUserInfoDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kContactChangedMessage) {
    // A burst of changes gives one refill.
    KillTimer(kRefillTimer);
    // Restarting the timer drops the pending one: three changes handled before it fires end in one
    // FillFromContact.
    SetTimer(kRefillTimer, 1);
    return 0;
  }
  // From here on OnContactChanged has no window to post to.
  if (msg == ui::WM_DESTROY) window_ = nullptr;
  if (msg == kFailedMessage) {
    // Hiding the pop-up enables the dialog again, so the user can correct the input and retry.
    if (popup_ && popup_->m_hWnd) popup_->ShowDialog(false);
    // Going through intptr_t restores the sign: a result of -1 travels as a WPARAM with all bits
    // set and comes back as -1.
    const int code = static_cast<int>(static_cast<intptr_t>(wParam));
    if (lParam == 1) {
      // A remark the roster does not hold is dropped without a text.
      if (code != -1) SetText(kStatus, "修改备注名失败.");
    } else if (const std::string text = StoreResultText(code); !text.empty()) {
      SetText(kStatus, text);
    }
    return 0;
  }
  return CUIModalBaseWnd::WindowProc(msg, wParam, lParam);
}

bool CUIUpdateUserInfoDlg::PreTranslateMessage(MSG* msg) {
  if (msg->message == ui::WM_KEYDOWN && msg->wParam == ui::VK_ESCAPE) {
    EndDialog(2);
    return true;
  }
  // This works because the result is posted: a sent message goes straight to the window procedure
  // and would miss this step. wParam, here 1, becomes the dialog's result.
  if (msg->message == kResultMessage && msg->hwnd == m_hWnd) {
    if (popup_ && popup_->m_hWnd) popup_->ShowDialog(false);
    // The own request's results are stale now: the next opening reloads.
    loaded_ = Values{};
    EndDialog(static_cast<int>(msg->wParam));
    return true;
  }
  return CUIModalBaseWnd::PreTranslateMessage(msg);
}

bool CUIUpdateUserInfoDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(ui::LOWORD(wParam));
  const UINT code = static_cast<UINT>(ui::HIWORD(wParam));
  constexpr UINT kSelChange = 1;  // CBN_SELCHANGE
  switch (id) {
    case kOk:
      Ok();
      return true;
    case kChangeAvatar: {
      const std::vector<uint8_t> picture =
          services_.changeAvatar ? services_.changeAvatar() : std::vector<uint8_t>();
      // An empty answer keeps the present avatar.
      if (!picture.empty()) {
        avatar_ = ImageFromMemory(picture.size(), picture.data());
        if (avatar_ && avatar_->GetLastStatus() != gdi::plus::Ok) avatar_.reset();
        Invalidate(false);
      }
      return true;
    }
    case kCloseOne:
      EndDialog(1);
      return true;
    case kCloseTwo:
      EndDialog(2);
      return true;
    case kYear:
      if (code == kSelChange) {
        // A new year starts again at January, and FillDays then lists that month's days and picks
        // the first.
        Select(kMonth, "1");
        if (auto* m = Combo(kMonth)) m->SetCurSel(0);
        FillDays();
      }
      return true;
    case kMonth:
      if (code == kSelChange) {
        // The edit part is set by hand before FillDays, which reads the month from it.
        if (auto* m = Combo(kMonth)) m->SetWindowText(m->GetText(m->GetCurSel()));
        FillDays();
      }
      return true;
    case kProvince:
      if (code == kSelChange) {
        auto* p = Combo(kProvince);
        const std::string province = p ? p->GetText(p->GetCurSel()) : "";
        if (p) p->SetWindowText(province);
        FillCities(province);
        // Picking the first city keeps a city of the former province from staying beside the new
        // one. A known province without cities clears the text instead.
        if (auto* c = Combo(kCity); c && c->GetCount() > 0) {
          c->SetCurSel(0);
          c->SetWindowText(c->GetText(0));
        } else if (c && regions_.Places(CRegionTable::kCountry, province)) {
          c->SetWindowText("");
        }
      }
      return true;
    case kNickname:
      // Returning to the nickname clears the message left by the last attempt.
      if (code == mfc::EN_SETFOCUS) SetText(kStatus, "");
      return true;
    default:
      // Takes the ids in this range that have no case above, so it depends on the numeric order of
      // the control ids.
      if (id >= kSex && id <= kCountry) {
        if (auto* c = Combo(id); c && code == kSelChange)
          c->SetWindowText(c->GetText(c->GetCurSel()));
        return true;
      }
      return CUIModalBaseWnd::OnCommand(wParam, lParam);
  }
}
