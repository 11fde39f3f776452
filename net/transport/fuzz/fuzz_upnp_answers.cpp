// Gateway answers of any shape: the SSDP answer, the description walk, the
// URL split and the HTTP answer readers must neither crash nor read beyond
// the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/transport/UpnpAnswers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace network::transport::upnp;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto answer = ParseSsdpAnswer(text)) SplitUrl(answer->location);
  const Description description = ParseDescription(text, "192.168.1.1:5431");
  SplitUrl(description.control_url);
  SplitUrl(text);
  StatusIs2xx(text);
  ErrorCode(text);
  AnswerComplete(text);
  ElementText(text, "NewExternalIPAddress");
  return 0;
}
