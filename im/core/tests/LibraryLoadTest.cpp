// What loading the IM library does before any of its operations is called.
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include "im/ManagerBase.h"

namespace {

// Keeps the library a dependency of this program without calling it.
[[maybe_unused]] auto* const g_keep_library = &im::ManagerBase::GetInstance;

TEST(LibraryLoad, WireSchemasAreRegisteredBeforeAnyCall) {
  const google::protobuf::DescriptorPool* pool =
      google::protobuf::DescriptorPool::generated_pool();
  for (const char* schema : {"UDPAddrReqProtobuf.proto", "HeadProtobuf.proto",
                             "ChatProtobuf.proto", "WBProtobuf.proto"}) {
    EXPECT_TRUE(pool->InternalIsFileLoaded(schema)) << schema;
  }
}

}  // namespace
