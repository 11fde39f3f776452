/*
 * Builds the undelivered notice, quoting the message on one line and cutting it with an ellipsis
 * beyond kUndeliveredQuoteChars UTF-16 units.
 */
#include "chat/ChatUndelivered.h"

#include "shell/TextConvert.h"

std::string UndeliveredNoticeText(const std::u16string& text) {
  std::u16string quote = text;
  for (char16_t& c : quote) {
    if (c == u'\r' || c == u'\n') c = u' ';
  }
  if (quote.size() > kUndeliveredQuoteChars) {
    // Not in the middle of a surrogate pair.
    size_t cut = kUndeliveredQuoteChars;
    if (quote[cut - 1] >= 0xD800 && quote[cut - 1] <= 0xDBFF) --cut;
    quote = quote.substr(0, cut) + u"…";
  }
  return std::string(kUndeliveredNotice) + WideToAnsi(quote);
}
