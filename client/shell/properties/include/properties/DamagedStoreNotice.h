// What the user is told of a stored file of the program that was found
// damaged and set aside: which of their data it held, where the damaged
// file is kept, and that a new one is in its place.
#pragma once

#include <string>

#include "storage/DamagedStores.h"

std::string DamagedStoreNoticeText(const storage::SetAsideFile& file);
