// The media kinds of the transport: one port allocator class and one
// channel class per kind. They add no behaviour; the class names the kind.
// Each stops its messages first thing in its destructor, so that no message
// thread dispatches to an object whose destruction has begun.
#pragma once

#include "net/transport/BaseChannel.h"
#include "net/transport/PortAllocator.h"

namespace network::transport {

// Media kinds, the keys of the transport context's allocator registry.
enum MediaKind : int {
  kMediaChat = 0,
  kMediaVideo = 1,
  kMediaVideoSecond = 2,
  kMediaVoice = 3,
  kMediaVoiceSecond = 4,
  kMediaWhiteboard = 5,
  kMediaScreen = 6,
  kMediaPicture = 7,
};
constexpr int kMediaKindCount = 8;

class ChatPortAllocator final : public PortAllocator {
 public:
  using PortAllocator::PortAllocator;
  ~ChatPortAllocator() override { Quiesce(); }
};
class VideoPortAllocator final : public PortAllocator {
 public:
  using PortAllocator::PortAllocator;
  ~VideoPortAllocator() override { Quiesce(); }
};
class VoicePortAllocator final : public PortAllocator {
 public:
  using PortAllocator::PortAllocator;
  ~VoicePortAllocator() override { Quiesce(); }
};
class WBPortAllocator final : public PortAllocator {
 public:
  using PortAllocator::PortAllocator;
  ~WBPortAllocator() override { Quiesce(); }
};
class ScreenPortAllocator final : public PortAllocator {
 public:
  using PortAllocator::PortAllocator;
  ~ScreenPortAllocator() override { Quiesce(); }
};
class PicturePortAllocator final : public PortAllocator {
 public:
  using PortAllocator::PortAllocator;
  ~PicturePortAllocator() override { Quiesce(); }
};

class VoiceChannel final : public BaseChannel {
 public:
  using BaseChannel::BaseChannel;
  ~VoiceChannel() override { Quiesce(); }
};
class VideoChannel final : public BaseChannel {
 public:
  using BaseChannel::BaseChannel;
  ~VideoChannel() override { Quiesce(); }
};
class WBChannel final : public BaseChannel {
 public:
  using BaseChannel::BaseChannel;
  ~WBChannel() override { Quiesce(); }
};

}  // namespace network::transport
