/*
 * Carries meeting events to the thread that owns the grid window. Each event copies its arguments
 * into a task and posts it; the task looks the grid up by handle when it runs and does nothing if
 * it is gone. Only the scoring of speech runs on the caller's thread, under a lock.
 */
#include "meetingui/video/GridMeetingEvents.h"

#include "meetingui/video/VideoGrid.h"
#include "ui/Message.h"

GridMeetingEvents::GridMeetingEvents(CUIVideoList* grid, ActiveSpeakerScores* scores)
    : grid_(grid->m_hWnd), scores_(scores) {}

template <typename Work>
void GridMeetingEvents::OnGridThread(Work work) {
  // A local copy keeps this out of the task, which may outlive the object.
  const ui::HWND window = grid_;
  ui::PostToOwnerThread(window, [window, work] {
    // The grid may have gone since the event was posted.
    if (auto* grid = dynamic_cast<CUIVideoList*>(CWnd::FromHandle(window))) work(*grid);
  });
}

void GridMeetingEvents::MemberVideoChanged(const std::string& account, meeting::VideoStatus status,
                                           int position) {
  if (position < 1 || position > 4) return;
  // A close clears the cell only if it still shows this account, so a late one cannot remove the
  // member who took over.
  OnGridThread([account, status, position](CUIVideoList& grid) {
    if (status == meeting::VideoStatusOpened)
      grid.AssignVideo(position, account);
    else if (grid.CellAccount(position) == account)
      grid.AssignVideo(position, std::string());
  });
}

void GridMeetingEvents::VideoExchanged(int first, int second) {
  OnGridThread([first, second](CUIVideoList& grid) { grid.SwapCells(first, second); });
}

void GridMeetingEvents::VideoLayoutChanged(meeting::VideoLayoutType layout,
                                           const std::list<int>& positions) {
  OnGridThread(
      [layout, positions](CUIVideoList& grid) { grid.ApplyVideoLayout(layout, positions); });
}

std::string GridMeetingEvents::SpeechLevels(const std::map<std::string, int>& levels) {
  std::string speaker;
  {
    std::lock_guard<std::mutex> lock(scoresLock_);
    speaker = scores_->Pass(levels);
  }
  if (!speaker.empty())
    OnGridThread([speaker](CUIVideoList& grid) { grid.SetActiveSpeaker(speaker); });
  return speaker;
}
