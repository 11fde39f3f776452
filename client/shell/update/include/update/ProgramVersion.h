// The version of this release, "%d.%d.%d.%d", as the build names it (the
// project's version): the programs compare it with the update description,
// and the Debian package carries the same number.
#pragma once

namespace update {

const char* ProgramVersion();

}  // namespace update
