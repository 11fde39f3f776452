// The media kinds of the transport: one port allocator class and one
// channel class per kind. They add no behaviour; the class names the kind.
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

class ChatPortAllocator : public PortAllocator {
  using PortAllocator::PortAllocator;
};
class VideoPortAllocator : public PortAllocator {
  using PortAllocator::PortAllocator;
};
class VoicePortAllocator : public PortAllocator {
  using PortAllocator::PortAllocator;
};
class WBPortAllocator : public PortAllocator {
  using PortAllocator::PortAllocator;
};
class ScreenPortAllocator : public PortAllocator {
  using PortAllocator::PortAllocator;
};
class PicturePortAllocator : public PortAllocator {
  using PortAllocator::PortAllocator;
};

class VoiceChannel : public BaseChannel {
  using BaseChannel::BaseChannel;
};
class VideoChannel : public BaseChannel {
  using BaseChannel::BaseChannel;
};
class WBChannel : public BaseChannel {
  using BaseChannel::BaseChannel;
};

}  // namespace network::transport
