/*
 * Turns versions, change lists, byte counts and result codes into the texts the updater's window
 * shows, and decides how often the progress is worth redrawing. The text functions keep no state.
 * ProgressPacer does: its counter carries over from one call to the next.
 */
#include "updater/UpdaterText.h"

#include <cstdio>

#include "os/CodePage.h"
#include "update/UpdateManager.h"

namespace updater {

std::string VersionText(const update::Version& v) {
  // Four ints of at most 11 characters, three dots and the final zero need 48 bytes, so nothing is
  // cut off.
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
  constexpr double kKilo = 1024;
  constexpr double kMega = 1024 * 1024;
  char text[128];
  // The total alone picks the unit, so both figures share it: 524288 of 2097152 bytes reads 0.50MB
  // / 2.00MB, not a mix of KB and MB.
  if (bytesTotal >= kMega) {
    std::snprintf(text, sizeof text, "已下载：%.2fMB / %.2fMB", bytesDone / kMega,
                  bytesTotal / kMega);
  } else if (bytesTotal >= kKilo) {
    std::snprintf(text, sizeof text, "已下载：%.2fKB / %.2fKB", bytesDone / kKilo,
                  bytesTotal / kKilo);
  } else {
    std::snprintf(text, sizeof text, "已下载：%.0fB / %.0fB", bytesDone, bytesTotal);
  }
  return text;
}

namespace {

// The second line of a failure message; empty when the code names no cause
// the user could act on. What was too large depends on what was fetched.
std::string CauseText(int32_t code, bool description) {
  switch (code) {
    case update::kCheckNotFound:
      return "更新服务器上没有找到所需的文件.";
    case update::kNoAnswerInTime:
      return "更新服务器没有及时回答.";
    case update::kDescriptionInvalid:
      return "更新服务器上的版本说明已损坏.";
    case update::kInstallerRejected:
      return "下载的安装程序与版本说明中的校验值不符, 已删除.";
    case update::kServerUntrusted:
      return "更新服务器的证书不受信任.";
    case update::kTooLarge:
      return description ? "更新服务器发送的版本说明过大, 已拒绝."
                         : "服务器发送的安装程序比版本说明中的大, 已停止并删除.";
    case update::kInstallerUnverifiable:
      return "版本说明没有给出安装程序的校验值, 而下载又不是经由受信任的 https 连接.";
    default:
      return {};
  }
}

// A code without a known cause leaves the first line standing alone, with no line break after it.
std::string WithCause(const char* text, int32_t code, bool description) {
  const std::string cause = CauseText(code, description);
  return cause.empty() ? text : std::string(text) + "\r\n" + cause;
}

}  // namespace

std::string CheckFailedText(int32_t code) { return WithCause("检测新版本失败.", code, true); }

std::string DownloadFailedText(int32_t code) { return WithCause("下载失败.", code, false); }

int ProgressPercent(double bytesDone, double bytesTotal) {
  // An unknown or empty total gives 0 instead of a division by zero. Otherwise the cast cuts the
  // fraction off, so 199 of 200 bytes is 99 and 100 appears only once everything has arrived.
  if (bytesTotal <= 0) return 0;
  return static_cast<int>(bytesDone * 100 / bytesTotal);
}

// After a refresh the counter stands at 1, so the next 19 calls see 1 to 19 and are refused, and
// the twentieth sees 20 and refreshes. Equal byte counts pass at once, so the final state is not
// held back.
bool ProgressPacer::ShouldRefresh(double bytesDone, double bytesTotal) {
  const int before = counter_.fetch_add(1);
  if (before % 20 != 0 && bytesDone != bytesTotal) return false;
  counter_.store(1);
  return true;
}

}  // namespace updater
