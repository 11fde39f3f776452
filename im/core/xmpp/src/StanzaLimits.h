// Watches the received XML text before the parser sees it and tells when a
// stanza grows too deep or too large, so that a hostile server cannot make
// the parser build (and later free, recursively) an unbounded tree.
//
// It follows only what the limits need: element nesting (start, end and
// empty-element tags, with quoted attribute values) and the attribute names
// of each start tag (a name given twice makes the XML malformed, and the
// parser would silently keep one of the values), and skips comments,
// processing instructions, CDATA sections and declarations. Everything
// else is left to the parser. One watcher per parser, used on the parse
// thread only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace gloox {
inline namespace quorvane {

class StanzaLimits {
 public:
  // Deeper nesting than any stanza of the protocol (the deepest, a form
  // inside a command inside an IQ, stays below 10): beyond it the parser and
  // the recursive tag code would use stack without bound.
  static constexpr size_t kMaxStanzaDepth = 64;
  // Far above the largest stanza the servers send (the server refuses client
  // stanzas beyond 256 KiB, but its roster answer grows with the contact
  // list: about 2 MiB for 20,000 contacts, so the limit leaves room for some
  // 150,000); beyond it a slowly sent stanza would grow the parser's tree
  // without bound.
  static constexpr size_t kMaxStanzaBytes = 16u * 1024u * 1024u;

  // What the parser's tree of a stanza costs beside its text: each element
  // and each attribute is an object of its own, far larger than the few
  // bytes it may take in the text ("<a/>" costs 64 times its size). These
  // are the parser's costs as measured, rounded up.
  static constexpr size_t kElementCost = 256;
  static constexpr size_t kAttributeCost = 192;
  // The tree of one stanza may cost at most this many times its text (a
  // roster answer costs about 14, a message with a body about 1) beyond a
  // floor that every small stanza stays under...
  static constexpr size_t kTreeCostPerByte = 20;
  static constexpr size_t kTreeCostFloor = 1024u * 1024u;
  // ... and never more than this: room for a roster answer of some 30,000
  // contacts, far fewer elements than the text limit would let through.
  static constexpr size_t kMaxTreeCost = 32u * 1024u * 1024u;

  enum class Verdict { kOk, kTooDeep, kTooLarge, kTooManyParts, kDuplicateAttribute };

  // Follows `text`; after a verdict other than kOk every later call returns
  // that verdict until Reset.
  Verdict Feed(std::string_view text);
  // A new stream (the parser was reset).
  void Reset() { *this = StanzaLimits(); }
  // Whether a stanza whose tree cost more than kLargeTreeCost has ended
  // since the last call (its memory is worth handing back once freed).
  bool TakeLargeTreeEnded() { return std::exchange(large_tree_ended_, false); }
  static constexpr size_t kLargeTreeCost = 4u * 1024u * 1024u;

 private:
  enum class State {
    kText,      // character data
    kOpen,      // after '<'
    kStartTag,  // inside a start tag, outside quotes
    kQuoted,    // inside a quoted attribute value
    kEndTag,    // inside an end tag
    kBang,      // after "<!"
    kSkip,      // comment, processing instruction, CDATA or declaration
  };

  void EndOfStanzaCheck();
  // Adds one element or attribute to the stanza's tree; sets the verdict
  // when the tree would cost too much.
  void CountPart(size_t cost);
  // At the end of a start tag: whether an attribute name repeats.
  bool HasDuplicateAttribute() const;
  // Adds to the stanza's size; false (and the verdict set) beyond the limit.
  // Called for nearly every byte: inline.
  bool CountBytes(size_t count) {
    stanza_bytes_ += count;
    if (stanza_bytes_ <= kMaxStanzaBytes) return true;
    verdict_ = Verdict::kTooLarge;
    return false;
  }

  State state_ = State::kText;
  char quote_ = 0;
  bool slash_ = false;         // the last character of a start tag was '/'
  std::string_view skip_end_;  // the text that ends the skipped part
  size_t skip_matched_ = 0;    // how much of it has been seen
  size_t depth_ = 0;           // open elements, the stream element included
  size_t stanza_bytes_ = 0;    // bytes of the stanza being received
  size_t tree_cost_ = 0;       // its elements' and attributes' cost
  bool large_tree_ended_ = false;
  Verdict verdict_ = Verdict::kOk;
  // The start tag being read without its attribute values (each value
  // stands as one blank): element and attribute names, '=' and blanks.
  std::string tag_names_;
};

}  // namespace quorvane
}  // namespace gloox
