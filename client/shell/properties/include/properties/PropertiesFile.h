// The typed key/value stores through which every setting of the client and
// of the updater is read and written.
//
// A store is opened on a file, read and written as typed values, saved and
// closed. Keys are narrow ASCII texts; every value is stored as text: a bool
// as "1" or "0", numbers as signed decimal text, wide texts (UTF-16) as UTF-8.
// Implementations: PublicPropertiesFile (an XML file) and
// PrivatePropertiesFile (an encrypted SQLite table). A store object is used by
// one thread at a time and has no lock of its own.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace data {

// Results of the store operations.
enum PropertiesResult : int {
  kPropertiesOk = 0,
  kPropertiesFailed = -1,        // also: key missing or value unusable
  kPropertiesEmptyKey = 1,       // database store only
  kPropertiesDatabaseError = 2,  // database store only
  kPropertiesNotFound = 3,       // database store only
  kPropertiesNotOpen = 4,        // database store only
};

class PropertiesFile {
 public:
  virtual ~PropertiesFile() = default;

  virtual int Open(const std::u16string& path) = 0;
  virtual void Close() = 0;
  virtual int Save() = 0;
  virtual int SaveAs(const std::u16string& path) = 0;
  virtual int GetBool(const std::string& key, bool& value, bool defaultValue) = 0;
  virtual int SetBool(const std::string& key, bool value) = 0;
  virtual int GetInt(const std::string& key, int32_t& value, int32_t defaultValue) = 0;
  virtual int SetInt(const std::string& key, int32_t value) = 0;
  virtual int GetInt64(const std::string& key, int64_t& value, int64_t defaultValue) = 0;
  virtual int SetInt64(const std::string& key, int64_t value) = 0;
  virtual int GetWString(const std::string& key, std::u16string& value,
                         const std::u16string& defaultValue) = 0;
  virtual int GetString(const std::string& key, std::string& value,
                        const std::string& defaultValue) = 0;
  virtual int SetWString(const std::string& key, const std::u16string& value) = 0;
  virtual int SetString(const std::string& key, const std::string& value) = 0;
  virtual int GetAllInt64(std::map<std::string, int64_t>& values);
  virtual int GetAll(std::map<std::string, std::string>& values);

  // A batch: the writes between BeginBatch and CommitBatch reach the file
  // together or not at all, also when the process dies in between.
  // CancelBatch drops them. A store that writes its file whole on Save (the
  // XML file) is a batch by nature: the base bodies only return 0.
  virtual int BeginBatch();
  virtual int CommitBatch();
  virtual void CancelBatch();
};

// One batch on the stack: begun by the constructor, cancelled by the
// destructor unless Commit ran.
class PropertiesBatch {
 public:
  explicit PropertiesBatch(PropertiesFile& store);
  ~PropertiesBatch();
  PropertiesBatch(const PropertiesBatch&) = delete;
  PropertiesBatch& operator=(const PropertiesBatch&) = delete;

  // The result of BeginBatch.
  int begun() const { return m_begun; }
  // CommitBatch's result; a batch that could not begin is not committed.
  int Commit();

 private:
  PropertiesFile& m_store;
  int m_begun;
  bool m_open;
};

// Number texts read by the C library's rules: leading blanks, an optional
// sign, digits; the rest is ignored and a text without digits reads as 0. A
// value beyond the type's range is clamped instead of being undefined.
int32_t ParseLeadingInt32(const std::string& text);
int64_t ParseLeadingInt64(const std::string& text);

}  // namespace data
