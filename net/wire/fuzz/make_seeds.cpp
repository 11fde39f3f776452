// Writes starting inputs for the fuzz targets: valid frames of every kind, so
// that a short run already reaches the conversion code.
//   make_seeds <folder>   (creates <folder>/<target>/seed-N)
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/WireTestSupport.h"
#include "network/session/AddressCodec.h"
#include "network/session/ChatCodec.h"
#include "network/session/WhiteBoardCodec.h"
#include "network/session/WireRecords.h"

namespace {

using namespace network::session;
namespace fs = std::filesystem;

// Files are numbered by position in the list, so a second run with the same list overwrites the
// same names. An empty input still yields a file, holding just the leading byte.
void Write(const fs::path& folder, const std::vector<std::string>& inputs) {
  fs::create_directories(folder);
  int n = 0;
  for (const std::string& input : inputs) {
    // The first byte is the fuzz targets' piece size.
    std::ofstream(folder / ("seed-" + std::to_string(n++)), std::ios::binary) << '\x3F' << input;
  }
}

// The encoder writes into the buffer passed to it, which must have kFrameBufferSize bytes. A
// record it refuses leaves the length at 0, and the result is an empty string.
std::string ChatFrame(const void* record) {
  std::string buffer(kFrameBufferSize, '\0');
  int length = 0;
  char* data = nullptr;
  EncodeChatPacket(record, buffer.data(), &length, &data);
  return std::string(buffer.data(), length);
}

// Here the encoder allocates the frame itself, so it is copied and then released with delete[]. A
// refused record gives an empty string.
std::string WhiteBoardFrame(const std::string& record) {
  int length = 0;
  char* data = nullptr;
  if (!EncodeWBPacket(record.data(), &length, &data)) return {};
  std::string frame(data, length);
  delete[] data;
  return frame;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const fs::path root = argv[1];

  std::vector<std::string> tcp;
  // Size 8 is the shortest legal frame, a header with nothing behind it.
  for (int size : {8, 12, 100}) {
    std::string frame(size, 'x');
    std::memcpy(frame.data() + 4, &size, 4);
    // Two equal frames back to back make the filter find the second boundary from the first
    // length: for size 12 the seed holds 24 frame bytes, cut at 12.
    tcp.push_back(frame + frame);
  }
  Write(root / "fuzz_wire_tcp_filter", tcp);

  const _NetHeadPacket ping{CONFER_PING, 8};
  const _ChatNetPacket chat{Chat_Action, 0, E_ROOM_MESSAGE, 3, 4, 5, "hello"};
  // The text has exactly 16 characters, because the encoder refuses a history record without its
  // 16 payload bytes.
  const _ChatNetPacket history{Chat_History, 0, E_ROOM_MESSAGE, 3, 4, 5, "0123456789abcdef"};
  // Zero initialisation supplies the padding that the record layout wants behind the password.
  _ConferValidPacket valid{};
  valid.netType = CONFER_VALID;
  std::strcpy(valid.conferPass, "pass");
  Write(root / "fuzz_wire_chat_decoder", {ChatFrame(&ping), ChatFrame(&chat), ChatFrame(&history),
                                          ChatFrame(&valid) + ChatFrame(&chat)});

  // The lengths are given explicitly because these records contain zero bytes, at which a plain C
  // string conversion would stop.
  std::vector<std::string> whiteboard = {
      WhiteBoardFrame(std::string(reinterpret_cast<const char*>(&ping), 8)),
      WhiteBoardFrame(std::string(reinterpret_cast<const char*>(&valid), 143))};
  // The encoder chooses its messages by the operation byte, so there is one record for each value
  // in the range, both ends included.
  for (int op = DRAW_ARROW; op <= WB_ERROR_HANDLEDATA; ++op) {
    whiteboard.push_back(
        WhiteBoardFrame(wiretest::MakeRecord(static_cast<uint8_t>(op), 4).bytes()));
  }
  Write(root / "fuzz_wire_wb_decoder", whiteboard);

  // The encoder target takes a record as it stands (no piece byte).
  fs::create_directories(root / "fuzz_wire_wb_encoder");
  // These seeds are named after the operation value, not the list position.
  for (int op = DRAW_ARROW; op <= WB_ERROR_HANDLEDATA; ++op) {
    std::ofstream(root / "fuzz_wire_wb_encoder" / ("seed-" + std::to_string(op)), std::ios::binary)
        << wiretest::MakeRecord(static_cast<uint8_t>(op), 4).bytes();
  }

  UDPAddressCodec codec;
  std::vector<std::string> address;
  const _UDPRequestPacket request{NetUDP_Request_MeetServer, 1, 2, 3, 4};
  _NonRealAddressPacket single{};
  single.netType = NetUDP_Single_Address;
  _MediaAddressPacket media{};
  media.netType = NetUDP_Double_Address;
  const _UDPHeadPacket goodbye{NetUDP_GoodBye};
  // The casts give the four record types one common pointer type, which the braced list needs; the
  // encoder finds the real type again from netType.
  for (const void* record :
       {static_cast<const void*>(&request), static_cast<const void*>(&single),
        static_cast<const void*>(&media), static_cast<const void*>(&goodbye)}) {
    int length = 0;
    char* data = nullptr;
    if (EncodeUDPAddressRequest(&codec, record, &length, &data)) {
      // The address decoder takes the datagram whole: no piece byte.
      address.push_back(std::string(data, length));
      delete[] data;
    }
  }
  fs::create_directories(root / "fuzz_wire_address_decoder");
  int n = 0;
  for (const std::string& datagram : address) {
    std::ofstream(root / "fuzz_wire_address_decoder" / ("seed-" + std::to_string(n++)),
                  std::ios::binary)
        << datagram;
  }
  return 0;
}
