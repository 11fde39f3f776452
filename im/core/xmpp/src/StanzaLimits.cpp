#include "StanzaLimits.h"

#include <algorithm>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gloox {
inline namespace quorvane {
namespace {

// The first '>', '"' or '\'' of text[at, end), or end: the characters that
// end the plain run of a start tag. Sixteen bytes at a time where the CPU
// has SSE2 (every x86-64 one): start tags are most of a small stanza.
size_t StartTagRunEnd(std::string_view text, size_t at) {
  const size_t end = text.size();
#if defined(__SSE2__)
  const __m128i close = _mm_set1_epi8('>');
  const __m128i dquote = _mm_set1_epi8('"');
  const __m128i squote = _mm_set1_epi8('\'');
  while (at + 16 <= end) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, close), _mm_cmpeq_epi8(chunk, dquote)),
                     _mm_cmpeq_epi8(chunk, squote));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return at + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    at += 16;
  }
#endif
  while (at < end && text[at] != '>' && text[at] != '"' && text[at] != '\'') ++at;
  return at;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool StanzaLimits::HasDuplicateAttribute() const {
  // Names are what stands before each '=', blanks around it aside; the
  // first word is the element's name.
  std::vector<std::string_view> names;
  const std::string_view text(tag_names_);
  size_t at = 0;
  while ((at = text.find('=', at)) != std::string_view::npos) {
    size_t end = at;
    while (end > 0 && IsBlank(text[end - 1])) --end;
    size_t begin = end;
    while (begin > 0 && !IsBlank(text[begin - 1])) --begin;
    if (end > begin) names.push_back(text.substr(begin, end - begin));
    ++at;
  }
  if (names.size() < 2) return false;
  std::sort(names.begin(), names.end());
  return std::adjacent_find(names.begin(), names.end()) != names.end();
}

void StanzaLimits::EndOfStanzaCheck() {
  // Back at the stream level: the next stanza starts from zero.
  if (depth_ <= 1) {
    if (tree_cost_ > kLargeTreeCost) large_tree_ended_ = true;
    stanza_bytes_ = 0;
    tree_cost_ = 0;
  }
}

void StanzaLimits::CountPart(size_t cost) {
  // The stream element and its attributes are no part of a stanza.
  if (depth_ == 0) return;
  tree_cost_ += cost;
  if (tree_cost_ > kMaxTreeCost || tree_cost_ > kTreeCostFloor + kTreeCostPerByte * stanza_bytes_)
    verdict_ = Verdict::kTooManyParts;  // ends the scan
}

StanzaLimits::Verdict StanzaLimits::Feed(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && verdict_ == Verdict::kOk) {
    // Character data and attribute values are most of the bytes: they are
    // skipped up to the next character that matters in one search.
    if (state_ == State::kText || state_ == State::kQuoted) {
      const char stop = state_ == State::kText ? '<' : quote_;
      const size_t found = text.find(stop, at);
      const size_t end = found == std::string_view::npos ? text.size() : found;
      if ((state_ == State::kQuoted || depth_ >= 2) && !CountBytes(end - at)) break;
      at = end;
      if (at == text.size()) break;
    } else if (state_ == State::kEndTag) {
      // An end tag's name and blanks all count and only its '>' matters.
      const size_t found = text.find('>', at);
      const size_t end = found == std::string_view::npos ? text.size() : found;
      if (!CountBytes(end - at)) break;
      at = end;
      if (at == text.size()) break;
    } else if (state_ == State::kStartTag) {
      // Names and blanks inside a start tag only matter for the '/' before
      // its end.
      const size_t end = StartTagRunEnd(text, at);
      if (end > at) {
        slash_ = text[end - 1] == '/';
        if (!CountBytes(end - at)) break;
        tag_names_.append(text.data() + at, end - at);
        at = end;
        if (at == text.size()) break;
      }
    }
    const char c = text[at++];
    // Every byte from a stanza's '<' to its closing '>' counts; blanks
    // between stanzas do not.
    if ((depth_ >= 2 || state_ != State::kText || (c == '<' && depth_ == 1)) && !CountBytes(1))
      break;
    switch (state_) {
      case State::kText:
        if (c == '<') state_ = State::kOpen;
        break;
      case State::kOpen:
        if (c == '/') {
          state_ = State::kEndTag;
        } else if (c == '?') {
          state_ = State::kSkip;
          skip_end_ = "?>";
          skip_matched_ = 0;
        } else if (c == '!') {
          state_ = State::kBang;
        } else {
          state_ = State::kStartTag;
          slash_ = false;
          tag_names_.assign(1, c);
          CountPart(kElementCost);
        }
        break;
      case State::kBang:
        state_ = State::kSkip;
        skip_end_ = c == '-' ? "-->" : c == '[' ? "]]>" : ">";
        skip_matched_ = 0;
        break;
      case State::kStartTag:
        if (c == '"' || c == '\'') {
          quote_ = c;
          state_ = State::kQuoted;
          tag_names_ += ' ';
          CountPart(kAttributeCost);
        } else if (c == '>') {
          state_ = State::kText;
          if (HasDuplicateAttribute()) verdict_ = Verdict::kDuplicateAttribute;
          tag_names_.clear();
          if (!slash_) {
            ++depth_;
            if (depth_ == 1) {  // the stream header is no stanza
              stanza_bytes_ = 0;
              tree_cost_ = 0;
            }
            // The stream element is level 0 of the stanzas' nesting.
            if (depth_ > kMaxStanzaDepth + 1) verdict_ = Verdict::kTooDeep;
          } else {
            EndOfStanzaCheck();
          }
        } else {
          slash_ = c == '/';
          tag_names_ += c;
        }
        break;
      case State::kQuoted:
        if (c == quote_) {
          state_ = State::kStartTag;
          slash_ = false;
        }
        break;
      case State::kEndTag:
        if (c == '>') {
          state_ = State::kText;
          if (depth_ > 0) --depth_;
          EndOfStanzaCheck();
        }
        break;
      case State::kSkip:
        if (c == skip_end_[skip_matched_]) {
          if (++skip_matched_ == skip_end_.size()) {
            state_ = State::kText;
            EndOfStanzaCheck();
          }
        } else {
          // "--->" and "]]]>" still end: a repeated first character keeps
          // the match at two, "?" or "-" after a mismatch starts one anew.
          const bool doubled = skip_end_.size() == 3 && skip_end_[0] == skip_end_[1];
          skip_matched_ = c != skip_end_[0] ? 0 : (doubled && skip_matched_ >= 2) ? 2 : 1;
        }
        break;
    }
  }
  return verdict_;
}

}  // namespace quorvane
}  // namespace gloox
