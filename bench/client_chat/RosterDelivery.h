// The floor of the contacts pane's login figures: the IM library's own
// delivery of a roster of `contacts` entries, from a local Prosody behind
// the connection gateway to the library's roster listener (the roster
// request sent, the answer read and parsed, the roster handed over), as the
// contacts pane's login starts from it. The median of a few fills after the
// login's own; a negative figure when the stack could not be set up.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "Median.h"
#include "RosterSession.h"

namespace rosterfloor {

inline double RosterDeliveredMs(int contacts, int fills = 3) {
  bench::RosterServer stack;
  // In two groups, as the pane's benchmark roster.
  bench::SeedRoster(stack.server, bench::kRosterUser, contacts, [](int i) {
    return bench::SeededContact{"user" + std::to_string(i) + "@localhost", "",
                                i % 2 ? "Work" : "Family"};
  });
  bench::RosterSession session(stack);
  if (!session.WaitLoggedIn() || session.roster_size() != static_cast<size_t>(contacts)) return -1;
  std::vector<double> times;
  for (int i = 0; i < fills; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!session.Refill()) return -1;
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  return Median(times);
}

}  // namespace rosterfloor
