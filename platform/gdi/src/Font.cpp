#include "gdi/Font.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "TextLayout.h"

namespace gdi {

namespace {

struct FaceSubstitute {
  std::string_view face;
  std::string_view families;
};

// Windows faces named by the program, and what stands in for them here.
// Kept in step with resources/fonts/quorvane-fonts.conf.
constexpr std::array<FaceSubstitute, 14> kSubstitutes{{
    {"宋体", "Noto Serif CJK SC,Noto Sans CJK SC"},
    {"SimSun", "Noto Serif CJK SC,Noto Sans CJK SC"},
    {"新宋体", "Noto Serif CJK SC,Noto Sans CJK SC"},
    {"NSimSun", "Noto Serif CJK SC,Noto Sans CJK SC"},
    {"仿宋", "Noto Serif CJK SC"},
    {"楷体", "Noto Serif CJK SC"},
    {"微软雅黑", "Noto Sans CJK SC"},
    {"Microsoft YaHei", "Noto Sans CJK SC"},
    {"黑体", "Noto Sans CJK SC"},
    {"SimHei", "Noto Sans CJK SC"},
    {"Tahoma", "Liberation Sans,DejaVu Sans"},  // closest metrics first
    {"Arial", "Liberation Sans"},
    {"Times New Roman", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
}};

constexpr std::string_view kDefaultFace = "宋体";
constexpr int kDefaultHeightPx = 12;

// Ratio of the em size to the cell height (ascent + descent) of a face, for
// positive LOGFONT heights.
double EmPerCell(const std::string& families) {
  static std::mutex m;
  static std::vector<std::pair<std::string, double>> cache;
  std::lock_guard<std::mutex> lock(m);
  for (auto& [f, r] : cache)
    if (f == families) return r;
  EnsureFontsLoaded();
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* ctx = pango_font_map_create_context(map);
  PangoFontDescription* d = pango_font_description_from_string("");
  pango_font_description_set_family(d, families.c_str());
  pango_font_description_set_absolute_size(d, 100 * PANGO_SCALE);
  PangoFontMetrics* m1 = pango_context_get_metrics(ctx, d, nullptr);
  double cell = (pango_font_metrics_get_ascent(m1) + pango_font_metrics_get_descent(m1)) /
                double(PANGO_SCALE);
  pango_font_metrics_unref(m1);
  pango_font_description_free(d);
  g_object_unref(ctx);
  double ratio = cell > 0 ? 100.0 / cell : 1.0;
  cache.emplace_back(families, ratio);
  return ratio;
}

}  // namespace

std::string SubstituteFace(std::string_view face) {
  if (face.empty()) face = kDefaultFace;
  for (const auto& s : kSubstitutes)
    if (s.face == face) return std::string(s.families);
  return std::string(face);
}

bool LoadFontAliases(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return false;
  // The alias file includes the system configuration itself, so it is
  // loaded into a fresh configuration rather than on top of the default one.
  FcConfig* config = FcConfigCreate();
  if (!config) return false;
  if (!FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue) ||
      !FcConfigBuildFonts(config)) {
    FcConfigDestroy(config);
    return false;
  }
  FcConfigSetCurrent(config);  // the current configuration now holds the only reference we need
  FcConfigDestroy(config);
  return true;
}

namespace {

void LoadDefaultFontAliases() {
  if (const char* env = std::getenv("QUORVANE_FONT_ALIASES"); env && *env) {
    if (LoadFontAliases(env)) return;
  }
  std::array<char, 4096> buf{};
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n > 0) {
    std::filesystem::path dir =
        std::filesystem::path(std::string(buf.data(), static_cast<size_t>(n))).parent_path();
    for (const auto& base : {dir, dir.parent_path()}) {
      if (LoadFontAliases(base / "resources/fonts/quorvane-fonts.conf")) return;
    }
  }
#ifdef QUORVANE_SOURCE_FONT_ALIASES
  LoadFontAliases(QUORVANE_SOURCE_FONT_ALIASES);
#endif
}

}  // namespace

void EnsureFontsLoaded() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Before Pango makes a font map (one per thread): each starts a worker
    // that initialises fontconfig, which then finds this configuration in
    // place instead of loading the machine's default beside it.
    LoadDefaultFontAliases();
  });
}

void PrepareTextDrawing() {
  EnsureFontsLoaded();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = NewTextLayout(cr);
  PangoFontDescription* description = Font().NewDescription();
  pango_layout_set_font_description(layout, description);
  pango_layout_set_text(layout, "Quorvane 登录", -1);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  pango_font_description_free(description);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

PangoLayout* NewTextLayout(cairo_t* cr) {
  EnsureFontsLoaded();
  return pango_cairo_create_layout(cr);
}

Font::Font()
    : Font(LOGFONT{-kDefaultHeightPx, FW_NORMAL, false, false, false, std::string(kDefaultFace)}) {}

Font::Font(const LOGFONT& lf) : lf_(lf) {
  if (lf_.lfHeight == 0) {
    emPixels_ = kDefaultHeightPx;
  } else if (lf_.lfHeight < 0) {
    emPixels_ = -static_cast<double>(lf_.lfHeight);
  } else {
    emPixels_ = lf_.lfHeight * EmPerCell(SubstituteFace(lf_.lfFaceName));
  }
}

Font::~Font() = default;
Font::Font(const Font& other) = default;
Font& Font::operator=(const Font& other) = default;

PangoFontDescription* Font::NewDescription() const {
  EnsureFontsLoaded();
  PangoFontDescription* d = pango_font_description_new();
  std::string families = SubstituteFace(lf_.lfFaceName);
  pango_font_description_set_family(d, families.c_str());
  pango_font_description_set_absolute_size(d, emPixels_ * PANGO_SCALE);
  int weight = lf_.lfWeight == FW_DONTCARE ? FW_NORMAL : std::clamp(lf_.lfWeight, 100, 1000);
  pango_font_description_set_weight(d, static_cast<PangoWeight>(weight));
  pango_font_description_set_style(d, lf_.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return d;
}

}  // namespace gdi

// Fontconfig keeps its configuration and pattern caches for the life of the
// process and does not free them at exit; LeakSanitizer would report them in
// every program that draws text. Defined here so it comes with the text code.
// Likewise xcb-imdkit 1.0.4 (the window layer's input-method client) keeps a
// copy of every key event it forwards to the input-method server and never
// frees it; one definition per program, so it is listed here too.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:xcb_xim_forward_event\n";
}
