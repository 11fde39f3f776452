// Handing over to a downloaded installer: ask a running client to quit, wait
// until it has gone, then start the installer.
//
// A client holds the named mutex "QuorvaneInstanceMutex" for its whole life
// and quits when it receives the registered message "QuorvaneSetupClose".
// The message reaches only the windows of this user's own processes, and
// nothing is ever killed.
//
// The installer runs with the rights of the user (a per-user install needs
// no elevation); it is started with an argument vector, never through a
// shell, and only after it passed its check once more.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace updater {

// The installer to start and what it was checked against when downloaded.
struct InstallerToStart {
  std::filesystem::path file;
  int64_t size = -1;
  std::string sha256;
};

// What the hand-over uses of the system; tests replace members.
struct HandOverSystem {
  // True while a client holds its instance mutex.
  std::function<bool()> clientRuns;
  // The id of "QuorvaneSetupClose"; 0 when it cannot be registered.
  std::function<uint32_t()> registerCloseMessage;
  // Posts the message to every top-level window of the user's processes.
  std::function<void(uint32_t message)> broadcast;
  // Wall-clock seconds.
  std::function<int64_t()> nowSeconds;
  // About 200 ms between two broadcasts, keeping the caller's window alive.
  std::function<void()> pause;
  // A message box: the button answered (ui::IDOK, ui::IDCANCEL, …).
  std::function<int(const std::string& text, unsigned type)> messageBox;
  // Starts the program with no arguments; false when it did not start.
  std::function<bool(const std::filesystem::path& program)> start;
};

// The system's own: the named mutex, the registered message, the clock and
// os::SpawnDetached; messageBox is the caller's.
HandOverSystem SystemHandOver(std::function<int(const std::string&, unsigned)> messageBox);

enum class HandOverResult {
  kMayClose,  // the installer started, the user gave up, or an error was shown
  kStayOpen,  // the client did not quit in time (or the clock went back)
};

// How long a client is given to quit, and the broadcast period.
inline constexpr int64_t kCloseTimeoutSeconds = 60;

// Runs the hand-over on the calling thread. *clientStillRuns is set when the
// caller should watch for the client's end (the time-out was reached).
HandOverResult HandOverToInstaller(const InstallerToStart& installer, const HandOverSystem& system,
                                   bool* clientStillRuns = nullptr);

}  // namespace updater
