#include "properties/PublicPropertiesFile.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <utility>

#include "os/CodePage.h"

namespace data {
namespace {

// The value of a key: the text of the first property element with that key.
// The key is handed over as an XPath variable, never put into the expression.
constexpr const char kValueXPath[] = "/properties/property[@key=$key]/text()";
// The element itself, for a value that was cleared and has no text node.
constexpr const char kElementXPath[] = "/properties/property[@key=$key]";

// No DTD loading, no entity substitution, no network; keep quiet. A document
// that is not well formed, as a hand-edited file may be, is read a second
// time with recovery.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
constexpr int kRecoverParseOptions = kParseOptions | XML_PARSE_RECOVER;

// Once a document has shown an error, the parser drops the predefined entity
// references ("a &amp; b" reads "a  b") but still reads character
// references: for the recovering pass, the text gets those instead.
std::string WithCharacterReferences(const std::string& text) {
  static constexpr std::pair<std::string_view, std::string_view> kReferences[] = {
      {"&amp;", "&#38;"},
      {"&lt;", "&#60;"},
      {"&gt;", "&#62;"},
      {"&quot;", "&#34;"},
      {"&apos;", "&#39;"}};
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& [name, number] : kReferences) {
        if (text.compare(i, name.size(), name) == 0) {
          out += number;
          i += name.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

// The process's file creation mask, read without changing it (umask() would
// change it for every thread for a moment).
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
  }
  return 022;
}

// The mode a new file gets: the replaced file's, else 0666 less the umask.
mode_t ModeForReplacing(const std::string& path) {
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) return existing.st_mode & 07777;
  return 0666 & ~CurrentUmask();
}

// The first node that `xpath` selects with $key bound to `key`, or null.
xmlNodePtr FindNode(xmlDocPtr document, const char* xpath, const std::string& key) {
  if (!document) return nullptr;
  xmlXPathContextPtr context = xmlXPathNewContext(document);
  if (!context) {
    std::fputs("failed to create xpath context.\n", stderr);
    return nullptr;
  }
  xmlNodePtr found = nullptr;
  xmlXPathObjectPtr keyValue = xmlXPathNewString(reinterpret_cast<const xmlChar*>(key.c_str()));
  if (keyValue && xmlXPathRegisterVariable(context, BAD_CAST "key", keyValue) == 0) {
    xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST xpath, context);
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
  std::ifstream in(utf8, std::ios::binary);
  if (!in) return kPropertiesFailed;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || text.size() > static_cast<size_t>(INT_MAX)) return kPropertiesFailed;
  // After a byte that is not UTF-8 the parser reads the rest of the file by
  // other rules and drops entities from later values. Only the bad bytes
  // should suffer: they become U+FFFD, every other value reads as written.
  if (!os::IsValidUtf8(text)) text = os::SanitizeUtf8(text);
  xmlDocPtr document = xmlReadMemory(text.data(), static_cast<int>(text.size()), utf8.c_str(),
                                     "utf-8", kParseOptions);
  if (!document) {
    text = WithCharacterReferences(text);
    if (text.size() > static_cast<size_t>(INT_MAX)) return kPropertiesFailed;
    document = xmlReadMemory(text.data(), static_cast<int>(text.size()), utf8.c_str(), "utf-8",
                             kRecoverParseOptions);
  }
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
  // A temporary name of its own in the target's folder, so that two
  // processes saving the same file never write into each other's copy.
  std::string temporary = path + ".XXXXXX";
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return kPropertiesFailed;
  bool ok = ::fchmod(fd, ModeForReplacing(path)) == 0;
  if (ok) {
    xmlSaveCtxtPtr writer = xmlSaveToFd(fd, "utf-8", indent ? XML_SAVE_FORMAT : 0);
    ok = writer && xmlSaveDoc(writer, m_document) >= 0;
    // Closing flushes; its result tells whether every byte was written.
    if (writer) ok = xmlSaveClose(writer) >= 0 && ok;
  }
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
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
  return FindNode(m_document, kValueXPath, key);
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
  // On a text node the value is taken literally; saving escapes it.
  if (xmlNodePtr node = FindValueNode(key)) {
    xmlNodeSetContent(node, reinterpret_cast<const xmlChar*>(text.c_str()));
    return kPropertiesOk;
  }
  // A value cleared to "" was saved as an element without text: give it one.
  xmlNodePtr element = FindNode(m_document, kElementXPath, key);
  if (!element) return kPropertiesFailed;
  xmlNodePtr value = xmlNewDocText(m_document, reinterpret_cast<const xmlChar*>(text.c_str()));
  if (!value || !xmlAddChild(element, value)) {
    xmlFreeNode(value);
    return kPropertiesFailed;
  }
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
