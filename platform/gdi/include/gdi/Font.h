// Fonts: the logical font of GDI (face, height, weight, style), the table
// that maps the Windows faces the program names to installed fonts, and the
// fontconfig alias file shipped with the program.
//
// Text is drawn through Pango at 96 dots per inch: one GDI logical unit is
// one pixel. Faces are UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

typedef struct _PangoFontDescription PangoFontDescription;

namespace gdi {

enum FontWeight {
  FW_DONTCARE = 0,
  FW_THIN = 100,
  FW_LIGHT = 300,
  FW_NORMAL = 400,
  FW_MEDIUM = 500,
  FW_SEMIBOLD = 600,
  FW_BOLD = 700,
  FW_HEAVY = 900
};

struct LOGFONT {
  // < 0: character height (the em size) in pixels; > 0: cell height (ascent
  // plus descent); 0: the default of 12 pixels.
  int lfHeight = 0;
  int lfWeight = FW_NORMAL;
  bool lfItalic = false;
  bool lfUnderline = false;
  bool lfStrikeOut = false;
  std::string lfFaceName;  // UTF-8
};

// A font object (what CreateFont gives). Immutable once built.
class Font {
 public:
  Font();  // the system default font: "宋体", 12 px
  explicit Font(const LOGFONT& lf);
  ~Font();
  Font(const Font& other);
  Font& operator=(const Font& other);

  const LOGFONT& LogFont() const { return lf_; }
  // Pixel size of the em square the height stands for.
  double EmPixels() const { return emPixels_; }
  // A new Pango description (caller frees) with the substituted family.
  PangoFontDescription* NewDescription() const;

 private:
  LOGFONT lf_;
  double emPixels_ = 12;
};

// The families tried for a face, in order (a Pango family list such as
// "Noto Serif CJK SC,Noto Sans CJK SC"). Unknown faces are returned as given;
// Pango then falls back by coverage.
std::string SubstituteFace(std::string_view face);

// Loads the program's fontconfig alias file into the process's font
// configuration. Call once at start, before any text is drawn;
// EnsureFontsLoaded() does it with the default file. Returns false when the
// file is missing or invalid (the machine's defaults then apply).
bool LoadFontAliases(const std::filesystem::path& file);
// Loads the default alias file once: $QUORVANE_FONT_ALIASES, else
// resources/fonts/quorvane-fonts.conf beside the executable or one level up,
// else the copy in the source tree. Thread-safe. Every text layout of this
// library calls it before Pango is used, so no text call can run first.
void EnsureFontsLoaded();
// EnsureFontsLoaded, then one line laid out in the default face, so that its
// font files are read and opened: for a worker at start-up, so that the
// first window's text finds the configuration and the faces in place (Pango's
// font map is the calling thread's own; fontconfig and the faces are shared).
void PrepareTextDrawing();

}  // namespace gdi
