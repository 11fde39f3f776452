/*
 * Checks that the adapter list has a loopback entry that is up, with its address and netmask.
 */
#include <gtest/gtest.h>

#include "os/Adapters.h"

namespace {

TEST(Adapters, LoopbackIsListedWithItsAddress) {
  auto adapters = os::ListAdapters();
  bool found = false;
  for (const auto& adapter : adapters) {
    EXPECT_FALSE(adapter.name.empty());
    if (adapter.loopback && adapter.ipv4 == "127.0.0.1") {
      found = true;
      EXPECT_TRUE(adapter.up);
      EXPECT_EQ(adapter.netmask, "255.0.0.0");
    }
  }
  // Without this, a list lacking loopback would pass, as the checks inside the branch would not
  // run.
  EXPECT_TRUE(found);
}

}  // namespace
