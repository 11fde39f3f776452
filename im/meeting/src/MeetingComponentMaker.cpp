// Makes the meeting client the root object's meetings component.
#include <atomic>
#include <memory>

#include "ForwardingMeeting.h"
#include "MeetingComponent.h"
#include "managers/Components.h"
#include "managers/Settings.h"
#include "xmpp/IMClient.h"

namespace meeting {
namespace {

// Both pointers are only held here, not owned, and stay null until SetMeetingMediaEngine runs.
std::atomic<engine::Interface*> g_engine_interface{nullptr};
std::atomic<engine::EngineWrapper*> g_engine_wrapper{nullptr};

}  // namespace

// Call this before the join that is to use the engine. A later call changes only what meetings
// made afterwards receive.
void SetMeetingMediaEngine(engine::Interface* engine_interface, engine::EngineWrapper* wrapper) {
  g_engine_interface.store(engine_interface);
  g_engine_wrapper.store(wrapper);
}

namespace {

class MeetingPart : public im::Component {
 public:
  explicit MeetingPart(const im::ComponentContext& context)
      : component_(context.client, Settings(context.client)) {
    // Forwarding joins run through the conference hall and the process's
    // media engine.
    component_.SetMeetingMaker(
        [](const MeetingRequest& request, const im::UID& self, JoinContext* joinContext) {
          // The pointers are loaded on each request, not when the part is built, so an engine set
          // after construction still reaches the next meeting.
          return std::make_unique<ForwardingMeeting>(
              request.mid, self, joinContext,
              MeetingEngine{g_engine_interface.load(), g_engine_wrapper.load()});
        });
  }

  int Initialize() override { return component_.Init(); }
  void Stop() override { component_.Destroy(); }
  // This and the two accessors below hand out pointers into component_, so they are valid only
  // while this part lives.
  im::AccountManagerCallBack* AccountCallBack() override { return &component_; }
  MeetingManager* AsMeetingManager() override { return &component_; }
  MeetingArrange* AsMeetingArrange() override { return &component_; }

 private:
  // Static because it runs in the initializer list, before component_ exists. A configured domain
  // wins; otherwise a client on server example.org gives meeting.example.org. With no client
  // either, the domain stays empty.
  static MeetingSettings Settings(im::IMClient* client) {
    const im::ClientSettings settings = im::GetClientSettings();
    MeetingSettings meeting;
    meeting.serviceDomain = settings.meetingServiceDomain;
    if (meeting.serviceDomain.empty() && client != nullptr) {
      meeting.serviceDomain = "meeting." + client->jid().server();
    }
    meeting.protocolHost = settings.meetingProtocolHost;
    return meeting;
  }

  MeetingComponent component_;
};

// Initialising this constant is what registers the maker; its value carries no information.
const bool kRegistered = [] {
  im::RegisterComponentMaker(im::ComponentKind::kMeetings, [](const im::ComponentContext& context) {
    return std::make_unique<MeetingPart>(context);
  });
  return true;
}();

}  // namespace
}  // namespace meeting
