// Registration of the four wire schemas with the protobuf run time.
//
// The generated code registers each schema's descriptor during static
// initialisation; these functions, called once when the IM library loads and in
// this order, check that the run time matches the generated code (failing
// loudly otherwise) and make sure each schema and its default instances exist.
// Their clean-up runs in google::protobuf::ShutdownProtobufLibrary.
#pragma once

void protobuf_AddDesc_UDPAddrReqProtobuf_2eproto();
void protobuf_AddDesc_HeadProtobuf_2eproto();
void protobuf_AddDesc_ChatProtobuf_2eproto();
void protobuf_AddDesc_WBProtobuf_2eproto();
