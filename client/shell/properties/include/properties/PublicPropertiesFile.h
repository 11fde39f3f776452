// The XML properties file: a root element "properties" with one child
// "property" per key, the key in its "key" attribute and the value as its
// text, UTF-8. Used for the public file beside the program ("quorvane.xml")
// and for the update record ("updater.xml").
//
// Only keys that the file already holds can be changed (also a value cleared
// to ""); the document never gains a key. The file is parsed without loading a DTD, without entity
// substitution and without network access; a document that declares a DTD
// is refused.
#pragma once

#include <string>

#include "properties/PropertiesFile.h"

struct _xmlDoc;
struct _xmlNode;

namespace data {

class PublicPropertiesFile : public PropertiesFile {
 public:
  PublicPropertiesFile();
  ~PublicPropertiesFile() override;
  PublicPropertiesFile(const PublicPropertiesFile&) = delete;
  PublicPropertiesFile& operator=(const PublicPropertiesFile&) = delete;

  int Open(const std::u16string& path) override;
  void Close() override;
  // Writes the document back (indented); the old file is replaced only once
  // the new one is complete on disk. The copy is written under a unique
  // temporary name in the same folder, so concurrent saves never mix.
  int Save() override;
  // Writes to another path (not indented); an empty path means the opened one.
  int SaveAs(const std::u16string& path) override;
  int GetBool(const std::string& key, bool& value, bool defaultValue) override;
  int SetBool(const std::string& key, bool value) override;
  int GetInt(const std::string& key, int32_t& value, int32_t defaultValue) override;
  int SetInt(const std::string& key, int32_t value) override;
  int GetInt64(const std::string& key, int64_t& value, int64_t defaultValue) override;
  int SetInt64(const std::string& key, int64_t value) override;
  int GetWString(const std::string& key, std::u16string& value,
                 const std::u16string& defaultValue) override;
  int GetString(const std::string& key, std::string& value,
                const std::string& defaultValue) override;
  int SetWString(const std::string& key, const std::u16string& value) override;
  int SetString(const std::string& key, const std::string& value) override;

 private:
  // The text node of the first "property" element with this key, or null.
  _xmlNode* FindValueNode(const std::string& key) const;
  bool ReadValue(const std::string& key, std::string& text) const;
  int WriteValue(const std::string& key, const std::string& text);
  int WriteTo(const std::string& path, bool indent) const;

  std::string m_path;  // UTF-8; empty when closed
  _xmlDoc* m_document;
};

}  // namespace data
