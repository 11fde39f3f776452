/*
 * Keeps an edited text as a row of items, one per code point or embedded object, together with its
 * selection, undo history and pending input-method composition. UTF-8 is decoded on the way in and
 * encoded on the way out, so positions count items, not bytes. A line end is held as a single
 * carriage return and written out as CR LF. Edits take a snapshot through PushUndo before they
 * change the items, then erase the selection and insert at the caret; Undo and Redo swap whole
 * snapshots.
 */
#include "richedit/TextDocument.h"

#include <algorithm>

namespace richedit {
namespace {

constexpr char32_t kObjectMark = 0xFFFC;
constexpr char32_t kParagraphEnd = 0x0D;
constexpr size_t kUndoDepth = 100;

// Picks the length by range and spreads the bits over the bytes: U+20AC needs three, giving E2 82
// AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::u32string DecodeUtf8(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    int extra = b < 0x80           ? 0
                : (b >> 5) == 0x6  ? 1
                : (b >> 4) == 0xE  ? 2
                : (b >> 3) == 0x1E ? 3
                                   : -1;
    if (extra < 0) {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    // The mask strips the length bits from the lead byte: 0x1F for one continuation byte, 0x0F for
    // two, 0x07 for three.
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Rejects cut-off sequences, overlong forms (C0 80 would decode to 0, below the minimum 0x80),
    // surrogates and values past U+10FFFF. Only one byte is skipped, so a valid character right
    // after a broken lead byte is still read.
    if (!ok || c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    out += c;
    i += extra + 1;
  }
  return out;
}

std::string EncodeUtf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) AppendUtf8(out, c);
  return out;
}

// Zero or a negative limit selects the default. Text already longer than the new limit is kept;
// only later insertions are held to it.
void TextDocument::SetLimit(int limit) { limit_ = limit <= 0 ? kDefaultLimit : limit; }

std::string TextDocument::TextBetween(int start, int end) const {
  std::string out;
  for (int i = start; i < end; ++i) {
    const Item& item = items_[static_cast<size_t>(i)];
    if (item.object >= 0) continue;
    if (item.ch == kParagraphEnd)
      out += "\r\n";
    else
      AppendUtf8(out, item.ch);
  }
  return out;
}

std::string TextDocument::Text() const { return TextBetween(0, Length()); }

std::vector<ContentRun> TextDocument::Content() const {
  std::vector<ContentRun> runs;
  for (const Item& item : items_) {
    if (item.object >= 0) {
      runs.push_back({"", objects_[static_cast<size_t>(item.object)]});
      continue;
    }
    // A text run opens only at the start or after an object, so two adjacent objects have no empty
    // run between them.
    if (runs.empty() || runs.back().object) runs.push_back({});
    if (item.ch == kParagraphEnd)
      runs.back().text += "\r\n";
    else
      AppendUtf8(runs.back().text, item.ch);
  }
  return runs;
}

int TextDocument::ObjectCount() const {
  return static_cast<int>(
      std::count_if(items_.begin(), items_.end(), [](const Item& i) { return i.object >= 0; }));
}

// A negative position means the end of the text. Moving the selection also ends the current typing
// step for undo.
void TextDocument::SetSelection(int anchor, int caret) {
  if (anchor == 0 && caret == -1) {
    anchor_ = 0;
    caret_ = Length();
  } else {
    anchor_ = std::clamp(anchor < 0 ? Length() : anchor, 0, Length());
    caret_ = std::clamp(caret < 0 ? Length() : caret, 0, Length());
  }
  lastWasTyping_ = false;
}

std::string TextDocument::SelectedText() const {
  return TextBetween(SelectionStart(), SelectionEnd());
}

TextDocument::Snapshot TextDocument::Save() const { return {items_, objects_, anchor_, caret_}; }

void TextDocument::Restore(const Snapshot& s) {
  items_ = s.items;
  objects_ = s.objects;
  anchor_ = s.anchor;
  caret_ = s.caret;
}

void TextDocument::PushUndo(bool typing) {
  redo_.clear();
  // Consecutive typing shares the snapshot taken before its first character, so one Undo removes
  // the whole stretch.
  if (!(typing && lastWasTyping_)) {
    undo_.push_back(Save());
    if (undo_.size() > kUndoDepth) undo_.erase(undo_.begin());
  }
  lastWasTyping_ = typing;
}

void TextDocument::EraseSelection() {
  int start = SelectionStart(), end = SelectionEnd();
  items_.erase(items_.begin() + start, items_.begin() + end);
  anchor_ = caret_ = start;
}

int TextDocument::ReplaceSelection(std::string_view text, bool typing) {
  std::u32string chars = DecodeUtf8(text);
  std::vector<Item> add;
  for (size_t i = 0; i < chars.size(); ++i) {
    char32_t c = chars[i];
    if (c == U'\r' && i + 1 < chars.size() && chars[i + 1] == U'\n') ++i;
    if (c == U'\n' || c == U'\r') c = kParagraphEnd;
    if (c == kObjectMark || (c < 0x20 && c != kParagraphEnd && c != U'\t')) continue;
    add.push_back({c, -1});
  }
  int selected = SelectionEnd() - SelectionStart();
  // Selected items are about to go, so they free room: limit 10, length 9 and 3 selected leave
  // room for 4. Anything beyond that is cut from the end.
  int room = limit_ - (Length() - selected);
  if (room < 0) room = 0;
  if (static_cast<int>(add.size()) > room) add.resize(static_cast<size_t>(room));
  if (add.empty() && selected == 0) return 0;
  PushUndo(typing && selected == 0);
  EraseSelection();
  items_.insert(items_.begin() + caret_, add.begin(), add.end());
  caret_ += static_cast<int>(add.size());
  anchor_ = caret_;
  return static_cast<int>(add.size());
}

bool TextDocument::InsertObject(const EmbeddedObject& object, int maxObjects) {
  int selected = SelectionEnd() - SelectionStart();
  if (Length() - selected + 1 > limit_ || ObjectCount() >= maxObjects) return false;
  PushUndo(false);
  EraseSelection();
  // Items refer to objects by index. Erasing an item leaves its object in this list, so the other
  // indices stay valid.
  objects_.push_back(object);
  items_.insert(items_.begin() + caret_, Item{kObjectMark, static_cast<int>(objects_.size() - 1)});
  anchor_ = ++caret_;
  return true;
}

bool TextDocument::DeleteBackward() {
  if (anchor_ == caret_) {
    if (caret_ == 0) return false;
    anchor_ = caret_ - 1;
  }
  PushUndo(false);
  EraseSelection();
  return true;
}

bool TextDocument::DeleteForward() {
  if (anchor_ == caret_) {
    if (caret_ >= Length()) return false;
    anchor_ = caret_ + 1;
  }
  PushUndo(false);
  EraseSelection();
  return true;
}

void TextDocument::Clear() {
  if (!items_.empty()) PushUndo(false);
  items_.clear();
  objects_.clear();
  anchor_ = caret_ = 0;
  composition_.clear();
}

bool TextDocument::Undo() {
  if (undo_.empty()) return false;
  redo_.push_back(Save());
  // Must precede pop_back, since Restore reads the snapshot by reference.
  Restore(undo_.back());
  undo_.pop_back();
  lastWasTyping_ = false;
  return true;
}

bool TextDocument::Redo() {
  if (redo_.empty()) return false;
  undo_.push_back(Save());
  Restore(redo_.back());
  redo_.pop_back();
  lastWasTyping_ = false;
  return true;
}

void TextDocument::SetComposition(std::string_view preedit, int caretInPreedit) {
  composition_ = preedit;
  // The caret counts code points of the preedit, which stays outside the items and so out of Text
  // and the undo history.
  compositionCaret_ = std::clamp(caretInPreedit, 0, static_cast<int>(DecodeUtf8(preedit).size()));
}

int TextDocument::CommitComposition(std::string_view text) {
  composition_.clear();
  compositionCaret_ = 0;
  lastWasTyping_ = false;
  // Passed as non-typing, so a committed composition is an undo step of its own.
  return ReplaceSelection(text, false);
}

void TextDocument::CancelComposition() {
  composition_.clear();
  compositionCaret_ = 0;
}

void TextDocument::SetDefaultFormat(const CHARFORMAT2A& format) { format_ = format; }

}  // namespace richedit
