/*
 * Keeps the emoticon groups on disk and in memory: a catalogue XML lists the custom groups, and
 * each group has its own XML beside its pictures. Load reads the catalogue and then the group
 * documents into a map by name, which the lookups search. The default group comes from a separate
 * file and cannot be changed here. Changes edit the XML tree and save it at once, and names are
 * checked before they become part of a path. Load must run first, since it sets the paths that the
 * other methods build on.
 */
#include "emotion/EmotionCatalogue.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "XmlFile.h"
#include "os/Md5.h"

namespace emotion {
namespace fs = std::filesystem;

namespace {

constexpr const char* kNewCatalogue =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n\r\n<groups>\r\n</groups>";
constexpr const char* kNewGroup =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n\r\n<emotions sizex=\"24\" sizey=\"24\" "
    "count=\"0\">\r\n</emotions>";
constexpr const char* kGroupFileName = "emotions.xml";

// A missing attribute reads as an empty string, so callers need no null check.
std::string Attribute(const TiXmlElement* element, const char* name) {
  const char* value = element->Attribute(name);
  return value ? value : "";
}

// Compares names exactly and returns the first match; with duplicate names the later entries are
// not reached.
const TiXmlElement* FindEntry(const TiXmlElement* root, const char* tag, std::string_view name) {
  for (const TiXmlElement* e = root->FirstChildElement(tag); e; e = e->NextSiblingElement(tag)) {
    if (Attribute(e, "name") == name) return e;
  }
  return nullptr;
}

// Reads the leading number: "12" gives 12, while a missing or non-numeric count gives 0.
long CountOf(const TiXmlElement* root) {
  const char* text = root->Attribute("count");
  if (!text) return 0;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  return end == text ? 0 : value;
}

// A relative path from a catalogue, with either separator: every part plain.
bool ResolveInside(const std::string& folder, std::string_view relative, std::string& out) {
  std::string result = folder;
  std::size_t start = 0;
  bool any = false;
  // The <= lets an empty path or a trailing separator produce one empty part, which
  // IsPlainFileName refuses. With folder "/data", "Cats\emotions.xml" becomes
  // "/data/Cats/emotions.xml", while "..\x.xml" fails at its first part. The output is written
  // only on success.
  while (start <= relative.size()) {
    std::size_t end = relative.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = relative.size();
    std::string_view part = relative.substr(start, end - start);
    if (!IsPlainFileName(part)) return false;
    result += '/';
    result += part;
    any = true;
    start = end + 1;
  }
  if (!any) return false;
  out = std::move(result);
  return true;
}

}  // namespace

std::string Md5Hex(std::string_view bytes) {
  std::string hex = os::Md5Hex(bytes);
  // Names are compared exactly, so the digest needs one fixed letter case.
  std::transform(hex.begin(), hex.end(), hex.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  return hex;
}

// "/data/list.xml" becomes "/data"; a path without a separator becomes empty.
void CutLastPathPart(std::string& path) {
  auto pos = path.find_last_of("\\/");
  if (pos == std::string::npos) {
    path.clear();
  } else {
    path.resize(pos);
  }
}

// Errors are dropped, so the caller cannot tell whether files remain.
void DeleteFolderTree(const fs::path& folder) {
  std::error_code ec;
  // remove_all does not follow symbolic links out of the folder.
  fs::remove_all(folder, ec);
}

// Looks only at the leading bytes and returns an empty string when no format matches.
std::string DetectPictureExtension(std::string_view b) {
  // substr stops at the end of the data, so input shorter than the signature just compares
  // unequal.
  auto starts = [&](std::string_view magic) { return b.substr(0, magic.size()) == magic; };
  if (starts("BM") && b.size() >= 26) return "bmp";
  if (starts("GIF87a") || starts("GIF89a")) return "gif";
  if (starts("\xFF\xD8\xFF")) return "jpg";
  if (starts("\x89PNG\r\n\x1A\n")) return "png";
  // The length is given because the signature contains zero bytes, which would end a plain
  // literal. Bytes 4 and 5 hold the number of images, which must not be zero.
  if (b.size() >= 6 && starts(std::string_view("\0\0\1\0", 4)) && (b[4] != 0 || b[5] != 0))
    return "ico";
  return "";
}

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  // Unsigned, because UTF-8 bytes above 127 could be negative as plain char and would be taken for
  // control characters.
  for (unsigned char c : name) {
    if (c < 32 || c == '/' || c == '\\') return false;
  }
  return true;
}

// Group names become folder names, so characters that Windows forbids are refused too, as are
// outer spaces and a final dot. The first check also rules out an empty name, which front() and
// back() need.
bool IsValidGroupName(std::string_view name) {
  if (!IsPlainFileName(name)) return false;
  if (name.find_first_of(":*?\"<>|") != std::string_view::npos) return false;
  if (name.front() == ' ' || name.back() == ' ' || name.back() == '.') return false;
  return true;
}

// One to five letters or digits: "jpeg" passes, while ".gif" fails because of its dot.
bool IsValidExtension(std::string_view extension) {
  if (extension.empty() || extension.size() > 5) return false;
  return std::all_of(extension.begin(), extension.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0; });
}

struct EmotionCatalogue::Document : XmlFile {};

// Defined here, where Document is complete, because its owning pointers need the full type to
// delete it.
EmotionCatalogue::EmotionCatalogue() = default;
EmotionCatalogue::~EmotionCatalogue() = default;

void EmotionCatalogue::Message(const std::string& text, const std::string& caption) const {
  if (messages_) messages_(text, caption);
}

void EmotionCatalogue::Clear() {
  groups_.clear();
  catalogue_.reset();
}

bool EmotionCatalogue::CreateCatalogue() {
  auto doc = std::make_unique<Document>();
  // The member is set only after the new file is saved, so a failure leaves it as it was.
  if (!ParseXmlText(kNewCatalogue, *doc) || !SaveXmlFile(*doc, cataloguePath_)) return false;
  catalogue_ = std::move(doc);
  return true;
}

// Starts from an empty state. When the catalogue file cannot be loaded, an empty one is written at
// the same path. Success also needs a readable default group.
bool EmotionCatalogue::Load(const std::string& cataloguePath, const fs::path& defaultGroupFile) {
  Clear();
  cataloguePath_ = cataloguePath;
  catalogueFolder_ = cataloguePath;
  CutLastPathPart(catalogueFolder_);
  defaultGroupFile_ = defaultGroupFile;
  auto doc = std::make_unique<Document>();
  if (LoadXmlFile(cataloguePath_, kMaxXmlFileBytes, *doc)) {
    catalogue_ = std::move(doc);
  } else if (!CreateCatalogue()) {
    return false;
  }
  return LoadGroupDocuments() && catalogue_->doc.RootElement() != nullptr;
}

// Refills the map from the default group file and the catalogue entries. Without the default group
// the custom ones are still loaded when the catalogue has a root, but the result is false.
bool EmotionCatalogue::LoadGroupDocuments() {
  auto defaults = std::make_unique<Document>();
  bool haveDefault =
      LoadXmlFile(defaultGroupFile_, kMaxXmlFileBytes, *defaults) && defaults->doc.RootElement();
  if (!catalogue_ && !haveDefault) return false;
  const TiXmlElement* root = catalogue_ ? catalogue_->doc.RootElement() : nullptr;
  if (!root && !haveDefault) return false;
  groups_.clear();
  if (haveDefault) groups_.emplace(std::string(kDefaultGroup), std::move(defaults));
  if (!root) return true;
  for (const TiXmlElement* e = root->FirstChildElement("group"); e;
       e = e->NextSiblingElement("group")) {
    std::string name = Attribute(e, "name");
    std::string path;
    if (!IsValidGroupName(name) || name == kDefaultGroup ||
        !ResolveInside(catalogueFolder_, Attribute(e, "file"), path)) {
      // One bad entry is skipped and the remaining groups still load.
      continue;
    }
    auto group = std::make_unique<Document>();
    if (LoadXmlFile(path, kMaxXmlFileBytes, *group) && group->doc.RootElement()) {
      // emplace keeps the document already stored, so the first of two equal names wins.
      groups_.emplace(std::move(name), std::move(group));
    }
  }
  return haveDefault;
}

// The default group's pictures lie beside its XML file; a custom group has a folder of its own
// name beside the catalogue. The name is not checked here, so callers do that first.
std::string EmotionCatalogue::GroupFolder(std::string_view group) const {
  if (group == kDefaultGroup) return defaultGroupFile_.parent_path().string();
  return catalogueFolder_ + "/" + std::string(group);
}

// True means the entry exists; the tip itself may be empty.
bool EmotionCatalogue::FindTooltip(std::string_view group, std::string_view name,
                                   std::string& tip) const {
  auto it = groups_.find(group);
  if (it == groups_.end() || !it->second->doc.RootElement()) return false;
  const TiXmlElement* entry = FindEntry(it->second->doc.RootElement(), "emotion", name);
  if (!entry) return false;
  tip = Attribute(entry, "tipmsg");
  return true;
}

// Builds the path from the entry without looking at the disk, so true does not mean the picture
// exists.
bool EmotionCatalogue::FindFilePath(std::string_view group, std::string_view name,
                                    std::string& path) const {
  auto it = groups_.find(group);
  if (it == groups_.end() || !it->second->doc.RootElement()) return false;
  if (group != kDefaultGroup && !IsValidGroupName(group)) return false;
  const TiXmlElement* entry = FindEntry(it->second->doc.RootElement(), "emotion", name);
  if (!entry) return false;
  std::string file = Attribute(entry, "file");
  if (!IsPlainFileName(file)) return false;
  path = GroupFolder(group) + "/" + file;
  return true;
}

// Works from the disk inwards: folder, group file, catalogue entry, and the map last. A group
// therefore becomes visible only when its files are saved.
bool EmotionCatalogue::AddGroup(const std::string& group) {
  if (group.empty()) return false;
  if (!catalogue_ && !CreateCatalogue()) return false;
  TiXmlElement* root = catalogue_->doc.RootElement();
  if (!root || FindEntry(root, "group", group)) return false;
  if (group == kDefaultGroup || !IsValidGroupName(group)) return false;
  const std::string folder = GroupFolder(group);
  std::error_code ec;
  // create_directory returns false for a folder that exists, so a new group never takes over an
  // old folder.
  if (!fs::create_directory(folder, ec) || ec) return false;
  auto doc = std::make_unique<Document>();
  if (!ParseXmlText(kNewGroup, *doc) || !SaveXmlFile(*doc, folder + "/" + kGroupFileName))
    return false;
  TiXmlElement element("group");
  element.SetAttribute("name", group.c_str());
  // For group "Cats" this stores "Cats\emotions.xml"; ResolveInside accepts the backslash on any
  // platform.
  element.SetAttribute("file", (group + "\\" + kGroupFileName).c_str());
  TiXmlNode* added = root->InsertEndChild(element);
  if (!SaveXmlFile(*catalogue_, cataloguePath_)) {
    // Takes the entry out again so that the tree in memory matches the file that was not updated.
    root->RemoveChild(added);
    return false;
  }
  groups_[group] = std::move(doc);
  return true;
}

// The catalogue is saved before the folder is deleted, so a failed save leaves the pictures on
// disk.
bool EmotionCatalogue::DeleteGroup(const std::string& group) {
  if (group == kDefaultGroup || !catalogue_) return false;
  TiXmlElement* root = catalogue_->doc.RootElement();
  if (!root) return false;
  // FindEntry takes and returns const pointers; the tree itself belongs to this object and may be
  // changed.
  auto* entry = const_cast<TiXmlElement*>(FindEntry(root, "group", group));
  if (!entry) return false;
  root->RemoveChild(entry);
  if (!SaveXmlFile(*catalogue_, cataloguePath_)) return false;
  groups_.erase(group);
  // A name that could not be a folder of ours never names one to delete.
  if (IsValidGroupName(group)) DeleteFolderTree(GroupFolder(group));
  return true;
}

// Writes the picture first and then its entry, so the XML does not name a picture that failed to
// save. A name already in the group is refused, but the same picture may be in several groups.
bool EmotionCatalogue::StoreEmotion(const std::string& md5Name, const std::string& extension,
                                    std::string_view bytes, const std::string& tip,
                                    const std::string& group) {
  if (group == kDefaultGroup) {
    Message("不允许添加到系统表情，请添加到自定义分组.", "Quorvane");
    return false;
  }
  auto it = groups_.find(group);
  if (it == groups_.end()) return false;
  TiXmlElement* root = it->second->doc.RootElement();
  if (!root || FindEntry(root, "emotion", md5Name)) return false;
  // These checks come before the first write, since group and extension become part of the file
  // path.
  if (!IsValidGroupName(group) || !IsValidExtension(extension) || bytes.size() > kMaxPictureBytes)
    return false;
  const std::string fileName = md5Name + "." + extension;
  // With no dot in the name, the only dot in the file name is the one before the extension.
  if (!IsPlainFileName(fileName) || md5Name.find_first_of(".") != std::string::npos) return false;
  {
    // The inner block closes the picture file before the XML is changed; flush makes write errors
    // show up here.
    std::ofstream out(GroupFolder(group) + "/" + fileName, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) return false;
  }
  TiXmlElement element("emotion");
  element.SetAttribute("name", md5Name.c_str());
  element.SetAttribute("tipmsg", tip.c_str());
  element.SetAttribute("file", fileName.c_str());
  root->InsertEndChild(element);
  root->SetAttribute("count", std::to_string(CountOf(root) + 1).c_str());
  return SaveXmlFile(*it->second, GroupFolder(group) + "/" + kGroupFileName);
}

// Removes the picture file before its entry. When the file cannot be removed, or is not there, the
// user gets a message and the entry stays.
bool EmotionCatalogue::DeleteEmotion(const std::string& group, const std::string& name) {
  if (group == kDefaultGroup || !IsValidGroupName(group)) return false;
  auto it = groups_.find(group);
  if (it == groups_.end()) return false;
  TiXmlElement* root = it->second->doc.RootElement();
  if (!root) return false;
  auto* entry = const_cast<TiXmlElement*>(FindEntry(root, "emotion", name));
  if (!entry) return false;
  const std::string file = Attribute(entry, "file");
  std::error_code ec;
  if (!IsPlainFileName(file) || !fs::remove(GroupFolder(group) + "/" + file, ec)) {
    Message("删除表情文件失败.", "提示");
    return false;
  }
  root->RemoveChild(entry);
  // The count follows the stored number and is not recounted: "8" becomes "7".
  root->SetAttribute("count", std::to_string(CountOf(root) - 1).c_str());
  return SaveXmlFile(*it->second, GroupFolder(group) + "/" + kGroupFileName);
}

// The default group comes first, then the catalogue's order. Groups whose document did not load
// are listed too; HasGroupDocument tells them apart.
std::vector<std::string> EmotionCatalogue::GroupNames() const {
  std::vector<std::string> names{std::string(kDefaultGroup)};
  const TiXmlElement* root = catalogue_ ? catalogue_->doc.RootElement() : nullptr;
  if (!root) return names;
  for (const TiXmlElement* e = root->FirstChildElement("group"); e;
       e = e->NextSiblingElement("group")) {
    names.push_back(Attribute(e, "name"));
  }
  return names;
}

std::vector<std::string> EmotionCatalogue::EmotionNames(std::string_view group) const {
  std::vector<std::string> names;
  auto it = groups_.find(group);
  if (it == groups_.end() || !it->second->doc.RootElement()) return names;
  const TiXmlElement* root = it->second->doc.RootElement();
  for (const TiXmlElement* e = root->FirstChildElement("emotion"); e;
       e = e->NextSiblingElement("emotion")) {
    names.push_back(Attribute(e, "name"));
  }
  return names;
}

bool EmotionCatalogue::HasGroupDocument(std::string_view group) const {
  return groups_.find(group) != groups_.end();
}

// Gives the cell size and the entries in document order. On false the outputs are untouched.
bool EmotionCatalogue::GroupEntries(std::string_view group, int& cellWidth, int& cellHeight,
                                    std::vector<Entry>& entries) const {
  auto it = groups_.find(group);
  if (it == groups_.end() || !it->second->doc.RootElement()) return false;
  if (group != kDefaultGroup && !IsValidGroupName(group)) return false;
  const TiXmlElement* root = it->second->doc.RootElement();
  auto number = [](const TiXmlElement* e, const char* name) {
    int value = 0;
    // A missing or non-numeric size becomes 0, so the caller must be ready for that value.
    return e->QueryIntAttribute(name, &value) == TIXML_SUCCESS ? value : 0;
  };
  cellWidth = number(root, "sizex");
  cellHeight = number(root, "sizey");
  entries.clear();
  const std::string folder = GroupFolder(group);
  for (const TiXmlElement* e = root->FirstChildElement("emotion"); e;
       e = e->NextSiblingElement("emotion")) {
    std::string file = Attribute(e, "file");
    // Entries with an unusable file name are left out, so this list can be shorter than the one
    // from EmotionNames.
    if (!IsPlainFileName(file)) continue;
    entries.push_back({Attribute(e, "name"), Attribute(e, "tipmsg"), folder + "/" + file});
  }
  return true;
}

}  // namespace emotion
