/*
 * Checks the text layer between page and host without opening a view. Page calls arrive as script
 * text, which ParsePageCall either turns into a function name and typed literal arguments or
 * refuses whole. QuoteCallArg must be its exact inverse for strings, so the two are tested
 * together. The escaping and picture sizing tests compare plain inputs with expected results and
 * share no state.
 */
#include <gtest/gtest.h>

#include "web/HtmlEscape.h"
#include "web/PageCall.h"
#include "web/PictureSizing.h"

namespace web {
namespace {

TEST(PageCallTest, ReadsTheCallsTheHostMakes) {
  auto call = ParsePageCall(
      R"(WinCall_Chat("1","2","Ann","<b>x</b>","2026-01-02 10:00","a.png","",false);)");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->function, "WinCall_Chat");
  ASSERT_EQ(call->args.size(), 8u);
  EXPECT_EQ(std::get<std::string>(call->args[3]), "<b>x</b>");
  EXPECT_EQ(std::get<bool>(call->args[7]), false);
  auto bare = ParsePageCall("  WinCall_ScrollToBottom ( )  ");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->args.empty());
}

TEST(PageCallTest, QuotedArgumentsReadBackUnchanged) {
  // The trailing true shows that the parser ends the string at the right quote. An unescaped quote
  // inside the text would end the argument early and lose the second one.
  for (std::string text : {"back\\slash", "a \"quoted\" word", "it's", "two\nlines\r\n",
                           "tab\there", "\")+alert(1)+(\"", "", "中文"}) {
    auto call = ParsePageCall("f(" + QuoteCallArg(text) + ",true)");
    ASSERT_TRUE(call) << text;
    ASSERT_EQ(call->args.size(), 2u);
    EXPECT_EQ(std::get<std::string>(call->args[0]), text);
    EXPECT_TRUE(std::get<bool>(call->args[1]));
  }
}

TEST(PageCallTest, RefusesWhatIsNotOneCallOfLiterals) {
  // One trailing semicolon is accepted, as the first test shows, but nothing may follow it.
  // Numbers, bare names, \x escapes and joined strings are refused too.
  for (const char* text : {"", "f", "f(", "f(\"a\"", "f(\"a)", "f(a)", "f(1)", "f(\"a\",)",
                           "f(,\"a\")", "f(\"a\" \"b\")", "f(\"\\x41\")", "f() g()", "f();g()",
                           "f(trueish)", "1f()", "f(\"a\"+\"b\")", "window.f()", "f(\"a\")x"}) {
    EXPECT_FALSE(ParsePageCall(text)) << text;
  }
}

TEST(HtmlEscapeTest, ShowsTextVerbatim) {
  EXPECT_EQ(HtmlEscape("a<b & \"c\""), "a&lt;b&nbsp;&amp;&nbsp;&quot;c&quot;");
  // A CR LF pair gives one break, not two.
  EXPECT_EQ(HtmlEscape("x\r\ny'"), "x<br/>y&#39;");
  EXPECT_EQ(HtmlEscape("{Content}<script>"), "{Content}&lt;script&gt;");
  // Unlike HtmlEscape, the attribute form keeps spaces as they are.
  EXPECT_EQ(HtmlEscapeAttribute("a' onclick='x\" b"), "a&#39; onclick=&#39;x&quot; b");
}

TEST(PictureSizingTest, FitsTheViewAndTheScreen) {
  // The width limit is no fixed margin: 240 below the view at 800, 280 below it at 1200. With both
  // rules, 1000x4000 is first narrowed to 560x2240, then cut to the screen height, giving
  // 250x1000.
  struct Case {
    PictureSize natural;
    int viewWidth;
    int screenHeight;
    PictureSize shown;
  } cases[] = {
      {{2000, 1000}, 800, 1080, {560, 280}},  {{2000, 1000}, 1200, 1080, {920, 460}},
      {{300, 200}, 800, 1080, {300, 200}},     // fits
      {{560, 280}, 800, 1080, {560, 280}},     // exactly the widest
      {{400, 3000}, 800, 1000, {133, 1000}},   // taller than the screen
      {{1000, 4000}, 800, 1000, {250, 1000}},  // both rules
      {{400, 3000}, 800, 0, {400, 3000}},      // no screen rule
      {{500, 100}, 100, 0, {1, 0}},            // a view narrower than its margins
      {{0, 70}, 800, 1080, {0, 70}},
  };
  for (const auto& c : cases) {
    auto shown = FitPicture(c.natural, c.viewWidth, c.screenHeight);
    EXPECT_EQ(shown, c.shown) << c.natural.width << "x" << c.natural.height << " in " << c.viewWidth
                              << ": " << shown.width << "x" << shown.height;
  }
}

}  // namespace
}  // namespace web
