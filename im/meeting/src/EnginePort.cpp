/*
 * Moves media packets between the engine and the meeting, keeping channels_ as the table that
 * translates a member's channel id into engine channel numbers and back. Packets from the engine
 * enter through the two transports, meet in FromEngine and go on to the callback; received packets
 * go to the engine channel found in the table. When none is found, Queue leaves a request for Run,
 * which builds a voice channel itself but asks the meeting for a video channel, to be handed in
 * through BindSessionChannel. The own channel id has to be set before the own channels are
 * created, because they are stored under it and the worker drops requests while it is 0.
 */
#include "EnginePort.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <pthread.h>

#include <algorithm>

namespace meeting {
namespace {

log4cplus::Logger Logger() { return log4cplus::Logger::getInstance("EnginePort"); }

}  // namespace

// ---------------------------------------------------------------------------
// EngineTransport

EngineTransport::EngineTransport(EnginePort& port, bool video) : port_(port), video_(video) {
  SetMediaKind(video ? 1 : 0);
}

int EngineTransport::SendPacket(int channel, const void* data, int length) {
  return port_.FromEngine(video_, false, channel, static_cast<const char*>(data), length);
}

int EngineTransport::SendRTCPPacket(int channel, const void* data, int length) {
  return port_.FromEngine(video_, true, channel, static_cast<const char*>(data), length);
}

// ---------------------------------------------------------------------------
// EnginePort

EnginePort::EnginePort(engine::EngineWrapper* engine)
    : engine_(engine),
      audio_(*this, false),
      video_(*this, true) {}

// The order matters: the worker is joined first, so it can't add a channel while the table is
// being emptied. Then the callback is cleared, which waits for a running one to return and turns
// later engine packets into a plain 0 in FromEngine. The channels are closed last.
EnginePort::~EnginePort() {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    running_ = false;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  {
    std::unique_lock<std::shared_mutex> lock(callbackLock_);
    callback_ = nullptr;
  }
  // Each pass takes one entry out under the lock and closes its channels after the lock is
  // released.
  for (;;) {
    Channels channels;
    {
      std::unique_lock<std::shared_mutex> lock(mapLock_);
      if (channels_.empty()) break;
      channels = channels_.begin()->second;
      channels_.erase(channels_.begin());
    }
    if (channels.voice >= 0) CloseVoice(channels.voice);
    if (channels.video >= 0) CloseVideo(channels.video);
  }
  // The loopback channel is not in channels_, so the loop above doesn't reach it.
  if (loopback_ >= 0) DetachLoopbackChannel();
}

// A second call initialises the engine again but keeps the worker that is already there.
// std::thread reports a thread that can't be started by throwing, which becomes -1 here.
int EnginePort::Start() {
  engine_->Init(0);
  std::lock_guard<std::mutex> lock(queueMutex_);
  if (thread_.joinable()) return 0;
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    return -1;
  }
  return 0;
}

// The exclusive lock waits for callbacks in progress, since FromEngine and Notify hold it shared
// while they call out. Once SetCallback(nullptr) has returned, the old callback is no longer in
// use and may be destroyed. For the same reason it must not be called from inside a callback: the
// thread would wait for itself.
bool EnginePort::SetCallback(EnginePortCallback* callback) {
  std::unique_lock<std::shared_mutex> lock(callbackLock_);
  if (callback != nullptr && callback_ != nullptr && callback_ != callback) return false;
  callback_ = callback;
  return true;
}

// Creates and registers the channel but starts neither sending nor playout; the forwarding meeting
// does that after its login.
int EnginePort::CreateVoiceChannel() {
  const uint16_t own = ownChannel_;
  if (GetVoiceChannel(own) >= 0) return -1;
  const int channel = engine_->CreateVoiceChannel(1);
  if (channel < 0) return -1;
  {
    std::unique_lock<std::shared_mutex> lock(mapLock_);
    channels_[own].voice = channel;
  }
  engine_->RegisterVoiceTransport(channel, static_cast<engine::Transport*>(&audio_));
  return 0;
}

int EnginePort::CreateOwnVideoChannel() {
  const uint16_t own = ownChannel_;
  if (GetVideoChannel(own) >= 0) return -1;
  // A refusal of the first form is not final: the plain form is tried before giving up.
  int channel = engine_->CreateVideoChannel(1);
  if (channel < 0) channel = engine_->CreateVideoChannel();
  if (channel < 0) return -1;
  {
    std::unique_lock<std::shared_mutex> lock(mapLock_);
    channels_[own].video = channel;
  }
  engine_->RegisterVideoTransport(channel, static_cast<engine::Transport*>(&video_));
  engine_->StartVideoReceive(channel);
  return 0;
}

int EnginePort::DeleteVoiceChannel(uint16_t channelId) {
  int voice = -1;
  {
    std::unique_lock<std::shared_mutex> lock(mapLock_);
    auto entry = channels_.find(channelId);
    if (entry == channels_.end() || entry->second.voice < 0) return -1;
    voice = entry->second.voice;
    entry->second.voice = -1;
    // An entry goes when both its numbers are -1. With voice 3 and video 7 it stays as {-1, 7};
    // with voice 3 and video -1 it is erased.
    if (entry->second.video < 0) channels_.erase(entry);
  }
  CloseVoice(voice);
  return 0;
}

int EnginePort::DeleteOwnVideoChannel() {
  int video = -1;
  {
    std::unique_lock<std::shared_mutex> lock(mapLock_);
    auto entry = channels_.find(ownChannel_);
    if (entry == channels_.end() || entry->second.video < 0) return -1;
    video = entry->second.video;
    entry->second.video = -1;
    if (entry->second.voice < 0) channels_.erase(entry);
  }
  // The loopback is taken down while the own video channel still exists.
  if (loopback_ >= 0) DetachLoopbackChannel();
  // The own channel is never rendered by the port: no render step.
  engine_->StopVideoSend(video);
  engine_->StopVideoReceive(video);
  engine_->DeregisterVideoTransport(video);
  engine_->DeleteVideoChannel(video);
  return 0;
}

int EnginePort::GetVoiceChannel(uint16_t channelId) const {
  std::shared_lock<std::shared_mutex> lock(mapLock_);
  auto entry = channels_.find(channelId);
  return entry == channels_.end() ? -1 : entry->second.voice;
}

int EnginePort::GetVideoChannel(uint16_t channelId) const {
  std::shared_lock<std::shared_mutex> lock(mapLock_);
  auto entry = channels_.find(channelId);
  return entry == channels_.end() ? -1 : entry->second.video;
}

// Searches the table by value. Pass a real engine number: entries without a voice channel hold -1.
uint16_t EnginePort::GetChannelIdByVoiceChannel(int voiceChannel) const {
  std::shared_lock<std::shared_mutex> lock(mapLock_);
  for (const auto& [id, channels] : channels_) {
    if (channels.voice == voiceChannel) return id;
  }
  return 0;
}

uint16_t EnginePort::GetChannelIdByVideoChannel(int videoChannel) const {
  std::shared_lock<std::shared_mutex> lock(mapLock_);
  for (const auto& [id, channels] : channels_) {
    if (channels.video == videoChannel) return id;
  }
  return 0;
}

// Until the worker has made the channel, every further packet comes through here again and repeats
// the request; repeats of the same request collapse into one in the set.
int EnginePort::ReceiveVoiceRTP(uint16_t channelId, const char* data, int32_t len) {
  const int channel = GetVoiceChannel(channelId);
  if (channel >= 0) return engine_->ReceivedVoiceRTP(channel, data, len);
  Queue(channelId, false);
  return 0;
}

int EnginePort::ReceiveVideoRTP(uint16_t channelId, const char* data, int32_t len) {
  const int channel = GetVideoChannel(channelId);
  if (channel >= 0) return engine_->ReceivedVideoRTP(channel, data, len);
  Queue(channelId, true);
  return 0;
}

int EnginePort::BindSessionChannel(uint16_t channelId, int videoChannel) {
  if (channelId == ownChannel_) return 0;
  int voice = -1;
  {
    std::unique_lock<std::shared_mutex> lock(mapLock_);
    Channels& entry = channels_[channelId];
    if (entry.video >= 0) return -1;
    entry.video = videoChannel;
    // The voice number is read under the same lock that stores the video number, and
    // CreateRemoteVoice does the reverse. Whichever of the two takes the lock second sees the
    // other's channel and connects the pair, so sound and picture are joined in either order of
    // arrival.
    voice = entry.voice;
  }
  if (voice >= 0) engine_->ConnectAudioChannel(videoChannel, voice);
  engine_->RegisterVideoTransport(videoChannel, static_cast<engine::Transport*>(&video_));
  return 0;
}

int EnginePort::UnbindSessionChannel(uint16_t channelId) {
  int video = -1;
  {
    std::unique_lock<std::shared_mutex> lock(mapLock_);
    auto entry = channels_.find(channelId);
    if (entry == channels_.end() || entry->second.video < 0) return 0;
    video = entry->second.video;
    entry->second.video = -1;
    if (entry->second.voice < 0) channels_.erase(entry);
  }
  engine_->StopVideoReceive(video);
  engine_->StopVideoSend(video);
  engine_->DeregisterVideoTransport(video);
  engine_->DisconnectAudioChannel(video);
  return 0;
}

// Doesn't touch channels_: unbind the channel first, or the table keeps the number of a deleted
// channel.
void EnginePort::ReleaseVideoChannel(int videoChannel) {
  if (videoChannel < 0) return;
  engine_->StopVideoSend(videoChannel);
  engine_->StopVideoReceive(videoChannel);
  engine_->StopRender(videoChannel);
  engine_->DeregisterVideoTransport(videoChannel);
  engine_->DeleteVideoChannel(videoChannel);
}

int EnginePort::StartVideoSend(uint16_t channelId) {
  const int channel = GetVideoChannel(channelId);
  // The || stops at a missing channel, so -1 is not passed to the engine.
  return channel < 0 || engine_->StartVideoSend(channel) != 0 ? -1 : 0;
}

int EnginePort::StartVideoReceive(uint16_t channelId) {
  const int channel = GetVideoChannel(channelId);
  return channel < 0 || engine_->StartVideoReceive(channel) != 0 ? -1 : 0;
}

int EnginePort::StopVideoReceive(uint16_t channelId) {
  const int channel = GetVideoChannel(channelId);
  return channel < 0 || engine_->StopVideoReceive(channel) != 0 ? -1 : 0;
}

int EnginePort::GetSpeechLevel(uint16_t channelId, int& level) const {
  const int channel = GetVoiceChannel(channelId);
  if (channel < 0) return -1;
  return engine_->VoiceSetting5(&level, channel) == 0 ? 0 : -1;
}

// Each open channel offers two figures and the lowest of all wins. A voice channel with 80 and 90
// brings 100 down to 80, then a video channel with 60 and 75 brings it to 60. A negative figure
// ends as 0.
int EnginePort::GetNetworkQuality() const {
  int quality = 100;
  std::shared_lock<std::shared_mutex> lock(mapLock_);
  for (const auto& [id, channels] : channels_) {
    if (channels.voice >= 0) {
      quality = std::min({quality, engine_->VoiceQuality1(channels.voice),
                          engine_->VoiceQuality2(channels.voice)});
    }
    if (channels.video >= 0) {
      quality = std::min({quality, engine_->VideoQuality1(channels.video),
                          engine_->VideoQuality2(channels.video)});
    }
  }
  return std::max(quality, 0);
}

int EnginePort::AttachLoopbackChannel(int videoChannel) {
  if (loopback_ >= 0) return -1;
  const int result = engine_->AttachLoopbackChannel(videoChannel, 0);
  if (result != 0) return result;
  // The channel sends the own camera's pictures and decodes them itself;
  // its packets never leave (FromEngine).
  loopback_ = videoChannel;
  // loopback_ is set before the transport is registered and sending starts, so FromEngine
  // recognises even the first packet of this channel.
  engine_->RegisterVideoTransport(videoChannel, static_cast<engine::Transport*>(&video_));
  engine_->StartVideoReceive(videoChannel);
  engine_->StartVideoSend(videoChannel);
  return 0;
}

int EnginePort::DetachLoopbackChannel() {
  // The exchange gives the number to one caller only; a second one gets -1 and has nothing to do.
  const int channel = loopback_.exchange(-1);
  if (channel < 0) return 0;
  engine_->StopVideoSend(channel);
  engine_->StopVideoReceive(channel);
  engine_->DeregisterVideoTransport(channel);
  engine_->DisconnectAudioChannel(channel);
  return engine_->DetachLoopbackChannel();
}

int32_t EnginePort::FromEngine(bool video, bool rtcp, int engineChannel, const char* data,
                               int32_t len) {
  std::shared_lock<std::shared_mutex> lock(callbackLock_);
  if (callback_ == nullptr) return 0;
  // Read once, so that the test and the copy below use the same number even if the loopback is
  // detached meanwhile.
  const int loopback = loopback_;
  // The loopback channel's own packets stay inside the engine.
  if (video && engineChannel == loopback) return len;
  // An engine channel that nobody holds gives id 0, and the callback is still called with it.
  const uint16_t channelId =
      video ? GetChannelIdByVideoChannel(engineChannel) : GetChannelIdByVoiceChannel(engineChannel);
  const int32_t result = rtcp ? callback_->OnEngineRtcpPacket(video, channelId, data, len)
                              : callback_->OnEnginePacket(video, channelId, data, len);
  // What the callback took of a video packet is also fed to the loopback channel, which is how
  // that channel gets something to decode. If it took 1200 bytes, 1200 are fed; with 0 or an error
  // nothing is.
  if (video && loopback >= 0 && result > 0) {
    if (rtcp) {
      engine_->ReceivedVideoRTCP(loopback, data, result);
    } else {
      engine_->ReceivedVideoRTP(loopback, data, result);
    }
  }
  return result;
}

void EnginePort::Queue(uint16_t channelId, bool video) {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    requests_.insert(Request{channelId, video});
  }
  wake_.notify_one();
}

void EnginePort::Run() {
  // Linux allows 15 characters and the closing zero for a thread name; a longer one is refused,
  // hence the cut name.
  pthread_setname_np(pthread_self(), "EnginePortThrea");
  for (;;) {
    Request request{};
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      // The condition is checked before sleeping, so a request queued earlier is not missed.
      // Stopping comes first: requests still waiting are then discarded.
      wake_.wait(lock, [this] { return !running_ || !requests_.empty(); });
      if (!running_) return;
      request = *requests_.begin();
      requests_.erase(requests_.begin());
    }
    // Nothing is lost for good here, as the member's next packet queues the request again.
    if (ownChannel_ == 0) continue;
    if (request.video) {
      // The channel may have appeared since the request was queued, so the table is asked again.
      if (GetVideoChannel(request.channelId) < 0) Notify(true, request.channelId);
    } else if (GetVoiceChannel(request.channelId) < 0) {
      CreateRemoteVoice(request.channelId);
    }
  }
}

// The channel enters the table only after all three engine steps have succeeded, so other threads
// don't find a half-opened one. After a failure there is no entry, and the next packet leads to a
// new attempt.
void EnginePort::CreateRemoteVoice(uint16_t channelId) {
  const int channel = engine_->CreateVoiceChannel(0);
  if (channel < 0) {
    LOG4CPLUS_DEBUG(Logger(), "创建远程音频通道失败\n");
    return;
  }
  if (engine_->RegisterVoiceTransport(channel, static_cast<engine::Transport*>(&audio_)) != 0 ||
      engine_->StartVoiceReceive(channel) != 0 || engine_->StartVoicePlayout(channel) != 0) {
    LOG4CPLUS_DEBUG(Logger(), "开启远程音频通道失败\n");
    // Undone in reverse order, whichever step failed.
    engine_->StopVoicePlayout(channel);
    engine_->StopVoiceReceive(channel);
    engine_->DeregisterVoiceTransport(channel);
    engine_->DeleteVoiceChannel(channel);
    return;
  }
  int video = -1;
  {
    std::unique_lock<std::shared_mutex> lock(mapLock_);
    Channels& entry = channels_[channelId];
    entry.voice = channel;
    video = entry.video;
  }
  // The counterpart of the step in BindSessionChannel, for video that was bound first.
  if (video >= 0) engine_->ConnectAudioChannel(video, channel);
  LOG4CPLUS_DEBUG(Logger(), "创建远程音频通道成功\n");
  Notify(false, channelId);
}

void EnginePort::Notify(bool video, uint16_t channelId) {
  std::shared_lock<std::shared_mutex> lock(callbackLock_);
  if (callback_ != nullptr) callback_->OnNewRemoteChannel(video, channelId);
}

void EnginePort::CloseVoice(int channel) {
  engine_->StopVoiceReceive(channel);
  engine_->StopVoiceSend(channel);
  engine_->StopVoicePlayout(channel);
  engine_->DeregisterVoiceTransport(channel);
  engine_->DeleteVoiceChannel(channel);
}

void EnginePort::CloseVideo(int channel) {
  engine_->StopVideoSend(channel);
  engine_->StopRender(channel);
  engine_->StopVideoReceive(channel);
  engine_->DeregisterVideoTransport(channel);
  engine_->DeleteVideoChannel(channel);
}

}  // namespace meeting
