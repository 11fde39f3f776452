/*
 * Checks that the kernel and processor queries give plausible answers on Linux, with lower bounds
 * where machines differ.
 */
#include <gtest/gtest.h>

#include "os/Debug.h"
#include "os/SystemInfo.h"

namespace {

TEST(SystemInfo, DescribesThisMachine) {
  auto kernel = os::GetKernelVersion();
  ASSERT_TRUE(kernel);
  EXPECT_EQ(kernel->sysname, "Linux");
  EXPECT_FALSE(kernel->release.empty());
  auto cpu = os::GetProcessorInfo();
  EXPECT_GE(cpu.pageSize, 4096u);
  EXPECT_GE(cpu.processorCount, 1u);
  EXPECT_NE(cpu.activeProcessorMask, 0u);
}

}  // namespace
