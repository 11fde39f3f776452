// What loading the IM library does before any of its operations is called.
#include <dlfcn.h>
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include "im/ManagerBase.h"

namespace {

// Keeps the library a dependency of this program without calling it, as a
// program's calls do: an unused constant would be optimised away, and the
// linker would then leave the library out of the program altogether.
[[gnu::used]] auto* const g_keep_library = &im::ManagerBase::GetInstance;

TEST(LibraryLoad, WireSchemasAreRegisteredBeforeAnyCall) {
  // The library was loaded with the program.
  void* library = dlopen("libIM.so", RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << "the IM library is not loaded";
  dlclose(library);
  const google::protobuf::DescriptorPool* pool =
      google::protobuf::DescriptorPool::generated_pool();
  for (const char* schema : {"UDPAddrReqProtobuf.proto", "HeadProtobuf.proto",
                             "ChatProtobuf.proto", "WBProtobuf.proto"}) {
    EXPECT_TRUE(pool->InternalIsFileLoaded(schema)) << schema;
  }
}

}  // namespace
