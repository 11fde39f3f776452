// The client driver's meeting commands and events (arranged meetings).
//
// Commands (answered "ok [detail]" or "error <code> [detail]"; MID is a
// meeting id, USER a user name):
//   meeting-create SUBJECT [USER...]     create with invited members; "ok MID"
//   meeting-update MID SUBJECT [PASSWORD] change the subject (owner); with a
//                                        password the meeting is protected, and
//                                        meeting-start sends it
//   meeting-destroy MID REASON...        delete it (owner); "ok" once sent
//   meeting-list                         the service's list; "ok MID..."
//   meeting-details MID                  "ok SUBJECT STATUS OWNER PROTECTED"
//   meeting-members MID                  the service's member list;
//                                        "ok USER=PERMISSION..." (owner|admin|member)
//   meeting-cached-members MID           the local list's members, same form
//   meeting-invite MID USER admin|member add a member; a refusal for the member
//                                        limit answers "error 1012 CURRENT MAX NEW"
//   meeting-remove MID USER              remove a member
//   meeting-quit MID                     leave an arranged meeting
//   meeting-refresh                      refresh the local list from the service
//   meeting-start MID [MESSAGE...]       start it (owner); "ok"
//   meeting-stop MID                     stop it (owner); "ok" whatever the service says
//   meeting-join MID                     join the running meeting (hall sessions, engine)
//   meeting-leave MID                    leave it
//   meeting-mic MID USER on|off          the own microphone
//   meeting-say MID TEXT...              chat to the meeting's room (stamped now)
//   meeting-spokesman MID USER           make USER the spokesman (owner, admin)
//   meeting-refresh-status MID           probe the members (their channels) now
//   meeting-wb-send MID HEX              send a whiteboard packet (head and record)
//   meeting-camera MID USER on|off       the own camera (a position from the service),
//                                        or a manager's command for USER's camera
//   meeting-place MID USER POSITION      a manager puts USER's camera at 1..4
//   meeting-kick MID USER                a manager sends USER out of the meeting
//   meeting-mics-off MID USER            a manager closes every microphone but USER's
//   meeting-layout MID default|fullscreen CONTENT
//                                        the spokesman's layout (chat, video, whiteboard...)
//   meeting-ui MID ACTION OPTION         a window command to the others
//   meeting-screen-apply MID             ask the managers to share the screen
//   meeting-screen-approve MID USER yes|no, meeting-screen-authorize MID USER yes|no
//   meeting-levels MID                   "ok USER=LEVEL..." speech levels of the members
//   meeting-showing N                    "ok K CH:COUNT...": K engine video channels decoded
//                                        at least N pictures; every channel's count
// Events ("event " and then):
//   meeting-updated MID SUBJECT          meeting-deleted MID
//   meeting-member MID USER PERMISSION   meeting-member-deleted MID USER REASON
//   meeting-invited MID INVITER TEXT     meeting-destroyed MID REASON
//   meeting-started MID MESSAGE          meeting-stopped MID
//   meeting-chat MID SENDER TEXT         meeting-presence MID USER in|out
//   meeting-wb MID HEX                   whiteboard data of the joined meeting
//   meeting-video MID USER STATE POSITION, meeting-audio MID USER STATE
//                                        (STATE unavailable|available|opened)
//   meeting-audio-by MID ADMIN STATE     a manager opened or closed the own microphone
//   meeting-spokesman MID USER           meeting-layout MID LAYOUT CONTENT
//   meeting-ui MID SENDER ACTION OPTION  meeting-screenshare MID USER STATE
//   meeting-screen-apply MID USER        meeting-screen-approved MID ADMIN yes|no
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace meeting {
class MeetingArrange;
class MeetingManager;
}  // namespace meeting

class MeetingCommands {
 public:
  using EventSink = std::function<void(const std::string&)>;
  // `arrange` may be null (no meeting client): every command then fails.
  MeetingCommands(meeting::MeetingArrange* arrange, meeting::MeetingManager* manager,
                  EventSink sink);
  ~MeetingCommands();

  // True when `words[0]` is a meeting command; `reply` then holds the answer.
  bool Run(const std::vector<std::string>& words, const std::string& line, std::string* reply);

 private:
  class Events;
  class RunningEvents;
  class BoardData;
  meeting::MeetingArrange* arrange_;
  meeting::MeetingManager* manager_;
  std::unique_ptr<Events> events_;
  std::unique_ptr<RunningEvents> running_;
  std::unique_ptr<BoardData> board_;
  std::map<std::string, std::string> passwords_;  // by MID text, as last set
};
