// A test pane behind a meeting whiteboard host: what the pane sends goes to
// the host's send queue (and is recorded as by every test pane).
#pragma once

#include "TestPane.h"
#include "wbhost/EBoardHost.h"

namespace whiteboard::pane::testing {

// A pane whose records go to its meeting host.
class MeetingPane : public TestPane {
 public:
  using TestPane::TestPane;
  wbhost::EBoardHost* host = nullptr;
  void SendWBData(const void* record, int size, int op) override {
    TestPane::SendWBData(record, size, op);
    if (host) host->SendWBData(record, size, op);
  }
};

}  // namespace whiteboard::pane::testing
