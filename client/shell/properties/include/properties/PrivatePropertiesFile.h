// The encrypted settings store: the table "TbPrivatePrefs" (PKKey, FValue) of
// a SQLite database opened with a key text. Used for the preference
// databases "profile.db" (shared and per account) and the avatar cache.
//
// Nothing is cached: every get reads the database and every set writes it at
// once, or, inside a batch, when the batch commits (one transaction). Keys and values are always
// bound statement parameters. Two store objects on one file, in different threads or processes,
// wait for each other up to the 60 s busy time-out.
#pragma once

#include <memory>
#include <string>

#include "properties/PropertiesFile.h"

class CSQLite3DB;

namespace data {

class PrivatePropertiesFile : public PropertiesFile {
 public:
  // `databaseKey`: the key text of the file; an empty text opens it unkeyed.
  explicit PrivatePropertiesFile(std::string databaseKey);
  ~PrivatePropertiesFile() override;
  PrivatePropertiesFile(const PrivatePropertiesFile&) = delete;
  PrivatePropertiesFile& operator=(const PrivatePropertiesFile&) = delete;

  // 0, or 2 when the database cannot be opened (also for a wrong key), or -1
  // when the store is open already.
  int Open(const std::u16string& path) override;
  void Close() override;
  int Save() override;
  int SaveAs(const std::u16string& path) override;
  int GetBool(const std::string& key, bool& value, bool defaultValue) override;
  int SetBool(const std::string& key, bool value) override;
  int GetInt(const std::string& key, int32_t& value, int32_t defaultValue) override;
  int SetInt(const std::string& key, int32_t value) override;
  int GetInt64(const std::string& key, int64_t& value, int64_t defaultValue) override;
  int SetInt64(const std::string& key, int64_t value) override;
  int GetWString(const std::string& key, std::u16string& value,
                 const std::u16string& defaultValue) override;
  int GetString(const std::string& key, std::string& value,
                const std::string& defaultValue) override;
  int SetWString(const std::string& key, const std::u16string& value) override;
  int SetString(const std::string& key, const std::string& value) override;
  int GetAllInt64(std::map<std::string, int64_t>& values) override;
  int GetAll(std::map<std::string, std::string>& values) override;
  // One transaction, taken for writing at once (-1 when a batch is open
  // already). A write that the database refuses by a constraint fails alone
  // and the others stay in the batch; any other database error ends the
  // batch: later writes return 2 unwritten and CommitBatch rolls back and
  // returns 2. Close cancels an open batch.
  int BeginBatch() override;
  int CommitBatch() override;
  void CancelBatch() override;

 private:
  enum class BatchState { kNone, kOpen, kFailed };

  bool IsOpen() const;
  // Reads the value of a key: 0 (value = the stored text, or the default for
  // a NULL value), 3 missing (value = the default), 2 database error.
  int Lookup(const std::string& key, std::string& value, const std::string& defaultValue);
  int Store(const std::string& key, const std::string& value);

  std::string m_databaseKey;
  std::unique_ptr<CSQLite3DB> m_database;
  BatchState m_batch = BatchState::kNone;
};

}  // namespace data
