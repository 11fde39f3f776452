// Stores whose file is damaged (cut short, overwritten, not a database) are
// set aside rather than left to fail every read and write: the file is
// moved beside itself under a dated name, kept as it was, and a new store is
// made in its place, so what is saved from then on is kept.
//
// The program tells the user of each file set aside: it listens once, and
// hears of every file set aside in the process, also those set aside before
// it listened, each exactly once.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>

class CSQLite3DB;
class CSQLite3Exception;

namespace storage {

struct SetAsideFile {
  std::filesystem::path file;    // where the store lives (now a new one)
  std::filesystem::path keptAs;  // the damaged file, kept
};

// Whether the error says the file itself is damaged (or, with a key, was not
// written with it: such a file cannot be read either, and is kept too).
bool IsDamagedFileError(const CSQLite3Exception& error);

// Opens the store at `path` with `key` (null: none) on `db` and runs
// `prepare` on it (the caller's tables). When either shows the file damaged,
// the file (with its journal) is set aside, the listener told, and the store
// opened and prepared anew. Every other failure is thrown as it came.
void OpenSettingAsideDamaged(CSQLite3DB& db, const std::filesystem::path& path, const char* key,
                             const std::function<void(CSQLite3DB&)>& prepare);

// Reads every page of a small store and throws SQLITE_CORRUPT when one is
// damaged (for a `prepare` of OpenSettingAsideDamaged; the cost grows with
// the store's size).
void CheckWholeStore(CSQLite3DB& db);

// The name a damaged `file` is kept under at `when` (local time), beside it:
// "login.db" becomes "login.damaged-20261229-023455.db"; a number is added
// when that name is taken.
std::filesystem::path KeptNameFor(const std::filesystem::path& file, std::time_t when);

// Sets the one listener of files set aside (an empty function: none). It is
// called at once, on the calling thread, for each file set aside before;
// afterwards on the thread that opened the store.
void SetSetAsideListener(std::function<void(const SetAsideFile&)> listener);

}  // namespace storage
