// The forwarding meeting's media side: the engine binding, the packet paths
// between the engine and the hall sessions, camera and preview, the members'
// video positions, the large view and the receive switches.
#include <log4cplus/loggingmacros.h>

#include "ForwardingMeeting.h"

namespace meeting {
namespace {

// Time limit given to the RequestExclusive calls below, 10000 ms or ten seconds, both for picking
// one member and for going back to all videos.
constexpr int kExclusiveWaitMs = 10000;

}  // namespace

// Builds the media side from the bottom up: engine interface, port, own voice and video channels,
// then one engine video channel for each requested position. A voice channel or position that
// fails is logged and the rest goes on, so a result of 0 does not mean that all positions render.
int ForwardingMeeting::InitEngine() {
  engine::Interface* face = engine_.interface;
  if (face == nullptr || engine_.wrapper == nullptr) {
    LOG4CPLUS_ERROR(flog_, "No media engine for meeting " << mid_.ToString());
    return -1;
  }
  if (const int e = face->Initialize(); e != 0) {
    LOG4CPLUS_DEBUG_FMT(flog_, "EngineBase::GetInstance() 失败，错误：%d.", e);
    face->Activate();
    return -1;
  }
  face->Activate();
  // The port is stored before it is started, so after a failed Start it is still there for
  // DestroyEngine, which acts on whether enginePort_ is set.
  enginePort_ = std::make_unique<EnginePort>(engine_.wrapper);
  if (enginePort_->Start() != 0) return MeetingResultJoinFailed;
  // Set before the first channel is created, so that what the port reports about the new channels
  // already reaches this meeting.
  enginePort_->SetCallback(this);
  // This is the hall's id for the local user; later code turns it into engine channels through
  // GetVoiceChannel and GetVideoChannel. Without a join context it is 0, an id for which the
  // packet paths below send nothing.
  enginePort_->SetOwnChannelId(joinContext_ != nullptr ? joinContext_->channelId : 0);
  if (const int c = enginePort_->CreateVoiceChannel(); c != 0) {
    LOG4CPLUS_WARN_FMT(flog_, "CreateVoiceChannel() 失败，错误： %d.", c);
  }
  SetMemberAudioStatus(localUser_, AudioStatusOpened);
  enginePort_->CreateOwnVideoChannel();
  engine::EngineWrapper* engine = enginePort_->Engine();
  // Background, regions and windows all come from the join request. Without one the engine is
  // still ready, but has no video positions.
  if (joinContext_ == nullptr) return 0;
  const MeetingRequest& request = joinContext_->request;
  if (!request.videoBackground.empty()) {
    // Copies unit by unit into wide characters; no re-encoding takes place.
    const std::wstring path(request.videoBackground.begin(), request.videoBackground.end());
    // Channel -1 stands for the local preview, the same number StartLocalVideo renders on.
    engine->SetRenderText(-1, path);
  }
  SetMemberVideoStatus(localUser_, VideoStatusAvailable, -1);
  for (const auto& [videoId, region] : request.videoRegions) {
    const int channel = engine->CreateVideoChannel();
    LOG4CPLUS_DEBUG_FMT(flog_, "设置videoId=%d,videoChannel=%d", videoId, channel);
    // Recorded before the checks, so a failed creation is stored as a negative channel, which the
    // window methods and RenderVideoTo treat as no channel. Without a list window the channel is
    // kept but gets no renderer.
    SetVideoChannel(videoId, channel);
    if (channel < 0 || request.videoListWnd == nullptr) continue;
    if (const int a = engine->AddRenderer(request.videoListWnd, channel, region.flag, region.left,
                                          region.top, region.right, region.bottom);
        a != 0) {
      enginePort_->ReleaseVideoChannel(channel);
      LOG4CPLUS_ERROR_FMT(flog_, "初始化视频：AddRenderWindow 失败，错误%d", a);
    } else if (engine->StartRender(channel) != 0) {
      enginePort_->ReleaseVideoChannel(channel);
      LOG4CPLUS_ERROR_FMT(flog_, "初始化视频：StartRender 失败，错误%d", -1);
    } else {
      LOG4CPLUS_DEBUG_FMT(flog_, "videoId=%d, videoChannel:%d 矩形: %f  %f  %f  %f", videoId,
                          channel, region.left, region.top, region.right, region.bottom);
    }
  }
  return 0;
}

// Undoes InitEngine and ends by dropping the port. Engine calls that fail are logged and the
// teardown goes on, because stopping halfway would leave the remaining channels behind. With no
// port there is nothing to do, so a repeated call returns 0.
int ForwardingMeeting::DestroyEngine() {
  LOG4CPLUS_DEBUG(flog_, "DestroyEngine");
  if (enginePort_ == nullptr) return 0;
  // No engine thread calls back into this meeting from here on.
  enginePort_->SetCallback(nullptr);
  engine::EngineWrapper* engine = enginePort_->Engine();
  StopLocalVideo();
  const uint16_t own = enginePort_->OwnChannelId();
  // Two number ranges meet here: the hall's 16-bit channel id, which the port's methods take, and
  // the engine's own channel number, which the wrapper's methods take. A negative engine number
  // means there is no channel, and the engine call is then skipped.
  const int ownVideo = enginePort_->GetVideoChannel(own);
  if (ownVideo < 0 || engine->StopVideoSend(ownVideo) != 0) {
    LOG4CPLUS_WARN_FMT(flog_, "StopVideoSend(%d)失败，返回%d", own, -1);
  }
  // StopLocalVideo has already tried this through StopCapture, but that method refuses while
  // running_ is false. The direct call stops the camera in that case too.
  if (engine->StopCapture() != 0) LOG4CPLUS_WARN_FMT(flog_, "StopCapture失败，返回%d", -1);
  captureOn_ = false;
  // The position channels are released while the port still exists, since the release goes through
  // it.
  for (const auto& [videoId, channel] : TakeVideoChannels()) {
    enginePort_->ReleaseVideoChannel(channel);
  }
  if (shownVideo_ >= 0) {
    enginePort_->ReleaseVideoChannel(shownVideo_);
    // Back to -1 so that EnsureShownChannel creates a channel on the next engine instead of
    // reusing a number from this one.
    shownVideo_ = -1;
  }
  // Without this, ShowMemberVideo would refuse the same member after an engine restart as already
  // shown.
  shownMember_ = im::UID();
  enginePort_->DeleteOwnVideoChannel();
  const int ownVoice = enginePort_->GetVoiceChannel(own);
  if (ownVoice < 0 || engine->StopVoiceSend(ownVoice) != 0) {
    LOG4CPLUS_WARN_FMT(flog_, "StopVoiceSend(%d)失败，返回%d", own, -1);
  }
  if (ownVoice < 0 || engine->StopVoicePlayout(ownVoice) != 0) {
    LOG4CPLUS_WARN_FMT(flog_, "StopVoicePlayout(%d)失败，返回%d", own, -1);
  }
  if (const int u = enginePort_->DeleteVoiceChannel(own); u != 0) {
    LOG4CPLUS_WARN_FMT(flog_, "DeleteVoiceChannel(%d)失败，返回%d", own, u);
  }
  for (const auto& [member, channel] : TakeChannelIds()) enginePort_->DeleteVoiceChannel(channel);
  LOG4CPLUS_DEBUG(flog_, "delete _engine");
  enginePort_.reset();  // closes the remote members' channels
  {
    // OnNewRemoteChannel appends to this list on the port's thread, hence the lock.
    std::lock_guard<std::mutex> lock(remoteMutex_);
    remoteAudioChannels_.clear();
  }
  return 0;
}

// Replaces the engine while the hall sessions stay up. The six packet switches go off first, so
// packets arriving during the change are dropped at the handlers. If the rebuild fails they stay
// off and the result is -1.
int ForwardingMeeting::RestartEngine() {
  voiceIn_ = voiceRtpOut_ = voiceRtcpOut_ = false;
  videoIn_ = videoRtcpOut_ = videoRtpOut_ = false;
  if (const int r = DestroyEngine(); r != 0) {
    LOG4CPLUS_DEBUG_FMT(flog_, "DestroyEngine failed with error %d", r);
    return -1;
  }
  if (const int r = InitEngine(); r != 0) {
    LOG4CPLUS_DEBUG_FMT(flog_, "InitEngine failed with error %d", r);
    return -1;
  }
  // The switches follow the present connections, not their values before the restart. With voice
  // connected and video not, the three voice switches come on and the three video ones stay off.
  if (connected_[kVoice]) voiceIn_ = voiceRtcpOut_ = voiceRtpOut_ = true;
  if (connected_[kVideo]) videoIn_ = videoRtcpOut_ = videoRtpOut_ = true;
  return 0;
}

int ForwardingMeeting::SetMemberJoined(const im::UID& member, bool joined) {
  uint16_t channel = 0;
  // Read before the base class handles the change, so that the id is at hand whatever the base
  // class does with it when a member leaves.
  const bool known = GetChannelId(member, channel) == 0;
  Meeting::SetMemberJoined(member, joined);
  // The local user's voice channel is left alone here; DestroyEngine deletes it.
  if (!joined && member != localUser_ && known && enginePort_ != nullptr) {
    enginePort_->DeleteVoiceChannel(channel);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Packets

void ForwardingMeeting::OnNewRemoteChannel(bool isVideo, uint16_t channelId) {
  im::UID member;
  // An unknown channel leaves the member empty. Audio is accepted even so, while video needs a
  // member, because the member's position decides where the picture goes.
  GetMemberByChannel(channelId, member);
  if (!isVideo) {
    LOG4CPLUS_DEBUG_FMT(flog_, "新建远程音频通道：channelId=%d (uid:%s).", channelId,
                        member.ToString().c_str());
    {
      std::lock_guard<std::mutex> lock(remoteMutex_);
      remoteAudioChannels_.push_back(channelId);
    }
    // The port started the playout when it made the channel.
    return;
  }
  int videoId = -1;
  // A member without a position gets no picture at this point. When StartMemberVideo later assigns
  // one, it does the binding itself through RenderVideoTo.
  if (member.UserName().empty() || GetVideoId(member, videoId) != 0) {
    LOG4CPLUS_ERROR_FMT(flog_, "不存在用户%s的video id", member.ToString().c_str());
    return;
  }
  const int channel = GetVideoChannel(videoId);
  if (channel < 0 || enginePort_ == nullptr) return;
  LOG4CPLUS_DEBUG_FMT(flog_, "OnNewRemoveChannel(isvideo,%d)返回视频通道：%d.", channelId, channel);
  // Bind first: StartVideoReceive is given only the hall's id, so the port must already know which
  // engine channel belongs to it.
  enginePort_->BindSessionChannel(channelId, channel);
  LOG4CPLUS_DEBUG_FMT(flog_, "BindSessionChannel(channelId=%d,videoChannel=%d)", channelId,
                      channel);
  enginePort_->StartVideoReceive(channelId);
}

// Passes an engine packet to the hall session of its medium and returns what SendRTP returns. Id
// 0, a missing session or a closed switch drops the packet, and the engine gets 0.
int32_t ForwardingMeeting::OnEnginePacket(bool isVideo, uint16_t channelId, const char* data,
                                          int32_t len) {
  if (channelId == 0) return 0;
  if (isVideo) {
    return videoSession_ != nullptr && videoRtpOut_ ? videoSession_->SendRTP(channelId, data, len)
                                                    : 0;
  }
  return voiceSession_ != nullptr && voiceRtpOut_ ? voiceSession_->SendRTP(channelId, data, len)
                                                  : 0;
}

// Same path as OnEnginePacket, but with switches of its own. StopMemberVideo closes videoRtpOut_
// for the local user and leaves videoRtcpOut_ as it is, so control packets can still go out when
// the local picture does not.
int32_t ForwardingMeeting::OnEngineRtcpPacket(bool isVideo, uint16_t channelId, const char* data,
                                              int32_t len) {
  if (channelId == 0) return 0;
  if (isVideo) {
    return videoSession_ != nullptr && videoRtcpOut_
               ? videoSession_->SendRTCP(channelId, data, len)
               : 0;
  }
  return voiceSession_ != nullptr && voiceRtcpOut_ ? voiceSession_->SendRTCP(channelId, data, len)
                                                   : 0;
}

// RTP goes to the port under the hall's id, whereas the RTCP handlers look up the engine channel
// themselves and call the wrapper directly.
void ForwardingMeeting::OnVoiceRtp(char* data, int32_t len, uint16_t channel) {
  if (voiceIn_ && enginePort_ != nullptr) enginePort_->ReceiveVoiceRTP(channel, data, len);
}

void ForwardingMeeting::OnVoiceRtcp(char* data, int32_t len, uint16_t channel) {
  if (!voiceIn_ || enginePort_ == nullptr) return;
  const int voice = enginePort_->GetVoiceChannel(channel);
  // Control packets for an id that has no engine channel yet are dropped.
  if (voice >= 0) enginePort_->Engine()->ReceivedVoiceRTCP(voice, data, len);
}

// Besides the connection state, ShowMemberVideo also closes videoIn_ for a moment while it changes
// the large view.
void ForwardingMeeting::OnVideoRtp(char* data, int32_t len, uint16_t channel) {
  if (videoIn_ && enginePort_ != nullptr) enginePort_->ReceiveVideoRTP(channel, data, len);
}

void ForwardingMeeting::OnVideoRtcp(char* data, int32_t len, uint16_t channel) {
  if (!videoIn_ || enginePort_ == nullptr) return;
  const int video = enginePort_->GetVideoChannel(channel);
  if (video >= 0) enginePort_->Engine()->ReceivedVideoRTCP(video, data, len);
}

// ---------------------------------------------------------------------------
// Voice, camera and preview

int ForwardingMeeting::StartLocalVoice() {
  if (enginePort_ == nullptr) return MeetingResultNoMedia;
  const int own = enginePort_->GetVoiceChannel(enginePort_->OwnChannelId());
  // StartLocalVoice sets this to 0 and StopLocalVoice to 1 on the own voice channel. Sending
  // itself is started and stopped elsewhere, in SetVoiceSendStatus.
  if (enginePort_->Engine()->VoiceSetting8(own, 0) != 0) return -1;
  SetMemberAudioStatus(localUser_, AudioStatusOpened);
  return 0;
}

int ForwardingMeeting::StopLocalVoice() {
  if (enginePort_ == nullptr) return MeetingResultNoMedia;
  const int own = enginePort_->GetVoiceChannel(enginePort_->OwnChannelId());
  if (enginePort_->Engine()->VoiceSetting8(own, 1) != 0) {
    LOG4CPLUS_ERROR(flog_, "停止音频发送失败");
    return -1;
  }
  return 0;
}

// Needs the engine but not a running meeting, unlike StopCapture. While captureOn_ is set a
// further call returns 0 without touching the camera, which lets StartLocalVideo call it
// unconditionally.
int ForwardingMeeting::StartCapture() {
  if (enginePort_ == nullptr) return -1;
  if (captureOn_) return 0;
  if (enginePort_->Engine()->StartCapture() == 0) {
    captureOn_ = true;
    return 0;
  }
  LOG4CPLUS_ERROR_FMT(flog_, "启动捕捉失败，错误：%d", -1);
  captureOn_ = false;
  return MeetingResultCaptureFailed;
}

int ForwardingMeeting::StopCapture() {
  if (!running_ || enginePort_ == nullptr) return MeetingResultNotRunning;
  if (!captureOn_) return 0;
  if (enginePort_->Engine()->StopCapture() != 0) {
    LOG4CPLUS_ERROR_FMT(flog_, "停止捕获失败，错误：%d", -1);
    return -1;
  }
  // Cleared only after the engine has agreed; after a failure the flag stays set and a later call
  // tries again.
  captureOn_ = false;
  return 0;
}

int ForwardingMeeting::StartLocalVideo() {
  if (enginePort_ == nullptr) return MeetingResultNoMedia;
  // localVideoOn_ is set at the very end, so a start that failed halfway can be repeated. The
  // camera stays on after such a failure, and the repeat finds captureOn_ set and goes straight to
  // the renderer.
  if (localVideoOn_) return 0;
  if (StartCapture() != 0) return MeetingResultCaptureNotStarted;
  localRenderOn_ = true;
  engine::EngineWrapper* engine = enginePort_->Engine();
  const MeetingRequest* request = joinContext_ != nullptr ? &joinContext_->request : nullptr;
  if (request == nullptr) return MeetingResultVideoFailed;
  const float* rect = request->localRect;
  if (const int a = engine->AddRenderer(request->localVideoWnd, -1, request->localFlag, rect[0],
                                        rect[1], rect[2], rect[3]);
      a != 0) {
    LOG4CPLUS_ERROR_FMT(flog_, "AddRenderWindow(%p) 失败，错误：%d",
                        static_cast<void*>(request->localVideoWnd), a);
    return MeetingResultVideoFailed;
  }
  if (const int b = engine->StartRender(-1); b != 0) {
    LOG4CPLUS_ERROR_FMT(flog_, "StartRender 失败，错误：%d ", b);
    // Takes back the renderer added just above, so that the next attempt can add it afresh.
    engine->RemoveRenderer(-1);
    return MeetingResultVideoFailed;
  }
  localVideoOn_ = true;
  return 0;
}

// Does not look at localVideoOn_, since DestroyEngine calls it whether or not the preview was
// started. Failures are logged, and with an engine bound the result is 0.
int ForwardingMeeting::StopLocalVideo() {
  if (enginePort_ == nullptr) return MeetingResultNoMedia;
  engine::EngineWrapper* engine = enginePort_->Engine();
  if (engine->StopRender(-1) != 0) LOG4CPLUS_ERROR_FMT(flog_, "StopRender()失败， 错误%d", -1);
  if (engine->RemoveRenderer(-1) != 0) {
    LOG4CPLUS_ERROR_FMT(flog_, "DelRenderWindow() 失败，错误%d", -1);
  }
  if (StopCapture() == 0) {
    LOG4CPLUS_DEBUG(flog_, "StopCapture成功");
    captureOn_ = false;
  }
  localVideoOn_ = false;
  return 0;
}

// ---------------------------------------------------------------------------
// Video windows

int ForwardingMeeting::SetVideoWindowRect(int videoId, const VideoRegion& region) {
  if (enginePort_ == nullptr) return -1;
  // Position 0 is the local preview, engine channel -1. For other positions -1 means not found,
  // which is why the next check looks at videoId as well: 0 passes with -1, while 3 without a
  // channel is refused.
  const int channel = videoId == 0 ? -1 : GetVideoChannel(videoId);
  if (videoId != 0 && channel < 0) return -1;
  return enginePort_->Engine()->ConfigureRenderer(channel, region.flag, region.left, region.top,
                                                  region.right, region.bottom) == 0
             ? 0
             : -1;
}

int ForwardingMeeting::SetVideoWindowParam(int videoId, const std::u16string& first,
                                           const std::u16string& second, int value) {
  const int channel = GetVideoChannel(videoId);
  if (channel < 0 || enginePort_ == nullptr) return -1;
  const std::wstring label(first.begin(), first.end());
  const std::wstring font(second.begin(), second.end());
  return enginePort_->Engine()->SetRenderLabel(channel, label, font, value) == 0 ? 0 : -1;
}

int ForwardingMeeting::SetVideoWindowVisible(int videoId, bool visible) {
  const int channel = GetVideoChannel(videoId);
  if (channel < 0 || enginePort_ == nullptr) return -1;
  // The engine's value is the reverse of the argument: visible gives 0, hidden gives 1.
  return enginePort_->Engine()->VideoSetting2(channel, visible ? 0 : 1) == 0 ? 0 : -1;
}

int ForwardingMeeting::SetVideoWindowOption(int videoId, int option) {
  const int channel = GetVideoChannel(videoId);
  if (channel < 0 || enginePort_ == nullptr) return -1;
  return enginePort_->Engine()->SetVideoRotation(channel, option) == 0 ? 0 : -1;
}

int ForwardingMeeting::SetMemberVideoOption(const im::UID& member, int option) {
  if (enginePort_ == nullptr) return -1;
  uint16_t channelId = 0;
  if (GetChannelId(member, channelId) != 0) return MeetingResultNotFound;
  // Goes by member instead of position: member to hall id, then hall id to engine channel. An
  // unknown member gives MeetingResultNotFound, a known one without a video channel gives -1.
  const int channel = enginePort_->GetVideoChannel(channelId);
  if (channel < 0) return -1;
  return enginePort_->Engine()->VideoSetting1(channel, option) == 0 ? 0 : -1;
}

int ForwardingMeeting::GetMemberAudioLevel(const std::string& member, int& level) {
  if (enginePort_ == nullptr) return -1;
  const im::UID uid(member);
  uint16_t channelId = 0;
  if (GetChannelId(uid, channelId) != 0) return MeetingResultNotFound;
  // The port's speech level is asked for remote members; the local user's level comes from the
  // engine's own reading. The local user too must have a channel id to get this far.
  if (uid == localUser_) return GetLocalAudioLevel(level);
  return enginePort_->GetSpeechLevel(channelId, level) == 0 ? 0 : -1;
}

int ForwardingMeeting::GetLocalAudioLevel(int& level) {
  if (enginePort_ == nullptr) return -1;
  enginePort_->Engine()->VoiceSetting5(&level, -1);
  return 0;
}

// ---------------------------------------------------------------------------
// Member videos

int ForwardingMeeting::StartMemberVideo(const im::UID& member, int videoId) {
  LOG4CPLUS_DEBUG_FMT(flog_, "渲染%s的视频到位置%d", member.ToString().c_str(), videoId);
  if (!running_ || enginePort_ == nullptr) return MeetingResultNotRunning;
  if (member.UserName().empty()) return MeetingResultInvalidArgument;
  // Members may take positions 1 to 4. Position 0 is the preview and is refused here.
  if (videoId < 1 || videoId > 4) {
    LOG4CPLUS_ERROR(flog_, "非法的videoId：" << videoId << ".");
    return MeetingResultInvalidArgument;
  }
  im::UID occupant;
  const bool held = GetMemberByVideoId(occupant, videoId) == 0;
  if (member == localUser_) {
    // The local user takes over a position only once its occupant has been stopped. For a remote
    // member, further down, a failure to stop the occupant is logged and the start goes on.
    if (held && occupant != localUser_) {
      if (const int r = StopMemberVideo(occupant); r != 0) {
        LOG4CPLUS_ERROR(flog_, "停止videoId" << videoId << "的占用者" << occupant.ToString()
                                            << "的视频失败，错误："
                                            << im::ErrorHelper::ErrorToString(r));
        return -1;
      }
    }
    const int channel = GetVideoChannel(videoId);
    if (channel < 0) {
      LOG4CPLUS_ERROR_FMT(flog_, "无法取得用户%s位置%d的视频通道", member.ToString().c_str(),
                          videoId);
      return MeetingResultItemNotFound;
    }
    // The local picture does not come back from the hall, so it is looped to the position's
    // channel inside the engine instead of being bound and received.
    enginePort_->AttachLoopbackChannel(channel);
    if (const int e = enginePort_->StartVideoSend(enginePort_->OwnChannelId()); e != 0) {
      LOG4CPLUS_ERROR_FMT(flog_, "StartVideoSend(%d) 失败,%d ", enginePort_->OwnChannelId(), e);
      return MeetingResultVideoFailed;
    }
    // StopMemberVideo closes this switch for the local user; it opens again once the engine has
    // started sending.
    videoRtpOut_ = true;
    SetVideoId(member, static_cast<unsigned>(videoId));
    SetMemberVideoStatus(member, VideoStatusOpened, videoId);
    return 0;
  }
  if (held && occupant != member && StopMemberVideo(occupant) != 0) {
    LOG4CPLUS_ERROR_FMT(flog_, "停止占有者%s的视频失败", occupant.ToString().c_str());
  }
  // Recorded before rendering and kept if that fails, so that OnNewRemoteChannel can still find
  // the position and bind the channel when the member's video arrives.
  SetVideoId(member, static_cast<unsigned>(videoId));
  if (const int r = RenderVideoTo(member, videoId); r != 0) {
    LOG4CPLUS_ERROR_FMT(flog_, "RenderVideoTo(%s,%d)失败，错误%d", member.ToString().c_str(),
                        videoId, r);
    return r;
  }
  return 0;
}

// Joins two lookups: member to hall id, and position to engine channel. With hall id 7 and
// position 2 on engine channel 5, it calls BindSessionChannel(7, 5) and then StartVideoReceive(7).
// A videoId of -1 means the position already recorded for the member. The caller must have checked
// that the engine port exists.
int ForwardingMeeting::RenderVideoTo(const im::UID& member, int videoId) {
  if (videoId == -1 && GetVideoId(member, videoId) != 0) return MeetingResultNotFound;
  uint16_t channelId = 0;
  if (GetChannelId(member, channelId) != 0) {
    LOG4CPLUS_ERROR_FMT(flog_, "无法取得成员%s的channelID.", member.ToString().c_str());
    return MeetingResultNotFound;
  }
  const int channel = GetVideoChannel(videoId);
  if (channel < 0) {
    LOG4CPLUS_ERROR_FMT(flog_, "无法找到VideoID(%d)的Video Channel ID", videoId);
    return MeetingResultNotFound;
  }
  if (const int r = enginePort_->BindSessionChannel(channelId, channel); r != 0) {
    LOG4CPLUS_ERROR_FMT(flog_, "BindSessionChannel(%d,%d) 失败，错误号%d", channelId, channel, r);
    return MeetingResultJoinFailed;
  }
  if (const int r = enginePort_->StartVideoReceive(channelId); r != 0) {
    LOG4CPLUS_ERROR_FMT(flog_, "StartVideoReceive(%d) 失败，错误号%d", channelId, r);
    return MeetingResultJoinFailed;
  }
  return 0;
}

int ForwardingMeeting::StopMemberVideo(const im::UID& member) {
  if (!running_) return MeetingResultNotRunning;
  if (member.UserName().empty()) return MeetingResultInvalidArgument;
  if (member != localUser_) {
    LOG4CPLUS_DEBUG_FMT(flog_, "停止渲染成员%s的视频", member.ToString().c_str());
    // The position is given up first, so it is free even when the member's channel id can no
    // longer be found.
    RemoveVideoId(member);
    uint16_t channelId = 0;
    if (const int r = GetChannelId(member, channelId); r != 0) {
      LOG4CPLUS_ERROR_FMT(flog_, "获取成员%s的通道ID失败，错误 %d.", member.ToString().c_str(), r);
      return MeetingResultNotFound;
    }
    if (enginePort_ == nullptr) return 0;
    // Receiving stops before the unbinding, because the stop call names the stream by its hall id.
    // The position's engine channel is not released and can serve the next member.
    if (const int r = enginePort_->StopVideoReceive(channelId); r != 0) {
      LOG4CPLUS_ERROR_FMT(flog_, "StopVideoReceive(%d)，错误 %d.", channelId, r);
    }
    if (const int r = enginePort_->UnbindSessionChannel(channelId); r != 0) {
      LOG4CPLUS_WARN_FMT(flog_, "UnbindSessionChannel failed with return value %d.", r);
    }
    return 0;
  }
  LOG4CPLUS_DEBUG_FMT(flog_, "停止本地用户%s的视频", member.ToString().c_str());
  // Closed before the engine is told to stop, so that packets it still produces meanwhile do not
  // reach the hall.
  videoRtpOut_ = false;
  RemoveVideoId(member);
  if (enginePort_ != nullptr) {
    const uint16_t own = enginePort_->OwnChannelId();
    const int channel = enginePort_->GetVideoChannel(own);
    if (channel < 0 || enginePort_->Engine()->StopVideoSend(channel) != 0) {
      LOG4CPLUS_ERROR_FMT(flog_, "StopVideoSend(localChannelID:%d)失败，错误%d", own, -1);
    }
    enginePort_->DetachLoopbackChannel();
  }
  SetMemberVideoStatus(member, VideoStatusAvailable, -1);
  return 0;
}

// ---------------------------------------------------------------------------
// The large view

int ForwardingMeeting::EnsureShownChannel() {
  // The large view has an engine channel of its own, made on first use, so
  // that it never renders on the local camera's channel.
  if (shownVideo_ < 0) shownVideo_ = enginePort_->Engine()->CreateVideoChannel();
  // Negative if the creation failed; the next call then tries again.
  return shownVideo_;
}

// Shows one remote member in the large view. The member must already have a position, though the
// picture is bound to the large view's own channel. The local user and the member already shown
// are refused before anything changes.
int ForwardingMeeting::ShowMemberVideo(const im::UID& member) {
  if (member == localUser_) {
    LOG4CPLUS_ERROR(flog_, "不能显示本地用户" << member.ToString() << "在远程用户的窗口上!");
    return MeetingResultBadRequest;
  }
  if (!shownMember_.UserName().empty() && member == shownMember_) {
    LOG4CPLUS_WARN(flog_, "重复请求显示" << mid_.ToString() << ":" << member.ToString() << "的视频");
    return MeetingResultAlreadyExists;
  }
  int videoId = -1;
  if (GetVideoId(member, videoId) != 0) {
    LOG4CPLUS_ERROR(flog_, "显示会议成员" << mid_.ToString() << ":" << member.ToString()
                                          << "视频失败，因为没找到成员videoId");
    return MeetingResultNotFound;
  }
  if (joinContext_ == nullptr || enginePort_ == nullptr) return MeetingResultNotFound;
  if (!shownMember_.UserName().empty()) {
    // Incoming video is held back while the previous member is taken off. The former value is put
    // back instead of true, so a switch that was already closed stays closed.
    const bool in = videoIn_.exchange(false);
    HideMembersVideo();
    videoIn_ = in;
  }
  const int channel = EnsureShownChannel();
  const MeetingRequest& request = joinContext_->request;
  engine::EngineWrapper* engine = enginePort_->Engine();
  if (const int a =
          channel < 0 ? -1
                      : engine->AddRenderer(request.videoListWnd, channel, request.videoListFlag,
                                            request.videoListRect[0], request.videoListRect[1],
                                            request.videoListRect[2], request.videoListRect[3]);
      a != 0) {
    LOG4CPLUS_ERROR_FMT(flog_, "显示成员视频：AddRenderWindow 失败，错误%d", a);
    return MeetingResultJoinFailed;
  }
  if (engine->StartRender(channel) != 0) {
    LOG4CPLUS_ERROR_FMT(flog_, "显示成员视频：StartRender 失败，错误%d", -1);
    return MeetingResultVideoFailed;
  }
  uint16_t channelId = 0;
  if (GetChannelId(member, channelId) == 0) {
    if (enginePort_->BindSessionChannel(channelId, channel) != 0) {
      LOG4CPLUS_ERROR_FMT(flog_, "BindSessionChannel(%d,%d) 失败", channelId, channel);
    }
    enginePort_->StartVideoReceive(channelId);
  }
  // Set last, so after a failed attempt the same member can be asked for again without being
  // refused as already shown.
  shownMember_ = member;
  return 0;
}

int ForwardingMeeting::HideMembersVideo() {
  if (shownMember_.UserName().empty()) return 0;
  if (joinContext_ == nullptr || enginePort_ == nullptr) return MeetingResultNotFound;
  uint16_t channelId = 0;
  if (GetChannelId(shownMember_, channelId) == 0) {
    enginePort_->StopVideoReceive(channelId);
    enginePort_->UnbindSessionChannel(channelId);
  }
  // The renderer goes but the engine channel stays in shownVideo_, ready for the next member;
  // DestroyEngine releases it.
  if (shownVideo_ >= 0) {
    enginePort_->Engine()->StopRender(shownVideo_);
    enginePort_->Engine()->RemoveRenderer(shownVideo_);
  }
  LOG4CPLUS_DEBUG(flog_, "已成功停止成员" << shownMember_.ToString() << "的视频");
  shownMember_ = im::UID();
  return 0;
}

// ---------------------------------------------------------------------------
// What the hall sends

int ForwardingMeeting::SetAudioRecvStatus(bool on) {
  // Works on the hall session, asking it to pause or resume, and leaves voiceIn_ alone. That needs
  // a connected session, so a call before the login is refused.
  if (voiceSession_ == nullptr || !connected_[kVoice]) {
    LOG4CPLUS_ERROR(flog_, "SetAudioRecvStatus failed, _voiceSession="
                               << static_cast<void*>(voiceSession_)
                               << ",_voiceConnected=" << connected_[kVoice].load());
    return MeetingResultNoMedia;
  }
  LOG4CPLUS_DEBUG_FMT(flog_, "SetAudioRecvStatus(enabled=%d)", on ? 1 : 0);
  if (on) {
    voiceSession_->ResumeReceive();
  } else {
    voiceSession_->PauseReceive();
  }
  return 0;
}

int ForwardingMeeting::SetVideoRecvStatus(bool on) {
  // The same rule as for audio: a connected session is required, and videoIn_ is not changed.
  if (videoSession_ == nullptr || !connected_[kVideo]) {
    LOG4CPLUS_ERROR_FMT(flog_, "SetVideoRecvStatus failed, _videoSession=%p,_videoConnected=%d ",
                        static_cast<void*>(videoSession_), connected_[kVideo] ? 1 : 0);
    return -1;
  }
  LOG4CPLUS_DEBUG_FMT(flog_, "SetVideoRecvStatus(enabled=%d)", on ? 1 : 0);
  if (on) {
    videoSession_->ResumeReceive();
  } else {
    videoSession_->PauseReceive();
  }
  return 0;
}

int ForwardingMeeting::SetVideoRecvExclusive(int videoId) {
  if (videoSession_ == nullptr) return -1;
  const std::string mid = mid_.ToString();
  // Values below 1 lift the restriction by asking for channel 0, so that all videos come again.
  // Values 1 to 4 are resolved from position to member to hall id, and larger ones are invalid.
  if (videoId < 1) {
    const bool ok = videoSession_->RequestExclusive(0, kExclusiveWaitMs) == 0;
    LOG4CPLUS_DEBUG_FMT(flog_, "设置会议%s接收所有视频%s", mid.c_str(), ok ? "成功" : "失败");
    return ok ? 0 : -1;
  }
  if (videoId > 4) {
    LOG4CPLUS_ERROR_FMT(flog_, "设置会议%s只接收video id %d视频，非法VideoID", mid.c_str(),
                        videoId);
    return MeetingResultInvalidArgument;
  }
  im::UID member;
  if (GetMemberByVideoId(member, videoId) != 0) {
    LOG4CPLUS_ERROR_FMT(flog_, "设置会议%s只接收video id %d视频失败，找不到VideoID对应成员",
                        mid.c_str(), videoId);
    return -1;
  }
  uint16_t channelId = 0;
  if (GetChannelId(member, channelId) != 0) {
    LOG4CPLUS_ERROR_FMT(flog_, "设置会议%s只接收video id %d视频失败，找不到成员%s的ChannelID",
                        mid.c_str(), videoId, member.ToString().c_str());
    return -1;
  }
  const bool ok = videoSession_->RequestExclusive(channelId, kExclusiveWaitMs) == 0;
  LOG4CPLUS_DEBUG_FMT(flog_, "设置会议%s只接收%s（videoId:%d,channelId:%d）的视频%s", mid.c_str(),
                      member.ToString().c_str(), videoId, channelId, ok ? "成功" : "失败");
  return ok ? 0 : -1;
}

int ForwardingMeeting::SetVideoRecvExclusive(const std::string& member) {
  // Without a video session this form returns 0, where the one taking a position returns -1. An
  // unknown member gives -1; the hall's answer to the request goes to the log and not into the
  // result.
  if (videoSession_ == nullptr) return 0;
  uint16_t channelId = 0;
  if (GetChannelId(im::UID(member), channelId) != 0) {
    LOG4CPLUS_ERROR_FMT(flog_, "设置会议%s只接收%s视频失败，找不到成员的ChannelID",
                        mid_.ToString().c_str(), member.c_str());
    return -1;
  }
  const bool ok = videoSession_->RequestExclusive(channelId, kExclusiveWaitMs) == 0;
  LOG4CPLUS_DEBUG_FMT(flog_, "设置只接收会议成员%s（channel id:%d）的视频%s", member.c_str(),
                      channelId, ok ? "成功" : "失败");
  return 0;
}

int ForwardingMeeting::SetVideoSendStatus(bool on) {
  if (enginePort_ == nullptr) return -1;
  const int channel = enginePort_->GetVideoChannel(enginePort_->OwnChannelId());
  // Without an own video channel nothing is done and the result is still 0. The packet switch
  // videoRtpOut_ is not touched.
  if (channel >= 0) {
    if (on) {
      enginePort_->Engine()->StartVideoSend(channel);
    } else {
      enginePort_->Engine()->StopVideoSend(channel);
    }
  }
  return 0;
}

int ForwardingMeeting::SetVoiceSendStatus(bool on) {
  if (enginePort_ == nullptr) return -1;
  const int channel = enginePort_->GetVoiceChannel(enginePort_->OwnChannelId());
  // Unlike the video counterpart, a missing own channel is reported as -1.
  if (channel < 0) return -1;
  engine::EngineWrapper* engine = enginePort_->Engine();
  return (on ? engine->StartVoiceSend(channel) : engine->StopVoiceSend(channel)) == 0 ? 0 : -1;
}

int ForwardingMeeting::GetNetworkQuality() {
  return enginePort_ != nullptr ? enginePort_->GetNetworkQuality() : 0;
}

void ForwardingMeeting::GetTraffic(MeetingTraffic& traffic) {
  int32_t* c = traffic.counters;
  // Fills one pair of counters, sent bytes at the even index and received bytes at the odd one
  // after it. It is generic because the four sessions have different types. A missing session
  // leaves its pair as the caller passed it.
  auto pair = [c](int index, auto* session) {
    if (session == nullptr) return;
    c[index] = session->GetSentBytes();
    c[index + 1] = session->GetRecvBytes();
  };
  pair(2, voiceSession_);
  pair(4, videoSession_);
  pair(6, chatSession_);
  pair(8, wbSession_);
  // Totals come last, as they add up the pairs just filled. The pair at 10 and 11 is not written
  // here, so the caller's values count. Sent bytes of 100, 900, 10 and 20 with 0 at index 10 give
  // 1030.
  c[0] = c[2] + c[4] + c[6] + c[8] + c[10];
  c[1] = c[3] + c[5] + c[7] + c[9] + c[11];
}

}  // namespace meeting
