// The fontconfig alias file shipped with the program maps the Windows faces
// the windows name to installed fonts, whatever the machine's defaults.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <string>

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
