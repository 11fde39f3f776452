// The text-style conversions and the styled-text wrapper of the history bar.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "chat/ChatHistoryTools.h"

namespace {

// Counted in bytes, so a name of three-byte UTF-8 characters passes with up to ten of them.
constexpr size_t kMaxFaceBytes = 32;
// These bounds apply when CSS is read; StyleToCss writes the size as it stands.
constexpr int32_t kMinSize = 8;
constexpr int32_t kMaxSize = 72;

// Returns a view into the argument and strips blanks and tabs only, not line breaks.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A face is written into the page's style attribute and comes from peers:
// only plain font names (ASCII letters, digits, blanks, hyphens and any
// non-ASCII character, which covers CJK names) pass.
bool IsPlainFace(std::string_view face) {
  if (face.empty() || face.size() > kMaxFaceBytes) return false;
  return std::all_of(face.begin(), face.end(), [](char c) {
    unsigned char u = static_cast<unsigned char>(c);
    // Tested as unsigned, because std::isalnum is undefined for a negative char.
    return u >= 0x80 || std::isalnum(u) || c == ' ' || c == '-';
  });
}

int HexPair(std::string_view s, size_t at) {
  // A missing pair counts as 0, so the short colour "ff" gives red 255 with green and blue 0.
  if (at + 2 > s.size()) return 0;
  unsigned value = 0;
  char buf[3] = {s[at], s[at + 1], 0};
  if (std::sscanf(buf, "%02x", &value) != 1) return 0;
  return static_cast<int>(value & 0xFF);
}

}  // namespace

std::string CUIChatHistoryTools::StyleToCss(const ChatFontStyle& style) {
  // A face that does not pass is replaced by the default one, so the text still gets a font.
  std::string face = IsPlainFace(style.face) ? style.face : ChatFontStyle{}.face;
  char colour[16];
  // The low byte of the colour is red: 0x0000FF is written as "#ff0000".
  std::snprintf(colour, sizeof colour, "#%02x%02x%02x", static_cast<unsigned>(style.colour & 0xFF),
                static_cast<unsigned>((style.colour >> 8) & 0xFF),
                static_cast<unsigned>((style.colour >> 16) & 0xFF));
  // Each property is closed by a semicolon, which CssToStyle needs to find its end.
  std::string css = "font-family:" + face + "; font-size:" + std::to_string(style.size) +
                    "; color:" + colour + "; ";
  if (style.bold) css += "font-weight:bold; ";
  if (style.italic) css += "font-style:italic; ";
  if (style.underline) css += "text-decoration:underline; ";
  return css;
}

// Sets only the fields it finds and never turns bold, italic or underline off, so the caller
// passes a style holding the defaults it wants.
void CUIChatHistoryTools::CssToStyle(std::string_view css, ChatFontStyle& style) {
  std::string lower(css);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string_view text(lower);
  // The property's text from its name to the first ";" after it.
  auto property = [&](std::string_view name) -> std::string_view {
    size_t at = text.find(name);
    if (at == std::string_view::npos) return {};
    size_t end = text.find(';', at);
    if (end == std::string_view::npos) return {};
    return Trim(text.substr(at, end - at));
  };
  auto value = [&](std::string_view name) -> std::string_view {
    // For "font-size: 12;" the property is "font-size: 12" and the value "12".
    std::string_view p = property(name);
    size_t colon = p.find(':');
    if (p.empty() || colon == std::string_view::npos) return {};
    return Trim(p.substr(colon + 1));
  };
  if (std::string_view face = value("font-family"); !face.empty() && IsPlainFace(face))
    style.face = std::string(face);
  if (std::string_view size = value("font-size"); !size.empty()) {
    std::string digits(size);
    // atoi stops at the unit, so "14px" gives 14. Text without a leading number gives 0 and is
    // raised to 8; 100 is lowered to 72.
    style.size = std::clamp(std::atoi(digits.c_str()), kMinSize, kMaxSize);
  }
  if (std::string_view colour = property("color"); !colour.empty()) {
    size_t hash = colour.find('#');
    // Only the "#" notation is read; a colour given by name leaves the style's colour unchanged.
    if (hash != std::string_view::npos) {
      std::string_view hex = Trim(colour.substr(hash + 1));
      if (!hex.empty()) {
        int r = HexPair(hex, 0), g = HexPair(hex, 2), b = HexPair(hex, 4);
        style.colour = gdi::RGB(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
      }
    }
  }
  if (value("font-weight") == "bold") style.bold = true;
  if (value("font-style") == "italic") style.italic = true;
  if (value("text-decoration") == "underline") style.underline = true;
}

// ParseStyledText looks for this exact opening and ends the CSS at the next apostrophe, so css
// must not contain one.
std::string WrapStyledText(std::string_view css, std::string_view text) {
  std::string out = "<p style='";
  out += css;
  out += "' >";
  out += text;
  out += "</p>";
  return out;
}

// Splits "<p style='a' >hi</p>" into css "a" and text "hi". Without the opening, the whole input
// becomes the text and css is left untouched.
void ParseStyledText(std::string_view styled, std::string& text, std::string& css) {
  text.clear();
  constexpr std::string_view kOpen = "<p style='";
  if (styled.substr(0, kOpen.size()) != kOpen) {
    text = std::string(styled);
    return;
  }
  size_t q1 = styled.find('\'');
  size_t q2 = q1 == std::string_view::npos ? q1 : styled.find('\'', q1 + 1);
  if (q2 != std::string_view::npos) css = std::string(styled.substr(q1 + 1, q2 - q1 - 1));
  size_t gt = styled.find('>');
  // Searched from the end, so tags inside the message stay part of the text.
  size_t lt = styled.rfind('<');
  if (gt != std::string_view::npos && lt != std::string_view::npos && lt > gt)
    text = std::string(styled.substr(gt + 1, lt - gt - 1));
  // Tells an empty message in a complete wrapper, which stays empty, from a broken wrapper, which
  // is returned whole.
  bool wrapped = styled.substr(0, 2) == "<p" && styled.size() >= 4 &&
                 styled.substr(styled.size() - 4) == "</p>";
  if (text.empty() && !wrapped) text = std::string(styled);
}
