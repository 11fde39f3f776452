// What the chat windows hand the media engine to hear about a voice
// message's recording and playback; both operations run on the engine's
// thread.
#pragma once

#include "media/Transport.h"

namespace im {

class RecorderCallback : public mirthwane::RecorderCallback {
 public:
  void OnRecordFinished(const char* bytes, int count, int durationMs) override = 0;
  void OnPlayFinished() override = 0;
};

}  // namespace im
