// A member of a meeting's whiteboard for tests and benchmarks: its own
// history folder, a recording pane, its own hall session and its host, with
// the host's clock in the member's hands.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "FakeBoard.h"
#include "HallLink.h"
#include "testsupport/TempDir.h"
#include "wbhost/EBoardHost.h"
#include "wbhost/EBoardMgr.h"

namespace wbhost_test {

struct HallMember {
  // The account is the channel's number; `name` goes into history requests.
  HallMember(::hall::DataHall& hall, uint16_t channel, const std::string& meeting,
             const std::string& name = {})
      : history([this] {
          return std::optional<wbhost::BoardAccount>(wbhost::BoardAccount{dir.path(), "key"});
        }),
        link(hall, channel, meeting) {
    wbhost::BoardHostOptions options;
    options.tick_count = [this] { return now.load(); };
    options.account = std::to_string(channel);
    options.user_name = name;
    host = std::make_unique<wbhost::EBoardHost>(pane, link, history, options);
    link.Attach(host.get());
  }
  ~HallMember() {
    link.Attach(nullptr);
    host.reset();
  }

  std::atomic<uint32_t> now{1000};
  testsupport::TempDir dir;
  wbhost::CEBoardMgr history;
  FakePane pane;
  HallLink link;
  std::unique_ptr<wbhost::EBoardHost> host;
};

}  // namespace wbhost_test
