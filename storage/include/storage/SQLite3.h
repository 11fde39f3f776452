// The local database wrapper: include this one header.
#pragma once

#include "storage/SQLite3Binary.h"
#include "storage/SQLite3DB.h"
#include "storage/SQLite3Exception.h"
#include "storage/SQLite3Query.h"
#include "storage/SQLite3Statement.h"
#include "storage/SQLite3Table.h"
