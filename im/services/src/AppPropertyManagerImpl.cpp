/*
 * Turns application properties into named text fields and sends them as blocking sets through one
 * FieldRequests tracker. Booleans, the badge number and state numbers become text here, while
 * waiting, time-outs and result codes come from the tracker. After Stop the setters return
 * kResultNotRunning, except that an empty token is refused first.
 */
#include "AppPropertyManagerImpl.h"

#include <log4cplus/loggingmacros.h>

#include "im/ResultCodes.h"

namespace im {
namespace {

const char* BoolText(bool value) { return value ? "true" : "false"; }

}  // namespace

AppPropertyManagerImpl::AppPropertyManagerImpl(IMClient* client)
    : logger_(log4cplus::Logger::getInstance("AppPropertyManagerImpl")),
      requests_(client, "quorvane:iq:appproperty") {}

const char* AppPropertyManagerImpl::StatusText(int state) {
  switch (state) {
    case 0:
      return "background";
    case 1:
      return "foreground";
    default:
      return "unknown";
  }
}

int AppPropertyManagerImpl::SetToken(const std::string& token, int ms) {
  if (token.empty()) return kResultInvalidArgument;
  // The token itself is a secret of the push service: only its length.
  LOG4CPLUS_DEBUG(logger_, "Setting a push token of " << token.size() << " bytes.");
  // The context numbers 0 to 5 follow the order of the setters; the tracker matches answers by
  // request id alone.
  return requests_.Set(0, "token", token, ms);
}

int AppPropertyManagerImpl::SetBadge(int count, int ms) {
  return requests_.Set(1, "badge", std::to_string(count), ms);
}

int AppPropertyManagerImpl::SetActivity(bool active, int ms) {
  return requests_.Set(2, "activity", BoolText(active), ms);
}

// States other than 0 and 1 are still sent: 2 goes out as "unknown".
int AppPropertyManagerImpl::SetStatus(int state, int ms) {
  return requests_.Set(3, "status", StatusText(state), ms);
}

int AppPropertyManagerImpl::SetAppId(const std::string& appId, int ms) {
  return requests_.Set(4, "appid", appId, ms);
}

int AppPropertyManagerImpl::SetProduction(bool production, int ms) {
  return requests_.Set(5, "production", BoolText(production), ms);
}

}  // namespace im
