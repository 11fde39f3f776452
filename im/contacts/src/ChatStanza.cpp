/*
 * Builds the XML stanza of an outgoing chat message and reads incoming ones. Reading is lenient:
 * only a stanza of another kind is refused, while a missing child becomes an empty text and a
 * malformed time becomes 0.
 */
#include "ChatStanza.h"

#include <gloox/jid.h>

#include <charconv>

#include "imcore/PeerText.h"

namespace im::contacts {

int64_t ParseInt64(const std::string& text) {
  int64_t value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars accepts a minus sign but no plus, so a leading plus is skipped here.
  if (first != last && *first == '+') ++first;
  const auto [end, error] = std::from_chars(first, last, value);
  // The whole text must be the number: "12a" stops before the end and "9223372036854775808"
  // overflows, and both give 0, as does a lone plus.
  if (error != std::errc() || end != last || first == last) return 0;
  return value;
}

gloox::Tag* BuildChatStanza(const std::string& from, const std::string& to,
                            const std::u16string& text, const std::u16string& markup,
                            int64_t time) {
  auto* message = new gloox::Tag("message");
  message->addAttribute("type", "chat");
  message->addAttribute("from", from);
  message->addAttribute("to", to);
  message->addAttribute("time", std::to_string(time));
  // Both children are written, also when empty.
  new gloox::Tag(message, "body-text", Utf8ForXml(text));
  new gloox::Tag(message, "body-quorvane", Utf8ForXml(markup));
  return message;
}

bool ReadChatStanza(const gloox::Tag* stanza, ChatMessage* message) {
  if (stanza == nullptr || stanza->name() != "message" || stanza->findAttribute("type") != "chat") {
    return false;
  }
  message->sender = gloox::JID(stanza->findAttribute("from")).bare();
  message->time = ParseInt64(stanza->findAttribute("time"));
  const gloox::Tag* body = stanza->findChild("body");
  const gloox::Tag* markup = stanza->findChild("body-quorvane");
  message->text = body ? WideFromPeer(body->cdata()) : std::u16string();
  message->markup = markup ? WideFromPeer(markup->cdata()) : std::u16string();
  return true;
}

}  // namespace im::contacts
