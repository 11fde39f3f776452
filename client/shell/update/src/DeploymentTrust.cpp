/*
 * Looks up one setting in the program folder's XML settings, opened anew on each call, and turns
 * it into a path.
 */
#include "update/DeploymentTrust.h"

#include <string>

#include "properties/PropertiesFile.h"
#include "properties/PublicPropertiesFile.h"

namespace update {

namespace {
constexpr char kCaFileKey[] = "app_net_ca_file";
}  // namespace

std::filesystem::path DeploymentCaFile(const std::filesystem::path& programDir) {
  data::PublicPropertiesFile file;
  std::string text;
  // A settings file that cannot be opened gives the same empty path as one without the key.
  if (file.Open((programDir / "quorvane.xml").u16string()) != data::kPropertiesOk) return {};
  if (file.GetString(kCaFileKey, text, "") != data::kPropertiesOk) text.clear();
  file.Close();
  if (text.empty()) return {};
  std::filesystem::path ca = text;
  // With programDir "/opt/app", "ca.pem" becomes "/opt/app/ca.pem" and "/etc/ca.pem" stays as it
  // is; whether the file exists is not checked here.
  return ca.is_relative() ? programDir / ca : ca;
}

}  // namespace update
