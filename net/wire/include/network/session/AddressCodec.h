// The address exchange with the meeting server (UDPPackets frames).
#pragma once

#include <memory>
#include <mutex>

#include "network/session/WireRecords.h"

namespace network::session {

// One per address session. Both operations take the codec's lock, so one codec
// may serve the sending and the receiving thread.
class UDPAddressCodec {
 public:
  UDPAddressCodec();
  ~UDPAddressCodec();
  UDPAddressCodec(const UDPAddressCodec&) = delete;
  UDPAddressCodec& operator=(const UDPAddressCodec&) = delete;

 private:
  friend bool EncodeUDPAddressRequest(UDPAddressCodec*, const void*, int*, char**);
  friend bool DecodeUDPAddressResponse(UDPAddressCodec*, char**, int*);

  std::mutex lock_;
  std::unique_ptr<char[]> scratch_;  // kFrameBufferSize bytes
};

// Encodes a record (_UDPRequestPacket for 20001, _NonRealAddressPacket for
// 20003, _MediaAddressPacket for 20004, just the netType otherwise) as one
// frame. On success *outData is a new array of *outLength bytes that the caller
// frees with delete[]. A null record or netType 0 produces nothing (false,
// outputs null and 0).
bool EncodeUDPAddressRequest(UDPAddressCodec* codec, const void* record, int* outLength,
                             char** outData);

// Parses the one frame held in (*data, *length) and replaces them by a new
// array holding the record (_MediaAddressPacket, _NonRealAddressPacket,
// _UDPRequestPacket or the 4-byte netType), which the caller frees with
// delete[]; the input stays the caller's. False, with nothing changed, when the
// input is empty, its head length is outside 1 to 29999, or the frame its
// lengths announce is longer than the input.
bool DecodeUDPAddressResponse(UDPAddressCodec* codec, char** data, int* length);

}  // namespace network::session
