// The public header compiles when it is the only one included.
#include "p2p/P2P.h"
