// The pictures of the tray icon: the program's own and one per presence
// (1 online, 2 away, 3 busy, anything else offline). Made once and shared.
#pragma once

#include "app/NotifyIcon.h"

TrayPicture ProgramTrayPicture();
TrayPicture PresenceTrayPicture(int userState);
