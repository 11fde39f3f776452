// The file and avatar service stand-in (tools/fileservice) started as a child
// process on 127.0.0.1 and a free port, with its data under a folder the
// caller gives:
//
//   testsupport::FileService service({.data_dir = dir.path()});
//   connect to 127.0.0.1:service.port(): challenge, then file or avatar requests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "testsupport/Process.h"

namespace testsupport {

class FileService {
 public:
  struct Options {
    std::filesystem::path data_dir;
    // "" or one of the faults listed in tools/fileservice/main.cpp.
    std::string fault;
    // Every request text is appended here (0x1E after each); empty: none.
    std::filesystem::path requests_file;
    uint64_t max_file_bytes = 0;  // 0: the stand-in's own limit
    std::string key;              // empty: the default connection key
    uint16_t port = 0;            // 0: a free port
  };

  explicit FileService(Options options);
  ~FileService();

  uint16_t port() const { return port_; }
  // The request texts recorded so far, in arrival order.
  std::string RequestsText() const;

 private:
  Options options_;
  uint16_t port_ = 0;
  ProcessGuard process_;
};

}  // namespace testsupport
