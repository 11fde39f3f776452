/*
 * Turns skin XML into window and control layouts and keeps the current skin for lookup by id or
 * name. ParseSkin checks the text, then walks the skin, window and control elements, handing fonts
 * down from one level to the next; the first error abandons the whole result. SetUIPath reads a
 * file, parses it and swaps the outcome into gSkin, which the FindWindowLayout calls then search.
 * gSkinMutex guards both gSkin and gLastError. PlacedIn later moves or stretches a control when
 * its window has a different size from the layout.
 */
#include "skin/SkinFile.h"

#include <tinyxml.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "os/CodePage.h"

namespace LibUIDK {

namespace {

// ParseInt applies this limit in both directions, so it bounds ids and coordinates as well as
// sizes.
constexpr int kMaxLayoutSize = 8192;  // pixels; larger sizes are refused

// Takes exactly "#RRGGBB" and writes *out only on success. "#FF8000" builds v = 0xFF8000, whose
// bytes from the top give red 255, green 128 and blue 0.
bool ParseColour(const char* text, gdi::COLORREF* out) {
  if (!text || text[0] != '#' || std::string_view(text).size() != 7) return false;
  unsigned v = 0;
  for (int i = 1; i < 7; ++i) {
    char c = text[i];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return false;
    v = v * 16 + static_cast<unsigned>(d);
  }
  *out = gdi::RGB(static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                  static_cast<uint8_t>(v));
  return true;
}

// The number must run to the end of the text: "12px" fails on the leftover. A value too big for
// long comes back from strtol at the type's limit, so the range test refuses it too.
bool ParseInt(const char* text, int* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (*end || v < -kMaxLayoutSize || v > kMaxLayoutSize) return false;
  *out = static_cast<int>(v);
  return true;
}

bool ParseRect(const char* text, gdi::RECT* out) {
  if (!text) return false;
  std::stringstream ss(text);
  std::string part;
  int v[4];
  for (int i = 0; i < 4; ++i) {
    if (!std::getline(ss, part, ',') || !ParseInt(part.c_str(), &v[i])) return false;
  }
  // A fifth number, as in "0,0,80,24,5", makes the whole rectangle invalid.
  if (std::getline(ss, part, ',')) return false;
  // Equal edges pass, so an empty rectangle is valid; reversed ones are not.
  if (v[2] < v[0] || v[3] < v[1]) return false;
  *out = gdi::RECT{v[0], v[1], v[2], v[3]};
  return true;
}

std::string Attr(const TiXmlElement* e, const char* name) {
  const char* v = e->Attribute(name);
  return v ? v : "";
}

// Absent attributes keep the value inherited through base. Since base is a copy, out may point at
// the very font that was passed in, as ParseSkin does for the root. Bold can only be switched on
// here: a value other than "true" keeps the inherited weight.
bool ParseFont(const TiXmlElement* e, gdi::LOGFONT base, gdi::LOGFONT* out, std::string* error) {
  if (const char* f = e->Attribute("font")) base.lfFaceName = f;
  if (const char* s = e->Attribute("size")) {
    int size;
    if (!ParseInt(s, &size) || size <= 0 || size > 200) {
      *error = "bad font size";
      return false;
    }
    // Size 12 is stored as -12; in GDI a negative height means character height rather than cell
    // height.
    base.lfHeight = -size;
  }
  if (Attr(e, "bold") == "true") base.lfWeight = gdi::FW_BOLD;
  *out = base;
  return true;
}

// Fills *c field by field, so after a failure it is partly written and must be dropped, as
// ParseSkin does.
bool ParseControl(const TiXmlElement* e, const gdi::LOGFONT& font, ControlLayout* c,
                  std::string* error) {
  static const char* kKinds[] = {"button",      "check",  "radio",    "label", "edit",
                                 "placeholder", "slider", "progress", "list",  "picture",
                                 "combo"};
  c->kind = e->Value();
  bool known = false;
  for (const char* k : kKinds) known = known || c->kind == k;
  if (!known) {
    *error = "unknown control <" + c->kind + ">";
    return false;
  }
  if (!ParseInt(e->Attribute("id"), &c->id) || c->id < 0) {
    *error = "control without a valid id";
    return false;
  }
  if (!ParseRect(e->Attribute("rect"), &c->rect)) {
    *error = "control " + std::to_string(c->id) + ": bad rect";
    return false;
  }
  c->name = Attr(e, "name");
  c->text = Attr(e, "text");
  c->image = Attr(e, "image");
  c->group = Attr(e, "group");
  // Visibility is on unless the attribute is exactly "false", while the flags below are off unless
  // exactly "true".
  c->visible = Attr(e, "visible") != "false";
  c->password = Attr(e, "password") == "true";
  c->pushLike = Attr(e, "pushlike") == "true";
  c->tab = Attr(e, "tab") == "true";
  if (const char* anchor = e->Attribute("anchor")) {
    // An anchor attribute replaces the default anchors as a whole. "right,bottom" sets just those
    // two, and an empty value sets none, so PlacedIn then leaves the rectangle where it is.
    c->anchorLeft = c->anchorTop = c->anchorRight = c->anchorBottom = false;
    std::string words(anchor);
    std::replace(words.begin(), words.end(), ',', ' ');
    std::istringstream in(words);
    for (std::string w; in >> w;) {
      if (w == "left") c->anchorLeft = true;
      else if (w == "top") c->anchorTop = true;
      else if (w == "right") c->anchorRight = true;
      else if (w == "bottom") c->anchorBottom = true;
      else {
        *error = "control " + std::to_string(c->id) + ": bad anchor \"" + w + "\"";
        return false;
      }
    }
  }
  std::string a = Attr(e, "align");
  c->alignHor = a == "center" ? TAH_CENTER : a == "right" ? TAH_RIGHT : TAH_LEFT;
  std::string v = Attr(e, "valign");
  c->alignVer = v == "center" ? TAV_CENTER : v == "bottom" ? TAV_BOTTOM : TAV_TOP;
  if (const char* t = e->Attribute("color"); t && !ParseColour(t, &c->textColor)) {
    *error = "control " + std::to_string(c->id) + ": bad color";
    return false;
  }
  if (const char* t = e->Attribute("background")) {
    gdi::COLORREF bg;
    if (!ParseColour(t, &bg)) {
      *error = "control " + std::to_string(c->id) + ": bad background";
      return false;
    }
    c->background = bg;
  }
  if (const char* t = e->Attribute("border"); t && !ParseColour(t, &c->border)) {
    *error = "control " + std::to_string(c->id) + ": bad border";
    return false;
  }
  return ParseFont(e, font, &c->font, error);
}

struct Loaded {
  std::string path;
  std::vector<WindowLayout> windows;
};

std::mutex gSkinMutex;
// Null until a load succeeds and again after ReleaseSkin. The object is const: a new load replaces
// it whole instead of editing it.
std::shared_ptr<const Loaded> gSkin;
// Written by a failed SetUIPath and not cleared by a later success, so it has meaning only after a
// call that returned false.
std::string gLastError;

}  // namespace

// Shifts the edges by the difference between real and layout size. For a layout 400 wide in a
// window of 500, a control at 300..390 moves to 400..490 with a right anchor alone, and stretches
// to 300..490 with left and right.
gdi::RECT ControlLayout::PlacedIn(int layoutWidth, int layoutHeight, int width, int height) const {
  gdi::RECT r = rect;
  const int dx = width - layoutWidth;
  const int dy = height - layoutHeight;
  if (anchorRight) {
    r.right += dx;
    if (!anchorLeft) r.left += dx;
  }
  if (anchorBottom) {
    r.bottom += dy;
    if (!anchorTop) r.top += dy;
  }
  // A stretched control shrinks to nothing, never to less.
  r.right = std::max(r.right, r.left);
  r.bottom = std::max(r.bottom, r.top);
  return r;
}

const ControlLayout* WindowLayout::FindControl(int controlId) const {
  for (const auto& c : controls)
    if (c.id == controlId) return &c;
  return nullptr;
}

// Controls without a name store an empty one, so an empty query must be refused or it would match
// the first of them.
const ControlLayout* WindowLayout::FindControl(std::string_view controlName) const {
  for (const auto& c : controls)
    if (!controlName.empty() && c.name == controlName) return &c;
  return nullptr;
}

std::optional<std::vector<WindowLayout>> ParseSkin(std::string_view xml, std::string* error) {
  std::string scratch;
  if (!error) error = &scratch;
  // The parser trusts the length that a UTF-8 lead byte announces and would
  // read past the end of a text cut inside a character: check it first.
  if (!os::IsValidUtf8(xml)) {
    *error = "not well-formed: the text is not UTF-8";
    return std::nullopt;
  }
  TiXmlDocument doc;
  // TinyXML needs a terminated string, which a string_view does not promise.
  std::string text(xml);
  doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (doc.Error()) {
    *error = std::string("not well-formed: ") + doc.ErrorDesc();
    return std::nullopt;
  }
  const TiXmlElement* root = doc.RootElement();
  if (!root || std::string_view(root->Value()) != "skin") {
    *error = "the root element is not <skin>";
    return std::nullopt;
  }
  gdi::LOGFONT font;
  font.lfFaceName = "宋体";
  font.lfHeight = -12;
  // Fonts cascade: the root overrides these defaults, a window overrides the root, and a control
  // overrides its window.
  if (!ParseFont(root, font, &font, error)) return std::nullopt;
  std::vector<WindowLayout> windows;
  // Other elements directly under the root are skipped, whereas inside a window an unknown element
  // is an error.
  for (const TiXmlElement* w = root->FirstChildElement("window"); w;
       w = w->NextSiblingElement("window")) {
    WindowLayout l;
    if (!ParseInt(w->Attribute("id"), &l.id) || l.id <= 0) {
      *error = "window without a valid id";
      return std::nullopt;
    }
    for (const auto& other : windows)
      if (other.id == l.id) {
        *error = "window " + std::to_string(l.id) + " is defined twice";
        return std::nullopt;
      }
    if (!ParseInt(w->Attribute("width"), &l.width) ||
        !ParseInt(w->Attribute("height"), &l.height) || l.width <= 0 || l.height <= 0) {
      *error = "window " + std::to_string(l.id) + ": bad size";
      return std::nullopt;
    }
    l.name = Attr(w, "name");
    l.image = Attr(w, "image");
    if (const char* t = w->Attribute("background"); t && !ParseColour(t, &l.background)) {
      *error = "window " + std::to_string(l.id) + ": bad background";
      return std::nullopt;
    }
    if (const char* t = w->Attribute("border")) {
      gdi::COLORREF b;
      if (!ParseColour(t, &b)) {
        *error = "window " + std::to_string(l.id) + ": bad border";
        return std::nullopt;
      }
      l.border = b;
    }
    gdi::LOGFONT wf;
    if (!ParseFont(w, font, &wf, error)) return std::nullopt;
    for (const TiXmlElement* c = w->FirstChildElement(); c; c = c->NextSiblingElement()) {
      ControlLayout cl;
      if (!ParseControl(c, wf, &cl, error)) {
        *error = "window " + std::to_string(l.id) + ": " + *error;
        return std::nullopt;
      }
      l.controls.push_back(std::move(cl));
    }
    windows.push_back(std::move(l));
  }
  return windows;
}

// Reading and parsing happen before the lock is taken, so lookups on other threads do not wait for
// the file. On failure the previous skin stays loaded.
bool CUIMgr::SetUIPath(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string error;
  std::optional<std::vector<WindowLayout>> windows;
  if (!in) {
    error = "cannot open " + path;
  } else {
    std::stringstream ss;
    ss << in.rdbuf();
    windows = ParseSkin(ss.str(), &error);
  }
  std::lock_guard<std::mutex> lock(gSkinMutex);
  if (!windows) {
    gLastError = error;
    return false;
  }
  auto loaded = std::make_shared<Loaded>();
  loaded->path = path;
  loaded->windows = std::move(*windows);
  gSkin = std::move(loaded);
  return true;
}

std::string CUIMgr::GetUIPath() {
  std::lock_guard<std::mutex> lock(gSkinMutex);
  return gSkin ? gSkin->path : std::string();
}

// Gives the folder with a trailing slash, ready for a file name: "skins/main.xml" yields "skins/"
// and "main.xml" yields "./". The mutex is not recursive, so GetUIPath must be called without
// holding it.
std::string CUIMgr::GetUIResourcePath() {
  std::string path = GetUIPath();
  if (path.empty()) return {};
  std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? std::string("./") : folder + "/";
}

// The result points into the loaded skin, which keeps ownership; it must not be used once
// SetUIPath has replaced that skin or ReleaseSkin has dropped it.
const WindowLayout* CUIMgr::FindWindowLayout(int id) {
  std::lock_guard<std::mutex> lock(gSkinMutex);
  if (!gSkin) return nullptr;
  for (const auto& w : gSkin->windows)
    if (w.id == id) return &w;
  return nullptr;
}

const WindowLayout* CUIMgr::FindWindowLayout(std::string_view name) {
  std::lock_guard<std::mutex> lock(gSkinMutex);
  if (!gSkin || name.empty()) return nullptr;
  for (const auto& w : gSkin->windows)
    if (w.name == name) return &w;
  return nullptr;
}

void CUIMgr::ReleaseSkin() {
  std::lock_guard<std::mutex> lock(gSkinMutex);
  gSkin.reset();
}

std::string CUIMgr::LastError() {
  std::lock_guard<std::mutex> lock(gSkinMutex);
  return gLastError;
}

}  // namespace LibUIDK
