// The IM library initialises APR once per process; the tests do the same.
#include <apr_general.h>
#include <gtest/gtest.h>

namespace {

class AprEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(apr_initialize(), APR_SUCCESS); }
  void TearDown() override { apr_terminate(); }
};

[[maybe_unused]] ::testing::Environment* const g_apr =
    ::testing::AddGlobalTestEnvironment(new AprEnvironment);

}  // namespace
