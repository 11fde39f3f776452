#include "storage/DamagedStores.h"

#include <sqlite3.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "storage/SQLite3DB.h"
#include "storage/SQLite3Exception.h"

namespace storage {
namespace {

constexpr int kPrimaryCodeMask = 0xff;

// The files SQLite keeps beside a store; a journal left beside a new store
// would be played back into it.
constexpr const char* kCompanions[] = {"-journal", "-wal", "-shm"};

class SetAsideRegistry {
 public:
  static SetAsideRegistry& Get() {
    static SetAsideRegistry registry;
    return registry;
  }

  void Listen(std::function<void(const SetAsideFile&)> listener) {
    std::vector<SetAsideFile> earlier;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_listener = listener;
      if (listener) earlier.swap(m_pending);
    }
    // Called without the lock: the listener may post to other threads.
    for (const SetAsideFile& file : earlier) listener(file);
  }

  void Tell(const SetAsideFile& file) {
    std::function<void(const SetAsideFile&)> listener;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      if (!m_listener) {
        m_pending.push_back(file);
        return;
      }
      listener = m_listener;
    }
    listener(file);
  }

 private:
  std::mutex m_lock;
  std::function<void(const SetAsideFile&)> m_listener;
  std::vector<SetAsideFile> m_pending;
};

std::filesystem::path WithSuffix(const std::filesystem::path& file, const char* suffix) {
  std::filesystem::path result = file;
  result += suffix;
  return result;
}

// Moves the damaged file and its companions aside; throws when the file
// itself cannot be moved (it is then neither lost nor overwritten).
std::filesystem::path SetAside(const std::filesystem::path& file) {
  const std::filesystem::path kept = KeptNameFor(file, std::time(nullptr));
  std::error_code error;
  std::filesystem::rename(file, kept, error);
  if (error) {
    const std::string text =
        "The damaged file " + file.string() + " could not be moved aside: " + error.message();
    throw CSQLite3Exception(SQLITE_CANTOPEN, text.c_str());
  }
  for (const char* suffix : kCompanions) {
    const std::filesystem::path companion = WithSuffix(file, suffix);
    if (std::filesystem::exists(companion, error)) {
      std::filesystem::rename(companion, WithSuffix(kept, suffix), error);
      // A companion that stays would spoil the new store: it goes.
      if (error) std::filesystem::remove(companion, error);
    }
  }
  return kept;
}

void OpenAndPrepare(CSQLite3DB& db, const std::filesystem::path& path, const char* key,
                    const std::function<void(CSQLite3DB&)>& prepare) {
  db.open(path.u16string().c_str(), key);
  try {
    if (prepare) prepare(db);
  } catch (...) {
    db.close();
    throw;
  }
}

}  // namespace

bool IsDamagedFileError(const CSQLite3Exception& error) {
  const int primary = error.errorCode() & kPrimaryCodeMask;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

void CheckWholeStore(CSQLite3DB& db) {
  CSQLite3Query result = db.execQuery("PRAGMA quick_check(1);");
  const std::string verdict = result.eof() ? "" : result.getStringField(0, "");
  result.finalize();
  if (verdict != "ok") {
    throw CSQLite3Exception(SQLITE_CORRUPT, ("The store is damaged: " + verdict).c_str());
  }
}

std::filesystem::path KeptNameFor(const std::filesystem::path& file, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = file.stem().string() + ".damaged-" + stamp;
  const std::string extension = file.extension().string();
  std::filesystem::path kept = file.parent_path() / (base + extension);
  std::error_code error;
  for (int n = 2; std::filesystem::exists(kept, error); ++n) {
    kept = file.parent_path() / (base + "-" + std::to_string(n) + extension);
  }
  return kept;
}

void OpenSettingAsideDamaged(CSQLite3DB& db, const std::filesystem::path& path, const char* key,
                             const std::function<void(CSQLite3DB&)>& prepare) {
  SetAsideFile moved;
  {
    // One opening at a time in the process: a store being made is an empty
    // file until its tables are written, and would otherwise be taken for
    // one emptied by damage; and two connections opening a file not made yet
    // would each pick a salt for its encryption, the one whose salt the file
    // does not get reading it as "not a database".
    static std::mutex opening;
    std::lock_guard<std::mutex> lock(opening);
    std::error_code error;
    // Every store is written to as it is made, so an empty file is one whose
    // contents were lost.
    bool damaged = std::filesystem::is_regular_file(path, error) &&
                   std::filesystem::file_size(path, error) == 0 && !error;
    if (!damaged) {
      try {
        OpenAndPrepare(db, path, key, prepare);
        return;
      } catch (const CSQLite3Exception& failure) {
        if (!IsDamagedFileError(failure)) throw;
      }
    }
    moved = {path, SetAside(path)};
    OpenAndPrepare(db, path, key, prepare);
  }
  SetAsideRegistry::Get().Tell(moved);
}

void SetSetAsideListener(std::function<void(const SetAsideFile&)> listener) {
  SetAsideRegistry::Get().Listen(std::move(listener));
}

}  // namespace storage
