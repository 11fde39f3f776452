// A member's "status" request in a call: every callback hears it; while the
// call runs, the member it names gets an entry and the sender is offered
// session ids (the voice object one of type "voice", the video object one
// of type "voice" and one of type "video"). Outside a running call, and for
// the own user, nothing more happens.
#include <gloox/tag.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CallLoopback.h"
#include "CallTestSupport.h"
#include "P2PVideoImpl.h"
#include "P2PVoiceImpl.h"
#include "media/EngineHost.h"
#include "network/session/SessionManager.h"

namespace p2p {
namespace {

class StatusEvents : public P2PCallback {
 public:
  void OnInvite(bool, const im::UID&, bool) override {}
  void OnCancel(bool) override {}
  void OnAnsweredElsewhere(bool) override {}
  void OnAccept(bool, const im::UID&) override {}
  void OnRefuse(bool, const im::UID&, std::u16string) override {}
  void OnAddUser(bool, const im::UID&) override {}
  void OnConnectFailed(bool, const im::UID&) override {}
  void OnConnectionLost(bool, const im::UID&) override {}
  void OnStatus(bool video, const im::UID& from) override {
    heard.push_back((video ? "video " : "voice ") + from.UserName());
  }
  void OnUserCommand(const im::UID&, std::string,
                     const std::map<std::string, std::string>&) override {}
  void QueryRenderWindow(const im::UID&, ui::HWND*, int*, float*, float*, float*, float*) override {
  }
  void OnConnected(const im::UID&, bool, bool) override {}
  std::vector<std::string> heard;  // the parse thread is the test's own
};

struct Row {
  const char* name;
  bool video;
  bool accepted;       // the invitation was accepted: the call runs
  const char* joiner;  // the member the status request names
  bool entry;          // the named member gets an entry
  std::vector<std::string> offers;  // session-id requests to the sender
};

TEST(CallStatus, ARunningCallOffersTheSenderSessionIdsForTheMemberItNames) {
  const std::vector<Row> rows = {
      {"voice, running", false, true, "30003@localhost", true, {"voice"}},
      {"voice, still invited", false, false, "30003@localhost", false, {}},
      {"voice, names the own user", false, true, "20002@localhost", false, {}},
      {"video, running", true, true, "30003@localhost", true, {"voice", "video"}},
      {"video, still invited", true, false, "30003@localhost", false, {}},
      {"video, names the own user", true, true, "20002@localhost", false, {}},
  };
  const im::UID alice("10001@localhost"), carol("30003@localhost");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    network::session::VoiceSessionManager voice_ids;
    network::session::VideoSessionManager video_ids;
    network::session::SessionManagerHandle voice_handle{&voice_ids}, video_handle{&video_ids};
    auto engine = engine::CreateEngine(engine::ManualClock());
    CallMedia media;
    media.voice_sessions = &voice_handle;
    media.video_sessions = &video_handle;
    media.engine = engine->GetWrapper();
    media.engine_interface = engine->GetInterface();
    calltest::RecordingClient client("20002");
    std::unique_ptr<P2PVoiceImpl> call;
    if (row.video) {
      call = std::make_unique<P2PVideoImpl>(
          &client, [] { return true; }, media);
    } else {
      call = std::make_unique<P2PVoiceImpl>(
          kVoiceProfile, &client, [] { return true; }, media);
    }
    ASSERT_EQ(call->Run(), 0);
    StatusEvents events;
    ASSERT_EQ(call->AddCallback(&events), 0);
    const std::string profile = row.video ? kVideoProfile : kVoiceProfile;
    auto request = [&](const std::string& media_xml) {
      std::unique_ptr<gloox::Tag> iq = calltest::Parse(
          "<iq type='set' from='10001@localhost/pc' id='r1'><si xmlns='" +
          std::string(kSiNamespace) + "' id='c1' profile='" + profile + "'><media xmlns='" +
          profile + "' " + media_xml + "</media></si></iq>");
      return call->handleIq(alice, iq->findChild("si"), "r1");
    };
    ASSERT_TRUE(request("action='invite'><joiner jid='30003@localhost' status='waiting'/>"));
    if (row.accepted) {
      ASSERT_EQ(call->Accept(), 0);
    }
    client.Take();

    ASSERT_TRUE(request(std::string("action='status'><joiner jid='") + row.joiner +
                        "' status='connected'/>"));
    EXPECT_EQ(events.heard, std::vector<std::string>{(row.video ? "video " : "voice ") +
                                                     std::string("10001")});
    EXPECT_EQ(call->HasEntry(carol), row.entry);
    std::vector<std::string> offers;
    for (const std::string& stanza : client.Take()) {
      EXPECT_NE(stanza.find("to='10001@localhost'"), std::string::npos) << stanza;
      EXPECT_NE(stanza.find("action='sessionid'"), std::string::npos) << stanza;
      EXPECT_NE(stanza.find("<needreply/>"), std::string::npos) << stanza;
      const size_t type = stanza.find("stype='");
      ASSERT_NE(type, std::string::npos) << stanza;
      offers.push_back(stanza.substr(type + 7, stanza.find('\'', type + 7) - type - 7));
    }
    EXPECT_EQ(offers, row.offers);
    call->RemoveCallback(&events);
  }
}

}  // namespace
}  // namespace p2p
