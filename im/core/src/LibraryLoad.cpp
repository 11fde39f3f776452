// What the IM library does when it is loaded, before any of its operations
// can be called.
#include "network/session/WireSchemas.h"

namespace im {
namespace {

// The wire schemas are registered with the protobuf run time in this order;
// a run time that does not match the generated code stops the load here
// rather than at the first message.
struct LibraryLoad {
  LibraryLoad() {
    protobuf_AddDesc_UDPAddrReqProtobuf_2eproto();
    protobuf_AddDesc_HeadProtobuf_2eproto();
    protobuf_AddDesc_ChatProtobuf_2eproto();
    protobuf_AddDesc_WBProtobuf_2eproto();
  }
};

const LibraryLoad g_library_load;

}  // namespace
}  // namespace im
