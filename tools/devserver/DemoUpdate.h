// The demo update of the local server stack: an update description naming a
// newer version and its installer, served over https by lighttpd with the
// stack's test CA, and the settings a program folder needs to find it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "testsupport/ServerStart.h"
#include "testsupport/TempDir.h"

namespace devserver {

// The version the demo description announces, newer than the client's own.
inline constexpr char kDemoVersion[] = "3.6.0.1";

class UpdateSite {
 public:
  // Serves <dir>/www on 127.0.0.1:`port` (0: a free one) with the server
  // certificate and key (signed by the stack's CA); throws
  // std::runtime_error when lighttpd does not start.
  UpdateSite(const std::filesystem::path& cert, const std::filesystem::path& key, uint16_t port);
  uint16_t port() const { return server_.port; }
  std::string DescriptionUrl() const { return Url("/latestVersion.xml"); }
  // Where the demo installer writes what it was asked to do.
  const std::filesystem::path& installer_log() const { return installer_log_; }

 private:
  std::string Url(const std::string& path) const;
  void Publish() const;

  testsupport::TempDir dir_{"quorvane-updates"};
  std::filesystem::path www_;
  std::filesystem::path installer_log_;
  testsupport::StartedServer server_;
};

struct ProgramSettings {
  uint16_t gate_port = 0;
  std::string domain;
  std::filesystem::path ca_file;
  std::string description_url;
  uint16_t time_server_port = 0;  // the stack's SNTP server on 127.0.0.1
};

// Writes the deployment settings ("quorvane.xml": server, domain, CA file,
// time server)
// and a fresh update record ("updater.xml": where the description is, the
// running version, nothing downloaded) into a program folder, so that the
// client and the updater there use this stack. Throws std::runtime_error
// when the folder cannot be written.
void WriteProgramSettings(const std::filesystem::path& program_dir,
                          const ProgramSettings& settings);

}  // namespace devserver
