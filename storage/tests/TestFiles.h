// A fresh folder per test and UTF-16 paths in it.
#pragma once

#include <filesystem>
#include <string>

#include "testsupport/TempDir.h"

namespace storage_test {

class ScratchDir {
 public:
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path File(const std::string& name) const { return dir_.path() / name; }
  std::u16string Wide(const std::string& name) const { return File(name).u16string(); }

 private:
  testsupport::TempDir dir_{"qv-storage"};
};

}  // namespace storage_test
