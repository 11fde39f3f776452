/*
 * Checks CompileRegex and MatchRegex with the account patterns, with missing or broken input and
 * from several threads. A pattern is compiled into a CompiledRegex, which tests as false when
 * compiling failed, and is then matched against texts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "shell/Regex.h"

namespace {

// The login form's and the login worker's account patterns.
constexpr const char* kAccountNumber = "^\\d{5,11}$";
// Five to eleven digits like the pattern above, but the first may not be zero.
constexpr const char* kAccountInput = "^[1-9]\\d{4,10}$";
// One or two labels, each with its dot, stand between the @ and a top level of two to six letters:
// "mail.example.cn" has two.
constexpr const char* kEmail = "^[\\w\\.-]{1,64}?@([\\w\\-]+\\.){1,2}[a-zA-Z]{2,6}$";

TEST(Regex, AccountPatterns) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {kAccountNumber, "12345", true},
      {kAccountNumber, "13800138000", true},
      {kAccountNumber, "1234", false},
      {kAccountNumber, "123456789012", false},
      {kAccountNumber, "12345a", false},
      {kAccountInput, "10001", true},
      {kAccountInput, "01234", false},
      {kAccountInput, " 12345", false},   // a leading blank
      {kAccountInput, "12345\n", false},  // "$" does not skip a final newline
      {kEmail, "user.name@example.com", true},
      {kEmail, "a-b_c@mail.example.cn", true},
      {kEmail, "x@example.museum", true},
      {kEmail, "x@a.b.example.com", false},  // three labels before the top level
      {kEmail, "x@example", false},
      {kEmail, "@example.com", false},
      {kEmail, "x@example.com\n", false},
      {kEmail, "x y@example.com", false},
  };
  for (const auto& c : cases) {
    CompiledRegex compiled;
    CompileRegex(c.pattern, compiled);
    ASSERT_TRUE(compiled);
    EXPECT_EQ(MatchRegex(compiled, c.text), c.matches) << c.pattern << " / " << c.text;
  }
}

TEST(Regex, MissingOrBrokenPatternsAndTexts) {
  CompiledRegex compiled;
  CompileRegex(nullptr, compiled);
  EXPECT_FALSE(compiled);
  // A failed compile leaves the holder empty, and matching with an empty holder is false, not an
  // error. The same holder takes a good pattern afterwards.
  CompileRegex("(unclosed", compiled);
  EXPECT_FALSE(compiled);
  EXPECT_FALSE(MatchRegex(compiled, "anything"));
  CompileRegex(kAccountNumber, compiled);
  EXPECT_FALSE(MatchRegex(compiled, static_cast<const char*>(nullptr)));
  // The text ends at its first zero byte.
  EXPECT_TRUE(MatchRegex(compiled, std::string("12345\0"
                                               "abc",
                                               9)));
}

TEST(Regex, OneCompiledPatternServesSeveralThreads) {
  CompiledRegex compiled;
  CompileRegex(kEmail, compiled);
  // The threads only count mismatches here; the one expectation runs after all are joined.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        if (!MatchRegex(compiled, "someone@example.com")) ++wrong;
        // No character class of the pattern contains @, so the doubled one can never match.
        if (MatchRegex(compiled, "someone@@example.com")) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
