/*
 * Keeps the update record, an XML file of keyed "property" elements, and decides which copy of it
 * a user works with. Load reads the fields through PublicPropertiesFile, while Save edits the
 * libxml2 tree of the existing file, so elements it has no key for survive. Save writes to a
 * temporary file and renames it over the old one. UserUpdateRecord compares the shipped record
 * with the user's own and refreshes the latter when the shipped one is newer.
 */
#include "update/UpdateRecord.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>
#include <utf8.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <system_error>

#include "RecordKeys.h"
#include "os/CodePage.h"
#include "properties/PublicPropertiesFile.h"
#include "properties/SettingsKeys.h"
#include "update/UpdateDescription.h"

namespace update {

namespace {

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// A damaged file gives whatever tree libxml2 could recover, or null, and its errors are not
// printed. Save handles both results. The parser is kept from fetching anything over the network.
DocPtr ReadDoc(const std::filesystem::path& path) {
  EnsureXmlInitialized();
  return DocPtr(
      xmlReadFile(path.c_str(), "utf-8",
                  XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

// The first "property" element of the root with the given key.
xmlNode* FindProperty(xmlDoc* doc, const std::string& key) {
  xmlNode* root = xmlDocGetRootElement(doc);
  if (root == nullptr) return nullptr;
  for (xmlNode* node = root->children; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE || xmlStrcmp(node->name, X("property")) != 0) continue;
    // xmlGetProp returns a copy the caller must free, or null when the element has no "key"
    // attribute.
    xmlChar* value = xmlGetProp(node, X("key"));
    bool match = value != nullptr && key == reinterpret_cast<const char*>(value);
    xmlFree(value);
    if (match) return node;
  }
  return nullptr;
}

// Changes the first element with this key or appends a new one. The document must already have a
// root, which Save sees to.
void SetText(xmlDoc* doc, const std::string& key, const std::string& value) {
  xmlNode* node = FindProperty(doc, key);
  if (node == nullptr) {
    node = xmlNewChild(xmlDocGetRootElement(doc), nullptr, X("property"), nullptr);
    xmlSetProp(node, X("key"), X(key.c_str()));
  }
  // xmlNodeSetContent expects markup, so the text is escaped first: "a=1&b=2" goes in as
  // "a=1&amp;b=2" and reads back unchanged.
  xmlChar* escaped = xmlEncodeSpecialChars(doc, X(value.c_str()));
  xmlNodeSetContent(node, escaped);
  xmlFree(escaped);
}

std::string VersionText(const Version& v) {
  // Four 32-bit numbers of up to 11 characters, three dots and the terminator need 48 bytes at
  // most.
  char text[64];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
  return text;
}

}  // namespace

// A failed load may leave some fields already overwritten, so callers must go by the result or by
// loaded, which turns true only at the end.
int UpdateRecord::Load(const std::filesystem::path& path) {
  // Read in the record's order through the properties file's typed getters;
  // a required key that fails ends the reading with "not loaded".
  loaded = false;
  data::PublicPropertiesFile file;
  std::u16string wide_path;
  try {
    wide_path = os::Utf8ToUtf16(path.string());
  } catch (const std::exception&) {
    return -1;
  }
  if (file.Open(wide_path) != data::kPropertiesOk) return -1;
  std::string current;
  if (file.GetString(update_current_version, current, "") != data::kPropertiesOk ||
      !ParseVersionText(current, currentVersion))
    return -1;
  if (file.GetString(update_update_url, updateUrl, "") != data::kPropertiesOk) return -1;
  if (file.GetBool(update_need_to_install, needToInstall, false) != data::kPropertiesOk) return -1;
  // From here the downloaded version, installer path, size and digest are optional: failing to
  // read them does not end the load.
  std::string downloaded;
  if (file.GetString(update_downloaded_version, downloaded, "") == data::kPropertiesOk)
    ParseVersionText(downloaded, downloadedVersion);
  std::u16string installer;
  if (file.GetWString(update_downloaded_installer, installer, u"") == data::kPropertiesOk) {
    try {
      downloadedInstaller = std::filesystem::path(os::Utf16ToUtf8(installer));
    } catch (const std::exception&) {
      downloadedInstaller.clear();
    }
  }
  if (file.GetBool(update_exist_installer, installerExists, false) != data::kPropertiesOk)
    return -1;
  int64_t size = -1;
  file.GetInt64(keys::kDownloadedInstallerSize, size, -1);
  // Any negative size becomes -1, the one value for "not known".
  downloadedInstallerSize = size >= 0 ? size : -1;
  file.GetString(keys::kDownloadedInstallerSha256, downloadedInstallerSha256, "");
  file.Close();
  loaded = true;
  return 0;
}

int UpdateRecord::Save(const std::filesystem::path& path) const {
  DocPtr doc = ReadDoc(path);
  if (!doc || xmlDocGetRootElement(doc.get()) == nullptr) {
    // No usable tree: start a new one with an empty root for SetText to fill.
    doc.reset(xmlNewDoc(X("1.0")));
    xmlDocSetRootElement(doc.get(), xmlNewNode(nullptr, X("properties")));
  }
  SetText(doc.get(), update_current_version, VersionText(currentVersion));
  SetText(doc.get(), update_update_url, updateUrl);
  SetText(doc.get(), update_need_to_install, needToInstall ? "1" : "0");
  SetText(doc.get(), update_downloaded_version, VersionText(downloadedVersion));
  SetText(doc.get(), update_downloaded_installer, downloadedInstaller.string());
  SetText(doc.get(), update_exist_installer, installerExists ? "1" : "0");
  SetText(doc.get(), keys::kDownloadedInstallerSize, std::to_string(downloadedInstallerSize));
  SetText(doc.get(), keys::kDownloadedInstallerSha256, downloadedInstallerSha256);

  // The temporary file lies in the same directory, so the rename stays within one file system and
  // replaces the record in one step.
  std::filesystem::path temp = path;
  temp += ".tmp";
  if (xmlSaveFormatFileEnc(temp.c_str(), doc.get(), "UTF-8", 1) < 0) return -1;
  if (FILE* file = std::fopen(temp.c_str(), "rb")) {
    // The data goes to disk before the rename; otherwise a crash could leave the final name on an
    // incomplete file.
    fsync(fileno(file));
    std::fclose(file);
  }
  std::error_code error;
  std::filesystem::rename(temp, path, error);
  if (error) {
    std::filesystem::remove(temp, error);
    return -1;
  }
  return 0;
}

std::filesystem::path UserUpdateRecord(const std::filesystem::path& programDir,
                                       const std::filesystem::path& userDir) {
  namespace fs = std::filesystem;
  const fs::path shipped = programDir / "updater.xml";
  const fs::path own = userDir / "updater.xml";
  std::error_code ec;
  const auto shippedTime = fs::last_write_time(shipped, ec);
  if (ec) return own;  // nothing shipped: the user's record is all there is
  std::error_code ownError;
  const auto ownTime = fs::last_write_time(own, ownError);
  // A missing own record, or one older than the shipped one, falls through to the copy. Equal
  // times keep the user's.
  if (!ownError && ownTime >= shippedTime) return own;
  // Copied beside it and renamed over it: a reader never sees half a record.
  fs::path copy = own;
  copy += ".new";
  fs::create_directories(userDir, ec);
  // Errors from here on are not reported: the caller gets the path of the own record even if the
  // copy failed.
  if (fs::copy_file(shipped, copy, fs::copy_options::overwrite_existing, ec)) {
    fs::rename(copy, own, ec);
    if (ec) fs::remove(copy, ec);
  }
  return own;
}

}  // namespace update
