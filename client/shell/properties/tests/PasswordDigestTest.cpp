/*
 * Checks the MD5 digest object three ways: against published digests, against the md5sum program
 * on one long message cut into different piece sizes, and against the process heap to show that
 * hashed bytes are not stored. Data goes in through repeated Update calls and comes out as hex
 * text from ToHexString. The heap check asks the sanitizer runtime for its count when one is built
 * in, and mallinfo2 otherwise.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QV_SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Clang answers through __has_feature and GCC through these macros. Both definitions use the same
// value, so meeting twice is no conflict.
#define QV_SANITIZER_ALLOCATOR 1
#endif
#ifdef QV_SANITIZER_ALLOCATOR
// The sanitizer runtime's own count (its allocator bypasses mallinfo).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "properties/PasswordDigest.h"
#include "testsupport/Process.h"

namespace {

TEST(Md5, Rfc1321Vectors) {
  struct Case {
    const char* text;
    const char* hex;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    security::MD5 md5;
    std::string text = c.text;
    // In two pieces, to use more than one update.
    md5.Update(text.data(), text.size() / 2);
    // The second piece takes the rest, so odd lengths lose nothing: "abc" goes in as 1 byte and
    // then 2. The empty text makes two updates of zero bytes.
    md5.Update(text.data() + text.size() / 2, text.size() - text.size() / 2);
    EXPECT_EQ(md5.ToHexString(), c.hex) << c.text;
    // Asking for the digest must leave the object able to give the same answer again.
    EXPECT_EQ(md5.ToHexString(), c.hex) << "second call";
  }
}

// Bytes the process's heap holds right now.
size_t HeapBytesInUse() {
#ifdef QV_SANITIZER_ALLOCATOR
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

TEST(Md5, AnySplitOfTheMessageGivesTheDigestMd5sumComputes) {
  std::mt19937 random(7);
  std::string message(10000, '\0');
  for (char& c : message) c = static_cast<char>(random());
  // md5sum prints the digest first and the input's name after it, so the first 32 characters are
  // the digest.
  const std::string expected = testsupport::RunProgram({"md5sum"}, message).output.substr(0, 32);
  // Piece sizes around the 64-byte block and the 56-byte padding boundary.
  for (size_t piece : {1, 55, 56, 63, 64, 65, 119, 1000, 10000}) {
    security::MD5 md5;
    for (size_t at = 0; at < message.size(); at += piece) {
      // The last piece is cut to what is left: with pieces of 119, 84 full ones cover 9996 bytes
      // and the last holds 4.
      md5.Update(message.data() + at, std::min(piece, message.size() - at));
    }
    EXPECT_EQ(md5.ToHexString(), expected) << "pieces of " << piece;
  }
}

TEST(Md5, KeepsOnlyARunningStateNotTheMessage) {
  constexpr size_t kChunkBytes = 64 * 1024;
  constexpr size_t kChunks = 512;  // 32 MiB in all
  const std::vector<char> chunk(kChunkBytes, 'q');
  security::MD5 md5;
  const size_t before = HeapBytesInUse();
  for (size_t i = 0; i < kChunks; ++i) md5.Update(chunk.data(), chunk.size());
  // The heap may also shrink meanwhile. Taking the smaller of the two counts then gives 0 instead
  // of an unsigned wrap to a huge number.
  const size_t grown = HeapBytesInUse() - std::min(before, HeapBytesInUse());
  EXPECT_LT(grown, kChunkBytes) << "the digest object grew with the message";
  EXPECT_EQ(md5.ToHexString().size(), 32u);
}

}  // namespace
