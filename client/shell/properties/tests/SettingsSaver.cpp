// The second process of the interrupted-save test: writes the account
// settings of `account` under `folder` in an endless loop, the two sets of
// SettingsSaver.h in turns, and prints "saved" after every completed save,
// until it is killed.
#include "SettingsSaver.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s folder account\n", argv[0]);
    return 2;
  }
  // Never outlive the test that started this process.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() == 1) return 1;
  const std::filesystem::path folder = argv[1];
  ClientConfig config(
      ClientConfig::Folders{folder, [folder](const std::string& name) { return folder / name; }});
  config.m_account = argv[2];
  for (int round = 0;; ++round) {
    settings_saver::Fill(config, round % 2);
    if (!config.SaveUser()) return 1;
    if (std::printf("saved\n") < 0 || std::fflush(stdout) != 0) return 1;
  }
}
