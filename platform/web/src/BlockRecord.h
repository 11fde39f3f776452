// What the view keeps of a laid-out block once its litehtml document is let
// go: the drawing as a list of operations in the block's own coordinates
// (fills, words in the container's fonts, pictures, clips), and the text
// runs that selection, copy and hit tests work on. A document costs tens
// of kilobytes; this record a small part of that.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace web {

struct BlockRecord {
  enum class Kind : uint8_t { Text, Fill, Paint, Picture, Marker, PushClip, PopClip };
  struct Op {
    Kind kind = Kind::Fill;
    uint16_t font = 0;   // Text: the container's font
    uint32_t color = 0;  // 0xRRGGBBAA
    int32_t x = 0, y = 0, w = 0, h = 0;
    // Text: the word in `text`; Picture: the entry of `pictures`.
    uint32_t first = 0, count = 0;
  };
  // A picture drawn into its op's box, scaled to w x h at (x, y).
  struct PictureOp {
    std::string src;
    int32_t x = 0, y = 0, w = 0, h = 0;
  };
  // A text run as read and selected: its text in `text` and its box. A
  // blank that follows a word on its line is kept as a flag of the word's
  // run, its box joined to the word's.
  struct Run {
    uint32_t first = 0;
    uint32_t count : 31 = 0;
    uint32_t blankAfter : 1 = 0;
    int32_t x = 0, y = 0, w = 0, h = 0;
    int32_t right() const { return x + w; }
    int32_t bottom() const { return y + h; }
  };

  std::vector<Op> ops;
  std::vector<PictureOp> pictures;
  std::vector<Run> runs;
  std::string text;  // every word drawn or read, each once per block

  std::string_view Text(uint32_t first, uint32_t count) const {
    return std::string_view(text).substr(first, count);
  }
  // Where `word` is in `text`, added when the block has not got it yet
  // (a block repeats its words and their parts).
  uint32_t Keep(std::string_view word) {
    auto at = text.find(word);
    if (at != std::string::npos) return static_cast<uint32_t>(at);
    text += word;
    return static_cast<uint32_t>(text.size() - word.size());
  }
  void Shrink() {
    ops.shrink_to_fit();
    pictures.shrink_to_fit();
    runs.shrink_to_fit();
    text.shrink_to_fit();
  }
};

}  // namespace web
