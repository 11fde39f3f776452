// Any bytes as one stanza from the meeting service, read by a logged-in
// meeting client with a running meeting: no crash, no leak, no undefined
// behaviour. The first byte chooses how the stanza arrives.
#include <cstddef>
#include <cstdint>
#include <string>

#include "MeetingTestSupport.h"

namespace {

struct Client {
  Client() {
    context.mode = meeting::MeetingModeForwarding;
    logged.component.InstallMeeting(std::make_unique<meetingtest::StateOnlyMeeting>(
        meeting::MID(int64_t{42}), im::UID("10001@localhost"), &context));
    logged.component.AddHandler(&handler);
  }
  meeting::JoinContext context;
  meetingtest::LoggedIn logged;
  meetingtest::HandlerRecorder handler;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  static Client* client = new Client;
  auto stanza = meetingtest::Parse(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  if (!stanza) return 0;
  meeting::MeetingComponent& component = client->logged.component;
  switch (data[0] % 4) {
    case 0:
      component.handlePresence(stanza.get());
      break;
    case 1:
      component.handleMessage(stanza.get(), nullptr);
      break;
    default:
      component.handleIqID(stanza.get(), data[0] / 4 % 30);
      break;
  }
  // A meeting ended by an event is started again, so that every path stays
  // reachable.
  if (!component.IsCurrentMeeting(meeting::MID(int64_t{42}))) {
    component.InstallMeeting(std::make_unique<meetingtest::StateOnlyMeeting>(
        meeting::MID(int64_t{42}), im::UID("10001@localhost"), &client->context));
  }
  client->handler.Clear();
  return 0;
}
