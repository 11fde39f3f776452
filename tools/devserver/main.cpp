// devserver: the local server stack for trying the client on one machine.
// Starts Prosody on loopback with the operator's modules, puts the
// connection-challenge gateway in front of it, starts the file and avatar
// service stand-in, the group and meeting services, coturn as the STUN
// server and the operator's relay for calls (both named by the STUN and TURN
// directories that clients ask at login), lighttpd serving a demo update,
// creates the demo accounts (friends of each other, in one chat group, all
// but the first kept online), prints where everything is, and stops it all
// on Ctrl-C or SIGTERM.
//
//   devserver [--ephemeral] [--named-accounts] [--program-dir DIR]
//             [--clock-ahead SECONDS]
//
// Fixed ports by default (see kGatePort and the others below); --ephemeral
// picks free ones. The domain is the IM library's built-in one. The
// passwords of the accounts are printed with their digests: the server
// stores the digest the client sends. --named-accounts makes the accounts
// "alice", "bob" and "carol" with no contacts, groups or online peers
// instead (for tests that make their own). --program-dir writes the
// deployment settings and a fresh update record of this stack into a
// program folder (quorvane.xml, updater.xml), for the client and the
// updater there. The stack's time server (chrony) serves the machine's
// clock, or that clock SECONDS ahead with --clock-ahead (negative: behind),
// so that the clients' correction shows.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "DemoGroups.h"
#include "DemoUpdate.h"
#include "DevAccounts.h"
#include "OnlinePeer.h"
#include "RelayHost.h"
#include "TimeServer.h"
#include "hall/ConferenceHall.h"
#include "hall/ControlServer.h"
#include "hall/DataHall.h"
#include "imcore/Protocol.h"
#include "os/PasswordDigest.h"
#include "testsupport/ChallengeGate.h"
#include "testsupport/FileService.h"
#include "testsupport/GroupServiceProcess.h"
#include "testsupport/MeetingServiceProcess.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/StunServer.h"
#include "testsupport/TempDir.h"

namespace {

constexpr uint16_t kGatePort = 15222;         // clients connect here
constexpr uint16_t kProsodyC2sPort = 15223;   // Prosody itself, behind the gate
constexpr uint16_t kComponentPort = 15347;    // operator services (components)
constexpr uint16_t kFileServicePort = 15348;  // file and avatar service
constexpr uint16_t kUpdatePort = 15349;       // the update description and installer (https)
// The hall sessions the meeting service hands out for a meeting's media.
constexpr int kVoiceHallSession = 7001;
constexpr int kVideoHallSession = 7003;

std::vector<std::string> OperatorModules() {
  std::vector<std::string> modules;
  const std::filesystem::path dir = QUORVANE_PROSODY_PLUGIN_DIR;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("mod_", 0) == 0 && entry.path().extension() == ".lua") {
      modules.push_back(name.substr(4, name.size() - 8));
    }
  }
  return modules;
}

// The Lua table of a list of accounts ({ "10001", "10002" }).
std::string LuaList(const std::vector<devserver::DevAccount>& accounts) {
  std::string list = "{";
  for (const auto& account : accounts) list += " \"" + account.user + "\",";
  return list + " }";
}

std::string LuaNicknames(const std::vector<devserver::DevAccount>& accounts) {
  std::string table = "{";
  for (const auto& account : accounts) {
    if (!account.nickname.empty())
      table += " [\"" + account.user + "\"] = \"" + account.nickname + "\",";
  }
  return table + " }";
}

}  // namespace

int main(int argc, char** argv) {
  bool ephemeral = false;
  auto set = devserver::AccountSet::kDemo;
  std::filesystem::path program_dir;
  int64_t clock_ahead = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ephemeral") == 0) {
      ephemeral = true;
    } else if (std::strcmp(argv[i], "--named-accounts") == 0) {
      set = devserver::AccountSet::kNamed;
    } else if (std::strcmp(argv[i], "--program-dir") == 0 && i + 1 < argc) {
      program_dir = argv[++i];
    } else if (std::strcmp(argv[i], "--clock-ahead") == 0 && i + 1 < argc) {
      char* end = nullptr;
      clock_ahead = std::strtoll(argv[++i], &end, 10);
      if (*end != '\0') {
        std::fprintf(stderr, "devserver: --clock-ahead takes whole seconds\n");
        return 2;
      }
    } else {
      std::fprintf(stderr,
                   "usage: devserver [--ephemeral] [--named-accounts] [--program-dir DIR] "
                   "[--clock-ahead SECONDS]\n");
      return 2;
    }
  }
  const bool demo = set == devserver::AccountSet::kDemo;
  const auto& accounts = devserver::Accounts(set);

  // Block the stop signals before any thread or child exists, then wait for
  // them synchronously: no work in a signal handler.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  try {
    testsupport::ProsodyOptions options;
    // The IM library's built-in domain, so that a library user needs to set
    // only the CA file.
    options.domain = im::protocol::kDefaultImDomain;
    options.component_domain = std::string("svc.") + im::protocol::kDefaultImDomain;
    options.extra_modules = OperatorModules();
    options.extra_config.push_back(devserver::AccountDirectoryConfig(set));
    if (demo) {
      options.extra_config.push_back("quorvane_demo_friends = " + LuaList(accounts));
      options.extra_config.push_back("quorvane_demo_nicknames = " + LuaNicknames(accounts));
    }
    // The server tells clients where the file service listens: the service
    // starts first, and its port goes into the server's configuration.
    testsupport::TempDir file_dir("quorvane-fileservice");
    testsupport::FileService::Options file_options;
    file_options.data_dir = file_dir.path();
    file_options.port = ephemeral ? 0 : kFileServicePort;
    testsupport::FileService files(file_options);
    options.extra_config.push_back("quorvane_file_service_ip = \"127.0.0.1\"");
    options.extra_config.push_back("quorvane_file_service_port = " + std::to_string(files.port()));
    // The same service keeps the avatars: the server names it to clients
    // that upload their own picture or download a contact's.
    options.extra_config.push_back(
        "quorvane_avatar_servers = { \"127.0.0.1:" + std::to_string(files.port()) + "\" }");
    if (!ephemeral) {
      options.c2s_port = kProsodyC2sPort;
      options.component_port = kComponentPort;
    }
    const std::string group_domain = "group." + options.domain;
    const std::string meeting_domain = "meeting." + options.domain;
    options.extra_component_domains = {group_domain, meeting_domain};
    // Calls: coturn answers STUN, the operator's relay carries calls whose
    // peers cannot reach each other; the directories name them.
    testsupport::StunServer stun;
    quorvane::relay::RelayHost relay;
    if (relay.address().port() == 0) throw std::runtime_error("the relay cannot listen");
    auto directory = [&](const std::string& name, uint16_t port) {
      return testsupport::ProsodyOptions::InternalComponent{
          name + "." + options.domain,
          "quorvane_directory",
          {"quorvane_directory_servers = { { ip = \"127.0.0.1\", port = " + std::to_string(port) +
           " } }"}};
    };
    options.internal_components = {directory("stun", stun.port()),
                                   directory("turn", relay.address().port())};
    testsupport::ProsodyServer server(options);
    devserver::CreateAccounts(server, set);
    // The operator's group service; its groups live as long as the stack.
    testsupport::TempDir group_dir("quorvane-groups");
    const auto group_file = group_dir.path() / "groups.db";
    if (demo) devserver::WriteDemoGroups(group_file, server.domain());
    testsupport::GroupServiceProcess groups(server, group_file, group_domain);
    testsupport::ChallengeGate gate(server.c2s_port(), testsupport::ChallengeGate::DefaultKey(),
                                    "base64", ephemeral ? 0 : kGatePort);
    // The conference hall: discovery and media relay, the chat and the
    // whiteboard halls for meetings, and the control socket that scripts them.
    // Voice and video of a meeting are two hall sessions on the one hall
    // server; the meeting service admits each member with the meeting's pass.
    hall::ConferenceHall::Options hall_options;
    hall_options.more_session_ids = {kVideoHallSession};
    hall::ConferenceHall conference_hall(hall_options);
    hall::DataHall chat_hall({});
    // The meetings' whiteboards are kept by the service: it numbers and
    // acknowledges every record and hands late joiners the history.
    hall::DataHall::Options board_options;
    board_options.content = hall::DataHall::Content::kWhiteboard;
    board_options.keep_whiteboard_history = true;
    hall::DataHall board_hall(board_options);
    hall::ControlServer hall_control(&conference_hall, &chat_hall, &board_hall);
    // The operator's meeting service; its join answers name the halls.
    testsupport::MeetingServiceProcess meetings(
        server, {.domain = meeting_domain,
                 .hall = "127.0.0.1:" + std::to_string(conference_hall.discovery_port(0)),
                 .chat_hall = "127.0.0.1:" + std::to_string(chat_hall.discovery_port(0)),
                 .whiteboard_hall = "127.0.0.1:" + std::to_string(board_hall.discovery_port(0)),
                 .hall_session = kVoiceHallSession,
                 .video_hall_session = kVideoHallSession,
                 .hall_control_port = hall_control.port()});

    // The demo update, over https with the server's own certificate (it
    // names 127.0.0.1 too), so that the stack's one CA covers everything.
    const auto cert_dir = server.ca_cert_path().parent_path();
    devserver::UpdateSite updates(cert_dir / (server.domain() + ".crt"),
                                  cert_dir / (server.domain() + ".key"),
                                  ephemeral ? 0 : kUpdatePort);
    devserver::TimeServer time_server(clock_ahead);
    if (!program_dir.empty()) {
      devserver::WriteProgramSettings(program_dir, {.gate_port = gate.port(),
                                                    .domain = server.domain(),
                                                    .ca_file = server.ca_cert_path(),
                                                    .description_url = updates.DescriptionUrl(),
                                                    .time_server_port = time_server.port()});
    }
    // Everyone but the first demo account stays online, so that the first
    // finds its friends there.
    testsupport::TempDir peer_dir("quorvane-peers");
    std::vector<std::unique_ptr<devserver::OnlinePeer>> peers;
    if (demo) {
      for (size_t i = 1; i < accounts.size(); ++i) {
        peers.push_back(std::make_unique<devserver::OnlinePeer>(
            devserver::OnlinePeer::Login{.gate_port = gate.port(),
                                         .domain = server.domain(),
                                         .ca_file = server.ca_cert_path(),
                                         .user = accounts[i].user,
                                         .digest = os::HashPassword(accounts[i].password),
                                         .data_dir = peer_dir.path() / accounts[i].user}));
      }
    }

    std::cout << "Quorvane development server stack\n"
              << "  XMPP through the connection gateway: 127.0.0.1:" << gate.port() << "  domain "
              << server.domain() << "\n"
              << "  Prosody client port (no gateway):   127.0.0.1:" << server.c2s_port() << "\n"
              << "  component port:                     127.0.0.1:" << server.component_port()
              << "  (" << server.component_domain() << "; group service " << group_domain
              << "; meeting service " << meeting_domain << ")\n"
              << "  file and avatar service:            127.0.0.1:" << files.port() << "\n"
              << "  STUN server (coturn):               127.0.0.1:" << stun.port() << "  (stun."
              << server.domain() << ")\n"
              << "  relay for calls:                    " << relay.address().ToString()
              << "  (turn." << server.domain() << ")\n"
              << "  conference hall discovery:          127.0.0.1:"
              << conference_hall.discovery_port(0) << "  (media " << conference_hall.rtp_port(0)
              << "/" << conference_hall.rtcp_port(0) << ")\n"
              << "  chat hall discovery:                127.0.0.1:" << chat_hall.discovery_port(0)
              << "  (TCP " << chat_hall.tcp_port(0) << ")\n"
              << "  whiteboard hall discovery:          127.0.0.1:" << board_hall.discovery_port(0)
              << "  (TCP " << board_hall.tcp_port(0) << ")\n"
              << "  hall control (one command a line):  127.0.0.1:" << hall_control.port()
              << "  (send \"help\")\n"
              << "  time server (chrony, SNTP):         127.0.0.1:" << time_server.port() << "  ("
              << time_server.ahead_seconds() << " s ahead of this machine)\n"
              << "  update description (https):         " << updates.DescriptionUrl()
              << "  (version " << devserver::kDemoVersion << "; the demo installer writes to "
              << updates.installer_log().string() << ")\n"
              << "  CA certificate of the server:       " << server.ca_cert_path().string() << "\n"
              << "  server log:                         " << server.log_path().string() << "\n"
              << "  operator modules:";
    for (const auto& m : options.extra_modules) std::cout << " " << m;
    std::cout << "\n  IM library settings: the built-in IM domain and connection key; the CA file "
                 "above\n"
              << "  accounts (the server stores the password's digest: the library sends it; a "
                 "stock XMPP\n"
              << "  client logs in with the digest as its password, over TLS, non-SASL):\n";
    for (const auto& account : accounts) {
      std::cout << "    " << account.user << "@" << server.domain() << "  password "
                << account.password << "  digest " << os::HashPassword(account.password)
                << "  e-mail " << account.email;
      if (!account.phone.empty()) std::cout << "  phone " << account.phone;
      if (!account.nickname.empty()) std::cout << "  nickname " << account.nickname;
      std::cout << "\n";
    }
    if (demo) {
      std::cout << "  the accounts are friends of each other (in 我的好友) and members of the "
                   "chat group "
                << devserver::kDemoGroupName << "; all but " << accounts.front().user
                << " stay online\n";
    }
    if (!program_dir.empty()) {
      std::cout << "  settings of this stack written to:  "
                << (program_dir / "quorvane.xml").string() << ", "
                << (program_dir / "updater.xml").string() << "\n";
    }
    std::cout << "gate-port " << gate.port() << "\n"
              << "file-service-port " << files.port() << "\n"
              << "hall-discovery-port " << conference_hall.discovery_port(0) << "\n"
              << "hall-chat-discovery-port " << chat_hall.discovery_port(0) << "\n"
              << "hall-wb-discovery-port " << board_hall.discovery_port(0) << "\n"
              << "hall-control-port " << hall_control.port() << "\n"
              << "stun-port " << stun.port() << "\n"
              << "relay-port " << relay.address().port() << "\n"
              << "update-port " << updates.port() << "\n"
              << "time-server-port " << time_server.port() << "\n"
              << "Press Ctrl-C to stop." << std::endl;

    int signal_number = 0;
    sigwait(&stop, &signal_number);
    std::cout << "stopping" << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "devserver: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
