// Runs the demo program for the tests and loads what it captured.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "gdi/Codec.h"

// Starts a child process with a changed environment, loads a PNG into a bitmap and measures how
// far two bitmaps differ. Run blocks until the child ends, so a file the child wrote itself can go
// to LoadPng afterwards, and two loaded pictures to DifferingFraction. The helpers share no state
// beyond reading environ.
extern char** environ;

namespace uitest {

// Runs program with args and the environment changed by overrides; returns
// its exit code (-1 when it could not start or was killed).
inline int Run(const std::vector<std::string>& args,
               const std::map<std::string, std::string>& overrides,
               const std::string& stdoutFile = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    // An inherited entry that is overridden is left out, so the child sees one value: with A=1 in
    // overrides, "A=0" is skipped here and "A=1" appended below.
    if (!overrides.count(kv.substr(0, kv.find('=')))) env.push_back(kv);
  }
  for (auto& [k, v] : overrides) env.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  // These pointers borrow the strings of args and env, which must stay unchanged until the spawn
  // returns. args needs at least the program name.
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!stdoutFile.empty())
    posix_spawn_file_actions_addopen(&actions, 1, stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  pid_t pid;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline gdi::Bitmap LoadPng(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  gdi::DecodedImage img;
  EXPECT_EQ(gdi::DecodeImage(bytes, img), gdi::CodecError::None) << p;
  // A decoding error only records a test failure, so execution gets here and an empty bitmap may
  // be returned.
  if (img.frames.empty()) return gdi::Bitmap();
  return std::move(img.frames[0].bitmap);
}

// The part of the screen the demo's windows cover.
constexpr gdi::RECT kDemoArea{0, 0, 820, 360};

inline double DifferingFraction(const gdi::Bitmap& a, const gdi::Bitmap& b, int tolerance) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return 1.0;
  long differing = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      uint32_t p = a.GetPixel(x, y), q = b.GetPixel(x, y);
      for (int s = 0; s < 24; s += 8)
        if (std::abs(int((p >> s) & 0xFF) - int((q >> s) & 0xFF)) > tolerance) {
          ++differing;
          break;
        }
    }
  return double(differing) / (double(a.Width()) * a.Height());
}

inline std::filesystem::path TempPath(const std::string& name) {
  // The process id keeps test processes running side by side off each other's files.
  return std::filesystem::path(::testing::TempDir()) / (std::to_string(::getpid()) + "-" + name);
}

}  // namespace uitest
