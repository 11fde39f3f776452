// The calling thread's read holds, per lock. A reader/writer lock needs to
// know whether the caller already reads it (nested reads, a reader asking to
// write, unlocks by non-holders); a per-thread table answers that without any
// shared structure. The table is plain data (no constructor), so reaching it
// costs no initialisation check; a thread reading more locks at once than the
// table holds spills into a vector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace os::detail {

struct ReadHold {
  uint64_t lock;
  uint32_t count;
};

constexpr std::size_t kInlineReadHolds = 16;

struct ReadHoldTable {
  ReadHold holds[kInlineReadHolds];
  std::size_t count;
  std::vector<ReadHold>* more;  // released at thread exit
};

// One thread-local block, so an operation finds it with one look-up.
inline thread_local ReadHoldTable t_readHolds;

struct MoreReadHoldsReleaser {
  ~MoreReadHoldsReleaser() {
    delete t_readHolds.more;
    t_readHolds.more = nullptr;
  }
};

inline ReadHold* FindReadHold(ReadHoldTable& table, uint64_t lock) {
  for (std::size_t i = 0; i < table.count; ++i) {
    if (table.holds[i].lock == lock) return &table.holds[i];
  }
  if (table.more != nullptr) {
    for (ReadHold& hold : *table.more) {
      if (hold.lock == lock) return &hold;
    }
  }
  return nullptr;
}

inline uint32_t ThreadReadHolds(uint64_t lock) {
  const ReadHold* hold = FindReadHold(t_readHolds, lock);
  return hold != nullptr ? hold->count : 0;
}

inline void AddThreadReadHold(uint64_t lock) {
  ReadHoldTable& table = t_readHolds;
  if (ReadHold* hold = FindReadHold(table, lock)) {
    ++hold->count;
  } else if (table.count < kInlineReadHolds) {
    table.holds[table.count++] = {lock, 1};
  } else {
    thread_local MoreReadHoldsReleaser releaser;
    if (table.more == nullptr) table.more = new std::vector<ReadHold>();
    table.more->push_back({lock, 1});
  }
}

// False when the thread held no read hold of the lock.
inline bool RemoveThreadReadHold(uint64_t lock) {
  ReadHoldTable& table = t_readHolds;
  ReadHold* hold = FindReadHold(table, lock);
  if (hold == nullptr) return false;
  if (--hold->count > 0) return true;
  if (hold >= table.holds && hold < table.holds + kInlineReadHolds) {
    *hold = table.holds[--table.count];
  } else {
    *hold = table.more->back();
    table.more->pop_back();
  }
  return true;
}

}  // namespace os::detail
