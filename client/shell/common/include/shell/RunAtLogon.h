// Start at log-on: the per-user Run value "Quorvane" holding the running
// program's full path. On this platform the value is the desktop's autostart
// entry (see os/Registry.h). Results are the original platform's error
// numbers: 0 success, 2 not found, 234 more data.
#pragma once

#include <cstdint>

int32_t SetRunAtLogon();
int32_t ClearRunAtLogon();
// 0 when the value exists (its path is not compared with the program's own).
int32_t QueryRunAtLogon();
