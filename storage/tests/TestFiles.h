// A fresh folder per test and UTF-16 paths in it.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

namespace storage_test {

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-storage-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::filesystem::path File(const std::string& name) const { return path_ / name; }
  std::u16string Wide(const std::string& name) const { return File(name).u16string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace storage_test
