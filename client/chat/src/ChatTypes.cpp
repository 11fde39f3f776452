/*
 * Turns message times into local date and time texts and supplies the current time in seconds.
 */
#include "chat/ChatTypes.h"

#include <chrono>
#include <ctime>

#include "chat/ChatContext.h"

void FormatMessageDateTime(int64_t secondsSince1970, std::string& date, std::string& time) {
  date.clear();
  time.clear();
  // Zero stands for no time and leaves both texts empty.
  if (secondsSince1970 == 0) return;
  std::time_t t = static_cast<std::time_t>(secondsSince1970);
  std::tm local{};
  if (!localtime_r(&t, &local)) return;
  char buf[32];
  if (std::strftime(buf, sizeof buf, "%Y-%m-%d", &local)) date = buf;
  if (std::strftime(buf, sizeof buf, "%H:%M:%S", &local)) time = buf;
}

int64_t ChatContext::Now() const {
  // A clock set in the context takes precedence over the system clock.
  if (now) return now();
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}
