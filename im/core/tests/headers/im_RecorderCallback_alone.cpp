// The public header compiles when it is the only one included.
#include "im/RecorderCallback.h"
