// relay: the operator's UDP relay, for tests and the local server stack.
//   relay <ip> <port>
// Prints "ready <ip>:<port>" once listening (port 0 picks one), then reads
// commands on stdin, one a line: "silent on|off", "duplicate on|off",
// "loss <fraction>" (datagrams to the clients lost at random), "stats"
// (answers "ok relayed <n> lost <n>"), "quit". Ends at "quit" or the end of
// stdin.
#include <apr_general.h>
#include <apr_pools.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "RelayServer.h"
#include "net/base/MessageThreadPool.h"
#include "net/base/SocketServer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: relay <ip> <port>\n");
    return 2;
  }
  network::base::SocketAddress listen(argv[1], static_cast<uint16_t>(std::stoi(argv[2])));
  apr_initialize();
  apr_pool_t* pool = nullptr;
  apr_pool_create(&pool, nullptr);
  int status = 0;
  {
    network::base::MessageThreadPool threads(2, pool);
    threads.Start();
    network::base::APRSocketServer sockets(pool, &threads);
    quorvane::relay::RelayServer relay(&sockets, listen);
    if (relay.address().port() == 0) {
      std::fprintf(stderr, "relay: cannot listen on %s\n", listen.ToString().c_str());
      status = 1;
    } else {
      std::printf("ready %s\n", relay.address().ToString().c_str());
      std::fflush(stdout);
      std::string line;
      while (std::getline(std::cin, line) && line != "quit") {
        if (line == "silent on") relay.SetSilent(true);
        if (line == "silent off") relay.SetSilent(false);
        if (line == "duplicate on") relay.SetDuplicateAnswers(true);
        if (line == "duplicate off") relay.SetDuplicateAnswers(false);
        if (line.rfind("loss ", 0) == 0) {
          char* end = nullptr;
          const double fraction = std::strtod(line.c_str() + 5, &end);
          if (end == line.c_str() + 5 || *end != '\0' || !(fraction >= 0 && fraction <= 1)) {
            std::printf("error loss takes a fraction from 0 to 1\n");
            std::fflush(stdout);
            continue;
          }
          relay.SetLoss(fraction);
        }
        if (line == "stats") {
          std::printf("ok relayed %zu lost %zu\n", relay.relayed(), relay.lost());
          std::fflush(stdout);
          continue;
        }
        std::printf("ok %s\n", line.c_str());
        std::fflush(stdout);
      }
    }
  }
  apr_pool_destroy(pool);
  apr_terminate();
  return status;
}
