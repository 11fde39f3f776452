#include "chat/ChatMarkup.h"

#include <charconv>
#include <limits>

namespace {

struct Entity {
  char character;
  std::string_view entity;
};

// The escaping replaces "&" first, so the ampersands of the other entities
// are never escaped again. One left-to-right pass over the text gives the
// same result as one full pass per character in that order.
constexpr Entity kEscapes[] = {
    {'&', "&amp;"}, {'[', "&qvlsb;"}, {']', "&qvrsb;"},
    {':', "&qvco;"}, {'>', "&gt;"},   {'<', "&lt;"},
};

// Unescaping turns "&amp;" back last: one full pass per entity in this order.
// Entities contain no "&" but their first and no ";" but their last
// character, and no pass produces an "&", so matches never overlap and never
// form anew; one left-to-right pass that tries the entities in this order is
// therefore the same as the sequence of passes.
constexpr Entity kUnescapes[] = {
    {'>', "&gt;"},     {'<', "&lt;"},     {':', "&qvco;"},
    {'[', "&qvlsb;"},  {']', "&qvrsb;"},  {'&', "&amp;"},
};

}  // namespace

ChatMarkupPart ChatMarkupPart::Text(std::string text) {
  ChatMarkupPart part;
  part.text = std::move(text);
  return part;
}

ChatMarkupPart ChatMarkupPart::Tag(ChatMarkupTag tag) {
  ChatMarkupPart part;
  part.isTag = true;
  part.tag = std::move(tag);
  return part;
}

std::string ChatMarkup::EscapeField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    std::string_view replacement;
    for (const Entity& e : kEscapes) {
      if (e.character == c) {
        replacement = e.entity;
        break;
      }
    }
    if (replacement.empty()) {
      out.push_back(c);
    } else {
      out.append(replacement);
    }
  }
  return out;
}

std::string ChatMarkup::UnescapeField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '&') {
      const std::string_view rest = text.substr(i);
      const Entity* match = nullptr;
      for (const Entity& e : kUnescapes) {
        if (rest.starts_with(e.entity)) {
          match = &e;
          break;
        }
      }
      if (match != nullptr) {
        out.push_back(match->character);
        i += match->entity.size();
        continue;
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

void ChatMarkup::ParseTag(std::string_view segment, ChatMarkupTag& tag) {
  if (segment.size() < 2) {
    return;
  }
  const size_t last = segment.size() - 1;
  // The first character is not part of any field: normally "[", but a
  // segment the scan started elsewhere may begin with a character of several
  // bytes, which goes whole so that no field starts inside it.
  size_t fieldStart = 1;
  if ((static_cast<unsigned char>(segment[0]) & 0xC0) == 0xC0) {
    while (fieldStart < last && (static_cast<unsigned char>(segment[fieldStart]) & 0xC0) == 0x80) {
      ++fieldStart;
    }
  }
  int fieldNumber = 0;
  for (size_t p = fieldStart; p <= last; ++p) {
    if (segment[p] != ':' && p != last) {
      continue;
    }
    if (p > fieldStart) {
      std::string value = UnescapeField(segment.substr(fieldStart, p - fieldStart));
      if (fieldNumber == 0) {
        tag.kind = std::move(value);
      } else if (fieldNumber == 1) {
        tag.name = std::move(value);
      } else {
        tag.detail = std::move(value);
      }
      ++fieldNumber;
    }
    fieldStart = p + 1;
  }
}

ChatMarkup ChatMarkup::Parse(std::string_view text) {
  ChatMarkup markup;
  size_t segmentStart = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '[') {
      if (segmentStart < i) {
        markup.AddPart(ChatMarkupPart::Text(UnescapeField(text.substr(segmentStart, i - segmentStart))));
      }
      segmentStart = i;
    } else if (text[i] == ']') {
      if (segmentStart < i) {
        ChatMarkupTag tag;
        ParseTag(text.substr(segmentStart, i - segmentStart + 1), tag);
        markup.AddPart(ChatMarkupPart::Tag(std::move(tag)));
      }
      segmentStart = i + 1;
    }
  }
  // What follows the last delimiter is a text run; this also keeps a "[" that
  // no "]" closes (a serialised markup never ends that way, since a run's "["
  // is escaped, but typed or damaged text may).
  if (segmentStart < text.size()) {
    markup.AddPart(ChatMarkupPart::Text(UnescapeField(text.substr(segmentStart))));
  }
  return markup;
}

std::string ChatMarkup::FormatTag(const ChatMarkupTag& tag) {
  std::string out = "[";
  out += EscapeField(tag.kind);
  out += ':';
  out += EscapeField(tag.name);
  out += ':';
  out += EscapeField(tag.detail);
  out += ']';
  return out;
}

std::string ChatMarkup::ToString() const {
  std::string out;
  for (const ChatMarkupPart& part : parts_) {
    out += part.isTag ? FormatTag(part.tag) : EscapeField(part.text);
  }
  return out;
}

void ChatMarkup::AddPart(ChatMarkupPart part) { parts_.push_back(std::move(part)); }

void ChatMarkup::Clear() { parts_.clear(); }

std::string FormatVoiceDetail(std::string_view extension, int32_t durationMs) {
  std::string out(extension);
  out += '&';
  out += std::to_string(durationMs);
  return out;
}

bool ParseVoiceDetail(std::string_view detail, std::string& extension, int32_t& durationMs) {
  const size_t amp = detail.find('&');
  if (amp == std::string_view::npos) {
    return false;
  }
  const std::string_view number = detail.substr(amp + 1);
  int32_t value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end == number.data()) {
    return false;
  }
  extension.assign(detail.substr(0, amp));
  durationMs = value;
  return true;
}

int32_t VoiceDurationSeconds(int32_t durationMs) {
  // Rounded to the nearest second; computed in 64 bits so the largest
  // duration a peer can send does not overflow.
  return static_cast<int32_t>((static_cast<int64_t>(durationMs) + 500) / 1000);
}
