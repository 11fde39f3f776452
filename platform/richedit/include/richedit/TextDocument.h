// The content of a rich-edit control: characters and embedded objects in
// one sequence of positions (an object takes one position, a paragraph end
// one), the selection, the text limit, undo steps, and the input method's
// composition shown at the caret. Used by the control's window and by the
// windowless editor; drawing is theirs.
//
// Not thread-safe: the owner window's thread uses it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "richedit/CharFormat.h"

namespace richedit {

// An embedded picture or emoticon, as the chat box inserts it.
struct EmbeddedObject {
  std::string name;
  std::string path;
  bool emoticon = false;
  int64_t id = 0;
  bool operator==(const EmbeddedObject&) const = default;
};

// One run of the content in order: text (paragraph ends as "\r\n"), or one
// object.
struct ContentRun {
  std::string text;
  std::optional<EmbeddedObject> object;
};

class TextDocument {
 public:
  static constexpr int kDefaultLimit = 32767;

  // Positions are counted in characters (code points) and objects.
  int Length() const { return static_cast<int>(items_.size()); }
  void SetLimit(int limit);
  int Limit() const { return limit_; }
  // The whole text as the window gives it: UTF-8, paragraph ends "\r\n",
  // objects left out.
  std::string Text() const;
  std::vector<ContentRun> Content() const;
  int ObjectCount() const;

  // Selection: anchor and caret; (0, -1) selects everything; positions are
  // clamped.
  void SetSelection(int anchor, int caret);
  int SelectionStart() const { return std::min(anchor_, caret_); }
  int SelectionEnd() const { return std::max(anchor_, caret_); }
  int Caret() const { return caret_; }
  std::string SelectedText() const;

  // Replaces the selection with text (UTF-8; "\r\n", "\r" and "\n" each one
  // paragraph end). What does not fit under the limit is refused; returns
  // the number of positions inserted. One undo step unless merging typing.
  int ReplaceSelection(std::string_view text, bool typing = false);
  // Inserts an object at the selection; false when it does not fit under
  // the limit or `maxObjects` objects exist.
  bool InsertObject(const EmbeddedObject& object, int maxObjects = 500);
  // Backspace and Delete: the selection, or the position before/after the
  // caret.
  bool DeleteBackward();
  bool DeleteForward();
  void Clear();

  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  bool Undo();
  bool Redo();

  // The input method's composition: shown at the selection, not part of
  // the content or the undo steps until committed.
  void SetComposition(std::string_view preedit, int caretInPreedit);
  const std::string& Composition() const { return composition_; }
  int CompositionCaret() const { return compositionCaret_; }
  // Ends the composition and inserts `text` as one undo step.
  int CommitComposition(std::string_view text);
  void CancelComposition();

  // The one character format of the text (plain-text mode).
  void SetDefaultFormat(const CHARFORMAT2A& format);
  const CHARFORMAT2A& DefaultFormat() const { return format_; }

 private:
  struct Item {
    char32_t ch = 0;  // U+FFFC for an object; U+000D for a paragraph end
    int object = -1;  // index into objects_
    bool operator==(const Item&) const = default;
  };
  struct Snapshot {
    std::vector<Item> items;
    std::vector<EmbeddedObject> objects;
    int anchor = 0;
    int caret = 0;
  };
  std::string TextBetween(int start, int end) const;
  Snapshot Save() const;
  void Restore(const Snapshot& s);
  void PushUndo(bool typing);
  void EraseSelection();

  std::vector<Item> items_;
  std::vector<EmbeddedObject> objects_;  // by index; unreferenced ones stay until Clear
  int anchor_ = 0;
  int caret_ = 0;
  int limit_ = kDefaultLimit;
  std::vector<Snapshot> undo_;
  std::vector<Snapshot> redo_;
  bool lastWasTyping_ = false;
  std::string composition_;
  int compositionCaret_ = 0;
  CHARFORMAT2A format_{};

  // The lines as last drawn, kept so an edit lays out again only what it
  // changed; a copy of the document starts without them.
  class LayoutSlot {
   public:
    struct Holder;
    LayoutSlot();
    ~LayoutSlot();
    LayoutSlot(const LayoutSlot&);
    LayoutSlot& operator=(const LayoutSlot&);
    std::unique_ptr<Holder> holder;
  };
  mutable LayoutSlot layoutSlot_;
  friend class DocumentLayout;
};

// Code points of UTF-8 text; invalid bytes become U+FFFD.
std::u32string DecodeUtf8(std::string_view text);
std::string EncodeUtf8(std::u32string_view text);

}  // namespace richedit
