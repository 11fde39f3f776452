// Any datagram into the STUN parser; what parses must encode and parse back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "net/transport/StunClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  network::transport::StunMessage message;
  std::string diagnostic;
  if (!network::transport::StunClient::ParseMessage(data, size, &message, &diagnostic)) return 0;
  std::vector<uint8_t> out;
  network::transport::StunClient::EncodeMessage(message, &out, "");
  network::transport::StunMessage again;
  if (!network::transport::StunClient::ParseMessage(out.data(), out.size(), &again)) abort();
  return 0;
}
