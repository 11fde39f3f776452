#include "updater/UpdaterText.h"

#include <cstdio>

#include "os/CodePage.h"

namespace updater {

std::string VersionText(const update::Version& v) {
  char text[64];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
  return text;
}

std::string ChangeListText(const update::Version& running, const update::Version& latest,
                           const std::vector<update::ChangeItem>& changes) {
  std::string text = "当前版本 " + VersionText(running) + "\r\n";
  text += "最新版本 " + VersionText(latest) + "\r\n";
  int number = 1;
  for (const update::ChangeItem& change : changes) {
    text += "    " + std::to_string(number) + (number < 10 ? ".   " : ". ") +
            os::Utf16ToUtf8(change.text) + " \r\n";
    ++number;
  }
  return text;
}

std::string DownloadedText(double bytesDone, double bytesTotal) {
  char text[128];
  std::snprintf(text, sizeof text, "已下载：%.2fMB / %.2fMB", bytesDone / 1024 / 1024,
                bytesTotal / 1024 / 1024);
  return text;
}

int ProgressPercent(double bytesDone, double bytesTotal) {
  if (bytesTotal <= 0) return 0;
  return static_cast<int>(bytesDone * 100 / bytesTotal);
}

bool ProgressPacer::ShouldRefresh(double bytesDone, double bytesTotal) {
  const int before = counter_.fetch_add(1);
  if (before % 20 != 0 && bytesDone != bytesTotal) return false;
  counter_.store(1);
  return true;
}

}  // namespace updater
