// The fontconfig alias file shipped with the program maps the Windows faces
// the windows name to installed fonts, whatever the machine's defaults.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gdi/DC.h"
#include "gdi/Font.h"

namespace {

std::string MatchFamily(const char* face) {
  gdi::EnsureFontsLoaded();
  FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>(face));
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult result;
  FcPattern* m = FcFontMatch(nullptr, p, &result);
  std::string family;
  FcChar8* f = nullptr;
  if (m && FcPatternGetString(m, FC_FAMILY, 0, &f) == FcResultMatch)
    family = reinterpret_cast<const char*>(f);
  if (m) FcPatternDestroy(m);
  FcPatternDestroy(p);
  return family;
}

}  // namespace

TEST(Fonts, AliasFileMapsTheProgramsFaces) {
  struct Case {
    const char* face;
    const char* family;
  } cases[] = {{"宋体", "Noto Serif CJK SC"},
               {"SimSun", "Noto Serif CJK SC"},
               {"微软雅黑", "Noto Sans CJK SC"},
               {"Tahoma", "Liberation Sans"},
               {"Arial", "Liberation Sans"}};
  for (const Case& c : cases) EXPECT_EQ(MatchFamily(c.face), c.family) << c.face;
}

TEST(Fonts, SubstitutionTableAndHeights) {
  EXPECT_EQ(gdi::SubstituteFace("宋体"), "Noto Serif CJK SC,Noto Sans CJK SC");
  EXPECT_EQ(gdi::SubstituteFace(""), "Noto Serif CJK SC,Noto Sans CJK SC");  // the default face
  EXPECT_EQ(gdi::SubstituteFace("Some Unknown Face"), "Some Unknown Face");
  gdi::LOGFONT lf;
  lf.lfFaceName = "Tahoma";
  lf.lfHeight = -12;
  EXPECT_DOUBLE_EQ(gdi::Font(lf).EmPixels(), 12);
  lf.lfHeight = 14;  // a cell height: the em is smaller
  double em = gdi::Font(lf).EmPixels();
  EXPECT_LT(em, 14);
  EXPECT_GT(em, 9);
}

namespace {

// The family Pango's own font map picks for a face, as text layouts see it.
std::string PangoFamily(const char* face) {
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(map);
  PangoFontDescription* description = pango_font_description_from_string("");
  pango_font_description_set_family(description, face);
  pango_font_description_set_absolute_size(description, 12 * PANGO_SCALE);
  std::string family;
  if (PangoFont* font = pango_font_map_load_font(map, context, description)) {
    PangoFontDescription* loaded = pango_font_describe(font);
    family = pango_font_description_get_family(loaded);
    pango_font_description_free(loaded);
    g_object_unref(font);
  }
  pango_font_description_free(description);
  g_object_unref(context);
  return family;
}

}  // namespace

// Each test case runs in a process of its own: here text is measured from two
// threads before anything has set up the fonts, as the first windows of the
// program do. The program's configuration is loaded first and alone: Pango's
// font configuration worker must not load the machine's default at the same
// time (the default is read from FONTCONFIG_FILE, which the program's alias
// file does not use).
TEST(Fonts, FirstTextCallsOfAProcessUseTheProgramsFacesAlone) {
  char folder[] = "/tmp/qv-fonts-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string machineFile = std::string(folder) + "/machine.conf";
  std::ofstream(machineFile)
      << "<?xml version=\"1.0\"?>\n<fontconfig>\n"
         "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
         "</fontconfig>\n";
  setenv("FONTCONFIG_FILE", machineFile.c_str(), 1);
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, machineFile.c_str(), IN_OPEN), 0);

  std::vector<std::thread> threads;
  std::atomic<int> measured{0};
  // A start-up worker prepares the text drawing while a window measures.
  threads.emplace_back([&measured] {
    gdi::PrepareTextDrawing();
    ++measured;
  });
  threads.emplace_back([&measured] {
    gdi::DC dc;
    if (dc.GetTextExtent("宋体 text").cx > 0) ++measured;
  });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(measured.load(), 2);
  EXPECT_EQ(PangoFamily("宋体"), "Noto Serif CJK SC");
  EXPECT_EQ(MatchFamily("宋体"), "Noto Serif CJK SC");
  // Text layouts wait for the worker, so by now it has done all it will do.
  alignas(inotify_event) char event[sizeof(inotify_event) + 256];
  EXPECT_LT(read(watch, event, sizeof event), 0)
      << "the machine's default configuration was loaded";
  close(watch);
  unsetenv("FONTCONFIG_FILE");
  std::filesystem::remove_all(folder);
}
