// CUIMaxConferenceListDlg: the large list of the user's meetings, opened from
// the meetings tab's "全部" button: ten rows a page with subject, time, owner
// and state, and the commands on a meeting from its buttons and context
// menu. It fetches nothing itself: its rows are a copy of the tab's, and the
// server work goes through the tab. After the run the tab reads which
// meeting to enter (OK) and whether its list wants a refresh.
//
// Threads: the UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "meetinglist/MeetingMenus.h"
#include "widgets/ModalBaseWnd.h"
#include "widgets/QvListCtrl.h"

class CUIMinConferenceListPane;

class CUIMaxConferenceListDlg : public CUIModalBaseWnd {
 public:
  enum : int {
    kList = 1208,
    kPageLabel = 1209,
    kPageCountLabel = 1210,
    kPrevPage = 1211,
    kNextPage = 1212,
    kCheckAll = 1213,
    kNothing = 1214,
    kEnter = 1215,
    kClose = 1016,
  };
  static constexpr int kRowsPerPage = 10;
  static constexpr int kRowHeight = 23;

  CUIMaxConferenceListDlg(HWND owner, CUIMinConferenceListPane& tab);
  UINT WindowID() override { return 1207; }

  int64_t SelectedMeeting() const { return selectedMid_; }
  bool NeedsRefresh() const { return needRefresh_; }
  CUIQvListCtrl& List() { return list_; }

  // The context menu of a right click on the row of `mid` (null: none); it
  // also selects that meeting.
  std::vector<meetinglist::MenuEntry> ListMenu(const int64_t* mid);
  void RunCommand(int id);

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  bool PreTranslateMessage(MSG* msg) override;
  ui::LRESULT OnNcHitTest(gdi::POINT screen) override;

 private:
  void FillRows();
  void UpdatePager();
  std::optional<std::string> SelectedSubject() const;
  void OnEnter();

  CUIMinConferenceListPane& tab_;
  CUIQvListCtrl list_;
  int64_t selectedMid_ = -1;
  bool needRefresh_ = false;
};
