// The rich form of a chat message: an ordered list of plain-text runs and
// tags ("[kind:name:detail]") that stand for emoticons, pictures, voice
// messages, videos and map locations. The serialised text is the contract
// between every client that exchanges chat messages and with the stored
// history, so Parse and ToString follow it to the byte:
//
//   ChatMarkup m = ChatMarkup::Parse("hi [i:0A1B…:jpg] there");
//   // parts: text "hi ", tag {i, 0A1B…, jpg}, text " there"
//   m.ToString();  // "hi [i:0A1B…:jpg] there"
//
// Texts are the program's 8-bit strings (UTF-8 here). Every delimiter and
// entity is ASCII, so scanning bytes never splits a character.
//
// Threads: no shared state; separate markups may be used on separate threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The five kind letters. Kinds compare exactly, case included; a tag of any
// other kind is kept and shows nothing.
inline constexpr char MarkupKindEmotion[] = "e";  // name: emoticon of the default group
inline constexpr char MarkupKindImage[] = "i";    // name: media name, detail: extension
inline constexpr char MarkupKindAudio[] = "a";    // name: media name, detail: "qva&<ms>"
inline constexpr char MarkupKindVideo[] = "v";
inline constexpr char MarkupKindMap[] = "m";

struct ChatMarkupTag {
  std::string kind;
  std::string name;
  std::string detail;

  bool operator==(const ChatMarkupTag&) const = default;
};

// One part of a markup: a text run (isTag false, `text`) or a tag (isTag
// true, `tag`). Parts stay exactly as added: two adjacent runs stay two.
struct ChatMarkupPart {
  bool isTag = false;
  std::string text;
  ChatMarkupTag tag;

  static ChatMarkupPart Text(std::string text);
  static ChatMarkupPart Tag(ChatMarkupTag tag);

  bool operator==(const ChatMarkupPart&) const = default;
};

class ChatMarkup {
 public:
  ChatMarkup() = default;

  // Builds a markup from a serialised text. Never fails: any text gives some
  // markup. A "[" that no "]" follows is kept as text.
  static ChatMarkup Parse(std::string_view text);

  // The serialised text; an empty markup gives "".
  std::string ToString() const;

  void AddPart(ChatMarkupPart part);
  void Clear();
  const std::vector<ChatMarkupPart>& Parts() const { return parts_; }
  bool Empty() const { return parts_.empty(); }

  // "[kind:name:detail]" with every field escaped; always three fields.
  static std::string FormatTag(const ChatMarkupTag& tag);

  // The field escaping: & [ ] : > < become &amp; &qvlsb; &qvrsb; &qvco; &gt;
  // &lt;, and back.
  static std::string EscapeField(std::string_view text);
  static std::string UnescapeField(std::string_view text);

  // Fills `tag` from one bracketed segment such as "[e:smile:]". The first
  // and last characters are the brackets; fields are filled in order from the
  // non-empty pieces between colons, every piece after the second overwriting
  // `detail`. A segment shorter than two characters leaves `tag` as it was.
  static void ParseTag(std::string_view segment, ChatMarkupTag& tag);

 private:
  std::vector<ChatMarkupPart> parts_;
};

// The detail of a voice tag is the recording's file extension and its
// duration in milliseconds joined by "&" ("qva&900").
std::string FormatVoiceDetail(std::string_view extension, int32_t durationMs);

// Splits a voice tag's detail at its first "&". Returns false, leaving the
// outputs untouched, when there is no "&" or no number after it.
bool ParseVoiceDetail(std::string_view detail, std::string& extension, int32_t& durationMs);

// Whole seconds a voice message is shown with: (ms + 500) / 1000.
int32_t VoiceDurationSeconds(int32_t durationMs);
