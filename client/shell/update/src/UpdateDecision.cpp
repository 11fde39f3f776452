/*
 * Turns the versions found by a check into an action, and that action into the updater's argument.
 */
#include "update/UpdateDecision.h"

namespace update {

UpdateAction ChooseUpdateAction(const Version& running, const UpdateInfo& info) {
  // Tested first: running 1.0 with compatible 2.0 and latest 3.0 must be compulsory, not
  // background.
  if (IsVersionNewer(info.compatible, running)) return UpdateAction::kCompulsory;
  if (IsVersionNewer(info.latest, running)) return UpdateAction::kBackground;
  return UpdateAction::kNone;
}

const char* UpdaterArgument(UpdateAction action) {
  switch (action) {
    case UpdateAction::kBackground:
      return "Task";
    case UpdateAction::kCompulsory:
      // An empty argument is still an answer; kNone gives a null pointer.
      return "";
    case UpdateAction::kNone:
      break;
  }
  return nullptr;
}

}  // namespace update
