/*
 * Runs a private Prosody server for a test, with its own configuration, certificates, data and log
 * in one directory. The constructor settles directory and ports, then writes the configuration and
 * launches until the server holds both ports. Launch judges success from the server's log, since
 * an open port alone does not tell whose it is. A restart reuses the configuration, ports and data
 * already in place.
 */
#include "testsupport/ProsodyServer.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "testsupport/Certificates.h"
#include "testsupport/Net.h"

namespace testsupport {
namespace {

constexpr auto kStartTimeout = std::chrono::seconds(15);
constexpr int kPortAttempts = 5;

// Quotes a text for the Lua configuration, with a backslash before each quote and backslash: a"b
// becomes "a\"b".
std::string LuaString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Items a and b give { "a"; "b"; }, and an empty list gives { }, both valid Lua tables.
std::string LuaList(const std::vector<std::string>& items) {
  std::string out = "{ ";
  for (const auto& item : items) out += LuaString(item) + "; ";
  return out + "}";
}

}  // namespace

ProsodyServer::ProsodyServer(ProsodyOptions options) : options_(std::move(options)) {
  // A directory given by the caller is created if missing and otherwise used as it is, so data and
  // log of an earlier server may already be there. Without one, the object holds a temporary
  // directory.
  if (options_.state_dir.empty()) {
    temp_dir_.emplace("quorvane-prosody");
    dir_ = temp_dir_->path();
  } else {
    dir_ = options_.state_dir;
    std::filesystem::create_directories(dir_);
  }
  config_path_ = dir_ / "prosody.cfg.lua";
  data_dir_ = dir_ / "data";
  log_path_ = dir_ / "prosody.log";
  std::filesystem::create_directories(data_dir_);
  c2s_port_ = options_.c2s_port != 0 ? options_.c2s_port : FreeTcpPort();
  component_port_ = options_.component_port != 0 ? options_.component_port : FreeTcpPort();
  const auto certs = MakeTestCertificates(dir_ / "certs", options_.domain,
                                          {options_.domain, options_.component_domain, "127.0.0.1"});
  ca_cert_ = certs.ca_cert;
  // A port found free may be taken by another process before the server
  // binds it: then the server is started again on other free ports.
  for (int attempt = 0;; ++attempt) {
    WriteConfig();
    if (Launch()) break;
    // New ports are tried only when both were picked here; a port the caller asked for must not
    // change silently. Counting from zero, attempt 4 is the fifth and last.
    const bool chosen_here = options_.c2s_port == 0 && options_.component_port == 0;
    if (!chosen_here || attempt == kPortAttempts - 1) {
      throw std::runtime_error("Prosody could not open its ports:\n" + ReadLog());
    }
    c2s_port_ = FreeTcpPort();
    component_port_ = FreeTcpPort();
  }
}

ProsodyServer::~ProsodyServer() { Stop(); }

// Writes the whole file anew from the options and the current ports, so it must run again after a
// port changes and before Launch.
void ProsodyServer::WriteConfig() {
  std::vector<std::string> modules = {"roster", "saslauth", "legacyauth", "register", "vcard",
                                      "ping",   "offline",  "disco",      "posix"};
  if (options_.starttls) modules.push_back("tls");
  for (const auto& m : options_.extra_modules) modules.push_back(m);

  const auto certs = dir_ / "certs";
  std::ofstream cfg(config_path_);
  cfg << "-- Written by the test fixture; removed with the server.\n"
      << "run_as_root = true\n"
      << "daemonize = false\n"
      << "pidfile = " << LuaString((dir_ / "prosody.pid").string()) << "\n"
      << "data_path = " << LuaString(data_dir_.string()) << "\n"
      << "certificates = " << LuaString(certs.string()) << "\n"
      << "plugin_paths = { " << LuaString(QUORVANE_PROSODY_PLUGIN_DIR) << " }\n"
      << "log = { { levels = { min = \"info\" }, to = \"file\", filename = "
      << LuaString(log_path_.string()) << " } }\n"
      << "interfaces = { \"127.0.0.1\" }\n"
      << "c2s_ports = { " << c2s_port_ << " }\n"
      << "c2s_interfaces = { \"127.0.0.1\" }\n"
      << "s2s_ports = { }\n"
      << "component_ports = { " << component_port_ << " }\n"
      << "component_interfaces = { \"127.0.0.1\" }\n"
      << "modules_enabled = " << LuaList(modules) << "\n"
      << "modules_disabled = { \"s2s\" }\n"
      << "authentication = \"internal_plain\"\n"
      << "storage = \"internal\"\n"
      << "c2s_require_encryption = " << (options_.require_encryption ? "true" : "false") << "\n"
      // Every stanza goes out at once: with Nagle's algorithm the server
      // held an answer written right after another stanza until the peer's
      // delayed acknowledgement came, some 40 ms (a meeting's join waited
      // that long in about half the entries).
      << "network_settings = { nagle = false }\n"
      << "allow_unencrypted_plain_auth = true\n"
      << "allow_registration = true\n"
      << "min_seconds_between_registrations = 0\n"
      << "ssl = { certificate = " << LuaString((certs / (options_.domain + ".crt")).string())
      << "; key = " << LuaString((certs / (options_.domain + ".key")).string()) << "; }\n";
  // In Prosody's configuration a setting belongs to the last host or component named above it.
  // These lines therefore come before the first VirtualHost to apply globally.
  for (const auto& line : options_.extra_config) cfg << line << "\n";
  cfg << "VirtualHost " << LuaString(options_.domain) << "\n"
      << "Component " << LuaString(options_.component_domain) << "\n"
      << "  component_secret = " << LuaString(options_.component_secret) << "\n";
  for (const auto& domain : options_.extra_component_domains) {
    cfg << "Component " << LuaString(domain) << "\n"
        << "  component_secret = " << LuaString(options_.component_secret) << "\n";
  }
  // These components are served by a module inside Prosody, so they name that module and get no
  // secret. Their own lines follow directly to fall into their section.
  for (const auto& component : options_.internal_components) {
    cfg << "Component " << LuaString(component.domain) << " " << LuaString(component.module)
        << "\n";
    for (const auto& line : component.config) cfg << "  " << line << "\n";
  }
  // A stream keeps its error state, so this one check also notices a failed open.
  if (!cfg) throw std::runtime_error("cannot write " + config_path_.string());
}

// Returns true once both services are active and false when a port was taken, which the
// constructor answers with new ports. Any other failure throws, with the log in the message.
bool ProsodyServer::Launch() {
  std::error_code ignored;
  // The log outlives a restart. Its size before the launch marks where the new text begins;
  // without that mark, messages from the previous run would pass for this one's.
  const auto log_start = std::filesystem::exists(log_path_, ignored)
                             ? std::filesystem::file_size(log_path_, ignored)
                             : 0;
  ProcessGuard::Options opts;
  opts.working_dir = dir_;
  opts.stdout_file = dir_ / "prosody.out";
  opts.stderr_file = dir_ / "prosody.out";
  // The assignment first stops any process still held. With -F the server stays in the foreground,
  // so the guard watches the server itself.
  process_ = ProcessGuard({"prosody", "--config", config_path_.string(), "-F"}, opts);
  // Both loops below share this deadline, so the whole start is held to one limit.
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  // The short wait per round lets an exited server be noticed early rather than at the deadline.
  while (!WaitForTcpListener(c2s_port_, std::chrono::milliseconds(50))) {
    if (!process_.running() || std::chrono::steady_clock::now() >= deadline) {
      process_.Stop();
      std::ifstream out(dir_ / "prosody.out");
      std::stringstream text;
      text << out.rdbuf();
      throw std::runtime_error("Prosody did not start:\n" + text.str() + "\n" + ReadLog());
    }
  }
  // Something listens on the client port; that it is this server shows in
  // its log, which also tells when a port was taken by someone else.
  for (;;) {
    const std::string log = ReadLog();
    const std::string fresh = log.size() > log_start ? log.substr(log_start) : std::string();
    // The failure is looked for before success, because one port can open while the other does
    // not.
    if (fresh.find("Failed to open server port") != std::string::npos) {
      process_.Stop();
      return false;
    }
    if (fresh.find("Activated service 'c2s'") != std::string::npos &&
        fresh.find("Activated service 'component'") != std::string::npos) {
      return true;
    }
    if (!process_.running() || std::chrono::steady_clock::now() >= deadline) {
      process_.Stop();
      throw std::runtime_error("Prosody did not start:\n" + log);
    }
    // The log has no notification to wait on: polled until the deadline.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string ProsodyServer::ReadLog() const {
  std::ifstream in(log_path_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// prosodyctl gets the server's own configuration file, so the account goes into the same data
// directory. A time-out in RunProgram gives exit code -1 and throws here too.
void ProsodyServer::CreateAccount(const std::string& user, const std::string& password) {
  RunResult r = RunProgram({"prosodyctl", "--config", config_path_.string(), "register", user,
                            options_.domain, password});
  if (r.exit_code != 0) {
    throw std::runtime_error("prosodyctl register " + user + " failed: " + r.output);
  }
}

void ProsodyServer::Stop() { process_.Stop(); }

// Clients may already know the ports, so no others are tried; a port lost in the meantime becomes
// an exception.
void ProsodyServer::Restart() {
  Stop();
  if (!Launch()) throw std::runtime_error("Prosody could not open its ports again:\n" + ReadLog());
}

}  // namespace testsupport
