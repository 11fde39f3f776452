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
#include "update/UpdateDescription.h"

namespace update {

namespace {

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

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
    xmlChar* value = xmlGetProp(node, X("key"));
    bool match = value != nullptr && key == reinterpret_cast<const char*>(value);
    xmlFree(value);
    if (match) return node;
  }
  return nullptr;
}

std::optional<std::string> GetText(xmlDoc* doc, const std::string& key) {
  xmlNode* node = FindProperty(doc, key);
  if (node == nullptr) return std::nullopt;
  xmlChar* content = xmlNodeGetContent(node);
  if (content == nullptr) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(content));
  xmlFree(content);
  return text;
}

std::optional<bool> GetBool(xmlDoc* doc, const std::string& key) {
  auto text = GetText(doc, key);
  if (text == "1") return true;
  if (text == "0") return false;
  return std::nullopt;
}

void SetText(xmlDoc* doc, const std::string& key, const std::string& value) {
  xmlNode* node = FindProperty(doc, key);
  if (node == nullptr) {
    node = xmlNewChild(xmlDocGetRootElement(doc), nullptr, X("property"), nullptr);
    xmlSetProp(node, X("key"), X(key.c_str()));
  }
  xmlChar* escaped = xmlEncodeSpecialChars(doc, X(value.c_str()));
  xmlNodeSetContent(node, escaped);
  xmlFree(escaped);
}

std::string VersionText(const Version& v) {
  char text[64];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
  return text;
}

}  // namespace

int UpdateRecord::Load(const std::filesystem::path& path) {
  loaded = false;
  DocPtr doc = ReadDoc(path);
  if (!doc || xmlDocGetRootElement(doc.get()) == nullptr) return -1;
  auto current = GetText(doc.get(), keys::kCurrentVersion);
  if (!current || !ParseVersionText(*current, currentVersion)) return -1;
  auto url = GetText(doc.get(), keys::kUpdateUrl);
  if (!url) return -1;
  updateUrl = *url;
  auto need = GetBool(doc.get(), keys::kNeedToInstall);
  if (!need) return -1;
  needToInstall = *need;
  if (auto downloaded = GetText(doc.get(), keys::kDownloadedVersion))
    ParseVersionText(*downloaded, downloadedVersion);
  if (auto installer = GetText(doc.get(), keys::kDownloadedInstaller)) {
    if (utf8::is_valid(installer->begin(), installer->end()))
      downloadedInstaller = std::filesystem::path(*installer);
  }
  auto exists = GetBool(doc.get(), keys::kExistInstaller);
  if (!exists) return -1;
  installerExists = *exists;
  downloadedInstallerSize = -1;
  if (auto size = GetText(doc.get(), keys::kDownloadedInstallerSize)) {
    char* end = nullptr;
    long long value = std::strtoll(size->c_str(), &end, 10);
    if (end != size->c_str() && *end == '\0' && value >= 0) downloadedInstallerSize = value;
  }
  downloadedInstallerSha256 = GetText(doc.get(), keys::kDownloadedInstallerSha256).value_or("");
  loaded = true;
  return 0;
}

int UpdateRecord::Save(const std::filesystem::path& path) const {
  DocPtr doc = ReadDoc(path);
  if (!doc || xmlDocGetRootElement(doc.get()) == nullptr) {
    doc.reset(xmlNewDoc(X("1.0")));
    xmlDocSetRootElement(doc.get(), xmlNewNode(nullptr, X("properties")));
  }
  SetText(doc.get(), keys::kCurrentVersion, VersionText(currentVersion));
  SetText(doc.get(), keys::kUpdateUrl, updateUrl);
  SetText(doc.get(), keys::kNeedToInstall, needToInstall ? "1" : "0");
  SetText(doc.get(), keys::kDownloadedVersion, VersionText(downloadedVersion));
  SetText(doc.get(), keys::kDownloadedInstaller, downloadedInstaller.string());
  SetText(doc.get(), keys::kExistInstaller, installerExists ? "1" : "0");
  SetText(doc.get(), keys::kDownloadedInstallerSize, std::to_string(downloadedInstallerSize));
  SetText(doc.get(), keys::kDownloadedInstallerSha256, downloadedInstallerSha256);

  std::filesystem::path temp = path;
  temp += ".tmp";
  if (xmlSaveFormatFileEnc(temp.c_str(), doc.get(), "UTF-8", 1) < 0) return -1;
  if (FILE* file = std::fopen(temp.c_str(), "rb")) {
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

}  // namespace update
