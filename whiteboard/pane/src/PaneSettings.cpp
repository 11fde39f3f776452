// "WhiteBoard.ini": the pane's default drawing styles, in the profile-file
// form ([section] lines and key=value lines).
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "os/CodePage.h"
#include "whiteboard/pane/WhiteBoardPane.h"

namespace whiteboard::pane {

namespace {

using Profile = std::map<std::string, std::map<std::string, std::string>>;

// Strips \r as well, so a file with CRLF line ends reads the same as one with LF. Text made of
// blanks alone gives an empty string.
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// A file that cannot be opened gives an empty profile, and with it the defaults. A key repeated
// within a section keeps its last value.
Profile ReadProfile(const std::filesystem::path& path) {
  Profile profile;
  std::ifstream in(path);
  std::string line, section;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';') continue;
    // Both brackets are tested, so the line has at least two characters and size() - 2 cannot wrap
    // below zero.
    if (line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    // The first '=' splits the line, so "Name=a=b" gives the key "Name" and the value "a=b".
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    profile[section][Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
  }
  return profile;
}

// As the profile functions read integers: the leading decimal digits (with a
// sign); no number gives 0, a missing key the default.
int ReadInt(const Profile& profile, const std::string& section, const std::string& key,
            int fallback) {
  auto s = profile.find(section);
  if (s == profile.end()) return fallback;
  auto k = s->second.find(key);
  if (k == s->second.end()) return fallback;
  return static_cast<int>(std::strtol(k->second.c_str(), nullptr, 10));
}

ARGB ReadColor(const Profile& profile, const std::string& section, ARGB fallback) {
  // A missing channel falls back to its own byte of fallback, so a section with just Red still
  // gives a full colour. Values are cut to eight bits: 300 becomes 44.
  auto part = [&](const char* key, int shift) {
    return static_cast<ARGB>(
               ReadInt(profile, section, key, static_cast<int>((fallback >> shift) & 0xFF)) & 0xFF)
           << shift;
  };
  return part("Alpha", 24) | part("Red", 16) | part("Green", 8) | part("Blue", 0);
}

// The key names must stay the ones ReadColor looks up, or saved colours fall back to the defaults
// on the next read.
void WriteColor(std::ostream& out, ARGB argb) {
  out << "Alpha=" << ((argb >> 24) & 0xFF) << "\nRed=" << ((argb >> 16) & 0xFF)
      << "\nGreen=" << ((argb >> 8) & 0xFF) << "\nBlue=" << (argb & 0xFF) << "\n";
}

// ReadInt stops at the decimal point, so a width of 2.6 is written as "3"; written with its
// fraction it would come back as 2.
std::string Rounded(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", static_cast<double>(value));
  return text;
}

}  // namespace

PaneStyles ReadStyles(const std::filesystem::path& ini) {
  PaneStyles styles;
  const Profile profile = ReadProfile(ini);
  styles.pen.color = ReadColor(profile, "Pen", styles.pen.color);
  // The numbers take their defaults from the literals in these calls, while the colours and the
  // font family keep what PaneStyles starts with.
  styles.pen.width = static_cast<float>(ReadInt(profile, "Pen", "Width", 2));
  styles.pen.dashStyle = ReadInt(profile, "Pen", "DashStyle", 0);
  styles.fill = ReadColor(profile, "FillBrush", styles.fill);
  styles.text = ReadColor(profile, "Font", styles.text);
  auto font = profile.find("Font");
  if (font != profile.end()) {
    auto name = font->second.find("Name");
    // The file holds the family in the ANSI code page; at most 255 bytes.
    if (name != font->second.end() && !name->second.empty()) {
      styles.font.family = os::GbkToUtf8(name->second.substr(0, 255));
    }
  }
  styles.font.size = static_cast<float>(ReadInt(profile, "Font", "Size", 12));
  styles.font.style = ReadInt(profile, "Font", "Style", 0);
  styles.shapeType = ReadInt(profile, "ShapeType", "ShapeType", 2);
  return styles;
}

// Builds the whole text first and then replaces the file, so keys this function does not write are
// gone afterwards. False means that opening failed or the stream reported an error.
bool WriteStyles(const std::filesystem::path& ini, const PaneStyles& styles) {
  std::ostringstream out;
  out << "[Pen]\n";
  WriteColor(out, styles.pen.color);
  out << "Width=" << Rounded(styles.pen.width) << "\nDashStyle=" << styles.pen.dashStyle << "\n";
  out << "[FillBrush]\n";
  WriteColor(out, styles.fill);
  out << "[Font]\n";
  WriteColor(out, styles.text);
  out << "Name=" << os::Utf8ToGbkLossy(styles.font.family) << "\nSize=" << Rounded(styles.font.size)
      << "\nStyle=" << styles.font.style << "\n";
  out << "[ShapeType]\nShapeType=" << styles.shapeType << "\n";
  std::ofstream file(ini, std::ios::binary | std::ios::trunc);
  if (!file) return false;  // the styles are lost, as before
  file << out.str();
  return static_cast<bool>(file);
}

}  // namespace whiteboard::pane
