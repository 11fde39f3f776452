// The emoticon groups on disk: the user's catalogue ("EmotionConfig.xml"),
// which lists the custom groups, one "emotions.xml" per group with its
// emoticons, and the installed default group "默认", which is only read.
//
// Files are written byte for byte as TinyXML's printer lays them out, with
// four spaces per level and CR LF line ends, so they stay interchangeable
// with the files that peers on Windows write. Names, tip texts and paths are
// 8-bit texts in the platform's code page (UTF-8 here), held as is.
//
// Every name that reaches the file system is checked first: group names and
// picture file names from a catalogue never leave the emoticon folder, and
// input files are size-capped before they are parsed or stored.
//
// Not thread-safe: one catalogue belongs to the picker's thread.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TiXmlDocument;

namespace emotion {

// The group that is installed with the program.
inline constexpr std::string_view kDefaultGroup = "默认";
// The add-emoticon dialog refuses chosen files above this size.
inline constexpr std::size_t kMaxChosenPictureBytes = 1048576;
// Any picture stored through the library, whatever its source.
inline constexpr std::size_t kMaxPictureBytes = 16 * 1048576;
// XML files larger than this are refused unread.
inline constexpr std::size_t kMaxXmlFileBytes = 4 * 1048576;

// MD5 digest as 32 uppercase hexadecimal digits.
std::string Md5Hex(std::string_view bytes);
// Cuts the path at its last backslash or slash; no separator leaves it empty.
void CutLastPathPart(std::string& path);
// Deletes the folder with everything in it; failures are ignored.
void DeleteFolderTree(const std::filesystem::path& folder);
// "bmp", "gif", "jpg", "png" or "ico" by the picture's leading bytes; empty
// for anything else.
std::string DetectPictureExtension(std::string_view bytes);
// A group name that may become a folder name: 1 to 255 bytes, no control
// characters, none of \ / : * ? " < > |, not "." or "..", no leading or
// trailing space or dot.
bool IsValidGroupName(std::string_view name);
// A picture file name taken from a group file: one plain name inside the
// group folder (no separators, not "." or "..").
bool IsPlainFileName(std::string_view name);
// An extension that may be appended to a stored picture: 1 to 5 ASCII
// letters or digits.
bool IsValidExtension(std::string_view extension);

class EmotionCatalogue {
 public:
  // Shows a message with one OK button (text, caption); called on the
  // catalogue's thread. May be empty.
  using MessageSink = std::function<void(const std::string& text, const std::string& caption)>;

  EmotionCatalogue();
  ~EmotionCatalogue();
  EmotionCatalogue(const EmotionCatalogue&) = delete;
  EmotionCatalogue& operator=(const EmotionCatalogue&) = delete;

  void SetMessageSink(MessageSink sink) { messages_ = std::move(sink); }

  // Opens the catalogue at `cataloguePath`, creating the empty one when it is
  // missing or unreadable, and loads every group file, the default group
  // from `defaultGroupFile`. False when the catalogue can neither be read nor
  // written, or the default group file does not load.
  bool Load(const std::string& cataloguePath, const std::filesystem::path& defaultGroupFile);
  // (Re)loads the default group and every catalogue group's file.
  bool LoadGroupDocuments();

  bool FindTooltip(std::string_view group, std::string_view name, std::string& tip) const;
  bool FindFilePath(std::string_view group, std::string_view name, std::string& path) const;

  bool AddGroup(const std::string& group);
  bool DeleteGroup(const std::string& group);
  // Writes the picture under "<md5>.<extension>" in the group's folder and
  // appends its entry; fails for the default group (with a message), for an
  // MD5 name the group already holds and for names or extensions that are
  // not plain.
  bool StoreEmotion(const std::string& md5Name, const std::string& extension,
                    std::string_view bytes, const std::string& tip, const std::string& group);
  bool DeleteEmotion(const std::string& group, const std::string& name);

  // Group names in tab order: the default group, then the catalogue's groups
  // (those whose file did not load included).
  std::vector<std::string> GroupNames() const;
  // Names of the group's emoticons in file order; empty for an unknown group.
  std::vector<std::string> EmotionNames(std::string_view group) const;
  bool HasGroupDocument(std::string_view group) const;

  // One emoticon of a group file: its name, tip text and picture path (only
  // entries whose file is a plain name inside the group folder).
  struct Entry {
    std::string name;
    std::string tip;
    std::string path;
  };
  // The group's cell size (`sizex`, `sizey`; 0 when missing) and entries in
  // file order; false without the group's document.
  bool GroupEntries(std::string_view group, int& cellWidth, int& cellHeight,
                    std::vector<Entry>& entries) const;

  const std::string& CataloguePath() const { return cataloguePath_; }
  const std::string& CatalogueFolder() const { return catalogueFolder_; }
  // Frees every document.
  void Clear();

 private:
  struct Document;
  std::string GroupFolder(std::string_view group) const;
  bool CreateCatalogue();
  void Message(const std::string& text, const std::string& caption) const;

  MessageSink messages_;
  std::string cataloguePath_;
  std::string catalogueFolder_;
  std::filesystem::path defaultGroupFile_;
  std::unique_ptr<Document> catalogue_;
  std::map<std::string, std::unique_ptr<Document>, std::less<>> groups_;
};

}  // namespace emotion
