// A second process for the cross-process tests of platform/os.
//   open-mutex NAME              exit 0 when the named mutex exists, else 1
//   hold-mutex NAME              create it, print "ready", hold it until stdin closes
//   register NAME OUTFILE        write the registered id of NAME to OUTFILE
//   reg-get KEY VALUE OUTFILE    write a per-user text value to OUTFILE (exit 2: missing)
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "os/NamedMutex.h"
#include "os/RegisteredMessage.h"
#include "os/Registry.h"

int main(int argc, char** argv) {
  if (argc < 3) return 64;
  std::string command = argv[1];
  if (command == "open-mutex") return os::NamedMutex::Open(argv[2]) ? 0 : 1;
  if (command == "hold-mutex") {
    auto mutex = os::NamedMutex::Create(argv[2]);
    if (!mutex) return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    char byte;
    while (read(0, &byte, 1) > 0) {
    }
    return 0;
  }
  if (command == "register" && argc == 4) {
    std::ofstream(argv[3]) << os::RegisterMessage(argv[2]);
    return 0;
  }
  if (command == "reg-get" && argc == 5) {
    std::string value;
    if (os::Registry::GetString(os::RegistryRoot::kCurrentUser, argv[2], argv[3], value) !=
        os::kErrorSuccess) {
      return 2;
    }
    std::ofstream(argv[4], std::ios::binary) << value;
    return 0;
  }
  return 64;
}
