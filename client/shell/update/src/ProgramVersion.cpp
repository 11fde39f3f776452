/*
 * Returns the version text that a macro fixes at build time.
 */
#include "update/ProgramVersion.h"

namespace update {

const char* ProgramVersion() { return QUORVANE_PROGRAM_VERSION; }

}  // namespace update
