// The texts the updater window shows, and the pacing of its progress display.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "update/UpdateDescription.h"
#include "update/Version.h"

namespace updater {

// "%d.%d.%d.%d".
std::string VersionText(const update::Version& version);

// The version and change list: the running and the latest version, then one
// numbered line per change (numbers below 10 get three blanks after the
// point, so the texts line up with those of two-digit numbers).
std::string ChangeListText(const update::Version& running, const update::Version& latest,
                           const std::vector<update::ChangeItem>& changes);

// "已下载：%.2fMB / %.2fMB".
std::string DownloadedText(double bytesDone, double bytesTotal);

// The percentage shown by the progress bar, cut to an integer (0 while the
// total is unknown).
int ProgressPercent(double bytesDone, double bytesTotal);

// Refreshing the display for every progress notice would cost more than the
// transfer: only every 20th notice refreshes it, and the last one always.
// Safe to call from any thread.
class ProgressPacer {
 public:
  bool ShouldRefresh(double bytesDone, double bytesTotal);

 private:
  std::atomic<int> counter_{1};
};

}  // namespace updater
