// A real Prosody XMPP server for tests, on 127.0.0.1 with free ports, its own
// temporary configuration and data folder and a test CA made at start.
//
//   testsupport::ProsodyServer server;          // started, ready to accept
//   server.CreateAccount("alice", "secret");
//   connect to 127.0.0.1:server.c2s_port(), trust server.ca_cert_path()
//
// Put a testsupport::ChallengeGate in front of it to talk to it the way the
// client does (see ChallengeGate.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/Process.h"
#include "testsupport/TempDir.h"

namespace testsupport {

struct ProsodyOptions {
  std::string domain = "localhost";
  std::string component_domain = "svc.localhost";
  std::string component_secret = "component-secret";
  // Further external components (each its own domain, the same secret).
  std::vector<std::string> extra_component_domains;
  // Components run by a module inside the server: its domain, the module
  // (found like extra_modules) and lines of its own settings.
  struct InternalComponent {
    std::string domain;
    std::string module;
    std::vector<std::string> config;
  };
  std::vector<InternalComponent> internal_components;
  bool starttls = true;            // offer STARTTLS with the test CA's certificate
  bool require_encryption = false; // c2s_require_encryption
  // Modules loaded in addition to the standard set (roster, presence,
  // messages, vCard, ping, offline, register, legacy login, disco). Modules
  // of tools/devserver/prosody/ are found by name ("quorvane_auth").
  std::vector<std::string> extra_modules;
  // Lines appended verbatim to the global section of the configuration.
  std::vector<std::string> extra_config;
  // Ports on 127.0.0.1; 0 picks a free one.
  uint16_t c2s_port = 0;
  uint16_t component_port = 0;
  // Keep the folder (configuration, data, log) here instead of a temporary
  // one that is removed with the server.
  std::filesystem::path state_dir;
};

class ProsodyServer {
 public:
  // Starts the server and waits until its client port accepts; throws
  // std::runtime_error with the server's log when it does not start.
  explicit ProsodyServer(ProsodyOptions options = {});
  ~ProsodyServer();
  ProsodyServer(const ProsodyServer&) = delete;
  ProsodyServer& operator=(const ProsodyServer&) = delete;

  const std::string& domain() const { return options_.domain; }
  const std::string& component_domain() const { return options_.component_domain; }
  const std::string& component_secret() const { return options_.component_secret; }
  uint16_t c2s_port() const { return c2s_port_; }
  uint16_t component_port() const { return component_port_; }
  pid_t pid() const { return process_.pid(); }
  // PEM file of the CA that signed the server certificate.
  const std::filesystem::path& ca_cert_path() const { return ca_cert_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  const std::filesystem::path& log_path() const { return log_path_; }
  std::string ReadLog() const;

  // Creates an account with prosodyctl; throws on failure.
  void CreateAccount(const std::string& user, const std::string& password);
  void Stop();
  // Stops and starts again on the same ports with the same data.
  void Restart();

 private:
  void WriteConfig();
  // Starts the server and waits until it serves; false when one of its
  // ports was taken by another process (the server is stopped then).
  bool Launch();

  ProsodyOptions options_;
  std::optional<TempDir> temp_dir_;
  std::filesystem::path dir_;
  std::filesystem::path config_path_;
  std::filesystem::path data_dir_;
  std::filesystem::path log_path_;
  std::filesystem::path ca_cert_;
  uint16_t c2s_port_ = 0;
  uint16_t component_port_ = 0;
  ProcessGuard process_;
};

}  // namespace testsupport
