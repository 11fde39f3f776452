// The meeting window's services as the main program fills them: the main
// window, the login's contact cache, the sound player, the program's
// message boxes and the IM library's root object for the meeting manager.
// The meetings tab adds what it keeps itself (the member and terminal maps,
// the member tree, the own-camera pane, its clean-up after a meeting) and
// opens the window for a joined meeting:
//
//   MeetingWindowServices services = ProgramMeetingServices(frame, contacts, &sound);
//   services.members = [this] { return CopyMeetingMap(); };
//   window_ = std::make_unique<CUIConferenceContainerWnd>(services);
//   window_->Create(conferenceHost, rect);                 // once, UI thread
//   ...after the join answered 0:
//   window_->SetMeetingAttributes(answer.values);
//   window_->SetConference(meetingId, ownerAccount, subject);
#pragma once

#include "meetingwindow/MeetingWindowServices.h"

class CSoundPlayer;

// contacts and sound may be null.
MeetingWindowServices ProgramMeetingServices(IMainFrame& frame, CContactMgr* contacts,
                                             CSoundPlayer* sound);
