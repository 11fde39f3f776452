// Application properties: what the client application tells the server
// about itself (push token, badge, activity, state, application id,
// production flag). Every call blocks until the answer or its time-out.
#pragma once

#include <log4cplus/logger.h>

#include "FieldRequests.h"
#include "im/Services.h"

namespace im {

class AppPropertyManagerImpl : public AppPropertyManager {
 public:
  explicit AppPropertyManagerImpl(IMClient* client);
  void Stop() { requests_.Stop(); }
  // The request tracker, which answers reach (tests feed it answers).
  FieldRequests& Requests() { return requests_; }

  int SetToken(const std::string& token, int ms) override;
  int SetBadge(int count, int ms) override;
  int SetActivity(bool active, int ms) override;
  int SetStatus(int state, int ms) override;
  int SetAppId(const std::string& appId, int ms) override;
  int SetProduction(bool production, int ms) override;

  // The "status" value of a state number.
  static const char* StatusText(int state);

 private:
  log4cplus::Logger logger_;
  FieldRequests requests_;
};

}  // namespace im
