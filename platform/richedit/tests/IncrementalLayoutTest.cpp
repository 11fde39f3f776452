// The document's lines are kept between draws and laid out again only
// where an edit reaches: after every kind of edit, what is drawn, measured
// and hit must be what a layout of the whole text from scratch gives (a
// copy of the document starts with no kept lines).
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "richedit/RichEdit.h"

namespace richedit {
namespace {

constexpr int kWidth = 200;

std::vector<uint8_t> Pixels(const TextDocument& doc, int height, ui::RECT* caret) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, height);
  cairo_t* cr = cairo_create(surface);
  *caret = DrawDocument(cr, doc, kWidth, 0);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  std::vector<uint8_t> pixels(data, data + cairo_image_surface_get_stride(surface) * height);
  cairo_surface_destroy(surface);
  return pixels;
}

// Draws the document (its kept lines) and a fresh copy, and compares.
void ExpectSameAsFresh(const TextDocument& doc, const std::string& step) {
  SCOPED_TRACE(step);
  TextDocument fresh = doc;
  int height = MeasureDocument(fresh, kWidth);
  ASSERT_EQ(MeasureDocument(doc, kWidth), height);
  ui::RECT caret{}, freshCaret{};
  auto pixels = Pixels(doc, height, &caret);
  auto freshPixels = Pixels(fresh, height, &freshCaret);
  EXPECT_EQ(caret.left, freshCaret.left);
  EXPECT_EQ(caret.top, freshCaret.top);
  EXPECT_EQ(caret.bottom, freshCaret.bottom);
  EXPECT_TRUE(pixels == freshPixels);
  for (int y = 5; y < height; y += 17)
    for (int x = 3; x < kWidth; x += 41)
      ASSERT_EQ(PositionAt(doc, kWidth, x, y), PositionAt(fresh, kWidth, x, y)) << x << "," << y;
}

TEST(IncrementalLayoutTest, EveryEditDrawsAsTheWholeTextLaidOutAgain) {
  TextDocument doc;
  doc.SetLimit(100000);
  doc.ReplaceSelection(
      "The first paragraph wraps over a few lines of this narrow box, word by word.\r\n"
      "A second one holds a word far too long for a line: " +
      std::string(90, 'w') + " and then ends.\r\n\r\nAfter an empty paragraph, more words.");
  doc.InsertObject({"pic", "/nonexistent/pic.png", false, 1});
  doc.ReplaceSelection(" Words after a picture.");
  ExpectSameAsFresh(doc, "whole text");

  struct Edit {
    const char* name;
    std::function<void(TextDocument&)> apply;
  };
  const std::vector<Edit> edits = {
      {"typing inside the long word",
       [](TextDocument& d) {
         d.SetSelection(140, 140);
         for (char c : std::string("abcdefgh")) d.ReplaceSelection(std::string(1, c), true);
       }},
      {"a space splits the long word",
       [](TextDocument& d) {
         d.SetSelection(150, 150);
         d.ReplaceSelection(" ");
       }},
      {"deleting shortens a word so it fits the line before",
       [](TextDocument& d) {
         d.SetSelection(20, 30);
         d.DeleteBackward();
       }},
      {"typing at the start of a line",
       [](TextDocument& d) {
         d.SetSelection(0, 0);
         d.ReplaceSelection("Now ");
       }},
      {"a paragraph end inserted and removed",
       [](TextDocument& d) {
         d.SetSelection(40, 40);
         d.ReplaceSelection("\r\n");
         d.DeleteBackward();
         d.SetSelection(60, 60);
         d.ReplaceSelection("\n");
       }},
      {"a picture in the middle",
       [](TextDocument& d) {
         d.SetSelection(70, 70);
         d.InsertObject({"pic", "/nonexistent/pic2.png", false, 2});
       }},
      {"a selection replaced across paragraphs",
       [](TextDocument& d) {
         d.SetSelection(30, 120);
         d.ReplaceSelection("joined");
       }},
      {"a composition at the caret",
       [](TextDocument& d) {
         d.SetSelection(50, 50);
         d.SetComposition("\xE4\xBD\xA0\xE5\xA5\xBD", 1);
       }},
      {"the composition committed", [](TextDocument& d) { d.CommitComposition("\xE4\xBD\xA0"); }},
      {"undo and redo",
       [](TextDocument& d) {
         d.Undo();
         d.Undo();
         d.Redo();
       }},
      {"typing at the end",
       [](TextDocument& d) {
         d.SetSelection(-1, -1);
         d.ReplaceSelection(" the end");
       }},
      {"a trailing paragraph end", [](TextDocument& d) { d.ReplaceSelection("\r\n"); }},
      {"a selection shown", [](TextDocument& d) { d.SetSelection(10, 90); }},
      {"the text colour changed",
       [](TextDocument& d) {
         CHARFORMAT2A format = d.DefaultFormat();
         format.dwMask |= CFM_COLOR;
         format.crTextColor = gdi::RGB(200, 30, 30);
         d.SetDefaultFormat(format);
       }},
      {"everything deleted",
       [](TextDocument& d) {
         d.SetSelection(0, -1);
         d.DeleteBackward();
       }},
  };
  for (const auto& edit : edits) {
    edit.apply(doc);
    ExpectSameAsFresh(doc, edit.name);
  }
}

// Typing key by key in front of the word that starts the next line: after
// every key the lines come out as a whole layout gives them, whether the
// next line starts with a plain word, one Pango may break after a hyphen,
// a word too long for any line, a picture or a paragraph end.
TEST(IncrementalLayoutTest, TypingTowardsTheNextLinesFirstWordDrawsAsAWholeLayout) {
  const std::vector<std::pair<const char*, std::string>> nexts = {
      {"plain word", "following words come here and more of them to fill lines"},
      {"hyphenated word", "well-known-hyphenated-words and more of them to fill lines"},
      {"long word", std::string(70, 'w') + " and more"},
      {"paragraph end", "end\r\nnext paragraph with words"},
  };
  for (const auto& [name, next] : nexts) {
    SCOPED_TRACE(name);
    TextDocument doc;
    doc.SetLimit(100000);
    doc.ReplaceSelection("Some words on the first line, then the place we type at: " + next);
    doc.InsertObject({"pic", "/nonexistent/pic.png", false, 1});
    doc.ReplaceSelection(" and text after the picture.");
    ExpectSameAsFresh(doc, "before typing");
    doc.SetSelection(58, 58);
    const std::string typed = "ab cd efghij k lmnopq rs tuvwx yz";
    for (size_t i = 0; i < typed.size(); ++i) {
      doc.ReplaceSelection(std::string(1, typed[i]), true);
      ExpectSameAsFresh(doc, "key " + std::to_string(i));
      if (HasFatalFailure()) return;
    }
    for (int i = 0; i < 12; ++i) {
      doc.DeleteBackward();
      ExpectSameAsFresh(doc, "backspace " + std::to_string(i));
      if (HasFatalFailure()) return;
    }
  }
}

// A word too long for a line is wrapped character by character; typing
// into it moves characters from line to line, typing at one of its lines'
// starts may move a character back onto the line before, and a character
// Pango may break after can let a part of the word move up. After every
// key the lines come out as a whole layout gives them, with a picture and
// another long word after it, and with the word starting after a few words
// or a short one on the line before.
TEST(IncrementalLayoutTest, TypingIntoAWordWrappedCharacterByCharacterDrawsAsAWholeLayout) {
  struct Case {
    const char* name;
    std::string before;  // the text in front of the long word
    std::string typed;   // typed key by key, at each place
  };
  const std::vector<Case> cases = {
      {"narrow letters", "Words before it ", "iiiiiiiiiiii"},
      {"wide letters", "Words before it ", "WWWWWWWWWWWW"},
      {"letters Pango may break after", "a ", "i-i/W-ii?i-"},
      {"first in its paragraph", "", "iWiWiWiW"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextDocument doc;
    doc.SetLimit(100000);
    doc.ReplaceSelection(c.before + std::string(120, 'x') + " ");
    doc.InsertObject({"pic", "/nonexistent/pic.png", false, 1});
    doc.ReplaceSelection(std::string(80, 'y') + " and words to end.");
    ExpectSameAsFresh(doc, "before typing");
    const int wordStart = static_cast<int>(c.before.size());
    // Typed in the word's middle, then at the start of each line it
    // reaches (found on the screen: the place at a line's left edge).
    std::vector<int> places = {wordStart + 60};
    for (int y = 5; y < 120; y += 8) {
      int place = PositionAt(doc, kWidth, 0, y);
      if (place > wordStart && place < wordStart + 120 &&
          std::find(places.begin(), places.end(), place) == places.end())
        places.push_back(place);
    }
    ASSERT_GT(places.size(), 3u);
    for (int place : places) {
      doc.SetSelection(place, place);
      for (size_t i = 0; i < c.typed.size(); ++i) {
        doc.ReplaceSelection(std::string(1, c.typed[i]), true);
        ExpectSameAsFresh(doc, "at " + std::to_string(place) + ", key " + std::to_string(i));
        if (HasFatalFailure()) return;
      }
      for (size_t i = 0; i < c.typed.size(); ++i) {
        doc.DeleteBackward();
        ExpectSameAsFresh(doc, "at " + std::to_string(place) + ", backspace " + std::to_string(i));
        if (HasFatalFailure()) return;
      }
    }
  }
}

// Edits at places spread over a text of words, long words and pictures
// (fixed sequences from seeded generators): letters typed inside lines and
// at their ends, between hyphens, spaces, hyphens, backspaces, words. After
// every edit the lines come out as a whole layout gives them.
TEST(IncrementalLayoutTest, EditsAllOverTheTextDrawAsAWholeLayout) {
  for (unsigned seed : {12u, 14u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TextDocument doc;
    doc.SetLimit(100000);
    doc.ReplaceSelection("Short words to start with, then " + std::string(60, 'm') +
                         " and a line of ordinary words that wraps over a few lines here.");
    doc.InsertObject({"pic", "/nonexistent/pic.png", false, 1});
    doc.ReplaceSelection(
        " More words follow the picture, well-known ones too.\r\nA second paragraph.");
    ExpectSameAsFresh(doc, "before editing");
    std::mt19937 random(seed);
    const std::vector<std::string> inserts = {"a", "W", "i", " ", "-", "ab", "word "};
    for (int step = 0; step < 150; ++step) {
      const int place = static_cast<int>(random() % static_cast<unsigned>(doc.Length() + 1));
      doc.SetSelection(place, place);
      const unsigned kind = random() % 10;
      std::string what;
      if (kind < 2) {
        doc.DeleteBackward();
        what = "backspace";
      } else {
        // Mostly single letters, typed on at the same place a few times.
        what = inserts[kind < 7 ? random() % 3 : random() % inserts.size()];
        for (int i = 0, n = 1 + static_cast<int>(random() % 3); i < n; ++i)
          doc.ReplaceSelection(what, true);
      }
      ExpectSameAsFresh(doc, "step " + std::to_string(step) + ": " + what + " at " +
                                 std::to_string(place));
      if (HasFatalFailure()) return;
    }
  }
}

// Drawing only the top of a long text, then editing below it, then
// measuring: the lines not yet laid out come out as a whole layout would.
TEST(IncrementalLayoutTest, LinesBelowTheDrawnPartAreLaidOutWhenAskedFor) {
  TextDocument doc;
  doc.SetLimit(100000);
  for (int i = 0; i < 30; ++i)
    doc.ReplaceSelection("line of some words number " + std::to_string(i) + " ");
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, 40);
  cairo_t* cr = cairo_create(surface);
  DrawDocument(cr, doc, kWidth, 0);
  doc.SetSelection(400, 400);
  doc.ReplaceSelection("inserted ");
  DrawDocument(cr, doc, kWidth, 0);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  ExpectSameAsFresh(doc, "after drawing the top only");
}

}  // namespace
}  // namespace richedit
