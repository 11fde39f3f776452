/*
 * Gives each protobuf schema a function that makes its descriptors available, by asking one of its
 * messages for its descriptor.
 */
#include "network/session/WireSchemas.h"

#include <google/protobuf/stubs/common.h>

#include "ChatProtobuf.pb.h"
#include "HeadProtobuf.pb.h"
#include "UDPAddrReqProtobuf.pb.h"
#include "WBProtobuf.pb.h"

void protobuf_AddDesc_UDPAddrReqProtobuf_2eproto() {
  // Ends the process if the linked protobuf library does not fit the generated headers, so it
  // comes before the schema is used.
  GOOGLE_PROTOBUF_VERIFY_VERSION;
  (void)com::quorvane::uc::protobuf::UDPPackets::descriptor();
}

void protobuf_AddDesc_HeadProtobuf_2eproto() {
  GOOGLE_PROTOBUF_VERIFY_VERSION;
  (void)ProtoBufProtocol::HeadPackets::descriptor();
}

void protobuf_AddDesc_ChatProtobuf_2eproto() {
  GOOGLE_PROTOBUF_VERIFY_VERSION;
  (void)com::quorvane::uc::protobuf::ChatPackets::descriptor();
}

void protobuf_AddDesc_WBProtobuf_2eproto() {
  GOOGLE_PROTOBUF_VERIFY_VERSION;
  (void)com::quorvane::uc::protobuf::WBPackets::descriptor();
}
