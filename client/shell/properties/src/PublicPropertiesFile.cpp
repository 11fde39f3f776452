#include "properties/PublicPropertiesFile.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "os/CodePage.h"

namespace data {
namespace {

// The value of a key: the text of the first property element with that key.
// The key is handed over as an XPath variable, never put into the expression.
constexpr const char kValueXPath[] = "/properties/property[@key=$key]/text()";

// No DTD loading, no entity substitution, no network; recover from a document
// that is not well formed, as a hand-edited file may be; keep quiet.
constexpr int kParseOptions =
    XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

bool SyncFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

PublicPropertiesFile::PublicPropertiesFile() : m_document(nullptr) {}

PublicPropertiesFile::~PublicPropertiesFile() { Close(); }

int PublicPropertiesFile::Open(const std::u16string& path) {
  if (m_document) return kPropertiesFailed;
  std::string utf8;
  try {
    utf8 = os::Utf16ToUtf8(path);
  } catch (const os::CodePageError&) {
    return kPropertiesFailed;
  }
  xmlDocPtr document = xmlReadFile(utf8.c_str(), "utf-8", kParseOptions);
  if (!document) return kPropertiesFailed;
  if (document->intSubset || document->extSubset) {
    // A properties file has no use for a DTD; one is a sign of a crafted file.
    xmlFreeDoc(document);
    return kPropertiesFailed;
  }
  m_document = document;
  m_path = std::move(utf8);
  return kPropertiesOk;
}

void PublicPropertiesFile::Close() {
  // libxml2's global parser state is left alone: other threads of the
  // process may be parsing, and the library keeps it for the process.
  if (m_document) xmlFreeDoc(m_document);
  m_document = nullptr;
  m_path.clear();
}

int PublicPropertiesFile::WriteTo(const std::string& path, bool indent) const {
  if (!m_document || path.empty()) return kPropertiesFailed;
  std::string temporary = path + ".tmp";
  if (xmlSaveFormatFileEnc(temporary.c_str(), m_document, "utf-8", indent ? 1 : 0) < 0 ||
      !SyncFile(temporary) || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return kPropertiesFailed;
  }
  return kPropertiesOk;
}

int PublicPropertiesFile::Save() { return WriteTo(m_path, true); }

int PublicPropertiesFile::SaveAs(const std::u16string& path) {
  if (path.empty()) return WriteTo(m_path, false);
  try {
    return WriteTo(os::Utf16ToUtf8(path), false);
  } catch (const os::CodePageError&) {
    return kPropertiesFailed;
  }
}

xmlNodePtr PublicPropertiesFile::FindValueNode(const std::string& key) const {
  if (!m_document) return nullptr;
  xmlXPathContextPtr context = xmlXPathNewContext(m_document);
  if (!context) {
    std::fputs("failed to create xpath context.\n", stderr);
    return nullptr;
  }
  xmlNodePtr found = nullptr;
  xmlXPathObjectPtr keyValue = xmlXPathNewString(reinterpret_cast<const xmlChar*>(key.c_str()));
  if (keyValue && xmlXPathRegisterVariable(context, BAD_CAST "key", keyValue) == 0) {
    xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST kValueXPath, context);
    if (result && result->nodesetval && result->nodesetval->nodeNr > 0) {
      found = result->nodesetval->nodeTab[0];
    }
    xmlXPathFreeObject(result);
  } else {
    xmlXPathFreeObject(keyValue);
  }
  xmlXPathFreeContext(context);
  return found;
}

bool PublicPropertiesFile::ReadValue(const std::string& key, std::string& text) const {
  xmlNodePtr node = FindValueNode(key);
  if (!node) return false;
  xmlChar* content = xmlNodeGetContent(node);
  text = content ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return true;
}

int PublicPropertiesFile::WriteValue(const std::string& key, const std::string& text) {
  xmlNodePtr node = FindValueNode(key);
  if (!node) return kPropertiesFailed;
  // On a text node the value is taken literally; saving escapes it.
  xmlNodeSetContent(node, reinterpret_cast<const xmlChar*>(text.c_str()));
  return kPropertiesOk;
}

int PublicPropertiesFile::GetBool(const std::string& key, bool& value, bool defaultValue) {
  std::string text;
  if (ReadValue(key, text) && (text == "1" || text == "0")) {
    value = text == "1";
    return kPropertiesOk;
  }
  value = defaultValue;
  return kPropertiesFailed;
}

int PublicPropertiesFile::SetBool(const std::string& key, bool value) {
  return WriteValue(key, value ? "1" : "0");
}

int PublicPropertiesFile::GetInt(const std::string& key, int32_t& value, int32_t defaultValue) {
  std::string text;
  if (ReadValue(key, text)) {
    if (text == "0") {
      value = 0;
      return kPropertiesOk;
    }
    // A text that reads as zero without being "0" counts as unusable.
    int32_t number = ParseLeadingInt32(text);
    if (number != 0) {
      value = number;
      return kPropertiesOk;
    }
  }
  value = defaultValue;
  return kPropertiesFailed;
}

int PublicPropertiesFile::SetInt(const std::string& key, int32_t value) {
  std::ostringstream text;
  text << value;
  return WriteValue(key, text.str());
}

int PublicPropertiesFile::GetInt64(const std::string& key, int64_t& value, int64_t defaultValue) {
  std::string text;
  if (ReadValue(key, text)) {
    value = ParseLeadingInt64(text);
    return kPropertiesOk;
  }
  value = defaultValue;
  return kPropertiesFailed;
}

int PublicPropertiesFile::SetInt64(const std::string& key, int64_t value) {
  return WriteValue(key, std::to_string(value));
}

int PublicPropertiesFile::GetString(const std::string& key, std::string& value,
                                    const std::string& defaultValue) {
  if (ReadValue(key, value)) return kPropertiesOk;
  value = defaultValue;
  return kPropertiesFailed;
}

int PublicPropertiesFile::GetWString(const std::string& key, std::u16string& value,
                                     const std::u16string& defaultValue) {
  std::string text;
  try {
    if (GetString(key, text, os::Utf16ToUtf8(defaultValue)) == kPropertiesOk) {
      value = os::Utf8ToUtf16(text);
      return kPropertiesOk;
    }
  } catch (const os::CodePageError&) {
    // A value that is not UTF-8 counts as unusable.
  }
  value = defaultValue;
  return kPropertiesFailed;
}

int PublicPropertiesFile::SetString(const std::string& key, const std::string& value) {
  return WriteValue(key, value);
}

int PublicPropertiesFile::SetWString(const std::string& key, const std::u16string& value) {
  try {
    return WriteValue(key, os::Utf16ToUtf8(value));
  } catch (const os::CodePageError&) {
    return kPropertiesFailed;
  }
}

}  // namespace data
