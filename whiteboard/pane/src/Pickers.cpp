/*
 * Backs the pen, font and balloon-shape panels, with helpers that list font families and filter
 * picture files. Each panel keeps its own widget state, such as slider position, text and button
 * flags, and turns a user action into a complete style that goes to the base selector's setter.
 * The pen and shape setters preview to the pane while the panel is shown, whereas the font panel
 * notifies the pane itself from ApplyFont. SetCurrentPen and SetCurrentFont run the other way and
 * load the widget state from a given style.
 */
#include "whiteboard/pane/Pickers.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "os/CodePage.h"
#include "whiteboard/pane/PaneTexts.h"
#include "whiteboard/pane/WhiteBoardPane.h"

namespace whiteboard::pane {

// The set sorts the names and drops the duplicates that arise when one family has several faces.
// Fonts installed after the first call do not appear until the process restarts.
std::vector<std::string> InstalledFontFamilies() {
  // Read once per process: every tool bar's font panel asks.
  static const std::vector<std::string> families = [] {
    std::set<std::string> names;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    if (FcFontSet* fonts = FcFontList(nullptr, pattern, objects)) {
      for (int i = 0; i < fonts->nfont; ++i) {
        FcChar8* family = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family) {
          // The string belongs to the font's pattern, so it is copied into the set before
          // FcFontSetDestroy frees it.
          names.insert(reinterpret_cast<const char*>(family));
        }
      }
      FcFontSetDestroy(fonts);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return std::vector<std::string>(names.begin(), names.end());
  }();
  return families;
}

// Goes by extension and file type only and does not open the file: "Photo.JPG" is lowered to
// ".jpg" and passes, a directory named "a.png" does not.
bool IsInsertablePicture(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext != ".bmp" && ext != ".png" && ext != ".jpg" && ext != ".jpeg" && ext != ".gif")
    return false;
  std::error_code error;
  // The error_code overload makes a missing or unreadable path return false instead of throwing.
  return std::filesystem::is_regular_file(file, error);
}

}  // namespace whiteboard::pane

using namespace whiteboard::pane;

namespace {

std::string Whole(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
  // Must come first: std::equal reads prefix.size() characters from text and would run past the
  // end of a shorter one.
  if (prefix.size() > text.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
}

}  // namespace

// ---- Line style ----------------------------------------------------------------

CLineWnd::CLineWnd(CWhiteBoardPane* pane, const PenStyle& pen)
    : CGraphicsStyleSelector(pane, kLineStyle) {
  SetPen(pen);
  // Reads Pen() rather than the argument because SetPen has already clamped the width there.
  slider_ = static_cast<int>(Pen().width);
  widthText_ = std::to_string(slider_);
}

void CLineWnd::SetCurrentPen(const PenStyle& pen) {
  SetPen(pen);
  // The slider drops the fraction; the text rounds it.
  slider_ = std::clamp(static_cast<int>(pen.width), kMinLineWidth, kMaxLineWidth);
  widthText_ = Whole(pen.width);
}

// Starts from a copy of the current pen so that only the width changes; colour and dash style
// survive.
void CLineWnd::ApplyWidth(int position) {
  slider_ = std::clamp(position, kMinLineWidth, kMaxLineWidth);
  widthText_ = std::to_string(slider_);
  PenStyle pen = Pen();
  pen.width = static_cast<float>(slider_);
  SetPen(pen);
}

bool CLineWnd::OnDashButton(int id) {
  static constexpr int kDash[] = {0, 2, 1, 3, 4};  // 1086 solid, 1087 dot, 1088 dash, ...
  // This check keeps the table index in range. Button 1087 gives index 1 and so style 2, button
  // 1088 gives index 2 and so style 1.
  if (id < kFirstDashButton || id > kLastDashButton) return false;
  PenStyle pen = Pen();
  pen.dashStyle = kDash[id - kFirstDashButton];
  SetPen(pen);
  return true;
}

// Inverse of the table in OnDashButton; the two must change together. A result of 0 means that no
// button is checked.
int CLineWnd::CheckedDashButton() const {
  switch (Pen().dashStyle) {
    case 0:
      return 1086;
    case 1:
      return 1088;
    case 2:
      return 1087;
    case 3:
      return 1089;
    case 4:
      return 1090;
    default:
      return 0;
  }
}

void CLineWnd::TranslateControls() {
  if (Pane()) set_title(Pane()->GetString(57516));
}

// ---- Font ------------------------------------------------------------------------

CFontWnd::CFontWnd(CWhiteBoardPane* pane, const FontStyle& font, std::vector<std::string> families)
    : CGraphicsStyleSelector(pane, kFontStyle), families_(std::move(families)) {
  SetFont(font);
  // The list starts on "Tahoma" (searched from the top), else its first entry.
  selected_ = FindEntry("Tahoma", 0);
  // With no families at all selected_ stays -1, which ApplyFont takes as nothing to apply.
  if (selected_ < 0 && !families_.empty()) selected_ = 0;
}

// Circular prefix search that returns the first hit or -1. With four families and from = 1 it
// looks at 1, 2, 3, then 0. An empty list skips the loop, so the modulo never divides by zero.
int CFontWnd::FindEntry(const std::string& family, size_t from) const {
  for (size_t n = 0; n < families_.size(); ++n) {
    const size_t i = (from + n) % families_.size();
    if (StartsWithIgnoringCase(families_[i], family)) return static_cast<int>(i);
  }
  return -1;
}

void CFontWnd::SetCurrentFont(const FontStyle& font) {
  SetFont(font);
  const int found = FindEntry(font.family, 1);
  // A family that is not installed leaves the list selection where it was, though SetFont has
  // stored its name.
  if (found >= 0) selected_ = found;
  size_ = std::clamp(static_cast<int>(font.size), kMinSize, kMaxSize);
  sizeText_ = Whole(font.size);
  // Style is a bit set: 1 bold, 2 italic, 4 underline, 8 strikeout. A value of 5 checks bold and
  // underline.
  bold_ = font.style & 1;
  italic_ = font.style & 2;
  underline_ = font.style & 4;
  strikeout_ = font.style & 8;
}

void CFontWnd::SelectEntry(int index) {
  if (index < 0 || index >= static_cast<int>(families_.size())) return;
  selected_ = index;
  ApplyFont();
}

void CFontWnd::SetStyleButton(int id, bool checked) {
  switch (id) {
    case kBold:
      bold_ = checked;
      break;
    case kItalic:
      italic_ = checked;
      break;
    case kUnderline:
      underline_ = checked;
      break;
    case kStrikeout:
      strikeout_ = checked;
      break;
    default:
      // An unknown button leaves before ApplyFont, so the pane is not notified for nothing.
      return;
  }
  ApplyFont();
}

bool CFontWnd::IsChecked(int id) const {
  return id == kBold        ? bold_
         : id == kItalic    ? italic_
         : id == kUnderline ? underline_
                            : id == kStrikeout && strikeout_;
}

void CFontWnd::MoveSizeSlider(int position) {
  size_ = std::clamp(position, kMinSize, kMaxSize);
  sizeText_ = std::to_string(size_);
  ApplyFont();
}

// Rebuilds the whole font from the widgets. SetFont has to run before the pane is called, since
// the pane receives this panel and not the font.
void CFontWnd::ApplyFont() {
  if (selected_ < 0) return;
  FontStyle font;
  font.family = families_[static_cast<size_t>(selected_)];
  font.size = static_cast<float>(size_);
  font.style = (bold_ ? 1 : 0) | (italic_ ? 2 : 0) | (underline_ ? 4 : 0) | (strikeout_ ? 8 : 0);
  SetFont(font);
  // The pane takes a font only when the panel closes.
  if (Pane()) Pane()->SetGraphicsStyle(this, 1, 0);
}

void CFontWnd::TranslateControls() {
  if (Pane()) set_title(Pane()->GetString(57513));
}

// ---- Balloon shape --------------------------------------------------------------------

CShapeWnd::CShapeWnd(CWhiteBoardPane* pane, int shapeType)
    : CGraphicsStyleSelector(pane, kBalloonShape) {
  SetShapeType(shapeType);
}

// The entry's index is itself the shape type, so the list order must match the shape numbering.
void CShapeWnd::SelectEntry(int entry) {
  if (entry < 0 || entry >= kBalloonShapeCount) return;
  SetShapeType(entry);
}

void CShapeWnd::DoubleClickEntry(int entry) {
  if (entry < 0 || entry >= kBalloonShapeCount) return;
  // Stored before Close, so the panel already holds the new shape when it goes away.
  SetShapeType(entry);
  Close();
}

void CShapeWnd::TranslateControls() {
  if (Pane()) set_title(Pane()->GetString(57521));
}

