/*
 * Runs the dialog that creates a meeting or modifies an existing one; a non-empty meeting id in
 * info_ selects modifying. The constructor copies the given data into info_, OnCreate fills the
 * controls from it, and ReadForm collects what the user entered. On confirm, Validate checks that
 * form and writes it back to info_, which Commit then submits. Validate must therefore have
 * accepted the form before Commit runs. The limits, now, ask and showText hooks can be replaced by
 * the owner before the dialog is shown.
 */
#include "meetinglist/CreateConferenceDlg.h"

#include <cstdio>
#include <ctime>

#include "chat/ContactInfo.h"
#include "meetinglist/MeetingAccess.h"
#include "meetinglist/MeetingSubmission.h"
#include "meetingui/MemberTick.h"
#include "mfc/WinThread.h"

namespace {

std::string TwoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

std::string DateText(const std::tm& local) {
  char text[32];
  std::snprintf(text, sizeof text, "%d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  return text;
}

bool Modifying(const ConferenceInfo& info) { return !info.meetingId.empty(); }

}  // namespace

CUICreateConference::CUICreateConference(HWND parent, im::ManagerBase* root, CContactMgr& contacts,
                                         std::string selfAccount, const ConferenceInfo& info)
    : CUIAddUserTemplate(parent, root, contacts, std::move(selfAccount),
                         Modifying(info) ? "修改会议" : "预约会议",
                         Modifying(info) ? "正在修改会议..." : "正在创建会议...") {
  SetConferenceInfo(info);
  // Defaults for the hooks; an owner may replace them, for instance to use a corrected clock. The
  // message box returns 1 for OK, so any other way of closing it counts as a no.
  showText = [](const std::string& text) { AfxMessageBox(text, mfc::MB_OK); };
  ask = [](const std::string& text) { return AfxMessageBox(text, mfc::MB_OKCANCEL) == 1; };
  now = [] { return static_cast<int64_t>(std::time(nullptr)); };
}

void CUICreateConference::SetConferenceInfo(const ConferenceInfo& info) {
  info_.kind = info.kind;
  info_.meetingId = info.meetingId;
  info_.subject = info.subject;
  info_.summary = info.summary;
  info_.beginText = info.beginText;
  info_.state = info.state;
  // Merges into the members already held: an id present before gets the new name, and no id is
  // dropped.
  for (const auto& [id, name] : info.members) info_.members[id] = name;
}

int CUICreateConference::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIAddUserTemplate::OnCreate(cs) == -1) return -1;
  if (auto* subject = GetSkinControl<LibUIDK::CSkinEdit>(kSubject))
    subject->SendMessage(mfc::EM_LIMITTEXT, kSubjectLimit);
  if (auto* summary = GetSkinControl<LibUIDK::CSkinEdit>(kSummary))
    summary->SendMessage(mfc::EM_LIMITTEXT, kSummaryLimit);
  // The listener is set before the calendar window exists, so a chosen date has somewhere to go
  // from the start.
  calendar_.listener = this;
  if (!calendar_.Create(m_hWnd)) return -1;
  InitControls();
  TickGivenMembers();
  // A non-zero kind opens on the second view. Selecting the entry in code is followed by an
  // explicit command message, so the view switches as it would for a user's choice.
  if (info_.kind != 0) {
    if (auto* view = GetSkinControl<LibUIDK::CSkinCombo>(kViewSelector)) {
      view->SetCurSel(1);
      SendMessage(ui::WM_COMMAND, ui::MAKEWPARAM(kViewSelector, 1), 0);
    }
  }
  if (CWnd* subject = GetSkinControl(kSubject)) subject->SetFocus();
  return 0;
}

void CUICreateConference::InitControls() {
  const std::time_t clock = static_cast<std::time_t>(now());
  std::tm local{};
  localtime_r(&clock, &local);
  auto* hour = GetSkinControl<LibUIDK::CSkinCombo>(kHour);
  auto* minute = GetSkinControl<LibUIDK::CSkinCombo>(kMinute);
  // Entries are added in order from 00, so an entry's index equals its value. The SetCurSel calls
  // below depend on that. A missing control ends the loop at once.
  for (int h = 0; h < 24 && hour; ++h) hour->AddString(TwoDigits(h));
  for (int m = 0; m < 60 && minute; ++m) minute->AddString(TwoDigits(m));
  std::string date = DateText(local);
  int hourValue = local.tm_hour, minuteValue = local.tm_min;
  if (Modifying(info_)) {
    char day[64] = {0};
    int h = 0, m = 0;
    // Splits "2030-05-06 9:30" into the day text, 9 and 30. Unless all three parts are read, the
    // current date and time stay in place. The width 63 leaves room for the terminator in day.
    if (std::sscanf(info_.beginText.c_str(), "%63s %d:%d", day, &h, &m) == 3) {
      date = day;
      hourValue = h;
      minuteValue = m;
    }
    if (CWnd* ok = GetSkinControl(kConfirm)) ok->SetWindowText("修改会议");
    if (CWnd* summary = GetSkinControl(kSummary)) summary->SetWindowText(info_.summary);
  } else {
    const std::string self = GetContactDisplayName(Contacts().GetContact(SelfAccount()), "");
    if (CWnd* subject = GetSkinControl(kSubject)) subject->SetWindowText(self + "的会议");
  }
  // Runs after the default subject is set, so a subject given by the caller replaces it.
  if (!info_.subject.empty()) {
    if (CWnd* subject = GetSkinControl(kSubject)) subject->SetWindowText(info_.subject);
  }
  if (CWnd* field = GetSkinControl(kDate)) field->SetWindowText(date);
  // The hour may come from parsed text, so it is checked against the entries that exist; a value
  // outside them leaves the box unselected.
  if (hour && hourValue >= 0 && hourValue < 24) hour->SetCurSel(hourValue);
  if (minute && minuteValue >= 0 && minuteValue < 60) minute->SetCurSel(minuteValue);
}

void CUICreateConference::TickGivenMembers() {
  for (const auto& [id, name] : info_.members) {
    // The user's own account is not an invitee, and ReadForm leaves it out in the same way.
    if (id == SelfAccount()) continue;
    // Every row of the person in both pickers, and one row in the
    // selection.
    for (CMemberTree* tree : {&ContactsTree(), &GroupsTree()}) {
      MemberTickContext tick{id, true};
      if (tree->GetSafeHwnd()) tree->EnumItems(&tick, &MirrorMemberTick);
    }
    // Looked up first so that a person already in the selection does not get a second row.
    if (SelectionTree().GetSafeHwnd() && !SelectionTree().FindItem(id)) {
      SelectionTree().InsertMember(nullptr, false, id, name, "", nullptr, 0, "", 24);
    }
  }
}

void CUICreateConference::OnDateSelected(const std::string& dateText) {
  if (CWnd* field = GetSkinControl(kDate)) field->SetWindowText(dateText);
}

// A control missing from the skin reads as empty text. For the subject, date, hour and minute,
// CheckMeetingForm then refuses the form.
meetinglist::MeetingForm CUICreateConference::ReadForm() {
  meetinglist::MeetingForm form;
  const auto text = [this](int id) {
    CWnd* control = GetSkinControl(id);
    return control != nullptr ? control->GetWindowText() : std::string();
  };
  form.subject = text(kSubject);
  form.summary = text(kSummary);
  form.date = text(kDate);
  form.hour = text(kHour);
  form.minute = text(kMinute);
  if (SelectionTree().GetSafeHwnd()) {
    for (const std::string& id : SelectionTree().GetChildIds("")) {
      MemberTreeItem row;
      // Leaving out the own account makes the participant count cover only the others, which is
      // what the limit checks compare.
      if (id != SelfAccount() && SelectionTree().GetMemberCopy(id, &row))
        form.participants[id] = row.name;
    }
  }
  return form;
}

// Changes info_ only once the form is accepted; a refused form, or a question answered with no,
// leaves it as it was. Without a limits hook the default AccountLimits apply.
bool CUICreateConference::Validate() {
  const meetinglist::MeetingForm form = ReadForm();
  const meetinglist::AccountLimits account = limits ? limits() : meetinglist::AccountLimits();
  const meetinglist::FormVerdict verdict =
      meetinglist::CheckMeetingForm(info_, form, account, now());
  if (verdict.outcome == meetinglist::FormVerdict::kRefuse) {
    showText(verdict.message);
    return false;
  }
  if (verdict.outcome == meetinglist::FormVerdict::kAsk && !ask(verdict.message)) return false;
  meetinglist::CompleteConferenceInfo(info_, form, SelfAccount());
  return true;
}

bool CUICreateConference::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(ui::LOWORD(wParam));
  const UINT code = static_cast<UINT>(ui::HIWORD(wParam));
  if (id == kDate && code == mfc::BN_CLICKED) {
    if (CWnd* field = GetSkinControl(kDate)) {
      const gdi::RECT r = field->GetWindowRect();
      // The calendar opens at the field's lower left corner, in screen coordinates, and is given
      // the date now in the field.
      calendar_.ShowForDate(field->GetWindowText(), gdi::POINT{r.left, r.bottom});
    }
    return true;
  }
  // A rejected form is swallowed here, so the base class sees the confirm click only after
  // Validate has filled info_.
  if (id == kConfirm && code == mfc::BN_CLICKED && !Validate()) return true;
  return CUIAddUserTemplate::OnCommand(wParam, lParam);
}

// Returns 1 when the submission leaves no text and 2 when there is a failure text for the user.
// When the arrange service cannot be had, nothing is sent and the text depends on whether this was
// a change or a new meeting.
int CUICreateConference::Commit(std::string* text) {
  im::ManagerBase* root = Root();
  meetinglist::ArrangeUse arrange([root] { return root; });
  const int vip = limits ? limits().vipSize : meetinglist::AccountLimits().vipSize;
  *text = arrange ? meetinglist::SubmitMeeting(*arrange, info_, vip)
                  : (Modifying(info_) ? "更新会议失败." : "创建会议失败.");
  return text->empty() ? 1 : 2;
}
