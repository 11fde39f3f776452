// Reading and writing the emoticon XML files in TinyXML's printed layout with
// CR LF line ends.
#pragma once

#include <tinyxml.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace emotion {

struct XmlFile {
  TiXmlDocument doc;
  // The file that was read began with the UTF-8 byte-order mark; it is
  // written back with it.
  bool bom = false;
};

// Reads at most `maxBytes`; false for a missing, oversized, empty or
// malformed file.
bool LoadXmlFile(const std::filesystem::path& path, std::size_t maxBytes, XmlFile& file);
bool ParseXmlText(std::string_view text, XmlFile& file);
// The bytes the file is written as.
std::string PrintXml(const XmlFile& file);
// Writes the whole file next to `path` and renames it over, so a failed
// write never leaves a half file behind.
bool SaveXmlFile(const XmlFile& file, const std::filesystem::path& path);

}  // namespace emotion
