/*
 * Converts text between UTF-8, GBK and UTF-16. GBK goes through iconv, with one converter per
 * thread and direction; UTF-16 goes through the utf8 library. The strict functions throw
 * CodePageError with the offset of the first bad unit, while the lossy ones put a replacement
 * there and go on. The unchecked library calls do no validation themselves, so input is checked or
 * sanitized before it reaches them.
 */
#include "os/CodePage.h"

#include <errno.h>
#include <iconv.h>
#include <utf8.h>

#include <iterator>
#include <memory>

namespace os {
namespace {

// Windows code page 936 as glibc's iconv names it.
constexpr const char* kGbkName = "CP936";

// One converter per direction and thread: iconv descriptors keep shift state
// and must not be shared between threads.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    // iconv_open reports failure as -1, not null. Throwing from the constructor also means the
    // destructor never passes that value to iconv_close.
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw CodePageError(std::string("no converter from ") + from + " to " + to, 0);
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  enum class Stop { kDone, kInvalid, kIncomplete };
  struct Result {
    Stop stop;
    std::size_t consumed;  // input bytes converted before the stop
  };

  // Converts `in`, appending to `out`, until the end or the first unit that
  // cannot be converted.
  Result Convert(std::string_view in, std::string& out) {
    // Puts the descriptor back in its initial state, since an earlier call on this thread may have
    // stopped in the middle of a text.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* inp = const_cast<char*>(in.data());
    std::size_t inleft = in.size();
    char buffer[1024];
    while (inleft > 0) {
      char* outp = buffer;
      std::size_t outleft = sizeof buffer;
      std::size_t rc = iconv(cd_, &inp, &inleft, &outp, &outleft);
      out.append(buffer, static_cast<std::size_t>(outp - buffer));
      if (rc == static_cast<std::size_t>(-1)) {
        // E2BIG only means the 1024-byte buffer is full. Its content is already appended and inp
        // has moved on, so the loop continues with an empty buffer.
        if (errno == E2BIG) continue;
        // EINVAL means the input ends inside a multibyte character. In both cases iconv leaves inp
        // at the start of the offending unit, so size minus inleft is its offset.
        Stop stop = errno == EINVAL ? Stop::kIncomplete : Stop::kInvalid;
        return {stop, in.size() - inleft};
      }
    }
    return {Stop::kDone, in.size()};
  }

 private:
  iconv_t cd_;
};

Converter& ToGbk() {
  thread_local Converter converter(kGbkName, "UTF-8");
  return converter;
}

Converter& FromGbk() {
  thread_local Converter converter("UTF-8", kGbkName);
  return converter;
}

std::size_t FirstInvalidUtf8(std::string_view text) {
  return static_cast<std::size_t>(utf8::find_invalid(text.begin(), text.end()) - text.begin());
}

// Offset of the first lone surrogate, or the length when there is none.
std::size_t FirstInvalidUtf16(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t unit = text[i];
    // A high surrogate is good only with a low one right after it: D83D DE00 is skipped as a pair,
    // but D83D at the end of the text returns its own index.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        ++i;
        continue;
      }
      return i;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) return i;
  }
  return text.size();
}

void AppendUtf8CodePoint(char32_t cp, std::string& out) {
  utf8::append(static_cast<utf8::uint32_t>(cp), std::back_inserter(out));
}

}  // namespace

bool IsValidUtf8(std::string_view text) { return FirstInvalidUtf8(text) == text.size(); }

std::string SanitizeUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  utf8::replace_invalid(utf8.begin(), utf8.end(), std::back_inserter(out), 0xFFFDu);
  return out;
}

std::string Utf8ToGbk(std::string_view utf8) {
  std::size_t bad = FirstInvalidUtf8(utf8);
  // Checked before iconv runs, so that malformed UTF-8 and a valid character missing from GBK give
  // different messages.
  if (bad != utf8.size()) {
    throw CodePageError("invalid UTF-8 at byte " + std::to_string(bad), bad);
  }
  std::string out;
  out.reserve(utf8.size());
  auto result = ToGbk().Convert(utf8, out);
  if (result.stop != Converter::Stop::kDone) {
    throw CodePageError("character without a GBK form at byte " + std::to_string(result.consumed),
                        result.consumed);
  }
  return out;
}

std::string Utf8ToGbkLossy(std::string_view utf8, char replacement) {
  std::string clean = SanitizeUtf8(utf8);
  std::string out;
  out.reserve(clean.size());
  std::string_view rest(clean);
  while (!rest.empty()) {
    // Each round appends everything before the stop. With '?' as replacement, "a😀b" stops at 1
    // after "a", gets '?', skips the four emoji bytes and converts "b", giving "a?b".
    auto result = ToGbk().Convert(rest, out);
    if (result.stop == Converter::Stop::kDone) break;
    out.push_back(replacement);
    // Skip the one (valid) UTF-8 character that has no GBK form.
    auto it = rest.begin() + static_cast<std::ptrdiff_t>(result.consumed);
    utf8::next(it, rest.end());
    rest.remove_prefix(static_cast<std::size_t>(it - rest.begin()));
  }
  return out;
}

std::string GbkToUtf8(std::string_view gbk) {
  std::string out;
  // A two-byte GBK character usually becomes three bytes of UTF-8, hence the 3/2; it is only a
  // size hint.
  out.reserve(gbk.size() * 3 / 2);
  auto result = FromGbk().Convert(gbk, out);
  if (result.stop == Converter::Stop::kInvalid) {
    throw CodePageError("invalid GBK at byte " + std::to_string(result.consumed), result.consumed);
  }
  if (result.stop == Converter::Stop::kIncomplete) {
    throw CodePageError(
        "GBK text cut inside a character at byte " + std::to_string(result.consumed),
        result.consumed);
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::size_t bad = FirstInvalidUtf8(utf8);
  if (bad != utf8.size()) {
    throw CodePageError("invalid UTF-8 at byte " + std::to_string(bad), bad);
  }
  std::u16string out;
  out.reserve(utf8.size());
  utf8::unchecked::utf8to16(utf8.begin(), utf8.end(), std::back_inserter(out));
  return out;
}

std::u16string Utf8ToUtf16Lossy(std::string_view utf8) {
  std::string clean = SanitizeUtf8(utf8);
  std::u16string out;
  out.reserve(clean.size());
  utf8::unchecked::utf8to16(clean.begin(), clean.end(), std::back_inserter(out));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::size_t bad = FirstInvalidUtf16(utf16);
  if (bad != utf16.size()) {
    throw CodePageError("lone UTF-16 surrogate at unit " + std::to_string(bad), bad);
  }
  std::string out;
  out.reserve(utf16.size() * 3 / 2);
  utf8::unchecked::utf16to8(utf16.begin(), utf16.end(), std::back_inserter(out));
  return out;
}

std::string Utf16ToUtf8Lossy(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size() * 3 / 2);
  while (!utf16.empty()) {
    std::size_t bad = FirstInvalidUtf16(utf16);
    std::u16string_view good = utf16.substr(0, bad);
    utf8::unchecked::utf16to8(good.begin(), good.end(), std::back_inserter(out));
    if (bad == utf16.size()) break;
    AppendUtf8CodePoint(0xFFFD, out);
    // Drops the good part and the one lone surrogate. For 0041 D800 0042, bad is 1, so two units
    // go and the next round starts at 0042.
    utf16.remove_prefix(bad + 1);
  }
  return out;
}

}  // namespace os
