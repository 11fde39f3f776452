#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "network/session/AddressCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  wirefuzz::QuietProtobuf();
  using namespace network::session;
  static UDPAddressCodec codec;
  // An exact-size copy, so that any read past the datagram is caught.
  std::vector<char> datagram(data, data + size);
  char* bytes = datagram.empty() ? nullptr : datagram.data();
  int length = static_cast<int>(datagram.size());
  if (DecodeUDPAddressResponse(&codec, &bytes, &length)) {
    wirefuzz::Check(length == 4 || length == 22 || length == 24 || length == 28);
    // The record encodes again when it holds the layout its netType names.
    int32_t netType;
    std::memcpy(&netType, bytes, 4);
    const int needed = netType == NetUDP_Request_MeetServer ? 22
                       : netType == NetUDP_Single_Address   ? 24
                       : netType == NetUDP_Double_Address   ? 28
                                                            : 4;
    int frameLength = 0;
    char* frame = nullptr;
    if (length >= needed && EncodeUDPAddressRequest(&codec, bytes, &frameLength, &frame)) {
      delete[] frame;
    }
    delete[] bytes;
  }
  return 0;
}
