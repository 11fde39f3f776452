// The public properties file: a file beside the program that anyone with
// access to that folder can edit. Read, change and save it back, and check
// that what was written reads back.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "properties/PublicPropertiesFile.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// A folder of this process, removed when the fuzzer ends (libFuzzer exits
// through exit()). Never destroyed itself, so the exit handler can use it.
const std::filesystem::path& Folder() {
  static const auto* folder = [] {
    auto* path = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                           ("qv-fuzz-properties-" + std::to_string(getpid())));
    std::filesystem::create_directories(*path);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(Folder(), ignored);
    });
    return path;
  }();
  return *folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto input = Folder() / "in.xml";
  const auto output = Folder() / "out.xml";
  std::ofstream(input, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  data::PublicPropertiesFile file;
  if (file.Open(input.u16string()) != data::kPropertiesOk) return 0;
  const char* keys[] = {"app_net_primary_loginserver_ip", "app_net_primary_loginserver_port", "a",
                        "", "k"};
  const std::string written = "v <&>\"' \xE4\xB8\xAD";
  bool changed[std::size(keys)] = {};
  for (size_t i = 0; i < std::size(keys); ++i) {
    std::string text;
    int32_t number = 0;
    int64_t big = 0;
    bool flag = false;
    std::u16string wide;
    file.GetInt(keys[i], number, 0);
    file.GetInt64(keys[i], big, 0);
    file.GetBool(keys[i], flag, false);
    file.GetWString(keys[i], wide, u"");
    const bool present = file.GetString(keys[i], text, "") == data::kPropertiesOk;
    changed[i] = file.SetString(keys[i], written) == data::kPropertiesOk;
    // A key whose value can be read can be written.
    Check(!present || changed[i]);
  }
  if (file.SaveAs(output.u16string()) != data::kPropertiesOk) return 0;
  file.Close();

  data::PublicPropertiesFile again;
  Check(again.Open(output.u16string()) == data::kPropertiesOk);
  for (size_t i = 0; i < std::size(keys); ++i) {
    if (!changed[i]) continue;
    std::string text;
    Check(again.GetString(keys[i], text, "") == data::kPropertiesOk);
    Check(text == written);
  }
  return 0;
}
