/*
 * Reads an update description from an XML file into an UpdateDescription. The file is loaded whole
 * under a size bound and parsed in memory, then XPath queries pick out the stable release, its
 * installer, its changes and the history. A missing version or installer link, or an unusable size
 * or digest, fails the whole parse, while a change whose text is not valid UTF-8 is left out on
 * its own. Small deleters give the libxml2 objects owners, so the early returns release them.
 */
#include "update/UpdateDescription.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <utf8.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>

namespace update {

namespace {

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct ContextFree {
  void operator()(xmlXPathContext* ctx) const { xmlXPathFreeContext(ctx); }
};
struct ObjectFree {
  void operator()(xmlXPathObject* obj) const { xmlXPathFreeObject(obj); }
};

// Takes ownership of a string libxml2 allocated: it must be released with xmlFree, so it is copied
// first. Null becomes an empty string.
std::string TakeXmlString(xmlChar* text) {
  if (text == nullptr) return {};
  std::string copy(reinterpret_cast<const char*>(text));
  xmlFree(text);
  return copy;
}

std::unique_ptr<xmlXPathContext, ContextFree> NewContext(xmlDoc* doc) {
  std::unique_ptr<xmlXPathContext, ContextFree> ctx(xmlXPathNewContext(doc));
  if (!ctx) std::fputs("failed to create xpath context.\n", stdout);
  return ctx;
}

// The nodes in the result belong to the document, so the document must outlive it.
std::unique_ptr<xmlXPathObject, ObjectFree> Evaluate(xmlXPathContext* ctx, const char* path) {
  return std::unique_ptr<xmlXPathObject, ObjectFree>(
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(path), ctx));
}

// The text content of the first node the path finds; nothing when none.
std::optional<std::string> ReadValue(xmlDoc* doc, const char* path) {
  auto ctx = NewContext(doc);
  if (!ctx) return std::nullopt;
  auto result = Evaluate(ctx.get(), path);
  if (!result || result->nodesetval == nullptr || result->nodesetval->nodeNr < 1)
    return std::nullopt;
  return TakeXmlString(xmlNodeGetContent(result->nodesetval->nodeTab[0]));
}

int32_t ChangeTypeFromText(const std::string& text) {
  if (text == "add") return kChangeAdd;
  if (text == "mod") return kChangeMod;
  if (text == "del") return kChangeDel;
  if (text == "fix") return kChangeFix;
  return kChangeUnknown;
}

// An "item" element as a change; nothing when its text is not valid UTF-8.
std::optional<ChangeItem> ReadItem(xmlNode* node) {
  ChangeItem item;
  // An item without the attribute keeps the type ChangeItem starts with; one with an unlisted word
  // gets kChangeUnknown.
  if (xmlHasProp(node, reinterpret_cast<const xmlChar*>("type")) != nullptr)
    item.type = ChangeTypeFromText(
        TakeXmlString(xmlGetProp(node, reinterpret_cast<const xmlChar*>("type"))));
  std::string text = TakeXmlString(xmlNodeGetContent(node));
  if (!utf8::is_valid(text.begin(), text.end())) return std::nullopt;
  utf8::utf8to16(text.begin(), text.end(), std::back_inserter(item.text));
  return item;
}

// Accepts plain decimal digits with white space around them: " 42 " gives 42, while "-5", "4 2"
// and an empty text give nothing.
std::optional<int64_t> ParseSize(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  // 18 digits stay below the int64_t limit of about 9.2e18, so the sum below cannot overflow.
  if (begin == end || end - begin > 18) return std::nullopt;
  int64_t value = 0;
  for (size_t i = begin; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// White space is dropped even between digits, so a digest wrapped over several lines still counts.
// Anything else that is not a hex digit, or a total other than 64, gives an empty string.
std::string NormaliseSha256(const std::string& text) {
  std::string hex;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    hex.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return hex.size() == 64 ? hex : std::string();
}

// The whole file when it is no larger than kMaxDescriptionBytes; nothing when
// it cannot be read or is larger (read no further than one byte past the bound).
std::optional<std::string> ReadBounded(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // The one extra byte tells a file of exactly the bound from a larger one.
  std::string bytes(static_cast<size_t>(kMaxDescriptionBytes) + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer sets the fail and end bits, which is the normal case; bad()
  // alone means a read error.
  if (in.bad()) return std::nullopt;
  const auto got = static_cast<size_t>(in.gcount());
  if (got > static_cast<size_t>(kMaxDescriptionBytes)) return std::nullopt;
  bytes.resize(got);
  return bytes;
}

}  // namespace

void EnsureXmlInitialized() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// Returns 0 on success and -1 on failure. A failure may leave out partly filled, so the caller
// must discard it then, as CheckWorker does.
int ParseUpdateDescription(const std::string& utf8Path, UpdateDescription& out) {
  EnsureXmlInitialized();
  const std::optional<std::string> bytes = ReadBounded(utf8Path);
  if (!bytes) return -1;
  // No recovery: a description cut short or damaged is refused, not used as
  // far as it could be read.
  std::unique_ptr<xmlDoc, DocFree> doc(
      xmlReadMemory(bytes->data(), static_cast<int>(bytes->size()), nullptr, "utf-8",
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc) return -1;

  auto version = ReadValue(doc.get(), "/update/latest/stable/@version");
  if (!version) return -1;
  ParseVersionText(*version, out.latest);  // a malformed text is not an error
  out.latestAgain = out.latest;

  // Optional: without the attribute, out.compatible keeps the value the caller passed in.
  if (auto compatible = ReadValue(doc.get(), "/update/latest/stable/@compatible"))
    ParseVersionText(*compatible, out.compatible);

  auto url = ReadValue(doc.get(), "/update/latest/stable/installer/url/text()");
  if (!url) return -1;
  out.installerUrl = *url;

  // A size or digest element that is there must say something usable: an
  // empty or damaged one is no licence to fall back to trusting the link.
  out.installerSize = -1;
  // -1 stands for no size given, which HasSize accepts as a match; ParseSize never returns a
  // negative number.
  if (auto size = ReadValue(doc.get(), "/update/latest/stable/installer/size")) {
    const std::optional<int64_t> value = ParseSize(*size);
    if (!value) return -1;
    out.installerSize = *value;
  }
  out.installerSha256.clear();
  if (auto sha = ReadValue(doc.get(), "/update/latest/stable/installer/sha256")) {
    out.installerSha256 = NormaliseSha256(*sha);
    if (out.installerSha256.empty()) return -1;
  }

  // Changes are appended without clearing, unlike the history below, so out should come in with an
  // empty list. The double slash finds items at any depth under "changes".
  if (auto ctx = NewContext(doc.get())) {
    auto items = Evaluate(ctx.get(), "/update/latest/stable/changes//item");
    if (items && items->nodesetval != nullptr) {
      for (int i = 0; i < items->nodesetval->nodeNr; ++i) {
        if (auto item = ReadItem(items->nodesetval->nodeTab[i]))
          out.changes.push_back(std::move(*item));
      }
    }
  }

  out.history.clear();
  if (auto ctx = NewContext(doc.get())) {
    auto entries = Evaluate(ctx.get(), "/update/history//changes");
    if (entries && entries->nodesetval != nullptr) {
      for (int i = 0; i < entries->nodesetval->nodeNr; ++i) {
        xmlNode* node = entries->nodesetval->nodeTab[i];
        HistoryEntry entry;
        if (xmlHasProp(node, reinterpret_cast<const xmlChar*>("version")) != nullptr)
          ParseVersionText(
              TakeXmlString(xmlGetProp(node, reinterpret_cast<const xmlChar*>("version"))),
              entry.version);
        // Just the direct children are read here. Text nodes, such as the line breaks between
        // elements, are passed over by the type test.
        for (xmlNode* child = node->children; child != nullptr; child = child->next) {
          if (child->type != XML_ELEMENT_NODE ||
              xmlStrcmp(child->name, reinterpret_cast<const xmlChar*>("item")) != 0)
            continue;
          if (auto item = ReadItem(child)) entry.changes.push_back(std::move(*item));
        }
        // An entry is kept even when it has no version attribute or no readable items.
        out.history.push_back(std::move(entry));
      }
    }
  }
  return 0;
}

}  // namespace update
