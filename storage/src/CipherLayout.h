// The page layout and cache every connection of the wrapper gets, and the
// move of a file written in the encrypting library's older default layout
// into the current one.
#pragma once

#include <filesystem>
#include <string>

struct sqlite3;

namespace storage_layout {

// The cipher page size of a keyed connection, set before its first read
// (`legacy`: the library's old default of 1024 bytes, to read files written
// before); nothing for a connection without a key. An SQLite result code.
int ApplyLayout(sqlite3* db, bool keyed, bool legacy);
// UTF-8 text for a file that has no table yet (it is made with it); nothing
// for one that has. Set after the first read. An SQLite result code.
int ApplyTextEncoding(sqlite3* db);
// The page cache of every connection, set after the first read (it reads
// the schema). An SQLite result code.
int ApplyCache(sqlite3* db);

// Copies the database open (in the legacy layout) on `db` into a new file in
// the current layout under the same key, then moves it over `path` in one
// rename, so a failure at any step leaves the original as it was. `keyText`
// is the key the connection was opened with. Throws CSQLite3Exception.
void MigrateToCurrent(sqlite3* db, const std::filesystem::path& path, const std::string& keyText);

}  // namespace storage_layout
