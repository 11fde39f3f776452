#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

#include "os/Thread.h"

namespace {

std::string KernelNameOfCurrentThread() {
  char buffer[32] = {};
  pthread_getname_np(pthread_self(), buffer, sizeof buffer);
  return buffer;
}

TEST(Thread, FullNameKeptKernelNameCutTo15Bytes) {
  std::thread worker([] {
    os::SetCurrentThreadName("CContactMgr::RefreshInfoProc");
    EXPECT_EQ(os::CurrentThreadName(), "CContactMgr::RefreshInfoProc");
    EXPECT_EQ(KernelNameOfCurrentThread(), "CContactMgr::Re");
  });
  worker.join();
}

TEST(Thread, KernelNameIsNotCutInsideACharacter) {
  std::thread worker([] {
    // 14 ASCII bytes, then a 3-byte character that would straddle byte 15.
    os::SetCurrentThreadName("abcdefghijklmn\xE7\x95\x8C");
    EXPECT_EQ(KernelNameOfCurrentThread(), "abcdefghijklmn");
  });
  worker.join();
}

TEST(Thread, IdsDifferBetweenThreadsAndNameAnotherThread) {
  uint32_t mine = os::CurrentThreadId();
  uint32_t other = 0;
  std::thread worker([&] { other = os::CurrentThreadId(); });
  worker.join();
  EXPECT_NE(mine, 0u);
  EXPECT_NE(mine, other);
  // An ended thread's id may linger in /proc for a moment after the join, so
  // ask for an id that no thread ever has.
  EXPECT_FALSE(os::SetThreadNameById(0, "none"));
}

}  // namespace
