/*
 * Drives the document model directly, without a window or a message queue. Edits go in through the
 * selection, and each test then checks the text, the length in positions, the objects and the
 * caret. Text and length differ by design: an object takes a position but has no text, and a
 * paragraph end is two characters but one position. Undo, redo and composition are checked as
 * whole steps.
 */
#include <gtest/gtest.h>

#include <string>

#include "richedit/TextDocument.h"

namespace richedit {
namespace {

// Name and path follow from the id, so two calls with the same arguments give equal objects to
// compare with. No file is written at the path.
EmbeddedObject Picture(int64_t id, bool emoticon = false) {
  return {"pic" + std::to_string(id), "/tmp/pic" + std::to_string(id) + ".png", emoticon, id};
}

TEST(TextDocumentTest, TypingFillsUpToTheLimitAndAPictureCountsAsOne) {
  TextDocument doc;
  doc.SetLimit(1000);
  // The result is the number of positions that went in, which may be fewer than were offered.
  EXPECT_EQ(doc.ReplaceSelection(std::string(998, 'a'), true), 998);
  ASSERT_TRUE(doc.InsertObject(Picture(1)));
  EXPECT_EQ(doc.Length(), 999);
  EXPECT_EQ(doc.ReplaceSelection("中", true), 1);  // one character, three bytes
  EXPECT_EQ(doc.ReplaceSelection("b", true), 0);   // the 1,001st
  EXPECT_FALSE(doc.InsertObject(Picture(2)));
  EXPECT_EQ(doc.Length(), 1000);
  // A paste that does not fit keeps what fits.
  doc.SetSelection(0, 5);
  // Removing the five selected characters leaves 995, so only five of the ten offered fit.
  EXPECT_EQ(doc.ReplaceSelection("0123456789"), 5);
  EXPECT_EQ(doc.Text().substr(0, 5), "01234");
  EXPECT_EQ(doc.Length(), 1000);
  // Replacing a selection frees its room first.
  doc.SetSelection(0, -1);
  // An end of -1 selects to the end of the document, so all 1000 positions are freed for the "x".
  EXPECT_EQ(doc.ReplaceSelection("x"), 1);
  EXPECT_EQ(doc.Length(), 1);
}

TEST(TextDocumentTest, ObjectsComeBackInOrderWithTheirText) {
  TextDocument doc;
  doc.ReplaceSelection("Hi");
  doc.InsertObject(Picture(7, true));
  doc.ReplaceSelection("there\r\nnext");
  doc.InsertObject(Picture(8));
  doc.SetSelection(0, 0);
  doc.InsertObject(Picture(6));
  auto runs = doc.Content();
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_EQ(runs[0].object, Picture(6));
  EXPECT_EQ(runs[1].text, "Hi");
  EXPECT_EQ(runs[2].object, Picture(7, true));
  EXPECT_EQ(runs[3].text, "there\r\nnext");
  EXPECT_EQ(runs[4].object, Picture(8));
  EXPECT_EQ(doc.Text(), "Hithere\r\nnext");
  EXPECT_EQ(doc.Length(), 1 + 2 + 1 + 10 + 1);  // a paragraph end is one position
  EXPECT_EQ(doc.ObjectCount(), 3);
  // Backspace over an object removes the object only.
  doc.SetSelection(4, 4);
  // Position 4 lies right behind the second object: the first object is at 0, "Hi" at 1 and 2, the
  // second object at 3.
  EXPECT_TRUE(doc.DeleteBackward());
  EXPECT_EQ(doc.ObjectCount(), 2);
  EXPECT_EQ(doc.Text(), "Hithere\r\nnext");
}

TEST(TextDocumentTest, ObjectCountIsCapped) {
  TextDocument doc;
  // The second argument caps the objects the document may hold in total, not those added by one
  // call.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(doc.InsertObject(Picture(i), 3));
  EXPECT_FALSE(doc.InsertObject(Picture(3), 3));
  EXPECT_EQ(doc.ObjectCount(), 3);
}

TEST(TextDocumentTest, UndoTakesBackTypingAsOneStepAndEditsOneByOne) {
  TextDocument doc;
  // Passing true marks the text as typed, which lets the five calls merge into one undo step; the
  // later calls each make a step of their own.
  for (char c : std::string("hello")) doc.ReplaceSelection(std::string(1, c), true);
  doc.InsertObject(Picture(1));
  doc.ReplaceSelection(" world", false);
  doc.SetSelection(0, 1);
  doc.DeleteBackward();
  EXPECT_EQ(doc.Text(), "ello world");
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(doc.Text(), "hello world");
  // Undo brings back the selection from before the edit as well as the text.
  EXPECT_EQ(doc.SelectionStart(), 0);
  EXPECT_EQ(doc.SelectionEnd(), 1);
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(doc.Text(), "hello");
  EXPECT_EQ(doc.ObjectCount(), 1);
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(doc.ObjectCount(), 0);
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(doc.Text(), "");
  EXPECT_FALSE(doc.Undo());
  ASSERT_TRUE(doc.Redo());
  EXPECT_EQ(doc.Text(), "hello");
  // A new edit drops what could be redone.
  doc.ReplaceSelection("!");
  EXPECT_FALSE(doc.CanRedo());
}

TEST(TextDocumentTest, CompositionIsShownThenCommittedAsOneStep) {
  TextDocument doc;
  doc.ReplaceSelection("ab", true);
  doc.SetSelection(1, 1);
  doc.SetComposition("zhong'wen", 9);
  EXPECT_EQ(doc.Composition(), "zhong'wen");
  EXPECT_EQ(doc.Text(), "ab");  // not content yet
  doc.SetComposition("中文", 2);
  EXPECT_EQ(doc.CompositionCaret(), 2);
  EXPECT_EQ(doc.CommitComposition("中文"), 2);
  EXPECT_EQ(doc.Composition(), "");
  EXPECT_EQ(doc.Text(), "a中文b");
  // The caret stood at 1 and moves behind the two committed characters.
  EXPECT_EQ(doc.Caret(), 3);
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(doc.Text(), "ab");
  // A composition cancelled leaves nothing.
  doc.SetComposition("x", 1);
  doc.CancelComposition();
  EXPECT_EQ(doc.Text(), "ab");
  EXPECT_EQ(doc.Composition(), "");
}

TEST(TextDocumentTest, ControlCharactersAndBadBytesDoNotEnterTheText) {
  TextDocument doc;
  // Eight characters are offered and six go in: the control character \x01 and U+FFFC are dropped,
  // the tab stays, and the bytes FF and FE each become U+FFFD.
  EXPECT_EQ(doc.ReplaceSelection(std::string("a\x01\tb\xFF\xFE", 6) + "\xEF\xBF\xBC" + "c"), 6);
  EXPECT_EQ(doc.Text(),
            "a\tb\xEF\xBF\xBD\xEF\xBF\xBD"
            "c");
  // A three-byte sequence cut short gives one replacement character for each of its bytes.
  EXPECT_EQ(DecodeUtf8("\xE4\xB8"), U"\uFFFD\uFFFD");
  EXPECT_EQ(EncodeUtf8(DecodeUtf8("😀中a")), "😀中a");
}

}  // namespace
}  // namespace richedit
