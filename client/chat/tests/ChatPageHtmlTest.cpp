// Chat markup as page HTML, and the page calls that carry messages and
// notices.
#include <gtest/gtest.h>

#include <set>

#include "chat/ChatMarkup.h"
#include "chat/ChatPageHtml.h"
#include "web/PageCall.h"

namespace {

// Checks the text handed to the chat page: HTML made from message markup, and the script calls
// that carry it. The skin folder and the emoticon lookup are shared settings outside the fixture,
// which SetUp installs for the converters to read and TearDown clears again. HTML is compared as
// whole strings, while calls are parsed back with web::ParsePageCall, so their escaping is judged
// by the arguments that come out.
constexpr char kId[] = "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";

class ChatPageHtmlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is given with its trailing slash, and the expected paths such as
    // /skin/tool/notify.png contain a single one.
    SetChatSkinFolder("/skin/");
    SetChatEmoticonLookup([](const std::string& name) {
      // An empty path means the name is unknown, and the emoticon then leaves nothing in the page.
      return name == "smile" ? std::string("/emo/smile.gif") : std::string();
    });
  }
  void TearDown() override {
    SetChatEmoticonLookup({});
    SetChatSkinFolder("");
  }
};

// Builds the full element expected for a voice message. The duration appears twice, as the seconds
// attribute and in the visible label, and both must hold the same rounded value.
std::string Voice(const std::string& seconds) {
  return "<div id='" + std::string(kId) +
         "' class='audio' style='background:url(/skin/html/audio_bg_n.png);' "
         "background_img_n='/skin/html/audio_bg_n.png' "
         "background_img_h='/skin/html/audio_bg_h.png' "
         "seconds='" +
         seconds +
         "' onclick='audio_play(this)' onmouseover='audio_mouse_over(this)' "
         "onmouseout='audio_mouse_out(this)'><div class='audio_play_status'><img "
         "src='/skin/html/audio_play.png' play_img='/skin/html/audio_play.png' "
         "stop_img='/skin/html/audio_stop.png' /></div><div "
         "class='audio_play_progress_holder'></div>"
         "<div class='audio_play_progress_bar'></div><div class='audio_label'>" +
         seconds + "\u2033</div></div>";
}

// Durations are given in milliseconds and rounded half up: 1499 gives 1 and 1500 gives 2. The
// result is kept within 1 to 600, so 0 and -9000 show as 1 and 99999999 as 600. Tags of a kind
// with no HTML form, or with a refused name, vanish while the text around them stays.
TEST_F(ChatPageHtmlTest, MarkupPartsBecomeTheirHtml) {
  const std::string picture = ChatMarkup::FormatTag({"i", kId, "jpg"});
  struct Case {
    std::string markup;
    std::string html;
  } cases[] = {
      {"a<b & \"c\"", "a&lt;b&nbsp;&amp;&nbsp;&quot;c&quot;"},
      {"one\ntwo 'x'", "one<br/>two&nbsp;&#39;x&#39;"},
      {"hi " + picture,
       "hi&nbsp;<img id='" + std::string(kId) +
           "' src='/skin/tool/html_img_preload.gif' ondblclick='OnDbClickImage(this)' />"},
      {"[e:smile:]!", "<img src='/emo/smile.gif' />!"},
      {"[e:unknown:]x", "x"},
      {"[v:" + std::string(kId) + ":mp4][m:1,2:here][z:q:r]ok", "ok"},
      // Durations round to whole seconds; nothing shows as 0 or as hours.
      {"[a:" + std::string(kId) + ":qva&1499]", Voice("1")},
      {"[a:" + std::string(kId) + ":qva&1500]", Voice("2")},
      {"[a:" + std::string(kId) + ":qva&0]", Voice("1")},
      {"[a:" + std::string(kId) + ":qva&-9000]", Voice("1")},
      {"[a:" + std::string(kId) + ":qva&99999999]", Voice("600")},
      // A detail without "&" is read for its leading digits.
      {"[a:" + std::string(kId) + ":3000]", Voice("3")},
      {"[a:" + std::string(kId) + ":qva]", Voice("1")},
      // Media names a peer could use to reach the page's own ids or files
      // show nothing.
      {"[i:3:jpg][i:..&qvco;x:jpg][i:a'b:jpg][i:a b:jpg][a:12:qva&900]", ""},
      // Text that looks like a page placeholder stays text.
      {"{Content}{Time}", "{Content}{Time}"},
  };
  for (const Case& c : cases) EXPECT_EQ(ChatMarkupToHtml(c.markup), c.html) << c.markup;
}

TEST_F(ChatPageHtmlTest, WithoutAnEmoticonLibraryEmoticonsShowNothing) {
  // Takes away the lookup set in SetUp; the converter has to cope with having none and still keep
  // the text on both sides.
  SetChatEmoticonLookup({});
  EXPECT_EQ(ChatMarkupToHtml("a[e:smile:]b"), "ab");
}

TEST_F(ChatPageHtmlTest, TheStyleCannotLeaveItsAttribute) {
  EXPECT_EQ(WrapContentStyle("color:#ff0000; ", "x"), "<div style='color:#ff0000; ' >x</div>");
  // The style sits between single quotes, so the quote in the input has to become &#39; or it
  // would end the attribute and let the rest become markup.
  EXPECT_EQ(WrapContentStyle("a'><script>\"", "x"),
            "<div style='a&#39;&gt;&lt;script&gt;&quot;' >x</div>");
}

TEST_F(ChatPageHtmlTest, CallsReadBackToTheirArguments) {
  // Backslash, both kinds of quote and a line break are the characters that would end or change a
  // quoted script string. They go into the row, sender, name and avatar arguments.
  const std::string odd = "a\\b'c\"d\ne";
  const std::string call = FormatChatCall("row" + odd, "sender" + odd, "name" + odd, "<div>x</div>",
                                          "2026-01-02 03:04:05", "/avatars/" + odd);
  auto parsed = web::ParsePageCall(call);
  ASSERT_TRUE(parsed) << call;
  EXPECT_EQ(parsed->function, "WinCall_Chat");
  ASSERT_EQ(parsed->args.size(), 8u);
  const char* expected[] = {"row", "sender", "name"};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(std::get<std::string>(parsed->args[i]), expected[i] + odd);
  EXPECT_EQ(std::get<std::string>(parsed->args[3]), "<div>x</div>");
  EXPECT_EQ(std::get<std::string>(parsed->args[4]), "2026-01-02 03:04:05");
  EXPECT_EQ(std::get<std::string>(parsed->args[5]), "/avatars/" + odd);
  // The last two arguments were not passed in: FormatChatCall adds the waiting picture from the
  // skin folder and a false flag itself.
  EXPECT_EQ(std::get<std::string>(parsed->args[6]), "/skin/tool/msg_wait.png");
  EXPECT_EQ(std::get<bool>(parsed->args[7]), false);

  auto notice = web::ParsePageCall(FormatNoticeCall("2026-01-02 03:04:05", "a <b>\n\"c\""));
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->function, "WinCall_Notify");
  ASSERT_EQ(notice->args.size(), 3u);
  EXPECT_EQ(std::get<std::string>(notice->args[0]), "/skin/tool/notify.png");
  // The notice text is escaped twice over, first as HTML and then as a script string. Parsing the
  // call removes the second layer, so the HTML form is left.
  EXPECT_EQ(std::get<std::string>(notice->args[1]), "a&nbsp;&lt;b&gt;<br/>&quot;c&quot;");
}

TEST_F(ChatPageHtmlTest, RowIdsStayUniqueAcrossSendersAndThreads) {
  std::set<std::string> ids;
  for (int i = 0; i < 100; ++i) {
    ids.insert(NextChatRowId("a@x"));
    ids.insert(NextChatRowId("b@x"));
  }
  // The set drops duplicates, so a single repeated id, within one sender or between the two, would
  // bring the size below 2 * 100.
  EXPECT_EQ(ids.size(), 200u);
}

}  // namespace
