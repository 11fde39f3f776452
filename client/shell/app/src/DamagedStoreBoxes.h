// Tells the user of each stored file found damaged and set aside, in one box
// after another on the program's thread (a box for a store opened while
// another box shows waits for it).
#pragma once

#include "ui/Message.h"

namespace app {

// From now on every file set aside, also those set aside before, is told
// in a box on `programThread`.
void TellDamagedStoresOn(ui::ThreadId programThread);
// No more boxes (at exit).
void StopTellingDamagedStores();

}  // namespace app
