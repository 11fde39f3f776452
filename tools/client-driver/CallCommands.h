// The client driver's call commands and events: voice calls ("call-…") and
// calls of the video call object ("video-…").
//
// Commands (answered "ok [detail]" or "error <code>"; JID a user's bare
// address):
//   call-invite JID          call JID
//   call-accept              take the pending invitation
//   call-refuse [TEXT...]    refuse it, with TEXT as the reason
//   call-cancel JID          cancel the invitation to JID before its answer
//   call-hangup              leave the call
//   call-level JID           the engine's level of JID's voice: "ok LEVEL"
//   video-invite JID [voice] a video call to JID (a voice-only one with "voice")
//   video-accept, video-refuse [TEXT...], video-cancel JID
//   video-hangup             leave the video call
//   video-send JID           start the camera and send its pictures to JID
//   video-stop JID           stop sending pictures to JID
//   video-command JID WORD   send the call command WORD to JID
//   video-inject REQUEST CALL JID video|voice
//                            an invitation from JID as the program's main
//                            window hands it over
//   video-frames             the pictures the engine decoded on the call's
//                            video channels: "ok COUNT CARD" (CARD the test
//                            card's number in the last one, "-" when none)
//   video-level JID          the engine's level of JID's voice in the video call
// Events ("event " and then):
//   call-invite FROM         call-cancel          call-accept PEER
//   call-refuse PEER REASON  (REASON "-" when none)
//   call-connected PEER      call-failed USER     call-lost USER
//   video-invite FROM video|voice, video-cancel, video-accept PEER,
//   video-refuse PEER REASON, video-connected PEER voice|video,
//   video-failed USER, video-lost USER, video-command FROM WORD
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace p2p {
class P2PVideo;
class P2PVoice;
}  // namespace p2p

class CallCommands {
 public:
  using EventSink = std::function<void(const std::string&)>;
  // `voice` and `video` may be null (no P2P manager): their commands then fail.
  CallCommands(p2p::P2PVoice* voice, p2p::P2PVideo* video, EventSink sink);
  ~CallCommands();

  // True when `words[0]` is a call command; `reply` then holds the answer.
  bool Run(const std::vector<std::string>& words, const std::string& line, std::string* reply);

 private:
  class Events;
  bool RunVoice(const std::vector<std::string>& words, const std::string& line, std::string* reply);
  bool RunVideo(const std::vector<std::string>& words, const std::string& line, std::string* reply);

  p2p::P2PVoice* voice_;
  p2p::P2PVideo* video_;
  std::unique_ptr<Events> voice_events_;
  std::unique_ptr<Events> video_events_;
};
