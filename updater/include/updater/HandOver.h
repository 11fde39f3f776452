// Handing over to a downloaded installer: ask the clients started from the
// program folder being updated to quit, wait until they have gone, run the
// installer and tell the user when it is done.
//
// A client holds the named mutex "QuorvaneInstanceMutex" and one named after
// its program folder for its whole life, and quits when it receives the
// registered message "QuorvaneSetupClose". The message goes to the clients of
// the updated folder alone (update/ProgramFolder.h): programs of other
// folders, other accounts' programs and other displays of the same user are
// left running. Nothing is ever killed.
//
// The installer runs with the rights of the user (a per-user install needs
// no elevation); it is started with an argument vector, never through a
// shell, and only after it passed its check once more.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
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
  // True while a client of the updated folder holds its instance mutex.
  std::function<bool()> clientRuns;
  // The id of "QuorvaneSetupClose"; 0 when it cannot be registered.
  std::function<uint32_t()> registerCloseMessage;
  // Posts the message to the top-level windows of the updated folder's clients.
  std::function<void(uint32_t message)> broadcast;
  // Wall-clock seconds.
  std::function<int64_t()> nowSeconds;
  // About 200 ms between two broadcasts, keeping the caller's window alive.
  std::function<void()> pause;
  // A message box: the button answered (ui::IDOK, ui::IDCANCEL, …).
  std::function<int(const std::string& text, unsigned type)> messageBox;
  // Runs the program with no arguments until it ends, keeping the caller's
  // window alive meanwhile; its exit status, or nothing when it did not start.
  std::function<std::optional<int>(const std::filesystem::path& program)> runInstaller;
};

// The system's own for the clients of `programDir`: their named mutex and
// broadcast group, the registered message, the clock and a child process;
// messageBox is the caller's.
HandOverSystem SystemHandOver(const std::filesystem::path& programDir,
                              std::function<int(const std::string&, unsigned)> messageBox);

enum class HandOverResult {
  kMayClose,  // the installer ran, the user gave up, or an error was shown
  kStayOpen,  // the client did not quit in time (or the clock went back)
};

// How long a client is given to quit, and the broadcast period.
inline constexpr int64_t kCloseTimeoutSeconds = 60;

// Runs the hand-over on the calling thread. *clientStillRuns is set when the
// caller should watch for the client's end (the time-out was reached).
HandOverResult HandOverToInstaller(const InstallerToStart& installer, const HandOverSystem& system,
                                   bool* clientStillRuns = nullptr);

}  // namespace updater
