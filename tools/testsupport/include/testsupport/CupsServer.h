// A private print server for tests: cupsd started as a child with its own
// configuration, spool and state in a temporary folder, listening on
// 127.0.0.1 and a free port and on a local socket in that folder (the
// socket is how a client proves its local user for administrative requests,
// under CUPS's default policy). Stopped and removed with the object.
//
//   testsupport::CupsServer cups;
//   cups.AddCaptureQueue("Out", folder);   // each job lands in folder/job-<id>.out
//   ... print to cups.server() ...
//   cups.WaitForJob(id);
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "testsupport/Process.h"
#include "testsupport/TempDir.h"

namespace testsupport {

class CupsServer {
 public:
  CupsServer();
  ~CupsServer();
  CupsServer(const CupsServer&) = delete;
  CupsServer& operator=(const CupsServer&) = delete;

  // What a client names as its server (cupsSetServer, CUPS_SERVER): the
  // local socket.
  const std::string& server() const { return socket_; }
  uint16_t port() const { return port_; }
  // The server's backend folder: backends put here are found by device URI.
  const std::filesystem::path& backend_dir() const { return backend_dir_; }
  const std::filesystem::path& dir() const { return temp_.path(); }

  // A raw queue whose jobs are copied, unchanged, into `folder` as
  // "job-<id>.out". Throws when the queue cannot be added.
  void AddCaptureQueue(const std::string& name, const std::filesystem::path& folder);

  // Waits until job `id` has ended; returns its final IPP job state (9
  // completed, 8 aborted, 7 cancelled) or 0 when the wait timed out (it only
  // bounds a hang).
  int WaitForJob(int id, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

  std::string ErrorLog() const;

 private:
  TempDir temp_{"quorvane-cups"};
  std::string socket_;
  uint16_t port_ = 0;
  std::filesystem::path backend_dir_;
  ProcessGuard process_;
};

}  // namespace testsupport
