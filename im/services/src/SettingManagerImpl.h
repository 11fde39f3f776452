// The per-user switches the server keeps: push messages, the message sound
// reminder and the sound of the other client kind. Every call blocks until
// the answer or its time-out.
#pragma once

#include "FieldRequests.h"
#include "im/Services.h"

namespace im {

class SettingManagerImpl : public SettingManager {
 public:
  explicit SettingManagerImpl(IMClient* client);
  void Stop() { requests_.Stop(); }
  // The request tracker, which answers reach (tests feed it answers).
  FieldRequests& Requests() { return requests_; }

  int SetPushMessage(bool enabled, int ms) override;
  int GetPushMessage(bool& enabled, int ms) override;
  int SetMsgSoundRemind(bool enabled, int ms) override;
  int SetUixSound(bool enabled, int ms) override;
  int GetAllSettings(UserSettings& settings, int ms) override;

 private:
  FieldRequests requests_;
};

}  // namespace im
