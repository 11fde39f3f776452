/*
 * Looks for what would keep the updater from checking and returns the first problem found as a
 * text for the user. An empty string means that none was found. The record file must exist and
 * load before the address in it is looked at.
 */
#include "updater/SettingsCheck.h"

#include <system_error>

#include "update/UpdateRecord.h"

namespace updater {

std::string MissingSettingsText(const std::filesystem::path& programDir,
                                const std::filesystem::path& record,
                                const std::filesystem::path& caFile) {
  std::error_code ec;
  if (!std::filesystem::exists(record, ec)) {
    return "缺少更新设置文件 " + (programDir / kRecordFile).string() +
           "：其中应有更新说明的地址 (update_update_url) 和当前版本 (update_current_version)。";
  }
  update::UpdateRecord read;
  if (read.Load(record) != 0) {
    return "更新设置文件 " + record.string() +
           " 不完整：需要更新说明的地址 (update_update_url)、当前版本 (update_current_version) "
           "和下载记录 (update_need_to_install, update_exist_installer)。";
  }
  if (read.updateUrl.empty()) {
    return "更新设置文件 " + record.string() + " 没有给出更新说明的地址 (update_update_url)。";
  }
  // An empty path passes, as no certificate file is named then. A named one must be a regular
  // file, so a directory is reported as well.
  if (!caFile.empty() && !std::filesystem::is_regular_file(caFile, ec)) {
    return "找不到更新服务器的证书 " + caFile.string() + " (" +
           (programDir / "quorvane.xml").string() + " 中的 app_net_ca_file)。";
  }
  return {};
}

}  // namespace updater
