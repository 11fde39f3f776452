// CUICreateConference: the dialog in which the user arranges a new meeting
// or changes an arranged one: subject, summary, the day, hour and minute of
// the start, and the invited members picked from the contacts or the chat
// groups as in the contact picker. OK checks the input, works out whom to
// invite or remove, and submits on the picker's worker behind its progress
// pop-up; the dialog ends with 1 when the service took it, 2 otherwise.
//
//   CUICreateConference dialog(parent, root, contacts, self, info);
//   if (dialog.DoModal() == 1) RefreshTheList();
//
// Threads: the UI thread; the submission runs on the picker's worker and
// reads the completed record only.
#pragma once

#include <functional>
#include <string>

#include "chat/AddUserTemplate.h"
#include "meetinglist/MeetingForm.h"
#include "widgets/SmallWidgets.h"

class CUICreateConference : public CUIAddUserTemplate, public ICalendarListener {
 public:
  enum : int { kSubject = 1231, kSummary = 1232, kHour = 1235, kMinute = 1236, kDate = 1238 };
  static constexpr int kSubjectLimit = 25;
  static constexpr int kSummaryLimit = 250;

  // info.meetingId empty: a new meeting; otherwise the meeting to change.
  CUICreateConference(HWND parent, im::ManagerBase* root, CContactMgr& contacts,
                      std::string selfAccount, const ConferenceInfo& info);
  UINT WindowID() override { return 1230; }

  // Before the dialog runs: takes the texts, the state and the given
  // members (removedMembers is not taken).
  void SetConferenceInfo(const ConferenceInfo& info);
  const ConferenceInfo& Info() const { return info_; }

  // The account's meeting sizes and type (the main window's account data).
  std::function<meetinglist::AccountLimits()> limits;
  // An OK/Cancel question; true for OK.
  std::function<bool(const std::string&)> ask;
  // The local clock, seconds since 1970.
  std::function<int64_t()> now;

  void OnDateSelected(const std::string& dateText) override;

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  int Commit(std::string* text) override;

 private:
  void InitControls();
  void TickGivenMembers();
  meetinglist::MeetingForm ReadForm();
  // The checks; true when the submission may start.
  bool Validate();

  ConferenceInfo info_;
  CUICalendarCtrl calendar_;
};
