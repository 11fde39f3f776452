// The texts the updater window shows, and the pacing of its progress display.
#pragma once

#include <atomic>
#include <cstdint>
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

// "已下载：%.2fMB / %.2fMB"; a total below a megabyte is shown in kilobytes
// ("已下载：0.50KB / 1.00KB"), one below a kilobyte in bytes ("已下载：100B / 209B"),
// so a small file does not read as nothing at all.
std::string DownloadedText(double bytesDone, double bytesTotal);

// What the user is told when the check failed: "检测新版本失败." and, when the
// cause is known (a code of UpdateManager.h), a second line naming it.
std::string CheckFailedText(int32_t code);

// The same for a failed download, after "下载失败.".
std::string DownloadFailedText(int32_t code);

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
