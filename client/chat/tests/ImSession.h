// The IM library of the test process logged in to the test's Prosody
// through its challenge gate, and the line that connects a client driver to
// the same server, for the chat tests that run real sessions.
#pragma once

#include <string>

#include "im/ManagerBase.h"
#include "imcore/Protocol.h"
#include "managers/Settings.h"
#include "testsupport/ChallengeGate.h"
#include "testsupport/ProsodyServer.h"

namespace chattest {

constexpr int kSessionWaitMs = 20000;  // only bounds a hang

// Points the library at the server and starts it; null when it did not start.
inline im::ManagerBase* StartLibrary(const testsupport::ProsodyServer& server) {
  im::protocol::SetImDomain(server.domain());
  im::ClientSettings settings;
  settings.caCerts = {server.ca_cert_path().string()};
  settings.connectionKey = testsupport::ChallengeGate::DefaultKey();
  im::SetClientSettings(settings);
  im::ManagerBase* root = im::ManagerBase::GetInstance();
  return root->Run() == 0 ? root : nullptr;
}

// Connects through the gate and logs in as `jid`: 0, or the failing result.
inline int LogIn(im::ManagerBase* root, const testsupport::ChallengeGate& gate, const std::string& jid,
                 const std::string& digest) {
  if (const int connected = root->Connect("127.0.0.1", gate.port(), kSessionWaitMs)) return connected;
  im::LoginInfo login;
  login.FillByUID(im::UID(jid), digest, im::OnlineStatusAvailable, u"", "windows");
  return root->GetAccountManager()->Login(login, kSessionWaitMs);
}

// The server of the chat roads that carry files: encrypted connections, the
// program's modules and IM services, and the file service component pointed
// at the file-service stand-in on this port.
inline testsupport::ProsodyOptions FileRoadOptions(int fileServicePort) {
  testsupport::ProsodyOptions options;
  options.require_encryption = true;
  options.component_domain = "system.localhost";
  options.extra_component_domains = {"file.localhost"};
  options.extra_modules = {"quorvane_auth", "quorvane_contact", "private", "quorvane_services"};
  options.extra_config = {"quorvane_file_service_ip = \"127.0.0.1\"",
                          "quorvane_file_service_port = " + std::to_string(fileServicePort)};
  return options;
}

// The client driver's "connect" command for the same server.
inline std::string DriverConnect(const testsupport::ProsodyServer& server, const testsupport::ChallengeGate& gate) {
  return "connect 127.0.0.1 " + std::to_string(gate.port()) + " " + server.domain() + " " +
         server.ca_cert_path().string();
}

}  // namespace chattest
