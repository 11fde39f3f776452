// What the running program does with the result of an update check:
// below the compatible version it must update now (the updater is started
// without argument and the program ends); below the latest version it may
// update in the background (the updater is started with "Task"); otherwise
// nothing happens.
#pragma once

#include "update/UpdateDescription.h"

namespace update {

enum class UpdateAction {
  kNone,        // up to date (or newer than the server's version)
  kBackground,  // "Updater Task"
  kCompulsory,  // "Updater" without argument, then the program ends
};

UpdateAction ChooseUpdateAction(const Version& running, const UpdateInfo& info);

// The updater's argument for an action: "Task", "" (none), or null for kNone.
const char* UpdaterArgument(UpdateAction action);

}  // namespace update
