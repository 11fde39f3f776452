// GridMeetingEvents: the meeting's video events as the IM library reports
// them (its own threads), handed to the video grid on the grid's thread:
// members' videos opening and closing in the four video windows, two windows
// exchanged, the spokesman's arrangement, and the members' speech levels
// that elect the active speaker.
//
//   GridMeetingEvents events(&grid);
//   // in the meeting window's MeetingManagerHandler:
//   events.MemberVideoChanged(member.ToString(), status, position);
//   // in its network worker, once a pass:
//   events.SpeechLevels(levels);
//
// Threads: any thread; the grid is touched only on its own thread, and not
// at all once its window is gone.
#pragma once

#include <list>
#include <map>
#include <mutex>
#include <string>

#include "meeting/Meeting.h"
#include "meetingui/video/ActiveSpeaker.h"
#include "ui/Types.h"

class CUIVideoList;

class GridMeetingEvents {
 public:
  // scores: the program's speaker scores by default.
  explicit GridMeetingEvents(CUIVideoList* grid,
                             ActiveSpeakerScores* scores = &ActiveSpeakerScores::Process());

  void MemberVideoChanged(const std::string& account, meeting::VideoStatus status, int position);
  void VideoExchanged(int first, int second);
  void VideoLayoutChanged(meeting::VideoLayoutType layout, const std::list<int>& positions);
  // One pass over the members' levels (account → level); the speaker, when
  // there is one, goes to the grid. Returns the speaker.
  std::string SpeechLevels(const std::map<std::string, int>& levels);

 private:
  template <typename Work>
  void OnGridThread(Work work);

  ui::HWND grid_;
  std::mutex scoresLock_;
  ActiveSpeakerScores* scores_;
};
