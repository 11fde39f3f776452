// Ways a stored file is found damaged, for the tests of the stores that
// must set such a file aside and go on with a new one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace testsupport {

enum class Damage { kCutInHalf, kGarbage, kZeroLength };

inline const char* DamageName(Damage damage) {
  switch (damage) {
    case Damage::kCutInHalf:
      return "CutInHalf";
    case Damage::kGarbage:
      return "Garbage";
    case Damage::kZeroLength:
      return "ZeroLength";
  }
  return "?";
}

inline std::string FileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Damages the file in place and returns what it then holds.
inline std::string DamageFile(const std::filesystem::path& file, Damage damage) {
  std::string bytes = FileBytes(file);
  switch (damage) {
    case Damage::kCutInHalf:
      bytes.resize(bytes.size() / 2);
      break;
    case Damage::kGarbage: {
      std::mt19937 random(69);
      for (char& c : bytes) c = static_cast<char>(random());
      break;
    }
    case Damage::kZeroLength:
      bytes.clear();
      break;
  }
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  return bytes;
}

// The files kept beside `file` after it was set aside
// ("<stem>.damaged-<date>-<time><extension>").
inline std::vector<std::filesystem::path> KeptBeside(const std::filesystem::path& file) {
  std::vector<std::filesystem::path> kept;
  const std::string prefix = file.stem().string() + ".damaged-";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && entry.path().extension() == file.extension()) {
      kept.push_back(entry.path());
    }
  }
  return kept;
}

inline const Damage kEveryDamage[] = {Damage::kCutInHalf, Damage::kGarbage, Damage::kZeroLength};

}  // namespace testsupport
