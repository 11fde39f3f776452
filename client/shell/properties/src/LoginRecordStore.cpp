/*
 * Keeps remembered logins in an SQLite database, with the logins in TbLogin and named values in
 * TbAppEnv. Open prepares the tables and compares the stored machine fingerprint with the present
 * one, clearing the remembered passwords when they differ. The other calls need an open store and
 * turn database exceptions into return values, whose numbers have no common meaning across the
 * methods.
 */
#include "properties/SavedLogins.h"
#include "properties/SettingsKeys.h"
#include "storage/DamagedStores.h"
#include "storage/SQLite3.h"

#include <filesystem>

LoginRecordStore::LoginRecordStore() = default;

LoginRecordStore::~LoginRecordStore() { Close(); }

bool LoginRecordStore::IsOpen() const { return m_database && m_database->isOpen(); }

// Returns 0 when the store is ready, 2 for a database error, and -1 for an empty path, a store
// already open or a fingerprint that could not be saved. A failure after connecting closes the
// store again.
int LoginRecordStore::Open(const std::u16string& path, const std::string& key) {
  if (path.empty()) return -1;
  m_path = path;
  if (IsOpen()) return -1;
  m_database = std::make_unique<CSQLite3DB>();
  m_database->setBusyTimeout(CSQLite3DB::kDefaultBusyTimeoutMs);
  bool newFile = false;
  try {
    storage::OpenSettingAsideDamaged(
        *m_database, std::filesystem::path(m_path), key.empty() ? nullptr : key.c_str(),
        [&newFile](CSQLite3DB& db) {
          // A small store: checked whole, so damage anywhere in it is found
          // now rather than lose the writes that meet it.
          storage::CheckWholeStore(db);
          newFile = !db.tableExists("TbLogin");
          if (newFile) {
            db.execDML(kSqlCreateTbLogin);
          } else if (!db.tableExists("TbAppEnv")) {
            db.execDML(kSqlCreateTbAppEnv);
          }
        });
    // A new file: the fingerprint is stored by the next open.
    if (newFile) return 0;

    const std::string fingerprint = ComputeMachineFingerprint();
    std::string stored;
    if (GetAppEnv(kAppEnvRunningEnv, stored)) {
      // The old fingerprint stays in place here, so the wipe is repeated at each open until
      // SaveRecord stores the present one.
      if (stored != fingerprint) {
        // Another computer or user: no remembered password may survive. A
        // wipe that fails must not let them be read, so it fails the open.
        m_database->execDML("UPDATE TbLogin SET FPwd = NULL;");
      }
    } else if (!SetAppEnv(kAppEnvRunningEnv, fingerprint)) {
      Close();
      return -1;
    }
  } catch (const CSQLite3Exception&) {
    Close();
    return 2;
  }
  return 0;
}

void LoginRecordStore::Close() {
  if (m_database) m_database->close();
  m_database.reset();
}

// Returns 0 when stored, 1 for an empty name, 2 for a database error and -1 otherwise. An existing
// row is replaced whole, so the caller has to fill every column and not just the changed ones.
int LoginRecordStore::SaveRecord(const Row& row) {
  if (!IsOpen()) return -1;
  if (row.userName.empty()) return 1;
  try {
    CSQLite3Statement replace = m_database->compileStatement(
        "INSERT OR REPLACE INTO TbLogin (PKUserName, FSavePwd, FPwd, FAutoLogin, FLoginState) "
        "VALUES (?, ?, ?, ?, ?);");
    replace.bind(1, row.userName.c_str());
    replace.bind(2, row.savePassword ? 1 : 0);
    replace.bind(3, row.digest.c_str());
    replace.bind(4, row.autoLogin ? 1 : 0);
    replace.bind(5, row.loginState);
    if (replace.execDML() != 1) return -1;
  } catch (const CSQLite3Exception&) {
    return 2;
  }
  // A row saved here belongs to this computer from now on.
  const std::string fingerprint = ComputeMachineFingerprint();
  std::string stored;
  // Written only when it differs, which saves a write on ordinary saves. The login row is stored
  // by now, so a failure here does not change the result.
  if (!GetAppEnv(kAppEnvRunningEnv, stored) || stored != fingerprint) {
    SetAppEnv(kAppEnvRunningEnv, fingerprint);
  }
  return 0;
}

int LoginRecordStore::DeleteRecord(const std::string& userName) {
  // A closed store and an empty name both give 1; -1 below means that no row had this name.
  if (!IsOpen() || userName.empty()) return 1;
  try {
    CSQLite3Statement remove =
        m_database->compileStatement("DELETE FROM TbLogin WHERE PKUserName = ?;");
    remove.bind(1, userName.c_str());
    return remove.execDML() > 0 ? 0 : -1;
  } catch (const CSQLite3Exception&) {
    return 2;
  }
}

int LoginRecordStore::ClearPasswords() {
  if (!IsOpen()) return 5;
  try {
    // The count covers every row of the table, even those whose password was NULL already, so -1
    // here means an empty table.
    return m_database->execDML("UPDATE TbLogin SET FPwd = NULL;") > 0 ? 0 : -1;
  } catch (const CSQLite3Exception&) {
    return -1;
  }
}

// An empty table gives -1 and leaves rows untouched, because the list is cleared only after a
// first row is found. A database error part way leaves the rows read so far in the list.
int LoginRecordStore::LoadAll(std::vector<Row>& rows) {
  if (!IsOpen()) return -1;
  try {
    CSQLite3Query query = m_database->execQuery("SELECT * FROM TbLogin;");
    if (query.eof()) return -1;
    rows.clear();
    for (; !query.eof(); query.nextRow()) {
      Row row;
      row.userName = query.getStringField("PKUserName", "");
      row.savePassword = query.getIntField("FSavePwd", 0) == 1;
      row.digest = query.getStringField("FPwd", "");
      row.autoLogin = query.getIntField("FAutoLogin", 0) == 1;
      row.loginState = query.getIntField("FLoginState", 0);
      rows.push_back(std::move(row));
    }
    return 0;
  } catch (const CSQLite3Exception&) {
    return 2;
  }
}

// False stands for a missing name, a closed store and a database error alike, and value then keeps
// what it held.
bool LoginRecordStore::GetAppEnv(const std::string& name, std::string& value) {
  if (name.empty() || !IsOpen()) return false;
  try {
    CSQLite3Statement select =
        m_database->compileStatement("SELECT FValue FROM TbAppEnv WHERE PKKey = ?;");
    select.bind(1, name.c_str());
    CSQLite3Query row = select.execQuery();
    if (row.eof()) return false;
    value = row.getStringField(0, "");
    return true;
  } catch (const CSQLite3Exception&) {
    return false;
  }
}

bool LoginRecordStore::SetAppEnv(const std::string& name, const std::string& value) {
  // Empty values are refused, so a successful read of a value written here never yields an empty
  // text.
  if (name.empty() || value.empty() || !IsOpen()) return false;
  try {
    CSQLite3Statement replace = m_database->compileStatement(
        "INSERT OR REPLACE INTO TbAppEnv (PKKey, FValue) VALUES (?, ?);");
    replace.bind(1, name.c_str());
    replace.bind(2, value.c_str());
    return replace.execDML() == 1;
  } catch (const CSQLite3Exception&) {
    return false;
  }
}
